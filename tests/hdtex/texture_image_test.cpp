// Replacement images probed and decoded: real PNG, JPEG and WebP made here
// by stb_image_write and libwebp, and headers built by hand for the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include "hdtex/texture_image.h"
#include "support/hostile_images.h"

namespace {

// Opaque test pixels. Alpha stays 255 because JPEG has no alpha and lossless WebP encoding may
// drop the colour of fully transparent pixels; either would spoil a comparison.
std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 13 + (i >> 5));
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

// The stb writers may call this several times for one image, so it appends. The context must be
// the output vector.
void sink(void *ctx, void *data, int size) {
    auto *out = static_cast<std::vector<uint8_t> *>(ctx);
    out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

std::vector<uint8_t> png(int w, int h, const std::vector<uint8_t> &px) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(sink, &out, w, h, 4, px.data(), w * 4);
    return out;
}

// PNG stores its numbers high byte first, RIFF low byte first, hence the two helpers.
void be32(std::vector<uint8_t> &v, uint32_t x) { v.insert(v.end(), {(uint8_t)(x >> 24), (uint8_t)(x >> 16), (uint8_t)(x >> 8), (uint8_t)x}); }
void le32(std::vector<uint8_t> &v, uint32_t x) { v.insert(v.end(), {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)(x >> 16), (uint8_t)(x >> 24)}); }

// A PNG signature and an IHDR chunk declaring w x h RGBA, nothing more.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
    be32(chunk, w);
    be32(chunk, h);
    // 8 bits per channel, colour type 6 (RGBA), then the default compression, filter and no
    // interlacing.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    // The length counts the data only, 4 + 4 + 5 bytes, without the chunk type.
    be32(v, 13);
    v.insert(v.end(), chunk.begin(), chunk.end());
    // The checksum covers the type and the data but not the length, so the chunk is built apart.
    // The finished header is 33 bytes.
    be32(v, (uint32_t)crc32(0, chunk.data(), (uInt)chunk.size()));
    return v;
}

// A WebP whose extended header says it is animated.
std::vector<uint8_t> animated_webp_header() {
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    le32(body, 10);
    // The canvas size is stored minus one in three bytes each, so 15 means 16. With the four flag
    // bytes this makes the 10 declared above.
    body.insert(body.end(), {0x02, 0, 0, 0, 15, 0, 0, 15, 0, 0}); // animation flag, 16 x 16
    body.insert(body.end(), {'A', 'N', 'I', 'M'});
    le32(body, 6);
    body.insert(body.end(), {0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it, "WEBP" included: 36 bytes here.
    le32(v, (uint32_t)body.size());
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// 64 MiB, which is also 8192 x 2048 pixels at 4 bytes each; the limit cases below rely on that.
constexpr size_t k64M = 67108864;

TEST(TextureImage, RealImagesOfEachFormatDecodeToTheirPixels) {
    // Neither side is a multiple of 8, so the JPEG has padded blocks that must not show in the
    // decoded size.
    const int w = 13, h = 7;
    const std::vector<uint8_t> px = pattern(w, h);
    DecodedTextureImage out;
    std::string error;
    // The two png() calls give equal bytes, and both temporaries live until the decode has
    // returned.
    ASSERT_TRUE(texture_image_decode(png(w, h, px).data(), png(w, h, px).size(), k64M, out, error)) << error;
    EXPECT_EQ(out.width, 13u);
    EXPECT_EQ(out.height, 7u);
    EXPECT_EQ(out.rgba, px);

    uint8_t *webp = nullptr;
    const size_t webp_size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &webp);
    ASSERT_GT(webp_size, 0u);
    TextureImageProbe probe;
    ASSERT_TRUE(texture_image_probe(webp, webp_size, k64M, probe, error)) << error;
    EXPECT_EQ(probe.format, 2);
    ASSERT_TRUE(texture_image_decode(webp, webp_size, k64M, out, error)) << error;
    EXPECT_EQ(out.rgba, px) << "lossless WebP keeps every byte";
    // libwebp allocated this buffer, so libwebp has to free it.
    WebPFree(webp);

    std::vector<uint8_t> jpg;
    ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpg, w, h, 4, px.data(), 95));
    ASSERT_TRUE(texture_image_probe(jpg.data(), jpg.size(), k64M, probe, error)) << error;
    EXPECT_EQ(probe.format, 1);
    ASSERT_TRUE(texture_image_decode(jpg.data(), jpg.size(), k64M, out, error)) << error;
    // JPEG is lossy, so only the size is compared, and the alpha, which the decoder must fill with
    // 255.
    EXPECT_EQ(out.width, 13u);
    EXPECT_EQ(out.rgba.size(), px.size());
    for (size_t i = 3; i < out.rgba.size(); i += 4) ASSERT_EQ(out.rgba[i], 255);
}

