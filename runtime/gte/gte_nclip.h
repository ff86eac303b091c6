/* NCLIP precision: the winding of a triangle from precise screen positions
 * beside the native one, for backface decisions of widened geometry (the
 * widescreen engine's NCLIP branch hook and runtime-compiled overlay code),
 * with agreement statistics per call site and per guest function. */
#ifndef PSX_GTE_NCLIP_H
#define PSX_GTE_NCLIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One statistics record: key (0 = free), calls, disagreements, a third
 * counter (per site: decisions without a precise value; per function:
 * triangles with a native coordinate at the screen limits), frame. */
typedef struct GteNclipStat {
    uint32_t key;
    uint32_t calls;
    uint32_t disagreements;
    uint32_t third;
    uint32_t frame;
} GteNclipStat;

/* Whether a shadow run of runtime-compiled code is under way (its NCLIPs
 * neither decide nor count): installed by the overlay loader when it
 * starts one; with none installed the answer is 0. */
void gte_nclip_set_shadow_query(int (*shadow_run_active)(void));

/* Forgets the zero tie-break of the last NCLIP; every GTE register write
 * and every command start calls it. */
void gte_nclip_clear_zero_safe(void);
/* The geometry generation advanced: precise windings are stale. */
void gte_nclip_generation_advanced(void);

/* The sign (-1, 0, 1) to branch on after an NCLIP whose native MAC0 is
 * native_mac0, at call site site. */
int gte_nclip_exact_sign(int32_t native_mac0, uint32_t site);
/* Non-zero when a native 0 should count as front-facing. */
int gte_nclip_zero_positive(int32_t native_mac0, uint32_t site);
/* 1 and the precise sign when the last (or the one before) NCLIP was
 * horizontally saturated, produced native_mac0 and is of this generation. */
int gte_nclip_native_wide_sign(int32_t native_mac0, int32_t *sign);
int gte_nclip_native_wide_previous_sign(int32_t native_mac0, int32_t *sign);
void gte_nclip_exact_set_enabled(int32_t on);
int32_t gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);
int32_t gte_nclip_site_stats(GteNclipStat *out, int32_t capacity);
int32_t gte_nclip_func_stats(GteNclipStat *out, int32_t capacity);
void gte_nclip_stats_reset(void);
/* The whole module back to its start (no NCLIP seen, exact sign on, no
 * counters or statistics); the shadow query stays installed. */
void gte_nclip_reset(void);
uint32_t gte_nclip_site_dropped(void);
uint32_t gte_nclip_func_dropped(void);

#ifdef __cplusplus
}

#include "gte/gte_commands.h"

/* Takes the native NCLIP result of s and returns the MAC0 to keep (the
 * native value unless a precise or projective winding overrides it). */
int32_t gte_nclip_precision(Quorvalen::GTE::GTEState &s, int32_t native_mac0);
#endif

#endif
