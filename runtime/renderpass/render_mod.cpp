// The render-pass calls of mod plugins: views, pairs with their shed
// budget, the RGBA pair capture, plans and the in-pass camera and span.
#include "renderpass/render_mod.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_cycles.h"
#include "core/render_pass_seam.h"
#include "exec/interp_spans.h"
#include "gl/gl_render_pass.h"
#include "gpu/psx_video_timing.h"
#include "gte/gte_projection.h"
#include "mods/mod_builtin.h"
#include "mods/mod_options.h"
#include "overlay/overlay_module.h"
#include "platform/host_time.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "renderpass/frame_trace.h"
#include "renderpass/render_pass.h"
#include "renderpass/stereo_shed.h"

// Pins the size that plugins see: a field added to the request fails the build here instead of
// shifting the layout that callers rely on.
static_assert(sizeof(RenderViewRequest) == 176, "the view request is 176 bytes");
// psx_mod_render_view copies a request into a GteRenderPose with memcpy, so both structs must keep
// the same size and field order. A change to one needs the same change to the other.
static_assert(sizeof(RenderViewRequest) == sizeof(GteRenderPose), "the view request is the render pose");
// Equal sizes alone would not catch two swapped fields, so the offsets of the float flag, the
// float rotation and the focal length are compared too.
static_assert(offsetof(RenderViewRequest, has_float_pose) == offsetof(GteRenderPose, double_precision) &&
                  offsetof(RenderViewRequest, rotation_f) == offsetof(GteRenderPose, rotation_d) &&
                  offsetof(RenderViewRequest, focal_x) == offsetof(GteRenderPose, x_scale),
              "the view request lays out as the render pose");
static_assert(sizeof(RenderPairRequest) == 16, "the pair request is 16 bytes");
static_assert(sizeof(RenderPassFrameRequest) == 20, "the frame request is 20 bytes");
// render_stereo_get_stats copies this many bytes into an untyped buffer, so a caller has to
// provide 272 bytes.
static_assert(sizeof(RenderStereoStats) == 272, "the stereo statistics are 272 bytes");


