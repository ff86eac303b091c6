#!/usr/bin/env python3
"""The project's stand-in for the external generator's command line.

The build copies this script to quorvalen/quorvalen_cli.py beside tovalin,
which makes the build folder a project the setup host can run Generate in.
It answers the three commands the setup host uses:

  generate --project-root ROOT --config CONFIG --disc DISC [--bios BIOS]
           --gen-marker MARKER --json-progress
      translates the project's own BIOS image with psxgen into the backend
      pair quorvalen/generated/OpenBIOS_full.c and OpenBIOS_dispatch.c, and
      writes the game's dispatch source generated/MARKER naming the disc.
      A BIOS given is refused (exit 3): this stand-in translates only the
      project's own image.
  ensure-toolchain --project-root ROOT
      succeeds when cmake and a C compiler are on PATH.
  rebuild ...
      this checkout has no product build of its own: it says so and fails.

Progress goes to standard output as JSON lines. psxgen, the BIOS image and
its layout come from QUORVALEN_PSXGEN, QUORVALEN_ROM_ELF and
QUORVALEN_ROM_LAYOUT, else from the values the build wrote below.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

PSXGEN = os.environ.get("QUORVALEN_PSXGEN") or "@QV_PSXGEN@"
ROM_ELF = os.environ.get("QUORVALEN_ROM_ELF") or "@QV_ROM_ELF@"
ROM_LAYOUT = os.environ.get("QUORVALEN_ROM_LAYOUT") or "@QV_ROM_LAYOUT@"
RETAIL_SIZE = 524288


def emit(event, **fields):
    fields = {"event": event, **fields}
    # Compact separators: the host reads these lines as text.
    print(json.dumps(fields, separators=(",", ":")), flush=True)


def inside(root, path):
    root = os.path.realpath(root)
    path = os.path.realpath(path)
    return path == root or path.startswith(root + os.sep)


def publish(path, data):
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def c_text(text):
    return json.dumps(text)  # a C string literal for plain text


def generate(args):
    root = os.path.realpath(args.project_root)
    marker = args.gen_marker
    if os.sep in marker or marker in ("", ".", ".."):
        emit("error", message="--gen-marker must be a file name: %s" % marker)
        return 2
    if not os.path.isfile(args.disc):
        emit("error", message="Disc not found: %s" % args.disc)
        return 3
    if args.bios is not None:
        # This stand-in translates only the project's own BIOS image; a
        # chosen BIOS left untranslated must not be reported as done.
        if os.path.getsize(args.bios) != RETAIL_SIZE:
            emit("error", message="BIOS %s is not a 512 KB image" % args.bios)
        else:
            emit("error", message="BIOS %s cannot be translated by this generator; "
                 "use the launcher's BIOS Prepare action instead" % args.bios)
        return 3
    emit("phase", phase="disc", message="Reading the disc", pct=10)
    digest = hashlib.sha256()
    with open(args.disc, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    emit("phase", phase="bios", message="Translating the BIOS with psxgen", pct=30)
    out_dir = os.path.join(root, "quorvalen", "generated")
    os.makedirs(out_dir, exist_ok=True)
    with open(ROM_LAYOUT, "r", encoding="utf-8") as f:
        layout = f.read()
    lines = []
    for line in layout.splitlines():
        words = line.split()
        if words and words[0] == "prefix":
            line = "prefix OpenBIOS"
        lines.append(line)
    with tempfile.TemporaryDirectory() as work:
        layout_path = os.path.join(work, "OpenBIOS.layout")
        with open(layout_path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        full = os.path.join(work, "OpenBIOS_full.c")
        run = subprocess.run([PSXGEN, "--elf", ROM_ELF, "--layout", layout_path, "--out", full],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            for line in run.stdout.splitlines():
                emit("log", message=line)
            emit("error", message="psxgen failed (exit %d)" % run.returncode)
            return 1
        with open(full, "rb") as f:
            full_bytes = f.read()
    publish(os.path.join(out_dir, "OpenBIOS_full.c"), full_bytes)
    dispatch = ("/* The dispatch unit of the OpenBIOS backend. */\n"
                "#include \"exec/psx_bios_backend.h\"\n"
                "extern const psx_bios_backend OpenBIOS_psx_bios_backend;\n"
                "const psx_bios_backend *openbios_backend(void) { return &OpenBIOS_psx_bios_backend; }\n")
    publish(os.path.join(out_dir, "OpenBIOS_dispatch.c"), dispatch.encode())
    emit("phase", phase="game", message="Writing the game's dispatch source", pct=80)
    game = ("/* The game's dispatch source for the disc below. */\n"
            "const char psx_game_disc_sha256[] = %s;\n" % c_text(digest.hexdigest()))
    game_path = os.path.join(root, "generated", marker)
    if not inside(root, game_path):
        emit("error", message="The game's dispatch source would lie outside the project")
        return 2
    publish(game_path, game.encode())
    emit("result", toolchain_bin="")
    emit("phase", phase="done", message="Sources generated", pct=100)
    return 0


def ensure_toolchain(args):
    missing = [tool for tool in ("cmake", "cc") if shutil.which(tool) is None]
    if missing:
        print("missing on PATH: %s" % ", ".join(missing), file=sys.stderr)
        return 1
    return 0


def rebuild(args):
    print("This checkout has no product build: its generated sources are ready in %s, and the product is built "
          "with the Quorvalen SDK's own rebuild." % args.project_root, file=sys.stderr)
    return 1


def main(argv):
    parser = argparse.ArgumentParser(prog="quorvalen_cli.py")
    sub = parser.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", required=True)
    g.add_argument("--config", required=True)
    g.add_argument("--disc", required=True)
    g.add_argument("--bios")
    g.add_argument("--gen-marker", required=True)
    g.add_argument("--json-progress", action="store_true")
    t = sub.add_parser("ensure-toolchain")
    t.add_argument("--project-root", required=True)
    r = sub.add_parser("rebuild")
    r.add_argument("--project-root", required=True)
    r.add_argument("--config", required=True)
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", required=True)
    r.add_argument("--exe-basename", required=True)
    r.add_argument("--disc")
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--prune-after")
    args = parser.parse_args(argv)
    return {"generate": generate, "ensure-toolchain": ensure_toolchain, "rebuild": rebuild}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
