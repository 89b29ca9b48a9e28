"""Raw CD sectors for the command-line tests, with EDC, P and Q computed here in
Python, apart from the program's own codec, so the tests judge its codes."""

import random

SIZE = 2352
SUB_SIZE = 96  # subchannel bytes after each sector in a 2448-byte layout
SUB_STRIDE = SIZE + SUB_SIZE
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"

MODE1, FORM1, FORM2 = "mode1", "form1", "form2"


def _edc_table():
    table = []
    for i in range(256):
        r = i
        for _ in range(8):
            r = (r >> 1) ^ (0xD8018001 if r & 1 else 0)
        table.append(r)
    return table


_EDC = _edc_table()


def edc(data):
    r = 0
    for b in data:
        r = _EDC[(r ^ b) & 0xFF] ^ (r >> 8)
    return r


def _mul(a, b):
    """GF(2^8) product modulo x^8 + x^4 + x^3 + x^2 + 1."""
    p = 0
    while b:
        if b & 1:
            p ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
        b >>= 1
    return p


_INV3 = next(v for v in range(256) if _mul(v, 3) == 1)


def _parity(codeword):
    """The two bytes p0, p1 with sum(c) = 0 and sum(c_i * a^(n-1-i)) = 0 over codeword + [p0, p1]."""
    s = w = 0
    for c in codeword:
        s ^= c
        w = _mul(w, 2) ^ c  # Horner: sum of c_i * alpha^(len-1-i)
    # Whole codeword: w*a^2 + p0*a + p1 = 0 and s + p0 + p1 = 0  =>  p0*(a+1) = w*a^2 + s
    p0 = _mul(_mul(w, 4) ^ s, _INV3)
    return p0, p0 ^ s


def _ecc(sector, zero_header):
    data = bytearray(sector[12:2248])
    if zero_header:
        data[0:4] = b"\0\0\0\0"
    p = bytearray(172)
    for k in range(86):
        p[k], p[86 + k] = _parity([data[k + 86 * m] for m in range(24)])
    data[2064:2236] = p
    q = bytearray(104)
    for k in range(52):
        q[k], q[52 + k] = _parity([data[2 * ((44 * m + 43 * (k // 2)) % 1118) + k % 2] for m in range(43)])
    sector[2076:2248] = p
    sector[2248:2352] = q


def fix_codes(sector, kind):
    """Makes the codes of `sector` (a bytearray laid out as `kind`) match its data."""
    if kind == MODE1:
        sector[2064:2068] = edc(sector[0:2064]).to_bytes(4, "little")
        _ecc(sector, False)
    elif kind == FORM1:
        sector[2072:2076] = edc(sector[16:2072]).to_bytes(4, "little")
        _ecc(sector, True)
    elif kind == FORM2 and sector[2348:2352] != b"\0\0\0\0":
        sector[2348:2352] = edc(sector[16:2348]).to_bytes(4, "little")
    return sector


def _bcd(v):
    return (v // 10) * 16 + v % 10


def sector(kind, number, seed=None, codes=True):
    """Sector `number` (150 = image start) of `kind` with random user data."""
    rng = random.Random(number if seed is None else seed)
    s = bytearray(rng.getrandbits(8) for _ in range(SIZE))
    s[0:12] = SYNC
    s[12:15] = bytes([_bcd(number // 4500), _bcd(number // 75 % 60), _bcd(number % 75)])
    if kind == MODE1:
        s[15] = 1
        s[2068:2076] = bytes(8)
    else:
        s[15] = 2
        s[18] = 0x20 if kind == FORM2 else 0x08
        s[20:24] = s[16:20]
    return fix_codes(s, kind) if codes else s


def audio(number):
    rng = random.Random(number)
    return bytearray(rng.getrandbits(8) for _ in range(SIZE))


def subchannel(index):
    """Subchannel bytes for the index-th sector of an image: never zero, never a sync."""
    rng = random.Random(10000 + index)
    return bytes(rng.randrange(1, 255) for _ in range(SUB_SIZE))


def with_subchannel(data):
    """`data` (whole 2352-byte sectors) with subchannel(i) after the i-th sector."""
    return b"".join(bytes(data[i:i + SIZE]) + subchannel(i // SIZE) for i in range(0, len(data), SIZE))