namespace {

// The statistics before the first pair: no eye tried, none failed.
constexpr RenderStereoStats fresh_stereo() {
    RenderStereoStats s{};
    // Eye indices are 0 and 1, so -1 can stand for no eye.
    s.last_eye = -1;
    s.last_failed_eye = -1;
    return s;
}

// Guest CPU cycles in one millisecond, from the 33.8688 MHz clock. update_budget divides by it to
// turn a number of vblanks into milliseconds.
constexpr double kCyclesPerMs = 33868.8;
constexpr uint32_t kSpanLimit = 1000000;
// Stage numbers for the frame trace, whose times are added in microseconds. kStageLast is the
// highest number a mod may open or close.
constexpr unsigned kStageGuestSim = 0, kStagePairTotal = 1, kStageHudCapture = 18, kStageHudDraw = 19,
                   kStageHudReadback = 20, kStageLast = 28;
// Single bits, so several can be joined in one call: a shed pair sets stale and shed together.
constexpr unsigned kFlagStale = 0x2, kFlagShed = 0x4, kFlagScene = 0x20;

// The initialisers are positional, so they must follow the member order of RenderPairGlSide.
const RenderPairGlSide kOpenGl = {gl_renderer_stereo_stage_reset,       gl_renderer_stereo_publish,
                                  gl_renderer_stereo_stage_readback_pair, gl_renderer_pass_plan,
                                  gl_renderer_stereo_set_presentation,   gl_renderer_local_pair_set_presentation};
// The pairs' state. A session's reset starts `session` afresh and keeps
// the rest: the GL side and clock a test installed and the budget read
// from the environment through the shared cache (a reset of the
// environment switches makes the next pair read it).
struct RenderModState {
    // Whatever must not outlive a session belongs in here, because the reset replaces the whole
    // struct. Its default initialisers are therefore also the state after a reset.
    struct Session {
        RenderStereoStats stereo = fresh_stereo();
        // Non-zero while a pair or an RGBA capture is being drawn. It refuses a nested one started
        // from a callback, since both use the same GL stage.
        int pair_busy = 0;
        int shed_geom_valid = 0;
        // Period and size of the last pair that reached the budget step, meaningful only while
        // shed_geom_valid is set. A different value restarts the shed policy.
        uint32_t shed_period = 0, shed_w = 0, shed_h = 0;
        double shed_xr_budget_ms = 0;
        uint64_t prev_pair_ms = 0;
        int have_prev_pair = 0;
        // -1 means no choice has been sent yet, so the next psx_mod_render_pass_frame sees a
        // difference and sends one.
        int crossfade = -1;
        // The frame-trace sub-stage a mod opened, and when.
        int stage_open = -1;
        // Nanoseconds from ticks(), unlike prev_pair_ms, which holds milliseconds from the
        // replaceable clock.
        uint64_t stage_t0 = 0;
    };
    Session session;
    const RenderPairGlSide *gl = &kOpenGl;
    // Gives the time of a pair's start to the shed policy and the trace. Durations are measured
    // with ticks() instead, so a clock installed here does not change them.
    uint64_t (*clock)(void) = psx_host_mono_ms;
    double env_budget_ms = 0; // 0 for none
    PsxEnvSwitch env_budget = PSX_ENV_SWITCH("PSX_STEREO_SHED_BUDGET_MS", 0);
};

// constinit forces constant initialisation, so the state is ready before any dynamic initialiser
// in the program runs.
constinit RenderModState s_rm;

uint64_t ticks() { return psx_host_mono_ns(); }
double ms_since(uint64_t t0) { return double(ticks() - t0) * 1e-6; }

// Hands its result over through env_budget_ms, not through the return value. The whole text must
// be a number above 0 and below 1000: "12.5" gives 12.5, while "12ms", "0" and "1000" leave 0,
// which means no budget.
long read_env_budget(const char *v) {
    s_rm.env_budget_ms = 0;
    if (v && *v) {
        char *end = nullptr;
        const double d = std::strtod(v, &end);
        if (end != v && *end == '\0' && d > 0 && d < 1000) s_rm.env_budget_ms = d;
    }
    return 1;
}

double env_budget() {
    // Must come before the read of env_budget_ms, because this call is what lets read_env_budget
    // fill it.
    psx_env_parsed(&s_rm.env_budget, read_env_budget);
    return s_rm.env_budget_ms;
}

// The budget in force and where it comes from (step 4 of a pair).
void update_budget(uint32_t period, uint32_t w, uint32_t h) {
    StereoShedPolicy *policy = render_pass_shed_policy();
    double budget;
    // Order of precedence: the environment, then the budget a mod has set, then a share of the
    // displayed period. env_budget() has just refreshed env_budget_ms, so the next line can read
    // the field directly.
    if (env_budget() > 0) {
        budget = s_rm.env_budget_ms;
        s_rm.session.stereo.budget_source = 2;
    } else if (s_rm.session.shed_xr_budget_ms > 0) {
        budget = s_rm.session.shed_xr_budget_ms;
        s_rm.session.stereo.budget_source = 1;
    } else {
        // Four fifths of the time the pair stays on screen. With 564480 cycles per vblank and a
        // period of 2, that is 1128960 / 33868.8 = 33.3 ms, times 0.8 = 26.7 ms.
        budget = double(g_psx_vblank_cycles) * period / kCyclesPerMs * 0.8;
        s_rm.session.stereo.budget_source = 0;
    }
    // Pair times measured at another size or period say little about this one, so the policy
    // starts over when any of them changes.
    if (!s_rm.session.shed_geom_valid || s_rm.session.shed_period != period || s_rm.session.shed_w != w ||
        s_rm.session.shed_h != h) {
        // The first pair also resets the policy, but it replaces no earlier geometry and so is not
        // counted as a budget reset.
        if (s_rm.session.shed_geom_valid) s_rm.session.stereo.budget_resets++;
        s_rm.session.shed_geom_valid = 1;
        s_rm.session.shed_period = period;
        s_rm.session.shed_w = w;
        s_rm.session.shed_h = h;
        stereo_shed_policy_reset(policy);
    }
    s_rm.session.stereo.budget_ms = budget;
    // Set on each call and after the possible reset, so the policy decides with the budget that
    // applies to this pair.
    stereo_shed_policy_set_budget(policy, budget);
}

// Carries the plugin's callback, its user pointer and the eye index through the single user
// pointer of a transaction. It lives on render_pair's stack for the length of one eye.
struct EyeCall {
    RenderEyeCallback callback;
    void *user;
    int eye;
};

// Adapts an eye callback to the pass callback type: the third pass argument is dropped and the eye
// index takes its place.
int eye_trampoline(CPUState *cpu, void *user, uint32_t) {
    const EyeCall *c = static_cast<const EyeCall *>(user);
    return c->callback(cpu, c->user, c->eye);
}

// Runs the overlay hook if one is installed. Callers do this before they read the cycle count as a
// baseline, so that pending cycles do not show up later as a change between the two pictures.
void flush_overlay_cycles() {
    if (g_psx_bus.overlay_flush_pending_cycles) g_psx_bus.overlay_flush_pending_cycles();
}

// Copies the policy's view into the statistics after a pair has been noted, whether it was shown
// or failed.
void pair_policy_after(StereoShedPolicy *policy, uint64_t now) {
    s_rm.session.stereo.avg_pair_ms = stereo_shed_policy_avg_ms(policy);
    s_rm.session.stereo.last_pair_age_ms = stereo_shed_policy_pair_age_ms(policy, now);
    s_rm.session.stereo.shedding = policy->shedding;
}

// Draws both eyes through render_transaction and publishes them as one picture. Returns 1 only
// when both were drawn from the same guest state and the GL side accepted them; a refused, shed or
// failed pair returns 0. Local pairs follow the same path with their own status type and pass
// kinds, and are not shed.
int render_pair(CPUState *cpu, const RenderPairRequest *req, RenderEyeCallback callback, void *user, bool local) {
    // 1.-2. Re-entry, arguments, status.
    if (s_rm.session.pair_busy) return 0;
    // Counts refused and shed calls too. The number also serves as the id of the pair if it gets
    // published, so ids rise but may have gaps.
    s_rm.session.stereo.attempts++;
    s_rm.session.stereo.last_eye = -1;
    // The 16-bit coordinates are added as int and cannot wrap. The rectangle must fit the 1024 x
    // 512 video memory: x = 1000 with w = 24 passes, w = 25 is refused.
    if (!req || !callback || !cpu || req->size < 16 || req->w == 0 || req->h == 0 || req->period < 1 ||
        req->period > 8 || req->x + req->w > 1024 || req->y + req->h > 512) {
        s_rm.session.stereo.refused++;
        s_rm.session.stereo.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(local ? RENDER_PASS_TYPE_LOCAL_PAIR : RENDER_PASS_TYPE_STEREO)) {
        s_rm.session.stereo.refused++;
        s_rm.session.stereo.last_failure = "status";
        return 0;
    }
    // 3. Trace.
    const uint64_t now = s_rm.clock();
    const bool trace = psx_frame_trace_enabled() != 0;
    if (trace) {
        psx_frame_trace_open();
        // The clock counts milliseconds, hence the factor 1000 to reach the trace's microseconds.
        // Without an earlier pair there is no interval to report.
        if (s_rm.session.have_prev_pair) psx_frame_trace_add(kStageGuestSim, (now - s_rm.session.prev_pair_ms) * 1000u);
        psx_frame_trace_attempt(s_rm.session.stereo.attempts, 0, 0);
    }
    // Recorded before the shed decision, so a skipped attempt also starts the next interval.
    s_rm.session.prev_pair_ms = now;
    s_rm.session.have_prev_pair = 1;
    // 4. Budget.
    StereoShedPolicy *policy = render_pass_shed_policy();
    // Has to precede the shed decision, which would otherwise use the budget and history of the
    // previous geometry.
    update_budget(req->period, req->w, req->h);
    // 5.-6. Shedding.
    const int was_shedding = policy->shedding;
    // For a local pair the test stops at the first operand and the policy is not asked. A shed
    // pair leaves before the callback or the GL stage is touched.
    if (!local && stereo_shed_policy_should_shed(policy, now)) {
        s_rm.session.stereo.shed++;
        s_rm.session.stereo.stale_frames++;
        s_rm.session.stereo.shed_streak = stereo_shed_policy_streak_sheds(policy);
        if (s_rm.session.stereo.shed_streak > s_rm.session.stereo.shed_streak_max)
            s_rm.session.stereo.shed_streak_max = s_rm.session.stereo.shed_streak;
        s_rm.session.stereo.shed_streak_ms = stereo_shed_policy_streak_ms(policy, now);
        s_rm.session.stereo.shedding = 1;
        if (trace) {
            psx_frame_trace_attempt(s_rm.session.stereo.attempts, static_cast<int>(s_rm.session.stereo.shed_streak),
                                    s_rm.session.stereo.shed_streak_ms);
            psx_frame_trace_flag(kFlagStale | kFlagShed);
            psx_frame_trace_commit();
        }
        return 0;
    }
    if (was_shedding)
        std::fprintf(stderr, "quorvalen: stereo shed streak ended after %llu skipped, %u ms\n",
                     static_cast<unsigned long long>(s_rm.session.stereo.shed_streak),
                     s_rm.session.stereo.shed_streak_ms);
    s_rm.session.stereo.shedding = policy->shedding;
    // 7. The pair's start.
    flush_overlay_cycles();
    // Cleared here so that the first reason found during this pair stays: later code writes a
    // reason only while this is null, apart from the checkpoint and publish failures.
    s_rm.session.stereo.last_failure = nullptr;
    std::memset(s_rm.session.stereo.eye_cycles, 0, sizeof s_rm.session.stereo.eye_cycles);
    std::memset(s_rm.session.stereo.eye_hashes, 0, sizeof s_rm.session.stereo.eye_hashes);
    // Both eyes must show the same guest moment. These two counters are the cheap test for it and
    // are compared again before each eye.
    const uint64_t cycles0 = psx_get_cycle_count(), stores0 = g_guest_store_count;
    // A snapshot of the running totals. Comparing them after the eyes shows whether this pair
    // added an abort or a verification mismatch.
    RenderPassStats st0{};
    render_pass_get_stats(&st0);
    s_rm.gl->stage_reset();
    render_pass_pair_start();
    // From here on every way out must clear the flag again, or all later pairs would be refused as
    // nested.
    s_rm.session.pair_busy = 1;
    const uint64_t t0 = ticks();
    // 8. The eyes.
    int eyes_ok = 0;
    for (int eye = 0; eye < 2; eye++) {
        s_rm.session.stereo.last_eye = eye;
        // If the first eye left cycles or stores behind, the second would be drawn from another
        // state, so the pair is given up before its callback runs.
        if (psx_get_cycle_count() != cycles0 || g_guest_store_count != stores0) {
            s_rm.session.stereo.last_failure = "checkpoint_changed";
            break;
        }
        const RenderPassRequest r{16, 0, req->x, req->y, req->w, req->h};
        EyeCall call{callback, user, eye};
        // Pass kinds 0 and 1 are the stereo eyes, 2 and 3 the eyes of a local pair; the second
        // local eye is 2 + 1 = 3.
        const uint32_t ok = render_transaction(cpu, &r, eye_trampoline, &call, local ? 2 + eye : eye);
        RenderPassEyeStats es{};
        render_pass_eye_stats(&es);
        if (!s_rm.session.stereo.last_failure && es.last_failure) s_rm.session.stereo.last_failure = es.last_failure;
        if (!ok) {
            RenderPassStats st{};
            render_pass_get_stats(&st);
            // Only when the transaction gave no reason of its own: an unchanged abort total means
            // that the eye was refused or discarded, not aborted.
            if (!s_rm.session.stereo.last_failure)
                s_rm.session.stereo.last_failure = st.aborted == st0.aborted ? "eye_refused_or_discarded" : "eye_abort";
            break;
        }
        eyes_ok++;
    }
    RenderPassEyeStats es{};
    render_pass_eye_stats(&es);
    std::memcpy(s_rm.session.stereo.eye_cycles, es.eye_cycles, sizeof es.eye_cycles);
    std::memcpy(s_rm.session.stereo.eye_hashes, es.eye_hashes, sizeof es.eye_hashes);
    std::memcpy(s_rm.session.stereo.eye_view, es.eye_view, sizeof es.eye_view);
    RenderPassStats st1{};
    render_pass_get_stats(&st1);
    // 9. Publication.
    const bool same_start = st1.verify_mismatch == st0.verify_mismatch && es.eye_cycles[0] == es.eye_cycles[1] &&
                            (!render_pass_verification_enabled() || es.eye_hashes[0] == es.eye_hashes[1]);
    // Taken before publication, so the time given to the shed policy covers the drawing of the
    // eyes and not the publish call.
    const double ms = ms_since(t0);
    s_rm.session.stereo.last_pair_ms = ms;
    // Two drawn eyes are not enough: their recorded cycles must agree, no new mismatch may have
    // been counted, and with verification on their hashes must be equal as well.
    if (eyes_ok == 2 && same_start) {
        if (s_rm.gl->publish(s_rm.session.stereo.attempts, psx_get_cycle_count(), es.eye_view)) {
            s_rm.session.stereo.last_pair_id = s_rm.session.stereo.attempts;
            s_rm.session.stereo.last_guest_cycle = psx_get_cycle_count();
            s_rm.session.stereo.pairs++;
            stereo_shed_policy_note_pair(policy, ms, now, 1);
            pair_policy_after(policy, now);
            if (trace) {
                psx_frame_trace_add(kStagePairTotal, static_cast<uint64_t>(ms * 1000));
                psx_frame_trace_result(1, s_rm.session.stereo.last_pair_id, -1, nullptr);
                psx_frame_trace_commit();
            }
            s_rm.session.pair_busy = 0;
            return 1;
        }
        s_rm.session.stereo.last_failure = "pair_publish";
    } else if (eyes_ok == 2 && !s_rm.session.stereo.last_failure) {
        // Reached with both eyes drawn but different starting states, and only if no eye has
        // already reported a reason.
        s_rm.session.stereo.last_failure = "eye_checkpoint_mismatch";
    }
    // 10. A failed pair keeps the shown one.
    s_rm.session.stereo.last_failed_reason = s_rm.session.stereo.last_failure;
    s_rm.session.stereo.last_failed_attempt = s_rm.session.stereo.attempts;
    s_rm.session.stereo.last_failed_eye = s_rm.session.stereo.last_eye;
    // The last published pair stays the one on show, so its id is recorded beside the failed
    // attempt.
    s_rm.session.stereo.retained_pair_id = s_rm.session.stereo.last_pair_id;
    s_rm.session.stereo.failed++;
    s_rm.gl->stage_reset();
    // A failed pair is reported too, with 0 as its result, because its drawing took time all the
    // same.
    stereo_shed_policy_note_pair(policy, ms, now, 0);
    pair_policy_after(policy, now);
    s_rm.session.stereo.stale_frames++;
    if (trace) {
        psx_frame_trace_add(kStagePairTotal, static_cast<uint64_t>(ms * 1000));
        psx_frame_trace_result(0, 0, s_rm.session.stereo.last_eye, s_rm.session.stereo.last_failure);
        psx_frame_trace_commit();
    }
    s_rm.session.pair_busy = 0;
    return 0;
}

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

} // namespace

