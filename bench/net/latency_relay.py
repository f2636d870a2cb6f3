#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that delays every chunk by a fixed time in each
direction, to stand in for a distant server in benchmarks.

    latency_relay.py --target HOST:PORT --delay-ms D --port-file FILE

Listens on a free port of 127.0.0.1 (written to FILE once listening) and
connects each accepted connection to HOST:PORT. Every chunk read on one
side is written to the other D ms after it arrived, in order; chunks do
not wait for each other, so a long reply costs one delay, not one per
chunk (a round trip costs 2 * D). The relay accepts at once, so the
handshake of a distant server is played too: nothing the client sends
reaches the server before one round trip has passed since the connection
was accepted (plus D). Ends on SIGTERM or SIGINT.
"""

import argparse
import asyncio
import os
import signal
import socket


async def pump(reader, writer, delay, not_before=0.0):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        while True:
            try:
                data = await reader.read(65536)
            except (ConnectionError, OSError):
                data = b""
            await queue.put((max(loop.time(), not_before) + delay, data))
            if not data:
                return

    async def deliver():
        while True:
            when, data = await queue.get()
            wait = when - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
            except (ConnectionError, OSError):
                return

    await asyncio.gather(receive(), deliver())


async def handle(client_reader, client_writer, host, port, delay):
    try:
        server_reader, server_writer = await asyncio.open_connection(host, port)
    except OSError:
        client_writer.close()
        return
    for w in (client_writer, server_writer):
        try:
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass  # closed already: the pumps end at once
    # The client's connection counts as set up one round trip after it was
    # accepted.
    established = asyncio.get_running_loop().time() + 2 * delay
    try:
        await asyncio.gather(pump(client_reader, server_writer, delay, established),
                             pump(server_reader, client_writer, delay))
    finally:
        for w in (client_writer, server_writer):
            w.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True)
    parser.add_argument("--delay-ms", type=float, required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    host, port = args.target.rsplit(":", 1)
    delay = args.delay_ms / 1000.0
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, host, int(port), delay), "127.0.0.1", 0)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    async with server:
        await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
