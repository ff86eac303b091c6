// Image files that attack a decoder fed without checks: each is tiny and
// asks for far more than it holds. Every image reader is tested with all of
// them (a reader refuses each and goes on).
#ifndef QV_TEST_HOSTILE_IMAGES_H
#define QV_TEST_HOSTILE_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

// A PNG of only its signature and an IHDR declaring w x h, 8-bit RGBA (the
// CRC is not checked by the decoder).
inline std::vector<uint8_t> png_ihdr_only(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h}) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// A baseline JPEG header whose AC Huffman table lists 2040 codes (255 of
// each length 9..16, a valid code): the decoder's table holds 256.
inline std::vector<uint8_t> jpeg_with_2040_huffman_codes() {
    std::vector<uint8_t> b = {0xFF, 0xD8};
    const size_t codes = 8 * 255;
    const size_t length = 2 + 17 + codes;
    b.insert(b.end(), {0xFF, 0xC4, uint8_t(length >> 8), uint8_t(length), 0x10});
    for (int bits = 1; bits <= 16; bits++) b.push_back(bits >= 9 ? 255 : 0);
    for (size_t i = 0; i < codes; i++) b.push_back(uint8_t(i));
    // SOF0: 8-bit, 8 x 8, one component.
    b.insert(b.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

struct HostileImage {
    const char *what;
    std::vector<uint8_t> bytes;
};

// Named as the reader's own kind of file (.png, .jpg), whatever they hold.
inline std::vector<HostileImage> hostile_images() {
    std::vector<uint8_t> gigabytes = png_ihdr_only(1, 1);
    gigabytes.insert(gigabytes.end(), {0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T'});
    gigabytes.resize(62, 0x78);
    const std::string pgm = "P5\n4096 4096\n65535\n";
    return {
        {"a 19-byte 16-bit greymap header", std::vector<uint8_t>(pgm.begin(), pgm.end())},
        {"a 62-byte PNG whose chunk claims 2 GiB", gigabytes},
        {"a PNG header declaring 60000 x 60000", png_ihdr_only(60000, 60000)},
        {"a JPEG whose Huffman table has 2040 codes", jpeg_with_2040_huffman_codes()},
    };
}

} // namespace qvtest

#endif