extern "C" {

uint32_t psx_mod_render_pass_status(void) {
    return static_cast<uint32_t>(transaction_status(RENDER_PASS_TYPE_PLAIN));
}
int psx_mod_render_stereo_status(void) {
    // A running pair answers busy before the transaction layer is asked, matching render_pair,
    // which would turn a nested call away.
    return s_rm.session.pair_busy ? RENDER_PASS_BUSY : transaction_status(RENDER_PASS_TYPE_STEREO);
}
int psx_mod_render_local_view_status(void) { return transaction_status(RENDER_PASS_TYPE_LOCAL_VIEW); }

uint32_t psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *req, RenderPassCallback callback, void *user) {
    return render_transaction(cpu, req, callback, user, RENDER_PASS_KIND_PLAIN);
}

uint32_t psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *req, RenderPassCallback callback,
                                   void *user) {
    // Checked here so that a bad request is recorded as a refused local view; req may be null in
    // that call.
    if (!req || req->size < 16 || req->x + req->w > 1024 || req->y + req->h > 512) {
        render_pass_local_view_refused(req);
        return 0;
    }
    // The request is const, so alpha is cleared in a copy: a local view is drawn at alpha 0
    // whatever the plugin passed.
    RenderPassRequest copy = *req;
    copy.alpha_q16 = 0;
    return render_transaction(cpu, &copy, callback, user, RENDER_PASS_KIND_LOCAL_VIEW);
}

