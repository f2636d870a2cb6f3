#!/usr/bin/python3
"""The program keeps answering on the accessibility bus (AT-SPI) while a
remote open or a mark transfer waits on a server that drips its reply
header one line at a time.

The real program runs on a private X server (Xvfb) with a private D-Bus
session and the AT-SPI bus of at-spi2-core. A small HTTP server serves a
slide made by tmaptool and drips the header of every reply for a "drip"
slide and for the mark-information files; a silent FTP server takes the
upload's connection and never greets. Each wait is driven the way a user
(or an assistive tool) drives it: the URL on the command line, the menu
items and buttons through the accessibility bus itself, a double click on
the group list's entry (xdotool). Meanwhile the program is asked for its
root object every half second, and every question must be answered within
one second; then the transfer's note is cancelled with its Cancel button.

Exit status 0 when every wait was answered, 1 on a failure, 77 (skipped)
when a piece of the setting (Xvfb, D-Bus, the AT-SPI bus, xdotool,
python3-gi) cannot start.

usage: a11y_remote.py --lumavo PROGRAM --tmaptool TMAPTOOL
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
ANSWER_WITHIN = 1.0  # seconds
PROBE_EVERY = 0.5
DRIP_EVERY = 1.0


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP)


try:
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError) as e:  # pragma: no cover - depends on the machine
    skip("python3-gi with Gio is not installed (%s)" % e)


# ---- Servers -------------------------------------------------------------------------------


class SlideServer:
    """HTTP/1.1 with keep-alive and byte ranges over the files of a folder.
    A whole-file request whose path holds "/drip/", and every request for a
    mark-information file, get a status line and then one header line a
    second until the client goes; so does every request once drip_everything
    is set. Byte ranges of a "drip" slide are those of S1."""

    def __init__(self, root):
        self.root = root
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(32)
        self.port = self.sock.getsockname()[1]
        self.stopping = False
        self.lock = threading.Lock()
        self.drip_everything = False  # every reply drips from now on
        self.dripping = 0  # replies dripping now
        self.drips = 0  # replies that dripped
        threading.Thread(target=self.accept, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def drip(self, conn):
        with self.lock:
            self.dripping += 1
            self.drips += 1
        try:
            conn.sendall(b"HTTP/1.1 200 OK\r\n")
            n = 0
            while not self.stopping:
                time.sleep(DRIP_EVERY)
                n += 1
                conn.sendall(b"X-Drip: %d\r\n" % n)
        except OSError:
            pass
        finally:
            with self.lock:
                self.dripping -= 1

    def serve(self, conn):
        reader = conn.makefile("rb")
        try:
            while True:
                lines = []
                while True:
                    line = reader.readline(8192)
                    if not line:
                        return
                    if line in (b"\r\n", b"\n"):
                        break
                    lines.append(line.decode("latin-1").strip())
                if not lines:
                    return
                path = lines[0].split(" ")[1]
                ranges = [l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("range:")]
                if self.drip_everything or "MarkInfo.txt" in path or ("/drip/" in path and not ranges):
                    self.drip(conn)
                    return
                name = os.path.basename(path)
                if "/drip/" in path:
                    name = "S1" + os.path.splitext(name)[1]
                file = os.path.join(self.root, name)
                if not os.path.isfile(file):
                    conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    continue
                with open(file, "rb") as f:
                    data = f.read()
                if not ranges:
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data) + data)
                    continue
                first, last = ranges[0].split("=", 1)[1].split("-")
                first, last = int(first), min(int(last), len(data) - 1)
                part = data[first : last + 1]
                conn.sendall(
                    b"HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\nContent-Range: bytes %d-%d/%d\r\n\r\n"
                    % (len(part), first, last, len(data))
                    + part
                )
        except OSError:
            pass
        finally:
            conn.close()

    def stop(self):
        self.stopping = True
        self.sock.close()


class SilentServer:
    """Takes connections and never says a word (an FTP server that never greets)."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.connections = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections.append(conn)

    def stop(self):
        self.sock.close()
        for c in self.connections:
            c.close()


# ---- The accessibility bus -----------------------------------------------------------------

ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"


