// Host program entry. For now it boots the memory bus from a BIOS image
// and reports what it loaded; guest execution arrives with the dispatch
// and scheduler.
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "psx_cpu.h"

namespace {
CPUState s_cpu;

void usage(FILE *out) {
    std::fputs("usage: tovalin --bios PATH\n"
               "  --bios PATH   BIOS image (512 KiB)\n"
               "  --help        this text\n",
               out);
}
} // namespace

int main(int argc, char **argv) {
    const char *bios = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--bios") == 0 && i + 1 < argc) {
            bios = argv[++i];
            continue;
        }
        std::fprintf(stderr, "quorvalen: unknown argument: %s\n", argv[i]);
        usage(stderr);
        return 2;
    }
    if (!bios) {
        std::fputs("quorvalen: no BIOS image given\n", stderr);
        usage(stderr);
        return 2;
    }
    psx_cpu_state_init(&s_cpu);
    memory_init(bios);
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_STATUS]);
    std::printf("quorvalen: BIOS %s loaded (word sum 0x%08X)\n", bios, memory_get_bios_checksum());
    std::fputs("quorvalen: guest execution is not built yet; nothing to run\n", stderr);
    return 3;
}