int psx_mod_render_stereo(CPUState *cpu, const RenderPairRequest *req, RenderEyeCallback callback, void *user) {
    return render_pair(cpu, req, callback, user, false);
}
int psx_mod_render_local_pair(CPUState *cpu, const RenderPairRequest *req, RenderEyeCallback callback,
                              void *user) {
    return render_pair(cpu, req, callback, user, true);
}

// Draws the rectangle twice as left and right eye with capture on, then reads both pictures back
// in one go. It shares pair_busy and the GL stage with the eye pairs, but does not go through the
// shed policy or the stereo statistics.
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const RenderPassRequest *req, RenderPassCallback callback,
                                     void *user_a, void *user_b, void *out, uint32_t out_len) {
    // Two pictures of 4 bytes per pixel make 8 bytes per pixel: 320 x 240 needs 614400 bytes in
    // out.
    if (s_rm.session.pair_busy || !cpu || !req || !callback || !out || req->size < 16 || req->w == 0 || req->h == 0 ||
        req->x + req->w > 1024 || req->y + req->h > 512 || uint64_t(out_len) < uint64_t(req->w) * req->h * 8u ||
        transaction_status(RENDER_PASS_TYPE_STEREO))
        return 0;
    flush_overlay_cycles();
    const uint64_t t0 = ticks();
    s_rm.session.pair_busy = 1;
    render_pass_pair_start();
    s_rm.gl->stage_reset();
    render_pass_set_capture(1, 1);
    const uint64_t cycles0 = psx_get_cycle_count(), stores0 = g_guest_store_count;
    const RenderPassRequest r{16, 0, req->x, req->y, req->w, req->h};
    int ok = render_transaction(cpu, &r, callback, user_a, RENDER_PASS_KIND_EYE_LEFT) != 0;
    // Unlike an eye pair, the capture goes on when the first picture changed the counters; the
    // baseline is cleared before the second is drawn.
    if (psx_get_cycle_count() != cycles0 || g_guest_store_count != stores0) render_pass_baseline_clear();
    if (ok) ok = render_transaction(cpu, &r, callback, user_b, RENDER_PASS_KIND_EYE_RIGHT) != 0;
    // Runs whether or not the pictures were drawn, so that capture does not stay on for later
    // passes.
    render_pass_set_capture(0, 0);
    render_pass_baseline_clear();
    const uint64_t t1 = ticks();
    psx_frame_trace_add(kStageHudDraw, (t1 - t0) / 1000u);
    // Must come before the stage reset below, and is skipped unless both pictures were drawn.
    if (ok) ok = s_rm.gl->readback_pair(req->w, req->h, out) != 0;
    const uint64_t t2 = ticks();
    psx_frame_trace_add(kStageHudReadback, (t2 - t1) / 1000u);
    s_rm.gl->stage_reset();
    s_rm.session.pair_busy = 0;
    psx_frame_trace_add(kStageHudCapture, (ticks() - t0) / 1000u);
    return ok;
}

