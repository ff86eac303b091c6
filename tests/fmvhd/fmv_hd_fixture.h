// A small HD FMV pack generator for the tests, written as the outside tool
// that makes packs would be: pictures with a blocky luma pattern, their
// signature grids by the pack rule (computed here, not by the runtime), an
// index.bin in either version, frame images as JPEG or PNG, and liste.txt.
#pragma once

#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fmvfix {

namespace fs = std::filesystem;

// A BGRA picture of w x h.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> bgra;
};

inline uint32_t grey(uint8_t v) { return 0xFF000000u | (uint32_t)v << 16 | (uint32_t)v << 8 | v; }

// 8 x 8 blocks of pseudo-random greys: every vertical shift changes the grid.
inline Picture blocky(int w, int h, uint32_t seed) {
    Picture p{w, h, std::vector<uint32_t>((size_t)w * h)};
    const int bw = (w + 7) / 8, bh = (h + 7) / 8;
    std::vector<uint8_t> blocks((size_t)bw * bh);
    uint32_t s = seed;
    for (auto &b : blocks) {
        s = s * 1664525u + 1013904223u;
        b = (uint8_t)(s >> 24);
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.bgra[(size_t)y * w + x] = grey(blocks[(size_t)(y / 8) * bw + x / 8]);
    return p;
}

// The picture moved down by dy rows (negative: up); uncovered rows black.
inline Picture shifted(const Picture &p, int dy) {
    Picture q{p.w, p.h, std::vector<uint32_t>(p.bgra.size(), grey(0))};
    for (int y = 0; y < p.h; y++) {
        const int from = y - dy;
        if (from < 0 || from >= p.h) continue;
        for (int x = 0; x < p.w; x++) q.bgra[(size_t)y * p.w + x] = p.bgra[(size_t)from * p.w + x];
    }
    return q;
}

// The grid of mean lumas of the crop (x, top, cw, ch) split into gw x gh
// cells with integer bounds, luma (77 R + 150 G + 29 B) >> 8.
inline std::vector<uint8_t> grid(const Picture &p, int x, int top, int cw, int ch, int gw, int gh) {
    std::vector<uint8_t> g((size_t)gw * gh);
    for (int r = 0; r < gh; r++)
        for (int c = 0; c < gw; c++) {
            uint64_t sum = 0, n = 0;
            for (int y = top + r * ch / gh; y < top + (r + 1) * ch / gh; y++)
                for (int i = x + c * cw / gw; i < x + (c + 1) * cw / gw; i++) {
                    const uint32_t v = p.bgra[(size_t)y * p.w + i];
                    sum += (77u * (v >> 16 & 255) + 150u * (v >> 8 & 255) + 29u * (v & 255)) >> 8;
                    n++;
                }
            g[(size_t)r * gw + c] = (uint8_t)(n ? sum / n : 0);
        }
    return g;
}

struct Index {
    int version = 3;
    uint32_t grid_w = 16, grid_h = 12, hd_per_frame = 1, rate_num = 0, rate_den = 1;
    uint32_t crop_w = 0, crop_h = 0, ref_w = 0, ref_h = 0;
    int32_t crop_x = -1, crop_y = -1, first_sector = 0, last_sector = 0x7FFFFFFF;
    std::vector<std::vector<uint8_t>> signatures;
    std::vector<uint32_t> timeline; // written as given (version 3)
};

inline void put(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

inline std::vector<uint8_t> index_bytes(const Index &ix) {
    const std::string magic = ix.version == 3 ? "FMVHD003" : "FMVHD002";
    std::vector<uint8_t> b(magic.begin(), magic.end());
    for (uint32_t v : {(uint32_t)ix.signatures.size(), ix.grid_w, ix.grid_h, ix.hd_per_frame, ix.rate_num,
                       ix.rate_den, ix.crop_w, ix.crop_h, ix.ref_w, ix.ref_h, (uint32_t)ix.crop_x, (uint32_t)ix.crop_y})
        put(b, v);
    if (ix.version == 3) {
        put(b, (uint32_t)ix.first_sector);
        put(b, (uint32_t)ix.last_sector);
    }
    for (const auto &s : ix.signatures) b.insert(b.end(), s.begin(), s.end());
    if (ix.version == 3)
        for (uint32_t t : ix.timeline) put(b, t);
    return b;
}

// A version 3 index whose timeline puts signature frame j at sector 100 + 10 j.
inline Index index_of(const std::vector<std::vector<uint8_t>> &signatures, uint32_t gw, uint32_t gh) {
    Index ix;
    ix.grid_w = gw;
    ix.grid_h = gh;
    ix.signatures = signatures;
    for (size_t j = 0; j < signatures.size(); j++) ix.timeline.push_back(100 + 10 * (uint32_t)j);
    return ix;
}

inline void write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

inline void write_list(const fs::path &root, const std::string &text) {
    write_file(root / "liste.txt", std::vector<uint8_t>(text.begin(), text.end()));
}

// One HD frame of a single colour, as frames/%06d.jpg (or .png).
inline bool write_frame(const fs::path &movie, int number, int w, int h, uint8_t r, uint8_t g, uint8_t b,
                        bool png = false) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    fs::create_directories(movie / "frames");
    char name[32];
    std::snprintf(name, sizeof name, "%06d.%s", number, png ? "png" : "jpg");
    const std::string path = (movie / "frames" / name).string();
    return png ? stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0
               : stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 95) != 0;
}

} // namespace fmvfix
