/* The rules of the local mouse, free of SDL: when a mod's mouse policy may
 * capture the mouse (a left click while the game and the pad allow it),
 * when the capture must end (release, Escape, focus loss, stale or
 * out-of-order events), the optional hold control, and the right-stick
 * override the policy samples. The SDL glue feeds it events, host
 * snapshots and the clock, all in SDL nanosecond ticks; main thread. */
#ifndef PSX_LOCAL_MOUSE_POLICY_H
#define PSX_LOCAL_MOUSE_POLICY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZUVUraMouseEvent {
    uint32_t struct_size; /* 32 */
    uint32_t kind;        /* 0 reset, 1 captured, 2 motion, 3 hold begin, 4 hold end */
    uint64_t time;
    double dx, dy;
} ZUVUraMouseEvent;

typedef struct ZUVUraMouseStick {
    uint32_t struct_size; /* 16 */
    uint32_t active;
    uint32_t x, y;
} ZUVUraMouseStick;

typedef struct ZUVUraMousePolicy {
    uint32_t struct_size; /* 32 */
    uint32_t hold_mode;   /* 0 none, 1 right mouse button, 2 Left Alt */
    int32_t (*allowed)(uint32_t pad_buttons);
    void (*event)(const ZUVUraMouseEvent *event);
    void (*sample)(uint64_t now, ZUVUraMouseStick *stick);
} ZUVUraMousePolicy;

#ifdef __cplusplus
}

namespace psx {

enum class MouseControl : uint8_t { None, Button1, Button2, Button3, Button4, Button5, Escape, LeftAlt };
/* The control's key code in the keyboard binds. */
int mouse_control_key_code(MouseControl control);

struct LocalMouseHost {
    uint32_t pad_buttons = 0xFFFF; /* player 1's active-low word */
    uint8_t enabled = 0;           /* local input is live this frame */
    uint8_t focused = 0;
    uint8_t pad_valid = 0;
    uint8_t analog = 0;
    uint8_t stick_moved = 0; /* the real right stick is off centre */
    uint8_t start_held = 0;
    uint8_t hold_bound = 0; /* the hold control is bound to a player 1 control */
};

struct LocalMouseCallbacks {
    void *user = nullptr;
    bool (*capture)(void *user, bool on) = nullptr;
    void (*suppress)(void *user, MouseControl control) = nullptr;
    void (*notice)(void *user, const char *text) = nullptr;
};

class LocalMousePolicy {
  public:
    explicit LocalMousePolicy(LocalMouseCallbacks callbacks) : callbacks_(callbacks) {}

    bool install(const ZUVUraMousePolicy *policy);
    void clear();
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    void reset();
    void suspend();
    void dispatch(uint32_t kind, uint64_t time, double dx, double dy);
    MouseControl hold_control() const;
    bool allowed() const;
    bool capture_allowed() const;
    void update(uint64_t now, LocalMouseHost host);
    bool valid_time(uint64_t event_time, uint64_t now);
    /* true when the event is consumed. */
    bool control(uint64_t event_time, uint64_t now, MouseControl control, bool down, bool repeat);
    void sync_left(uint64_t now, bool left_down);
    void motion(uint64_t event_time, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t &x, uint8_t &y);

    bool installed() const { return policy_.event != nullptr; }
    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }

  private:
    void reset_to(uint64_t barrier);
    void release_and_reset();
    void release_and_reset_at(uint64_t barrier);
    bool time_ok(uint64_t t, uint64_t now) const;
    bool both_switches() const { return persistent_ && across_; }
    void refuse();
    bool release_left(uint64_t t, uint64_t now);
    void notice(const char *text);

    LocalMouseCallbacks callbacks_;
    ZUVUraMousePolicy policy_ = {};
    LocalMouseHost host_;
    uint64_t last_update_ = 0;
    uint64_t last_event_ = 0;
    uint64_t barrier_ = 0;
    bool host_seen_ = false, event_time_recorded_ = false, captured_ = false, hold_key_down_ = false,
         hold_blocked_ = false, left_latch_ = false, capture_pending_ = false, hold_active_ = false,
         hold_notice_shown_ = false, capture_failure_shown_ = false, persistent_ = false, across_ = false,
         suspended_ = false;
};

} // namespace psx
#endif

#endif
