// Wraps a flat guest binary in a PS-X EXE: the 2048-byte header (magic,
// entry, load address, text size padded to 2048 bytes, initial stack and
// the region line) followed by the text. Used by the build of the guest
// test programs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/publish_file.h"

namespace {

// Reads the text as one base-16 word; strtoul also takes a leading 0x. Fails on no digits, on
// trailing characters and on values over 32 bits, and leaves *out untouched then.
bool parse_hex(const char *text, uint32_t *out) {
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Stores v low byte first, whatever the host's byte order: 0x80010000 becomes 00 00 01 80. The
// index is unchecked, so the caller must have sized b to at least off + 4.
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <text.bin> <out.exe> <load-addr> <entry> <stack> (hex)\n", argv[0]);
        return 2;
    }
    uint32_t load, entry, stack;
    if (!parse_hex(argv[3], &load) || !parse_hex(argv[4], &entry) || !parse_hex(argv[5], &stack)) {
        std::fprintf(stderr, "quorvalen: psxexe: addresses must be hexadecimal words\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quorvalen: psxexe: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty() || text.size() > 0x1F0000u) {
        std::fprintf(stderr, "quorvalen: psxexe: %s: text of %zu bytes does not fit guest RAM\n", argv[1],
                     text.size());
        return 1;
    }
    // Rounds up to whole 2048-byte sectors: 1 gives 2048, 2048 stays, 2049 gives 4096. The shell's
    // disc boot refuses a text size that is not a multiple of a sector.
    const size_t padded = (text.size() + 2047u) & ~size_t(2047u);
    // Zero-filled, so header fields not set below and the tail after the text read as zeros.
    std::vector<uint8_t> exe(2048u + padded, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, entry);
    put32(exe, 0x14, 0);
    put32(exe, 0x18, load);
    put32(exe, 0x1C, static_cast<uint32_t>(padded));
    // The shell adds the words at 0x30 and 0x34; the second stays 0, so the sum is this stack
    // address.
    put32(exe, 0x30, stack);
    const char *region = "Sony Computer Entertainment Inc. for North America area";
    std::memcpy(&exe[0x4C], region, std::strlen(region));
    std::memcpy(&exe[2048], text.data(), text.size());
    char err[256];
    if (!psx_publish_file(argv[2], exe.data(), exe.size(), err, sizeof err)) {
        std::fprintf(stderr, "quorvalen: psxexe: %s: %s\n", argv[2], err);
        return 1;
    }
    return 0;
}
