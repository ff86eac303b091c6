/* SHA-1 and SHA-256 (FIPS 180-4), with the CRC-32 of platform/crc32.h,
 * shared by disc identity, save states, netplay digests, the overlay
 * cache, BIOS identification, mods and the launcher's ROM checks and
 * patches. Re-entrant. */
#ifndef PSX_CHECKSUM_H
#define PSX_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#include "platform/crc32.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSha256Ctx {
    uint32_t hash_words[8];
    uint64_t total_bytes;
    uint8_t pending_block[64];
    uint64_t pending_bytes;
} PsxSha256Ctx;

typedef enum PsxFileHashResult {
    PSX_FILE_HASH_OK = 0,
    PSX_FILE_HASH_CANNOT_OPEN = 1,
    PSX_FILE_HASH_READ_ERROR = 2
} PsxFileHashResult;

void psx_sha256_init(PsxSha256Ctx *ctx);
void psx_sha256_update(PsxSha256Ctx *ctx, const void *data, size_t length);
void psx_sha256_final(PsxSha256Ctx *ctx, uint8_t digest[32]);
void psx_sha256_compute(const void *data, size_t length, uint8_t digest[32]);
/* SHA-256 of a whole file; the digest is written only on success. A path
 * that is not a regular file (a folder, FIFO or device) cannot be opened. */
PsxFileHashResult psx_sha256_file(const char *path, uint8_t digest[32]);
/* A digest as 64 lower-case hexadecimal digits and a NUL. */
void psx_sha256_hex(const uint8_t digest[32], char out[65]);

/* SHA-1 of one buffer into 20 bytes, and its 40 lower-case hexadecimal
 * digits with a NUL. */
void psx_sha1_compute(const void *data, size_t length, uint8_t digest[20]);
void psx_sha1_hex(const uint8_t digest[20], char out[41]);

#ifdef __cplusplus
}
#endif

#endif
