/* Host clock and sleeps: a monotonic clock in ns / us / ms for pacing and
 * diagnostics, and precise sleeps. Any thread may call them. */
#ifndef PSX_HOST_TIME_H
#define PSX_HOST_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest sleep a single call makes, in milliseconds. */
#define PSX_HOST_SLEEP_MAX_MS 1000000u

uint64_t psx_host_mono_ns(void);
uint64_t psx_host_mono_us(void);
uint64_t psx_host_mono_ms(void);

/* 0 returns at once; interrupted sleeps resume until the deadline. */
void psx_host_sleep_micros(uint32_t micros);
void psx_host_sleep_ms(uint32_t ms);
/* The length psx_host_sleep_ms actually sleeps for a request. */
uint32_t psx_host_sleep_ms_clamped(uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
