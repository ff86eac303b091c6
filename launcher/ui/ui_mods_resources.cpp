// The files a mod feature needs from the user: picking one (the provider
// checks and stores it), the walk over the required ones still unset right
// after a feature is switched on, and the "Files" section of the feature's
// detail pane with its folder opener.
#include <imgui.h>

#include <cstring>
#include <string>
#include <utility>

#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_folder_url.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_mods.h"
#include "launcher/ui/ui_mods_draw.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

using Provider = RecompLauncherCModProvider;

// Gates both the walk over missing files and the "Files" section, so a provider lacking any of the
// three slots gets neither.
bool has_resource_slots(const Provider *p) {
    return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

// Either spelling selects the folder picker; the comparison is exact, including case.
bool folder_resource(const RecompLauncherCModResource &r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// Recognised by the description text alone. It affects only the colour of a ready status and the
// label of the pick button.
bool texture_pack(const RecompLauncherCModResource &r) { return std::strcmp(r.file_description, "HD texture pack") == 0; }

bool begins(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The first matching case sets the colour. Ready wins, then the two "not installed" texts stay dim
// even for a required file. Otherwise a required file or one with a path warns: an optional file
// with a path that is not ready is a warning, without a path it is dim.
void status_line(const LauncherTheme *t, const RecompLauncherCModResource &r) {
    const char *status = r.status[0] ? r.status : tr("Not selected");
    ImVec4 c;
    if (r.ready) c = texture_pack(r) ? ImVec4(0.25f, 0.8f, 0.35f, 1.0f) : colour(t, kAccent);
    else if (begins(status, "Not installed") || begins(status, "No texture pack installed")) c = colour(t, kDimText);
    else c = colour(t, r.required || r.path[0] ? kWarning : kDimText);
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    wrapped(status);
    ImGui::PopStyleColor();
    item_log_add(status);
}

// Both ways of failing, no URL for the path or an opener that refuses, meet at the last line,
// which reports only when there is an error text.
void open_folder(LauncherModel *m, const RecompLauncherCModResource &r) {
    std::string url, error;
    if (launcher_directory_url(r.path, url, error)) {
        if (open_url(url.c_str())) {
            put_status(m, formatted(tr("%s opened."), r.label, nullptr));
            return;
        }
        error = tr("The system folder opener failed.");
    }
    if (!error.empty()) put_status(m, formatted(tr("Could not open folder: %s"), error.c_str(), nullptr));
}

} // namespace

// Splits at commas and drops empty pieces: "*.bin,,*.cue" gives "*.bin" and "*.cue". Blanks are
// kept as part of a piece. Null or "" gives an empty list.
std::vector<std::string> mod_resource_patterns(const char *file_patterns) {
    std::vector<std::string> out;
    std::string piece;
    for (const char *c = file_patterns ? file_patterns : "";; c++) {
        if (*c && *c != ',') {
            piece += *c;
            continue;
        }
        if (!piece.empty()) out.push_back(std::move(piece));
        // Needed after the move, which leaves the string valid but with unspecified content.
        piece.clear();
        // The end of the text is tested only after the piece before it was stored, so the last
        // pattern needs no trailing comma.
        if (!*c) return out;
    }
}

// When a guard fails it returns without calling on_done, so a caller must not count on an answer.
// The request keeps the raw model and provider pointers, and both must still be alive when the
// picker answers.
void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const RecompLauncherCModResource &r,
                               std::function<void(const char *path, bool stored)> on_done) {
    const Provider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_resource_set_path || !package_id || !feature_id) return;
    ModPickRequest request;
    request.title = r.label;
    if (folder_resource(r)) {
        request.kind = 2;
    } else {
        request.filters = mod_resource_patterns(r.file_patterns);
        request.filter_description = r.file_description;
    }
    // The answer may come in a later frame: everything it needs is copied.
    request.on_picked = [m, p, package = std::string(package_id), feature = std::string(feature_id),
                         id = std::string(r.id), label = std::string(r.label),
                         on_done = std::move(on_done)](const char *path) {
        // Stays false for a cancel and for a refusal; on_done tells them apart by the path, which
        // is null only for a cancel.
        bool stored = false;
        if (path) {
            if (p->feature_resource_set_path(p->user, package.c_str(), feature.c_str(), id.c_str(), path)) {
                put_status(m, formatted(tr("%s verified. Changes apply on PLAY."), label.c_str(), nullptr));
                stored = true;
            } else {
                mod_note_error(m);
            }
        }
        // Runs last, after the status line was written, so a message from the callback replaces
        // the one above.
        if (on_done) on_done(path, stored);
    };
    mod_pick(m, std::move(request));
}

