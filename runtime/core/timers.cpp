// Root counters advanced in closed form: each advance jumps straight to
// the next target or wrap, so the cost does not grow with elapsed cycles.
#include "core/timers.h"

#include "core/interrupts.h"
#include "core/psx_devices.h"
#include "diag/event_ring.h"
#include "gpu/psx_video_timing.h"

namespace {

constexpr uint32_t kBase = 0x1F801100u;
constexpr uint32_t kEnd = 0x1F801130u;

constexpr uint32_t kResetOnTarget = 1u << 3;
constexpr uint32_t kIrqOnTarget = 1u << 4;
constexpr uint32_t kIrqOnWrap = 1u << 5;
constexpr uint32_t kRepeat = 1u << 6;
constexpr uint32_t kToggle = 1u << 7;
constexpr uint32_t kClockA = 1u << 8;
constexpr uint32_t kClockB = 1u << 9;
constexpr uint32_t kIrqFlag = 1u << 10; // active low
constexpr uint32_t kReachedTarget = 1u << 11;
constexpr uint32_t kReachedWrap = 1u << 12;

// The dot clock of timer 0 and the divided clock of timer 2.
constexpr uint32_t kDotDivider = 5;
constexpr uint32_t kSlowDivider = 8;

struct Timer {
    uint32_t counter; // 16-bit
    uint32_t mode;
    uint32_t target; // 16-bit
    uint32_t toggle;
    uint32_t frac; // source cycles not yet worth a count of a divided clock
};

// The three counters' state in one record; a reset assigns the power-on
// value.
struct RootCounters {
    Timer t[PSX_TIMER_COUNT];
    uint64_t irq_fired[PSX_TIMER_COUNT]; // interrupts fired (diagnostics)
};

constexpr RootCounters kRootCountersPowerOn{};

RootCounters rc = kRootCountersPowerOn;
const int timer_irq[PSX_TIMER_COUNT] = {4, 5, 6};

uint32_t hblank_divider() { return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1u; }

// A counter at its target reaches it again after a full 0x10000 counts.
uint32_t to_target(const Timer &t) { return ((t.target - t.counter - 1u) & 0xFFFFu) + 1u; }
uint32_t to_wrap(const Timer &t) { return 0x10000u - t.counter; }

void fire(int i) {
    Timer &t = rc.t[i];
    rc.irq_fired[i]++;
    if (t.mode & kToggle) {
        uint32_t was = t.toggle;
        t.toggle ^= 1u;
        if (was) {
            t.mode |= kIrqFlag;
        } else {
            t.mode &= ~kIrqFlag;
            psx_irq_raise(timer_irq[i], static_cast<int>(t.counter));
        }
    } else {
        t.mode &= ~kIrqFlag;
        psx_irq_raise(timer_irq[i], static_cast<int>(t.counter));
        t.mode |= kIrqFlag;
    }
    if (!(t.mode & kRepeat)) t.mode &= ~(kIrqOnTarget | kIrqOnWrap);
    event_ring_record_aux(10, 24 + i, t.counter);
}

// Reaching a target or the wrap can fire, reset or disarm a counter: its
// next event moves otherwise than by the cycles passed.
void count(int i, uint64_t ticks) {
    psx_devices_event_changed(PSX_DEV_EVT_TIMERS);
    Timer &t = rc.t[i];
    while (ticks > 0) {
        uint32_t tt = to_target(t);
        uint32_t tw = to_wrap(t);
        uint64_t step = ticks;
        if (tt < step) step = tt;
        if (tw < step) step = tw;
        uint32_t reached = t.counter + static_cast<uint32_t>(step);
        t.counter = reached & 0xFFFFu;
        ticks -= step;
        if (step == tt) {
            t.mode |= kReachedTarget;
            if (t.mode & kIrqOnTarget) fire(i);
            if (t.mode & kResetOnTarget) t.counter = 0;
        }
        // A target of 0 is reached by the same wrap: both can fire.
        if (reached == 0x10000u) {
            t.mode |= kReachedWrap;
            if (t.mode & kIrqOnWrap) fire(i);
        }
    }
}

// Clock ticks a timer gets from n CPU cycles, keeping the divider's
// remainder for the next advance.
uint64_t divided_ticks(int i, uint32_t divider, uint32_t n) {
    uint64_t r = static_cast<uint64_t>(rc.t[i].frac) + n;
    // Steps between events are mostly shorter than one divided count.
    if (r < divider) {
        rc.t[i].frac = static_cast<uint32_t>(r);
        return 0;
    }
    rc.t[i].frac = static_cast<uint32_t>(r % divider);
    return r / divider;
}

inline uint32_t divider_of(int i) {
    const Timer &t = rc.t[i];
    if (i == 0 && (t.mode & kClockA)) return kDotDivider;
    if (i == 1 && (t.mode & kClockA)) return hblank_divider();
    if (i == 2 && (t.mode & kClockB)) return kSlowDivider;
    return 1;
}

// One counter's share of an advance. Most advances on the device-service
// road reach neither the target nor the wrap: those are one add, exactly
// what the stepping in count() would end with.
inline void advance_timer(int i, uint32_t cycles) {
    Timer &t = rc.t[i];
    uint32_t d = divider_of(i);
    uint64_t ticks = d == 1 ? cycles : divided_ticks(i, d, cycles);
    // Short of the target (to_target above ticks) and of the wrap.
    if (ticks <= ((t.target - t.counter - 1u) & 0xFFFFu) && ticks + t.counter < 0x10000u) {
        t.counter += static_cast<uint32_t>(ticks);
        return;
    }
    count(i, ticks);
}

bool timer_address(uint32_t address, int *timer, uint32_t *offset) {
    if (address < kBase || address >= kEnd) return false;
    *timer = static_cast<int>((address - kBase) >> 4);
    *offset = address & 0xFu;
    return true;
}

} // namespace

