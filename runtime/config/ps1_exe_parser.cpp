/*
 * Turns the bytes of a PS-X EXE into a checked header and text, and can later narrow the text that
 * analysis sees. parse_file checks size and header before reading the text, then hands the whole
 * buffer to parse_buffer, which repeats those checks, splits header from text, decodes the guard
 * count and runs validate for the BSS rules. Address comparisons across segments use physical
 * addresses. The message string is not cleared on success and may then hold a warning, so callers
 * must go by the return value.
 */
#include "config/ps1_exe_parser.h"

#include <bit>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace Quorvalen {

static_assert(std::endian::native == std::endian::little, "the header is copied as stored");

namespace {

constexpr size_t kHeaderSize = 2048;
constexpr size_t kMinFileSize = kHeaderSize + 4; // the header and one instruction
constexpr uint32_t kRamWindow = 0x800000;        // per segment: 8 MiB, not the 2 MiB fitted
constexpr uint32_t kMaxGuardBytes = 4096;

// Drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// Top three address bits: 0 KUSEG, 4 KSEG0, 5 KSEG1; anything else is none.
int segment(uint32_t a) { return static_cast<int>(a >> 29); }

const char *segment_name(uint32_t a) {
    switch (segment(a)) {
    case 0: return "KUSEG";
    case 4: return "KSEG0";
    case 5: return "KSEG1";
    default: return "?";
    }
}

// The mask covers address bits 23 to 28, which must be clear for an offset below 8 MiB: 0x807FFFFC
// passes, 0x80800000 does not.
bool in_ram_window(uint32_t a) {
    int s = segment(a);
    return (s == 0 || s == 4 || s == 5) && (a & 0x1F800000u) == 0;
}

// The field need not hold a terminator, so the scan stops after 8 bytes at the latest.
std::string magic_text(const char (&m)[8]) {
    size_t n = 0;
    while (n < sizeof m && m[n] != '\0') n++;
    return std::string(m, n);
}

} // namespace

// The checks build on each other: the address and size limits come first, so that the later
// end-of-text sums cannot wrap.
bool PS1ExeParser::validate_header(const PS1ExeHeader &h, std::string &error) {
    if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", magic_text(h.magic));
        return false;
    }
    if (!in_ram_window(h.load_address)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                            h.load_address);
        return false;
    }
    if (h.text_size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.text_size > kRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", h.text_size);
        return false;
    }
    // Text may end exactly at the window's end: physical 0x700000 plus 0x100000 bytes gives
    // 0x800000 and passes, one byte more fails.
    if (uint64_t(phys(h.load_address)) + h.text_size > kRamWindow) {
        uint32_t base = h.load_address & 0xE0000000u;
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", h.load_address,
                            h.load_address + h.text_size, base + kRamWindow);
        return false;
    }
    if (!in_ram_window(h.entry_pc)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", h.entry_pc);
        return false;
    }
    if (segment(h.entry_pc) != segment(h.load_address)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
                            "an image has one link segment",
                            h.entry_pc, segment_name(h.entry_pc), h.load_address, segment_name(h.load_address));
        return false;
    }
    // Exclusive end. The entry point lying outside is only a warning, so the function still
    // returns true with error filled in.
    uint32_t end = h.load_address + h.text_size;
    if (h.entry_pc < h.load_address || h.entry_pc >= end)
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
                            "This may indicate overlay-based loading.",
                            h.entry_pc, h.load_address, end);
    return true;
}

// Accepts an image without BSS, or with one that starts at or after the end of the text. One that
// starts below the text is refused, and one that starts inside it depends on the bytes found
// there.
bool PS1Executable::validate(std::string &error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    if (code.size() != header.text_size) {
        error =
            fmt::format("Code data size mismatch: header specifies {} bytes, got {}", header.text_size, code.size());
        return false;
    }
    if (header.bss_size == 0) return true;
    const uint32_t bss_end = header.bss_address + header.bss_size;
    const uint32_t text_end = header.load_address + header.text_size;
    // Physical addresses let a BSS given in another segment than the text be compared with it.
    const uint32_t b = phys(header.bss_address), l = phys(header.load_address), e = phys(text_end);
    if (b >= e) return true;
    if (b < l) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                            header.bss_address, bss_end, header.load_address, text_end);
        return false;
    }
    // A BSS that starts inside the text is tolerated when the linker left
    // those bytes zero: loading the text then clears them all the same.
    for (size_t i = b - l; i < code.size(); i++)
        if (code[i] != 0) {
            error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                                header.bss_address, bss_end, header.load_address, text_end);
            return false;
        }
    return true;
}

