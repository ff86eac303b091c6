#include "host/disc_swap.h"

#include <cstdio>

#include "config/user_settings.h"
#include "host/menu_host.h"
#include "savestate/host_menus.h"

namespace QuorvalenV4 {

void disc_swap_hook(void *ctx, int disc, const char *path) {
    auto *c = static_cast<DiscSwapContext *>(ctx);
    const std::string text = path ? path : "";
    if (c) {
        c->disc = disc;
        c->path_text = text;
        c->path = std::filesystem::path(text);
        // A file with a syntax error is the user's to mend: it is left as
        // it is. A failed save is not reported; the note is shown anyway.
        update_user_settings(c->settings_file, [&](UserSettings &s) {
            s.has_disc_selected = true;
            s.disc_selected = disc;
            s.has_disc_path = true;
            s.disc_path = text;
        });
    }
    char note[64];
    std::snprintf(note, sizeof note, "Disc %d inserted", disc);
    host_shell_ports().osd_push(note, 2500);
}

DiscSwapContext &disc_swap_session_context() {
    static DiscSwapContext ctx;
    return ctx;
}

void disc_swap_install(const std::filesystem::path &settings_file, int disc, const std::string &path) {
    DiscSwapContext &c = disc_swap_session_context();
    c.disc = disc;
    c.path_text = path;
    c.path = std::filesystem::path(path);
    c.settings_file = settings_file;
    psx_disc_tray_set_host_hook(disc_swap_hook, &c);
}

} // namespace QuorvalenV4
