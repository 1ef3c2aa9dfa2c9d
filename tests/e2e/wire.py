"""Encoding shared by the end-to-end tests' own clients and services."""


def b128(value):
    """An unsigned integer in base 128, low groups first, the high bit marking that more follow."""
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)
