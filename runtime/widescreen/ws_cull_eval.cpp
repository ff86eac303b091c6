// The cull evaluators: what a guest instruction at a configured site
// yields so that objects in the side areas of the wide picture are kept,
// and the backdrop values with their ring. Inside guest execution on the
// main thread: scalar state, fixed tables, nothing allocates. Every answer
// is the instruction's own result while the margin is 0.
#include <cstdio>
#include <cstring>

#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_nclip.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_sites.h"

namespace {

// p / q with halves rounded away from zero (q > 0).
int64_t round_div(int64_t p, int64_t q) { return p >= 0 ? (p + q / 2) / q : -((q / 2 - p) / q); }

// The 16-bit immediate gets its sign back here: 0xFFF0 becomes -16. Callers that receive
// zero-extended immediates need this to reproduce the instruction's own result.
int32_t imm16(uint32_t imm) { return static_cast<int16_t>(imm & 0xFFFFu); }
uint32_t flag(bool b) { return b ? 1u : 0u; }

int32_t margin() { return psx_ws_x_margin(); }

// The split-screen case of the half width: half the display and what the
// target aspect adds to it, when that case applies.
bool split_case(int64_t *half, int64_t *extra) {
    // On false the outputs may be unset or hold an unusable pair, so a caller reads them only
    // after true. ws_config.den must not be 0; psx_ws_plane_nx checks that before calling.
    if (!ws_local_viewport_live()) return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 1 || (d.width & 1) || d.picture_height == 0) return false;
    *half = d.width / 2;
    // Rounded to the nearest pixel in 64 bits: a 320-pixel display at 16:9 gives (15360 + 18) / 36
    // = 427, so half is 160 and extra is 267.
    const int64_t wide = (static_cast<int64_t>(d.width) * ws_config.num * 3 + 2 * ws_config.den) / (4 * ws_config.den);
    *extra = (wide > *half ? wide : *half) - *half;
    return *extra > 1;
}

// psx_ws_backdrop_ring_note fills this by position, and its parameters come in a different order,
// so a change to the fields must be carried into that initializer.
struct BackdropRecord {
    uint32_t frame, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
};
// The evaluator's record: the interpreter's mark and the backdrop ring.
struct CullEval {
    // The next backdrop value comes from the interpreter, which writes its
    // own ring record (read and cleared by that value).
    bool bd_from_interp;
    // The size must stay a power of two, because slots are picked by masking the sequence number
    // with 511. bd_ring_seq counts every record written, not the slot in use.
    BackdropRecord bd_ring[512];
    uint32_t bd_ring_seq;
};
CullEval s_ce;

} // namespace

extern "C" {

// ---- Compares and branches ----------------------------------------------

uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm) {
    const int32_t m = margin();
    if (m <= 0) return flag(static_cast<int32_t>(v) < imm16(imm));
    // The upper bound moves right by M: with imm 320 and M = 53, 372 passes and 373 fails. The
    // 64-bit sum cannot overflow.
    return flag(static_cast<int64_t>(static_cast<int32_t>(v)) < static_cast<int64_t>(imm) + m);
}

// Counterpart of psx_ws_cull_slti for a left edge, so the bound moves down: imm 0xFFF0 (-16) with
// M = 53 tests v < -69.
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t imm) {
    const int32_t m = margin() > 0 ? margin() : 0;
    return flag(static_cast<int64_t>(static_cast<int32_t>(v)) < static_cast<int64_t>(imm16(imm)) - m);
}

// The sum holds for -M <= x < imm + M, as one unsigned compare.
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm) {
    const int32_t m = margin();
    if (m <= 0) return flag(v < static_cast<uint32_t>(imm16(imm)));
    // While widening only the low half of v counts, read as signed. With imm 320 and M = 53, x =
    // -53 gives 0 < 426 and x = 372 gives 425 < 426, while x = -54 wraps to a huge value and
    // fails.
    const uint32_t x = static_cast<uint32_t>(imm16(v));
    return flag(x + static_cast<uint32_t>(m) < imm + 2u * static_cast<uint32_t>(m));
}

uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t imm) {
    const int32_t m = margin();
    if (m <= 0) return flag(v < static_cast<uint32_t>(imm16(imm)));
    // The shifted value wraps at 16 bits, so the upper half of v has no influence. With M = 53,
    // -53 becomes 0 and passes, while -54 becomes 0xFFFF and fails a 426 limit.
    const int64_t moved = (v + static_cast<uint32_t>(m)) & 0xFFFFu;
    return flag(moved < 2 * static_cast<int64_t>(m) + imm16(imm));
}

// An x from -M to -1 no longer counts as negative. psx_ws_cull_bgez is the exact complement, so
// for one value and margin exactly one of the two branches is taken.
uint32_t psx_ws_cull_bltz(uint32_t v) {
    const int32_t m = margin() > 0 ? margin() : 0;
    return flag(static_cast<int64_t>(static_cast<int32_t>(v)) < -static_cast<int64_t>(m));
}

uint32_t psx_ws_cull_bgez(uint32_t v) {
    const int32_t m = margin() > 0 ? margin() : 0;
    return flag(static_cast<int64_t>(static_cast<int32_t>(v)) >= -static_cast<int64_t>(m));
}

// The compared value carries the x in its high half.
uint32_t psx_ws_cull_bltz_hi(uint32_t v) {
    const int32_t m = margin() > 0 ? margin() : 0;
    // The low half of v cannot change the answer: for x = -M it only adds to the bound, and for x
    // = -M - 1 even 0xFFFF leaves the word one below it.
    const int64_t bound = -static_cast<int64_t>(static_cast<uint16_t>(m)) * 65536;
    return flag(static_cast<int32_t>(v) < bound);
}

uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    const int32_t m = margin();
    if (m <= 0) return (imm & 0xFFFFu) << 16;
    // The bound sits in the upper half of the register and moves away from zero: 0x0140 (320) with
    // M = 53 yields 0x01750000 (373). A zero bound has no side to move to and stays.
    const int32_t h = imm16(imm);
    if (h > 0) return ((static_cast<uint32_t>(h + m)) & 0xFFFFu) << 16;
    if (h < 0) return static_cast<uint32_t>(h - m) << 16;
    return 0;
}

uint32_t psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt) {
    const int32_t m = margin();
    if (m <= 0) return flag(rs < rt);
    // Only the lower end is opened, to four margins left of zero; the upper limit rt stays. With M
    // = 53, x = -212 passes and -213 fails, whereas the unsigned compare would refuse both.
    const int64_t x = imm16(rs);
    return flag(x >= -4 * static_cast<int64_t>(m) && x < static_cast<int32_t>(rt));
}

uint32_t psx_ws_cull_keep_result(uint32_t vanilla, uint32_t keep) { return margin() > 0 ? flag(keep != 0) : vanilla; }

// Outside a keep site out is left untouched and the caller must use its own result. At a site the
// configured result replaces the computed one only while widening.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t *out) {
    const WsCullKeepSite *s = ws_cull_keep_find(pc, word);
    if (!s) return 0;
    if (out) *out = margin() > 0 ? s->result : vanilla;
    return 1;
}

// While widening only the bits in mask may reject: v = 1 with mask 2 gives 0, though the plain
// nonzero test gives 1.
uint32_t psx_ws_masked_reject(uint32_t v, uint32_t mask) { return flag(margin() > 0 ? (v & mask) != 0 : v != 0); }

uint32_t psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t v, uint32_t vanilla) {
    const WsMaskedRejectSite *s = ws_masked_reject_find(pc, word);
    if (!s || margin() <= 0) return vanilla;
    return flag((v & s->mask) != 0);
}

// rs and rt carry x and the width W in their high halves; the widened test
// is -M <= x < W + M, one unsigned compare.
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out) {
    if (!ws_packed_x_find(pc, word)) return 0;
    // A null out only asks whether the instruction is a site.
    if (!out) return 1;
    const int32_t m = margin();
    // The widened test needs empty low halves and a width of at most 1024; other operands get the
    // plain unsigned compare below.
    if (m > 0 && (rs & 0xFFFFu) == 0 && (rt & 0xFFFFu) == 0 && rt <= 0x0400FFFFu) {
        // A zero width accepts nothing in the plain compare. Without this case the widened test
        // would accept x from -M to M - 1.
        if (rt == 0) {
            *out = 0;
            return 1;
        }
        // A sum below zero turns into a huge unsigned value, which rejects x < -M without a second
        // compare.
        const uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(rs >> 16)) + m);
        *out = flag(x < static_cast<uint64_t>(rt >> 16) + 2u * static_cast<uint64_t>(m));
        return 1;
    }
    *out = flag(rs < rt);
    return 1;
}