extern "C" {

void timers_init(void) {
    rc = kRootCountersPowerOn;
    psx_devices_event_changed(PSX_DEV_EVT_TIMERS);
}

uint32_t timers_read(uint32_t address) {
    int i;
    uint32_t off;
    if (!timer_address(address, &i, &off)) return 0;
    Timer &t = rc.t[i];
    if (off == 0) return t.counter;
    if (off == 4) {
        uint32_t mode = t.mode;
        // The reached bits are sticky until the mode is read.
        t.mode &= ~(kReachedTarget | kReachedWrap);
        return mode;
    }
    if (off == 8) return t.target;
    return 0;
}

int timers_read_ahead(uint32_t address, uint32_t cycles, uint32_t *value) {
    int i;
    uint32_t off;
    if (!timer_address(address, &i, &off) || off == 4) return 0;
    if (off != 0) {
        *value = off == 8 ? rc.t[i].target : 0;
        return 1;
    }
    const Timer &t = rc.t[i];
    const uint32_t d = divider_of(i);
    const uint64_t ticks = d == 1 ? cycles : (static_cast<uint64_t>(t.frac) + cycles) / d;
    if (ticks > ((t.target - t.counter - 1u) & 0xFFFFu) || ticks + t.counter >= 0x10000u) return 0;
    *value = t.counter + static_cast<uint32_t>(ticks);
    return 1;
}

void timers_write(uint32_t address, uint32_t value) {
    int i;
    uint32_t off;
    if (!timer_address(address, &i, &off)) return;
    Timer &t = rc.t[i];
    psx_devices_event_changed(PSX_DEV_EVT_TIMERS);
    if (off == 0) {
        t.counter = value & 0xFFFFu;
    } else if (off == 4) {
        t.mode = (value & 0x3FFu) | kIrqFlag;
        t.counter = 0;
        rc.t[i].frac = 0;
        t.toggle = 0;
        event_ring_record_aux(9, 24 + i, t.target);
    } else if (off == 8) {
        t.target = value & 0xFFFFu;
    }
}

void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    advance_timer(0, cycles);
    advance_timer(1, cycles);
    advance_timer(2, cycles);
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
    uint32_t best = 0xFFFFFFFFu;
    // Asked on every device service, mostly with no counter interrupt
    // armed: the loop is laid out flat and looks at the mode first.
#pragma GCC unroll 3
    for (int i = 0; i < PSX_TIMER_COUNT; i++) {
        const Timer &t = rc.t[i];
        if (!(t.mode & (kIrqOnTarget | kIrqOnWrap))) continue;
        if (!(mask & (1u << (4 + i)))) continue;
        uint32_t a;
        if (t.mode & kIrqOnTarget) {
            a = to_target(t);
            if ((t.mode & kIrqOnWrap) && a >= to_wrap(t)) a = to_wrap(t);
        } else {
            a = to_wrap(t);
        }
        uint64_t c = static_cast<uint64_t>(a) * divider_of(i);
        uint64_t answer = rc.t[i].frac >= c ? 0 : c - rc.t[i].frac;
        if (answer > 0xFFFFFFFFu) continue;
        if (answer < best) best = static_cast<uint32_t>(answer);
    }
    return best;
}

void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]) {
    for (int i = 0; i < PSX_TIMER_COUNT; i++) {
        counters[i] = static_cast<uint16_t>(rc.t[i].counter);
        modes[i] = rc.t[i].mode;
        targets[i] = static_cast<uint16_t>(rc.t[i].target);
        toggles[i] = rc.t[i].toggle;
        remainders[i] = rc.t[i].frac;
    }
}

void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]) {
    psx_devices_event_changed(PSX_DEV_EVT_TIMERS);
    for (int i = 0; i < PSX_TIMER_COUNT; i++) {
        rc.t[i].counter = counters[i];
        rc.t[i].mode = modes[i];
        rc.t[i].target = targets[i];
        rc.t[i].toggle = toggles[i];
        rc.t[i].frac = remainders[i];
    }
}

void timers_get_debug(int timer, uint16_t *counter, uint16_t *target, uint32_t *mode, uint64_t *irq_count) {
    if (timer < 0 || timer >= PSX_TIMER_COUNT) return;
    if (counter) *counter = static_cast<uint16_t>(rc.t[timer].counter);
    if (target) *target = static_cast<uint16_t>(rc.t[timer].target);
    if (mode) *mode = rc.t[timer].mode;
    if (irq_count) *irq_count = rc.irq_fired[timer];
}

void timers_tick(int cycles) {
    if (rc.t[1].mode & kClockA)
        for (uint32_t line = 0; line < g_psx_lines_per_frame; line++) count(1, 1);
    for (int i = 0; i < PSX_TIMER_COUNT; i++) {
        uint32_t d = divider_of(i);
        uint64_t ticks;
        if (d == 1)
            ticks = cycles > 0 ? static_cast<uint64_t>(cycles) : 0;
        else if (i == 2)
            ticks = cycles > 0 ? static_cast<uint64_t>(cycles) / kSlowDivider : 0;
        else
            continue;
        for (uint64_t k = 0; k < ticks; k++) count(i, 1);
    }
}

} // extern "C"
