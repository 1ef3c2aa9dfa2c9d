"""A stand-in server-list service for the end-to-end tests.

Usage: fake_server_list.py PORT. Serves WebSocket connections with the listing subprotocol on 127.0.0.1:PORT and
prints one line per event: "LISTENING", "CONNECTED <subprotocol> <user agent>", "MSG <hex>" for each message,
"CLOSED". On each connection it sends one log line (level 4) to the server. Reads "stop" and "start" from its
standard input to take the service down and bring it back on the same port, and "chatter N" to send N numbered log
lines to every connection at once (printing "CHATTERED" when done).
"""
import asyncio
import sys

import websockets

from wire import b128

GREETING = "hello from the list"
CONNECTIONS = set()


def say(line):
    print(line, flush=True)


async def handler(ws, *_):
    say(f"CONNECTED {ws.subprotocol} {ws.request_headers.get('User-Agent', '')}")
    await ws.send(log_line(GREETING))
    CONNECTIONS.add(ws)
    try:
        async for message in ws:
            say("MSG " + bytes(message).hex())
    except websockets.ConnectionClosed:
        pass
    finally:
        CONNECTIONS.discard(ws)


def log_line(text):
    return b128(5) + b128(4) + b128(len(text)) + text.encode()


async def chatter(count):
    for ws in list(CONNECTIONS):
        for i in range(count):
            await ws.send(log_line(f"chatter {i}"))
    say("CHATTERED")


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
        elif command.startswith("chatter "):
            await chatter(int(command.split()[1]))
        command = (await loop.run_in_executor(None, sys.stdin.readline)).strip()


if __name__ == "__main__":
    asyncio.run(main())
