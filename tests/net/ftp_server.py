#!/usr/bin/python3
"""FTP server of the network tests: pyftpdlib on 127.0.0.1 on a port the
system chooses, one user with a password, writing its port to a file."""
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib import ioloop
from pyftpdlib.servers import FTPServer


# pyftpdlib lets a channel that closes late unregister a descriptor number
# that a newer channel already uses (data connections that clients end
# early make this common with several sessions at once); that channel then
# never hears of its events and its session hangs. A channel may only
# unregister the descriptor it still owns.
_del_channel = ioloop.AsyncChat.del_channel


def _del_own_channel(self, map=None):
    owner = self.ioloop.socket_map.get(self._fileno) if self._fileno is not None else None
    if owner is not None and owner is not self:
        return
    _del_channel(self, map)


ioloop.AsyncChat.del_channel = _del_own_channel


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password-file", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--idle-timeout", type=float, default=300)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    with open(args.password_file) as f:
        password = f.read().strip()
    logging.basicConfig(filename=args.log, level=logging.DEBUG, format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.timeout = args.idle_timeout
    # A refused login is answered at once: the tests of wrong passwords
    # would otherwise wait pyftpdlib's three seconds each.
    Handler.auth_failed_timeout = 0
    # A long banner makes the greeting a reply of several lines.
    Handler.banner = "Lumavo test server on the loopback interface, " + "for the network client tests only."
    Handler.permit_foreign_addresses = False

    server = FTPServer(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.address[1])
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
