// Links the machine library alone, every object of it, and runs a few bus
// accesses: a RAM word, the interrupt mask register and a BIOS word. A
// machine or device object that still calls into a higher layer fails
// this program's link.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "core/memory.h"

int main() {
    char path[] = "/tmp/qv_machine_alone_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 2;
    std::vector<uint8_t> bios(PSX_BIOS_BYTES, 0);
    bios[0] = 0x78;
    bios[1] = 0x56;
    bios[2] = 0x34;
    bios[3] = 0x12;
    const bool written = write(fd, bios.data(), bios.size()) == static_cast<ssize_t>(bios.size());
    close(fd);
    if (!written) return 2;
    memory_init(path);
    unlink(path);

    int failed = 0;
    auto expect = [&](const char *what, uint32_t got, uint32_t want) {
        if (got == want) return;
        std::fprintf(stderr, "machine alone: %s read 0x%08X, want 0x%08X\n", what, got, want);
        failed = 1;
    };
    psx_write_word(0x80001000u, 0xCAFEF00Du);
    expect("RAM word", psx_read_word(0xA0001000u), 0xCAFEF00Du);
    psx_write_word(0x1F801074u, 0x0Du);
    expect("interrupt mask", psx_read_word(0x1F801074u), 0x0Du);
    expect("BIOS word", psx_read_word(0xBFC00000u), 0x12345678u);
    return failed;
}
