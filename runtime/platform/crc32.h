/* CRC-32 (reflected, polynomial 0xEDB88320), the one shared by disc
 * identity, save states, netplay digests, the overlay cache, mods, the
 * launcher's ROM checks and the PNG writer's chunks. Re-entrant. Plain
 * C99. */
#ifndef PSX_CRC32_H
#define PSX_CRC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Advances the raw CRC register: no inversion on entry or exit. Start from
 * 0xFFFFFFFF and invert the final value. */
uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length);
/* The standard CRC-32 of one buffer (zlib's crc32). */
uint32_t crc32_compute(const void *data, uint64_t length);

#ifdef __cplusplus
}
#endif

#endif
