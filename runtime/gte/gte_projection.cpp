// Projection enhancements: field of view, widescreen and dome factors,
// render pose, the post-effect projection seqlock, the precise-geometry
// hand-off of each projected vertex and the fov_scale loader. Everything
// but the loader runs on the guest's stack during RTPS and RTPT (C-style);
// the post-effect reader may run on any thread.
#include "gte/gte_projection.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>


#include "core/netplay_seam.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_diag.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

namespace Quorvalen::GTE {

namespace {

// The module's state: the field-of-view factor, the widescreen and dome
// factors with the far threshold and dome sites, the caller of the current
// projection, the render pose and view, and the netplay warning latch.
struct Projection {
    // Each factor is a fraction, and equal numerator and denominator mean it is off; the code
    // tests for that before it scales.
    int32_t h_scale_num = 1, h_scale_den = 1;
    int32_t ws_xnum = 1, ws_xden = 1;
    int32_t ws_suppress = 0;
    int32_t ws_far_threshold = 900;
    int32_t ws_dome_on = 0, ws_dome_num = 1, ws_dome_den = 1;
    uint32_t ws_dome_call_sites[32] = {};
    int32_t ws_dome_call_sites_n = 0;
    uint32_t gte_caller_ra = 0;
    GteRenderPose render_pose = {};
    // Derived from render_pose when the pose is set, so that each vertex need not compare the
    // matrix with identity again.
    bool render_rotate = false;
    int32_t render_view[3] = {};
    bool netplay_warned = false;
};
Projection s_proj;

// The seqlock record of the post-effect projection.
struct PostfxProjection {
    std::atomic<uint32_t> control{0}; // bit 0 enabled, bits 1-31 a generation
    std::atomic<uint32_t> seq{0};     // odd while a write is in progress
    std::atomic<uint32_t> pub_control{0};
    std::atomic<uint32_t> pub_h{0};
    std::atomic<int32_t> pub_ofx{0};
    std::atomic<int32_t> pub_ofy{0};
    // Writer's cache of what it published last.
    uint32_t last_control = 0, last_h = 0;
    int32_t last_ofx = 0, last_ofy = 0;
};
// Apart from s_proj: the post effects read it from the present thread while
// the guest writes it, so a reset leaves it (and atomics do not assign).
PostfxProjection s_postfx_projection;

// Multiplies first to keep precision and truncates toward zero. den must not be 0; the setters
// fall back to 1/1 for unusable input.
int64_t scaled(int64_t v, int64_t num, int64_t den) { return v * num / den; }

bool is_dome_site(uint32_t site) {
    for (int32_t i = 0; i < s_proj.ws_dome_call_sites_n; ++i)
        if (s_proj.ws_dome_call_sites[i] == site)
            return true;
    return false;
}

// The far test on SZ3: true for far geometry; counted outside the sandbox.
bool far_test(uint16_t sz3, bool sandbox) {
    const bool far = sz3 >= s_proj.ws_far_threshold;
    if (!sandbox)
        gte_diag_note_far_test(sz3, far);
    return far;
}

// The writer's side of the seqlock: seq is odd between the two increments, so a reader can tell a
// half-written record. It assumes a single writer, as the last_ fields are plain values.
void publish_postfx(uint32_t h, int32_t ofx, int32_t ofy) {
    PostfxProjection &p = s_postfx_projection;
    const uint32_t control = p.control.load();
    if (!(control & 1u))
        return;
    // Unchanged values are not written again, which spares readers retries. control is part of the
    // test, so switching off and on forces a new publication.
    if (control == p.last_control && h == p.last_h && ofx == p.last_ofx && ofy == p.last_ofy)
        return;
    p.seq.fetch_add(1);
    p.pub_h.exchange(h);
    p.pub_ofx.exchange(ofx);
    p.pub_ofy.exchange(ofy);
    p.pub_control.exchange(control);
    p.seq.fetch_add(1);
    p.last_control = control;
    p.last_h = h;
    p.last_ofx = ofx;
    p.last_ofy = ofy;
}

bool render_projective() { return s_proj.render_pose.projective != 0 && gpu_render_projective_enabled() != 0; }
bool render_double() { return render_projective() && s_proj.render_pose.double_precision != 0; }

// Limits the value to 28 signed bits, which in 16.16 is -4096 up to just below 4096 pixels.
int32_t clamp_pgxp(int64_t v) {
    return static_cast<int32_t>(v < -0x10000000ll ? -0x10000000ll : v > 0x0FFFFFFFll ? 0x0FFFFFFFll : v);
}

} // namespace

// Answers whether the caller must still pass its sums through gte_pose_transform. In that case the
// view offset is left out here, because the transform adds the pose's own offset and it would
// count twice.
bool gte_pose_translation(const int32_t tr[3], int64_t out[3]) {
    const bool transform = s_proj.render_rotate || render_double();
    for (int i = 0; i < 3; ++i)
        out[i] = int64_t{tr[i]} + (transform ? 0 : s_proj.render_view[i]);
    return transform;
}

void gte_pose_transform(int64_t sum[3]) {
    // The inputs are copied first, since each output row needs all three of them and sum is
    // overwritten in place.
    const int64_t in[3] = {sum[0], sum[1], sum[2]};
    if (render_double()) {
        for (int i = 0; i < 3; ++i) {
            const double *row = &s_proj.render_pose.rotation_d[3 * i];
            sum[i] = std::llround(row[0] * static_cast<double>(in[0]) + row[1] * static_cast<double>(in[1]) +
                                  row[2] * static_cast<double>(in[2]) + s_proj.render_pose.translation_d[i] * 4096.0);
        }
        return;
    }
    if (!s_proj.render_rotate)
        return;
    for (int i = 0; i < 3; ++i) {
        const int32_t *row = &s_proj.render_pose.rotation[3 * i];
        // 4096 is 1.0 in the matrix and the sums carry 12 fraction bits. A row of 0, 4096, 0 with
        // in[1] = 8192 (2 units) and a view of 3 gives 8192 + 12288 = 20480, which is 5 units.
        sum[i] = ((row[0] * in[0] + row[1] * in[1] + row[2] * in[2]) >> 12) + (int64_t{s_proj.render_view[i]} << 12);
    }
}

// Starts from the native product and picks one horizontal treatment: the widescreen factor, the
// dome factor, or none when an integer pose projects the vertex. The projective path may then
// replace the result. fnum, fden, ws_applied and pose_projected tell gte_projection_hand_off which
// of these was used.
GteScreenResult gte_project_screen(const GteProjectedVertex &v, bool sandbox) {
    GteScreenResult r{};
    r.fnum = r.fden = 1;
    const GteRenderPose &pose = s_proj.render_pose;
    // A depth of 0 is left to the native path, as the pose divides by sz3.
    const bool pose_int = pose.projective != 0 && v.sz3 != 0;
    int64_t x = int64_t{v.ir1} * v.q;

    if (!pose_int) {
        // A MIPS return address lies 8 bytes past the call, and the mask drops the segment bits:
        // 0x80012348 becomes 0x00012340, the form in which dome sites are stored.
        const uint32_t site = (s_proj.gte_caller_ra - 8u) & 0x1FFFFFFFu;
        bool to_dome = true;
        bool tested = false, far = false;
        if (s_proj.ws_xnum != s_proj.ws_xden && !is_dome_site(site) && !gpu_ws_present_native_43()) {
            // Without suppress every vertex here takes the widescreen factor and the dome is
            // skipped. With it, only near geometry does, and far geometry goes to the dome factor
            // if that is on, else stays native.
            if (!s_proj.ws_suppress) {
                to_dome = false;
            } else {
                far = far_test(v.sz3, sandbox);
                // Remembering the test keeps far_test from counting the same vertex twice.
                tested = true;
                to_dome = far && s_proj.ws_dome_on;
            }
            if (!tested || !far) {
                x = scaled(x, s_proj.ws_xnum, s_proj.ws_xden);
                r.fnum = s_proj.ws_xnum;
                r.fden = s_proj.ws_xden;
                r.ws_applied = true;
            }
        }
        // Also reached when widescreen did not apply at all, for instance at a dome site or with a
        // factor of 1/1.
        if (to_dome && s_proj.ws_dome_on && s_proj.ws_dome_num != s_proj.ws_dome_den && !gpu_ws_present_native_43()) {
            if (!tested)
                far = far_test(v.sz3, sandbox);
            if (far) {
                x = scaled(x, s_proj.ws_dome_num, s_proj.ws_dome_den);
                r.fnum = s_proj.ws_dome_num;
                r.fden = s_proj.ws_dome_den;
            }
        }
    }

    if (!sandbox) {
        gte_diag_note_projection(s_proj.gte_caller_ra, v.sz3);
        publish_postfx(v.raw_h, v.ofx, v.ofy);
    }

    // The offset is added after scaling, so the picture narrows about its centre: 100 pixels at
    // 3/4 with an offset of 160 lands at 235, not at 195.
    x += v.ofx;
    int64_t y = int64_t{v.ir2} * v.q + v.ofy;
    if (pose_int) {
        int64_t qx = int64_t{v.ir1} * pose.x_scale / v.sz3;
        int64_t qy = int64_t{v.ir2} * pose.y_scale / v.sz3;
        // With a reference_h the pose scales follow the current h, so a change of h still zooms
        // the picture; 0 turns this off.
        if (pose.reference_h) {
            qx = qx * v.h / pose.reference_h;
            qy = qy * v.h / pose.reference_h;
        }
        x = int64_t{v.ofx} + pose.x_offset + qx;
        y = int64_t{v.ofy} + pose.y_offset + qy;
        r.pose_projected = true;
    }
    // Above 0xFFF the depth is at least one whole unit, so the division is sound. The 12 fraction
    // bits of the sums cancel in the quotient, and the result replaces the integer one above.
    if (render_projective() && v.sum[2] > 0xFFF && v.sh && !v.lm) {
        const double k = pose.reference_h ? static_cast<double>(v.h) / pose.reference_h : 1.0;
        const double z = static_cast<double>(v.sum[2]);
        x = int64_t{v.ofx} + pose.x_offset + std::llround(pose.x_scale * static_cast<double>(v.sum[0]) / z * k);
        y = int64_t{v.ofy} + pose.y_offset + std::llround(pose.y_scale * static_cast<double>(v.sum[1]) / z * k);
        r.pose_projected = true;
    }
    r.x = x;
    r.y = y;
    return r;
}

void gte_projection_hand_off(const GteProjectedVertex &v, const GteScreenResult &r, uint32_t sxy2) {
    const int32_t xc = clamp_pgxp(r.x), yc = clamp_pgxp(r.y);
    const int16_t z = static_cast<int16_t>(v.sz3);
    int32_t px = xc, py = yc;
    // A position from the pose is passed on as it is; only native projections are computed again
    // with more precision.
    if (!r.pose_projected && pgxp_preserve_projection() && pgxp_active()) {
        int32_t qx = 0, qy = 0;
        const int res = pgxp_project_precise(v.sum[0], v.sum[1], v.sum[2], v.sh, v.ir1, v.ir2, v.sz3, v.h, v.ofx,
                                             v.ofy, r.fnum, r.fden, &qx, &qy);
        // A result of 2 is taken outright, while 1 must also be accepted against the native
        // position sxy2. Otherwise the clamped position stays.
        if (res == 2 || (res == 1 && pgxp_ppp_accept(qx, qy, sxy2))) {
            px = qx;
            py = qy;
        }
        pgxp_gte_push_sxy(px, py, z, sxy2);
        if (res == 2)
            pgxp_gte_mark_unclamped(static_cast<uint32_t>(v.sum[2] >> 12));
    } else {
        pgxp_gte_push_sxy(px, py, z, sxy2);
    }

    const bool tracked = pgxp_projection_tracking() && v.sh && !v.lm;
    if (!r.pose_projected && tracked) {
        double f = 1.0;
        // Must choose the same factor as gte_project_screen, or this projection and the pushed
        // position would disagree in width.
        if (r.ws_applied)
            f = static_cast<double>(s_proj.ws_xnum) / s_proj.ws_xden;
        else if (s_proj.ws_dome_on && s_proj.ws_dome_num != s_proj.ws_dome_den && !gpu_ws_present_native_43() &&
                 v.sz3 >= s_proj.ws_far_threshold)
            f = static_cast<double>(s_proj.ws_dome_num) / s_proj.ws_dome_den;
        const double zs = static_cast<double>(v.sum[2] >> 12);
        const double mac1 = static_cast<int32_t>(v.sum[0] >> v.sh);
        const double mac2 = static_cast<int32_t>(v.sum[1] >> v.sh);
        // x and y stay multiplied by depth, so dividing by the third value gives pixels. With an
        // offset of 160, depth 1000, mac1 = 500, h = 320 and f = 1, x is 160000 + 160000 = 320000,
        // and 320000 / 1000 = 320.
        const PGXPProjection p{static_cast<float>(v.ofx / 65536.0 * zs + mac1 * v.h * f),
                               static_cast<float>(v.ofy / 65536.0 * zs + mac2 * v.h), static_cast<float>(zs),
                               static_cast<float>(v.h * 0.5)};
        pgxp_gte_set_projection(&p);
    }

    // Runs for untracked vertices too; the cache itself refuses sandboxed, speculative and
    // saturated ones.
    gte_geometry_correction_note(sxy2, px, py);

    if (s_proj.render_pose.projective && gpu_render_projective_enabled() && tracked) {
        const GteRenderPose &pose = s_proj.render_pose;
        const double k = pose.reference_h ? static_cast<double>(v.h) / pose.reference_h : 1.0;
        const double x = static_cast<double>(v.sum[0]), y = static_cast<double>(v.sum[1]);
        const double zz = static_cast<double>(v.sum[2]);
        // 2 to the 28th removes the 16 fraction bits of the offsets and the 12 of the sums. The
        // depth is divided by 4096 alone, so x over depth is again in pixels.
        const double two28 = 268435456.0;
        const PGXPProjection p{static_cast<float>((static_cast<double>(v.ofx + int64_t{pose.x_offset}) * zz +
                                                   k * pose.x_scale * x) / two28),
                               static_cast<float>((static_cast<double>(v.ofy + int64_t{pose.y_offset}) * zz +
                                                   k * pose.y_scale * y) / two28),
                               static_cast<float>(zz / 4096.0), 1.0f};
        pgxp_gte_set_projection(&p);
    }
}

} // namespace Quorvalen::GTE

