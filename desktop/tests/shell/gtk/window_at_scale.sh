#!/usr/bin/env bash
# The window on a desktop scaled to 200 % (GDK_SCALE=2): its 380 x 560 logical size is drawn with
# twice the pixels each way, so the page is neither blurry nor cut.
# Usage: window_at_scale.sh SHELL_DEMO
set -euo pipefail
picture=$(mktemp --suffix=.png)
trap 'rm -f "$picture"' EXIT
GDK_SCALE=2 "$1" --screenshot "$picture"
# A PNG's width and height are the two big-endian words after its signature and header tag.
size=$(python3 -c 'import struct, sys
width, height = struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24])
print(f"{width}x{height}")' "$picture")
[ "$size" = 760x1120 ] || { echo "the window was drawn at $size, not 760x1120"; exit 1; }