namespace {
// Scales v by (m + e) / e, truncating towards zero and saturating to the int32 range: m = 53, e =
// 160 and v = 1000 give 1331. e must not be 0, which both callers ensure by requiring it to be
// positive.
uint32_t scale_by(int32_t m, uint32_t v, int32_t e) {
    const int64_t s = (static_cast<int64_t>(m) + e) * static_cast<int32_t>(v) / e;
    return static_cast<uint32_t>(static_cast<int32_t>(s < INT32_MIN ? INT32_MIN : s > INT32_MAX ? INT32_MAX : s));
}
} // namespace

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t *out) {
    const WsCullScaleSite *s = ws_cull_scale_find(pc, word);
    if (!s) return 0;
    if (!out) return 1;
    const int32_t m = ws_cull_margin_160(margin());
    if (m > 0 && s->half_extent > 0) {
        // Just one operand is the limit to widen, and the site's record says which; scaling both
        // would cancel the effect.
        if (s->operand_rt)
            rt = scale_by(m, rt, s->half_extent);
        else
            rs = scale_by(m, rs, s->half_extent);
    }
    // Function code 0x2A is SLT; any other word is compared unsigned, as SLTU does.
    const bool slt = (word & 63u) == 0x2Au;
    *out = slt ? flag(static_cast<int32_t>(rs) < static_cast<int32_t>(rt)) : flag(rs < rt);
    return 1;
}

// Works without a site lookup: the caller passes the half extent, and a zero one, or one that is
// negative as int32, leaves v unchanged.
uint32_t psx_ws_cull_scale(uint32_t v, uint32_t half_extent) {
    const int32_t m = psx_ws_x_margin_320(), e = static_cast<int32_t>(half_extent);
    return m > 0 && e > 0 ? scale_by(m, v, e) : v;
}

// ---- Bounds and loaded values -------------------------------------------

uint32_t psx_ws_screen_x_bound(uint32_t imm) {
    // Bounds move away from zero: with M = 53, 336 becomes 389 and -16 becomes -69. Zero stays, as
    // it could be either side's bound.
    const int32_t m = margin(), v = static_cast<int32_t>(imm);
    if (m <= 0 || v == 0) return imm;
    return static_cast<uint32_t>(v < 0 ? v - m : v + m);
}

uint32_t psx_ws_player_x_bound(uint32_t v) {
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0) return v;
    // Scales about zero by the widened width over 320: with a rescaled margin of 53, 160 becomes
    // 426 * 160 / 320 = 213. The product is formed in 64 bits.
    return static_cast<uint32_t>((static_cast<int64_t>(m) * 2 + 320) * static_cast<int32_t>(v) / 320);
}

int32_t psx_ws_activation_margin(void) {
    const int32_t m = margin();
    // The guard is added only while widening, so at M = 0 it cannot extend the activation range by
    // itself.
    return m > 0 ? m + ws_site_settings()->activation_guard_pixels : 0;
}

// The bound scales with the width ratio of the target aspect to 4:3, so it
// stays where it is at 4:3.
uint32_t psx_ws_depth_bound(uint32_t imm) {
    if (margin() <= 0 || ws_config.num <= 0 || ws_config.den <= 0) return imm;
    const int64_t v = static_cast<int32_t>(imm);
    // At 16:9 the factor is 48/36, so a bound of 900 becomes 1200. The check above keeps the
    // divisor positive, as round_div requires.
    return static_cast<uint32_t>(round_div(v * ws_config.num * 3, static_cast<int64_t>(ws_config.den) * 4));
}

