// The built-in file browser: one request in one file-local state, the
// folder listed, filtered and sorted afresh in every frame, rows that carry
// the entry's exact bytes (names that are not valid UTF-8 are shown with
// replacement characters and still open the right file), a name field
// whose relative text is taken inside the listed folder, and paths that
// would not fit a field refused rather than cut.
#include "launcher/ui/ui_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_modals_text.h"
#include "launcher/ui/ui_theme.h"

namespace fs = std::filesystem;

namespace ui {

namespace {

constexpr size_t kTitleCap = 96, kPathCap = 1024, kErrorCap = 256;
// The fields the user edits hold the shown form of a path, which may be
// longer than the path itself (a replacement character for each byte that
// is not UTF-8), and room for a pasted text that will not fit, so that an
// over-long entry is seen whole and refused instead of cut.
constexpr size_t kShownCap = 4 * kPathCap;

struct BuiltinPickerState {
    bool open = false;
    bool inside_modal = false;
    bool focus_name = false;
    int kind = kPickOpen;
    char title[kTitleCap] = "Select file";
    char folder_text[kPathCap] = {};
    char name_text[kPathCap] = {};
    char error_text[kErrorCap] = {};
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_description;
    std::function<void(const char *)> on_picked;
    // What the two fields show and edit, kept in step with the texts above.
    char folder_shown[kShownCap] = {};
    char name_shown[kShownCap] = {};
    // The name field holds an entry that did not fit name_text.
    bool name_too_long = false;
};

struct BuiltinBrowser {
    BuiltinPickerState picker;
    // Each request draws its widgets under an id of its own, so a field
    // still being edited for a replaced request never writes into the new
    // one: the number outlives the picker's re-initialisation.
    unsigned request_serial = 0;
};
BuiltinBrowser s_browser;

struct PickerEntry {
    std::string path;
    std::string name;
    bool is_folder = false;
};

// Bytes that are not part of a well-formed UTF-8 sequence become U+FFFD.
std::string shown_form(const char *s) {
    std::string out;
    const size_t n = std::strlen(s);
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                   : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; k++) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok && len >= 3) {
            const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 > 0x8F))
                ok = false;
        }
        if (ok) {
            out.append(s + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i++;
        }
    }
    return out;
}

template <size_t N> void put_shown(char (&field)[N], const char *raw) {
    const std::string s = shown_form(raw);
    const size_t n = launcher_util::utf8_fit(s.c_str(), N - 1);
    std::memcpy(field, s.data(), n);
    field[n] = '\0';
}

// Stores text when it fits the field: false (field unchanged) when it
// would have to be cut.
template <size_t N> bool put_whole(char (&field)[N], const std::string &text) {
    if (text.size() >= N || text.find('\0') != std::string::npos) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

const char *t_(const char *text) { return launcher_i18n_text(text); }

// Messages are fixed texts, translated like every other.
template <size_t N> void put_message(char (&field)[N], const char *text) { launcher_util::put(field, t_(text)); }

bool set_folder(const std::string &path) {
    if (!put_whole(s_browser.picker.folder_text, path)) return false;
    put_shown(s_browser.picker.folder_shown, s_browser.picker.folder_text);
    return true;
}

bool set_name(const std::string &path) {
    if (!put_whole(s_browser.picker.name_text, path)) return false;
    put_shown(s_browser.picker.name_shown, s_browser.picker.name_text);
    s_browser.picker.name_too_long = false;
    return true;
}

bool is_folder(const std::string &p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool is_regular(const std::string &p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

std::string working_folder() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string lower_ascii(std::string s) {
    for (char &c : s) c = launcher_util::lower(c);
    return s;
}

bool name_less(const PickerEntry &a, const PickerEntry &b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return lower_ascii(a.name) < lower_ascii(b.name);
}

// The listed folder's kept entries, sorted; false when it cannot be opened.
bool list_folder(const char *folder, std::vector<PickerEntry> &out) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end;) {
        const fs::directory_entry &e = *it;
        std::error_code sec;
        fs::file_status st = e.symlink_status(sec);
        if (!sec && (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown ||
                     st.type() == fs::file_type::none))
            st = e.status(sec);
        if (!sec && st.type() != fs::file_type::not_found) {
            PickerEntry entry;
            entry.path = e.path().string();
            entry.name = e.path().filename().string();
            entry.is_folder = st.type() == fs::file_type::directory;
            const bool keep = s_browser.picker.kind == kPickFolder ? entry.is_folder
                                                           : entry.is_folder || builtin_picker_matches(entry.path.c_str());
            if (keep) out.push_back(std::move(entry));
        }
        // An entry that cannot be stepped past ends the list there.
        it.increment(ec);
        if (ec) break;
    }
    std::sort(out.begin(), out.end(), name_less);
    return true;
}

// The callback of a request still held is destroyed here, never called.
void reset_state() { s_browser.picker = BuiltinPickerState(); }

// Texts land in the item log too, so the scripted driver and the tests
// can read what a frame said.
void draw_text_in(const LauncherTheme *t, int role, const char *text, bool wrapped) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    if (wrapped) ImGui::TextWrapped("%s", text);
    else ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    item_log_add(text);
}

