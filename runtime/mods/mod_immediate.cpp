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

extern "C" {
int g_psx_draw_distance_clamp_live;
}

namespace {

std::vector<PsxModImmediateSite> s_sites;
uint8_t s_selector[PSX_MOD_IMMEDIATE_GROUPS];
bool s_online;
bool s_activating;
bool s_rejected_online;

std::vector<DrawDistanceClamp> s_clamps;
int s_clamp_on;

void update_live() {
    bool any = false;
    for (uint8_t s : s_selector) any = any || s != 0;
    g_psx_mod_immediate_live = any && !s_sites.empty() ? 1u : 0u;
}

void clear_selectors() {
    std::memset(s_selector, 0, sizeof s_selector);
    g_psx_mod_immediate_live = 0;
}

} // namespace

extern "C" {

int psx_mod_immediate_set_sites(const PsxModImmediateSite *sites, int count) {
    s_sites.clear();
    if (sites && count > 0) {
        if (count > PSX_MOD_IMMEDIATE_MAX_SITES) {
            std::fprintf(stderr, "quorvalen: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                         PSX_MOD_IMMEDIATE_MAX_SITES);
            count = PSX_MOD_IMMEDIATE_MAX_SITES;
        }
        for (int i = 0; i < count; i++) {
            PsxModImmediateSite site = sites[i];
            if (site.group >= PSX_MOD_IMMEDIATE_GROUPS || site.count < 1 || site.count > 15) continue;
            site.address &= 0x1fffffffu;
            s_sites.push_back(site);
        }
        std::stable_sort(s_sites.begin(), s_sites.end(), [](const PsxModImmediateSite &a, const PsxModImmediateSite &b) {
            return a.address != b.address ? a.address < b.address : a.expected < b.expected;
        });
    }
    update_live();
    return static_cast<int>(s_sites.size());
}

int psx_mod_immediate_site_count(void) { return static_cast<int>(s_sites.size()); }

void psx_mod_immediate_reset(void) {
    s_rejected_online = false;
    clear_selectors();
    s_online = false;
    s_activating = false;
}

void psx_mod_immediate_begin_session(int online) {
    s_rejected_online = false;
    s_activating = false;
    clear_selectors();
    s_online = online != 0;
}

void psx_mod_immediate_begin_activation(void) { s_activating = true; }

void psx_mod_immediate_end_activation(void) { s_activating = false; }

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= PSX_MOD_IMMEDIATE_GROUPS || selector > 15 || !s_activating) return 0;
    if (s_online && selector != 0) {
        s_rejected_online = true;
        return 0;
    }
    s_selector[group] = static_cast<uint8_t>(selector);
    update_live();
    return s_sites.empty() ? 0 : 1;
}

int psx_mod_immediate_selector(uint32_t group) { return group < PSX_MOD_IMMEDIATE_GROUPS ? s_selector[group] : 0; }

int psx_mod_immediate_select(uint32_t group) { return psx_mod_immediate_selector(group); }

int psx_mod_immediate_session_valid(void) { return s_rejected_online ? 0 : 1; }

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & 0x1fffffffu;
    auto it = std::lower_bound(s_sites.begin(), s_sites.end(), phys,
                               [](const PsxModImmediateSite &s, uint32_t a) { return s.address < a; });
    for (; it != s_sites.end() && it->address == phys; ++it) {
        if (it->expected != word) continue;
        const uint32_t s = s_selector[it->group];
        if (s == 0 || s > it->count) return word;
        return (word & 0xffff0000u) | it->values[s - 1];
    }
    return word;
}

int psx_draw_distance_set_clamp_sites(const DrawDistanceClamp *sites, int count) {
    s_clamps.clear();
    if (!sites || count <= 0) {
        g_psx_draw_distance_clamp_live = 0;
        return 0;
    }
    if (count > PSX_DRAW_DISTANCE_MAX_CLAMPS) {
        std::fprintf(stderr, "quorvalen: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                     PSX_DRAW_DISTANCE_MAX_CLAMPS);
        count = PSX_DRAW_DISTANCE_MAX_CLAMPS;
    }
    s_clamps.assign(sites, sites + count);
    for (DrawDistanceClamp &c : s_clamps) c.address &= 0x1fffffffu;
    std::stable_sort(s_clamps.begin(), s_clamps.end(),
                     [](const DrawDistanceClamp &a, const DrawDistanceClamp &b) { return a.address < b.address; });
    g_psx_draw_distance_clamp_live = s_clamp_on ? 1 : 0;
    return count;
}

int psx_draw_distance_clamp_site_count(void) { return static_cast<int>(s_clamps.size()); }

const DrawDistanceClamp *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & 0x1fffffffu;
    auto it = std::lower_bound(s_clamps.begin(), s_clamps.end(), phys,
                               [](const DrawDistanceClamp &c, uint32_t a) { return c.address < a; });
    return it != s_clamps.end() && it->address == phys && it->expected == word ? &*it : nullptr;
}

int psx_mod_set_draw_distance_clamp(int on) {
    s_clamp_on = on ? 1 : 0;
    g_psx_draw_distance_clamp_live = s_clamp_on && !s_clamps.empty() ? 1 : 0;
    return s_clamps.empty() ? 0 : 1;
}

int psx_mod_draw_distance_clamp_enabled(void) { return s_clamp_on; }

} // extern "C"
