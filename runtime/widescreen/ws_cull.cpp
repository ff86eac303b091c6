// The margin the cull answers share, angle widening and the aspect cone.
// Runs inside guest execution on the main thread: scalar state, fixed
// tables, nothing allocates.
#include "widescreen/ws_cull.h"

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "psx_cpu.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_site_hooks.h"
#include "widescreen/ws_sites.h"

namespace {

// Turns the display timing and the aspect settings into a margin in pixels, then uses that margin
// to relax the game's own visibility tests. The half width and the margin feed two consumers: one
// widens a field-of-view angle, the other re-decides whether an object the game rejected lies
// inside a cone stretched sideways. Both first rescale the margin to a 160-pixel half width and
// hand back the game's value when it comes to zero or less. The cone path also keeps latches per
// site and object in s_cull, so its answer depends on earlier calls; configuring the sites or
// resetting wipes them.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Indexes into the counters of both the whole cone and each site. The debug getter copies a site's
// counters raw, so reordering these changes what its reader sees.
enum { kCalls, kIdentity, kVanillaKeep, kVisibleKeep, kGuardKeep, kHysteresisKeep, kOutsideReject, kQueueReject };

// Remembers whether an object was last kept at a site. An object of 0 marks a free slot, which is
// why zeroing the table empties it.
struct ConeLatch {
    uint32_t site, object, frame;
    uint8_t latched;
};

// The aspect cone: its sites and their shared configuration, the
// per-object latches and the counters, all set anew with the sites.
struct ConeState {
    WsAspectConeSite sites[WS_SITE_CAP];
    int count;
    uint32_t forward_addr;
    // Byte offsets of the forward vector's halfwords in the order x, z, y, not x, y, z.
    uint32_t forward_offsets[3] = {0, 2, 4};
    uint32_t object_type_offset, hysteresis_pixels, queue_reserve;
    uint32_t queue_count_addrs[3], queue_type_masks[3];
    int32_t queue_capacities[3];
    ConeLatch latch[512];
    // Set once a call has run with a margin, so that the return to a zero margin clears the latch
    // table once instead of on every call.
    int wide_latched;
    WsAspectConeStats stats;
};

// The module's state: the cone and angle widening's counters.
struct CullState {
    ConeState cone;
    WsAngleStats angle;
};
CullState s_cull;

// Compares num/den with 4/3 by cross-multiplying, without division: 16:9 gives 48 > 36.
bool wider_than_43() { return 3 * ws_config.num > 4 * ws_config.den; }

// The displayed width from the GP1 timings as the cull rules measure it
// (0 = the measured range was empty of pixels; 368 mode with an empty
// range answers 368 through empty368).
int measured_width(bool *empty368) {
    int x1 = 0, x2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, nullptr, nullptr, &hres1, &hres2);
    *empty368 = false;
    static const int kWidth[4] = {256, 320, 512, 640};
    static const int kCycles[4] = {10, 8, 5, 4};
    int cycles;
    if (hres2) {
        if (x1 >= x2) {
            *empty368 = true;
            return 368;
        }
        cycles = 7;
    } else {
        // An empty range outside the 368 mode falls back to the nominal width of the mode.
        if (x1 >= x2) return kWidth[hres1 & 3];
        cycles = kCycles[hres1 & 3];
    }
    // Rounds to the nearest multiple of 4: a range of 2560 cycles at 8 per pixel gives 320, then
    // 322 with the low two bits cleared, so 320. A range under two pixels comes out as 0.
    return ((x2 - x1) / cycles + 2) & ~3;
}

// The split-screen case of the half width: one viewport's width, or 0.
int split_viewport_width() {
    if (!ws_local_viewport_live()) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 1 || (d.width & 1) || d.picture_height == 0) return 0;
    const int64_t half = d.width / 2;
    // The full display width at the target aspect, as the local layout has it.
    const int64_t wide = (static_cast<int64_t>(d.width) * ws_config.num * 3 + 2 * ws_config.den) / (4 * ws_config.den);
    // The viewport is half the display, and it counts only if the widened display exceeds it by
    // more than one pixel. For 320 at 16:9, wide is 427 and half is 160, so the answer is 160.
    return ((wide > half ? wide : half) - half > 1) ? static_cast<int>(half) : 0;
}