// A side plane's normal x shrinks by the same ratio, which turns the plane
// outwards by the widened field of view.
uint32_t psx_ws_plane_nx(uint32_t nx) {
    if (margin() <= 0 || ws_config.num <= 0 || ws_config.den <= 0) return nx;
    const int64_t v = static_cast<int32_t>(nx);
    int64_t half = 0, extra = 0;
    if (split_case(&half, &extra)) {
        // The extra is cut to an even number, the same whole pixel count on each side.
        const int64_t r = half + 2 * (extra / 2);
        if (half < r) return static_cast<uint32_t>(round_div(v * half, r));
    }
    // At 16:9 the factor is 36/48, so a normal x of 4096 becomes 3072.
    return static_cast<uint32_t>(round_div(v * ws_config.den * 4, static_cast<int64_t>(ws_config.num) * 3));
}

// While widening the bound becomes the largest signed 32-bit value instead of moving by M.
uint32_t psx_ws_xclip_bound(uint32_t v) { return margin() > 0 ? 0x7FFFFFFFu : v; }

uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t width) {
    const int32_t m = margin();
    if (m <= 0) return v;
    // Only coordinates exactly on an edge move. With width 320 and M = 53, 0 becomes -53 and 320
    // becomes 373, while a clip edge at 100 stays inside the picture.
    if (v == 0) return static_cast<uint32_t>(-m);
    if (v == width) return width + static_cast<uint32_t>(m);
    return v;
}

// A game viewport exactly half the display (split screen in screen mode)
// widens by the squeeze ratio.
uint32_t psx_ws_local_viewport_width(uint32_t w) {
    if (ws_config.mode != 1 || !ws_config.local_viewport || !ws_vertical_split_live()) return w;
    const int64_t d = ws_disp_w(), v = static_cast<int32_t>(w);
    if (v <= 0 || 2 * v != d || ws_config.xnum <= 0) return w;
    // Rounds up so the widened viewport has no missing column: 160 with xnum/xden = 3/4 gives (640
    // + 2) / 3 = 214.
    return static_cast<uint32_t>((v * ws_config.xden + ws_config.xnum - 1) / ws_config.xnum);
}

// ---- Screen-XY folds ----------------------------------------------------

uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, WsReadWord read_word) {
    // Dropping the top three address bits makes the cached and uncached mirrors of the code match
    // the same site.
    const uint32_t a = pc & 0x1FFFFFFFu;
    int n = 0;
    const WsSxyCullSite *sites = ws_sxy_cull_sites(&n);
    for (int i = 0; i < n; i++) {
        const WsSxyCullSite &s = sites[i];
        // The numeric value of the kind is also the number of fold instructions in the record.
        const int count = static_cast<int>(s.kind);
        int at = -1;
        for (int k = 0; k < count && at < 0; k++)
            if (s.fold_address[k] == a && s.fold_expected[k] == word) at = k;
        if (at < 0) continue;
        // A matching AND alone is not enough, since guest memory can be reloaded with other code.
        // The consumer and the remaining folds must hold their expected words too; a null
        // read_word skips these checks.
        bool intact = !read_word || read_word(s.consumer_address) == s.consumer_expected;
        for (int k = 0; k < count && intact; k++)
            if (k != at && read_word && read_word(s.fold_address[k]) != s.fold_expected[k]) intact = false;
        if (intact) return s.vertex_reg[at];
    }
    return 0;
}

// Bit 15 of the fold says every vertex lies left of the screen; a vertex
// inside the left margin keeps the object.
uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex) {
    const uint32_t r = other & vertex;
    const int32_t m = margin();
    // Clearing the bit here is enough, because later ANDs of the fold cannot set it again. With M
    // = 53 a vertex at x = -40 clears it and one at -60 does not. The other bits, including the y
    // half, keep the plain AND result.
    if (m > 0 && (r & 0x8000u) && imm16(vertex) >= -m) return r & ~0x8000u;
    return r;
}

// ---- Native-wide NCLIP --------------------------------------------------

void gpu_ws_set_precise_nclip(int on) {
    // The flag is stored first so that gpu_pgxp_rederive_enable runs with the new setting in
    // place.
    ws_config.precise_nclip = on != 0;
    gpu_pgxp_rederive_enable();
}

