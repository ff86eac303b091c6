// NCLIP precision: after each native NCLIP, the winding of the same
// triangle from the precise screen shadows, the projective culling and
// override, and the per-site and per-function statistics that the branch
// queries and the NCLIP command keep.
#include "gte/gte_nclip.h"

#include <cstdlib>

#include "diag/debug_server.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_precision.h"
#include "gte/gte_projection.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "widescreen/widescreen.h"

namespace {

// Takes the winding value of a native NCLIP, works out the winding again from finer shadows of the
// same three screen points, and returns the native value or a corrected one. gte_nclip_precision
// must run first, because it leaves a record of the last and the previous result. The branch
// queries then accept that record only if the value they are given equals the recorded one, and
// otherwise fall back to the plain sign or to no answer. A change of geometry generation makes the
// recorded precise signs unusable.
int (*s_shadow_query)(void);
int shadow_run() { return s_shadow_query ? s_shadow_query() : 0; }

// native is stored after the culling of step 1 but before the override of step 4, so a value
// replaced in step 4 no longer equals it.
struct NclipRecord {
    int32_t native;
    uint8_t precise_valid;
    int8_t precise_sign;
    uint8_t horizontal_saturated;
    uint32_t generation;
};

constexpr int kStatSlots = 256;

// The module's state: the last and previous NCLIP, the zero-safe latch,
// the exact-sign switch, the precise counters and the per-site and
// per-function statistics.
struct Nclip {
    NclipRecord last{}, previous{};
    uint8_t last_zero_safe = 0;
    int32_t exact_enabled = 1;
    uint64_t precise_hits = 0, fallbacks = 0, disagreements = 0;
    GteNclipStat site[kStatSlots] = {}, func[kStatSlots] = {};
    uint32_t site_dropped = 0, func_dropped = 0;
};
Nclip s_nc;

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

// While this holds, precise signs are neither computed nor counted, so a trial run leaves the
// statistics alone.
bool quiet() { return gte_precision_speculative_active() || gte_replay_sandbox_active(); }

// The record of key in an open-addressed table, or null when full.
GteNclipStat *stat_slot(GteNclipStat *table, uint32_t *dropped, uint32_t key) {
    // Key 0 marks an empty slot, so a site of 0 is counted under 1.
    if (key == 0)
        key = 1;
    // The top 8 bits of the product give a start from 0 to 255, which ties the shift to
    // kStatSlots; key 1 starts at 0x9E, slot 158. The mask below also needs a power of two.
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (int i = 0; i < kStatSlots; ++i) {
        GteNclipStat &s = table[(start + static_cast<uint32_t>(i)) & (kStatSlots - 1)];
        if (s.key == key)
            return &s;
        // An empty slot proves the key absent, since records are never removed singly; the tables
        // are only cleared whole.
        if (s.key == 0) {
            s.key = key;
            return &s;
        }
    }
    (*dropped)++;
    return nullptr;
}

// third counts the queries answered without the precise sign.
void note_site(uint32_t site, bool disagreed, bool third) {
    GteNclipStat *s = stat_slot(s_nc.site, &s_nc.site_dropped, site);
    if (!s)
        return;
    s->calls++;
    if (disagreed)
        s->disagreements++;
    if (third)
        s->third++;
    s->frame = static_cast<uint32_t>(s_frame_count);
}

// Records come out in hash order, not by site or count. With a null out the call just counts them,
// up to capacity.
int32_t copy_stats(const GteNclipStat *table, GteNclipStat *out, int32_t capacity) {
    if (capacity < 1)
        return 0;
    int32_t n = 0;
    for (int i = 0; i < kStatSlots && n < capacity; ++i)
        if (table[i].key) {
            if (out)
                out[n] = table[i];
            n++;
        }
    return n;
}

int16_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Answers only for a triangle whose x was clamped on the native side. On a return of 0, *sign is
// left untouched.
int wide_sign(const NclipRecord &r, int32_t native, int32_t *sign) {
    if (quiet() || !r.precise_valid || !r.horizontal_saturated || r.native != native ||
        r.generation != gte_geometry_generation())
        return 0;
    if (sign)
        *sign = r.precise_sign;
    return 1;
}

} // namespace