// The result is zero-extended; callers reading signed values must cast to int16_t themselves.
uint16_t read_half(uint32_t address) { return static_cast<uint16_t>(psx_read_half(address) & 0xFFFFu); }

void clear_latches() {
    std::memset(s_cull.cone.latch, 0, sizeof s_cull.cone.latch);
    s_cull.cone.wide_latched = 0;
}

// Finds or claims the latch of a site and object by hashing both and probing eight slots, wrapping
// at 512. A free slot, or one untouched for more than 120 frames, is taken over unlatched. Object
// 0 cannot match a slot, so it starts unlatched on each call.
ConeLatch &latch_for(uint32_t site, uint32_t object) {
    const uint32_t j = ((object / 4) * 0x9E3779B1u) ^ ((site / 4) * 0x85EBCA77u);
    const uint32_t now = static_cast<uint32_t>(s_frame_count);
    ConeLatch *oldest = nullptr;
    for (uint32_t i = 0; i < 8; i++) {
        ConeLatch &e = s_cull.cone.latch[(j + i) & 511];
        if (e.site == site && e.object == object && e.object != 0) {
            e.frame = now;
            return e;
        }
        // Unsigned subtraction keeps the age right when the frame counter wraps.
        if (e.object == 0 || now - e.frame > 120) {
            e = ConeLatch{site, object, now, 0};
            return e;
        }
        if (!oldest || e.frame < oldest->frame) oldest = &e;
    }
    *oldest = ConeLatch{site, object, now, 0};
    return *oldest;
}

// The queue guard: whether the game's object queue of this object's type
// still has room for one more kept object.
bool queue_has_room(uint32_t object) {
    if (object == 0) return false;
    const ConeState &c = s_cull.cone;
    const uint32_t type = psx_read_byte(object + c.object_type_offset) & 0xFF;
    // The masks have 32 bits, so a larger type belongs to no queue; shifting by it would also be
    // undefined.
    if (type >= 32) return true;
    for (int k = 0; k < 3; k++) {
        if (!(c.queue_type_masks[k] & (1u << type))) continue;
        const int32_t cap = c.queue_capacities[k];
        // The first mask holding the type decides. A queue without a capacity or a count address
        // is treated as unlimited.
        if (cap == 0 || c.queue_count_addrs[k] == 0) return true;
        const int32_t count = read_half(c.queue_count_addrs[k]);
        // The reserve keeps slots back for objects the game accepts itself: with capacity 64 and
        // reserve 4, there is room while the count is below 60. A reserve as large as the capacity
        // refuses everything.
        return static_cast<int32_t>(c.queue_reserve) < cap && count < cap - static_cast<int32_t>(c.queue_reserve);
    }
    return true;
}

} // namespace

