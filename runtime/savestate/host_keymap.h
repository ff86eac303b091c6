/* The host hotkey map: eleven host actions bound to keyboard keys with
 * modifiers, read once at start from the [KeyMap] section of config.ini
 * beside the executable, with default keys for every action the file leaves alone. The
 * VBlank work matches key events and the held keys against it; overlays
 * ask for a printable label of an action's first binding. Key codes and
 * scancodes are the SDL seam's; modifiers its bits, compared as three
 * groups (Ctrl, Alt, Shift; either side). Main thread only. */
#ifndef PSX_HOST_KEYMAP_H
#define PSX_HOST_KEYMAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
    HOST_KEY_OPEN_LAUNCHER = 10,
    HOST_KEY_ACTIONS = 11
};
#define HOST_KEY_BINDINGS_MAX 4

/* Clears the map, reads the file when path is non-empty and opens, then
 * gives every action the file did not mention its default keys. A missing
 * or unreadable file is no error. */
void host_keymap_load(const char *path);
/* 1 when a binding of the action has the key code, or (scancode above 0)
 * the scancode, and the same modifier groups. */
int host_keymap_match_event(int action, uint32_t keycode, int scancode, uint32_t modifiers);
int host_keymap_match(int action, uint32_t keycode, uint32_t modifiers);
/* 1 when a binding's scancode is held in the keyboard state (one byte
 * per scancode, QV_SDL_SCANCODE_COUNT of them) with the same groups. */
int host_keymap_down(int action, const uint8_t *keys, uint32_t modifiers);
/* The label of the action's first binding ("Ctrl+Shift+UP": the key name upper case), drawable in
 * the overlay font; returns buf, or "" when buf or size is 0. */
const char *host_keymap_label(int action, char *buf, size_t size);

#ifdef __cplusplus
}

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/* The [KeyMap] section of a text, as this reader and the launcher's hotkey
 * editor take it: for each line of the section with "=", the name and the
 * value (up to a "#"), trimmed. */
void host_keymap_for_each_entry(std::string_view text,
                                const std::function<void(std::string_view name, std::string_view value)> &each);
/* The bindings of a value as the reader takes them ("Ctrl+Shift+F8, Tab"):
 * the modifier bits each part names and its key name; none for "None",
 * "(unbound)" or an empty part. */
struct HostKeyPart {
    uint32_t mods;
    std::string name;
};
std::vector<HostKeyPart> host_keymap_value_parts(std::string_view value);
/* One binding as the reader takes it back: "Ctrl+", "Alt+", "Shift+" (in
 * that order, for the modifier groups held) and SDL's key name; empty for
 * a key SDL does not name. */
std::string host_keymap_binding_text(uint32_t keycode, uint32_t modifiers);
#endif

#endif
