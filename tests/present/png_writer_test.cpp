// The PNG writer's layout (chunk order, one IDAT of stored blocks, their
// lengths and checksums, worked here from the format's own rules) and the
// publishing of captures through the atomic helper.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/png_write.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qvtest::read_file;
using qvtest::TempDir;

// PNG stores its integers with the high byte first. The casts come before the shifts because a
// byte of 0x80 or more moved up 24 places would not fit a signed int.
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Bit-by-bit CRC-32 and a plain Adler-32, independent of the writer.
uint32_t crc_bits(const uint8_t *p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        // The low bit goes first, so the register shifts right and the polynomial is in its
        // reflected form.
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}
// Both sums stay below 65521, so each fits 16 bits and b << 16 | a loses nothing. An empty input
// gives 1.
uint32_t adler_plain(const std::vector<uint8_t> &d) {
    uint64_t a = 1, b = 0;
    for (uint8_t v : d) {
        a = (a + v) % 65521;
        // b takes the a that already includes this byte, so the order of these two lines matters.
        b = (b + a) % 65521;
    }
    return (uint32_t)(b << 16 | a);
}

std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 3);
    // i * 31 alone repeats every 256 bytes; the i / 7 term breaks that repeat, so data moved by
    // 256 bytes does not compare equal.
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 31 + i / 7);
    return px;
}

std::vector<uint8_t> encode(const std::vector<uint8_t> &px, int w, int h) {
    std::vector<uint8_t> png(png_encoded_size(w, h, 3));
    // The buffer is cut to the count the encoder returns, so a return of 0 leaves an empty vector,
    // which the layout test checks before it indexes.
    png.resize(png_encode_channels(px.data(), w, h, 3, png.data(), png.size()));
    return png;
}

TEST(PngWriter, OneIdatOfStoredBlocksWithTheirLengthsAndChecksums) {
    struct Case {
        int w, h;
        // Length of the IDAT data: 2 header bytes, 5 for each block, the raw rows and 4 of
        // Adler-32. For 320 x 240 the rows are 240 x 961 = 230640 bytes in 4 blocks: 2 + 20 +
        // 230640 + 4 = 230666.
        uint32_t idat;
        // Stored block lengths in order. A block's length is a 16-bit field, so 65535 is the most
        // one can hold: 21845 x 3 + 1 = 65536 bytes need a second block for the last byte.
        std::vector<uint32_t> blocks;
    } cases[] = {
        {1, 1, 15, {4}},
        {320, 240, 230666, {65535, 65535, 65535, 34035}},
        {21845, 1, 65552, {65535, 1}}, // one byte past a full block
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> px = pattern(c.w, c.h);
        const std::vector<uint8_t> png = encode(px, c.w, c.h);
        ASSERT_FALSE(png.empty());
        static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        ASSERT_EQ(std::memcmp(png.data(), sig, 8), 0);
        // IHDR: 13 bytes, RGB at 8 bits, no interlace.
        ASSERT_EQ(be32(&png[8]), 13u);
        ASSERT_EQ(std::memcmp(&png[12], "IHDR", 4), 0);
        EXPECT_EQ(be32(&png[16]), (uint32_t)c.w);
        EXPECT_EQ(be32(&png[20]), (uint32_t)c.h);
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], 2);
        // Compression, filter and interlace methods, all 0; the OR checks the three at once.
        EXPECT_EQ(png[26] | png[27] | png[28], 0);
        // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset
        // 12.
        EXPECT_EQ(be32(&png[29]), crc_bits(&png[12], 17));
        // IDAT: the zlib stream.
        const size_t at = 33;
        // The IDAT chunk starts after the 8-byte signature and the 25 bytes of IHDR (length, type,
        // 13 of data, CRC).
        const uint32_t n = be32(&png[at]);
        EXPECT_EQ(n, c.idat) << c.w << "x" << c.h;
        ASSERT_EQ(std::memcmp(&png[at + 4], "IDAT", 4), 0);
        const uint8_t *z = &png[at + 8];
        EXPECT_EQ(z[0], 0x78);
        // The two header bytes read as one big-endian number must divide by 31: 0x7801 = 30721 =
        // 31 x 991.
        EXPECT_EQ(z[1], 0x01);
        std::vector<uint8_t> raw;
        std::vector<uint32_t> lens;
        size_t off = 2;
        for (;;) {
            // Stored blocks start on a byte boundary, so the three header bits take a whole byte:
            // 1 for the last block, 0 for the others.
            const uint8_t head = z[off];
            // Deflate keeps its lengths with the low byte first, unlike the PNG fields around
            // them. The second length is the complement of the first.
            const uint32_t len = z[off + 1] | (uint32_t)z[off + 2] << 8;
            const uint32_t nlen = z[off + 3] | (uint32_t)z[off + 4] << 8;
            EXPECT_EQ(len ^ 0xFFFFu, nlen);
            lens.push_back(len);
            raw.insert(raw.end(), z + off + 5, z + off + 5 + len);
            off += 5 + len;
            if (head & 1) break;
            EXPECT_EQ(head, 0);
        }
        EXPECT_EQ(lens, c.blocks);
        // The Adler-32 covers the uncompressed rows, filter bytes included, and is stored high
        // byte first.
        EXPECT_EQ(be32(z + off), adler_plain(raw));
        // The checksum must end the chunk's data exactly, with nothing after it.
        EXPECT_EQ(off + 4, n);
        EXPECT_EQ(be32(z + n), crc_bits(&png[at + 4], 4 + n));
        // Rows: filter byte 0, then the pixels.
        ASSERT_EQ(raw.size(), (size_t)c.h * (c.w * 3 + 1));
        for (int y = 0; y < c.h; y++) {
            EXPECT_EQ(raw[(size_t)y * (c.w * 3 + 1)], 0);
            EXPECT_EQ(std::memcmp(&raw[(size_t)y * (c.w * 3 + 1) + 1], &px[(size_t)y * c.w * 3], (size_t)c.w * 3), 0);
        }
        // IEND closes the file.
        const uint8_t *end = z + n + 4;
        EXPECT_EQ(be32(end), 0u);
        EXPECT_EQ(std::memcmp(end + 4, "IEND", 4), 0);
        EXPECT_EQ(be32(end + 8), crc_bits(end + 4, 4));
        // An empty chunk takes 12 bytes (length, type, CRC), so no byte may follow IEND.
        EXPECT_EQ((size_t)(end + 12 - png.data()), png.size());
        // stb_image reads it back to the same pixels.
        int w = 0, h = 0;
        unsigned char *back = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, nullptr, 3);
        ASSERT_NE(back, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(std::memcmp(back, px.data(), px.size()), 0);
        stbi_image_free(back);
    }
}

