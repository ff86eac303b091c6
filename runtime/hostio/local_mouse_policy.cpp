/*
 * Turns left clicks, a hold control, Escape and mouse motion into a capture state, and passes
 * events to an installed mod, which in return supplies right-stick values when the pad is sampled.
 * The host calls update with a fresh snapshot before passing on input, because permission and
 * staleness are judged from it. A left press starts a capture; lost permission, bad timestamps or
 * Escape end or suspend it. Events older than a moving time barrier are refused, so input queued
 * before a reset cannot act after it.
 */
#include "hostio/local_mouse_policy.h"

#include <cmath>

static_assert(sizeof(ZUVUraMouseEvent) == 32, "the mod interface fixes the event at 32 bytes");
static_assert(sizeof(ZUVUraMouseStick) == 16, "the mod interface fixes the stick at 16 bytes");
static_assert(sizeof(ZUVUraMousePolicy) == 32, "the mod interface fixes the policy at 32 bytes");

namespace psx {

namespace {
// Older events, and host updates further apart, are not trusted.
constexpr uint64_t kStaleNs = 250000000;
constexpr double kMaxMotion = 1e9;
} // namespace

// Button 3, for instance, gives 515, while keys keep their scancodes.
int mouse_control_key_code(MouseControl c) {
    switch (c) {
    case MouseControl::Escape: return 41;
    case MouseControl::LeftAlt: return 226;
    case MouseControl::None: return 0;
    default: return 512 + static_cast<int>(c);
    }
}

void LocalMousePolicy::notice(const char *text) {
    if (callbacks_.notice) callbacks_.notice(callbacks_.user, text);
}

// Kinds sent here are 0 reset, 1 capture begun, 2 motion, 3 hold begun and 4 hold ended. Only
// motion carries distances, and resets and hold ends carry time 0.
void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time, double dx, double dy) {
    if (!installed()) return;
    const ZUVUraMouseEvent e = {32, kind, time, dx, dy};
    policy_.event(&e);
}

// Clears the state without calling the host, so a caller that holds the mouse must release it
// first. The left button's latch and pending flag survive, because its release has yet to arrive.
void LocalMousePolicy::reset_to(uint64_t barrier) {
    barrier_ = barrier;
    suspended_ = hold_active_ = event_time_recorded_ = captured_ = false;
    // A hold key still down must be released before it can start a hold.
    hold_blocked_ = hold_key_down_;
    dispatch(0, 0, 0, 0);
}

void LocalMousePolicy::release_and_reset_at(uint64_t barrier) {
    if (captured_ && callbacks_.capture) callbacks_.capture(callbacks_.user, false);
    reset_to(barrier);
}

void LocalMousePolicy::release_and_reset() { release_and_reset_at(last_update_); }

void LocalMousePolicy::reset() { release_and_reset(); }

// Pauses without giving up the mouse: captured_ stays set. The mod gets one reset event on entry,
// not one per call.
void LocalMousePolicy::suspend() {
    barrier_ = last_update_;
    hold_active_ = event_time_recorded_ = false;
    hold_blocked_ = hold_key_down_;
    if (!suspended_) dispatch(0, 0, 0, 0);
    suspended_ = true;
}

// Not allowed while captured: with both switches on a still usable mouse
// only pauses, anything else ends the capture.
void LocalMousePolicy::refuse() {
    if (both_switches() && capture_allowed()) suspend();
    else release_and_reset();
}

MouseControl LocalMousePolicy::hold_control() const {
    if (policy_.hold_mode == 1) return MouseControl::Button3;
    if (policy_.hold_mode == 2) return MouseControl::LeftAlt;
    return MouseControl::None;
}

// The conditions for holding the mouse at all. allowed() adds Start and the mod's own verdict,
// which may refuse input while the capture is kept.
bool LocalMousePolicy::capture_allowed() const {
    return installed() && host_.enabled && host_.focused && host_.pad_valid && host_.analog && !host_.stick_moved;
}

