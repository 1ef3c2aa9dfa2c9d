"""A stand-in server-list service for the end-to-end tests.

Usage: fake_server_list.py PORT. Serves WebSocket connections with the listing subprotocol on 127.0.0.1:PORT and
prints one line per event: "LISTENING", "CONNECTED <subprotocol> <user agent>", "MSG <hex>" for each message,
"CLOSED". On each connection it sends one log line (level 4) to the server. Reads "stop" and "start" from its
standard input to take the service down and bring it back on the same port.
"""
import asyncio
import sys

import websockets

from wire import b128

GREETING = "hello from the list"


def say(line):
    print(line, flush=True)


async def handler(ws, *_):
    say(f"CONNECTED {ws.subprotocol} {ws.request_headers.get('User-Agent', '')}")
    await ws.send(b128(5) + b128(4) + b128(len(GREETING)) + GREETING.encode())
    try:
        async for message in ws:
            say("MSG " + bytes(message).hex())
    except websockets.ConnectionClosed:
        pass


async def main():
    port = int(sys.argv[1])
    loop = asyncio.get_running_loop()
    server = None
    command = "start"
    while command:
        if command == "start" and server is None:
            server = await websockets.serve(handler, "127.0.0.1", port, subprotocols=["ws_serverlisting3"])
            say("LISTENING")
        elif command == "stop" and server is not None:
            server.close()
            await server.wait_closed()
            server = None
            say("CLOSED")
        command = (await loop.run_in_executor(None, sys.stdin.readline)).strip()


if __name__ == "__main__":
    asyncio.run(main())
