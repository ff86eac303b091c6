/*
 * Computes SHA-256 over data that arrives in pieces, in one buffer or from a file, and SHA-1 over
 * one buffer, and turns digests into hexadecimal text. The streaming form keeps all its state in
 * the caller's context: init, then any number of updates, then final, in that order. Both
 * algorithms feed 64-byte blocks to a block function that folds them into the running hash words,
 * and the closing step adds padding and the message length. The file and one-shot forms of SHA-256
 * run on the same three streaming calls.
 */
#include "cdrom/checksum.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/regular_file.h"

namespace {

// Starting hash words, copied into every context by psx_sha256_init.
constexpr uint32_t kSha256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// One constant per round, picked by the round number in sha256_block.
constexpr uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

// n must be 1 to 31, since a shift by 32 is undefined for a 32-bit value; the calls here use 2 to
// 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds exactly 64 bytes into h. Additions wrap modulo 2^32, which the algorithm requires, so the
// words must stay unsigned 32-bit.
void sha256_block(uint32_t h[8], const uint8_t *block) {
    uint32_t w[64];
    // Words are built byte by byte as big-endian, so neither the host's byte order nor the
    // alignment of block matters: 61 62 63 80 becomes 0x61626380.
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(block[i * 4]) << 24 | uint32_t(block[i * 4 + 1]) << 16 |
               uint32_t(block[i * 4 + 2]) << 8 | uint32_t(block[i * 4 + 3]);
    // Each word needs words 2 to 16 places back, so the schedule must be filled in rising order.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = hh + s1 + ch + kSha256K[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        // The variables shift from the last to the first so that each takes its neighbour's old
        // value; t1 and t2 were computed before any of them changed.
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old words, not replacing them, is what chains one block to the next.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The SHA-1 counterpart of sha256_block: 80 rounds over five words, with the mixing function and
// constant changing every 20 rounds.
void sha1_block(uint32_t h[5], const uint8_t *block) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(block[i * 4]) << 24 | uint32_t(block[i * 4 + 1]) << 16 |
               uint32_t(block[i * 4 + 2]) << 8 | uint32_t(block[i * 4 + 3]);
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999u;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1u;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
        else f = b ^ c ^ d, k = 0xCA62C1D6u;
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// out needs room for 2 * n + 1 characters. The high half of a byte comes first, so 0xAF gives
// "af".
void hex_digest(const uint8_t *digest, size_t n, char *out) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[2 * n] = '\0';
}

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

} // namespace

// pending_block is not cleared, because pending_bytes says how much of it counts.
extern "C" void psx_sha256_init(PsxSha256Ctx *ctx) {
    std::memcpy(ctx->hash_words, kSha256Init, sizeof kSha256Init);
    ctx->total_bytes = 0;
    ctx->pending_bytes = 0;
}

// Between calls pending_bytes stays below 64. After 100 bytes one block is hashed and 36 bytes
// wait; 30 more supply the missing 28, which completes a block, and leave 2 waiting.
extern "C" void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, size_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    ctx->total_bytes += length;
    if (ctx->pending_bytes) {
        size_t take = 64 - static_cast<size_t>(ctx->pending_bytes);
        if (take > length) take = length;
        std::memcpy(ctx->pending_block + ctx->pending_bytes, p, take);
        ctx->pending_bytes += take;
        p += take;
        length -= take;
        // The input did not fill the block, so all of it is already stored and nothing remains to
        // hash.
        if (ctx->pending_bytes < 64) return;
        sha256_block(ctx->hash_words, ctx->pending_block);
        ctx->pending_bytes = 0;
    }
    // Whole blocks are hashed straight from the caller's memory; only a remainder is copied.
    while (length >= 64) {
        sha256_block(ctx->hash_words, p);
        p += 64;
        length -= 64;
    }
    if (length) {
        std::memcpy(ctx->pending_block, p, length);
        ctx->pending_bytes = length;
    }
}

