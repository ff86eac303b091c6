// The host's controllers and the port entries over them.
#include "video/dynres_ctl_ports.h"

namespace {

// The emulation thread's and the render thread's controllers. A re-init
// (the switch between the emulation and the render thread) keeps the
// parameters the controller ran with, once it has run (ready).
struct DynresControllers {
    // Value-initialised, so every figure reads zero until the first init; the two ready flags tell
    // such a record from one whose parameters can be kept.
    DynresController et{};
    DynrtController rt{};
    bool et_ready = false, rt_ready = false;
};
DynresControllers s_ctl;

// The figures both records keep under the same names.
template <class C> void common_status(const C &c, DynresControllerStatus *o) {
    *o = DynresControllerStatus{};
    o->forced = c.forced;
    o->load = c.load;
    o->scaled_share = c.share;
    o->hold_until_s = c.hold_until;
    o->down_blocked_until_s = c.down_blocked_until;
    // Null becomes an empty string, so the reason can be passed straight to a %s format.
    o->last_reason = c.last_reason ? c.last_reason : "";
    o->last_decision_s = c.last_decision;
    o->downs = c.downs;
    o->ups = c.ups;
    o->undos = c.undos;
    o->relapses = c.relapses;
    o->windows = c.windows;
    o->held_windows = c.held_windows;
}

void et_init(int floor, int ceiling, int start) {
    // Copied out first, so that the pointer given to dynres_init does not point into the record it
    // is about to set up. On the first call the copy is all zeros, and null selects the defaults
    // instead.
    const DynresParams p = s_ctl.et.p;
    dynres_init(&s_ctl.et, s_ctl.et_ready ? &p : nullptr, floor, ceiling, start);
    s_ctl.et_ready = true;
}
void et_hold(double now, double seconds) { dynres_hold(&s_ctl.et, now, seconds); }
int et_sample(double now, const DynresSample *s) { return dynres_sample(&s_ctl.et, now, s); }
int et_force(int level) { return dynres_force(&s_ctl.et, level); }
void et_cost(double seconds) { dynres_note_step_cost(&s_ctl.et, seconds); }
double et_blocked(int level, double now) { return dynres_up_blocked_s(&s_ctl.et, level, now); }

void et_status(DynresControllerStatus *o) {
    // Must come first: common_status clears the whole status, and would wipe the figures set
    // below.
    common_status(s_ctl.et, o);
    o->vblank_hz = s_ctl.et.vblank_hz;
    o->late = s_ctl.et.late;
    // Before the first init the parameters are zero, and a late factor of zero would make every
    // frame look late, so 1.1 is reported until then.
    o->late_factor = s_ctl.et_ready ? s_ctl.et.p.late_factor : 1.1;
    o->step_cost_s = s_ctl.et.step_cost;
}

void rt_init(int floor, int ceiling, int start) {
    // Same order as et_init: the parameters are saved before the record that holds them is set up
    // again.
    const DynrtParams p = s_ctl.rt.p;
    dynrt_init(&s_ctl.rt, s_ctl.rt_ready ? &p : nullptr, floor, ceiling, start);
    s_ctl.rt_ready = true;
}
void rt_hold(double now, double seconds) { dynrt_hold(&s_ctl.rt, now, seconds); }
int rt_sample(double now, const DynrtSample *s) { return dynrt_sample(&s_ctl.rt, now, s); }
int rt_force(int level) { return dynrt_force(&s_ctl.rt, level); }
void rt_arm() { dynrt_arm_descent(&s_ctl.rt); }
double rt_blocked(int level, double now) { return dynrt_up_blocked_s(&s_ctl.rt, level, now); }

void rt_status(DynresControllerStatus *o) {
    const DynrtController &c = s_ctl.rt;
    common_status(c, o);
    // The load limit as a share of the period: a margin of 0.1 gives a budget of 0.9. Before the
    // first init the margin is zero and this reads 1.0.
    o->budget = 1.0 - c.p.budget_margin;
    o->bp_share = c.bp_share;
    o->guest_hz = c.guest_hz;
    o->guest_bound = c.guest_bound;
    o->over = c.over;
    o->descent_armed = c.descent_armed;
    // The render-thread parameters have no late factor, so the status carries a fixed one.
    o->late_factor = 1.1;
    o->guest_bound_windows = c.guest_bound_windows;
    o->thin_windows = c.thin_windows;
    o->fast_downs = c.fast_downs;
}

} // namespace

extern "C" {

// Sets only the dynres_ and dynrt_ entries and leaves the rest of the table as it was.
void dynres_ctl_install_ports(VideoPorts *p) {
    p->dynres_init = et_init;
    p->dynres_hold = et_hold;
    p->dynres_sample = et_sample;
    p->dynres_force = et_force;
    p->dynres_note_step_cost = et_cost;
    p->dynres_status = et_status;
    p->dynres_up_blocked_s = et_blocked;
    p->dynrt_init = rt_init;
    p->dynrt_hold = rt_hold;
    p->dynrt_sample = rt_sample;
    p->dynrt_force = rt_force;
    p->dynrt_arm_descent = rt_arm;
    p->dynrt_status = rt_status;
    p->dynrt_up_blocked_s = rt_blocked;
}

// Points at the live record, so a write through it changes what the port entries work with.
DynresController *dynres_ctl_host_et(void) { return &s_ctl.et; }
DynrtController *dynres_ctl_host_rt(void) { return &s_ctl.rt; }

} // extern "C"
