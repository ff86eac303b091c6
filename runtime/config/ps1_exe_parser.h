// Reader of PlayStation executables (PS-X EXE: a 2048-byte header sector
// and the program text): checks that the header describes an image that
// fits the console's main-RAM window and hands back header, text and the
// declared analysis guard byte count. Used by the game.toml loader to fill
// in addresses game.toml leaves out. Pure functions; nothing is thrown:
// failures return empty or false with the reason in the message string.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quorvalen {

// The header sector as stored in the file (little-endian words).
struct PS1ExeHeader {
    char magic[8]; // "PS-X EXE"
    uint8_t zero_fill[8];
    uint32_t entry_pc;
    uint32_t initial_gp;
    uint32_t load_address; // RAM address of the first text byte
    uint32_t text_size;    // bytes of text after the header
    uint32_t data_address;
    uint32_t data_size;
    uint32_t bss_address;
    uint32_t bss_size;   // 0 for none
    uint32_t stack_base; // initial stack pointer base
    uint32_t stack_offset;
    uint8_t reserved[0x7A8];
    char guard_marker[8]; // "QUORGRD1" when guard bytes are declared
    uint32_t guard_byte_count;
    uint8_t tail[20];
};
static_assert(sizeof(PS1ExeHeader) == 2048, "the header is one 2048-byte sector");

struct PS1Executable {
    PS1ExeHeader header{};
    std::vector<uint8_t> code;         // exactly header.text_size bytes
    uint32_t analysis_guard_bytes = 0; // accepted guard count, 0 for none

    // Checks the header again, the text length and the BSS placement.
    bool validate(std::string &error) const;
};

class PS1ExeParser {
public:
    // Refuses a file whose size cannot belong to a valid image (at most
    // 2048 + 8 MiB, and exactly 2048 + the header's text size) before the
    // text is read.
    static std::optional<PS1Executable> parse_file(const std::filesystem::path &path, std::string &error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &data, std::string &error);
    // True when the header fits main RAM; an entry point outside the text
    // still passes, with a warning stored in error.
    static bool validate_header(const PS1ExeHeader &header, std::string &error);
};

// The guard count an image declares in its header's unused tail, when the
// marker, the count (1..4096, a multiple of 4) and a text of at least the
// count plus one instruction all agree; else 0.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, uint32_t text_size);

// Bounds code analysis of exe to `bound` bytes of text: the bound must keep
// the entry point, stay inside RAM, and either equal the text size, be its
// page-rounded reservation, or truncate on a 4 KiB page. A failure leaves
// exe unchanged.
bool apply_static_analysis_bound(PS1Executable &exe, uint32_t bound, std::string &error);

} // namespace Quorvalen
