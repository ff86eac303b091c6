/* Retail BIOS modules: a user's BIOS image, when it is one of the known
 * retail images (by size and CRC-32), is compiled once by the builder of
 * the overlay toolchain beside the executable into a native module cached
 * under cache/bios/linux-x64/; a cached or fresh module is loaded through
 * the descriptor that was checked, must report this host's ABI and codegen
 * hash, gets the overlay callback table and the host table, and registers
 * its backend in the BIOS registry. Main thread (or the launcher's one job
 * thread); acquire blocks until the builder exits. Messages are printed as
 * "psx_bios_module: %s" and kept as the last message. */
#ifndef PSX_BIOS_MODULE_H
#define PSX_BIOS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "exec/psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_MODULE_ABI 2u
#define PSX_BIOS_MODULE_IMAGE_SIZE 0x80000u
#define PSX_BIOS_MODULE_HOST_TABLE_SIZE 192u

int psx_bios_module_supported(const char *base);
/* The model of a known image, or null. */
const char *psx_bios_module_known_id(uint32_t crc, uint32_t size);
/* The file stem of a known image, or null. */
const char *psx_bios_module_known_stem(uint32_t crc, uint32_t size);
/* The known images in table order: 1 with the row's CRC-32, model and
 * stem (each out may be null) while i is below the count, else 0. Every
 * known image is PSX_BIOS_MODULE_IMAGE_SIZE bytes. */
int psx_bios_module_known_at(uint32_t i, uint32_t *crc, const char **model, const char **stem);
int psx_bios_module_cache_path(const char *base, const char *stem, uint32_t crc, char *buf, size_t size);
int psx_bios_module_is_cached(const char *bios_path, const char *base);
const psx_bios_backend *psx_bios_module_load(const char *module_path, char *err, size_t err_size);
const psx_bios_backend *psx_bios_module_acquire(const char *bios_path, const char *base, int build_allowed,
                                                char *err, size_t err_size);
typedef void (*psx_bios_module_progress_fn)(void *user, float fraction, const char *text);
void psx_bios_module_set_progress(psx_bios_module_progress_fn fn, void *user);
/* Forgets the backends this module loaded and unmaps their libraries; the
 * registry is reset first, so none stays registered or active. */
void psx_bios_module_reset(void);
const char *psx_bios_module_last_message(void);
/* Fills a host table (192 bytes) and returns its last entry. */
void *psx_bios_module_fill_callbacks(void *table);

#ifdef __cplusplus
}
#endif

#endif
