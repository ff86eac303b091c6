/*
 * Builds a patched image in memory from a source and a patch, and forwards hashing to the shared
 * checksum code. rom_patch_apply picks the applier from the patch's magic. The IPS path copies the
 * source into an Output and overwrites or extends it record by record, whereas the BPS path
 * reserves the whole target and fills it from the first byte with copy commands. Both set the out
 * parameters as their last step, so on failure Output's destructor frees the partial image.
 */
#include "launcher/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "cdrom/checksum.h"

namespace {

// The output of a patch: grows by doubling, zero-filled between the old
// end and a record that lands past it.
struct Output {
    uint8_t *data = nullptr;
    // len stays at or below cap and counts bytes with defined content; bps_apply tracks its own
    // position instead and leaves len at 0.
    uint64_t len = 0, cap = 0;

    ~Output() { std::free(data); }
    // Callers keep want within ROM_PATCH_MAX_OUTPUT, because growth is clamped there. From an
    // empty buffer, a want of 5000 tries 4096 and settles on 8192.
    bool reserve(uint64_t want) {
        if (want <= cap) return true;
        uint64_t c = cap ? cap : 4096;
        while (c < want) c *= 2;
        if (c > ROM_PATCH_MAX_OUTPUT) c = ROM_PATCH_MAX_OUTPUT;
        void *p = std::realloc(data, size_t(c));
        if (!p) return false;
        data = static_cast<uint8_t *>(p);
        cap = c;
        return true;
    }
    // Makes [offset, offset + length) writable; offsets and lengths are
    // 64-bit, so no sum wraps before the cap is checked.
    bool span(uint64_t offset, uint64_t length) {
        const uint64_t end = offset + length;
        if (end > ROM_PATCH_MAX_OUTPUT) return false;
        if (!reserve(end)) return false;
        // realloc does not clear new memory, so with len 100 a 10-byte record at 120 zeroes 100 to
        // 129 before the caller writes its bytes.
        if (end > len) {
            std::memset(data + len, 0, size_t(end - len));
            len = end;
        }
        return true;
    }
    uint8_t *release() {
        uint8_t *p = data;
        data = nullptr;
        return p;
    }
};

uint64_t be(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A BPS number: 7 bits per byte, low bits first, a set top bit ends it,
// and every continuation adds the next power of 128 (so each value has one
// encoding). False past end, after 10 bytes, or when the value overflows.
bool bps_number(const uint8_t *p, size_t end, size_t &pos, uint64_t &out) {
    // The bytes 00 81 decode to 256: the first adds 0 and then the continuation's 128, the second
    // adds 1 * 128 and ends the number.
    uint64_t value = 0, shift = 1;
    for (int i = 0; i < 10; i++) {
        if (pos >= end) return false;
        const uint8_t x = p[pos++];
        uint64_t part;
        if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(value, part, &value))
            return false;
        if (x & 0x80) {
            out = value;
            return true;
        }
        if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(value, shift, &value))
            return false;
    }
    return false;
}

} // namespace

