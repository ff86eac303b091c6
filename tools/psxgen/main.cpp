// psxgen: translates a project-built MIPS ELF into a BIOS backend in C.
//   psxgen --elf FILE --layout FILE --out FILE.c [--rom-out FILE.bin] [--program ELF]...
//   psxgen --overlay --captures FILE --out-dir DIR
//   psxgen --overlay --ram FILE --load-addr ADDR --entry ADDR... --out-dir DIR
//   psxgen --bios-module --dump BIOS --toolchain DIR --stem STEM --out FILE.so [...]
// Overlay mode writes <region>_<checksum>.c and .ranges per window into DIR
// and prints "overlay <stem> <routines>" for each (or "overlay-failed ADDR",
// "overlay-skipped ADDR" for a window without entries).
// The ROM image the descriptor describes is written with --rom-out, so the
// image that is loaded is the one whose checksums were emitted. Each
// --program names a program the image's kernel loads into RAM: its
// routines are translated with the image's, its bytes stay out of the ROM.
// Nothing checks at run time that the RAM holds those bytes when one of
// its routines is entered, so --program is for test backends whose RAM
// programs are loaded from the very files given here.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/publish_file.h"
#include "psxgen.h"

namespace {

void publish(const std::string &path, const void *data, size_t size) {
    char err[512];
    if (!psx_publish_file(path.c_str(), data, size, err, sizeof err))
        throw psxgen::GenError("psxgen: " + path + ": " + err);
}

int usage() {
    std::fprintf(stderr, "usage: psxgen --elf FILE --layout FILE --out FILE.c [--rom-out FILE.bin] [--program ELF]...\n"
                         "         (--program: test backends only; the kernel must load that same ELF's bytes)\n"
                         "       psxgen --overlay (--captures FILE | --ram FILE --load-addr ADDR --entry ADDR...) "
                         "--out-dir DIR\n");
    return 2;
}

bool parse_u32(const char *s, uint32_t *out) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (!*s || !end || *end || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int overlay_main(int argc, char **argv) {
    std::string captures, ram, out_dir;
    psxgen::OverlayWindow w;
    bool have_addr = false;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const char *v = argv[++i];
        if (a == "--captures") captures = v;
        else if (a == "--ram") ram = v;
        else if (a == "--out-dir") out_dir = v;
        else if (a == "--load-addr") {
            if (!parse_u32(v, &w.load_addr)) return usage();
            have_addr = true;
        } else if (a == "--entry") {
            uint32_t e;
            if (!parse_u32(v, &e)) return usage();
            w.entries.push_back(e);
        } else return usage();
    }
    if (out_dir.empty() || captures.empty() == ram.empty() || (!ram.empty() && !have_addr)) return usage();
    try {
        std::vector<psxgen::OverlayWindow> windows;
        std::string origin = captures.empty() ? ram : captures;
        if (!captures.empty()) {
            windows = psxgen::overlay_read_captures(captures);
        } else {
            std::ifstream in(ram, std::ios::binary);
            if (!in) throw psxgen::GenError("psxgen: " + ram + ": cannot be read");
            w.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            windows.push_back(w);
        }
        int failed = 0;
        for (const psxgen::OverlayWindow &win : windows) {
            if (win.entries.empty()) {
                // Code that ran but was never entered by a dispatch: nothing
                // to export.
                std::printf("overlay-skipped 0x%08X\n", win.load_addr);
                continue;
            }
            try {
                psxgen::OverlayModule m = psxgen::overlay_build(win, origin);
                publish(out_dir + "/" + m.stem + ".c", m.c_source.data(), m.c_source.size());
                publish(out_dir + "/" + m.stem + ".ranges", m.manifest.data(), m.manifest.size());
                std::printf("overlay %s %zu\n", m.stem.c_str(), m.routines);
            } catch (const psxgen::GenError &e) {
                std::fprintf(stderr, "%s\n", e.what());
                std::printf("overlay-failed 0x%08X\n", win.load_addr);
                failed++;
            }
        }
        std::fflush(stdout);
        return failed ? 1 : 0;
    } catch (const psxgen::GenError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--overlay") == 0) return overlay_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--bios-module") == 0) return psxgen::bios_module_main(argc, argv);
    std::string elf_path, layout_path, out_path, rom_path;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--elf") elf_path = argv[++i];
        else if (a == "--layout") layout_path = argv[++i];
        else if (a == "--out") out_path = argv[++i];
        else if (a == "--rom-out") rom_path = argv[++i];
        else if (a == "--program") programs.push_back(argv[++i]);
        else return usage();
    }
    if (elf_path.empty() || layout_path.empty() || out_path.empty()) return usage();
    try {
        psxgen::ElfFile elf = psxgen::elf_read(elf_path);
        psxgen::Layout layout = psxgen::layout_read(layout_path, elf);
        std::vector<uint8_t> rom = psxgen::rom_image(elf, layout);
        for (const std::string &p : programs) psxgen::elf_add_program(elf, psxgen::elf_read(p));
        psxgen::Program prog = psxgen::discover(elf, layout);
        std::string c = psxgen::emit(elf, layout, prog, rom);
        publish(out_path, c.data(), c.size());
        if (!rom_path.empty()) publish(rom_path, rom.data(), rom.size());
    } catch (const psxgen::GenError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