class Program:
    """The program's connection on the AT-SPI bus."""

    def __init__(self, bus, pid):
        self.bus = bus
        self.pid = pid
        self.name = None

    def call(self, path, interface, method, args=None, timeout=ANSWER_WITHIN):
        return self.bus.call_sync(
            self.name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, int(timeout * 1000), None
        ).unpack()

    def find_connection(self, within):
        """The unique name the program holds on the bus, waiting up to `within` seconds."""
        end = time.monotonic() + within
        while time.monotonic() < end:
            names = self.bus.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                None, None, Gio.DBusCallFlags.NONE, 2000, None,
            ).unpack()[0]
            for n in names:
                if not n.startswith(":"):
                    continue
                try:
                    pid = self.bus.call_sync(
                        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", GLib.Variant("(s)", (n,)), None,
                        Gio.DBusCallFlags.NONE, 2000, None,
                    ).unpack()[0]
                except GLib.Error:
                    continue
                if pid == self.pid:
                    self.name = n
                    try:
                        self.ask()
                        return True
                    except GLib.Error:
                        pass
            time.sleep(0.2)
        return False

    def ask(self):
        """One question: the number of the program's top-level windows."""
        return self.call(ROOT, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ACCESSIBLE, "ChildCount")))[0]

    def children(self, path):
        return [p for (_, p) in self.call(path, ACCESSIBLE, "GetChildren", timeout=5)[0]]

    def describe(self, path):
        name = self.call(path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ACCESSIBLE, "Name")), timeout=5)[0]
        role = self.call(path, ACCESSIBLE, "GetRoleName", timeout=5)[0]
        return name, role

    def find(self, name, role=None, under=ROOT, depth=12):
        """The first object (breadth first) with that name (and role)."""
        level = [under]
        for _ in range(depth):
            nxt = []
            for path in level:
                try:
                    kids = self.children(path)
                except GLib.Error:
                    continue
                for kid in kids:
                    try:
                        n, r = self.describe(kid)
                    except GLib.Error:
                        continue
                    if n == name and (role is None or r == role):
                        return kid
                    nxt.append(kid)
            level = nxt
            if not level:
                break
        return None

    def find_text(self, fragment, role="dialog"):
        """A top-level window of that role holding an object whose name
        contains fragment."""
        for window in self.children(ROOT):
            try:
                if self.describe(window)[1] != role:
                    continue
            except GLib.Error:
                continue
            level = [window]
            while level:
                nxt = []
                for path in level:
                    try:
                        n, _ = self.describe(path)
                        if fragment in n:
                            return window
                        nxt.extend(self.children(path))
                    except GLib.Error:
                        pass
                level = nxt
        return None

    def extents(self, path):
        """The object's rectangle on the screen: x, y, width, height."""
        return self.call(path, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), timeout=5)[0]

    def press(self, path):
        """Runs the object's first action without waiting for its reply: a
        menu item that opens a modal dialog answers only once it closes."""
        self.bus.call(self.name, path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)),
                      None, Gio.DBusCallFlags.NONE, 600000, None, None, None)


class Failure(Exception):
    pass


def wait_for(what, test, within):
    end = time.monotonic() + within
    while time.monotonic() < end:
        try:
            found = test()
        except GLib.Error as e:
            raise Failure("waiting for %s, the program did not answer (%s)" % (what, e.message))
        if found:
            return found
        time.sleep(0.2)
    raise Failure("%s did not happen within %.0f s" % (what, within))