TEST(PngWriter, AFileWrittenToAStreamEqualsTheEncodedBytes) {
    TempDir tmp;
    const std::vector<uint8_t> px = pattern(37, 11);
    const fs::path path = tmp.file("stream.png");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(png_write_channels(f, px.data(), 37, 11, 3), 1);
    // The stream is closed before the file is read, because buffered bytes may reach it only then.
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(read_file(path), encode(px, 37, 11));
    EXPECT_EQ(png_write_channels(nullptr, px.data(), 37, 11, 3), 0);
}

TEST(PngWriter, APublishedCaptureIsWholeOrAbsent) {
    TempDir tmp;
    const std::vector<uint8_t> px = pattern(64, 48);
    char err[256];
    const fs::path good = tmp.file("shot.png");
    ASSERT_EQ(png_publish(good.c_str(), px.data(), 64, 48, 3, err, sizeof err), 1) << err;
    EXPECT_EQ(read_file(good), encode(px, 64, 48));

    struct Case {
        fs::path path;
        int w;
        // Set for the case that relies on folder permissions; the loop leaves it out when the
        // tests run as root.
        bool permission; // root writes through permissions
        const char *why;
    } cases[] = {
        {tmp.file("missing") / "shot.png", 64, false, "the folder does not exist"},
        {tmp.file("locked") / "shot.png", 64, true, "the folder refuses new files"},
        {tmp.file("empty.png"), 0, false, "an empty picture"},
    };
    // This folder loses its write permission before the loop, while "missing" is never created, so
    // the two cases fail for different reasons.
    fs::create_directory(tmp.file("locked"));
    ::chmod(tmp.file("locked").c_str(), 0500);
    for (const Case &c : cases) {
        if (c.permission && ::geteuid() == 0) continue;
        // Cleared each time, so a message left by an earlier case cannot pass for this one's.
        err[0] = '\0';
        EXPECT_EQ(png_publish(c.path.c_str(), px.data(), c.w, 48, 3, err, sizeof err), 0) << c.why;
        EXPECT_FALSE(fs::exists(c.path)) << c.why;
        EXPECT_NE(err[0], '\0') << c.why << ": a reason is given";
    }
    ::chmod(tmp.file("locked").c_str(), 0700);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.file("locked")), fs::directory_iterator{}), 0)
        << "no temporary file is left behind";
    // A failure over an existing picture leaves it as it was.
    const std::vector<uint8_t> before = read_file(good);
    // A height of 0 makes the call fail even though the path is good and the file already exists.
    EXPECT_EQ(png_publish(good.c_str(), px.data(), 64, 0, 3, err, sizeof err), 0);
    EXPECT_EQ(read_file(good), before);
}

} // namespace