using namespace Quorvalen::GTE;

extern "C" {

// Drops the configuration as well as the per-frame values, so factors, dome sites and pose must be
// set again afterwards. The netplay warning may then appear once more.
void gte_projection_reset(void) { s_proj = Projection{}; }

uint32_t gte_h_scaled(uint32_t h) {
    if (s_proj.h_scale_num == s_proj.h_scale_den)
        return h;
    if (h == 0)
        return 0;
    // In netplay the guest's own h is used, and the warning is printed once until the module is
    // reset.
    if (psx_seam_netplay_active()) {
        if (!s_proj.netplay_warned) {
            s_proj.netplay_warned = true;
            std::fputs("quorvalen: fov_scale ignored while netplay is active\n", stderr);
        }
        return h;
    }
    const int64_t v = int64_t{h} * s_proj.h_scale_num / s_proj.h_scale_den;
    // A non-zero h never becomes 0 and never exceeds 16 bits: 320 at 3/4 gives 240, and 1 at 1/2
    // gives 1.
    return static_cast<uint32_t>(v < 1 ? 1 : v > 0xFFFF ? 0xFFFF : v);
}

void gte_set_fov_scale(int32_t num, int32_t den) {
    // Both parts must be positive; otherwise the whole factor returns to 1/1, so no zero divisor
    // is stored.
    const bool ok = num > 0 && den > 0;
    s_proj.h_scale_num = ok ? num : 1;
    s_proj.h_scale_den = ok ? den : 1;
}

void gte_set_display_aspect(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        s_proj.ws_xnum = s_proj.ws_xden = 1;
        return;
    }
    // The factor is 4:3 divided by the display aspect: 16:9 gives 36/48, reduced to 3/4, and 4:3
    // itself gives 12/12, reduced to 1/1, which is off.
    const int64_t n = 4 * int64_t{den}, d = 3 * int64_t{num};
    const int64_t g = std::gcd(n, d);
    s_proj.ws_xnum = static_cast<int32_t>(n / g);
    s_proj.ws_xden = static_cast<int32_t>(d / g);
}

