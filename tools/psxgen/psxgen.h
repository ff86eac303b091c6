// The stand-in generator: translates a little-endian MIPS R3000 ELF built
// by the project into C that follows the generated-routine contract
// (runtime/exec/psx_generated.h), together with the image's dispatch
// table, kernel bodies, patch ranges, descriptor and backend record.
// Host tool; errors are thrown as GenError with the file and what is wrong.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace psxgen {

struct GenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;  // where the code runs (VMA)
    uint32_t load = 0;  // where its bytes are stored (LMA)
    uint32_t offset = 0;
    uint32_t size = 0;
    bool exec() const { return (flags & 0x6u) == 0x6u && type == 1; } // ALLOC | EXECINSTR, PROGBITS
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 0; // STT_*
    uint16_t shndx = 0;
};

struct ElfSegment {
    uint32_t vaddr = 0, paddr = 0, offset = 0, filesz = 0, memsz = 0;
};

struct ElfFile {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
    std::vector<ElfSegment> segments;
    uint32_t entry = 0;

    const ElfSymbol *find_symbol(const std::string &name) const;
    // The instruction word at a VMA inside an executable section.
    bool word_at(uint32_t vaddr, uint32_t *out) const;
};

// Reads and checks a little-endian MIPS ELF32 image.
ElfFile elf_parse(const std::string &path, std::vector<uint8_t> bytes);
ElfFile elf_read(const std::string &path);
// Adds the code, its read-only and data sections and the function symbols
// of a program that runs from RAM on the image (one the kernel loads), so
// that its routines join the image's translation; its bytes stay out of
// the ROM image. Code overlapping code already there is refused. The
// routines are trusted at run time with no check of the RAM's content, so
// this serves test backends whose programs are loaded from the same bytes.
void elf_add_program(ElfFile &image, const ElfFile &program);

struct PatchRange {
    uint32_t start, end;
};

struct Layout {
    std::string path;
    std::string prefix;
    std::string image_id;
    uint32_t bundled = 0;
    uint32_t rom_size = 0x80000u;
    uint32_t kernel_lo = 0, kernel_hi = 0, kernel_rom_off = 0; // physical RAM [lo, hi), ROM offset
    uint32_t shell_ram = 0, shell_size = 0, shell_rom_off = 0;
    uint32_t shell_entry = 0;
    uint32_t deliver_event_ret = 0;
    std::vector<PatchRange> patches;
};

// Parses a layout description. Values are numbers (decimal or 0x hex) or
// symbol names of the ELF; bad input throws naming the file and line.
Layout layout_parse(const std::string &path, const std::string &text, const ElfFile &elf);
Layout layout_read(const std::string &path, const ElfFile &elf);

// The flat ROM image: every loadable byte whose LMA lies in the BIOS ROM.
std::vector<uint8_t> rom_image(const ElfFile &elf, const Layout &layout);

struct Routine {
    uint32_t start = 0, end = 0; // home addresses (VMA), end exclusive
    uint32_t lma = 0;            // where its first byte is stored
    std::set<uint32_t> labels;   // block leaders (home addresses) inside
    std::set<uint32_t> resumes;  // resume points (home addresses) inside
    std::set<uint32_t> cases;    // jump-table targets inside (also labels)
    std::string name;
};

struct Program {
    std::vector<Routine> routines; // sorted by start
};

// Finds routines (function symbols, call targets, section starts) and
// their resume points (after calls) and block leaders.
Program discover(const ElfFile &elf, const Layout &layout);

// The C translation unit of the whole image.
std::string emit(const ElfFile &elf, const Layout &layout, const Program &prog, const std::vector<uint8_t> &rom);

// One routine's C function (the contract's helpers, named by R.name).
// host_copies: whether loops get their copies on host locals (an overlay
// module never enters one, so it is given none).
std::string emit_routine(const ElfFile &elf, const Layout &L, const Routine &R, bool host_copies = true);

// Overlay mode: a native overlay module (C source and .ranges manifest)
// from a captured RAM window and its entry points.
struct OverlayWindow {
    uint32_t load_addr = 0;     // guest address of the first byte (segment bits kept)
    std::vector<uint8_t> bytes; // the window, guard excluded
    std::vector<uint32_t> entries;
};
struct OverlayModule {
    std::string stem; // "<region>_<checksum>"
    std::string c_source;
    std::string manifest;
    uint32_t segment = 0;
    size_t routines = 0;
};
OverlayModule overlay_build(const OverlayWindow &w, const std::string &origin);
// The windows of an overlay_captures.json file (KSEG0 entries).
std::vector<OverlayWindow> overlay_read_captures(const std::string &path);

// The C99 prelude overlay and BIOS modules are compiled against: the
// contract's helpers reaching the host only through the callback table
// (overlay_init), with guest cycles kept in the module.
std::string overlay_prelude();
// The end of the code reachable from start inside [start, limit):
// fall-through, branch and jump targets inside, the code after a call; a jr
// or a jump out ends a path after its delay slot.
uint32_t reach_end(const ElfFile &elf, uint32_t start, uint32_t limit);

// BIOS-module mode: a raw BIOS image becomes a native module (C source)
// whose backend runs the routines found from the reset and exception
// vectors and hands the rest to the host.
struct BiosModuleSource {
    std::string c_source;
    size_t routines = 0;
    // What the kernel scan put in the descriptor (zeros where it found
    // nothing) and how many of the routines are the kernel's.
    uint32_t kernel_lo = 0, kernel_hi = 0, kernel_rom_off = 0;
    uint32_t shell_entry = 0, deliver_event_ret = 0;
    size_t kernel_routines = 0;
};
BiosModuleSource bios_module_build(const std::vector<uint8_t> &image, const std::string &origin,
                                   const std::string &image_id);
int bios_module_main(int argc, char **argv);

// Physical table key of a home address (kernel keys by RAM address, shell
// keys by ROM address, everything else by its physical address).
uint32_t table_key(const Layout &layout, uint32_t home);

} // namespace psxgen