extern "C" {

void ws_cull_reset(void) {
    // Drops sites, latches and counters together; the hook refresh comes afterwards so that it
    // runs against the emptied state.
    s_cull = CullState{};
    ws_site_hooks_refresh();
}

// Converts display pixels to the scale of a 160-pixel half width, rounding to nearest: 100 pixels
// at a half width of 256 become (16000 + 128) / 256 = 63.
int32_t ws_cull_margin_160(int32_t px) {
    const int32_t h = ws_cull_half_width();
    if (h == 160 || h <= 0) return px;
    return static_cast<int32_t>((static_cast<int64_t>(px) * 160 + h / 2) / h);
}

int32_t ws_cull_half_width(void) {
    // A live split screen takes precedence over the timings, so a 320-pixel display yields 160 for
    // one viewport and a half width of 80. Widths under 64 are treated as implausible and answer
    // 160.
    if (const int w = split_viewport_width()) return w < 64 ? 160 : w / 2;
    bool empty368 = false;
    int w = measured_width(&empty368);
    if (empty368) return 184;
    if (w == 0) return 160;
    if (w > 640) w = 640;
    return w < 64 ? 160 : w / 2;
}

// The first rule that applies wins: outside a local view's scope nothing widens, then an override
// is returned as it stands, without the guard. Both computed margins include the guard pixels,
// which the cone later subtracts to tell the visible part from the guard band.
int32_t psx_ws_x_margin(void) {
    if (ws_config.local_view_only && !ws_config.local_view_scope) return 0;
    const WsSiteSettings &s = *ws_site_settings();
    if (s.margin_override >= 0) return s.margin_override;
    if (ws_config.mode == 2 && wider_than_43()) {
        int32_t m = ws_nw_configured_offset();
        if (ws_config.view_camera_addr || ws_config.view_manual) m *= 2;
        return m + s.cull_guard_pixels;
    }
    if (ws_config.xnum == ws_config.xden) return 0;
    if (ws_config.mode != 0 && gpu_ws_present_native_43()) return 0;
    const int32_t h = ws_cull_half_width();
    // The extra half width from the horizontal squeeze, rounded: h = 160 with 3/4 gives (160 + 1)
    // / 3 = 53.
    return (h * (ws_config.xden - ws_config.xnum) + ws_config.xnum / 2) / ws_config.xnum + s.cull_guard_pixels;
}

// Expresses the margin in pixels of a 320-wide screen, measuring the width itself because it needs
// the full width, not the half: 85 at width 512 becomes (13600 + 128) / 256 = 53.
int32_t psx_ws_x_margin_320(void) {
    const int32_t m = psx_ws_x_margin();
    int d = split_viewport_width();
    if (!d) {
        bool empty368 = false;
        d = measured_width(&empty368);
        if (empty368) return static_cast<int32_t>((static_cast<int64_t>(m) * 160 + 92) / 184);
        if (d > 640) d = 640;
    }
    // 320 and 321 both halve to 160, so no scaling is needed; widths under 64 are not trusted as a
    // divisor.
    if (d < 64 || d == 320 || d == 321) return m;
    return static_cast<int32_t>((static_cast<int64_t>(m) * 160 + d / 4) / (d / 2));
}

// ---- Angle widening ----------------------------------------------------------

uint32_t psx_ws_widen_angle_q12(uint32_t a, int32_t m) {
    if (m <= 0 || a == 0) return a;
    if (a >= 1024) return 1023;
    const double t = (m + 160.0) / 160.0 * std::tan(a * kTwoPi / 4096.0);
    const long c = std::lround(std::atan(t) * 4096.0 / kTwoPi);
    return c <= 0 ? 1 : c >= 1024 ? 1023 : static_cast<uint32_t>(c);
}

uint32_t psx_ws_angle_widen(uint32_t a) {
    s_cull.angle.calls++;
    const int32_t m = ws_cull_margin_160(psx_ws_x_margin());
    if (m <= 0) {
        s_cull.angle.identity_43++;
        return a;
    }
    return psx_ws_widen_angle_q12(a, m);
}

// Answers whether the instruction at pc is a configured angle site; a null out makes it a pure
// query that touches no counters.
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t *out) {
    if (!ws_angle_find(pc, word)) return 0;
    if (!out) return 1;
    s_cull.angle.calls++;
    // The angle is the instruction's 16-bit immediate, sign-extended.
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
    const int32_t m = ws_cull_margin_160(psx_ws_x_margin());
    if (m <= 0) {
        s_cull.angle.identity_43++;
        *out = a;
        return 1;
    }
    *out = psx_ws_widen_angle_q12(a, m);
    if (static_cast<int32_t>(a) > s_cull.angle.max_vanilla) s_cull.angle.max_vanilla = static_cast<int32_t>(a);
    if (static_cast<int32_t>(*out) > s_cull.angle.max_widened) s_cull.angle.max_widened = static_cast<int32_t>(*out);
    return 1;
}

// ---- Aspect cone -------------------------------------------------------------