// Asks the GL side which in-between pictures to draw now, writes at most cap alphas and returns
// how many. 0 means nothing to draw or a refused request.
uint32_t psx_mod_render_pass_plan(uint32_t count, uint32_t phase, int32_t *alphas, int cap) {
    // Done before the checks, so even a refused plan leaves the open generation at 0.
    render_pass_set_open_generation(0);
    if (!alphas || cap <= 0 || count == 0 || count > 8 || phase > 8 || transaction_status(RENDER_PASS_TYPE_PLAIN))
        return 0;
    unsigned wanted = 0;
    const int n = s_rm.gl->pass_plan(count, phase, alphas, static_cast<unsigned>(cap), &wanted);
    // The second argument marks a plan in which pictures were wanted but none was granted.
    render_pass_plan_counts(wanted, n <= 0 && wanted > 0);
    if (n <= 0) return 0;
    render_pass_plan_opened(count, static_cast<uint32_t>(n));
    return static_cast<uint32_t>(n);
}

uint32_t psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *req, RenderPassCallback callback,
                                   void *user) {
    const uint32_t status = psx_mod_render_pass_status();
    // Statuses 2 and 3 select blend 1, all others blend 2. The setter is called only on a change,
    // and before the request is checked, so a refused request can still switch the blend.
    const int crossfade = status == 2 || status == 3;
    if (crossfade != s_rm.session.crossfade) {
        s_rm.session.crossfade = crossfade;
        QuorvalenV4::mod_presentation().frame_interpolation_blend(crossfade ? 1u : 2u);
    }
    if (!req || !callback || !cpu || req->size < 20 || req->count == 0 || req->w == 0 || req->h == 0) return 0;
    int32_t alphas[16];
    const uint32_t n = psx_mod_render_pass_plan(req->count, req->phase, alphas, 16);
    uint32_t done = 0;
    for (uint32_t i = 0; i < n; i++) {
        const RenderPassRequest r{16, static_cast<uint32_t>(alphas[i]), req->x, req->y, req->w, req->h};
        // A pass that returns 0 does not stop the others; the sum tells the caller how much of the
        // plan was drawn.
        done += psx_mod_render_pass(cpu, &r, callback, user);
    }
    return done;
}