// Finishing changes the hash words and the pending block, so the context needs psx_sha256_init
// before it can be used again.
extern "C" void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t digest[32]) {
    uint64_t bits = ctx->total_bytes * 8;
    size_t n = static_cast<size_t>(ctx->pending_bytes);
    ctx->pending_block[n++] = 0x80;
    // The length takes the last 8 bytes of a block. With 55 bytes pending, n is 56 and everything
    // fits; with 56 pending, n is 57 and the length moves to an extra block.
    if (n > 56) {
        std::memset(ctx->pending_block + n, 0, 64 - n);
        sha256_block(ctx->hash_words, ctx->pending_block);
        n = 0;
    }
    std::memset(ctx->pending_block + n, 0, 56 - n);
    for (int i = 0; i < 8; i++) ctx->pending_block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    sha256_block(ctx->hash_words, ctx->pending_block);
    ctx->pending_bytes = 0;
    for (int i = 0; i < 8; i++) {
        digest[i * 4] = uint8_t(ctx->hash_words[i] >> 24);
        digest[i * 4 + 1] = uint8_t(ctx->hash_words[i] >> 16);
        digest[i * 4 + 2] = uint8_t(ctx->hash_words[i] >> 8);
        digest[i * 4 + 3] = uint8_t(ctx->hash_words[i]);
    }
}

extern "C" void psx_sha256_compute(const void *data, size_t length, uint8_t digest[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length);
    psx_sha256_final(&ctx, digest);
}

// There is no platform hash service here, so files are hashed with the
// built-in SHA-256 in 1 MiB reads.
extern "C" PsxFileHashResult psx_sha256_file(const char *path, uint8_t digest[32]) {
    constexpr size_t kChunk = 1u << 20;
    // The stream buffer must outlive the stream, so it is declared first.
    std::unique_ptr<char[]> stream_buf(new char[kChunk]);
    FILE *opened = nullptr;
    if (psx_fopen_regular(path, &opened) != PSX_REGULAR_OK) return PSX_FILE_HASH_CANNOT_OPEN;
    std::unique_ptr<FILE, FileCloser> f(opened);
    // setvbuf has to come before the first read of the stream.
    std::setvbuf(f.get(), stream_buf.get(), _IOFBF, kChunk);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (;;) {
        size_t got = std::fread(buf.get(), 1, kChunk, f.get());
        if (got) psx_sha256_update(&ctx, buf.get(), got);
        // A short read means the end or an error, told apart below. A file of exactly 1 MiB takes
        // a second read that returns 0.
        if (got < kChunk) break;
    }
    if (std::ferror(f.get()) || !std::feof(f.get())) return PSX_FILE_HASH_READ_ERROR;
    psx_sha256_final(&ctx, digest);
    return PSX_FILE_HASH_OK;
}

extern "C" void psx_sha256_hex(const uint8_t digest[32], char out[65]) { hex_digest(digest, 32, out); }

// Same padding as SHA-256: a 1 bit, zeros, the bit length big-endian.
extern "C" void psx_sha1_compute(const void *data, size_t length, uint8_t digest[20]) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t left = length;
    for (; left >= 64; left -= 64, p += 64) sha1_block(h, p);
    // Holds at most 63 leftover bytes, the 0x80 marker and the 8 length bytes, 72 in all, so two
    // blocks are enough.
    uint8_t tail[128] = {};
    if (left) std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // 55 leftover bytes need 64 and fit one block; 56 need 65 and take two.
    const size_t blocks = left + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t(length) * 8;
    // Written backwards from the last byte, lowest bits first, which leaves the length big-endian.
    for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; b++) sha1_block(h, tail + b * 64);
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++) digest[i * 4 + k] = uint8_t(h[i] >> (24 - 8 * k));
}

extern "C" void psx_sha1_hex(const uint8_t digest[20], char out[41]) { hex_digest(digest, 20, out); }
