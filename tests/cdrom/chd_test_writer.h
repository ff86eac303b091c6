// A small CHD v5 writer for the tests, for what chdman 0.251 cannot make:
// zstd hunks, chosen copies and loops, stored hunks with a chosen CRC. Its
// map uses a flat 4-bit code for the hunk types and no run-length codes.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/chd_file.h"

namespace chdtest {

// Builds compressed CHD v5 images in memory, hunk by hunk, so that a test can choose how each hunk
// is stored. write_chd lays the file out front to back as header, metadata chain, hunk data and
// map, and goes back to patch the offsets that are known only later. cdzs_hunk and zstd_of supply
// the compressed bytes, and BitWriter packs the map. with_copies takes the same hunk list and
// works out the data a reader should get back, so both must be given the same hunks.
enum class HunkAs { Zstd, Cdzs, Stored, Self };

// Position in the list is the hunk number. The map stores self_target in 16 bits, so it must stay
// below 65536. crc_xor has no effect on Self, whose map row carries no CRC.
struct WriterHunk {
    HunkAs as = HunkAs::Stored;
    uint32_t self_target = 0;  // for Self
    uint16_t crc_xor = 0;      // damages the recorded CRC
};

struct WriterMeta {
    uint32_t tag;
    std::string text;  // stored with its NUL
};

// CRC-16, polynomial 0x1021, start 0xFFFF, bit by bit.
inline uint16_t writer_crc16(const uint8_t *p, size_t n, uint16_t crc = 0xFFFF) {
    // Passing an earlier result as crc continues the sum; write_chd uses this to cover the map one
    // row at a time.
    for (size_t i = 0; i < n; i++) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; k++) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Packs values most significant bit first: put(5, 4) on an empty writer gives the byte 0x50.
// Unused low bits of the last byte stay zero.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            // A zero byte is added at each byte boundary, so bytes.back() below is the byte being
            // filled.
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            bits++;
        }
    }
};

