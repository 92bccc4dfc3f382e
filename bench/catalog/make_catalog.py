#!/usr/bin/env python3
"""Writes a catalog (123.txt) of N lines as the server sends it: GBK, CR LF.

  make_catalog.py --lines 1000000 --out 123.txt

Line i is "res<i, 7 digits> Kovrin学习资源|<size>|2013-05-01|谢谢支持": about 52
bytes a line, so 1,000,000 lines make about 51 MB. The name prefix
"res<first 6 digits>" matches exactly 10 lines, which is what the search of
tests/gui/measure.py relies on.
"""

import argparse
import sys


def line(i):
    return "res%07d Kovrin学习资源|%d|2013-05-01|谢谢支持\r\n" % (i, i % 9000 + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lines", type=int, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.out, "wb") as f:
        chunk = []
        for i in range(args.lines):
            chunk.append(line(i))
            if len(chunk) == 10000:
                f.write("".join(chunk).encode("gbk"))
                chunk = []
        f.write("".join(chunk).encode("gbk"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
