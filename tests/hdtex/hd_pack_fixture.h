// Pack folders for the HD texture pack tests: 2x2 PNGs named by the CRC-32
// of synthetic uploads, written into a temporary folder, and a VRAM image.
#ifndef QV_TEST_HD_PACK_FIXTURE_H
#define QV_TEST_HD_PACK_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "hdtex/hd_texture_pack.h"
#include "platform/png_write.h"

namespace hdtest {

// Byte i of the pixels is seed + 7 * i modulo 256, so a test can rebuild the expected pixels from
// the seed alone: a 2x2 image of seed 1 runs 1, 8, 15 up to 106.
inline std::vector<uint8_t> png_rgba(int w, int h, uint8_t seed) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(seed + i * 7);
    std::vector<uint8_t> out(png_encoded_size(w, h, 4));
    // The buffer starts at the size png_encoded_size gives and is then cut to the length the
    // encoder returns, so no padding follows the PNG in the file.
    out.resize(png_encode_channels(px.data(), w, h, 4, out.data(), out.size()));
    return out;
}

inline void put(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

inline void put_text(const std::filesystem::path &path, const std::string &text) {
    put(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Both halves are zero-padded lowercase hex: (1, 0) gives 00000001-00000000.png, 21 characters.
// The index sentinel is spelled as a word instead, as in 00000001-index.png.
inline std::string key_name(uint32_t texture, uint32_t clut) {
    char name[40];
    if (clut == HD_TEXTURE_CLUT_INDEX) std::snprintf(name, sizeof name, "%08x-index.png", texture);
    else std::snprintf(name, sizeof name, "%08x-%08x.png", texture, clut);
    return name;
}

// The CRC-32 of words as their little-endian bytes, by zlib: independent of
// the runtime's table code.
inline uint32_t zlib_crc_words(const uint16_t *words, size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; i++) {
        bytes.push_back((uint8_t)words[i]);
        bytes.push_back((uint8_t)(words[i] >> 8));
    }
    return (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size());
}

// Words of a synthetic upload, distinct per seed.
inline std::vector<uint16_t> upload_words(uint32_t w, uint32_t h, uint16_t seed) {
    std::vector<uint16_t> words((size_t)w * h);
    // The sum is cut to 16 bits: seed 5 starts 4886, 4917.
    for (size_t i = 0; i < words.size(); i++) words[i] = (uint16_t)(seed * 977u + i * 31u + 1u);
    return words;
}

struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(HD_TEXTURE_VRAM_WORDS);
    // Wraps at the edges like the hash does: 8 columns from x = 1020 land in 1020 to 1023, then 0
    // to 3 of the same row. src must hold at least w * h words, row by row.
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t> &src) {
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++) words[((y + r) & 511) * 1024 + ((x + c) & 1023)] = src[r * w + c];
    }
    uint32_t clut_hash(uint16_t cx, uint16_t cy, uint8_t mode) const {
        return hd_texture_hash_clut(words.data(), words.size(), cx, cy, mode);
    }
};

// Owns one pack for the length of a test. A refused root leaves get() null with the reason in
// message, so tests check get() first.
struct PackHandle {
    HdTexturePack *pack = nullptr;
    std::string message;
    explicit PackHandle(const std::filesystem::path &root) {
        char msg[256];
        hd_texture_pack_create(root.string().c_str(), &pack, msg, sizeof msg);
        message = msg;
    }
    ~PackHandle() { hd_texture_pack_destroy(pack); }
    // A copy would destroy the same pack twice.
    PackHandle(const PackHandle &) = delete;
    PackHandle &operator=(const PackHandle &) = delete;
    HdTexturePack *get() const { return pack; }
};

} // namespace hdtest

#endif
