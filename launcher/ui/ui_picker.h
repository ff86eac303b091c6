/* The picker front end every view asks for a path through: a request
 * (what to pick, its title, patterns, start and the callback that gets
 * the answer) is served by the desktop's dialog helper when one runs, and
 * by the built-in browser (ui_browser.h) when none is installed or the
 * helper fails to run; the failure is remembered for the rest of the run.
 * The game-file, disc-slot and BIOS requests are built here too. The
 * callback is called at most once: with the chosen path, or with null for
 * a cancel; a request replaced before it is answered is never called.
 * Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_PICKER_H
#define PSX_LAUNCHER_UI_PICKER_H

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

namespace ui {

enum PickKind { kPickOpen = 0, kPickSave = 1, kPickFolder = 2 };

struct PickRequest {
    int kind = kPickOpen;
    std::string title;                 // empty: the serving dialog's default title
    std::vector<std::string> filters;  // "*.cue" and the like; empty: any file
    std::string filter_description;    // one line naming what the patterns select
    std::string start_folder;          // a folder, or a file inside one, where browsing starts
    bool inside_modal = false;         // the setup wizard draws the built-in browser
    std::function<void(const char *)> on_picked; // the path, or null for a cancel
};

/* Serves the request: the desktop dialog answers before this returns; the
 * built-in browser answers in a later frame. model may be null. */
void ui_pick(LauncherModel *m, PickRequest req);
void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> filters, const char *description,
                  std::function<void(const char *)> on_picked);
void ui_pick_folder(LauncherModel *m, const char *title, std::function<void(const char *)> on_picked);

/* A desktop dialog failed to run in this launcher run (the game panel then
 * offers the built-in browser directly). */
bool native_picker_failed();
/* Whether a desktop dialog helper is installed, asked again only when PATH
 * changes (so the panels may ask every frame). */
bool desktop_picker_available();
void reset_native_picker_failed_for_test();

/* The game-file request: title (default "Select game file"), the non-null
 * patterns in order, the description, and the start file (the chosen disc,
 * else RECOMP_DISC_HINT, when it names an existing regular file). No
 * callback. */
PickRequest rom_pick_request(const LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *description, bool inside_modal);
/* The picked file becomes the current medium. */
void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *description, bool inside_modal);
/* The picked file becomes disc index's path. */
void request_disc_slot_picker(LauncherModel *m, int index, const char *title, const char *const *patterns, int count,
                              const char *description, bool inside_modal);
/* The picked file is offered as the BIOS ("*.bin" and "*.rom", starting
 * at the current BIOS file). */
void request_bios_picker(LauncherModel *m, const char *title, bool inside_modal);

} // namespace ui

#endif