int psx_mod_activate_render_pass_rate(const char *options, const char *section, const char *key, int flip) {
    unsigned rate = 0;
    char value[16] = {};
    // The rate stays 0 when the option is missing, says "display" or is not a plain decimal
    // number: "60" gives 60, "60fps" gives 0. The test for a leading '-' is needed because strtoul
    // accepts a sign and would wrap the value.
    if (options && section && key && psx_mod_option_value(options, section, key, value, sizeof value) &&
        std::strcmp(value, "display") != 0) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(value, &end, 10);
        if (end != value && *end == '\0' && value[0] != '-' && v <= 0xFFFFFFFFul) rate = static_cast<unsigned>(v);
    }
    // Forgets the earlier choice, so the next frame sends its blend again over the one set below.
    s_rm.session.crossfade = -1;
    const QuorvalenV4::ModPresentationSetters &present = QuorvalenV4::mod_presentation();
    // Source, flip and blend must each be accepted in turn before the rate is set; the first
    // failure ends the activation with 0.
    if (!present.frame_interpolation_source(1)) return 0;
    if (!psx_mod_set_render_pass_flip(static_cast<unsigned>(flip))) return 0;
    if (!present.frame_interpolation_blend(2)) return 0;
    return present.frame_interpolation(rate);
}

int render_view_request_valid(const RenderViewRequest *v) {
    if (!v || v->size < sizeof(RenderViewRequest)) return 0;
    // 4096 is 1.0 in 4.12 fixed point, so each element lies within -1 to 1.
    for (int32_t r : v->rotation)
        if (!in_range(r, -4096, 4096)) return 0;
    for (int32_t t : v->translation)
        if (!in_range(t, -65536, 65536)) return 0;
    if (v->projection > 1 || v->projection_scale > 65535) return 0;
    if (v->projection == 1 && (v->focal_x <= 0 || v->focal_y <= 0)) return 0;
    if (v->has_float_pose > 1) return 0;
    if (v->has_float_pose) {
        // The float pose is checked only when it is flagged as present. The small margin above 1
        // admits rounding in a unit matrix, and isfinite is needed because a NaN would pass the
        // comparison.
        for (double r : v->rotation_f)
            if (!std::isfinite(r) || std::fabs(r) > 1.001) return 0;
        for (double t : v->translation_f)
            if (!std::isfinite(t) || std::fabs(t) > 65536) return 0;
    }
    return 1;
}

