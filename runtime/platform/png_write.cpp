// PNG without compression: IHDR, one IDAT of stored deflate blocks, IEND.
#include "platform/png_write.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/crc32.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kStoredMax = 65535; // bytes of one stored deflate block

void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Filtered image bytes: each row led by filter type 0.
size_t raw_size(int width, int height, int channels) {
    return (size_t)height * (1 + (size_t)width * (size_t)channels);
}

size_t idat_size(size_t raw) {
    const size_t blocks = raw == 0 ? 1 : (raw + kStoredMax - 1) / kStoredMax;
    return 2 + blocks * 5 + raw + 4; // zlib header, block headers, data, Adler-32
}

// Writes a chunk's length and type at p; the CRC goes after its data.
uint8_t *chunk_begin(uint8_t *p, const char *type, size_t length) {
    put32(p, (uint32_t)length);
    std::memcpy(p + 4, type, 4);
    return p + 8;
}
uint8_t *chunk_end(uint8_t *type_at, uint8_t *end) {
    put32(end, crc32_compute(type_at, (uint64_t)(end - type_at)));
    return end + 4;
}

// RFC 1950's checksum; the sums stay below 2^32 for 5552 bytes between
// reductions.
struct Adler32 {
    uint32_t a = 1, b = 0;
    void add(const uint8_t *p, size_t n) {
        while (n > 0) {
            size_t k = n < 5552 ? n : 5552;
            n -= k;
            while (k--) {
                a += *p++;
                b += a;
            }
            a %= 65521u;
            b %= 65521u;
        }
    }
};

} // namespace

extern "C" size_t png_encoded_size(int width, int height, int channels) {
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return 0;
    // PNG chunk lengths are below 2^31.
    if ((uint64_t)width * (uint64_t)height * (uint64_t)channels > (1ull << 30)) return 0;
    return sizeof kSignature + (12 + 13) + (12 + idat_size(raw_size(width, height, channels))) + 12;
}

extern "C" size_t png_encode_channels(const uint8_t *pixels, int width, int height, int channels, uint8_t *out,
                                      size_t cap) {
    const size_t total = png_encoded_size(width, height, channels);
    if (!pixels || !out || total == 0 || cap < total) return 0;
    uint8_t *p = out;
    std::memcpy(p, kSignature, sizeof kSignature);
    p += sizeof kSignature;

    uint8_t *t = p + 4;
    p = chunk_begin(p, "IHDR", 13);
    put32(p, (uint32_t)width);
    put32(p + 4, (uint32_t)height);
    p[8] = 8;                          // bit depth
    p[9] = channels == 4 ? 6 : 2;      // colour type: RGBA or RGB
    p[10] = p[11] = p[12] = 0;         // deflate, adaptive filters, no interlace
    p = chunk_end(t, p + 13);

    const size_t raw = raw_size(width, height, channels);
    t = p + 4;
    p = chunk_begin(p, "IDAT", idat_size(raw));
    *p++ = 0x78; // deflate, 32 KiB window
    *p++ = 0x01; // no preset dictionary, fastest; header check bits
    const size_t row_bytes = (size_t)width * (size_t)channels;
    Adler32 adler;
    size_t left = raw, row = 0, in_row = 0; // in_row 0 is the row's filter byte
    do {
        const size_t n = left < kStoredMax ? left : kStoredMax;
        *p++ = n == left ? 1 : 0; // BFINAL on the last block, type 00 (stored)
        p[0] = (uint8_t)n;
        p[1] = (uint8_t)(n >> 8);
        p[2] = (uint8_t)~n;
        p[3] = (uint8_t)(~n >> 8);
        p += 4;
        const uint8_t *const block = p;
        for (size_t k = 0; k < n;) {
            if (in_row == 0) {
                *p++ = 0; // filter type None
                k++;
                in_row = 1;
                continue;
            }
            size_t take = row_bytes + 1 - in_row;
            if (take > n - k) take = n - k;
            std::memcpy(p, pixels + row * row_bytes + in_row - 1, take);
            p += take;
            k += take;
            in_row += take;
            if (in_row == row_bytes + 1) {
                in_row = 0;
                row++;
            }
        }
        adler.add(block, n);
        left -= n;
    } while (left > 0);
    const uint32_t a = adler.a, b = adler.b;
    put32(p, b << 16 | a);
    p = chunk_end(t, p + 4);

    t = p + 4;
    p = chunk_begin(p, "IEND", 0);
    p = chunk_end(t, p);
    return (size_t)(p - out);
}

extern "C" int png_write_channels(FILE *file, const uint8_t *pixels, int width, int height, int channels) {
    const size_t n = png_encoded_size(width, height, channels);
    if (!file || n == 0) return 0;
    std::vector<uint8_t> bytes(n);
    if (png_encode_channels(pixels, width, height, channels, bytes.data(), n) != n) return 0;
    return std::fwrite(bytes.data(), 1, n, file) == n;
}
