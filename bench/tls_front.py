#!/usr/bin/env python3
"""HTTPS in front of a plain HTTP server on 127.0.0.1, for the benchmarks: the memo cloud is reached
over TLS, and Qt reads a plain reply's header a byte per system call, which a TLS socket does not.

Usage: tls_front.py CERT KEY UPSTREAM_PORT; prints the port it listens on, then serves until the
process that started it ends. Each connection is passed through to the upstream as it is."""
import asyncio
import ctypes
import signal
import ssl
import sys


async def pipe(reader, writer):
    try:
        while data := await reader.read(1 << 16):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError):
        pass
    finally:
        writer.close()


async def main(cert, key, upstream):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    async def serve(client_reader, client_writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", upstream)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, up_writer), pipe(up_reader, client_writer))

    server = await asyncio.start_server(serve, "127.0.0.1", 0, ssl=context)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    # Ends with the script that started it, which ends by handing itself to its measuring step.
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    asyncio.run(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
