/*
 * Stands in for the ports the video code calls, answering from one static FakeVideo and recording
 * in it many of the requests. A test sets the answering fields through fake_video(), runs the
 * video code and then reads the recorded lists. The lambdas capture nothing, so the state they
 * share has to be static. VideoPortsTest installs the table and resets the fake and the video
 * modules before each test, then resets the modules and restores the default table afterwards.
 */
#include "support/video_fake_ports.h"

#include "video/dynres_host.h"
#include "video/host_look.h"
#include "video/present_telemetry.h"
#include "video/video_settings.h"

namespace qvtest {

namespace {

FakeVideo s_fake;
FakeVideo &F() { return s_fake; }

// Counting the calls lets a test tell a repeated init from a single one, even when the three
// values are the same.
void ctl_init(FakeVideo::Ctl &c, int floor, int ceiling, int start) {
    c.floor = floor;
    c.ceiling = ceiling;
    c.start = start;
    c.inits++;
}
// Records the sample, then answers with the level the test scripted in next; a negative next means
// stay where the renderer is. With next at 2 the answer is 2; with next at -1 and level at 3 it is
// 3.
int ctl_sample(FakeVideo::Ctl &c, int disturbed, double busy) {
    c.disturbed.push_back(disturbed);
    c.busy.push_back(busy);
    return c.next >= 0 ? c.next : F().level;
}
// A test steers only load and forced; the other fields are fixed or keep their defaults.
void ctl_status(const FakeVideo::Ctl &c, DynresControllerStatus *out) {
    *out = DynresControllerStatus{};
    out->late_factor = 1.1;
    out->load = c.load;
    out->budget = 0.9;
    out->forced = c.forced;
    out->last_reason = "";
}

} // namespace

FakeVideo &fake_video() { return s_fake; }

VideoPorts fake_video_ports() {
    // Works on a copy of the default table, so the defaults stay intact for TearDown and a port
    // not assigned below keeps its default.
    VideoPorts p = *video_default_ports();
    p.gl_active = [] { return F().gl; };
    p.internal_scale_live_capable = [] { return F().live_capable; };
    p.set_internal_scale_live = [](int s) {
        F().live_asks.push_back(s);
        // A negative live_answer grants whatever scale was asked for. With live_answer at 2,
        // asking for 4 yields 2.
        return F().live_answer < 0 ? s : F().live_answer;
    };
    p.set_dynamic_resolution = [](int) {};
    p.dynamic_resolution_ceiling = [] { return F().ceiling; };
    p.dynres_stats = [](DynresRendererStats *o) {
        *o = DynresRendererStats{};
        o->level = F().level;
        o->ceiling = F().ceiling;
    };
    p.step_internal_scale_now = [](int l) {
        F().steps.push_back(l);
        // A step takes step_ticks on the fake clock, so code that reads counter() before and after
        // it sees a cost. The ticks pass even when the step is refused, while level moves only
        // when step_ok is set.
        F().counter += F().step_ticks;
        if (F().step_ok) F().level = l;
        return F().step_ok;
    };
    p.host_ledger = [](uint64_t o[6]) {
        for (int i = 0; i < 6; i++) o[i] = 0;
    };
    p.render_thread_active = [] { return F().rt_active; };
    p.render_thread_measure = [](int) { return 0; };
    p.render_thread_costs = [](uint64_t o[6]) {
        for (int i = 0; i < 6; i++) o[i] = F().rt_costs[i];
    };
    p.render_thread_waits = [](uint64_t o[2]) {
        o[0] = F().rt_waits[0];
        o[1] = F().rt_waits[1];
    };
    p.frame_gen_costs = [](uint64_t *g, uint64_t *r, uint64_t *ns) { *g = *r = *ns = 0; };
    p.frame_gen_hold = [](int on, double s) { F().fg_holds.push_back({on, s}); };
    p.set_frame_generation = [](int on) { F().frame_gen.push_back(on); };
    // Packs the pair into one number: 16:9 is stored as 1609 and 4:3 as 403, distinct as long as d
    // stays below 100.
    p.set_display_aspect = [](int n, int d) { F().aspects.push_back(n * 100 + d); };
    p.set_scanlines = [](int on, float) {
        F().scanlines.push_back(on);
        return 1;
    };
    p.set_fmv_filter = [](int) {};
    p.set_interpolation_blend = [](int) {};
    p.dynres_init = [](int f, int c, int s) { ctl_init(F().et, f, c, s); };
    // Only the length of the hold is kept; the time passed first is dropped, here and in
    // dynrt_hold.
    p.dynres_hold = [](double, double s) { F().et.holds.push_back(s); };
    p.dynres_sample = [](double, const DynresSample *s) { return ctl_sample(F().et, s->skip, s->busy_s); };
    p.dynres_force = [](int l) { return F().et.forced = l; };
    p.dynres_note_step_cost = [](double) {};
    p.dynres_status = [](DynresControllerStatus *o) { ctl_status(F().et, o); };
    p.dynres_up_blocked_s = [](int, double) { return 0.0; };
    p.dynrt_init = [](int f, int c, int s) { ctl_init(F().rt, f, c, s); };
    p.dynrt_hold = [](double, double s) { F().rt.holds.push_back(s); };
    // The render time goes into the same busy list that dynres_sample fills from busy_s, but in
    // the separate rt record, so the two controllers never mix.
    p.dynrt_sample = [](double, const DynrtSample *s) { return ctl_sample(F().rt, s->skip, s->render_s); };
    p.dynrt_force = [](int l) { return F().rt.forced = l; };
    p.dynrt_arm_descent = [] { F().rt.descents++; };
    p.dynrt_status = [](DynresControllerStatus *o) { ctl_status(F().rt, o); };
    p.dynrt_up_blocked_s = [](int, double) { return 0.0; };
    p.netplay_active = [] { return F().netplay; };
    p.netplay_resimulating = [] { return 0; };
    p.game_started = [] { return F().started; };
    p.display_unsteady = [] { return F().unsteady; };
    p.fast_forward = [] { return F().ff; };
    p.overlay_compile_busy = [] { return F().overlay; };
    p.mod_internal_resolution = [] { return F().mod_ir; };
    p.host_enh_requests = [](PsxHostEnhRequests *o) { *o = F().enh; };
    p.ws_configure = [](int n, int d, uint32_t, int hud, int mode) { F().ws.push_back({n, d, hud, mode}); };
    p.ws_local_view_only = [] { return F().local_view_only; };
    p.ws_vertical_split = [] { return 0; };
    p.ws_set_netplay_local_viewport = [](int, int) {};
    p.ws_set_hud_proportional = [](int) {};
    p.gte_display_aspect = [](int n, int d) { F().gte_aspect.push_back({n, d}); };
    p.gte_fov_scale = [](int n, int d) { F().fov.push_back({n, d}); };
    p.window_pixel_size = [](int *w, int *h) {
        *w = F().win_w;
        *h = F().win_h;
        return 1;
    };
    // Must come after the assignment above, or it would copy the default port. Both sizes are then
    // equal, as on a display without scaling.
    p.window_size = p.window_pixel_size;
    p.set_window_size = [](int, int) { return 1; };
    p.display_pixel_height = [](int) { return F().display_h; };
    p.fullscreen_mode = [] { return F().fullscreen; };
    p.fullscreen_set = [](int m) {
        // A result of 0 stands for success: only then does the mode change, so a test can script a
        // refusal and find the old mode still reported.
        if (F().fullscreen_result == 0) F().fullscreen = m;
        return F().fullscreen_result;
    };
    p.cadence_changed = [] { F().cadence_changes++; };
    p.sw_logical_presentation = [](int, int) {};
    p.set_screen_kind = [](int) {};
    p.set_texture_filter = [](int) {};
    p.set_rewind = [](int on, int depth, int interval) { F().rewind = {on, depth, interval}; };
    p.ws_debug = [](PresentWsDebug *o) { *o = PresentWsDebug{}; };
    p.netplay_in_load_barrier = [] { return 0; };
    // Time stands still unless a test moves it: no port advances ms, and counter grows only
    // through step_internal_scale_now.
    p.host_ms = [] { return F().ms; };
    p.counter = [] { return F().counter; };
    p.frequency = [] { return F().frequency; };
    return p;
}

void VideoPortsTest::SetUp() {
    s_fake = FakeVideo{};
    // Has to follow the assignment that renews the whole fake, which would otherwise wipe it. The
    // fake is also fresh before the ports that read it are installed.
    s_fake.enh.internal_resolution_on = 1;
    *video_ports() = fake_video_ports();
    video_settings_reset_for_tests();
    dynres_reset_for_tests();
    host_look_reset_for_tests();
    present_telemetry_reset_for_tests();
}

// The modules are reset while the fake ports are still in place, so whatever a reset calls through
// them reaches the fake; the default table goes back last.
void VideoPortsTest::TearDown() {
    video_settings_reset_for_tests();
    dynres_reset_for_tests();
    host_look_reset_for_tests();
    present_telemetry_reset_for_tests();
    *video_ports() = *video_default_ports();
}

} // namespace qvtest