def probe(program, seconds, phase, log):
    """Asks every PROBE_EVERY seconds for `seconds`; each question must be
    answered within ANSWER_WITHIN."""
    end = time.monotonic() + seconds
    times = []
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            program.ask()
        except GLib.Error as e:
            raise Failure("%s: the program did not answer within %.1f s (%s)" % (phase, ANSWER_WITHIN, e.message))
        took = time.monotonic() - start
        times.append(took)
        time.sleep(max(0.0, PROBE_EVERY - took))
    times.sort()
    log("%s: %d questions answered, the median in %.4f s, the slowest in %.4f s"
        % (phase, len(times), times[len(times) // 2] if times else 0.0, times[-1] if times else 0.0))


def wait_while_dripping(program, server, note_text, seconds, phase, log):
    """The transfer's note is up while the server drips: the program answers
    throughout; then the note's Cancel ends the wait."""
    note = wait_for("%s: its note (%r)" % (phase, note_text), lambda: program.find_text(note_text), 20)
    wait_for("%s: a dripping reply" % phase, lambda: server.dripping > 0, 20)
    probe(program, seconds, phase, log)
    if server.dripping == 0:
        raise Failure("%s: the server stopped dripping before the probes ended" % phase)
    cancel = program.find("Cancel", "push button", under=note)
    if cancel is None:
        raise Failure("%s: the note has no Cancel button" % phase)
    start = time.monotonic()
    program.press(cancel)
    wait_for("%s: the note going after Cancel" % phase, lambda: program.find_text(note_text) is None, 5)
    log("%s: the note went %.2f s after Cancel" % (phase, time.monotonic() - start))
    probe(program, 1.0, phase + ", after Cancel", log)


def outline(program, path=ROOT, depth=0, limit=5):
    """The names and roles of the tree, for a failure's report."""
    lines = []
    try:
        name, role = program.describe(path)
        lines.append("%s%r %s" % ("  " * depth, name, role))
        if depth < limit:
            for kid in program.children(path):
                lines += outline(program, kid, depth + 1, limit)
    except GLib.Error as e:
        lines.append("%s(%s)" % ("  " * depth, e.message))
    return lines


def press_item(program, name):
    try:
        item = wait_for("the menu item %r" % name, lambda: program.find(name, "menu item"), 20)
    except Failure:
        print("\n".join(outline(program)), flush=True)
        raise
    program.press(item)


def press_button_in(program, window_fragment, button):
    window = wait_for("the window with %r" % window_fragment, lambda: program.find_text(window_fragment), 20)
    found = wait_for("the button %r" % button, lambda: program.find(button, "push button", under=window), 10)
    program.press(found)


def write_config(config_home, url):
    folder = os.path.join(config_home, "Lumavo", "Lumavo")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config.txt"), "wb") as f:
        f.write(("path=%s; \r\n \r\n" % url).encode())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lumavo", required=True)
    parser.add_argument("--tmaptool", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    for tool in ("Xvfb", "dbus-daemon", "xdotool"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)
    if not any(os.path.exists(p) for p in ("/usr/libexec/at-spi-bus-launcher",
                                           "/usr/lib/at-spi2-core/at-spi-bus-launcher")):
        skip("at-spi2-core (at-spi-bus-launcher) is not installed")

    work = tempfile.mkdtemp(prefix="lumavo-a11y-")
    procs = []
    servers = []

    def log(text):
        print("[%6.2f] %s" % (time.monotonic() - t0, text), flush=True)

    t0 = time.monotonic()
    try:
        www = os.path.join(work, "www")
        os.makedirs(www)
        made = subprocess.run([args.tmaptool, "make-sample", os.path.join(www, "S1.TMAP"), "--width", "3000",
                               "--height", "2000", "--levels", "3", "--layers", "1", "--cells", "--threads", "2"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if made.returncode != 0:
            raise Failure("tmaptool could not make the slide: " + made.stdout.decode(errors="replace"))

        # A private X server on a display number it picks itself.
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=(write_fd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            display = pipe.readline().strip()
        if not display:
            skip("Xvfb did not start")
        # A private session bus; the AT-SPI bus is started on demand through it.
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(dbus)
        address = dbus.stdout.readline().decode().strip()
        if not address:
            skip("dbus-daemon did not start a session bus")

        env = dict(os.environ)
        for key in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            env[key] = os.path.join(work, key.lower())
            os.makedirs(env[key], mode=0o700)
        env.update({"DISPLAY": ":" + display, "DBUS_SESSION_BUS_ADDRESS": address,
                     "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                     "QT_ACCESSIBILITY": "1"})
        env.pop("NO_AT_BRIDGE", None)

        session = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        try:
            a11y = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                     GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 20000, None).unpack()[0]
            bus = Gio.DBusConnection.new_for_address_sync(
                a11y, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
        except GLib.Error as e:
            skip("the AT-SPI bus of at-spi2-core could not be started (%s)" % e.message)

        server = SlideServer(www)
        ftp = SilentServer()
        servers += [server, ftp]
        # The upload dialog offers the silent FTP server.
        conf = os.path.join(env["XDG_CONFIG_HOME"], "Lumavo")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "Lumavo.conf"), "w") as f:
            f.write("[General]\nUploadHost=127.0.0.1\nUploadPort=%d\nUploadUsername=someone\n" % ftp.port)

        # 1. A remote open named on the command line.
        drip_url = server.url("/drip/S1.TMAP")
        lumavo = subprocess.Popen([args.lumavo, drip_url], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        procs.append(lumavo)
        program = Program(bus, lumavo.pid)
        if not program.find_connection(30):
            raise Failure("the program never answered on the accessibility bus")
        log("the program is on the accessibility bus as " + program.name)
        wait_while_dripping(program, server, "Opening " + drip_url, 5, "command-line open", log)

        # 2. The same through the remote-open dialog, filled from config.txt.
        write_config(env["XDG_CONFIG_HOME"], server.url("/drip/S2.TMAP"))
        press_item(program, "Open Remote File...")
        press_button_in(program, "Http way", "OK")
        wait_while_dripping(program, server, "Opening " + server.url("/drip/S2.TMAP"), 4, "open-dialog open", log)

        # The group list, open from here on; it lists the slides opened.
        press_item(program, "Open Group Files...")
        group = wait_for("the group list", lambda: program.find_text("DblClick"), 20)

        # 3. A slide that opens, for the mark transfers.
        write_config(env["XDG_CONFIG_HOME"], server.url("/good/S1.TMAP"))
        press_item(program, "Open Remote File...")
        press_button_in(program, "Http way", "OK")
        wait_for("the slide window", lambda: program.find_text("Opening ") is None
                 and program.find_text(server.url("/good/S1.TMAP"), "frame") is not None, 30)
        log("the slide opened")

        # 4. Download Mark Info against the dripping server.
        press_item(program, "Download Mark Info")
        wait_while_dripping(program, server, "Download mark info", 5, "mark download", log)

        # 5. Upload Mark Info to the silent FTP server.
        press_item(program, "Upload Mark Info")
        press_button_in(program, "Password", "OK")
        wait_for("the upload's connection", lambda: len(ftp.connections) > 0, 20)
        # The FTP server says nothing: the note stays while the greeting is awaited.
        note = wait_for("mark upload: its note", lambda: program.find_text("Upload mark info"), 20)
        probe(program, 5, "mark upload", log)
        cancel = program.find("Cancel", "push button", under=note)
        if cancel is None:
            raise Failure("mark upload: the note has no Cancel button")
        start = time.monotonic()
        program.press(cancel)
        wait_for("mark upload: the note going after Cancel",
                 lambda: program.find_text("Upload mark info") is None, 5)
        log("mark upload: the note went %.2f s after Cancel" % (time.monotonic() - start))
        probe(program, 1.0, "mark upload, after Cancel", log)

        # 6. The slide again, from the group list (which lists it with its
        # thumbnail), once its window has closed and the server drips all
        # it sends: a double click on the entry.
        good = server.url("/good/S1.TMAP")
        program.press(wait_for("the group list's Refresh", lambda: program.find("Refresh", "push button",
                                                                                 under=group), 10))
        entry = wait_for("the group list's entry", lambda: program.find(good, under=group), 30)
        press_item(program, "Close")
        wait_for("the slide window closing", lambda: program.find_text(good, "frame") is None, 20)
        server.drip_everything = True
        x, y, w, h = program.extents(entry)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2",
                        "--delay", "80", "1"], env=env, check=True, timeout=20)
        wait_while_dripping(program, server, "Opening " + good, 4, "group-list open", log)
        if lumavo.poll() is not None:
            raise Failure("the program ended (status %s)" % lumavo.returncode)
        log("every wait was answered")
        return 0
    except Failure as e:
        print("FAILED: %s" % e, flush=True)
        return 1
    finally:
        for s in servers:
            s.stop()
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
