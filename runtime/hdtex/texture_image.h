// Replacement images of config.yaml packs (PNG, JPEG, WebP) turned into
// RGBA under fixed limits. The probe reads only the header, so a caller can
// budget memory before anything is decoded; the decode refuses from the
// header as well, before a pixel buffer exists. Limits: encoded input
// 64 MiB; sides 1..8192; RGBA at most min(budget, 64 MiB).
#ifndef PSX_TEXTURE_IMAGE_H
#define PSX_TEXTURE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TextureImageProbe {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t format = 0; // 0 PNG, 1 JPEG, 2 WebP
};

struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, rows top to bottom
};

constexpr uint64_t kTextureImageMaxEncoded = 67108864;
constexpr uint64_t kTextureImageMaxRgba = 67108864;
constexpr uint32_t kTextureImageMaxSide = 8192;

// True with out filled; false with the reason in error. Never throws.
bool texture_image_probe(const uint8_t *data, size_t size, size_t budget, TextureImageProbe &out, std::string &error);
// True with out holding the pixels; false with out empty and the reason in
// error. Never throws, never leaves out half filled.
bool texture_image_decode(const uint8_t *data, size_t size, size_t budget, DecodedTextureImage &out,
                          std::string &error);

#endif
