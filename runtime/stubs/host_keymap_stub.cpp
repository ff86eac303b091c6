#include "savestate/host_menus.h"

// The default host hotkeys, until the key map file is read: each action's
// keys as SDL key codes and scancodes with their modifier groups.
namespace {

constexpr uint32_t kF(int n) { return (1u << 30) | static_cast<uint32_t>(57 + n); } // F1..F12
constexpr uint16_t kCtrl = 0x00C0, kAlt = 0x0300, kShift = 0x0003;

struct Binding {
    int action;
    uint32_t key;
    int scancode;
    uint16_t mods;
};

constexpr Binding kDefaults[] = {
    {HOST_KEY_FULLSCREEN, '\r', 40, kAlt},
    {HOST_KEY_FULLSCREEN, 'f', 9, kCtrl},
    {HOST_KEY_TURBO, '\t', 43, 0},
    {HOST_KEY_VOLUME_UP, (1u << 30) | 87u, 87, 0},
    {HOST_KEY_VOLUME_DOWN, (1u << 30) | 86u, 86, 0},
    {HOST_KEY_DISPLAY_PERF, 'f', 9, 0},
    {HOST_KEY_REWIND, kF(8), 57 + 8, 0},
    {HOST_KEY_SAVE_STATE_MENU, kF(7), 57 + 7, 0},
    {HOST_KEY_SCANLINES, kF(6), 57 + 6, 0},
    {HOST_KEY_TURBO_TOGGLE, kF(9), 57 + 9, 0},
    {HOST_KEY_CAPTURE_MARK, 'm', 16, kCtrl},
    {HOST_KEY_OPEN_LAUNCHER, 'l', 15, kCtrl},
    {HOST_KEY_OPEN_LAUNCHER, kF(10), 57 + 10, 0},
};

// Ctrl, Alt and Shift count as groups (either side); other bits do not.
uint16_t groups(uint16_t m) {
    return static_cast<uint16_t>(((m & kCtrl) ? 1 : 0) | ((m & kAlt) ? 2 : 0) | ((m & kShift) ? 4 : 0));
}

} // namespace

extern "C" int host_keymap_match_event(int action, uint32_t key, int scancode, uint16_t mods) {
    for (const Binding &b : kDefaults)
        if (b.action == action && (b.key == key || (scancode > 0 && b.scancode == scancode)) &&
            groups(b.mods) == groups(mods))
            return 1;
    return 0;
}

extern "C" int host_keymap_down(int action, const uint8_t *keys, uint16_t mods) {
    if (!keys) return 0;
    for (const Binding &b : kDefaults)
        if (b.action == action && b.scancode > 0 && b.scancode < 512 && keys[b.scancode] &&
            groups(b.mods) == groups(mods))
            return 1;
    return 0;
}