int32_t gte_ws_set_suppress(int32_t flag) {
    s_proj.ws_suppress = flag ? 1 : 0;
    return s_proj.ws_suppress;
}

void gte_ws_set_far_threshold(int32_t sz) { s_proj.ws_far_threshold = sz; }
int32_t gte_ws_get_far_threshold(void) { return s_proj.ws_far_threshold; }

void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den) {
    s_proj.ws_dome_on = on ? 1 : 0;
    const int64_t n = 3 * int64_t{num}, d = 4 * int64_t{den};
    // Only displays wider than 4:3 expand the dome: 16:9 gives 48/36, while 4:3 gives 12/12 and
    // falls to 1/1. Results that do not fit 32 bits also turn the factor off.
    if (d > 0 && n > d && n <= INT32_MAX && d <= INT32_MAX) {
        s_proj.ws_dome_num = static_cast<int32_t>(n);
        s_proj.ws_dome_den = static_cast<int32_t>(d);
    } else {
        s_proj.ws_dome_num = s_proj.ws_dome_den = 1;
    }
}

void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t count) {
    // Entries past 32 are dropped, and a null list or a negative count clears the sites.
    int32_t n = count < 0 ? 0 : count > 32 ? 32 : count;
    if (!sites)
        n = 0;
    for (int32_t i = 0; i < n; ++i)
        s_proj.ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_proj.ws_dome_call_sites_n = n;
}

