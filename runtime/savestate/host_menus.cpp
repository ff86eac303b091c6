// The disc tray with its attempt log, the fallback "Game menu" of a
// multi-disc game built on the menu model, and the host menu image the
// presenters draw. Main thread only.
#include "savestate/host_menus.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/psx_cycles.h"
#include "netplay/netplay.h"
#include "savestate/host_menus_seam.h"
#include "savestate/runtime_ui.h"
#include "savestate/savestate_slots.h"

namespace {

// Wraps the counter in a function, because the ports table holds function pointers.
uint64_t cycles_now() { return g_psx_clock.cycle_count; }

// Binds each port to the real drive, netplay, rewind and slot functions. The code below reaches
// those through P(), so replacing a port redirects it.
HostMenusPorts make_default_ports() {
    HostMenusPorts p{};
    p.roster_count = cdrom_disc_roster_count;
    p.roster_selected = cdrom_disc_selected;
    p.roster_path = cdrom_disc_roster_path;
    p.roster_select = cdrom_disc_select;
    p.force_reinsert = debug_force_cd_reinsert;
    p.netplay_active = psx_netplay_active;
    p.rewind_discard = psx_rewind_discard_history;
    p.guest_cycles = cycles_now;
    p.read_thumb = savestate_read_thumb;
    p.slot_mtime = savestate_slot_mtime;
    return p;
}

constexpr int kImageW = 640, kImageH = 480;

// The module's state: the ports in use, the tray's attempt log, episode
// and host hook, and the fallback menu's model, choice, texts and image.
// The image is allocated when the menu is first drawn.
struct HostMenusState {
    HostMenusPorts ports = make_default_ports();

    DiscTrayLogEntry log[PSX_DISC_TRAY_LOG_SIZE] = {};
    // Attempts ever logged, not entries held; it also picks the next slot of log.
    uint64_t log_total = 0;
    // The disc last passed to psx_disc_tray_auto_poll, and whether it has been tried since it was
    // first asked for.
    int episode_disc = 0;
    bool attempted = false;
    psx_disc_tray_hook_fn hook = nullptr;
    void *hook_ctx = nullptr;

