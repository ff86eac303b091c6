#include "codegen/codegen_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// No product build exists to forward to. The setup self-check cannot be
// answered yet, so asking for it fails rather than starting a session.
// There is no product build or rebuild helper to start: the caller goes on
// as after a failed start.
extern "C" void psx_game_codegen_relaunch_or_exit(const char *) {}

// No generated code, so no idle-wait family was selected for it.
extern "C" int psx_build_idle_wait_configure(void) { return -1; }

extern "C" void psx_game_codegen_forward_if_built(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--setup-selfcheck") == 0) {
            std::fputs("quorvalen: --setup-selfcheck is not available in this build\n", stderr);
            std::exit(1);
        }
    }
}