void gte_render_pose_set(const GteRenderPose *pose) {
    if (!pose)
        return;
    s_proj.render_pose = *pose;
    static const int32_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    // An identity matrix, or a pose with struct_size 0, needs no rotation, so gte_pose_translation
    // can add the view directly. The comparison is exact.
    s_proj.render_rotate = pose->struct_size != 0 && std::memcmp(pose->rotation, kIdentity, sizeof kIdentity) != 0;
    std::memcpy(s_proj.render_view, pose->view, sizeof s_proj.render_view);
}

void gte_render_pose_get(GteRenderPose *out) {
    if (out)
        *out = s_proj.render_pose;
}

int gte_render_pose_projective(void) { return s_proj.render_pose.projective; }

void gte_render_view_set(int32_t x, int32_t y, int32_t z) {
    // The view is kept twice, and both copies change together so that gte_render_pose_get reports
    // what projection uses.
    s_proj.render_view[0] = s_proj.render_pose.view[0] = x;
    s_proj.render_view[1] = s_proj.render_pose.view[1] = y;
    s_proj.render_view[2] = s_proj.render_pose.view[2] = z;
}

void gte_render_view_get(int32_t out[3]) {
    if (out)
        std::memcpy(out, s_proj.render_view, sizeof s_proj.render_view);
}

