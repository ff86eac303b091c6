// PNG, JPEG and TGA through stb_image, checked first from the bytes alone.
#include "platform/image_decode.h"

#include <cstring>

#include <stb_image.h>

#include "platform/regular_file.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(const uint8_t *d, size_t n) { return n >= 8 && std::memcmp(d, kPngSignature, 8) == 0; }
bool is_jpeg(const uint8_t *d, size_t n) { return n >= 2 && d[0] == 0xFF && d[1] == 0xD8; }

// The fields of a TGA header that the format fixes: a colour map type of 0
// or 1 (no other format the decoder knows has 0 or 1 as its second byte),
// an image type the format defines and a pixel depth it allows.
bool is_tga(const uint8_t *d, size_t n) {
    if (n < 18 || d[1] > 1) return false;
    const uint8_t type = d[2];
    const bool mapped = type == 1 || type == 9;
    if (d[1] == 1 ? !mapped : (type != 2 && type != 3 && type != 10 && type != 11)) return false;
    const uint8_t bits = d[16];
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

const char *format_name(unsigned format) {
    return format == kPsxImagePng ? "PNG" : format == kPsxImageJpeg ? "JPEG" : "TGA";
}

std::string accepted_names(unsigned accepted) {
    std::string s;
    for (unsigned f : {kPsxImagePng, kPsxImageJpeg, kPsxImageTga}) {
        if (!(accepted & f)) continue;
        if (!s.empty()) s += " or ";
        s += format_name(f);
    }
    return s.empty() ? "no format" : s;
}

} // namespace

unsigned psx_image_format_of(const uint8_t *data, size_t size, unsigned accepted) {
    if (!data) return 0;
    if ((accepted & kPsxImagePng) && is_png(data, size)) return kPsxImagePng;
    if ((accepted & kPsxImageJpeg) && is_jpeg(data, size)) return kPsxImageJpeg;
    if ((accepted & kPsxImageTga) && is_tga(data, size)) return kPsxImageTga;
    return 0;
}

bool psx_image_png_chunks_fit(const uint8_t *data, size_t size) {
    if (!data || !is_png(data, size)) return true;
    for (size_t at = 8; size - at >= 8;) {
        const uint64_t length = be32(&data[at]);
        // Length, type, data and CRC.
        if (length + 12 > size - at) return false;
        if (std::memcmp(&data[at + 4], "IEND", 4) == 0) return true;
        at += size_t(length) + 12;
    }
    return true;
}

// Walks the markers as the decoder does: segments by their length, bytes
// between them (the entropy-coded data of a scan, padding) up to the next
// 0xFF that starts a marker. Every table of every DHT segment, before and
// between scans, is checked.
bool psx_image_jpeg_tables_fit(const uint8_t *data, size_t size) {
    if (!data || !is_jpeg(data, size)) return true;
    size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF) {
            at++;
            continue;
        }
        while (at < size && data[at] == 0xFF) at++;
        if (at >= size) break;
        const uint8_t marker = data[at++];
        // Stuffed zero, restart markers and TEM carry no length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9) break;
        if (size - at < 2) break;
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        if (length < 2) return false;
        const size_t end = at + length;
        if (marker == 0xC4) {
            if (end > size) return false;
            for (size_t t = at + 2; t < end;) {
                if (end - t < 17) return false;
                size_t codes = 0;
                for (size_t i = 1; i <= 16; i++) codes += data[t + i];
                if (codes > 256 || end - t - 17 < codes) return false;
                t += 17 + codes;
            }
        }
        at = end;
    }
    return true;
}

bool psx_image_probe(const uint8_t *data, size_t size, const PsxImageLimits &limits, int &width, int &height,
                     unsigned &format, std::string &error) {
    width = height = 0;
    format = 0;
    if (!data || size == 0) return error = "the image is empty", false;
    if (size > kPsxImageMaxEncoded) return error = "the image is larger than 64 MiB", false;
    format = psx_image_format_of(data, size, limits.formats);
    if (!format) return error = "not a " + accepted_names(limits.formats) + " image", false;
    if (!psx_image_png_chunks_fit(data, size))
        return error = "a PNG chunk is longer than the file", format = 0, false;
    if (!psx_image_jpeg_tables_fit(data, size))
        return error = "a JPEG Huffman table is malformed", format = 0, false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels))
        return error = std::string("malformed ") + format_name(format) + " header", format = 0, false;
    if (w < 1 || h < 1 || uint32_t(w) > limits.max_side || uint32_t(h) > limits.max_side)
        return error = std::to_string(w) + "x" + std::to_string(h) + " is outside 1.." +
                       std::to_string(limits.max_side) + " pixels per side",
               format = 0, false;
    if (uint64_t(w) * uint64_t(h) * 4 > limits.max_rgba)
        return error = std::to_string(w) + "x" + std::to_string(h) + " needs more than " +
                       std::to_string(limits.max_rgba >> 20) + " MiB decoded",
               format = 0, false;
    width = w;
    height = h;
    return true;
}

PsxImageDecoded psx_image_decode_probed(const uint8_t *data, size_t size, int width, int height,
                                        std::vector<uint8_t> &rgba) {
    rgba.clear();
    int w = 0, h = 0, channels = 0;
    stbi_uc *px = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (!px) return kPsxImageMalformed;
    PsxImageDecoded result = kPsxImageDecoded;
    if (w != width || h != height) {
        result = kPsxImageResized;
    } else {
        try {
            rgba.assign(px, px + size_t(w) * size_t(h) * 4);
        } catch (...) {
            rgba.clear();
            result = kPsxImageNoMemory;
        }
    }
    stbi_image_free(px);
    return result;
}

bool psx_image_decode(const uint8_t *data, size_t size, const PsxImageLimits &limits, std::vector<uint8_t> &rgba,
                      int &width, int &height, std::string &error) {
    rgba.clear();
    unsigned format = 0;
    int w = 0, h = 0;
    if (!psx_image_probe(data, size, limits, w, h, format, error)) return width = height = 0, false;
    width = height = 0;
    switch (psx_image_decode_probed(data, size, w, h, rgba)) {
    case kPsxImageDecoded:
        break;
    case kPsxImageMalformed:
        return error = std::string("malformed ") + format_name(format) + " data", false;
    case kPsxImageResized:
        return error = "the image's size changed while it was decoded", false;
    case kPsxImageNoMemory:
        return error = "out of memory for the image's pixels", false;
    }
    width = w;
    height = h;
    return true;
}

bool psx_image_decode_file(const std::string &path, const PsxImageLimits &limits, std::vector<uint8_t> &rgba,
                           int &width, int &height, std::string &error) {
    rgba.clear();
    width = height = 0;
    const std::vector<uint8_t> bytes = psx_read_regular_file(path, kPsxImageMaxEncoded);
    if (bytes.empty()) return error = "cannot be read (missing, empty, not a regular file or over 64 MiB)", false;
    return psx_image_decode(bytes.data(), bytes.size(), limits, rgba, width, height, error);
}
