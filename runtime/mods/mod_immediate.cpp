// Immediate patch sites with their selectors, and draw-distance clamp
// sites. Both tables are sorted once when installed, so the interpreter's
// lookup is a binary search with no allocation.
#include "mods/mod_immediate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/game_config.h"
#include "exec/guest_hooks.h"

namespace {

// The module's state: the immediate sites and their selectors, whether the
// session is online, activating, or refused a selector online, and the
// clamp sites with the mod's switch (live while on with a site).
struct ImmediateState {
    // Kept sorted by physical address and then by expected word, because psx_mod_immediate_patch
    // finds its first candidate by binary search.
    std::vector<PsxModImmediateSite> sites;
    // One entry per group: 0 leaves the group's instructions as stored, and n picks values[n - 1]
    // of each site in the group.
    uint8_t selector[PSX_MOD_IMMEDIATE_GROUPS];
    bool online;
    bool activating;
    bool rejected_online;
    std::vector<DrawDistanceClamp> clamps;
    int clamp_on;
    int clamp_live;
};
ImmediateState s_imm;

// Recomputes the live flag from both inputs, a non-zero selector and an installed site, so it has
// to run after either of them changes.
void update_live() {
    bool any = false;
    for (uint8_t s : s_imm.selector) any = any || s != 0;
    g_psx_mod_counts.immediate_live = any && !s_imm.sites.empty() ? 1u : 0u;
}

void clear_selectors() {
    std::memset(s_imm.selector, 0, sizeof s_imm.selector);
    g_psx_mod_counts.immediate_live = 0;
}

} // namespace

extern "C" {

int psx_mod_immediate_set_sites(const PsxModImmediateSite *sites, int count) {
    s_imm.sites.clear();
    if (sites && count > 0) {
        if (count > PSX_MOD_IMMEDIATE_MAX_SITES) {
            std::fprintf(stderr, "quorvalen: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                         PSX_MOD_IMMEDIATE_MAX_SITES);
            count = PSX_MOD_IMMEDIATE_MAX_SITES;
        }
        for (int i = 0; i < count; i++) {
            PsxModImmediateSite site = sites[i];
            // The group bound protects the later index into selector, and a site needs 1 to 15
            // values because selectors stop at 15. A site that fails is skipped without a message,
            // so the returned number can be smaller than count.
            if (site.group >= PSX_MOD_IMMEDIATE_GROUPS || site.count < 1 || site.count > 15) continue;
            // Dropping the segment bits makes 0x80012340 and 0xA0012340 both 0x00012340, the form
            // the lookup reduces pc to.
            site.address &= 0x1fffffffu;
            s_imm.sites.push_back(site);
        }
        // Stable, so of two sites with the same address and expected word the one listed first
        // stays first and wins the lookup.
        std::stable_sort(s_imm.sites.begin(), s_imm.sites.end(),
                         [](const PsxModImmediateSite &a, const PsxModImmediateSite &b) {
                             return a.address != b.address ? a.address < b.address : a.expected < b.expected;
                         });
    }
    update_live();
    return static_cast<int>(s_imm.sites.size());
}

int psx_mod_immediate_site_count(void) { return static_cast<int>(s_imm.sites.size()); }

void psx_mod_immediate_reset(void) {
    s_imm.rejected_online = false;
    clear_selectors();
    s_imm.online = false;
    s_imm.activating = false;
}

// Starts with all selectors off and setting them locked until activation begins. The installed
// sites stay.
void psx_mod_immediate_begin_session(int online) {
    s_imm.rejected_online = false;
    s_imm.activating = false;
    clear_selectors();
    s_imm.online = online != 0;
}

void psx_mod_immediate_begin_activation(void) { s_imm.activating = true; }

void psx_mod_immediate_end_activation(void) { s_imm.activating = false; }

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= PSX_MOD_IMMEDIATE_GROUPS || selector > 15 || !s_imm.activating) return 0;
    // The refusal is remembered until the next session start or reset, and
    // psx_mod_immediate_session_valid reports it. Selector 0 is still accepted online.
    if (s_imm.online && selector != 0) {
        s_imm.rejected_online = true;
        return 0;
    }
    s_imm.selector[group] = static_cast<uint8_t>(selector);
    update_live();
    // The selector is stored even when this answers 0 for lack of sites; sites installed later
    // pick it up through update_live.
    return s_imm.sites.empty() ? 0 : 1;
}

int psx_mod_immediate_selector(uint32_t group) { return group < PSX_MOD_IMMEDIATE_GROUPS ? s_imm.selector[group] : 0; }

int psx_mod_immediate_select(uint32_t group) { return psx_mod_immediate_selector(group); }

int psx_mod_immediate_session_valid(void) { return s_imm.rejected_online ? 0 : 1; }

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & 0x1fffffffu;
    auto it = std::lower_bound(s_imm.sites.begin(), s_imm.sites.end(), phys,
                               [](const PsxModImmediateSite &s, uint32_t a) { return s.address < a; });
    // Sites may share an address with different expected words, so only the one that matches the
    // fetched word applies.
    for (; it != s_imm.sites.end() && it->address == phys; ++it) {
        if (it->expected != word) continue;
        const uint32_t s = s_imm.selector[it->group];
        // A selector beyond this site's own number of values leaves the instruction unpatched.
        if (s == 0 || s > it->count) return word;
        // Only the low half changes: word 0x24020010 with the value 0x0020 runs as 0x24020020.
        return (word & 0xffff0000u) | it->values[s - 1];
    }
    return word;
}

int psx_draw_distance_set_clamp_sites(const DrawDistanceClamp *sites, int count) {
    s_imm.clamps.clear();
    if (!sites || count <= 0) {
        // The mod's switch in clamp_on is left alone, so sites installed later go live at once if
        // it is on.
        s_imm.clamp_live = 0;
        return 0;
    }
    if (count > PSX_DRAW_DISTANCE_MAX_CLAMPS) {
        std::fprintf(stderr, "quorvalen: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                     PSX_DRAW_DISTANCE_MAX_CLAMPS);
        count = PSX_DRAW_DISTANCE_MAX_CLAMPS;
    }
    s_imm.clamps.assign(sites, sites + count);
    for (DrawDistanceClamp &c : s_imm.clamps) c.address &= 0x1fffffffu;
    std::stable_sort(s_imm.clamps.begin(), s_imm.clamps.end(),
                     [](const DrawDistanceClamp &a, const DrawDistanceClamp &b) { return a.address < b.address; });
    s_imm.clamp_live = s_imm.clamp_on ? 1 : 0;
    return count;
}

int psx_draw_distance_clamp_site_count(void) { return static_cast<int>(s_imm.clamps.size()); }

const DrawDistanceClamp *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & 0x1fffffffu;
    auto it = std::lower_bound(s_imm.clamps.begin(), s_imm.clamps.end(), phys,
                               [](const DrawDistanceClamp &c, uint32_t a) { return c.address < a; });
    return it != s_imm.clamps.end() && it->address == phys && it->expected == word ? &*it : nullptr;
}

// Remembers the switch even without sites; the result tells whether there are sites for it to act
// on.
int psx_mod_set_draw_distance_clamp(int on) {
    s_imm.clamp_on = on ? 1 : 0;
    s_imm.clamp_live = s_imm.clamp_on && !s_imm.clamps.empty() ? 1 : 0;
    return s_imm.clamps.empty() ? 0 : 1;
}

int psx_mod_draw_distance_clamp_enabled(void) { return s_imm.clamp_on; }

int psx_draw_distance_clamp_live(void) { return s_imm.clamp_live; }

} // extern "C"