int32_t gte_nclip_precision(Quorvalen::GTE::GTEState &s, int32_t native_mac0) {
    int32_t m = native_mac0;
    const bool q = quiet();

    // 1. Projective culling from the precise area.
    if (gte_geometry_correction_enabled() && !q && !shadow_run()) {
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(s.SXY0, s.SXY1, s.SXY2, &p) && sign_of(p) != 0 && sign_of(p) != sign_of(m)) {
            const int culling = pgxp_culling();
            if (culling) {
                // Negating in unsigned arithmetic keeps the most negative int64 from overflowing.
                const uint64_t mag = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
                // Rounds to the nearest whole unit of 2^32: 0x180000000, or 1.5, becomes 2. The
                // limits below keep the result within int32 and above zero, so a tiny p of -5
                // still gives -1 and keeps its sign.
                uint64_t r = (mag + 0x80000000ull) >> 32;
                if (r > 0x7FFFFFFFull)
                    r = 0x7FFFFFFFull;
                if (r == 0)
                    r = 1;
                m = p < 0 ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
            }
            // The disagreement is reported even when culling is off and m stays unchanged.
            pgxp_note_nclip(1, culling);
        }
    }

    // 2. History.
    s_nc.previous = s_nc.last;
    s_nc.previous.precise_valid = s_nc.last.precise_valid && !q;
    // The new record starts without a precise sign, so a failed shadow lookup below cannot leave
    // the old triangle's sign attached to this value.
    s_nc.last = NclipRecord{m, 0, 0, 0, s_nc.last.generation};
    s_nc.last_zero_safe = 0;

    // 3. The precise winding.
    const bool wanted = gpu_ws_precise_nclip_enabled() && !q;
    const uint32_t sxy[3] = {s.SXY0, s.SXY1, s.SXY2};
    int32_t px[3], py[3];
    bool have = wanted;
    for (int k = 0; k < 3 && have; ++k)
        have = pgxp_get_gte_sxy_checked(static_cast<uint32_t>(k), sxy[k], 1, &px[k], &py[k]) != 0;
    if (have) {
        s_nc.precise_hits++;
        // The cross product of the edges from vertex 0, widened before subtracting so the
        // differences cannot wrap. Points (0,0), (1,0), (0,1) give a positive d.
        const int64_t d = (int64_t{px[1]} - px[0]) * (int64_t{py[2]} - py[0]) -
                          (int64_t{py[1]} - py[0]) * (int64_t{px[2]} - px[0]);
        s_nc.last.precise_sign = static_cast<int8_t>(sign_of(d));
        s_nc.last.precise_valid = 1;
        s_nc.last.generation = gte_geometry_generation();
        const uint32_t h = gte_h_scaled(s.H);
        const uint16_t z[3] = {s.SZ1, s.SZ2, s.SZ3};
        bool all_match = true, any_saturated = false, all_inside = true, at_limit = false;
        for (int k = 0; k < 3; ++k) {
            const int32_t sx = lo16(sxy[k]), sy = hi16(sxy[k]);
            // The shadows are 16.16, so these limits are 1024 and -1024. A native x of 0x3FF with
            // a shadow of 1280.0 counts as clamped, not as a mismatch.
            const bool saturated = (sx == 0x3FF && px[k] > 0x3FFFFFF) || (sx == -0x400 && px[k] < -0x4000000);
            const int32_t ix = px[k] >> 16;
            // Checks that the shadow describes the native vertex: whole parts must agree, except
            // for a clamped x, and the depth must be nonzero and at least half of h.
            const bool match = sy == (py[k] >> 16) && ix >= -0xFFF && ix <= 0xFFF && z[k] >= (h >> 1) && z[k] != 0 &&
                               (saturated || sx == ix);
            // Stricter than the match: coordinates must lie off the limits, and depth must exceed
            // half of h. With h 200 and z 100 the match can pass, but this fails.
            const bool inside = sx >= -0x3FF && sx <= 0x3FE && sy >= -0x3FF && sy <= 0x3FE && h < 2u * z[k];
            all_match = all_match && match;
            any_saturated = any_saturated || saturated;
            all_inside = all_inside && inside;
            if (sx == -0x400 || sx == 0x3FF || sy == -0x400 || sy == 0x3FF)
                at_limit = true;
        }
        s_nc.last.horizontal_saturated = all_match && any_saturated;
        // A zero result may be overruled later only if no vertex was clamped, mismatched or at a
        // limit.
        s_nc.last_zero_safe = all_match && !any_saturated && all_inside && m == 0;
        // A native zero counts as a disagreement whenever d is not zero.
        const bool disagreed = (d > 0 && m <= 0) || (d < 0 && m >= 0);
        if (disagreed)
            s_nc.disagreements++;
        GteNclipStat *f = stat_slot(s_nc.func, &s_nc.func_dropped, g_debug_last_store_pc);
        if (f) {
            f->calls++;
            if (disagreed)
                f->disagreements++;
            // Here third counts triangles with a coordinate at a limit, unlike in the site table.
            if (at_limit)
                f->third++;
            f->frame = static_cast<uint32_t>(s_frame_count);
        }
    } else if (wanted) {
        s_nc.fallbacks++;
    }

    // 4. The projective override of a render pass.
    if (gte_render_pose_projective() && gpu_render_projective_enabled()) {
        PGXPProjection pt[3];
        bool all = true;
        for (int k = 0; k < 3 && all; ++k)
            all = pgxp_get_gte_projection(static_cast<uint32_t>(k), sxy[k], &pt[k]) != 0;
        if (all) {
            const double a[3] = {pt[0].x, pt[0].y, pt[0].w}, b[3] = {pt[1].x, pt[1].y, pt[1].w};
            const double c[3] = {pt[2].x, pt[2].y, pt[2].w};
            // The determinant of the (x, y, w) rows gives the winding without dividing by w. Rows
            // (0,0,1), (1,0,1), (0,1,1) give 1.
            const double w = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                             a[2] * (b[0] * c[1] - b[1] * c[0]);
            const int ws = (w > 0) - (w < 0);
            // Only the sign matters here, so m becomes 1 or -1 and its magnitude is lost.
            if (ws != 0 && ws != sign_of(m))
                m = ws;
        }
    }
    return m;
}