int psx_mod_render_view(const RenderViewRequest *view) {
    if (!g_psx_render_pass_active || !render_view_request_valid(view)) return 0;
    GteRenderPose pose;
    // Copies exactly the pose's size, so a request whose size field announces more bytes is
    // accepted and its extra part ignored.
    std::memcpy(&pose, view, sizeof pose);
    gte_render_pose_set(&pose);
    return 1;
}

int psx_mod_render_view_offset(int x, int y, int z) {
    if (!g_psx_render_pass_active) return 0;
    gte_render_view_set(x, y, z);
    return 1;
}

int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t stop) {
    if (!g_psx_render_pass_active || !cpu) return 0;
    const int ok = dirty_ram_run_span(cpu, start, stop, kSpanLimit) != 0;
    // Failed spans are reported to the pass as well, not only successful ones.
    render_pass_note_span(ok);
    return ok;
}

int psx_mod_set_stereo_presentation(uint32_t mode) { return mode <= 1 ? s_rm.gl->stereo_presentation(mode) : 0; }
int psx_mod_set_local_pair_presentation(int mode) { return s_rm.gl->local_pair_presentation(mode); }

double psx_mod_stereo_set_budget_ms(double ms) {
    // Anything outside 0 to 1000 ms, both ends excluded, removes the mod's budget: 11.5 is kept,
    // 1500 gives 0. The stored value is returned so a mod can see what was taken, though the
    // environment's budget still goes first.
    s_rm.session.shed_xr_budget_ms = ms > 0 && ms < 1000 ? ms : 0;
    return s_rm.session.shed_xr_budget_ms;
}