void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *expected, const uint32_t *cosine_thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count, uint32_t forward_addr,
                            const uint32_t *forward_offsets, uint32_t object_type_offset, uint32_t hysteresis_pixels,
                            uint32_t queue_reserve, const uint32_t *queue_count_addrs, const int32_t *queue_capacities,
                            const uint32_t *queue_type_masks) {
    count = count < 0 ? 0 : count > WS_SITE_CAP ? WS_SITE_CAP : count;
    if (!addresses || !expected) count = 0;
    ConeState &c = s_cull.cone;
    // The whole state is replaced, so latches and counters of the previous sites do not carry over
    // to the new ones.
    c = ConeState{};
    // Masking with 31 keeps the number a valid index into the 32 general registers.
    auto reg = [](const uint32_t *r, int i) { return static_cast<uint8_t>(r ? r[i] & 31 : 0); };
    for (int i = 0; i < count; i++) {
        WsAspectConeSite &s = c.sites[i];
        s.address = addresses[i] & kPhys;
        s.expected = expected[i];
        s.cosine_threshold = cosine_thresholds ? static_cast<int32_t>(cosine_thresholds[i]) : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        // Without a guard array each site is guarded.
        s.queue_guard = !queue_guards || queue_guards[i] ? 1 : 0;
    }
    c.count = count;
    c.forward_addr = forward_addr;
    for (int k = 0; k < 3; k++) {
        c.forward_offsets[k] = forward_offsets ? forward_offsets[k] : static_cast<uint32_t>(2 * k);
        c.queue_count_addrs[k] = queue_count_addrs ? queue_count_addrs[k] : 0;
        c.queue_capacities[k] = queue_capacities ? queue_capacities[k] : 0;
        c.queue_type_masks[k] = queue_type_masks ? queue_type_masks[k] : 0;
    }
    c.object_type_offset = object_type_offset;
    c.hysteresis_pixels = hysteresis_pixels;
    c.queue_reserve = queue_reserve;
    ws_site_hooks_refresh();
}

int ws_aspect_cone_site_count(void) { return s_cull.cone.count; }
void ws_aspect_cone_clear_latches(void) { clear_latches(); }

// A word of 0 matches on the address alone; otherwise the instruction must also be the expected
// one, so code loaded over the same address does not trigger the site. Masking pc makes the cached
// and uncached mirrors equal.
const WsAspectConeSite *ws_aspect_cone_find(uint32_t pc, uint32_t word) {
    const uint32_t a = pc & kPhys;
    ConeState &c = s_cull.cone;
    for (int i = 0; i < c.count; i++)
        if (c.sites[i].address == a && (word == 0 || c.sites[i].expected == word)) return &c.sites[i];
    return nullptr;
}

// Tests a point against a cone around the forward vector, whose components use 4096 as 1.0, while
// t is the cosine of the half angle with 1024 as 1.0. Height and sideways distance are checked
// separately and only the sideways limit grows with h. With t = 512, forward straight along z and
// a point at z = 1000, x = 2000, the limit is 1732 at h = 0 (outside) and about 2305 at h = 53
// (inside).
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy, int32_t t,
                                int32_t h) {
    // The range of t keeps the cosine strictly between 0 and 1, so the division below is defined
    // and the cone has a real opening.
    if (t < 1 || t > 1023 || h < 0) return 0;
    const double r = std::hypot(static_cast<double>(fx), static_cast<double>(fz));
    // A forward vector with no horizontal part has no sideways axis, and r is a divisor further
    // down.
    if (r < 1.0) return 0;
    const double planar = static_cast<double>(fx) * x + static_cast<double>(fz) * z;
    const double w = (planar + static_cast<double>(fy) * y) / 4096.0;
    // Points behind the viewer or level with it are out; the limits below scale with this depth.
    if (w <= 0.0) return 0;
    const double c = t / 1024.0;
    // The tangent of the half angle, derived from its cosine.
    const double k = std::sqrt((1.0 - c * c) / (c * c));
    const double v = (fy * planar - y * r * r) / (4096.0 * r);
    if (std::fabs(v) > k * w) return 0;
    const double l = std::fabs(static_cast<double>(fz) * x - static_cast<double>(fx) * z) / r;
    return (h + 160.0) / 160.0 * k * w >= l ? 1 : 0;
}

