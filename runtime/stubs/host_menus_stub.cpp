#include "savestate/host_menus.h"

#include "cdrom/cdrom.h"
#include "netplay/netplay.h"

// No save-state menu image, runtime menu or menu provider yet.
extern "C" int psx_disc_tray_auto_poll(int, int) { return 0; }
extern "C" void psx_savestate_menu_set_state(int, int) {}
extern "C" void psx_savestate_menu_set_unavailable(const char *) {}
extern "C" void psx_savestate_menu_note_slots_changed(void) {}
extern "C" int psx_savestate_menu_needs_present(void) { return 0; }
extern "C" int psx_host_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
extern "C" void psx_runtime_menu_init(void) {}
extern "C" void psx_runtime_menu_set_fallback_enabled(int) {}
extern "C" int psx_runtime_menu_is_open(void) { return 0; }
extern "C" void psx_runtime_menu_close(void) {}
extern "C" void psx_runtime_menu_input(int, int) {}
extern "C" const struct PsxMenuProvider *recomp_ui_psx_menu_provider(void) { return nullptr; }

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

extern "C" int psx_runtime_menu_open(void) { return 0; }