// Goes on from one answer to the next by calling itself with the following index. With file 1
// required and unset, 2 optional and 3 required and unset, it asks for 1, and once that is stored
// starts at 2 and asks for 3. A cancel or a refusal ends the walk.
void prompt_missing_mod_resources(LauncherModel *m, const std::string &package_id, const std::string &feature_id,
                                  int start) {
    const Provider *p = m ? m->mod_provider : nullptr;
    if (!has_resource_slots(p)) return;
    const int n = p->feature_resource_count(p->user, package_id.c_str(), feature_id.c_str());
    for (int i = start < 0 ? 0 : start; i < n; i++) {
        RecompLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, package_id.c_str(), feature_id.c_str(), i, &r)) continue;
        // Only an empty path counts as missing; a file with a path is passed over even if it is
        // not ready.
        if (!r.required || r.path[0]) continue;
        const std::string label = r.label;
        // One picker at a time: the walk goes on from the answer. A chosen
        // path the provider refused leaves its reason in the status line.
        pick_mod_feature_resource(m, package_id.c_str(), feature_id.c_str(), r,
                                  [m, package_id, feature_id, i, label](const char *path, bool stored) {
                                      if (stored) prompt_missing_mod_resources(m, package_id, feature_id, i + 1);
                                      else if (!path)
                                          put_status(m, formatted(tr("%s not selected. Select it under Files before PLAY."),
                                                                  label.c_str(), nullptr));
                                  });
        // Leaving here keeps it to one request: another in the same frame would replace this one
        // unanswered.
        return;
    }
}

// Reads each resource anew every frame, so a path stored or cleared shows the next time the
// section is drawn.
void draw_mod_feature_files(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCModFeature &f) {
    const Provider *p = m ? m->mod_provider : nullptr;
    if (!has_resource_slots(p)) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    text_in(t, kStrongAccent, tr("Files"));
    for (int i = 0; i < n; i++) {
        RecompLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
        // Keeps the buttons of different files apart, since their labels repeat.
        ImGui::PushID(r.id);
        // Both branches become a std::string temporary, which lives until the call has returned.
        ImGui::TextUnformatted(r.required ? r.label : formatted("%s %s", r.label, tr("(optional)")).c_str());
        if (r.description[0]) wrapped(r.description);
        status_line(t, r);
        if (r.path[0]) {
            // Accepts either kind of slash and shows what follows the later one; the tooltip holds
            // the full path.
            const char *slash = std::strrchr(r.path, '/'), *back = std::strrchr(r.path, '\\');
            const char *last = slash > back ? slash : back;
            text_in(t, kDimText, last ? last + 1 : r.path);
            item_log_add(last ? last + 1 : r.path);
            tooltip(r.path);
        }
        const bool folder = folder_resource(r);
        const char *pick_label = texture_pack(r) ? "Select Texture Pack Folder"
                                 : folder        ? (r.path[0] ? "Change folder" : "Select folder")
                                                 : (r.path[0] ? "Change file" : "Select file");
        // No callback is passed, so a pick made here does not lead on to other missing files.
        if (button(tr(pick_label))) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
        // Only an optional file can be cleared, by storing an empty path; a required one can only
        // be exchanged.
        if (!r.required && r.path[0]) {
            ImGui::SameLine();
            if (button(tr("Clear selection"))) {
                if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                    put_status(m, formatted(tr("%s selection cleared. Changes apply on PLAY."), r.label, nullptr));
                else
                    mod_note_error(m);
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (button(tr("Open folder"))) open_folder(m, r);
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

} // namespace ui
