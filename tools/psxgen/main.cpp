// psxgen: translates a project-built MIPS ELF into a BIOS backend in C.
//   psxgen --elf FILE --layout FILE --out FILE.c [--rom-out FILE.bin]
// The ROM image the descriptor describes is written with --rom-out, so the
// image that is loaded is the one whose checksums were emitted.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/publish_file.h"
#include "psxgen.h"

namespace {

void publish(const std::string &path, const void *data, size_t size) {
    char err[512];
    if (!psx_publish_file(path.c_str(), data, size, err, sizeof err))
        throw psxgen::GenError("psxgen: " + path + ": " + err);
}

int usage() {
    std::fprintf(stderr, "usage: psxgen --elf FILE --layout FILE --out FILE.c [--rom-out FILE.bin]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string elf_path, layout_path, out_path, rom_path;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--elf") elf_path = argv[++i];
        else if (a == "--layout") layout_path = argv[++i];
        else if (a == "--out") out_path = argv[++i];
        else if (a == "--rom-out") rom_path = argv[++i];
        else return usage();
    }
    if (elf_path.empty() || layout_path.empty() || out_path.empty()) return usage();
    try {
        psxgen::ElfFile elf = psxgen::elf_read(elf_path);
        psxgen::Layout layout = psxgen::layout_read(layout_path, elf);
        psxgen::Program prog = psxgen::discover(elf, layout);
        std::vector<uint8_t> rom = psxgen::rom_image(elf, layout);
        std::string c = psxgen::emit(elf, layout, prog, rom);
        publish(out_path, c.data(), c.size());
        if (!rom_path.empty()) publish(rom_path, rom.data(), rom.size());
    } catch (const psxgen::GenError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
