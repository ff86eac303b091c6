/* Instruction-cache model (timing only): a tag per word of a direct-mapped
 * 4 KiB cache, line fills from the missed word to the end of its 16-byte
 * line, a fixed cost for uncached fetches, and the BIOS's maintenance
 * stores made while the cache is isolated. Every generated routine calls
 * psx_icache_fetch before each guest instruction. Plain C99 (gcc, tcc). */
#ifndef PSX_ICACHE_H
#define PSX_ICACHE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_ICACHE_WORDS 1024u
/* Cycles of a fetch from an uncached segment (KSEG1, KSEG2). */
#define PSX_ICACHE_UNCACHED_COST 4u
/* Cycles of a miss at the first word of a line; one less per later word. */
#define PSX_ICACHE_LINE_FILL_COST 7u

/* One entry per cached word: equal to the fetched address means a hit. */
extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
/* Moves whenever any tag may have changed (a fill, an invalidation, a
 * reset, tags put back from a shadow or a state): code that found a
 * set of fetches all hitting may take them as hitting while it stands.
 * Whoever writes g_psx_icache_tv other than through this module calls
 * psx_icache_tags_changed. */
extern uint64_t g_psx_icache_gen;
void psx_icache_tags_changed(void);

void psx_icache_reset(void);
int psx_icache_enabled(void);
/* The full fetch model, out of line (the miss of the inline fetch, and the
 * copy handed to runtime-compiled modules). */
void psx_icache_fetch_miss(struct CPUState *c, uint32_t pc);
void psx_icache_fetch_fn(struct CPUState *c, uint32_t pc);
/* A store made while Status isolates the cache. */
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);

int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

/* A hit costs nothing and needs no call. */
static inline void psx_icache_fetch(struct CPUState *c, uint32_t pc) {
    if (g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)] == pc) return;
    psx_icache_fetch_miss(c, pc);
}

#ifdef __cplusplus
}
#endif

#endif