void log_field(const char *id) { item_log_add(id[0] == '#' && id[1] == '#' ? id + 2 : id); }

} // namespace

bool builtin_picker_open() { return s_browser.picker.open; }
bool builtin_picker_inside_modal() { return s_browser.picker.inside_modal; }

void open_builtin_picker(LauncherModel *m, PickRequest req) {
    reset_state();
    s_browser.request_serial++;
    BuiltinPickerState &s = s_browser.picker;
    s.open = true;
    s.kind = req.kind;
    s.inside_modal = req.inside_modal;
    s.filters = std::move(req.filters);
    s.filter_description = std::move(req.filter_description);
    s.on_picked = std::move(req.on_picked);
    const char *title = !req.title.empty() ? req.title.c_str()
                        : s.kind == kPickFolder ? "Select folder"
                        : s.kind == kPickSave   ? "Save file"
                                                : "Select file";
    const size_t n = launcher_util::utf8_fit(title, kTitleCap - 1);
    std::memcpy(s.title, title, n);
    s.title[n] = '\0';

    // Where browsing starts: the first candidate that exists and fits.
    std::error_code ec;
    auto fits = [](const std::string &p) { return !p.empty() && p.size() < kPathCap; };
    std::string where;
    if (fits(req.start_folder) && (is_regular(req.start_folder) || is_folder(req.start_folder)))
        where = req.start_folder;
    else if (m && fits(m->media_path) && is_regular(m->media_path))
        where = m->media_path;
    else if (const char *app = std::getenv("RECOMP_APPIMAGE_PATH"); app && *app && fits(app) &&
                                                                    fs::exists(fs::path(app).parent_path(), ec))
        where = fs::path(app).parent_path().string();
    else if (const char *home = std::getenv("HOME"); home && fits(home))
        where = home;
    else
        where = working_folder();
    if (is_regular(where)) {
        if (s.kind != kPickFolder) set_name(where);
        where = fs::path(where).parent_path().string();
    }
    if (!is_folder(where) || !set_folder(where)) set_folder(working_folder());
    s.focus_name = true;
}

bool builtin_picker_matches(const char *path) {
    if (s_browser.picker.filters.empty()) return true;
    const std::string name = lower_ascii(fs::path(path ? path : "").filename().string());
    for (const std::string &raw : s_browser.picker.filters) {
        const std::string p = lower_ascii(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string rest = p.substr(1);
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        }
        if (name == p) return true;
    }
    return false;
}

