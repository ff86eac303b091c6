/* The launcher's ROM checks and patches: CRC-32, SHA-1 and SHA-256 under
 * the launcher's names (the runtime's one implementation of each,
 * cdrom/checksum.h), and the IPS, IPS32 and BPS patch appliers for the
 * cartridge consoles' hosts. Pure functions; any thread. */
#ifndef PSX_LAUNCHER_ROM_PATCH_H
#define PSX_LAUNCHER_ROM_PATCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t recompui_crc32_compute(const void *data, size_t len);
void recompui_sha1_compute(const void *data, size_t len, uint8_t digest[20]);
void recompui_sha1_hex(const uint8_t digest[20], char text[41]);
void recompui_sha256_compute(const void *data, size_t len, uint8_t digest[32]);

enum { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };
/* No patched image grows past this: a patch naming a larger output (an
 * IPS32 offset near 4 GiB, a BPS target size of 2^60) is refused rather
 * than allocated. */
#define ROM_PATCH_MAX_OUTPUT (256ull * 1024ull * 1024ull)

int ips_detect_format(const uint8_t *patch, size_t size);
/* Each applier returns 1 with a malloc'd buffer in *out_data (the caller
 * frees it) and its length in *out_len; 0 on any failure, with nothing
 * allocated left behind and the out values untouched. */
int ips_apply(const uint8_t *source, size_t source_len, const uint8_t *patch, size_t patch_len, uint8_t **out_data,
              size_t *out_len);
int bps_apply(const uint8_t *source, size_t source_len, const uint8_t *patch, size_t patch_len, uint8_t **out_data,
              size_t *out_len);
/* By the patch's magic: IPS and IPS32 to ips_apply, BPS to bps_apply,
 * anything else to ips_apply (which refuses it). */
int rom_patch_apply(const uint8_t *source, size_t source_len, const uint8_t *patch, size_t patch_len,
                    uint8_t **out_data, size_t *out_len);

#ifdef __cplusplus
}
#endif

#endif