uint32_t gte_postfx_projection_enable(int32_t flag) {
    PostfxProjection &p = s_postfx_projection;
    const uint32_t want = flag ? 1u : 0u;
    uint32_t c = p.control.load();
    if ((c & 1u) != want) {
        // Each real switch yields a new generation: enabling from 0 gives 3, disabling then gives
        // 4 and enabling again gives 7. Asking for the current state changes nothing.
        const uint32_t next = ((c + 2u) & ~1u) | want;
        p.control.exchange(next);
        c = next;
    }
    return c;
}

// The reader's side of the seqlock. It tries three times and then answers 0 rather than wait for
// the writer; the outputs are written only on success.
int gte_postfx_projection_read(uint32_t *h, int32_t *ofx, int32_t *ofy) {
    if (!h || !ofx || !ofy)
        return 0;
    PostfxProjection &p = s_postfx_projection;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t c0 = p.control.load();
        if (!(c0 & 1u))
            return 0;
        const uint32_t s0 = p.seq.load();
        if (s0 & 1u)
            continue;
        const uint32_t rh = p.pub_h.load();
        const int32_t rx = p.pub_ofx.load();
        const int32_t ry = p.pub_ofy.load();
        const uint32_t pc = p.pub_control.load();
        // An unchanged seq rules out a write during the reads. The control checks reject values
        // published before the latest switch, or while one happens.
        if (p.seq.load() != s0 || pc != c0 || pc != p.control.load())
            continue;
        *h = rh;
        *ofx = rx;
        *ofy = ry;
        return 1;
    }
    return 0;
}

// Keeps the raw return address; gte_project_screen derives the call site from it, so this must be
// set before the vertex is projected.
void gte_projection_set_caller_ra(uint32_t ra) { s_proj.gte_caller_ra = ra; }
uint32_t gte_projection_caller_ra(void) { return s_proj.gte_caller_ra; }

} // extern "C"
