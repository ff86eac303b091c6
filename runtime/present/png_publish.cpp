// Screenshots and captures: the whole file is encoded in memory first, so
// the publish helper either puts the finished picture at its name or
// leaves the name as it was. Kept apart from the encoder, which tools and
// tests link alone.
#include <cstdio>
#include <new>
#include <vector>

#include "platform/png_write.h"
#include "platform/publish_file.h"

extern "C" int png_publish(const char *path, const uint8_t *pixels, int width, int height, int channels, char *err,
                           size_t err_cap) {
    if (err && err_cap) err[0] = '\0';
    const size_t n = png_encoded_size(width, height, channels);
    if (!path || !*path || !pixels || n == 0) {
        if (err && err_cap) std::snprintf(err, err_cap, "no picture to write");
        return 0;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(n);
    } catch (const std::bad_alloc &) {
        if (err && err_cap) std::snprintf(err, err_cap, "out of memory for %zu bytes", n);
        return 0;
    }
    if (png_encode_channels(pixels, width, height, channels, bytes.data(), n) != n) return 0;
    return psx_publish_file(path, bytes.data(), n, err, err_cap);
}
