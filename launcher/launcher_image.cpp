#include "launcher/launcher_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "launcher/launcher_files.h"
#include "platform/regular_file.h"

namespace {

// Launcher images are small; anything larger is not one.
constexpr uint64_t kMaxEncodedBytes = 64ull << 20;

// Every PNG chunk must lie within the file: stb sizes its buffer from a
// chunk's length before it reads the chunk.
bool png_chunks_within(const std::vector<uint8_t> &d) {
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() < 8 || std::memcmp(d.data(), kSig, 8) != 0) return true;
    for (size_t at = 8; d.size() - at >= 8;) {
        const uint64_t len = uint64_t(d[at]) << 24 | uint64_t(d[at + 1]) << 16 | uint64_t(d[at + 2]) << 8 | d[at + 3];
        if (len + 12 > d.size() - at) return false;
        if (std::memcmp(&d[at + 4], "IEND", 4) == 0) break;
        at += size_t(len) + 12;
    }
    return true;
}

// Opened without blocking and only when it is a regular file: a FIFO named
// as an image would otherwise hold the launcher forever.
bool read_all(const char *path, std::vector<uint8_t> &out) {
    out = psx_read_regular_file(path, kMaxEncodedBytes);
    return !out.empty();
}

} // namespace

extern "C" uint8_t *launcher_image_load_rgba_limited(const char *path, int max_side, int *out_w, int *out_h) {
    if (out_w) *out_w = 0;
    if (out_h) *out_h = 0;
    if (!path || !*path) return nullptr;
    std::vector<uint8_t> bytes;
    if (!read_all(path, bytes)) return nullptr;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels)) return nullptr;
    if (!launcher_image_size_ok(w, h, max_side) || !png_chunks_within(bytes)) return nullptr;
    uint8_t *px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!px) return nullptr;
    if (w < 1 || h < 1) {
        stbi_image_free(px);
        return nullptr;
    }
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return px;
}

extern "C" uint8_t *launcher_image_load_rgba(const char *path, int *out_w, int *out_h) {
    return launcher_image_load_rgba_limited(path, 0, out_w, out_h);
}

extern "C" void launcher_image_free(uint8_t *pixels) {
    if (pixels) stbi_image_free(pixels);
}

extern "C" void launcher_image_apply_colorkey(uint8_t *rgba, int width, int height, int tolerance) {
    if (!rgba || width < 1 || height < 1) return;
    const int tol = tolerance < 0 ? 0 : tolerance;
    const uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
        uint8_t *p = rgba + i * 4;
        int diff = 0;
        for (int c = 0; c < 3; c++) {
            const int d = int(p[c]) - int(key[c]);
            diff = std::max(diff, d < 0 ? -d : d);
        }
        if (diff <= tol) p[3] = 0;
    }
}