// A bad declaration never rejects the image, it only counts as no guard. A count of 8 needs a text
// of at least 12 bytes, so that one instruction remains besides the guard.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &h, uint32_t text_size) {
    if (std::memcmp(h.guard_marker, "QUORGRD1", 8) != 0) return 0;
    uint32_t n = h.guard_byte_count;
    if (n < 1 || n > kMaxGuardBytes || n % 4 != 0) return 0;
    if (uint64_t(text_size) < uint64_t(n) + 4) return 0;
    return n;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &data, std::string &error) {
    // Also ensures that the header copy below stays within the buffer.
    if (data.size() < kMinFileSize) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(&exe.header, data.data(), kHeaderSize);
    if (!validate_header(exe.header, error)) return std::nullopt;
    const uint64_t total = kHeaderSize + uint64_t(exe.header.text_size);
    // The match must be exact, so trailing bytes are refused as well: a text size of 0x800 needs a
    // buffer of 4096 bytes.
    if (total != data.size()) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", total,
                            exe.header.text_size, data.size());
        return std::nullopt;
    }
    exe.code.assign(data.begin() + kHeaderSize, data.end());
    // Must follow the header checks, as it relies on a text size already known to be valid.
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, exe.header.text_size);
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path &path, std::string &error) {
    // Opened at the end so that tellg gives the file size; the seek back to 0 below must come
    // before the first read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(size) < kMinFileSize) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
        return std::nullopt;
    }
    // The size is checked against what any valid image can be, and then
    // against this header's own text size, before the text is read: a huge
    // or mislabelled file is refused without loading it into memory.
    if (static_cast<uint64_t>(size) > kHeaderSize + kRamWindow) {
        error = fmt::format("File too large: {} bytes (maximum {} bytes: 2048 + 8 MiB main-RAM window)", size,
                            kHeaderSize + kRamWindow);
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size), 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(data.data()), kHeaderSize)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    PS1ExeHeader header;
    std::memcpy(&header, data.data(), kHeaderSize);
    if (!validate_header(header, error)) return std::nullopt;
    if (kHeaderSize + uint64_t(header.text_size) != static_cast<uint64_t>(size)) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            kHeaderSize + uint64_t(header.text_size), header.text_size, size);
        return std::nullopt;
    }
    // Reads the rest behind the header already in the buffer. The minimum size check guarantees
    // that at least 4 bytes remain.
    if (!in.read(reinterpret_cast<char *>(data.data() + kHeaderSize), size - std::streamoff(kHeaderSize))) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(data, error);
}

// Checks everything before changing anything. For a text of 0x1800 bytes, a bound of 0x1000
// truncates, 0x1800 and 0x2000 are accepted without a change, and 0x1400 or 0x3000 is refused.
bool apply_static_analysis_bound(PS1Executable &exe, uint32_t bound, std::string &error) {
    const uint32_t t = exe.header.text_size, l = exe.header.load_address, p = exe.header.entry_pc;
    if (bound == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (bound % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
        return false;
    }
    if (uint64_t(phys(l)) + bound > kRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
        return false;
    }
    // The smaller of bound and text size counts, because a larger bound adds no real text that
    // could hold the entry point.
    const uint64_t kept_end = uint64_t(l) + (bound < t ? bound : t);
    if (p < l || p >= kept_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, p);
        return false;
    }
    if (bound > t) {
        // The only larger bound accepted is the page-rounded reservation
        // that a linker gives the text.
        const uint64_t page_rounded = (uint64_t(t) + 0xFFF) & ~uint64_t(0xFFF);
        // Rounding 0x1800 up gives 0x2000. The header and code keep their real size here, since
        // the extra bytes are not in the file.
        if (bound == page_rounded) return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                            "page-rounded reservation",
                            bound, t);
        return false;
    }
    if (bound == t) return true;
    if (bound % 0x1000 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
        return false;
    }
    // Ensures that the resize below only shrinks the text and never pads it.
    if (exe.code.size() != t) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.code.size(), t);
        return false;
    }
    // Header size and code length must change together, or validate would report a mismatch. The
    // guard count was accepted for the full text, so it is dropped.
    exe.header.text_size = bound;
    exe.code.resize(bound);
    exe.analysis_guard_bytes = 0;
    return true;
}

} // namespace Quorvalen
