// Instruction-cache model: fills, uncached fetches, isolated-cache stores
// and the tag copies the overlay shadow comparison swaps in and out.
#include "core/psx_icache.h"

#include <cstring>

#include "core/bus_observer.h"
#include "core/psx_cycles.h"
#include "psx_cpu.h"
#include "psx_env.h"

namespace {

// Apart from the record: the environment's reset list holds its address.
PsxEnvSwitch s_env_icache = PSX_ENV_SWITCH("PSX_ICACHE", 1);

enum ShadowState { kShadowIdle = 0, kShadowRecorded = 1, kShadowReplaying = 2 };

// The model's switch and the shadow comparison's tag copies (the tags
// themselves are g_psx_icache_tv, read by generated code).
struct IcacheState {
    // -1 not yet resolved from PSX_ICACHE, else 0 or 1.
    int32_t model_active = -1;
    int shadow_state = kShadowIdle;
    uint32_t shadow_recorded[PSX_ICACHE_WORDS] = {};
    uint32_t shadow_live[PSX_ICACHE_WORDS] = {};
};
constinit IcacheState ic;

// A lockstep replay re-runs code whose fetches were already charged; only
// a shadow replay (which swapped in its own tags) models them again.
inline bool replay_blocks() { return g_psx_bus_replaying && ic.shadow_state != kShadowReplaying; }

inline bool model_active() {
    if (ic.model_active < 0) ic.model_active = psx_icache_enabled();
    return ic.model_active != 0;
}

inline uint32_t *line_of(uint32_t address) {
    return &g_psx_icache_tv[(address >> 2) & (PSX_ICACHE_WORDS - 4u)];
}

} // namespace

extern "C" {

uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
uint64_t g_psx_icache_gen;

void psx_icache_tags_changed(void) { g_psx_icache_gen++; }

int psx_icache_enabled(void) { return psx_env_flag(&s_env_icache); }

void psx_icache_reset(void) {
    ic.model_active = psx_icache_enabled();
    // 1 is never an aligned fetch address, so every entry misses.
    for (uint32_t &t : g_psx_icache_tv) t = 1;
    g_psx_icache_gen++;
}

void psx_icache_fetch_miss(struct CPUState *c, uint32_t pc) {
    if (replay_blocks() || !model_active()) return;
    uint32_t *tag = &g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_WORDS - 1u)];
    if (*tag == pc) return;
    // The stall replaces the overlap the next instruction would have had
    // with a load in flight.
    c->ld_credit[c->ld_credit_index] = 0;
    c->ld_credit_index = 0;
    if (pc > 0x9FFFFFFFu) {
        psx_cyc_charge(PSX_ICACHE_UNCACHED_COST);
        return;
    }
    uint32_t *line = line_of(pc);
    uint32_t base = pc & ~0xFu;
    uint32_t w = (pc >> 2) & 3u;
    // Words before the missed one are not fetched: bit 1 keeps them from
    // ever matching an aligned address.
    for (uint32_t k = 0; k < 4; k++) line[k] = base | (4u * k) | (k < w ? 2u : 0u);
    g_psx_icache_gen++;
    psx_cyc_charge(PSX_ICACHE_LINE_FILL_COST - w);
}

void psx_icache_fetch_fn(struct CPUState *c, uint32_t pc) { psx_icache_fetch_miss(c, pc); }

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value) {
    if (replay_blocks() || !model_active()) return;
    if (!(cache_ctrl & 0x800u) || !(cache_ctrl & 7u)) return;
    // With tag test mode (bit 2) the stored value's low four bits are the
    // line's valid bits; without it the store invalidates the line.
    uint32_t m = (cache_ctrl & 4u) ? ((value << ((address & 3u) * 8u)) & 0xFu) : 0u;
    uint32_t *line = line_of(address);
    uint32_t base = address & ~0xFu;
    for (uint32_t k = 0; k < 4; k++) line[k] = base | (4u * k) | (((m >> k) & 1u) ? 0u : 2u);
    g_psx_icache_gen++;
}

int psx_icache_shadow_record_begin(void) {
    if (ic.shadow_state != kShadowIdle) return 0;
    std::memcpy(ic.shadow_recorded, g_psx_icache_tv, sizeof ic.shadow_recorded);
    ic.shadow_state = kShadowRecorded;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (ic.shadow_state != kShadowRecorded) return 0;
    std::memcpy(ic.shadow_live, g_psx_icache_tv, sizeof ic.shadow_live);
    std::memcpy(g_psx_icache_tv, ic.shadow_recorded, sizeof ic.shadow_recorded);
    g_psx_icache_gen++;
    ic.shadow_state = kShadowReplaying;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (ic.shadow_state != kShadowReplaying) return;
    std::memcpy(g_psx_icache_tv, ic.shadow_live, sizeof ic.shadow_live);
    g_psx_icache_gen++;
    ic.shadow_state = kShadowIdle;
}

void psx_icache_shadow_abort(void) {
    if (ic.shadow_state == kShadowReplaying) std::memcpy(g_psx_icache_tv, ic.shadow_live, sizeof ic.shadow_live);
    g_psx_icache_gen++;
    ic.shadow_state = kShadowIdle;
}

} // extern "C"
