"""An independent remote-console client for the end-to-end tests.

Usage: rcon_client.py PORT PASSWORD SCENARIO. Exits 0 when every expectation of the scenario holds; otherwise prints
what went wrong and exits 1.
"""
import asyncio
import struct
import sys

import websockets

from wire import b128

MAGIC = 0x54523402
COMMAND, AUTHENTICATE = 1, 2
LOG_WARN, LOG_ERROR = 4, 5



def frame(packet_id, text):
    data = text.encode()
    return b"\x86" + struct.pack("<II", MAGIC, packet_id) + b128(len(data)) + data


def read_b128(data, pos):
    value, shift = 0, 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos


async def receive(ws):
    """The next message as ("log", level, text) or ("auth", result)."""
    data = await asyncio.wait_for(ws.recv(), 20)
    magic, packet_id = struct.unpack_from("<II", data)
    assert magic == MAGIC, data
    if packet_id == 2:
        assert len(data) == 9, data
        return ("auth", data[8])
    assert packet_id == 1, data
    level = data[8]
    length, pos = read_b128(data, 9)
    assert pos + length == len(data), data
    return ("log", level, data[pos:].decode())


async def login(ws, password):
    await ws.send(frame(AUTHENTICATE, password))
    return await receive(ws)


def unknown(word):
    return f"'{word}' is not recognized as an internal or external command, operable program or batch file."


async def run(ws, line, marker):
    """Sends a line, then an unknown command as a marker; what came back up to the marker's warning."""
    await ws.send(frame(COMMAND, line))
    await ws.send(frame(COMMAND, marker))
    seen = []
    while True:
        message = await receive(ws)
        seen.append(message)
        if message == ("log", LOG_WARN, unknown(marker)):
            return seen


async def session(port, password):
    uri = f"ws://127.0.0.1:{port}/"
    async with websockets.connect(uri) as first, websockets.connect(uri) as second:
        await first.send(frame(COMMAND, "/start hello"))
        assert await receive(first) == ("log", LOG_ERROR, "Not authenticated")
        assert await login(first, "") == ("auth", 0)
        assert await login(first, password + "x") == ("auth", 0)
        assert await login(first, password) == ("auth", 1)
        assert await login(second, password) == ("auth", 1)

        # The first client's command output reaches it alone.
        seen = await run(first, "/start hello", "/mark-first")
        assert ("log", 3, "Started resource hello") in seen, seen
        others = await run(second, "/mark-second", "/mark-second")
        assert all("hello" not in str(message) for message in others), others

        # A line without a slash goes to "say" and draws no warning; an unknown command names its first word.
        seen = await run(first, "just talking", "/after-talk")
        assert all("just" not in str(message) for message in seen), seen
        await first.send(frame(COMMAND, "/nosuch with arguments"))
        assert await receive(first) == ("log", LOG_ERROR, unknown("nosuch")), "the console's own line"
        assert await receive(first) == ("log", LOG_WARN, unknown("/nosuch"))

        # A wrong password after a success is refused, and the client stays logged in.
        assert await login(first, "wrong") == ("auth", 0)
        seen = await run(first, "/stop hello", "/still-in")
        assert ("log", 3, "Stopped resource hello") in seen, seen


async def lockout(port, password):
    async with websockets.connect(f"ws://127.0.0.1:{port}/") as ws:
        for _ in range(5):
            assert await login(ws, "guess-" + password) == ("auth", 0)
        # Locked: even the right password is refused now.
        assert await login(ws, password) == ("auth", 0)


async def oversized(port, password):
    uri = f"ws://127.0.0.1:{port}/"
    async with websockets.connect(uri, max_size=None) as big, websockets.connect(uri) as other:
        await big.send(b"\x86" + b"x" * (200 * 1024))
        try:
            await asyncio.wait_for(big.recv(), 20)
            raise AssertionError("an oversized message left its connection open")
        except websockets.ConnectionClosed:
            pass
        assert await login(other, password) == ("auth", 1)


async def guesser(port, source, rounds):
    """Sends five wrong passwords at once, reads the five refusals, and again."""
    async with websockets.connect(f"ws://127.0.0.1:{port}/", local_addr=(source, 0)) as ws:
        for _ in range(rounds):
            for _ in range(5):
                await ws.send(frame(AUTHENTICATE, "guess"))
            for _ in range(5):
                assert await receive(ws) == ("auth", 0)


async def guessers(port, password):
    sources = [f"127.0.3.{i}" for i in range(1, 11)]
    await asyncio.gather(*(guesser(port, source, 4) for source in sources))
    # Locked out by now, the first keeps knocking: every try is refused.
    async with websockets.connect(f"ws://127.0.0.1:{port}/", local_addr=(sources[0], 0)) as ws:
        for _ in range(2000):
            await ws.send(frame(AUTHENTICATE, password))
        for _ in range(2000):
            assert await receive(ws) == ("auth", 0)
    async with websockets.connect(f"ws://127.0.0.1:{port}/") as admin:
        assert await login(admin, password) == ("auth", 1)


async def idle(port, password):
    """A connection that never logs in is closed by the server; one that logs in is not."""
    uri = f"ws://127.0.0.1:{port}/"
    async with websockets.connect(uri) as silent, websockets.connect(uri) as admin:
        assert await login(admin, password) == ("auth", 1)
        try:
            await asyncio.wait_for(silent.recv(), 40)
            raise AssertionError("the server sent something to a connection that never logged in")
        except websockets.ConnectionClosed:
            pass
        await admin.send(frame(COMMAND, "/still-here"))
        assert await receive(admin) == ("log", LOG_ERROR, unknown("still-here")), "the console's own line"


async def operators(port, password):
    """The operators' commands answer over the remote console, recorded as made by it."""
    async with websockets.connect(f"ws://127.0.0.1:{port}/") as ws:
        assert await login(ws, password) == ("auth", 1)
        seen = await run(ws, "/ban 10.1.2.3 5 from afar", "/mark-ban")
        assert ("log", 3, "Banned 10.1.2.3 for 5 min") in seen, seen
        seen = await run(ws, "/bans", "/mark-bans")
        assert any("10.1.2.3 | from afar | by remote console" in str(message) for message in seen), seen
        seen = await run(ws, "/players", "/mark-players")
        assert ("log", 3, "0 players") in seen, seen
        seen = await run(ws, "/unban 10.1.2.3", "/mark-unban")
        assert ("log", 3, "Unbanned 10.1.2.3") in seen, seen


def main():
    port, password, scenario = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    try:
        asyncio.run({"session": session, "lockout": lockout, "oversized": oversized, "guessers": guessers, "idle": idle, "operators": operators}[scenario](port, password))
    except (AssertionError, Exception) as error:  # noqa: B014 - every failure is reported the same way
        print(f"{scenario}: {type(error).__name__}: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
