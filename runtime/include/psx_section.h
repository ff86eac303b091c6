/* Bounded little-endian cursor for save-state sections and snapshot
 * streams. Every device's section writer and reader goes through it, so
 * a short or oversized buffer is refused the same way everywhere.
 * A writer with a null buffer only counts bytes. */
#ifndef PSX_SECTION_H
#define PSX_SECTION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxSectionCursor {
    uint8_t *cur;       /* write position, or null to count only */
    const uint8_t *rd;  /* read position */
    const uint8_t *end; /* end of the buffer */
    uint64_t bytes;     /* bytes written (or counted) so far */
    int failed;         /* set by the first field that did not fit */
} PsxSectionCursor;

void psx_sec_writer(PsxSectionCursor *c, void *buf, size_t size);
void psx_sec_counter(PsxSectionCursor *c);
void psx_sec_reader(PsxSectionCursor *c, const void *buf, size_t size);

/* Each returns 1 when the field fit, 0 otherwise (and marks the cursor). */
int psx_sec_w_u8(PsxSectionCursor *c, uint8_t v);
int psx_sec_w_u16(PsxSectionCursor *c, uint16_t v);
int psx_sec_w_u32(PsxSectionCursor *c, uint32_t v);
int psx_sec_w_u64(PsxSectionCursor *c, uint64_t v);
int psx_sec_w_bytes(PsxSectionCursor *c, const void *src, size_t n);

int psx_sec_r_u8(PsxSectionCursor *c, uint8_t *v);
int psx_sec_r_u16(PsxSectionCursor *c, uint16_t *v);
int psx_sec_r_u32(PsxSectionCursor *c, uint32_t *v);
int psx_sec_r_u64(PsxSectionCursor *c, uint64_t *v);
int psx_sec_r_bytes(PsxSectionCursor *c, void *dst, size_t n);

/* Bytes left to read. */
size_t psx_sec_remaining(const PsxSectionCursor *c);

#ifdef __cplusplus
}
#endif

#endif