// Returns 0 to keep the object and 1 to reject it, or the game's value when no site matches or no
// margin applies. It tries three nested widths: the visible margin, then the guard band, then the
// hysteresis band for objects already latched. Visible objects are kept whatever the queue holds;
// the two outer bands give way when the queue is nearly full.
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, uint32_t xr, uint32_t zr,
                                   uint32_t yr) {
    WsAspectConeSite *s = const_cast<WsAspectConeSite *>(ws_aspect_cone_find(pc, 0));
    if (!s) return vanilla;
    ConeState &c = s_cull.cone;
    auto count = [s, &c](int k) {
        c.stats.counters[k]++;
        s->counters[k]++;
    };
    count(kCalls);
    const int32_t m = ws_cull_margin_160(psx_ws_x_margin());
    if (m <= 0) {
        count(kIdentity);
        if (c.wide_latched) clear_latches();
        return vanilla;
    }
    c.wide_latched = 1;
    for (int k = 0; k < 3; k++)
        if (c.queue_count_addrs[k]) {
            const uint32_t n = read_half(c.queue_count_addrs[k]);
            if (n > c.stats.queue_highwater[k]) c.stats.queue_highwater[k] = n;
        }
    // Keyed by the site's stored physical address, so calls through different mirrors of pc share
    // one latch.
    ConeLatch &e = latch_for(s->address, object);
    // The game's own acceptance is never overturned; latching it lets hysteresis apply when the
    // game later rejects the object.
    if (vanilla == 0) {
        count(kVanillaKeep);
        e.latched = 1;
        return 0;
    }
    const int32_t g = ws_cull_margin_160(ws_site_settings()->cull_guard_pixels);
    // Removes the guard from the margin to get the part on screen: m = 61 and g = 8 leave 53.
    const int32_t base = g < m ? m - g : 0;
    const uint32_t f = c.forward_addr;
    const int32_t fx = static_cast<int16_t>(read_half(f + c.forward_offsets[0]));
    const int32_t fz = static_cast<int16_t>(read_half(f + c.forward_offsets[1]));
    const int32_t fy = static_cast<int16_t>(read_half(f + c.forward_offsets[2]));
    const int32_t x = static_cast<int16_t>(xr & 0xFFFF), z = static_cast<int16_t>(zr & 0xFFFF),
                  y = static_cast<int16_t>(yr & 0xFFFF);
    const int32_t t = s->cosine_threshold;
    int reason = -1;
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, t, base)) {
        count(kVisibleKeep);
        e.latched = 1;
        return 0;
    }
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, t, m))
        reason = kGuardKeep;
    else if (e.latched &&
             psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, t, m + ws_cull_margin_160(static_cast<int32_t>(c.hysteresis_pixels))))
        reason = kHysteresisKeep;
    // Dropping the latch means the object must come back inside the guard band, not just the
    // hysteresis band, to be kept again.
    if (reason < 0) {
        count(kOutsideReject);
        e.latched = 0;
        return 1;
    }
    if (!s->queue_guard || queue_has_room(object)) {
        count(reason);
        e.latched = 1;
        return 0;
    }
    count(kQueueReject);
    e.latched = 0;
    return 1;
}

// The register numbers come from the site's configuration, and the values are those held in the
// CPU state at the call. With a null out it only reports a match and does not touch cpu_state.
int psx_ws_aspect_cone_site(const void *cpu_state, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t *out) {
    const WsAspectConeSite *s = ws_aspect_cone_find(pc, word);
    if (!s) return 0;
    if (out) {
        const CPUState *cpu = static_cast<const CPUState *>(cpu_state);
        *out = psx_ws_aspect_cone_result(pc, vanilla, cpu->gpr[s->object_reg], cpu->gpr[s->x_reg], cpu->gpr[s->z_reg],
                                         cpu->gpr[s->y_reg]);
    }
    return 1;
}

uint32_t ws_aspect_cone_forward(uint32_t offsets[3]) {
    if (offsets) std::memcpy(offsets, s_cull.cone.forward_offsets, sizeof s_cull.cone.forward_offsets);
    return s_cull.cone.forward_addr;
}

const WsAspectConeStats *ws_aspect_cone_stats(void) { return &s_cull.cone.stats; }

const WsAngleStats *ws_angle_stats(void) { return &s_cull.angle; }
void ws_angle_stats_reset(void) { s_cull.angle = WsAngleStats{}; }

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, void *out) {
    const WsAspectConeSite *s = ws_aspect_cone_find(pc, 0);
    if (!s || !out) return 0;
    // Reports the address in its 0x80000000 mirror, since sites are stored without the segment
    // bits.
    const uint32_t addr = s->address | 0x80000000u;
    std::memcpy(out, &addr, 4);
    // The counters follow directly at byte 4, so the caller's buffer must hold 4 bytes plus the
    // site's whole counter array.
    std::memcpy(static_cast<unsigned char *>(out) + 4, s->counters, sizeof s->counters);
    return 1;
}

} // extern "C"