int gpu_ws_precise_nclip_enabled(void) { return ws_config.precise_nclip && margin() > 0; }

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_site_settings()->nclip_rescues; }

// Replaces a branch decision taken on the NCLIP result with one taken on the native-wide sign.
// Every case without a usable answer falls back to vanilla.
uint32_t psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t v, uint32_t vanilla) {
    if (margin() <= 0 || !ws_config.precise_nclip || gpu_ws_present_native_43()) return vanilla;
    if (ws_nclip_zero_find(pc, word)) {
        // At a zero site only a result of exactly 0 is reconsidered; when the GTE side finds it
        // positive, the branch is not taken.
        if (v == 0 && gte_nclip_zero_positive(0, pc)) {
            ws_site_settings()->nclip_rescues++;
            return 0;
        }
        return vanilla;
    }
    // The lookup fills this in, and it selects whether the sign comes from the current or the
    // previous NCLIP.
    int previous = 0;
    if (!ws_nclip_find(pc, word, &previous)) return vanilla;
    int32_t s = 0;
    const int32_t mac0 = static_cast<int32_t>(v);
    const int known = previous ? gte_nclip_native_wide_previous_sign(mac0, &s) : gte_nclip_native_wide_sign(mac0, &s);
    if (!known) return vanilla;
    uint32_t taken;
    // The opcode is in the top six bits. The default case tells BGEZ from BLTZ by bit 16 of the
    // word.
    switch (word >> 26) {
    case 6: taken = flag(s <= 0); break; // BLEZ
    case 7: taken = flag(s > 0); break;  // BGTZ
    default: taken = (word & 0x10000u) ? flag(s >= 0) : flag(s < 0); break; // BGEZ, BLTZ
    }
    // Counts only decisions that really changed, not every site visited.
    if (taken != vanilla) ws_site_settings()->nclip_rescues++;
    return taken;
}

// ---- Backdrop values ----------------------------------------------------

int psx_ws_backdrop_preload(void) {
    return ws_site_settings()->auto_backdrop && ws_config.mode == 2 && !gpu_ws_present_native_43();
}

void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t k, uint32_t wc, uint32_t o, uint32_t fin, uint32_t ext,
                               uint32_t cam, uint32_t cnt, uint32_t base, uint32_t dl) {
    // The initializer follows the field order of BackdropRecord, not the parameter order. The mask
    // overwrites the oldest record once 512 are stored.
    s_ce.bd_ring[s_ce.bd_ring_seq & 511u] =
        BackdropRecord{static_cast<uint32_t>(s_frame_count), pc, o, fin, base, dl, k, wc, ext, cam, cnt};
    s_ce.bd_ring_seq++;
}

void psx_ws_backdrop_value_from_interp(void) { s_ce.bd_from_interp = true; }
int psx_ws_backdrop_value_pending_interp(void) { return s_ce.bd_from_interp ? 1 : 0; }

uint32_t psx_ws_backdrop_value(uint32_t v, uint32_t upper, uint32_t magnitude) {
    // Returning here leaves the interpreter's mark set, which psx_ws_backdrop_value_pending_interp
    // can then report.
    if (!psx_ws_backdrop_preload()) return v;
    const bool from_interp = s_ce.bd_from_interp;
    s_ce.bd_from_interp = false;
    const int64_t value = static_cast<int32_t>(v);
    // Negated in 64 bits, so the most negative 32-bit magnitude has a valid absolute value.
    const int64_t mag = static_cast<int32_t>(magnitude) < 0 ? -static_cast<int64_t>(static_cast<int32_t>(magnitude))
                                                             : static_cast<int32_t>(magnitude);
    int64_t result = value;
    // The setting picks the mode: -2 derives the shift from the margin, any other negative value
    // opens the limit fully, 0 leaves it alone and a positive value is a fixed shift.
    const int margin_px = ws_site_settings()->backdrop_margin;
    if (margin_px == -2) {
        const int64_t m = psx_ws_x_margin(), w = ws_disp_w();
        int64_t d = 0;
        if (m > 0 && mag != 0 && w > 0) {
            // The margin's share of the magnitude, rounded up: magnitude 512, M = 53 and width 320
            // give 85. The upper limit rises by it and the lower one falls, then the result is
            // held in 0..0x7FFF.
            d = (mag * m + w - 1) / w;
            if (d > 0x3FFF) d = 0x3FFF;
        }
        result = upper ? value + d : value - d;
        result = result < 0 ? 0 : result > 0x7FFF ? 0x7FFF : result;
    } else if (margin_px < 0) {
        result = upper ? 0x7FFF : 0;
    } else if (margin_px > 0) {
        result = upper ? value + margin_px : value - margin_px;
    }
    const uint32_t out = static_cast<uint32_t>(result);
    // Kind 2 marks an upper limit and 1 a lower one. Skipping this for the interpreter avoids a
    // second record of the same value.
    if (!from_interp) psx_ws_backdrop_ring_note(0, upper ? 2 : 1, static_cast<uint32_t>(mag), v, out, 0, 0, 0, 0, 0);
    return out;
}

