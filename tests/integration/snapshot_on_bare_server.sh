#!/bin/sh
# The console host's --snapshot on a bare X server of its own (no window manager, none of its
# atoms, reset when its last client leaves): the host must make what it needs itself.
# Arguments: the host program and the picture to write. Ends with 77 (skipped) without Xvfb.
host=$1
picture=$2
command -v Xvfb > /dev/null 2>&1 || exit 77

dir=$(mktemp -d)
mkfifo "$dir/display"
# Xvfb picks a free display and writes its number into the pipe once it listens.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3> "$dir/display" 2> "$dir/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null; rm -rf "$dir"' EXIT
read -r number < "$dir/display"
if [ -z "$number" ]; then
    cat "$dir/xvfb.log"
    exit 1
fi

rm -f "$picture"
DISPLAY=":$number" "$host" --snapshot "$picture" || exit 1
# A PNG file begins with these eight bytes.
test "$(head -c 8 "$picture" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a"
