// The game's Shift-JIS text as it lies in guest RAM, and the full-width
// codes a translation becomes: the translator's pure helpers (no state),
// used by text_xlate.cpp and by its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a text record ends, as stored in the tables.
enum XlateTerm : int32_t { XLATE_TERM_NONE = 0, XLATE_TERM_NUL = 1, XLATE_TERM_FFFF = 2 };

// A record holds at most this many bytes before its terminator.
constexpr uint32_t kSjRecordMax = 511;

// FNV-1a over the source bytes with the 64-bit prime and the translator's
// own offset basis, so its hashes stay those the tables were made with.
constexpr uint64_t kXlateHashBasis = 0x14650fb0739d0383ull;
uint64_t xlate_source_hash(const uint8_t *bytes, size_t length);

// A guest address the translator may touch: below 8 MiB once the segment
// bits are dropped. Its byte is ram[(address & ram mask) & 0x1FFFFFFF].
inline bool xlate_in_window(uint32_t address) { return (address & 0x1F800000u) == 0; }

inline bool sj_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool sj_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool sj_first_byte_textish(uint8_t b);

// The record at address in ram (masked with ram_mask): up to a zero byte,
// a pair FF FF or the end of the window. buf receives at most 511 bytes
// (terminator not copied). False unless it holds two double-byte
// characters or three printable ones.
bool sj_read_record(const uint8_t *ram, uint32_t ram_mask, uint32_t address, uint8_t buf[512], uint32_t *length,
                    XlateTerm *term);

// Whether an untranslated record looks like Japanese prose worth listing.
bool sj_capture_worthy(const uint8_t *bytes, uint32_t length);

// ASCII to its full-width Shift-JIS code; anything else is the full-width
// space 0x8140.
uint16_t sj_fullwidth(uint32_t code_point);

// One character of a translation: the code point, or -1 for a byte that
// starts no one-, two- or three-byte sequence (the caller writes a
// full-width space for it). *advance is the bytes it took.
int32_t xlate_utf8_step(std::string_view text, size_t at, size_t *advance);

// A translation as game text: line feed, form feed and carriage return as
// single bytes, U+FF01-U+FF5E folded to ASCII first, the rest as
// full-width codes high byte first (low byte first when little_endian).
void sj_transcode(std::string_view utf8, std::vector<uint8_t> &out, bool little_endian);

// Hex digit pairs to bytes; empty on any other character. A last unpaired
// digit is ignored.
std::vector<uint8_t> hex_to_bytes(std::string_view text);
// The same bytes as VRAM pixels, low byte first; empty unless a non-zero
// even number of bytes.
std::vector<uint16_t> hex_to_halfwords(std::string_view text);
