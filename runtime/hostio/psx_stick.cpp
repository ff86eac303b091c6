// Pad state leaves: the stick law, trigger bytes, the developer-input and
// held-pad switches and the save-state input guard.
#include "hostio/psx_stick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hostio/psx_keybinds.h"
#include "psx_env.h"
#include "sio/sio.h"

namespace {

// The save-state input guard's window; all zero while it is off.
PadInputGuard s_guard;

// Apart from the guard, which is set anew: the environment's list of
// resolved switches links this one.
PsxEnvSwitch s_dev_input = PSX_ENV_SWITCH("PSX_DEV_INPUT", 0);

uint8_t to_byte(double v) {
    const long n = std::clamp(std::lround(v), -32768L, 32767L);
    return static_cast<uint8_t>((n + 32768) >> 8);
}

// Keys that confirm a save-state action: Return, keypad Enter, Space, L.
constexpr int kConfirmKeys[] = {40, 88, 44, 15};

} // namespace

extern "C" void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t dead_zone, int32_t anti_dead_zone,
                                       uint8_t *out_x, uint8_t *out_y) {
    uint8_t bx = 128, by = 128;
    const double fx = static_cast<int16_t>(x), fy = static_cast<int16_t>(y);
    const double d = std::max(dead_zone, 0);
    const double m = std::sqrt(fx * fx + fy * fy);
    if (dead_zone <= 32766 && m > d) {
        const double t = std::clamp((std::min(m, 32767.0) - d) / (32767.0 - d), 0.0, 1.0);
        const double a = std::clamp(anti_dead_zone, 0, 32767);
        const double s = ((32767.0 - a) * t + a) / m;
        bx = to_byte(fx * s);
        by = to_byte(fy * s);
    }
    if (out_x) *out_x = bx;
    if (out_y) *out_y = by;
}

extern "C" uint8_t psx_trigger_to_byte(int32_t v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    return static_cast<uint8_t>((v * 255 + 16383) / 32767);
}

extern "C" int dev_any_input_enabled(void) { return psx_env_flag(&s_dev_input); }

namespace {

// PSX_HOLD_PADS, read once until the switches are reset: the port count
// above bit 32, port 1's word in the low half and port 2's above it.
long parse_hold_pads(const char *v) {
    if (!v || !*v) return 0;
    unsigned w1 = 0xFFFF, w2 = 0xFFFF;
    const int ports = std::max(std::sscanf(v, "%x,%x", &w1, &w2), 0);
    if (ports > 0) std::printf("quorvalen: PSX_HOLD_PADS %d port(s)\n", ports);
    return static_cast<long>(static_cast<uint64_t>(ports) << 32 | (w1 & 0xFFFFu) | (w2 & 0xFFFFu) << 16);
}
// Apart from the guard too: the environment's list links it.
PsxEnvSwitch s_hold_pads = PSX_ENV_SWITCH("PSX_HOLD_PADS", 0);

} // namespace

extern "C" void env_pad_hold_apply(void) {
    const uint64_t hold = static_cast<uint64_t>(psx_env_parsed(&s_hold_pads, parse_hold_pads));
    const int ports = static_cast<int>(hold >> 32);
    const uint32_t held = static_cast<uint32_t>(hold); // port 1 low, port 2 high
    if (ports <= 0) return;
    sio_set_pad_state_slot(0, static_cast<uint16_t>(held));
    if (ports > 1) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, static_cast<uint16_t>(held >> 16));
    }
}

extern "C" void pad_guard_set(int32_t min_until, int32_t max_until) { s_guard = PadInputGuard{min_until, max_until}; }

extern "C" PadInputGuard pad_guard_window(void) { return s_guard; }

extern "C" int pad_guard_withholds(uint32_t now_ms, const uint8_t *keys, int pads_held) {
    if (s_guard.max_until == 0) return 0;
    auto end = [] {
        s_guard = PadInputGuard{};
        return 0;
    };
    // Tick differences wrap: the sign says which side of the mark we are.
    if (static_cast<int32_t>(now_ms - static_cast<uint32_t>(s_guard.max_until)) >= 0) return end();
    if (static_cast<int32_t>(now_ms - static_cast<uint32_t>(s_guard.min_until)) < 0) return 1;
    bool held = pads_held != 0;
    if (keys) {
        for (int k : kConfirmKeys) held = held || keys[k] != 0;
        held = held || (psx_keybinds_pad_word(keys, 1) & 0xFFFF) != 0xFFFF;
    }
    return held ? 1 : end();
}
