/* Clearing large static buffers without making them resident: a page of
 * a static (or freshly mapped) buffer that was never written reads as
 * zero from the kernel's shared zero page and costs no memory until it is
 * written. psx_zero_pages leaves such pages alone and writes zeroes only
 * where a page holds something else, so a buffer that is cleared at every
 * start but filled only when used stays out of the resident set. */
#ifndef PSX_ZERO_PAGES_H
#define PSX_ZERO_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The same result as memset(p, 0, n). */
void psx_zero_pages(void *p, size_t n);

#ifdef __cplusplus
}
#endif

#endif
