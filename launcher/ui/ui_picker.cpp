// The picker front end: the desktop dialog first, the built-in browser
// when the launcher core has no dialog helper or the helper fails to run
// (remembered for the rest of the run), and the game-file, disc-slot and
// BIOS requests whose callbacks are the only road from a pick to the model.
#include "launcher/ui/ui_picker.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "launcher/launcher_picker.h"
#include "launcher/ui/ui_browser.h"

namespace ui {

namespace {

// The desktop dialogs' state.
struct DesktopPicker {
    // Every dialog answers into this buffer; the path handed to a callback
    // points into it and is valid during the call only.
    char answer[512] = {};
    bool failed = false;
    // Whether a helper is installed, for the panels that ask every frame:
    // looked up again when PATH changes and after every request.
    std::string known_path;
    bool known = false, available = false;
};
DesktopPicker s_picker;

bool regular_file(const char *path) {
    struct stat st{};
    return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

} // namespace

bool native_picker_failed() { return s_picker.failed; }
void reset_native_picker_failed_for_test() {
    s_picker = DesktopPicker{};
}

bool desktop_picker_available() {
    const char *path = std::getenv("PATH");
    if (!s_picker.known || s_picker.known_path != (path ? path : "")) {
        s_picker.known_path = path ? path : "";
        s_picker.known = true;
        s_picker.available = launcher_native_file_picker_available() != 0;
    }
    return s_picker.available;
}

void ui_pick(LauncherModel *m, PickRequest req) {
    s_picker.known = false;
    if (!desktop_picker_available()) {
        open_builtin_picker(m, std::move(req));
        return;
    }
    std::vector<const char *> patterns;
    for (const std::string &f : req.filters) patterns.push_back(f.c_str());
    const char *const *list = patterns.empty() ? nullptr : patterns.data();
    const int count = static_cast<int>(patterns.size());
    int got = -1;
    switch (req.kind) {
    case kPickOpen:
        got = launcher_try_pick_file(or_null(req.title), list, count, or_null(req.filter_description), s_picker.answer,
                                     sizeof s_picker.answer);
        break;
    case kPickSave:
        got = launcher_try_pick_save_file(or_null(req.title), list, count, or_null(req.filter_description),
                                          s_picker.answer, sizeof s_picker.answer);
        break;
    case kPickFolder:
        got = launcher_try_pick_folder_in(or_null(req.title), or_null(req.start_folder), s_picker.answer,
                                          sizeof s_picker.answer);
        break;
    default: break;
    }
    if (got == 1 || got == 0) {
        if (req.on_picked) req.on_picked(got == 1 ? s_picker.answer : nullptr);
        return;
    }
    s_picker.failed = true;
    open_builtin_picker(m, std::move(req));
}

void ui_pick_file(LauncherModel *m, const char *title, std::vector<std::string> filters, const char *description,
                  std::function<void(const char *)> on_picked) {
    PickRequest r;
    r.kind = kPickOpen;
    r.title = title ? title : "";
    r.filters = std::move(filters);
    r.filter_description = description ? description : "";
    r.on_picked = std::move(on_picked);
    ui_pick(m, std::move(r));
}

void ui_pick_folder(LauncherModel *m, const char *title, std::function<void(const char *)> on_picked) {
    PickRequest r;
    r.kind = kPickFolder;
    r.title = title ? title : "";
    r.on_picked = std::move(on_picked);
    ui_pick(m, std::move(r));
}

PickRequest rom_pick_request(const LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *description, bool inside_modal) {
    PickRequest r;
    r.kind = kPickOpen;
    r.title = title && *title ? title : "Select game file";
    for (int i = 0; patterns && i < count; i++)
        if (patterns[i]) r.filters.emplace_back(patterns[i]);
    r.filter_description = description ? description : "";
    // Read afresh for every request: only where browsing starts.
    const char *hint = std::getenv("RECOMP_DISC_HINT");
    if (m && regular_file(m->media_path)) r.start_folder = m->media_path;
    else if (regular_file(hint)) r.start_folder = hint;
    r.inside_modal = inside_modal;
    return r;
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *description, bool inside_modal) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, inside_modal);
    r.on_picked = [m](const char *path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}

void request_disc_slot_picker(LauncherModel *m, int index, const char *title, const char *const *patterns, int count,
                              const char *description, bool inside_modal) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, inside_modal);
    r.on_picked = [m, index](const char *path) {
        if (path) launcher_model_set_disc_path(m, index, path);
    };
    ui_pick(m, std::move(r));
}

void request_bios_picker(LauncherModel *m, const char *title, bool inside_modal) {
    PickRequest r;
    r.kind = kPickOpen;
    r.title = title && *title ? title : "Select BIOS file";
    r.filters = {"*.bin", "*.rom"};
    r.filter_description = "BIOS image (.bin .rom)";
    if (m && m->settings.bios_path[0]) r.start_folder = m->settings.bios_path;
    r.inside_modal = inside_modal;
    r.on_picked = [m](const char *path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

} // namespace ui