// Appends the low n bytes of v, highest first: 0x1234 with n = 3 adds 00 12 34.
inline void append_be(std::vector<uint8_t> &b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> zstd_of(const uint8_t *p, size_t n) {
    // Sized for the worst case so that compression cannot run out of room, then cut to the size
    // really used.
    std::vector<uint8_t> out(ZSTD_compressBound(n));
    out.resize(ZSTD_compress(out.data(), out.size(), p, n, 3));
    return out;
}

// A cdzs hunk: frames whose parity the library can rebuild lose their sync
// and parity, as chdman does for its CD codecs.
inline std::vector<uint8_t> cdzs_hunk(const uint8_t *hunk, uint32_t hunk_bytes) {
    // One bitmap bit per frame, rounded up to whole bytes: 8 frames need 1 byte, 9 need 2.
    const uint32_t frames = hunk_bytes / CHD_CD_FRAME_BYTES;
    std::vector<uint8_t> sectors, sub, bitmap((frames + 7) / 8, 0);
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (uint32_t i = 0; i < frames; i++) {
        const uint8_t *f = hunk + size_t(i) * CHD_CD_FRAME_BYTES;
        uint8_t s[2352];
        std::memcpy(s, f, 2352);
        uint8_t rebuilt[2352];
        // Parity is regenerated on a copy and compared. A sector with damaged ECC differs, and
        // audio has no sync, so both are kept whole with their bit clear.
        std::memcpy(rebuilt, s, 2352);
        chd_cd_generate_ecc(rebuilt);
        if (std::memcmp(s, sync, 12) == 0 && std::memcmp(s, rebuilt, 2352) == 0) {
            bitmap[i / 8] |= uint8_t(1u << (i % 8));
            std::memset(s, 0, 12);
            // Clears the 276 parity bytes up to the sector's end; the set bit tells the reader to
            // rebuild them and the sync.
            std::memset(s + 0x81C, 0, 0x930 - 0x81C);
        }
        // Sector data and subcode are gathered apart because each becomes its own zstd stream.
        sectors.insert(sectors.end(), s, s + 2352);
        sub.insert(sub.end(), f + 2352, f + CHD_CD_FRAME_BYTES);
    }
    auto base = zstd_of(sectors.data(), sectors.size());
    auto tail = zstd_of(sub.data(), sub.size());
    std::vector<uint8_t> out = bitmap;
    // Only the first stream's length is recorded; the subcode stream is whatever follows it in the
    // hunk.
    append_be(out, base.size(), hunk_bytes < 65536 ? 2 : 3);
    out.insert(out.end(), base.begin(), base.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The logical data a file written with these hunks holds: a copy hunk
// holds what its target holds (chains followed; loops left alone).
inline std::vector<uint8_t> with_copies(std::vector<uint8_t> logical, uint32_t hunk_bytes,
                                        const std::vector<WriterHunk> &hunks) {
    const size_t size = logical.size();
    // Padded to whole hunks so that copying to or from a short last hunk stays in bounds; the
    // original size is restored at the end.
    logical.resize(hunks.size() * size_t(hunk_bytes), 0);
    for (size_t h = 0; h < hunks.size(); h++) {
        size_t t = h, steps = 0;
        // The step limit ends a loop with t still on a Self hunk, as does a target out of range,
        // and the check below then leaves the hunk alone. With 2 copying 1 and 1 copying 0, hunk 2
        // resolves straight to 0, so the order of the copies does not matter.
        while (hunks[t].as == HunkAs::Self && hunks[t].self_target < hunks.size() && steps++ < hunks.size())
            t = hunks[t].self_target;
        if (t != h && hunks[t].as != HunkAs::Self)
            std::memmove(&logical[h * hunk_bytes], &logical[t * hunk_bytes], hunk_bytes);
    }
    logical.resize(size);
    return logical;
}

// A compressed-map file: compressor slots 0 = cdzs, 1 = zstd unless given.
inline std::vector<uint8_t> write_chd(const std::vector<uint8_t> &logical, uint32_t hunk_bytes,
                                      const std::vector<WriterHunk> &hunks,
                                      const std::vector<WriterMeta> &meta,
                                      const uint32_t compressors[4] = nullptr) {
    // Map types 0 and 1 are slot numbers. Cdzs hunks get type 0 and Zstd hunks type 1 whatever
    // compressors says, so another slot order changes how they are decoded.
    static const uint32_t kDefault[4] = {0x63647A73u /* cdzs */, 0x7A737464u /* zstd */, 0, 0};
    if (!compressors) compressors = kDefault;
    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    auto set_be = [&](size_t at, uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--, v >>= 8) file[at + size_t(i)] = uint8_t(v);
    };
    set_be(8, 124, 4);
    set_be(12, 5, 4);
    for (int i = 0; i < 4; i++) set_be(16 + 4 * size_t(i), compressors[i], 4);
    // The size before padding, so a short last hunk is still visible to the reader.
    set_be(32, logical.size(), 8);
    set_be(56, hunk_bytes, 4);
    set_be(60, CHD_CD_FRAME_BYTES, 4);
    // Metadata chain right after the header.
    set_be(48, meta.empty() ? 0 : 124, 8);
    for (size_t i = 0; i < meta.size(); i++) {
        size_t at = file.size();
        append_be(file, meta[i].tag, 4);
        file.push_back(0x01);
        // The length counts the closing NUL.
        append_be(file, meta[i].text.size() + 1, 3);
        // The link to the next entry starts as 0, which ends the chain, and is patched below once
        // this entry's end is known.
        append_be(file, 0, 8);
        file.insert(file.end(), meta[i].text.begin(), meta[i].text.end());
        file.push_back(0);
        if (i + 1 < meta.size()) set_be(at + 8, file.size(), 8);
    }
    const uint64_t data_start = file.size();
    struct Row {
        uint8_t type;
        uint32_t length;
        uint64_t offset;
        uint16_t crc;
    };
    std::vector<Row> rows;
    std::vector<uint8_t> padded = logical;
    padded.resize(hunks.size() * size_t(hunk_bytes), 0);
    for (size_t h = 0; h < hunks.size(); h++) {
        const uint8_t *data = padded.data() + h * hunk_bytes;
        // Taken over the uncompressed hunk, so it does not depend on the codec.
        uint16_t crc = uint16_t(writer_crc16(data, hunk_bytes) ^ hunks[h].crc_xor);
        std::vector<uint8_t> stored;
        Row r{};
        switch (hunks[h].as) {
        // For a copy, offset holds the target's hunk number, not a file position.
        case HunkAs::Self: r = {5, 0, hunks[h].self_target, 0}; break;
        case HunkAs::Stored: stored.assign(data, data + hunk_bytes); r = {4, hunk_bytes, 0, crc}; break;
        case HunkAs::Cdzs: stored = cdzs_hunk(data, hunk_bytes); r = {0, 0, 0, crc}; break;
        case HunkAs::Zstd: stored = zstd_of(data, hunk_bytes); r = {1, 0, 0, crc}; break;
        }
        // Hunks lie back to back from data_start, so the reader can find each offset by adding up
        // lengths.
        if (r.type <= 4) {
            r.offset = file.size();
            r.length = uint32_t(stored.size());
            file.insert(file.end(), stored.begin(), stored.end());
        }
        rows.push_back(r);
    }
    BitWriter bw;
    for (int s = 0; s < 16; s++) bw.put(4, 4); // every type code 4 bits long: code = type
    // All types come first, then the fields of each row in a second pass.
    for (const Row &r : rows) bw.put(r.type, 4);
    // The CRC covers the unpacked 12-byte rows (1 + 3 + 6 + 2), not the packed bits.
    uint16_t map_crc = 0xFFFF;
    for (const Row &r : rows) {
        // A stored hunk's length is not written, since it equals the hunk size.
        if (r.type < 4) bw.put(r.length, 24);
        if (r.type <= 4) bw.put(r.crc, 16);
        if (r.type == 5) bw.put(r.offset, 16);
        std::vector<uint8_t> row;
        row.push_back(r.type);
        append_be(row, r.type == 5 ? 0 : r.length, 3);
        append_be(row, r.offset, 6);
        append_be(row, r.crc, 2);
        map_crc = writer_crc16(row.data(), row.size(), map_crc);
    }
    set_be(40, file.size(), 8);
    append_be(file, bw.bytes.size(), 4);
    append_be(file, data_start, 6);
    append_be(file, map_crc, 2);
    // These widths, 24 for lengths and 16 for copy targets, must match the put calls above.
    file.push_back(24);
    file.push_back(16);
    file.push_back(0);
    file.push_back(0);
    file.insert(file.end(), bw.bytes.begin(), bw.bytes.end());
    return file;
}

} // namespace chdtest
