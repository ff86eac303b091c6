// The post-effect presets of the video panel: the scan of assets/shaders,
// matching a stored setting to a preset by file identity, the stored form
// of a choice, and the Shader row.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_panel_ops.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_folder_url.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_settings.h"
#include "launcher/ui/ui_settings_internal.h"
#include "launcher/ui/ui_theme.h"

namespace fs = std::filesystem;

namespace ui {

namespace {

// Declared ahead because the default member value in ShaderPresets names it before its definition.
bool open_with_file_manager(const char *path);

// The presets of the last scan and the seam that opens their folder.
struct ShaderPresets {
    // Rebuilt by each scan, so a pointer or reference to an entry lasts only until the next
    // refresh_shader_presets.
    std::vector<ShaderPresetEntry> presets;
    // Never null: set_folder_opener puts the default back when given null, so the Folder button
    // calls it untested.
    FolderOpener folder_opener = open_with_file_manager;
};
ShaderPresets s_presets;

// Plain ASCII on purpose of the ranges tested: other bytes, such as those of UTF-8 letters, pass
// through unchanged whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Case does not matter: "CRT.GLSLP" is lowered to ".glslp" and accepted.
bool preset_extension(const fs::path &p) {
    std::string ext = p.extension().string();
    for (char &c : ext) c = lower(c);
    return ext == ".glsl" || ext == ".glslp";
}

// A component that begins with '_' or '.' hides what is below it.
bool hidden(const fs::path &relative) {
    // Each component is tested, the file name included: "crt/_old/a.glsl" is hidden by its middle
    // part.
    for (const fs::path &part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

bool regular_file(const fs::directory_entry &e) {
    std::error_code ec;
    // A link counts when it leads to a regular file; a looping or broken
    // one does not.
    if (e.is_symlink(ec)) return fs::is_regular_file(fs::status(e.path(), ec));
    return e.is_regular_file(ec);
}

bool open_with_file_manager(const char *path) {
    std::string url, error;
    // Fails when either step fails; the error text is not passed on.
    return launcher_directory_url(path, url, error) && open_url(url.c_str());
}

bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    // An error, such as a file that does not exist, counts as not the same, so a stored path whose
    // file is gone matches no preset.
    return !ec && same;
}

// Gives the first match in label order, or null. The pointer refers into the scanned list.
const ShaderPresetEntry *matching_preset(const char *stored) {
    for (const ShaderPresetEntry &e : s_presets.presets)
        if (shader_path_matches(e.path, stored)) return &e;
    return nullptr;
}

constexpr float kBrowseW = 78.0f, kFolderW = 72.0f, kClearW = 64.0f, kButtonH = 30.0f;

} // namespace

const std::vector<ShaderPresetEntry> &shader_presets() { return s_presets.presets; }

void set_folder_opener(FolderOpener opener) { s_presets.folder_opener = opener ? opener : open_with_file_manager; }

std::string shader_preset_folder() { return asset("assets/shaders"); }

std::string shader_preset_label(const std::string &relative) {
    // Works on a copy, byte by byte. Separators become spaces and the next character is raised,
    // while the rest keeps its case: "scanLines-2x" gives "ScanLines 2x". A digit also ends the
    // word start, so the "x" stays small.
    std::string label = relative;
    bool word_start = true;
    for (char &c : label) {
        if (c == '-' || c == '/' || c == '_') c = ' ';
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            word_start = true;
            continue;
        }
        if (word_start) c = upper(c);
        word_start = false;
    }
    return label;
}

void refresh_shader_presets() {
    // Cleared first, so a missing or unreadable folder leaves an empty list and not the previous
    // one.
    s_presets.presets.clear();
    const fs::path folder = shader_preset_folder();
    std::error_code ec;
    if (!fs::is_directory(fs::status(folder, ec)) || ec) return;
    // Links to folders are not entered (no loops); unreadable folders are
    // passed over; the first other error ends the walk.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // increment(ec) reports a failure through ec, where ++ would throw; the entries already found
    // are kept and still sorted below.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry &e = *it;
        if (!regular_file(e) || !preset_extension(e.path())) continue;
        // Only the part below the preset folder is tested for hidden names, so a program installed
        // under a folder such as ".local" keeps its presets.
        const fs::path rel = e.path().lexically_relative(folder);
        if (rel.empty() || hidden(rel)) continue;
        fs::path stem = rel;
        // Drops the extension for the label only. Two files that differ just in extension
        // therefore show the same label but keep their own paths.
        stem.replace_extension();
        s_presets.presets.push_back({shader_preset_label(stem.generic_string()), e.path().generic_string()});
    }
    std::sort(s_presets.presets.begin(), s_presets.presets.end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
}

bool shader_path_matches(const std::string &preset_path, const char *stored) {
    // Empty means no preset is chosen, so it matches none and no file is looked up.
    if (!stored || !*stored) return false;
    // Relative to the working folder as written, then as the stored form
    // below the program's folder.
    return same_file(preset_path, stored) || same_file(preset_path, asset(stored));
}

std::string shader_stored_form(const std::string &preset_path) {
    // Trailing slashes are dropped so the base does not end in an empty component; a lone "/" is
    // kept.
    std::string b = asset("");
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    const fs::path base = fs::path(b).lexically_normal();
    const fs::path p = fs::path(preset_path).lexically_normal();
    const fs::path rel = p.lexically_relative(base);
    // With the base "/opt/app", "/opt/app/assets/shaders/a.glsl" becomes "assets/shaders/a.glsl".
    // "/home/a.glsl" gives "../../home/a.glsl", which starts with ".." and so falls through to the
    // absolute form. The comparison is on the text of the paths; links are not resolved.
    if (!base.empty() && !rel.empty() && *rel.begin() != ".." && rel.is_relative()) return rel.generic_string();
    std::error_code ec;
    const fs::path abs = fs::absolute(p, ec);
    // When no absolute path can be formed, the normalized path is stored as it is.
    return (ec ? p : abs).generic_string();
}

// Looks only at the last scan, so the list has to be refreshed first; draw_shader_row does that
// before calling it.
std::string shader_preview(const char *stored) {
    if (const ShaderPresetEntry *e = matching_preset(stored)) return e->label;
    return stored && *stored ? "Custom" : "None";
}

void draw_shader_row(LauncherModel *m, const LauncherTheme *t) {
    const float sg = small_gap_of(t);
    row_label("Shader", t);
    // Scanned whenever the row is drawn, so a file added to the folder shows up without a restart.
    refresh_shader_presets();
    const char *stored = m->settings.shader;
    // The combo takes what the three buttons and their gaps leave, but at least 120. With 500 of
    // room and a gap of 6 that is 500 - 78 - 72 - 64 - 18 = 268.
    const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - kBrowseW - kFolderW - kClearW - 3.0f * sg);
    ImGui::SetNextItemWidth(w);
    const std::string preview = shader_preview(stored);
    const bool open = ImGui::BeginCombo("##shader_preset", launcher_i18n_text(preview.c_str()));
    item_log_add(launcher_i18n_text("Shader"));
    if (!open && stored[0]) tooltip(stored);
    if (open) {
        refresh_shader_presets();
        if (selectable(launcher_i18n_text("None"), stored[0] == '\0')) launcher_model_clear_shader_path(m);
        bool matched = false;
        // A copy of the path, acted on after EndCombo, so the setting does not change while the
        // loop is still comparing entries with it.
        std::string chosen;
        for (size_t i = 0; i < s_presets.presets.size(); i++) {
            const ShaderPresetEntry &e = s_presets.presets[i];
            const bool marked = shader_path_matches(e.path, stored);
            matched = matched || marked;
            // The index keeps entries with equal labels apart.
            ImGui::PushID(int(i));
            if (selectable(e.label.c_str(), marked)) chosen = e.path;
            tooltip(e.path.c_str());
            ImGui::PopID();
        }
        // A stored path outside the list gets a marked entry that shows the state but cannot be
        // picked.
        if (stored[0] && !matched) {
            ImGui::BeginDisabled();
            selectable(launcher_i18n_text("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
        if (!chosen.empty()) launcher_model_set_shader_path(m, shader_stored_form(chosen).c_str());
    }
    ImGui::SameLine(0.0f, sg);
    if (button(launcher_i18n_text("Browse##shader"), ImVec2(kBrowseW, kButtonH))) settings_request_shader_picker();
    ImGui::SameLine(0.0f, sg);
    if (button(launcher_i18n_text("Folder##shader"), ImVec2(kFolderW, kButtonH))) {
        const std::string folder = shader_preset_folder();
        std::error_code ec;
        // Creates the folder when it is not there yet, so there is something to open. A failure
        // goes into ec and does not throw, and the opener is called either way.
        fs::create_directories(folder, ec);
        s_presets.folder_opener(folder.c_str());
    }
    tooltip(launcher_i18n_text("Open assets/shaders to add presets."));
    ImGui::SameLine(0.0f, sg);
    // Read once, so that BeginDisabled and EndDisabled stay paired even when the click on Clear
    // empties the path between them.
    const bool empty = stored[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    if (button(launcher_i18n_text("Clear##shader"), ImVec2(kClearW, kButtonH))) launcher_model_clear_shader_path(m);
    if (empty) ImGui::EndDisabled();
}

void settings_store_picked_shader(LauncherModel *m, const char *path) {
    // A null or empty path changes nothing; the current preset stays.
    if (path && *path) launcher_model_set_shader_path(m, shader_stored_form(path).c_str());
}

} // namespace ui
