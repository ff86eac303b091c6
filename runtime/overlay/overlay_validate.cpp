// RAM checks of overlay code. Only reads RAM; runs on the emulation thread
// inside dispatch, so it allocates nothing.
#include "overlay/overlay_validate.h"

#include <string.h>

#include "cdrom/checksum.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
uint32_t s_last_crc;

bool in_ram(uint32_t start, uint32_t len) {
    uint32_t phys = start & kPhysMask;
    if ((phys & 0x1F800000u) || len == 0) return false;
    return static_cast<uint64_t>(phys & g_psx_ram_mask) + len <= psx_ram_size();
}

uint32_t ram_word(uint32_t phys) {
    uint32_t w;
    memcpy(&w, memory_get_ram_ptr() + (phys & g_psx_ram_mask), 4);
    return w;
}

// The transfers whose delay slot the native form must see.
bool is_jump_or_branch(uint32_t w) {
    uint32_t op = w >> 26, rt = (w >> 16) & 31u;
    if (op == 0) return (w & 63u) == 8 || (w & 63u) == 9;
    if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    return op >= 2 && op <= 7;
}

// Encodings the native form does not take at all.
bool is_refused(uint32_t w) {
    uint32_t op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u;
    if (op == 1) return !(rt == 0 || rt == 1 || rt == 16 || rt == 17);
    if (op >= 16 && op <= 19) return rs == 8;
    return op >= 20 && op <= 23;
}

bool inside(uint32_t phys, const uint32_t *starts, const uint32_t *lens, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        uint64_t s = starts[i] & kPhysMask;
        if (phys >= s && phys < s + lens[i]) return true;
    }
    return false;
}

}  // namespace

extern "C" {

uint32_t overlay_ranges_pagegen_sum(const uint32_t *starts, const uint32_t *lens, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; i++)
        if (in_ram(starts[i], lens[i])) sum += overlay_watch_pagegen_sum(starts[i] & kPhysMask & g_psx_ram_mask, lens[i]);
    return sum;
}

int overlay_ranges_crc(const uint32_t *starts, const uint32_t *lens, int32_t n, uint32_t *crc) {
    uint32_t c = 0xFFFFFFFFu;
    for (int32_t i = 0; i < n; i++) {
        if (!in_ram(starts[i], lens[i])) return 0;
        c = crc32_update(c, memory_get_ram_ptr() + (starts[i] & kPhysMask & g_psx_ram_mask), lens[i]);
    }
    *crc = ~c;
    return 1;
}

int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lens, int32_t n) {
    if (n < 1 || n > OVERLAY_MAN_MAX_RANGES) return 0;
    for (int32_t i = 0; i < n; i++) {
        uint32_t phys = starts[i] & kPhysMask;
        if (lens[i] < 4 || (phys & 3u) || (lens[i] & 3u) || phys >= OVERLAY_MAN_PHYS_LIMIT || !in_ram(phys, lens[i]))
            return 0;
    }
    for (int32_t i = 0; i < n; i++) {
        uint32_t phys = starts[i] & kPhysMask;
        for (uint32_t off = 0; off < lens[i]; off += 4) {
            uint32_t w = ram_word(phys + off);
            if (is_refused(w)) return 0;
            if (!is_jump_or_branch(w)) continue;
            uint32_t slot = phys + off + 4;
            if (slot >= OVERLAY_MAN_PHYS_LIMIT || !inside(slot, starts, lens, n)) return 0;
            uint32_t d = ram_word(slot);
            if (is_jump_or_branch(d) || is_refused(d)) return 0;
        }
    }
    return 1;
}

int lazy_man_matches(overlay_lazy_entry *e) {
    const overlay_man_entry &m = e->man;
    if (!man_structurally_valid(&m)) {
        e->state = OVERLAY_LAZY_MISMATCHED;
        return 0;
    }
    int32_t sum = static_cast<int32_t>(overlay_ranges_pagegen_sum(m.start, m.len, m.nranges));
    if (sum == e->gen_sum && e->state == OVERLAY_LAZY_MISMATCHED) return 0;
    if (sum == e->gen_sum && e->state == OVERLAY_LAZY_MATCHED) return 1;
    uint32_t crc = 0;
    int ok = overlay_ranges_crc(m.start, m.len, m.nranges, &crc);
    e->gen_sum = sum;
    s_last_crc = ok ? crc : 0;
    bool match = ok && crc == m.crc && ranges_delay_slots_hashed(m.start, m.len, m.nranges);
    e->state = match ? OVERLAY_LAZY_MATCHED : OVERLAY_LAZY_MISMATCHED;
    return match ? 1 : 0;
}

uint32_t overlay_validate_last_crc(void) { return s_last_crc; }

int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum) {
    for (int32_t ci = 0; ci < overlay_cache_count(); ci++) {
        const overlay_cache_entry *c = overlay_cache_entry_at(ci);
        if (c->region != region || c->checksum != checksum) continue;
        if (!c->manifest_accepted || c->load_failed || c->manifest_count <= 0 ||
            c->indexed_count != c->manifest_count)
            continue;
        bool all = true;
        for (int32_t li = overlay_lazy_file_head(ci); li >= 0 && all; li = overlay_lazy_at(li)->next_same_file)
            all = lazy_man_matches(overlay_lazy_at(li)) != 0;
        if (all) return 1;
    }
    return 0;
}

}  // extern "C"