void builtin_picker_finish(const char *path) {
    std::function<void(const char *)> cb = std::move(s_browser.picker.on_picked);
    reset_state();
    if (cb) cb(path);
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme *t, bool in_own_modal) {
    BuiltinPickerState &s = s_browser.picker;
    if (!s.open) return;
    if (!t) t = current_theme();
    ImGui::PushID(static_cast<int>(s_browser.request_serial));
    const int kind = s.kind;
    bool finish = false;
    std::string answer;
    bool cancelled = false;

    draw_text_in(t, kStrongAccent, t_(s.title), false);
    draw_text_in(t, kDimText, t_("Built-in browser (no desktop file-picker service required)"), false);
    if (!s.filter_description.empty()) {
        char showing[320];
        std::snprintf(showing, sizeof showing, "%s %s", t_("Showing:"), s.filter_description.c_str());
        draw_text_in(t, kDimText, showing, false);
    }
    ImGui::Dummy(ImVec2(0, 6));

    // The folder row: a typed folder is taken on Enter.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(t_("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    const bool entered = ImGui::InputText("##builtin_picker_directory", s.folder_shown, sizeof s.folder_shown,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    log_field("##builtin_picker_directory");
    if (entered) {
        // The shown form of the current folder stands for its own bytes.
        const bool same = shown_form(s.folder_text) == s.folder_shown;
        const std::string typed = same ? std::string(s.folder_text) : std::string(s.folder_shown);
        if (typed.size() >= kPathCap) {
            put_message(s.error_text, kPathTooLong);
            put_shown(s.folder_shown, s.folder_text);
        } else {
            set_folder(typed);
            if (is_folder(typed)) s.error_text[0] = '\0';
            else put_message(s.error_text, "That folder does not exist or cannot be opened.");
        }
    }

    if (button(t_("Up"), ImVec2(82, 30))) {
        const std::string parent = fs::path(s.folder_text).parent_path().string();
        if (!parent.empty()) {
            set_folder(parent);
            set_name("");
            s.error_text[0] = '\0';
        }
    }
    ImGui::SameLine();
    if (button(t_("Home"), ImVec2(82, 30))) {
        const char *home = std::getenv("HOME");
        if (home) {
            if (set_folder(home)) {
                set_name("");
                s.error_text[0] = '\0';
            } else {
                put_message(s.error_text, kPathTooLong);
            }
        }
    }

    // The list, afresh every frame.
    std::vector<PickerEntry> entries;
    if (!list_folder(s.folder_text, entries) && !s.error_text[0])
        put_message(s.error_text, "Unable to open this folder.");
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    for (const PickerEntry &e : entries) {
        const std::string label = (e.is_folder ? "[Folder] " : "") + shown_form(e.name.c_str()) + "##" + e.path;
        const bool selected = !e.is_folder && e.path == s.name_text;
        if (!selectable(label.c_str(), selected, ImVec2(0, 0), ImGuiSelectableFlags_AllowDoubleClick)) continue;
        if (e.is_folder) {
            if (set_folder(e.path)) {
                set_name("");
                s.error_text[0] = '\0';
            } else {
                put_message(s.error_text, kPathTooLong);
            }
        } else {
            if (set_name(e.path)) {
                s.overwrite_armed = false;
                s.error_text[0] = '\0';
            } else {
                put_message(s.error_text, kPathTooLong);
            }
        }
    }
    ImGui::EndChild();

    if (kind == kPickOpen || kind == kPickSave) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(t_(kind == kPickSave ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (s.focus_name) {
            ImGui::SetKeyboardFocusHere();
            s.focus_name = false;
        }
        const bool edited = ImGui::InputText("##builtin_picker_selected", s.name_shown, sizeof s.name_shown);
        log_field("##builtin_picker_selected");
        if (edited) {
            s.overwrite_armed = false;
            s.name_too_long = false;
            // The shown form of the held name stands for its own bytes.
            if (shown_form(s.name_text) != s.name_shown) {
                const std::string typed = s.name_shown;
                if (typed.size() >= kPathCap || typed.size() + 1 >= sizeof s.name_shown) {
                    s.name_too_long = true;
                    put_message(s.error_text, kPathTooLong);
                } else {
                    put_whole(s.name_text, typed);
                }
            }
        }
    }

    if (s.error_text[0]) draw_text_in(t, kWarning, s.error_text, true);
    ImGui::Dummy(ImVec2(0, 6));

    const char *confirm = kind == kPickFolder                       ? "Use this folder"
                          : kind == kPickSave && s.overwrite_armed ? "Overwrite"
                          : kind == kPickSave                      ? "Save here"
                                                                   : "Use selected file";
    if (button(t_(confirm), ImVec2(180, 34))) {
        std::error_code ec;
        if (kind != kPickFolder && s.name_too_long) {
            put_message(s.error_text, kPathTooLong);
        } else if (kind == kPickFolder) {
            if (is_folder(s.folder_text)) finish = true, answer = s.folder_text;
            else put_message(s.error_text, "Open an existing folder first.");
        } else if (kind == kPickSave) {
            const fs::path typed(s.name_text);
            if (!s.name_text[0] || typed.filename().empty()) {
                put_message(s.error_text, "Type a file name to save as.");
            } else {
                // A relative name lands in the listed folder.
                const fs::path target = fs::path(s.folder_text) / typed;
                const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(s.folder_text);
                const fs::file_status st = fs::status(target, ec);
                if (!is_folder(parent.string())) {
                    put_message(s.error_text, "That folder does not exist.");
                } else if (ec || !fs::exists(st)) {
                    finish = true, answer = target.string();
                } else if (s.overwrite_armed) {
                    finish = true, answer = target.string();
                } else {
                    s.overwrite_armed = true;
                    put_message(s.error_text, "That file already exists. Press Overwrite to replace it.");
                }
            }
        } else {
            // A relative name is looked up in the listed folder, not in the
            // process's working folder.
            const std::string target =
                s.name_text[0] ? (fs::path(s.folder_text) / fs::path(s.name_text)).string() : std::string();
            if (is_regular(target) && builtin_picker_matches(target.c_str())) {
                finish = true, answer = target;
            } else if (!s.filter_description.empty()) {
                char msg[kErrorCap];
                std::snprintf(msg, sizeof msg, "%s %s", t_("Select an existing file matching:"), s.filter_description.c_str());
                launcher_util::put(s.error_text, msg);
            } else {
                put_message(s.error_text, "Select an existing file of the right type.");
            }
        }
    }
    ImGui::SameLine();
    if (button(t_("Cancel"), ImVec2(110, 34))) finish = true, cancelled = true;
    ImGui::PopID();

    if (finish) {
        if (in_own_modal) ImGui::CloseCurrentPopup();
        builtin_picker_finish(cancelled ? nullptr : answer.c_str());
    }
}

void draw_builtin_picker_modal(LauncherModel *m, const LauncherTheme *t) {
    if (!s_browser.picker.open || s_browser.picker.inside_modal) return;
    ImGui::OpenPopup(kBuiltinPickerPopup);
    modal_text::centre_next_window(ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(kBuiltinPickerPopup, nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_builtin_rom_picker_contents(m, t, true);
        ImGui::EndPopup();
    }
}

} // namespace ui