bool LocalMousePolicy::allowed() const {
    // The mod's function is called last, since capture_allowed has by then established that a
    // policy is installed.
    return capture_allowed() && !host_.start_held && policy_.allowed(host_.pad_buttons) != 0;
}

bool LocalMousePolicy::install(const ZUVUraMousePolicy *p) {
    // One policy at a time: a second is refused until clear() has run. All three functions are
    // required, so later calls need no null checks.
    if (!p || installed() || p->struct_size != 32 || p->hold_mode > 2 || !p->allowed || !p->event || !p->sample)
        return false;
    if (captured_ && callbacks_.capture) callbacks_.capture(callbacks_.user, false);
    policy_ = *p;
    reset_to(last_update_);
    return true;
}

void LocalMousePolicy::clear() {
    release_and_reset();
    // Saved because the assignment replaces the whole object, host callbacks included.
    const LocalMouseCallbacks keep = callbacks_;
    *this = LocalMousePolicy(keep);
}

bool LocalMousePolicy::persistent_capture(bool on) {
    release_and_reset();
    persistent_ = on;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on) {
    release_and_reset();
    across_ = on;
    return true;
}

bool LocalMousePolicy::time_ok(uint64_t t, uint64_t now) const {
    // A time passes if it is not in the future, not before the barrier, at most 250 ms old and not
    // earlier than the last accepted event. With now at 1000 ms, 750 ms can pass and 749 ms
    // cannot.
    return now >= t && t >= barrier_ && now - t <= kStaleNs && (!event_time_recorded_ || t >= last_event_);
}

// A refused time is more than a dropped event: it ends the capture.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (!time_ok(t, now)) {
        release_and_reset();
        return false;
    }
    last_event_ = t;
    event_time_recorded_ = true;
    return true;
}

void LocalMousePolicy::update(uint64_t now, LocalMouseHost host) {
    host_ = host;
    // A clock that went backwards counts as a gap.
    const bool gap = host_seen_ && (now < last_update_ || now - last_update_ > kStaleNs);
    last_update_ = now;
    host_seen_ = true;
    if (both_switches() && captured_) {
        // With both switches on, a passing obstacle such as Start or a late update only suspends.
        // On resuming, the barrier moves to now, so motion queued during the pause is dropped.
        if (!capture_allowed()) release_and_reset();
        else if (gap || host_.start_held || !allowed()) suspend();
        else if (suspended_) barrier_ = now, suspended_ = false;
    } else if (both_switches()) {
        if (gap) release_and_reset();
    } else if (gap || (installed() && !allowed())) {
        release_and_reset();
    }
    if (!host_.hold_bound) {
        hold_notice_shown_ = false;
        return;
    }
    if (!hold_notice_shown_) {
        notice("Mouse hold disabled: control is bound to P1");
        hold_notice_shown_ = true;
    }
    // A binding that appears during a hold ends it at once, and the hold stays blocked until the
    // key is released.
    if (captured_ && !hold_blocked_) {
        hold_blocked_ = true;
        if (hold_active_) {
            hold_active_ = false;
            dispatch(4, 0, 0, 0);
            if (!event_time_recorded_ || now > last_event_) last_event_ = now, event_time_recorded_ = true;
        }
    }
}

bool LocalMousePolicy::release_left(uint64_t t, uint64_t now) {
    // A persistent capture outlives the button's release; with across_ also on, it does so even
    // when the mod currently refuses input.
    const bool keep = persistent_ && (allowed() || (across_ && capture_allowed()));
    if (captured_ && keep) {
        valid_time(t, now);
    } else if (captured_) {
        const bool ok = time_ok(t, now);
        const bool fresh = now >= last_update_ && now - last_update_ <= kStaleNs;
        release_and_reset();
        // The reset put the barrier at the last update, which can be later than this release.
        // Moving it to the release time lets a quick new click queued just after it through.
        if (ok && fresh) barrier_ = t;
    } else if (capture_pending_) {
        reset_to(last_update_);
    }
    // The release is consumed exactly when its press was, so the game never sees one without the
    // other.
    const bool consumed = capture_pending_;
    capture_pending_ = false;
    return consumed;
}

