/* Whether RAM still holds the code a native routine or a manifest entry
 * was compiled from: the page write generations of its ranges (unchanged
 * pages need no hash), the CRC-32 of the range bytes, and the delay-slot
 * test that refuses code whose branches the native form cannot follow.
 * Used for lazy manifest entries here and for registered routines. */
#ifndef PSX_OVERLAY_VALIDATE_H
#define PSX_OVERLAY_VALIDATE_H

#include <stdint.h>

#include "overlay/overlay_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sum of the page write generations over the ranges that lie in RAM. */
uint32_t overlay_ranges_pagegen_sum(const uint32_t *starts, const uint32_t *lens, int32_t n);
/* CRC-32 of the RAM bytes of all ranges in order, each start masked into
 * RAM: 1 with the CRC, or 0 when a range is empty or outside RAM. */
int overlay_ranges_crc(const uint32_t *starts, const uint32_t *lens, int32_t n, uint32_t *crc);
/* The delay-slot test over the RAM words of the ranges. */
int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lens, int32_t n);
/* The lazy check of one manifest entry; updates its state and sum. */
int lazy_man_matches(overlay_lazy_entry *e);
/* The last CRC a check computed (0 when a range was outside RAM). */
uint32_t overlay_validate_last_crc(void);
/* 1 when the module named by (region, checksum) has an accepted manifest,
 * has not failed to load, has all its entries in the lazy index and every
 * one of them matches RAM now. */
int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum);

#ifdef __cplusplus
}
#endif

#endif
