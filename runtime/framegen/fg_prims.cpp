// The frame-generation primitive table, its hash and the HUD matcher.
#include "framegen/fg_prims.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps a growing table of primitives and finds which HUD elements moved between two such tables.
// hud_walk pairs the tables in drawing order and writes blended positions; fg_hud_lerp runs it on
// the caller's arrays, while fg_hud_match runs it on scratch copies and flags small primitives
// whose positions changed. The position arrays hold three entries per newer primitive, at 3 * i +
// v.
static_assert(sizeof(FgPrim) == 31 * 4, "a primitive record is 31 words");

namespace {

constexpr uint32_t kFirstCap = 1024;
// HUD elements are drawn in the same order each frame; a partner further
// than this many HUD candidates away is given up rather than searched for.
constexpr int kLookAhead = 8;
constexpr float kSmallHud = 48.0f;

// One forward pass: each newer HUD primitive looks for its partner (same key
// and view) among the next HUD primitives of the older table.
void hud_walk(const FgPrimList *newer, const FgPrimList *older, double t, float *x, float *y, float dist) {
    // The cursor only moves forward, so an older primitive is paired at most once.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < newer->count && cursor < older->count; i++) {
        const FgPrim &n = newer->p[i];
        if (!fg_prim_is_hud(&n)) continue;
        int misses = 0;
        uint32_t m = older->count;
        for (uint32_t j = cursor; j < older->count && misses < kLookAhead; j++) {
            const FgPrim &o = older->p[j];
            if (!fg_prim_is_hud(&o)) continue;
            if (o.key == n.key && o.view == n.view) {
                m = j;
                break;
            }
            misses++;
        }
        // A failed search leaves the cursor in place: with older A B and newer A X B, X finds
        // nothing and B still matches.
        if (m == older->count) continue;
        cursor = m + 1;
        const FgPrim &o = older->p[m];
        float d[6];
        bool moved = false, near = true;
        for (int v = 0; v < 3; v++) {
            d[v] = o.sx[v] - n.sx[v];
            d[3 + v] = o.sy[v] - n.sy[v];
        }
        for (float e : d) {
            // Written as a negation so that a NaN difference also counts as too far.
            if (!(std::fabs(e) <= dist)) near = false;
            if (e != 0) moved = true;
        }
        if (!near || !moved) continue;
        for (int v = 0; v < 3; v++) {
            // t runs from newer to older: with newer 100, older 92 and t 0.25 the result is 98.
            x[3 * i + v] = static_cast<float>(n.sx[v] + d[v] * t);
            y[3 * i + v] = static_cast<float>(n.sy[v] + d[3 + v] * t);
        }
    }
}

} // namespace

void fg_prims_reset(FgPrimList *t) { t->count = 0; }

void fg_prims_free(FgPrimList *t) {
    std::free(t->p);
    t->p = nullptr;
    t->count = t->cap = 0;
}

int fg_prims_add(FgPrimList *t, const FgPrim *p) {
    if (t->count == t->cap) {
        if (t->cap > UINT32_MAX / 2) return 0;
        const uint32_t cap = t->cap ? t->cap * 2 : kFirstCap;
        void *grown = std::realloc(t->p, static_cast<size_t>(cap) * sizeof(FgPrim));
        if (!grown) return 0;
        t->p = static_cast<FgPrim *>(grown);
        t->cap = cap;
    }
    t->p[t->count++] = *p;
    return 1;
}

// FNV-1a over each word's bytes, lowest first. The seed may be an earlier hash, which continues
// it.
uint32_t fg_hash(uint32_t seed, const uint32_t *words, uint32_t count) {
    uint32_t h = seed;
    for (uint32_t i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) {
            h ^= (words[i] >> (8 * b)) & 0xffu;
            h *= 16777619u;
        }
    return h;
}

// Only matched, moved primitives are written, so x and y must already hold the newer positions.
void fg_hud_lerp(const FgPrimList *newer, const FgPrimList *older, double t, float *x, float *y, float dist) {
    if (!newer || !older || !x || !y || !(t > 0 && t < 1)) return;
    hud_walk(newer, older, t, x, y, dist);
}

void fg_hud_match(const FgPrimList *newer, const FgPrimList *older, float dist, uint8_t *flags) {
    if (!newer || !flags) return;
    // Cleared first, so a missing older table or a failed allocation reads as no matches.
    std::memset(flags, 0, newer->count);
    if (!older || newer->count == 0) return;
    const size_t n = static_cast<size_t>(newer->count) * 3;
    float *x = static_cast<float *>(std::malloc(n * sizeof(float)));
    float *y = static_cast<float *>(std::malloc(n * sizeof(float)));
    if (x && y) {
        for (uint32_t i = 0; i < newer->count; i++)
            for (int v = 0; v < 3; v++) {
                x[3 * i + v] = newer->p[i].sx[v];
                y[3 * i + v] = newer->p[i].sy[v];
            }
        hud_walk(newer, older, 0.5, x, y, dist);
        for (uint32_t i = 0; i < newer->count; i++) {
            const FgPrim &p = newer->p[i];
            const auto [x0, x1] = std::minmax({p.sx[0], p.sx[1], p.sx[2]});
            const auto [y0, y1] = std::minmax({p.sy[0], p.sy[1], p.sy[2]});
            // Either side above the limit excludes a primitive: 48 by 16 passes, 49 by 16 does
            // not.
            if (x1 - x0 > kSmallHud || y1 - y0 > kSmallHud) continue;
            // The copies began equal to the table, so a difference means the walk found a moved
            // partner.
            for (int v = 0; v < 3; v++)
                if (x[3 * i + v] != p.sx[v] || y[3 * i + v] != p.sy[v]) flags[i] = 1;
        }
    }
    std::free(x);
    std::free(y);
}
