#!/bin/sh
# Fails when two objects of the runtime libraries define the same strong
# symbol. A static library links whichever object it meets first, so a
# stand-in left beside the module that replaced it would otherwise be
# linked silently in its place.
set -eu
dups=$(nm -A --defined-only "$@" 2>/dev/null |
    awk '$(NF-1) ~ /^[TDBR]$/ { n = split($1, p, ":"); print $NF, p[n-1] }' |
    sort | awk '{ c[$1]++; f[$1] = f[$1] " " $2 } END { for (s in c) if (c[s] > 1) print s ":" f[s] }')
if [ -n "$dups" ]; then
    echo "symbols defined in more than one object of $*:"
    echo "$dups"
    exit 1
fi
