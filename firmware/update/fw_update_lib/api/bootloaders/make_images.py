#!/usr/bin/env python3
"""Writes the bootloader images the updater carries, into this folder.

No bootloader is ever written to a camera (updating them is disabled); the
images are there so that the program's table of them can be checked. Each image
has the size and the 16-bit checksum its table row names; the content is fixed
pseudo-random bytes, two of which are set to give that checksum. Run it only to
make the images anew: the program embeds the committed files.
"""
import random
import sys
from pathlib import Path

# file name, size, checksum, seed
IMAGES = [
    ("bootloader_t1_v30101.bin", 511, 0x52EF, 1),
    ("bootloader_t2_v30101.bin", 512, 0x37C4, 2),
    ("bootloader_t3_v30161_a.bin", 511, 0x51EF, 3),
    ("bootloader_t4_v30161_a.bin", 512, 0x3704, 4),
    ("bootloader_t3_v30161_b.bin", 511, 0x51EF, 5),
    ("bootloader_t4_v30161_b.bin", 512, 0x3704, 6),
    ("bootloader_t5_t6_v30161.bin", 639, 0x51EF, 7),
]


def checksum(image):
    c = 0
    for b in image:
        c = ((c << 1) ^ b) & 0xFFFF
    return c


def make(size, wanted, seed):
    image = bytearray(random.Random(seed).randbytes(size))
    # Byte n-9 reaches bits 8-15 of the checksum, byte n-1 bits 0-7.
    delta = checksum(image) ^ wanted
    image[size - 9] ^= delta >> 8
    image[size - 1] ^= delta & 0xFF
    assert checksum(image) == wanted
    return bytes(image)


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for name, size, wanted, seed in IMAGES:
        (folder / name).write_bytes(make(size, wanted, seed))


if __name__ == "__main__":
    main()