// The x stored at a backdrop site, moved from the native view into the
// wide one about the view's centre.
uint32_t psx_ws_backdrop_x(uint32_t v) {
    const int64_t x = imm16(v);
    int base = 0, half = 0;
    const bool layout = ws_local_viewport_layout(&base, &half, nullptr, nullptr) != 0;
    if (!layout) base = 0;
    if (ws_config.mode == 2 && !gpu_ws_present_native_43()) {
        const int64_t w = ws_disp_w();
        if (w <= 0) return v;
        const int64_t g = w + 2 * static_cast<int64_t>(ws_nw_configured_offset()), h = w / 2;
        // Distance from the view's centre, scaled by wide over native width with halves rounded
        // away from zero. With w = 320, an offset of 53 and base 0, x = 0 becomes -53 and x = 320
        // becomes 373.
        const int64_t r = x - (base + h);
        const int64_t t = g * r;
        return static_cast<uint32_t>(base + h + (t >= 0 ? t + h : t - h) / w);
    }
    // The squeeze case: x is scaled about the centre by xnum/xden. On a 320-pixel display at 3/4,
    // x = 0 becomes 160 - 120 = 40.
    if (ws_config.xnum != ws_config.xden && (ws_config.mode == 0 || !gpu_ws_present_native_43())) {
        int64_t e;
        if (layout) {
            e = half / 2;
        } else {
            const int dw = ws_disp_w();
            // Without a display width the centre of a 320-pixel picture stands in.
            e = dw ? dw / 2 : 160;
        }
        const int64_t r = x - (base + e);
        return static_cast<uint32_t>(base + e + round_div(ws_config.xnum * r, ws_config.xden));
    }
    return static_cast<uint32_t>(x);
}

int psx_ws_backdrop_ring_json(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const uint32_t seq = s_ce.bd_ring_seq;
    const uint32_t n = seq < 512u ? seq : 512u;
    int len = std::snprintf(buffer, static_cast<size_t>(size), "\"seq\":%u,\"n\":%d,\"ents\":[", seq,
                            static_cast<int>(n));
    // A header that does not fit leaves a truncated but terminated string, and the returned length
    // is what the buffer holds.
    if (len < 0 || len >= size) return len < 0 ? 0 : size - 1;
    for (uint32_t i = 0; i < n; i++) {
        if (size - len < 200) break;
        // Runs from the oldest kept record to the newest. Unsigned arithmetic with the mask finds
        // the slot even after the ring has wrapped.
        const BackdropRecord &e = s_ce.bd_ring[(seq - n + i) & 511u];
        const int w = std::snprintf(
            buffer + len, static_cast<size_t>(size - len),
            "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
            "\"base\":\"%08x\",\"dl\":\"%08x\"}",
            i ? "," : "", e.frame, e.pc, static_cast<int>(e.k), static_cast<int>(e.wc), imm16(e.o), imm16(e.fin),
            static_cast<int>(e.ext), static_cast<int>(e.cam), static_cast<int>(e.cnt), e.base, e.dl);
        // A record that was cut off does not advance len, so the closing bracket below overwrites
        // its start.
        if (w < 0 || w >= size - len) break;
        len += w;
    }
    if (size - len >= 2) {
        buffer[len++] = ']';
        buffer[len] = '\0';
    }
    return len;
}

} // extern "C"