extern "C" {

// A null pointer removes the query, and shadow_run then reports 0.
void gte_nclip_set_shadow_query(int (*shadow_run_active)(void)) { s_shadow_query = shadow_run_active; }

void gte_nclip_clear_zero_safe(void) { s_nc.last_zero_safe = 0; }

// The recorded values and the counters stay; only the precise signs and the zero latch lose their
// validity.
void gte_nclip_generation_advanced(void) {
    s_nc.last.precise_valid = 0;
    s_nc.previous.precise_valid = 0;
    s_nc.last_zero_safe = 0;
}

int gte_nclip_exact_sign(int32_t native_mac0, uint32_t site) {
    // The value must equal the recorded one, otherwise the caller is testing some other result and
    // gets its plain sign.
    const bool used = s_nc.exact_enabled && s_nc.last.precise_valid && native_mac0 == s_nc.last.native;
    const int result = used ? s_nc.last.precise_sign : sign_of(native_mac0);
    if (!quiet())
        note_site(site, used && result != sign_of(native_mac0), !used);
    return result;
}

// Answers 1 only when a native zero hides a triangle whose precise winding is positive; a negative
// or zero winding gives 0.
int gte_nclip_zero_positive(int32_t native_mac0, uint32_t site) {
    bool applies = native_mac0 == 0 && s_nc.last.native == 0 && s_nc.exact_enabled &&
                   gpu_ws_precise_nclip_enabled() && s_nc.last.precise_valid && s_nc.last_zero_safe &&
                   s_nc.last.generation == gte_geometry_generation();
    // Leaves before the shadow query and the site count, so a quiet run has no effect on either.
    if (applies && quiet())
        return 0;
    if (applies && shadow_run())
        applies = false;
    const int answer = applies && s_nc.last.precise_sign > 0;
    if (!quiet())
        note_site(site, applies && answer, !applies);
    return answer;
}

int gte_nclip_native_wide_sign(int32_t native_mac0, int32_t *sign) { return wide_sign(s_nc.last, native_mac0, sign); }

int gte_nclip_native_wide_previous_sign(int32_t native_mac0, int32_t *sign) {
    return wide_sign(s_nc.previous, native_mac0, sign);
}

void gte_nclip_exact_set_enabled(int32_t on) { s_nc.exact_enabled = on ? 1 : 0; }
int32_t gte_nclip_exact_enabled(void) { return s_nc.exact_enabled; }

void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements) {
    if (hits)
        *hits = s_nc.precise_hits;
    if (fallbacks)
        *fallbacks = s_nc.fallbacks;
    if (disagreements)
        *disagreements = s_nc.disagreements;
}

int32_t gte_nclip_site_stats(GteNclipStat *out, int32_t capacity) { return copy_stats(s_nc.site, out, capacity); }
int32_t gte_nclip_func_stats(GteNclipStat *out, int32_t capacity) { return copy_stats(s_nc.func, out, capacity); }

// This also turns the exact sign back on, but the shadow query stays set because it lives outside
// s_nc.
void gte_nclip_reset(void) { s_nc = Nclip{}; }

// Clears just the two tables and their drop counts; the precise counters and the NCLIP history
// carry on.
void gte_nclip_stats_reset(void) {
    for (int i = 0; i < kStatSlots; ++i)
        s_nc.site[i] = s_nc.func[i] = GteNclipStat{};
    s_nc.site_dropped = s_nc.func_dropped = 0;
}

uint32_t gte_nclip_site_dropped(void) { return s_nc.site_dropped; }
uint32_t gte_nclip_func_dropped(void) { return s_nc.func_dropped; }

} // extern "C"
