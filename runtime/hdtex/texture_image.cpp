// PNG and JPEG through stb_image, WebP through libwebp; every check that can
// be made from the header is made before pixels are allocated.
#include "hdtex/texture_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <stb_image.h>
#include <webp/decode.h>

#include "platform/image_decode.h"

namespace {

// The header's size and format, with every limit checked; false with the
// reason in error.
bool read_header(const uint8_t *data, size_t size, size_t budget, TextureImageProbe &out, std::string &error) {
    if (!data || size == 0) return error = "texture image is empty", false;
    // This limit also keeps size within the range of int, to which it is cast for stb_image below.
    // The comma expressions store the reason and then return false.
    if (size > kTextureImageMaxEncoded) return error = "texture image exceeds 64 MiB encoded limit", false;
    int w = 0, h = 0;
    const unsigned format = psx_image_format_of(data, size, kPsxImagePng | kPsxImageJpeg);
    if (format == kPsxImagePng) {
        out.format = 0;
    } else if (format == kPsxImageJpeg) {
        out.format = 1;
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        out.format = 2;
    } else {
        return error = "texture image must be PNG, JPEG, or WebP", false;
    }
    if (out.format == 2) {
        // WebP carries its own header reader, so the PNG and JPEG table and chunk checks are
        // confined to the other branch.
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
            return error = "malformed WebP texture image header", false;
        if (features.has_animation) return error = "animated WebP texture images are unsupported", false;
        w = features.width;
        h = features.height;
    } else {
        // The decoder reads the header even of a JPEG whose tables it
        // cannot hold: those are checked first.
        if (!psx_image_jpeg_tables_fit(data, size)) return error = "malformed PNG/JPEG texture image payload", false;
        int channels = 0;
        if (!stbi_info_from_memory(data, (int)size, &w, &h, &channels))
            return error = out.format == 0 ? "malformed PNG texture image header" : "malformed JPEG texture image header",
                   false;
        // The decoder sizes buffers from chunk lengths before it checks
        // them against the data.
        if (!psx_image_png_chunks_fit(data, size)) return error = "malformed PNG/JPEG texture image payload", false;
    }
    // The lower bound is tested first, so a negative size cannot pass as a large unsigned one.
    if (w < 1 || h < 1 || (uint32_t)w > kTextureImageMaxSide || (uint32_t)h > kTextureImageMaxSide)
        return error = "texture image dimensions exceed 8192 pixels per side", false;
    // The caller's budget can lower the fixed limit but not raise it. 4096x4096 needs 67108864
    // bytes and just fits; 8192x8192 is allowed by its sides but needs four times that. The
    // product is formed in 64 bits so that it cannot overflow.
    const uint64_t limit = std::min<uint64_t>(budget, kTextureImageMaxRgba);
    if ((uint64_t)w * (uint64_t)h * 4 > limit)
        return error = "texture image exceeds decoded RGBA budget (maximum 64 MiB)", false;
    out.width = (uint32_t)w;
    out.height = (uint32_t)h;
    return true;
}

} // namespace

bool texture_image_probe(const uint8_t *data, size_t size, size_t budget, TextureImageProbe &out,
                         std::string &error) {
    out = TextureImageProbe{};
    error.clear();
    // The header reader sets the format before its last checks, so it works on a local probe and
    // out stays at its defaults when a later check fails.
    TextureImageProbe probe;
    if (!read_header(data, size, budget, probe, error)) return false;
    out = probe;
    return true;
}

bool texture_image_decode(const uint8_t *data, size_t size, size_t budget, DecodedTextureImage &out,
                          std::string &error) {
    // Clearing out first and moving the finished image in last means that a failure in between
    // leaves it empty.
    out = DecodedTextureImage{};
    error.clear();
    TextureImageProbe probe;
    if (!read_header(data, size, budget, probe, error)) return false;
    // The header check has already held this product to 64 MiB at most.
    const size_t bytes = (size_t)probe.width * probe.height * 4;
    DecodedTextureImage image;
    try {
        if (probe.format == 2) {
            image.rgba.assign(bytes, 0);
            // The last argument is the row stride: four bytes per pixel with no padding, which
            // makes the buffer exactly width * height * 4.
            if (!WebPDecodeRGBAInto(data, size, image.rgba.data(), bytes, (int)probe.width * 4))
                return error = "malformed WebP texture image payload", false;
        } else {
            // The decoder is given the probed size, so an image that decodes to another one is
            // reported instead of being stored under the wrong dimensions.
            switch (psx_image_decode_probed(data, size, int(probe.width), int(probe.height), image.rgba)) {
            case kPsxImageDecoded:
                break;
            case kPsxImageMalformed:
                return error = "malformed PNG/JPEG texture image payload", false;
            case kPsxImageResized:
                return error = "texture dimensions changed during decode", false;
            case kPsxImageNoMemory:
                return error = "texture image allocation failed", false;
            }
        }
    } catch (...) {
        // Exceptions end here, above all a failed allocation of the pixel vector.
        return error = "texture image allocation failed", false;
    }
    image.width = probe.width;
    image.height = probe.height;
    out = std::move(image);
    return true;
}
