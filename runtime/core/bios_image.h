/* The descriptor of the BIOS image the machine runs and its kernel
 * tables, as the core's bus rules and kernel-bless guard read them. The
 * BIOS backend (exec/psx_bios_backend.h) copies them in when it activates
 * an image. Plain C99: generated dispatch units include it. */
#ifndef PSX_BIOS_IMAGE_H
#define PSX_BIOS_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CRC-32 of the SCPH-1001 retail BIOS, which some bus rules single out. */
#define PSX_BIOS_CRC_SCPH1001 0x37157331u

struct psx_bios_image {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char *sha256;
    const char *image_id;
    uint32_t bundled;
};

/* A kernel routine entry with the byte range [body_lo, body_hi) of the
 * translated routine holding it; physical RAM addresses. */
struct psx_bios_kernel_body {
    uint32_t entry;
    uint32_t body_lo;
    uint32_t body_hi;
};

/* Kernel bytes [start, end) that the kernel patches in RAM at run time. */
struct psx_bios_kernel_patch_range {
    uint32_t start;
    uint32_t end;
};

/* What the active backend brought: its descriptor, copied by value on
 * activation, and its kernel tables (bodies sorted by entry, patch ranges
 * sorted by start; null with a count of 0 when it has none). */
typedef struct PsxBiosImageState {
    struct psx_bios_image image;
    const struct psx_bios_kernel_body *kernel_bodies;
    uint32_t kernel_body_count;
    const struct psx_bios_kernel_patch_range *kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
} PsxBiosImageState;

/* The one record, written by the backend's activation (and tests). */
PsxBiosImageState *psx_bios_image_state(void);

#ifdef __cplusplus
}
#endif

#endif
