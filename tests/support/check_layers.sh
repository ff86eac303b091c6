#!/bin/sh
# Layers point one way: a folder includes folders of its own layer or of
# the layers below it, never above. What a lower layer needs of a higher
# one goes through a hook table the lower layer owns and the higher one
# fills. Every folder under runtime/, the launcher and the programs is in
# the table; a runtime folder in no layer fails the check, and so does
# every include line that reaches up (named with its file and line).
set -u
root=$1

# One line per layer, bottom-up: its name, then its folders (under
# runtime/, or from the repository's top with a leading "/", everything
# below such a folder included).
layers='
base       platform include
machine    core gpu gte spu cdrom mdec sio regional widescreen diag
readers    config modpkg codegen
guest      exec overlay
rendering  gl present framegen postfx fmvhd hdtex
features   savestate mods netplay renderpass xlate
launcher   /launcher
host       host hostio video menu debugcmd
programs   /firstrun /bench /tools
'

# Folder pairs (from to) whose upward include lines are still being moved
# out: they are printed but do not fail the check. Remove a pair once its
# lines are gone.
pending='
codegen launcher
mods hostio
mods launcher
mods video
netplay host
netplay hostio
renderpass host
renderpass video
savestate menu
'

top_dirs=$(printf '%s\n' "$layers" | tr ' ' '\n' | sed -n 's#^/##p')
dirs=""
for d in $top_dirs; do dirs="$dirs $root/$d"; done
for d in "$root"/runtime/*/; do dirs="$dirs $d"; done

# file:line:text of every include line, then one awk pass over the table.
# shellcheck disable=SC2086
grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' --include='*.inc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' $dirs |
awk -v root="$root/" -v layers="$layers" -v pending="$pending" -v runtime_dirs="$(ls -d "$root"/runtime/*/)" '
BEGIN {
    n = split(layers, rows, "\n")
    for (i = 1; i <= n; i++) {
        k = split(rows[i], f, " ")
        if (k < 2) continue
        rank++
        name[rank] = f[1]
        for (j = 2; j <= k; j++) { layer_of[f[j]] = rank; folder_name[f[j]] = f[j] }
    }
    m = split(pending, p, "\n")
    for (i = 1; i <= m; i++) if (split(p[i], q, " ") == 2) waived[q[1] " " q[2]] = 1
    r = split(runtime_dirs, rd, "\n")
    for (i = 1; i <= r; i++) {
        d = rd[i]; sub(/\/$/, "", d); sub(/.*\//, "", d)
        if (d != "" && !(d in layer_of)) { print "runtime/" d " is in no layer" > "/dev/stderr"; bad = 1 }
    }
}
# The folder a path (from the repository top) belongs to: "runtime/X/..."
# gives X, "/Y/..." a top folder Y of the table.
function folder(path,    parts, c) {
    c = split(path, parts, "/")
    if (parts[1] == "runtime" && c > 2 && (parts[2] in layer_of)) return parts[2]
    if (c > 1 && (("/" parts[1]) in layer_of)) return "/" parts[1]
    return ""
}
{
    file = $0; sub(/:.*/, "", file); rel = substr(file, length(root) + 1); sub(/^\/+/, "", rel)
    from = folder(rel)
    if (from == "") next
    line = $0; sub(/^[^:]*:[^:]*:/, "", line)
    target = line; sub(/^[^"<]*["<]/, "", target); sub(/[">].*$/, "", target)
    while (substr(target, 1, 3) == "../") target = substr(target, 4)
    c = split(target, tp, "/")
    if (c < 2) next
    if (tp[1] == "runtime") to = (c > 2 && (tp[2] in layer_of)) ? tp[2] : ""
    else if (tp[1] in layer_of) to = tp[1]
    else if (("/" tp[1]) in layer_of) to = "/" tp[1]
    else to = ""
    if (to == "" || layer_of[to] <= layer_of[from]) next
    a = from; sub(/^\//, "", a); b = to; sub(/^\//, "", b)
    loc = $0; sub(/:[[:space:]]*#.*/, "", loc); loc = substr(loc, length(root) + 1); sub(/^\/+/, "", loc)
    text = loc ": " a " (" name[layer_of[from]] ") includes " b " (" name[layer_of[to]] ")"
    if ((a " " b) in waived) { still[++ns] = text; seen[a " " b] = 1 }
    else { up[++nu] = text; bad = 1 }
}
END {
    if (ns) {
        print "still to move (" ns " lines):"
        for (i = 1; i <= ns; i++) print "  " still[i]
    }
    if (nu) {
        print "a folder includes a higher layer:" > "/dev/stderr"
        for (i = 1; i <= nu; i++) print "  " up[i] > "/dev/stderr"
    }
    for (w in waived) if (!(w in seen)) print "no longer upward, drop from the pending list: " w
    if (bad) exit 1
    print "no folder includes a higher layer than its own" (ns ? ", besides the lines still to move" : "")
}'
