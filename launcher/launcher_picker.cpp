/*
 * Asks the user for a file to open, a name to save under or a folder, and blocks until there is an
 * answer. The public functions all go through pick, which runs zenity or kdialog as a child
 * process and reads the path from its output. When the helper is absent or fails, the plain
 * variants fall back to a browser drawn with ImGui on the launcher window, while the try variants
 * return -1. An answer then has to pass the type check for opened files and fit the caller's
 * buffer whole. The dialog time limit is shared by all of them.
 */
#include "launcher/launcher_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_frame.h"
#include "launcher/ui/ui_items.h"
#include "platform/spawn.h"

namespace fs = std::filesystem;

namespace {

// launcher_dialog_argv takes the kind as a plain int from its callers, so these numbers are part
// of its interface.
enum Kind { kOpen = 0, kSave = 1, kFolder = 2 };
constexpr size_t kAnswerCap = 64 * 1024;
constexpr const char *kRefusedType = "That file type is not allowed for this picker.\nPlease choose a file matching the "
                                     "filter (for PlayStation discs, select the .cue sheet).";

// Zenity wins when both are installed. An empty result means there is no helper; the search is
// repeated on each call, so nothing is remembered between dialogs.
std::string native_tool() {
    char found[4096];
    for (const char *tool : {"zenity", "kdialog"})
        if (psx_spawn_resolve(tool, "", found, sizeof found)) return found;
    return {};
}

std::string base_name(const std::string &tool) {
    const size_t cut = tool.rfind('/');
    return cut == std::string::npos ? tool : tool.substr(cut + 1);
}

// How long a dialog helper may take before it counts as hung: far more
// than a user needs to choose a file.
int s_dialog_timeout_ms = 15 * 60 * 1000;

// An answer a file dialog can give: an absolute path without control
// characters. Anything else means the helper is not working.
bool looks_like_path(const std::string &s) {
    if (s.empty() || s[0] != '/') return false;
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative,
    // compare below 0x20 and get a path with accents refused.
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// Runs the dialog: 1 with the answer, 0 for a cancel, -1 when the helper
// itself failed (it could not start, crashed, ran past its time or printed
// something that is not a path).
int run_native(const std::vector<std::string> &args, std::string &answer) {
    // The pointers borrow the strings in args, which must stay unchanged until the child has been
    // run; the closing null marks the end of the list.
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string out(kAnswerCap, '\0');
    size_t len = 0;
    int overflow = 0, code = -1;
    char err[256] = {};
    if (!psx_spawn_capture(argv.data(), nullptr, "", s_dialog_timeout_ms, out.data(), out.size(), &len, &overflow,
                           &code, err, sizeof err)) {
        std::fprintf(stderr, "[launcher] the file dialog did not start: %s\n", err);
        return -1;
    }
    out.resize(len);
    // Both helpers exit with 1 when the user cancels. This is tested before the failure check, or
    // a cancel would bring up the built-in browser as a second question.
    if (code == 1) return 0;
    if (code != 0 || overflow) {
        std::fprintf(stderr, "[launcher] the file dialog failed (exit %d); the built-in browser asks instead\n", code);
        return -1;
    }
    // Only the first line is the answer: "/games/a.cue\n" becomes "/games/a.cue". With no line
    // end, find_first_of gives npos and the whole text is kept.
    answer = out.substr(0, out.find_first_of("\r\n"));
    // A clean exit that prints nothing is no choice rather than a failure. warn relies on this,
    // since a message box has no path to print.
    if (answer.empty()) return 0;
    if (!looks_like_path(answer)) {
        std::fprintf(stderr, "[launcher] the file dialog answered something that is not a path; the built-in browser "
                             "asks instead\n");
        answer.clear();
        return -1;
    }
    return 1;
}

bool matches(const fs::path &p, const char *const *patterns, int count) {
    return launcher_picker_extension_ok(p.filename().c_str(), patterns, count) != 0;
}

// The built-in browser on the launcher window: 1 with a path, 0 cancelled.
int run_builtin(int kind, const char *title, const char *start, const char *const *patterns, int count,
                std::string &answer) {
    // With no window there is nothing to draw on, so the caller sees the same result as a cancel.
    LauncherPlatform *w = launcher_frame_window();
    if (!w) return 0;
    std::error_code ec;
    // A start that is empty or not a folder gives way to the working directory. The error_code
    // forms keep a missing or unreadable path from throwing.
    fs::path dir = start && *start ? fs::path(start) : fs::current_path(ec);
    if (!fs::is_directory(dir, ec)) dir = fs::current_path(ec);
    std::string selected;
    char name[256] = {};
    // The loop runs while this is -1; 0 is a cancel and 1 an accepted choice, which is still
    // checked at the end of the frame.
    int result = -1;
    while (result < 0) {
        LauncherFrameInput in;
        launcher_frame_begin(w, &in);
        ui::item_log_new_frame(); // clickitem: finds the browser's own items
        // The folder is read again every frame, so a change of dir takes effect on the next one
        // and new files show up by themselves.
        std::vector<fs::path> dirs, files;
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec)) {
            // A separate error code keeps one entry that cannot be examined from ending the
            // listing, because the loop stops as soon as ec is set.
            std::error_code e2;
            if (it->is_directory(e2)) dirs.push_back(it->path());
            else if (kind != kFolder && matches(it->path(), patterns, count)) files.push_back(it->path());
        }
        // Directory iteration has no defined order, so without sorting the rows could come in any
        // sequence.
        std::sort(dirs.begin(), dirs.end());
        std::sort(files.begin(), files.end());

        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("##browser", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::TextUnformatted(title);
        ImGui::TextDisabled("%s", dir.c_str());
        // The selection is dropped with the old folder, or a later accept could return an entry
        // that is no longer on screen.
        if (ui::button("Up") && dir.has_parent_path()) dir = dir.parent_path(), selected.clear();
        // The negative height below makes the list fill the window except for two rows: the file
        // name box and the buttons.
        const float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f;
        ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
        // A double-clicked folder is only noted here and entered after the window is finished, so
        // the rest of the frame still works with the folder it listed.
        fs::path enter;
        for (const fs::path &d : dirs) {
            const std::string label = d.filename().string() + "/";
            if (ui::selectable(label.c_str(), selected == d.string(), ImVec2(0, 0), ImGuiSelectableFlags_AllowDoubleClick)) {
                // A folder can be the answer only when folders are asked for; in the other kinds,
                // clicking one clears the file chosen before.
                selected = kind == kFolder ? d.string() : std::string();
                if (ImGui::IsMouseDoubleClicked(0)) enter = d;
            }
        }
        for (const fs::path &f : files) {
            if (ui::selectable(f.filename().c_str(), selected == f.string(), ImVec2(0, 0),
                               ImGuiSelectableFlags_AllowDoubleClick)) {
                selected = f.string();
                // When saving, the answer is built from the name box and not from the selection,
                // so clicking an existing file just fills in its name for editing.
                if (kind == kSave) std::snprintf(name, sizeof name, "%s", f.filename().c_str());
                if (ImGui::IsMouseDoubleClicked(0)) result = 1;
            }
        }
        ImGui::EndChild();
        if (kind == kSave) ui::input_text("File name", name, sizeof name);
        const char *accept = kind == kFolder ? "Choose folder" : kind == kSave ? "Save" : "Open";
        if (ui::button(accept) || in.enter) result = 1;
        ImGui::SameLine();
        if (ui::button("Cancel") || in.escape || in.close_requested) result = 0;
        ImGui::End();
        // Entering a folder overrides an accept or a cancel from the same frame, and the browser
        // goes on in the new folder.
        if (!enter.empty()) dir = enter, selected.clear(), result = -1;
        launcher_frame_render(w, launcher_frame_theme().colours[0]);
        // A pending debug step ends the browser as a cancel, but the frame is still presented, so
        // each begun frame is completed.
        if (launcher_debug_step_pending(w)) result = 0;
        launcher_frame_present(w);
        if (result == 1) {
            // The name is joined to the folder on screen: "card.mcd" in "/saves" gives
            // "/saves/card.mcd". By the rules of the / operator, a typed absolute path replaces
            // the folder.
            if (kind == kSave) selected = name[0] ? (dir / name).string() : std::string();
            // With no row selected, accepting takes the folder being shown, so a user can walk
            // into a folder and choose it there.
            if (kind == kFolder && selected.empty()) selected = dir.string();
            if (selected.empty()) result = -1; // nothing chosen yet: keep asking
        }
    }
    // After a cancel this may still hold the highlighted entry; pick goes by the result and
    // ignores the text unless it is 1.
    answer = selected;
    return result;
}

// Holds the caller in its own frame loop until the message is dismissed by the button, Enter,
// Escape or a close request. Without a launcher window the message is not shown.
void builtin_message(const char *title, const char *text) {
    LauncherPlatform *w = launcher_frame_window();
    if (!w) return;
    for (bool done = false; !done;) {
        LauncherFrameInput in;
        launcher_frame_begin(w, &in);
        ui::item_log_new_frame();
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("##message", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::TextUnformatted(title);
        ImGui::Separator();
        ImGui::TextWrapped("%s", text);
        done = ui::button("OK") || in.enter || in.escape || in.close_requested;
        ImGui::End();
        launcher_frame_render(w, launcher_frame_theme().colours[0]);
        if (launcher_debug_step_pending(w)) done = true;
        launcher_frame_present(w);
    }
}

// Tells the user why an answer was not taken, in the helper's own warning
// box when it runs, else on the launcher window.
void warn(const char *title, const char *text) {
    const std::string tool = native_tool();
    if (!tool.empty()) {
        const bool zenity = base_name(tool) == "zenity";
        std::vector<std::string> args = zenity ? std::vector<std::string>{tool, "--warning", "--title", title, "--text", text}
                                               : std::vector<std::string>{tool, "--title", title, "--sorry", text};
        std::string ignored;
        // Any result but a failure means the box was shown, however it was closed; only -1 leads
        // on to the launcher window.
        if (run_native(args, ignored) >= 0) return;
    }
    builtin_message(title, text);
}

// One dialog: -1 for no buffer or (try variants) a helper that failed to
// run, 0 for no choice, 1 with the path in buf. With builtin, the browser
// on the launcher window stands in for a helper that failed.
int pick(int kind, const char *title, const char *start, const char *const *patterns, int count,
         const char *description, char *buf, size_t size, bool builtin) {
    if (!buf || !size) return -1;
    std::string answer;
    // Starting at -1 makes a system without a helper take the same route as a helper that failed.
    int got = -1;
    const std::string tool = native_tool();
    if (!tool.empty())
        got = run_native(launcher_dialog_argv(tool, kind, title, start, patterns, count, description), answer);
    // The try variants stop here with -1, which lets their caller tell a dialog that never worked
    // from a user who cancelled (0).
    if (got < 0 && !builtin) {
        buf[0] = '\0';
        return -1;
    }
    if (got < 0) got = run_builtin(kind, title, start, patterns, count, answer);
    if (got != 1 || answer.empty()) {
        buf[0] = '\0';
        return 0;
    }
    // The filter given to the helper only narrows what it lists, so the name that comes back is
    // tested again. Saved names and folders are not tested, nor is an open call without patterns.
    if (kind == kOpen && patterns && count > 0 && !launcher_picker_extension_ok(answer.c_str(), patterns, count)) {
        warn(title, kRefusedType);
        buf[0] = '\0';
        return 0;
    }
    // A path that does not fit is refused whole, never cut.
    if (!launcher_copy_fitting(buf, size, answer.c_str())) {
        std::fprintf(stderr, "[launcher] the chosen path is longer than %zu bytes; not taken\n", size - 1);
        warn(title, LAUNCHER_PATH_TOO_LONG);
        return 0;
    }
    return 1;
}

} // namespace

// Builds the helper's command line, program first; a tool that is neither zenity nor kdialog gives
// an empty list. The two want the filter in opposite order: patterns "*.cue" and "*.bin" described
// as "Discs" become "Discs | *.cue *.bin" for zenity and "*.cue *.bin|Discs" for kdialog.
std::vector<std::string> launcher_dialog_argv(const std::string &tool, int kind, const char *title, const char *start,
                                              const char *const *patterns, int count, const char *description) {
    const std::string name = base_name(tool);
    std::string globs;
    for (int i = 0; patterns && i < count; i++)
        if (patterns[i]) globs += (globs.empty() ? "" : " ") + std::string(patterns[i]);
    const std::string desc = description && *description ? description : "Files";
    std::vector<std::string> a{tool};
    if (name == "zenity") {
        a.insert(a.end(), {"--file-selection", "--title", title});
        if (kind == kSave) a.push_back("--save");
        if (kind == kFolder) a.push_back("--directory");
        // The slash at the end makes zenity open inside the folder instead of selecting it within
        // its parent.
        if (kind == kFolder && start && *start) a.insert(a.end(), {"--filename", std::string(start) + "/"});
        if (kind != kFolder && !globs.empty()) a.insert(a.end(), {"--file-filter", desc + " | " + globs});
    } else if (name == "kdialog") {
        a.insert(a.end(), {"--title", title});
        // kdialog takes the start place and the filter by position, so a place must be given even
        // when none was asked for, or the filter would be read as the place.
        const std::string where = start && *start ? start : ".";
        if (kind == kFolder) a.insert(a.end(), {"--getexistingdirectory", where});
        else a.insert(a.end(), {kind == kSave ? "--getsavefilename" : "--getopenfilename", where});
        if (kind != kFolder && !globs.empty()) a.push_back(globs + "|" + desc);
    } else {
        a.clear();
    }
    return a;
}

extern "C" {

int launcher_native_file_picker_available(void) { return !native_tool().empty(); }

// Zero or a negative value restores the 15 minutes. The limit holds for every later helper run,
// the warning boxes included.
void launcher_picker_set_dialog_timeout_ms(int ms) { s_dialog_timeout_ms = ms > 0 ? ms : 15 * 60 * 1000; }

// The max folds -1 into 0, so callers of the plain variants see just 1 for a path and 0 for none.
// No patterns are passed, so a file of any type is accepted.
int launcher_pick_rom(char *buf, size_t size) {
    return std::max(0, pick(kOpen, "Select game file", nullptr, nullptr, 0, nullptr, buf, size, true));
}
int launcher_try_pick_folder(const char *title, char *buf, size_t size) {
    return pick(kFolder, title ? title : "Select folder", nullptr, nullptr, 0, nullptr, buf, size, false);
}
int launcher_pick_folder(const char *title, char *buf, size_t size) {
    return std::max(0, pick(kFolder, title ? title : "Select folder", nullptr, nullptr, 0, nullptr, buf, size, true));
}
// A null start becomes "", which launcher_dialog_argv treats the same as no start folder.
int launcher_try_pick_folder_in(const char *title, const char *start, char *buf, size_t size) {
    return pick(kFolder, title ? title : "Select folder", start ? start : "", nullptr, 0, nullptr, buf, size, false);
}
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buf, size_t size) {
    return pick(kOpen, title ? title : "Select file", nullptr, patterns, count, description, buf, size, false);
}
int launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description, char *buf,
                       size_t size) {
    return std::max(0, pick(kOpen, title ? title : "Select file", nullptr, patterns, count, description, buf, size, true));
}
// The patterns serve only as the dialog's filter here; the name the user gives is returned without
// a check of its extension.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                                char *buf, size_t size) {
    return pick(kSave, title ? title : "Save file", nullptr, patterns, count, description, buf, size, false);
}
int launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                            char *buf, size_t size) {
    return std::max(0, pick(kSave, title ? title : "Save file", nullptr, patterns, count, description, buf, size, true));
}

// Runs only when the variable is set to something other than "", "0" or "false". The return value
// says whether the test ran, not whether a file was chosen.
int launcher_file_picker_selftest(void) {
    const char *v = std::getenv("RECOMP_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    const int native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native);
    // Flushed before the dialog blocks, so a reader of a piped output sees the first line while
    // the dialog is still open.
    std::fflush(stdout);
    char path[4096] = {};
    const int got = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", got, got ? path : "");
    // The built-in browser stands in only without a native dialog, and
    // only on a launcher window; the self-test runs before there is one.
    std::printf("[picker-selftest] builtin_fallback=%s\n", !native && launcher_frame_window() ? "yes" : "no");
    std::fflush(stdout);
    return 1;
}

} // extern "C"
