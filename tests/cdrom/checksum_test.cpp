// CRC-32 against zlib, SHA-1 and SHA-256 against the FIPS 180-4 examples
// and against sha1sum and sha256sum.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "support/test_support.h"

namespace {

// Checks the checksum library against outside references: zlib for CRC-32, fixed digests for SHA-1
// and SHA-256, and the sha256sum program for a whole file. The same input is also fed in pieces,
// so that the state carried between update calls is tested along with the one-call functions.
// Digests are compared as lower-case hex text, which keeps failures readable. Random data comes
// from fixed seeds, so every run sees the same bytes. The whole-file test needs sha256sum on PATH.
std::string hex(const uint8_t d[32]) {
    std::string s;
    char b[3];
    for (int i = 0; i < 32; i++) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string sha_hex(const std::string &text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    return hex(d);
}

// crc32_update works on the bare register: the caller starts it at 0xFFFFFFFF and inverts the end
// result, while crc32_compute does both itself. Lengths 7, 8 and 9 lie around an eight-byte step,
// and 65537 is one past 64 KiB.
TEST(Crc32, MatchesZlibOnRandomBuffersAndChains) {
    std::mt19937 rng(12345);
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 1000u, 65537u}) {
        std::vector<uint8_t> buf(len);
        for (auto &b : buf) b = static_cast<uint8_t>(rng());
        uLong z = crc32(0L, buf.data(), static_cast<uInt>(len));
        EXPECT_EQ(crc32_compute(buf.data(), len), static_cast<uint32_t>(z)) << len;
        // Splits at 0 and len leave one part empty, which must not change the result; 1000 bytes
        // are also cut at 333.
        for (size_t split : {size_t(0), len / 3, len}) {
            uint32_t r = crc32_update(0xFFFFFFFFu, buf.data(), split);
            r = crc32_update(r, buf.data() + split, len - split);
            EXPECT_EQ(~r, static_cast<uint32_t>(z)) << len << " split " << split;
        }
    }
    // With no input, the inversions at start and end cancel out to 0, and an update returns its
    // register unchanged.
    EXPECT_EQ(crc32_compute("", 0), 0u);
    EXPECT_EQ(crc32_update(0x12345678u, "", 0), 0x12345678u);
    // The usual CRC-32 check value for these nine digits.
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("abc", 3), 0x352441C2u);
}

TEST(Sha1, FipsExamplesAndPaddingBoundaries) {
    auto sha1 = [](const std::string &text) {
        uint8_t d[20];
        // 40 hex digits and the NUL.
        char out[41];
        psx_sha1_compute(text.data(), text.size(), d);
        psx_sha1_hex(d, out);
        return std::string(out);
    };
    const struct {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // 55 bytes leave room for the length in one block, 56 do not.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
    };
    // The length is printed on failure because one of the texts is a million characters long.
    for (const auto &c : cases) EXPECT_EQ(sha1(c.text), c.digest) << c.text.size();
}

TEST(Sha256, FipsExamplesAndBlockBoundaries) {
    EXPECT_EQ(sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    std::string million(1000000, 'a');
    EXPECT_EQ(sha_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Lengths around the padding boundary, fed whole and one byte at a time.
    const struct {
        size_t len;
        const char *digest;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    };
    // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 fills one 64-byte block
    // exactly, while 56 spills into a second.
    for (const auto &c : cases) {
        std::string text(c.len, 'a');
        EXPECT_EQ(sha_hex(text), c.digest) << c.len;
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        // Every call but the one that fills a block leaves a partial block behind. At 64 the
        // buffer must be processed and emptied, and at 65 one byte starts the next block.
        for (char ch : text) psx_sha256_update(&ctx, &ch, 1);
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(hex(d), c.digest) << c.len << " byte by byte";
    }
}

TEST(Sha256, WholeFilesMatchSha256sum) {
    qvtest::TempDir tmp;
    std::mt19937 rng(7);
    // 3158073 bytes, which leaves 57 after the last whole 64-byte block, so the padding needs a
    // further block.
    std::vector<uint8_t> data(3 * (1u << 20) + 12345);
    for (auto &b : data) b = static_cast<uint8_t>(rng());
    auto path = tmp.write("data.bin", data);

    uint8_t d[32];
    ASSERT_EQ(psx_sha256_file(path.c_str(), d), PSX_FILE_HASH_OK);
    // The quotes keep a path with blanks in one argument.
    std::string cmd = "sha256sum '" + path.string() + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    pclose(p);
    // sha256sum prints the 64 digits first and then the file name, so only the digits are
    // compared.
    EXPECT_EQ(hex(d), std::string(line, 64));

    // An empty file is a valid input, not an error. Its digest stays in d for the hex check at the
    // end.
    auto empty = tmp.write("empty.bin", {});
    ASSERT_EQ(psx_sha256_file(empty.c_str(), d), PSX_FILE_HASH_OK);
    EXPECT_EQ(hex(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A known fill shows that a failed call leaves the caller's buffer as it was.
    uint8_t untouched[32];
    std::fill(std::begin(untouched), std::end(untouched), 0xAB);
    EXPECT_EQ(psx_sha256_file(tmp.file("missing").c_str(), untouched), PSX_FILE_HASH_CANNOT_OPEN);
    for (uint8_t b : untouched) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(psx_sha256_file(tmp.path().c_str(), untouched), PSX_FILE_HASH_CANNOT_OPEN) << "a folder is no file";
    // A plain open of a FIFO for reading blocks until a writer comes, and there is none here, so
    // such an open would hang the test.
    ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(psx_sha256_file(tmp.file("fifo").c_str(), untouched), PSX_FILE_HASH_CANNOT_OPEN)
        << "a FIFO is refused, not waited on";
    for (uint8_t b : untouched) EXPECT_EQ(b, 0xAB);

    char text[65];
    // The failed calls wrote to another buffer, so d still holds the empty file's digest. The text
    // needs 64 digits and a NUL.
    psx_sha256_hex(d, text);
    EXPECT_STREQ(text, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