bool LocalMousePolicy::control(uint64_t t, uint64_t now, MouseControl c, bool down, bool repeat) {
    if (c == MouseControl::Button1) {
        if (!down) {
            left_latch_ = false;
            return release_left(t, now);
        }
        // The latch is set even when the press is refused, so holding the button down cannot start
        // a capture later; it takes a new press.
        const bool latched = left_latch_;
        left_latch_ = true;
        if (latched || repeat || captured_ || !allowed() || !valid_time(t, now)) return false;
        if (callbacks_.suppress) callbacks_.suppress(callbacks_.user, c);
        // Set before the attempt, so the release is consumed even if capturing fails.
        capture_pending_ = true;
        if (callbacks_.capture && callbacks_.capture(callbacks_.user, true)) {
            captured_ = true;
            hold_blocked_ = hold_key_down_;
            dispatch(1, t, 0, 0);
        } else {
            // Asks the host to let go after a failed attempt, in case it took effect in part.
            if (callbacks_.capture) callbacks_.capture(callbacks_.user, false);
            reset_to(last_update_);
            if (!capture_failure_shown_) notice("Mouse capture failed; native controls remain active");
            capture_failure_shown_ = true;
        }
        return true;
    }
    // Hold presses and releases return false, so the policy does not claim them for itself.
    if (c != MouseControl::None && c == hold_control()) {
        if (down) {
            const bool was_down = hold_key_down_;
            hold_key_down_ = true;
            if (captured_ && allowed() && !was_down && !repeat && !host_.hold_bound && !hold_blocked_ &&
                valid_time(t, now)) {
                hold_active_ = true;
                dispatch(3, t, 0, 0);
            }
            return false;
        }
        hold_key_down_ = hold_blocked_ = false;
        if (captured_ && hold_active_) {
            hold_active_ = false;
            dispatch(4, 0, 0, 0);
            // A release with an unusable time still ends the hold; the last update's time then
            // stands in for it.
            const uint64_t when = now >= t && now - t <= kStaleNs ? t : last_update_;
            if (!event_time_recorded_ || when > last_event_) last_event_ = when, event_time_recorded_ = true;
        }
        return false;
    }
    if (c == MouseControl::Escape && down && captured_) {
        if (callbacks_.suppress) callbacks_.suppress(callbacks_.user, c);
        release_and_reset();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_down) {
    if (left_down || !left_latch_) return;
    left_latch_ = false; // released outside the window
    // The true release time is unknown, so 0 is passed.
    release_left(0, now);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        refuse();
        return;
    }
    // Motion from before the barrier is skipped here, because valid_time below would end the
    // capture over it.
    if (across_ && t < barrier_) return;
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > kMaxMotion || std::fabs(dy) > kMaxMotion) {
        release_and_reset();
        return;
    }
    if (!valid_time(t, now)) return;
    // Comes after the time check, so an empty motion still advances the last event time.
    if (dx == 0 && dy == 0) return;
    dispatch(2, t, dx, dy);
}

void LocalMousePolicy::sample(uint64_t now, uint8_t &x, uint8_t &y) {
    if (!captured_) return;
    if (!allowed()) {
        refuse();
        return;
    }
    // Starts inactive and centred, so a mod that writes nothing leaves the real stick in place.
    ZUVUraMouseStick s = {16, 0, 128, 128};
    policy_.sample(now, &s);
    // The mod's answer is checked before use, and a malformed one ends the capture and leaves x
    // and y untouched.
    if (s.struct_size != 16 || s.active > 1 || s.x > 255 || s.y > 255) {
        release_and_reset();
        return;
    }
    if (s.active) x = static_cast<uint8_t>(s.x), y = static_cast<uint8_t>(s.y);
}

} // namespace psx
