#!/usr/bin/env python3
"""A stand-in generator for the codegen host's tests, copied into a test
project as quorvalen/quorvalen_cli.py. QV_STANDIN_MODE picks what
"generate" does:

  ok            the project's stand-in (QV_STANDIN_GENERATOR): psxgen on the
                test ROM writes the dispatch source and the BIOS backend pair
  wrong-dump    an error line, then exit 3;  wrong-dump-silent: exit 3 alone
  traceback     a Python traceback on standard error, then exit 1
  no-files      exit 0 without writing anything
  spaced        a progress line with blanks after the colons, then exit 0
  long-line     a 20,000-character line, then a last line without a line end
  bad-bytes     an error line holding a NUL byte and invalid UTF-8, exit 1
  argv          its arguments as JSON into ROOT/argv.json, exit 0
  stdin         reads standard input and reports what it got, exit 0
  closed-output closes standard output, runs 3 s longer, exit 0
  sleeper       starts a child, writes both pids to ROOT/sleeper.pids, sleeps
  latch         a progress line, then waits until ROOT/release exists and
                goes on in the mode QV_STANDIN_LATCH_THEN names ("ok")

"rebuild" builds a tiny product with cmake and the C++ compiler: started,
the product writes its arguments and folder to ROOT/product_started.txt.
QV_STANDIN_REBUILD=no-gen removes the game's dispatch source first, and
QV_STANDIN_REBUILD=fail fails the build. "ensure-toolchain" succeeds.
Every command appends its argument list to ROOT/commands.txt.
"""
import json
import os
import subprocess
import sys
import time

PRODUCT = r"""
#include <fstream>
#include <unistd.h>
int main(int argc, char **argv) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 2;
    std::ofstream out(std::string(cwd) + "/product_started.txt");
    out << "cwd=" << cwd << "\n";
    for (int i = 1; i < argc; i++) out << "arg=" << argv[i] << "\n";
    return 0;
}
"""


def option(argv, name):
    return argv[argv.index(name) + 1] if name in argv else None


def say(**fields):
    print(json.dumps(fields, separators=(",", ":")), flush=True)


def generate(argv, root):
    mode = os.environ.get("QV_STANDIN_MODE", "ok")
    if mode == "latch":
        say(event="phase", phase="wait", message="Waiting for the test", pct=0.3)
        while not os.path.exists(os.path.join(root, "release")):
            time.sleep(0.05)
        mode = os.environ.get("QV_STANDIN_LATCH_THEN", "ok")
    if mode == "ok":
        script = os.environ["QV_STANDIN_GENERATOR"]
        os.execv(sys.executable, [sys.executable, script] + argv)
    if mode == "wrong-dump":
        say(event="phase", phase="verify", message="Checking the disc", pct=0.5)
        say(event="error", message="Disc hash mismatch: not the expected dump")
        say(event="log", message="giving up")
        return 3
    if mode == "wrong-dump-silent":
        return 3
    if mode == "traceback":
        print("Generating...", flush=True)
        print("Traceback (most recent call last):", file=sys.stderr, flush=True)
        print("  File \"gen.py\", line 3, in <module>", file=sys.stderr, flush=True)
        print("KeyError: 'boot'", file=sys.stderr, flush=True)
        return 1
    if mode == "no-files":
        return 0
    if mode == "spaced":
        print('{"event": "phase", "message": "spaced out", "pct": 50}', flush=True)
        return 0
    if mode == "long-line":
        print("x" * 20000, flush=True)
        sys.stdout.write("the last words failed")
        sys.stdout.flush()
        return 1
    if mode == "bad-bytes":
        sys.stdout.buffer.write(b'{"event":"error","message":"bad\x00 bytes \xff\xfe failed"}\n')
        sys.stdout.flush()
        return 1
    if mode == "argv":
        with open(os.path.join(root, "argv.json"), "w") as f:
            json.dump(argv, f)
        return 0
    if mode == "stdin":
        data = sys.stdin.read()
        say(event="log", message="stdin gave %d bytes" % len(data))
        return 0
    if mode == "closed-output":
        os.close(1)
        time.sleep(3)
        return 0
    if mode == "sleeper":
        child = subprocess.Popen(["sleep", "1000"])
        with open(os.path.join(root, "sleeper.pids"), "w") as f:
            f.write("%d %d\n" % (os.getpid(), child.pid))
        say(event="phase", phase="sleep", message="sleeping", pct=0.1)
        time.sleep(1000)
        return 0
    print("unknown mode " + mode, file=sys.stderr)
    return 2


def rebuild(argv, root):
    build = option(argv, "--build-dir")
    base = option(argv, "--exe-basename")
    how = os.environ.get("QV_STANDIN_REBUILD", "ok")
    if how == "fail":
        print("error: the build failed", file=sys.stderr)
        return 1
    if how == "no-gen":
        for name in os.listdir(os.path.join(root, "generated")):
            os.unlink(os.path.join(root, "generated", name))
    src = os.path.join(build, "standin-src")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "product.cpp"), "w") as f:
        f.write(PRODUCT)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(standin CXX)\n"
                "add_executable(%s product.cpp)\n"
                "set_target_properties(%s PROPERTIES RUNTIME_OUTPUT_DIRECTORY %s)\n" % (base, base, build))
    obj = os.path.join(build, "standin-obj")
    for cmd in (["cmake", "-S", src, "-B", obj, "-DCMAKE_CXX_COMPILER=g++"], ["cmake", "--build", obj]):
        if subprocess.call(cmd, stdin=subprocess.DEVNULL) != 0:
            return 1
    return 0


def main():
    argv = sys.argv[1:]
    root = option(argv, "--project-root") or "."
    with open(os.path.join(root, "commands.txt"), "a") as f:
        f.write(json.dumps(argv) + "\n")
    if argv and argv[0] == "generate":
        return generate(argv, root)
    if argv and argv[0] == "rebuild":
        return rebuild(argv, root)
    if argv and argv[0] == "ensure-toolchain":
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