extern "C" {

// An empty input gives 0, the CRC-32 of no bytes, without passing data on.
uint32_t recompui_crc32_compute(const void *data, size_t len) { return len ? crc32_compute(data, len) : 0; }
void recompui_sha1_compute(const void *data, size_t len, uint8_t digest[20]) { psx_sha1_compute(data, len, digest); }
void recompui_sha1_hex(const uint8_t digest[20], char text[41]) { psx_sha1_hex(digest, text); }
void recompui_sha256_compute(const void *data, size_t len, uint8_t digest[32]) {
    psx_sha256_compute(data, len, digest);
}

int ips_detect_format(const uint8_t *patch, size_t size) {
    if (!patch || size < 4) return ROM_PATCH_UNKNOWN;
    if (size >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return ROM_PATCH_IPS;
    if (size >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return ROM_PATCH_IPS32;
    if (std::memcmp(patch, "BPS1", 4) == 0) return ROM_PATCH_BPS;
    return ROM_PATCH_UNKNOWN;
}

int ips_apply(const uint8_t *source, size_t source_len, const uint8_t *patch, size_t patch_len, uint8_t **out_data,
              size_t *out_len) {
    if (!out_data || !out_len || !patch || patch_len <= 4 || (source_len > 0 && !source)) return 0;
    const int kind = ips_detect_format(patch, patch_len);
    if (kind != ROM_PATCH_IPS && kind != ROM_PATCH_IPS32) return 0;
    const int width = kind == ROM_PATCH_IPS ? 3 : 4;
    const char *marker = kind == ROM_PATCH_IPS ? "EOF" : "EEOF";
    const size_t marker_len = std::strlen(marker);
    // Magic, one offset and three more bytes: 11 for IPS, 12 for IPS32. A bare PATCH followed by
    // EOF is 8 bytes and is refused.
    if (patch_len < 5 + size_t(width) + 3) return 0;
    if (uint64_t(source_len) > ROM_PATCH_MAX_OUTPUT) return 0;

    Output out;
    // An empty source still gets a block, so the caller receives a non-null pointer.
    if (!out.reserve(source_len ? source_len : 4096)) return 0;
    if (source_len) std::memcpy(out.data, source, source_len);
    out.len = source_len;

    size_t pos = 5;
    for (;;) {
        // Tested before the offset is read, so an IPS record at offset 0x454F46, whose bytes spell
        // EOF, ends the patch. Bytes after the marker are not read.
        if (patch_len - pos >= marker_len && std::memcmp(patch + pos, marker, marker_len) == 0) break;
        // A patch that stops between records keeps what it wrote.
        if (patch_len - pos < size_t(width)) break;
        const uint64_t offset = be(patch + pos, width);
        pos += size_t(width);
        if (patch_len - pos < 2) return 0;
        const uint64_t size = be(patch + pos, 2);
        pos += 2;
        if (size > 0) {
            if (patch_len - pos < size) return 0;
            // span may move the block, so out.data has to be read after it returns.
            if (!out.span(offset, size)) return 0;
            std::memcpy(out.data + offset, patch + pos, size_t(size));
            pos += size_t(size);
        } else {
            // Size 0 marks a run: a 2-byte count and the byte to repeat. The record 00 00 10, 00
            // 00, 00 04, FF writes four FF bytes at offset 16.
            if (patch_len - pos < 3) return 0;
            const uint64_t run = be(patch + pos, 2);
            const uint8_t fill = patch[pos + 2];
            pos += 3;
            if (!out.span(offset, run)) return 0;
            std::memset(out.data + offset, fill, size_t(run));
        }
    }
    *out_len = size_t(out.len);
    *out_data = out.release();
    return 1;
}

int bps_apply(const uint8_t *source, size_t source_len, const uint8_t *patch, size_t patch_len, uint8_t **out_data,
              size_t *out_len) {
    // A BPS patch takes at least 19 bytes: 4 of magic, three one-byte numbers and 12 of checksums.
    if (!out_data || !out_len || !patch || patch_len <= 18 || (source_len > 0 && !source)) return 0;
    if (std::memcmp(patch, "BPS1", 4) != 0) return 0;
    const size_t footer = patch_len - 12;
    const uint32_t source_crc = le32(patch + footer), target_crc = le32(patch + footer + 4);
    const uint32_t patch_crc = le32(patch + footer + 8);
    // Both checks come before anything is built.
    if (crc32_compute(patch, patch_len - 4) != patch_crc) return 0;
    if (crc32_compute(source, source_len) != source_crc) return 0;

    size_t pos = 4;
    uint64_t source_size = 0, target_size = 0, metadata = 0;
    // Reads stop at footer, so checksum bytes are not taken for numbers or commands.
    if (!bps_number(patch, footer, pos, source_size) || !bps_number(patch, footer, pos, target_size) ||
        !bps_number(patch, footer, pos, metadata))
        return 0;
    if (source_size != source_len || target_size > ROM_PATCH_MAX_OUTPUT || metadata > footer - pos) return 0;
    pos += size_t(metadata);

    Output out;
    if (!out.reserve(target_size ? target_size : 1)) return 0;
    uint64_t at = 0, source_rel = 0, target_rel = 0;
    while (at < target_size) {
        uint64_t cmd = 0;
        if (!bps_number(patch, footer, pos, cmd)) return 0;
        const unsigned action = unsigned(cmd & 3);
        // Command 13 is action 1 with length 4: 13 & 3 is 1, and (13 >> 2) + 1 is 4.
        const uint64_t length = (cmd >> 2) + 1;
        // Holds the writes below inside the reserved target and keeps at + length from wrapping.
        if (length > target_size - at) return 0;
        if (action == 0) { // SourceRead: the source at the output's own position
            if (at + length > source_len) return 0;
            std::memcpy(out.data + at, source + at, size_t(length));
        } else if (action == 1) { // TargetRead: literal bytes
            if (length > footer - pos) return 0;
            std::memcpy(out.data + at, patch + pos, size_t(length));
            pos += size_t(length);
        } else {
            uint64_t rel = 0;
            if (!bps_number(patch, footer, pos, rel)) return 0;
            const uint64_t magnitude = rel >> 1;
            // Each copy action has its own cursor, kept between commands, and the number moves it
            // from where that action last stopped. The low bit is the sign: 6 moves forward 3, 7
            // moves back 3.
            uint64_t &cursor = action == 2 ? source_rel : target_rel;
            if (rel & 1) {
                if (magnitude > cursor) return 0;
                cursor -= magnitude;
            } else {
                if (magnitude > ROM_PATCH_MAX_OUTPUT) return 0;
                cursor += magnitude;
            }
            if (action == 2) { // SourceCopy
                if (cursor > source_len || length > source_len - cursor) return 0;
                std::memcpy(out.data + at, source + cursor, size_t(length));
                cursor += length;
            } else { // TargetCopy: from behind the output, byte by byte, so overlaps repeat
                // Bytes from at onward are not written yet. Starting behind at is enough, because
                // both positions advance together: at 4 with cursor 3 and length 3 repeats byte 3
                // three times.
                if (cursor >= at) return 0;
                for (uint64_t i = 0; i < length; i++) out.data[at + i] = out.data[cursor++];
            }
        }
        at += length;
    }
    // The commands must end exactly at the checksums, and a target mismatch discards the finished
    // image.
    if (pos != footer || crc32_compute(out.data, target_size) != target_crc) return 0;
    *out_len = size_t(target_size);
    *out_data = out.release();
    return 1;
}

int rom_patch_apply(const uint8_t *source, size_t source_len, const uint8_t *patch, size_t patch_len,
                    uint8_t **out_data, size_t *out_len) {
    if (ips_detect_format(patch, patch_len) == ROM_PATCH_BPS)
        return bps_apply(source, source_len, patch, patch_len, out_data, out_len);
    return ips_apply(source, source_len, patch, patch_len, out_data, out_len);
}

} // extern "C"
