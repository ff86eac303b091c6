#include "savestate/host_menus.h"

#include "cdrom/cdrom.h"
#include "netplay/netplay.h"

// No on-screen display, menu image, runtime menu, menu provider, hotkey
// map, rewind or volume control yet.
extern "C" void host_osd_push(const char *, int) {}
extern "C" void host_osd_set_status(const char *) {}
extern "C" void host_osd_draw_sdl(struct QvSdlRenderer *) {}
extern "C" int psx_disc_tray_auto_poll(int, int) { return 0; }
extern "C" void psx_savestate_menu_set_state(int, int) {}
extern "C" void psx_savestate_menu_set_unavailable(const char *) {}
extern "C" void psx_savestate_menu_note_slots_changed(void) {}
extern "C" void psx_runtime_menu_init(void) {}
extern "C" void psx_runtime_menu_set_fallback_enabled(int) {}
extern "C" int psx_runtime_menu_is_open(void) { return 0; }
extern "C" void psx_runtime_menu_close(void) {}
extern "C" void psx_runtime_menu_input(int, int) {}
extern "C" const struct PsxMenuProvider *recomp_ui_psx_menu_provider(void) { return nullptr; }
extern "C" void psx_rewind_note_frame(void) {}
extern "C" void psx_rewind_present_tick(uint64_t) {}
extern "C" int psx_rewind_is_open(void) { return 0; }
extern "C" void psx_rewind_toggle(void) {}
extern "C" void psx_rewind_nav_held(int, int, int, int, uint32_t) {}
// Nothing to block without a rewind history: the request is refused.
extern "C" int psx_rewind_set_title_blocked(int) { return 0; }
// No volume control yet: the host audio path leaves samples untouched.
extern "C" int host_volume_get(void) { return 100; }

// The tray stands in without its attempt log or rewind history: it asks
// the drive's roster for the disc and tells the host hook about a change.
namespace {
psx_disc_tray_hook_fn s_tray_hook;
void *s_tray_hook_ctx;
bool roster() { return cdrom_disc_roster_count() >= 2; }
} // namespace

extern "C" int psx_disc_tray_disc_count(void) { return roster() ? cdrom_disc_roster_count() : 0; }
extern "C" int psx_disc_tray_mounted_disc(void) { return roster() ? cdrom_disc_selected() : 0; }
extern "C" const char *psx_disc_tray_disc_path(int disc) { return roster() ? cdrom_disc_roster_path(disc) : nullptr; }

extern "C" int psx_disc_tray_cycle(int disc, int) {
    if (!roster()) {
        if (disc != 0) return PSX_DISC_TRAY_NO_ROSTER;
        if (psx_netplay_active()) return PSX_DISC_TRAY_NETPLAY;
        debug_force_cd_reinsert();
        return PSX_DISC_TRAY_OK;
    }
    if (disc < 0 || disc > cdrom_disc_roster_count()) return PSX_DISC_TRAY_OUT_OF_RANGE;
    if (psx_netplay_active()) return PSX_DISC_TRAY_NETPLAY;
    if (disc == 0) {
        debug_force_cd_reinsert();
        return PSX_DISC_TRAY_OK;
    }
    const int previous = cdrom_disc_selected();
    if (!cdrom_disc_select(disc)) return PSX_DISC_TRAY_OPEN_FAILED;
    const int mounted = cdrom_disc_selected();
    if (mounted != previous && s_tray_hook) s_tray_hook(s_tray_hook_ctx, mounted, cdrom_disc_roster_path(mounted));
    return PSX_DISC_TRAY_OK;
}

extern "C" void psx_disc_tray_reset_session(void) {}

extern "C" void psx_disc_tray_set_host_hook(psx_disc_tray_hook_fn fn, void *ctx) {
    s_tray_hook = fn;
    s_tray_hook_ctx = fn ? ctx : nullptr;
}

extern "C" void host_volume_adjust(int) {}
extern "C" int psx_runtime_menu_open(void) { return 0; }
extern "C" int psx_rewind_title_blocked(void) { return 0; }