    // item_enabled and item_action recognise these rows by key, so renaming a key changes
    // behaviour. The first row's maximum of 2 is replaced with the real disc count by
    // psx_runtime_menu_init.
    RecompRuntimeUiItem items[3] = {
        {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
         RECOMP_RUNTIME_UI_RANGE, 1, 2, 1, nullptr, 0, nullptr},
        {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
         RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
        {"system.resume", "Game", "Resume", "Return to your game without changing discs.", RECOMP_RUNTIME_UI_ACTION,
         0, 0, 0, nullptr, 0, nullptr},
    };
    // Owned here, and null for a game with fewer than two discs; null therefore means there is no
    // menu.
    RecompRuntimeUi *ui = nullptr;
    int disc = 0;
    int fallback_enabled = 1;
    // The menu's subtitle. The model is given this buffer when it is created, and opening the menu
    // or a failed insert rewrites it in place.
    char mounted[64] = {};
    // The whole failure text; the model's status line shows its first 47
    // characters.
    char status[128] = {};
    std::vector<uint32_t> image;
};
HostMenusState s_hm;

const HostMenusPorts &P() { return s_hm.ports; }

// ---- the tray ----

bool roster() { return P().roster_count() >= 2; }

// Writes one entry into the ring and echoes it to stderr. The 33rd attempt has sequence 32 and
// lands in slot 0, over the oldest entry.
void log_attempt(int origin, int requested, int previous, int mounted, int result, int discarded) {
    DiscTrayLogEntry &e = s_hm.log[s_hm.log_total % PSX_DISC_TRAY_LOG_SIZE];
    e.sequence = s_hm.log_total;
    e.cycle = P().guest_cycles();
    e.origin = uint32_t(origin);
    e.requested = uint32_t(requested);
    e.previous = uint32_t(previous);
    e.mounted = uint32_t(mounted);
    e.result = uint32_t(result);
    e.discarded = uint32_t(discarded);
    s_hm.log_total++;
    std::fprintf(stderr, "quorvalen: disc tray %s disc %d -> %s (disc %d in the drive)\n",
                 psx_disc_tray_origin_name(origin), requested, psx_disc_tray_result_name(result), mounted);
}

// The one path for disc changes, whether from the menu, the automatic poll or outside callers.
// Each outcome, refusals included, falls through to a single log entry. Without a roster only disc
// 0 can succeed, and previous and mounted are logged as 0.
int cycle(int disc, int origin) {
    if (!roster()) {
        int result = PSX_DISC_TRAY_NO_ROSTER;
        if (disc == 0) {
            result = P().netplay_active() ? PSX_DISC_TRAY_NETPLAY : PSX_DISC_TRAY_OK;
            if (result == PSX_DISC_TRAY_OK) P().force_reinsert();
        }
        log_attempt(origin, disc, 0, 0, result, 0);
        return result;
    }
    // Read before the selection, as it is the only way to tell afterwards whether the disc really
    // changed.
    const int previous = P().roster_selected();
    int result = PSX_DISC_TRAY_OK, mounted = previous, discarded = 0;
    // The range is tested before netplay, so a bad disc number during netplay reports
    // out_of_range.
    if (disc < 0 || disc > P().roster_count()) {
        result = PSX_DISC_TRAY_OUT_OF_RANGE;
    } else if (P().netplay_active()) {
        result = PSX_DISC_TRAY_NETPLAY;
    } else if (disc == 0) {
        P().force_reinsert();
    } else {
        const int opened = P().roster_select(disc);
        // Asks the drive again instead of assuming the requested disc, because a failed selection
        // can leave something else, or nothing, mounted.
        mounted = P().roster_selected();
        if (!opened) {
            // The drive may hold no disc now: what rewind kept is of
            // another machine.
            discarded = P().rewind_discard();
            result = PSX_DISC_TRAY_OPEN_FAILED;
        } else {
            // Selecting the disc already mounted keeps the rewind history and does not run the
            // hook, though the save-state slots are still reread.
            if (mounted != previous) discarded = P().rewind_discard();
            psx_savestate_menu_note_slots_changed();
            if (mounted != previous && s_hm.hook) s_hm.hook(s_hm.hook_ctx, mounted, P().roster_path(mounted));
        }
    }
    log_attempt(origin, disc, previous, mounted, result, discarded);
    return result;
}

// ---- the runtime menu ----

bool starts_with(const char *s, const char *prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The shared gate for a new choice, used by the model's setter and by
// psx_runtime_menu_select_disc. It only records the number; the drive is untouched until
// psx_runtime_menu_insert.
bool accept_disc(int disc) {
    if (!recomp_runtime_ui_is_open(s_hm.ui) || P().netplay_active()) return false;
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return false;
    s_hm.disc = disc;
    return true;
}

// Ignores which item is asked about, since the disc row is the only one that carries a value.
int item_get(void *, const RecompRuntimeUiItem *, int *out) {
    *out = s_hm.disc;
    return 1;
}
int item_set(void *, const RecompRuntimeUiItem *, int value) { return accept_disc(value) ? 1 : 0; }
// Rows outside "media." stay enabled, so Resume still works when disc changes are refused.
int item_enabled(void *, const RecompRuntimeUiItem *item) {
    if (!starts_with(item->key, "media.")) return 1;
    return psx_disc_tray_disc_count() >= 2 && !P().netplay_active() ? 1 : 0;
}
// Every key other than "media.insert" just closes the menu, so a further action row needs its own
// branch here.
int item_action(void *, const RecompRuntimeUiItem *item) {
    if (item->key && std::strcmp(item->key, "media.insert") == 0) return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 1;
}

} // namespace

// A separate table from the live one, so ports replaced through host_menus_ports do not alter the
// defaults.
const HostMenusPorts &host_menus_default_ports() {
    static const HostMenusPorts ports = make_default_ports();
    return ports;
}
HostMenusPorts &host_menus_ports() { return s_hm.ports; }

void host_menus_savestate_reset_for_tests(); // host_menus_slots.cpp

void host_menus_reset_for_tests() {
    // The model must go first: the assignment below overwrites the only pointer to it. That
    // assignment also restores the default ports and clears the log and the hook.
    recomp_runtime_ui_destroy(s_hm.ui);
    s_hm = HostMenusState{};
    host_menus_savestate_reset_for_tests();
}

extern "C" {

int psx_disc_tray_disc_count(void) { return roster() ? P().roster_count() : 0; }
int psx_disc_tray_mounted_disc(void) { return roster() ? P().roster_selected() : 0; }
const char *psx_disc_tray_disc_path(int disc) { return roster() ? P().roster_path(disc) : nullptr; }

int psx_disc_tray_cycle(int disc, int origin) { return cycle(disc, origin); }

// Asking for a different disc, 0 included, starts a new episode. While changes are not allowed, or
// the disc is already mounted, the attempt is not used up and can still happen later in the same
// episode.
int psx_disc_tray_auto_poll(int disc, int allowed) {
    if (disc != s_hm.episode_disc) {
        s_hm.episode_disc = disc;
        s_hm.attempted = false;
    }
    if (disc <= 0 || !allowed || s_hm.attempted || (roster() && P().roster_selected() == disc)) return -1;
    // Set whatever the result will be: if disc 2 fails to open, later polls for 2 return -1
    // instead of cycling the lid again.
    s_hm.attempted = true;
    return cycle(disc, PSX_DISC_TRAY_ORIGIN_AUTO);
}

// Lets the same disc be tried again; the log and the host hook stay.
void psx_disc_tray_reset_session(void) {
    s_hm.episode_disc = 0;
    s_hm.attempted = false;
}

void psx_disc_tray_set_host_hook(psx_disc_tray_hook_fn fn, void *ctx) {
    s_hm.hook = fn;
    s_hm.hook_ctx = fn ? ctx : nullptr;
}

// Indexed by the PSX_DISC_TRAY_* result values, so the order must follow that enum.
const char *psx_disc_tray_result_name(int result) {
    static const char *const names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return result >= 0 && result < 5 ? names[result] : "unknown";
}

const char *psx_disc_tray_origin_name(int origin) {
    static const char *const names[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu",
                                        "auto"};
    // Origins start at 1, hence the shift: 6 reads names[5], "auto".
    return origin >= 1 && origin <= 6 ? names[origin - 1] : "unknown";
}

// Hands out the live ring, not a copy, so later attempts overwrite what the caller sees. With 40
// attempts logged, the held entries are 8 to 39 and the oldest sits in slot 8.
uint64_t psx_disc_tray_log(const DiscTrayLogEntry **entries) {
    if (entries) *entries = s_hm.log;
    return s_hm.log_total;
}

// Can be called again, as it drops the previous model first. The roster must be in place by then:
// the disc count is read here once, and opening the menu does not refresh the row's maximum.
void psx_runtime_menu_init(void) {
    recomp_runtime_ui_destroy(s_hm.ui);
    s_hm.ui = nullptr;
    s_hm.disc = 0;
    s_hm.fallback_enabled = 1;
    const int discs = psx_disc_tray_disc_count();
    if (discs < 2) return;
    s_hm.items[0].max = discs;
    RecompRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = s_hm.mounted;
    d.items = s_hm.items;
    d.item_count = 3;
    d.get = item_get;
    d.set = item_set;
    d.action = item_action;
    d.enabled = item_enabled;
    d.platform = "psx";
    d.accept_hint = "Enter / Cross";
    d.back_hint = "Esc / Circle";
    s_hm.ui = recomp_runtime_ui_create(&d);
}

int psx_runtime_menu_open(void) {
    if (!s_hm.ui || !s_hm.fallback_enabled || P().netplay_active()) return 0;
    s_hm.disc = psx_disc_tray_mounted_disc();
    // Starts the choice on the mounted disc. With an empty drive it starts on disc 1, because 0
    // would mean re-insert to the tray.
    if (s_hm.disc > 0) {
        std::snprintf(s_hm.mounted, sizeof s_hm.mounted, "Mounted: Disc %d", s_hm.disc);
    } else {
        std::snprintf(s_hm.mounted, sizeof s_hm.mounted, "No disc inserted");
        s_hm.disc = 1;
    }
    recomp_runtime_ui_open(s_hm.ui);
    // Clears a failure text left from an earlier insert.
    recomp_runtime_ui_set_status(s_hm.ui, "");
    return 1;
}

void psx_runtime_menu_close(void) { recomp_runtime_ui_close(s_hm.ui); }

int psx_runtime_menu_is_open(void) { return recomp_runtime_ui_is_open(s_hm.ui); }

void psx_runtime_menu_input(int code, int repeat) {
    if (code < 0 || code > RECOMP_RUNTIME_UI_IN_ACCEPT) return;
    // Opening goes through the menu's own refusals and preselection.
    if (code == RECOMP_RUNTIME_UI_IN_TOGGLE && !psx_runtime_menu_is_open()) {
        // A held key must not open the menu, so repeats of the toggle are swallowed while it is
        // closed.
        if (!repeat) psx_runtime_menu_open();
        return;
    }
    recomp_runtime_ui_handle_input(s_hm.ui, code, 1, repeat);
}

int psx_runtime_menu_select_disc(int disc) { return accept_disc(disc) ? 1 : 0; }

// Success closes the menu; any failure leaves it open with a reason, so the player can pick
// another disc.
int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    const int result = cycle(s_hm.disc, PSX_DISC_TRAY_ORIGIN_MENU);
    if (result == PSX_DISC_TRAY_OK) {
        psx_runtime_menu_close();
        return 1;
    }
    // A failed open may have emptied the drive, which would leave the subtitle naming a disc that
    // is gone.
    if (psx_disc_tray_mounted_disc() <= 0) std::snprintf(s_hm.mounted, sizeof s_hm.mounted, "No disc inserted");
    std::snprintf(s_hm.status, sizeof s_hm.status, "%s",
                  result == PSX_DISC_TRAY_OPEN_FAILED ? "Could not open that disc. Check its image files and try again."
                                                      : "Disc changes are unavailable in this game mode.");
    recomp_runtime_ui_set_status(s_hm.ui, s_hm.status);
    return 0;
}

int psx_runtime_menu_selected_disc(void) { return s_hm.disc; }

struct RecompRuntimeUi *psx_runtime_menu_model(void) { return s_hm.ui; }

// Turning it off also closes an open menu. Turning it back on only allows opening again, and
// psx_runtime_menu_init resets it to on.
void psx_runtime_menu_set_fallback_enabled(int on) {
    s_hm.fallback_enabled = on ? 1 : 0;
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
    const bool open = psx_runtime_menu_is_open() != 0;
    if (open) {
        // Fills the frame with an opaque background, which also wipes the previous drawing; at an
        // unchanged size the buffer is reused.
        s_hm.image.assign(size_t(kImageW) * kImageH, 0xFF10151Cu);
        recomp_runtime_ui_render_argb8888(s_hm.ui, s_hm.image.data(), kImageW, kImageH, kImageW * 4);
    }
    if (pixels) *pixels = open ? s_hm.image.data() : nullptr;
    if (width) *width = open ? kImageW : 0;
    if (height) *height = open ? kImageH : 0;
    return open ? 1 : 0;
}

// The runtime menu takes precedence when both menus are open.
int psx_host_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
    if (psx_runtime_menu_is_open()) return psx_runtime_menu_overlay_image(pixels, width, height);
    return psx_savestate_menu_overlay_image(pixels, width, height);
}

} // extern "C"