void psx_mod_stereo_reset_budget(void) {
    stereo_shed_policy_reset(render_pass_shed_policy());
    // Makes the next pair record its geometry afresh and reset the policy once more, without
    // counting a second budget reset.
    s_rm.session.shed_geom_valid = 0;
    s_rm.session.stereo.budget_resets++;
    s_rm.session.shed_xr_budget_ms = 0;
}

// Only one sub-stage can be open: a second begin replaces the first, whose time is then lost.
// Calls made while no eye is being traced are ignored.
void psx_mod_frame_trace_stage_begin(uint32_t stage) {
    if (render_pass_traced_eye() < 0 || stage > kStageLast) return;
    s_rm.session.stage_open = static_cast<int>(stage);
    s_rm.session.stage_t0 = ticks();
}

void psx_mod_frame_trace_stage_end(uint32_t stage) {
    // An end that does not match the open stage is ignored and leaves that stage running.
    if (render_pass_traced_eye() < 0 || stage > kStageLast || s_rm.session.stage_open != static_cast<int>(stage))
        return;
    psx_frame_trace_add(stage, (ticks() - s_rm.session.stage_t0) / 1000u);
    s_rm.session.stage_open = -1;
}

void psx_mod_frame_trace_note(const char *text) {
    psx_frame_trace_note(text);
    psx_frame_trace_flag(kFlagScene);
}

void render_stereo_get_stats(void *out) {
    if (!out) return;
    RenderPassEyeStats es{};
    render_pass_eye_stats(&es);
    // The checkpoint counters are kept by the pass code and fetched only here, so the copies in
    // the session are as old as the last call.
    s_rm.session.stereo.checkpoint_saves = es.checkpoint_saves;
    s_rm.session.stereo.checkpoint_reuses = es.checkpoint_reuses;
    s_rm.session.stereo.checkpoint_ram_bytes = es.checkpoint_ram_bytes;
    std::memcpy(out, &s_rm.session.stereo, sizeof s_rm.session.stereo);
}

// Keeps the pointer and not a copy, so an installed record must stay alive until another one or
// null replaces it.
void render_pair_set_gl_side(const RenderPairGlSide *side) { s_rm.gl = side ? side : &kOpenGl; }
void render_mod_set_clock(uint64_t (*clock_ms)(void)) { s_rm.clock = clock_ms ? clock_ms : psx_host_mono_ms; }

// Clearing shed_geom_valid along with the rest makes the next pair that reaches the budget step
// reset the shed policy, which is held outside this state.
void render_mod_session_reset(void) { s_rm.session = RenderModState::Session{}; }

} // extern "C"