TEST(TextureImage, EachRefusalHasItsReasonAndLeavesTheOutputEmpty) {
    const std::vector<uint8_t> px = pattern(8, 8);
    std::vector<uint8_t> truncated = png(8, 8, px);
    // The cut leaves the header whole, so the failure comes from the payload and not from the
    // probe.
    truncated.resize(truncated.size() / 2 + 10);
    // Two bytes are enough to recognise a JPEG, so this one fails on its header. The PNG signature
    // has eight bytes, so seven of them are not taken for a PNG at all.
    const std::vector<uint8_t> jpeg7 = {0xFF, 0xD8, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> png7 = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A};
    std::vector<uint8_t> png16 = png_header(60000, 60000);
    // 16 bytes end after the IHDR type, just before the width.
    png16.resize(16);
    // One IDAT chunk claiming 1 GiB in a 62-byte file: refused before stb
    // sizes a buffer from the claim.
    std::vector<uint8_t> idat_gigabyte = png_header(1, 1);
    // The length 0x40000000 is 1 GiB, while only 21 filler bytes follow these eight.
    idat_gigabyte.insert(idat_gigabyte.end(), {0x40, 0, 0, 0, 'I', 'D', 'A', 'T'});
    idat_gigabyte.resize(62, 0x78);
    // The budget is in decoded bytes. A smaller one is honoured, but a larger one does not lift
    // the fixed 64 MiB limit, and the message names that limit in both cases.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        size_t budget;
        const char *error;
    } cases[] = {
        {"empty", {}, k64M, "texture image is empty"},
        {"one byte", {0x89}, k64M, "texture image must be PNG, JPEG, or WebP"},
        {"7-byte JPEG", jpeg7, k64M, "malformed JPEG texture image header"},
        {"7-byte PNG start", png7, k64M, "texture image must be PNG, JPEG, or WebP"},
        {"16-byte PNG", png16, k64M, "malformed PNG texture image header"},
        {"8193 x 1", png_header(8193, 1), k64M, "texture image dimensions exceed 8192 pixels per side"},
        {"60000 x 60000", png_header(60000, 60000), k64M, "malformed PNG texture image header"}, // stb refuses it
        {"8192 x 2048, a byte short", png_header(8192, 2048), k64M - 1,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"8192 x 2049 under a huge budget", png_header(8192, 2049), SIZE_MAX,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {"animated WebP", animated_webp_header(), k64M, "animated WebP texture images are unsupported"},
        {"truncated PNG", truncated, k64M, "malformed PNG/JPEG texture image payload"},
        {"header only", png_header(4, 4), k64M, "malformed PNG/JPEG texture image payload"},
        {"an IDAT claiming 1 GiB", idat_gigabyte, k64M, "malformed PNG/JPEG texture image payload"},
        {"a 16-bit greymap", qvtest::hostile_images()[0].bytes, k64M, "texture image must be PNG, JPEG, or WebP"},
        {"a JPEG Huffman table of 2040 codes", qvtest::jpeg_with_2040_huffman_codes(), k64M,
         "malformed PNG/JPEG texture image payload"},
    };
    for (const Case &c : cases) {
        DecodedTextureImage out;
        // The output and the error start with old contents, so a refusal that fails to reset them
        // is caught.
        out.width = 9;
        out.rgba.assign(16, 1);
        std::string error = "stale";
        EXPECT_FALSE(texture_image_decode(c.bytes.data(), c.bytes.size(), c.budget, out, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(out.width, 0u) << c.what;
        EXPECT_TRUE(out.rgba.empty()) << c.what;
    }
    std::string error;
    TextureImageProbe probe;
    // A header alone is enough for the probe, which does not decode the pixels. The declared size
    // is exactly the budget and is accepted.
    EXPECT_TRUE(texture_image_probe(png_header(8192, 2048).data(), png_header(8192, 2048).size(), k64M, probe, error));
    EXPECT_EQ(probe.width, 8192u);
    EXPECT_FALSE(texture_image_probe(animated_webp_header().data(), animated_webp_header().size(), k64M, probe, error));
    EXPECT_EQ(probe.width, 0u);
    // The zeros match no known format, so getting the size error shows that the encoded limit is
    // checked before the format.
    const std::vector<uint8_t> big(k64M + 1, 0);
    EXPECT_FALSE(texture_image_probe(big.data(), big.size(), k64M, probe, error));
    EXPECT_EQ(error, "texture image exceeds 64 MiB encoded limit");
}

TEST(TextureImage, AnImageOfExactlyTheBudgetDecodes) {
    const int w = 8192, h = 2048;
    const std::vector<uint8_t> px((size_t)w * h * 4, 0);
    std::vector<uint8_t> bytes;
    // This is a global of stb_image_write, so the level stays at 1 for later tests in the same
    // process.
    stbi_write_png_compression_level = 1;
    ASSERT_TRUE(stbi_write_png_to_func(sink, &bytes, w, h, 4, px.data(), w * 4));
    DecodedTextureImage out;
    std::string error;
    // The same bytes fail with one byte less and pass with the exact size, so the budget is
    // inclusive.
    EXPECT_FALSE(texture_image_decode(bytes.data(), bytes.size(), k64M - 1, out, error));
    ASSERT_TRUE(texture_image_decode(bytes.data(), bytes.size(), k64M, out, error)) << error;
    EXPECT_EQ(out.rgba.size(), k64M);
}

// Run alone under AddressSanitizer with a 64 MiB allocation cap: a tiny
// file declaring a huge image must fail before a pixel buffer is asked for.
TEST(TextureImage, AHugeDeclaredImageFailsWithoutAllocatingItsPixels) {
    DecodedTextureImage out;
    std::string error;
    std::vector<uint8_t> tiny = png_header(60000, 60000);
    // SIZE_MAX rules out the caller's budget as the reason. At 4 bytes a pixel the declared image
    // would need 14.4 billion bytes.
    EXPECT_FALSE(texture_image_decode(tiny.data(), tiny.size(), SIZE_MAX, out, error));
    tiny.resize(16);
    EXPECT_FALSE(texture_image_decode(tiny.data(), tiny.size(), SIZE_MAX, out, error));
    EXPECT_TRUE(out.rgba.empty());
}

} // namespace
