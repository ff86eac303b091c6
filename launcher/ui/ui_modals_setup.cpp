// The setup host's first-run wizard ("First-run setup": the build tools,
// the BIOS, the disc or disc set and the generate step) and the progress
// modal that takes its place while a setup job runs. Both read the model
// each frame and act only through its operations; the jobs themselves run
// on the launcher core's worker, which calls the host's setup callbacks.
// No program that a job downloads is started from here.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_files.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_game.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_modals.h"
#include "launcher/ui/ui_modals_text.h"
#include "launcher/ui/ui_picker.h"
#include "launcher/ui/ui_theme.h"

using launcher_util::put;

namespace ui::modal_text {

// The same translated string goes to the screen and to the item log. It is drawn unformatted, so a
// percent sign in a path or a job message is shown as it is.
void text(const char *s) {
    const char *shown = tr(s);
    ImGui::TextUnformatted(shown);
    item_log_add(shown);
}

void text_coloured(const LauncherTheme *t, int role, const char *s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    text(s);
    ImGui::PopStyleColor();
}

// ImGui takes a wrap position in window coordinates, not a width, so the width is added to the
// cursor: with the cursor at 20 and a wrap of 300, lines break at 320. A wrap of zero or less
// passes 0, which means the window's content edge.
void wrapped(const LauncherTheme *t, int role, const char *s, float wrap) {
    ImGui::PushTextWrapPos(wrap > 0.0f ? ImGui::GetCursorPosX() + wrap : 0.0f);
    text_coloured(t, role, s);
    ImGui::PopTextWrapPos();
}

// The pivot of one half centres the window whatever its size turns out to be. Call it just before
// the Begin call it is meant for, because ImGui applies the position to the next window only.
void centre_next_window(ImGuiCond cond) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), cond,
                            ImVec2(0.5f, 0.5f));
}

// Accepts decimal digits only, so signs and spaces fail. The length limit comes first and keeps
// the sum at 99999 or less, which fits any long. "65535" passes, "65536" and "0" fail the range,
// and "00080" passes as 80.
bool port_text_valid(const char *s) {
    if (!s || !*s || std::strlen(s) > 5) return false;
    long v = 0;
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    return v >= 1 && v <= 65535;
}

} // namespace ui::modal_text

namespace {

using namespace ui::modal_text;
using ui::tr;

constexpr const char *kToolchainRepoUrl = "https://github.com/Ostrafell/daplent-toolchains";
constexpr const char *kToolchainReleasesUrl = "https://github.com/Ostrafell/daplent-toolchains/releases";
constexpr const char *kRedumperUrl = "https://github.com/superg/redumper";

// State shared by the helpers of the wizard page. There is one instance, which is enough because
// the launcher's main thread draws one wizard at a time.
struct SetupModals {
    // The right edge wrapped texts stop at: the content region's, measured
    // at the top of the window being drawn.
    float wrap_x = 0.0f;
    // The confirm button's disabled reason when it is formatted.
    char confirm_line[96] = {};
};
SetupModals s_setup;

// Unlike wrapped(), this breaks lines at the edge stored in s_setup, so draw_setup_wizard_modal
// must have measured wrap_x for the current window before a page calls it.
void wrap_text(const LauncherTheme *t, int role, const char *s) {
    ImGui::PushTextWrapPos(s_setup.wrap_x);
    text_coloured(t, role, s);
    ImGui::PopTextWrapPos();
}

void spacing(float h) { ImGui::Dummy(ImVec2(0, h)); }

// ---- file picks ----
// Every pick of the wizard is made from inside its popup: a desktop dialog
// answers within the frame, and without one the built-in browser is drawn
// in the wizard's place until it answers.
void pick_zip(LauncherModel *m) {
    ui::PickRequest r;
    r.kind = ui::kPickOpen;
    r.title = "Select cmake-clang-v1 toolchain zip";
    r.filters = {"*.zip"};
    r.filter_description = "Toolchain zip archives";
    r.start_folder = m->toolchain_zip_path;
    r.inside_modal = true;
    // The callback keeps the raw model pointer, and with the built-in browser it can run in a
    // later frame, so the model has to outlive the pick.
    r.on_picked = [m](const char *path) {
        // A null path or a failed copy leaves before the two resets below, so the earlier error
        // and failure flag stay. Only a path that was stored clears them.
        if (!path || !launcher_copy_fitting(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path)) return;
        m->job_error[0] = '\0';
        m->toolchain_failed = 0;
    };
    ui::ui_pick(m, std::move(r));
}

// ---- derived values ----
bool media_present(const LauncherModel *m) {
    // A path alone is not enough: while the size text is still "--", the medium counts as absent,
    // and the generate button stays disabled.
    return m->media_set && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0;
}

bool verified_discs(const LauncherModel *m) { return m->platform_profile && m->platform_profile->media_is_disc; }

// For a profile without disc media, presence is enough. For discs the verdict must also be good or
// warning, so a disc with a warning is accepted and any other verdict is not.
bool media_accepted(const LauncherModel *m) {
    return media_present(m) && (!verified_discs(m) || m->disc_verdict == RECOMP_LAUNCHER_DISC_GOOD ||
                                m->disc_verdict == RECOMP_LAUNCHER_DISC_WARNING);
}

// Either callback is enough; the one with progress reporting is not required.
bool generate_available(const LauncherModel *m) { return m->prepare_disc_cb || m->prepare_disc_progress_cb; }
bool bios_checked(const LauncherModel *m) { return launcher_model_bios_applies(m) != 0; }

const char *title_text(const LauncherModel *m) { return m->title && *m->title ? m->title : "this game"; }
const char *media_word(const LauncherModel *m) { return m->media_word && *m->media_word ? m->media_word : "ROM"; }

// Reads any text field of the host's game info through a pointer to member. A missing game info, a
// null field and an empty one all give an empty string, never null, so callers test the first
// character and fall back to their own wording.
const char *host_text(const LauncherModel *m, const char *RecompLauncherCGameInfo::*field) {
    const char *s = m->game_info ? m->game_info->*field : nullptr;
    return s && *s ? s : "";
}

// Draws the progress modal in place of the wizard once a button started a
// job: the wizard's popup is closed and ended first. True when it did.
bool hand_over_to_progress(LauncherModel *m, const LauncherTheme *t) {
    // The start operations report nothing here, so job_running tells whether a job really began;
    // if not, the page simply goes on. The popup is ended before the progress modal is drawn, so
    // that modal is not nested in the wizard's. After a true result the caller must draw nothing
    // more in the popup and must not end it again.
    if (!m->job_running) return false;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    ui::draw_setup_progress_modal(m, t);
    return true;
}

// "OK" or "Needed", then a path shortened from the left.
void mark_and_path(const LauncherTheme *t, bool ok, const char *path, const char *empty_text, float width) {
    // The mark and the path are independent: a path can be shown in full colour next to "Needed"
    // when ok is false. A null path is treated like an empty one.
    text_coloured(t, ok ? ui::kSuccess : ui::kWarning, ok ? "OK" : "Needed");
    ImGui::SameLine();
    char shown[512];
    ui::elide_left(path && *path ? path : tr(empty_text), width, shown, sizeof shown);
    text_coloured(t, path && *path ? ui::kText : ui::kDimText, shown);
}

// Status and error are separate fields and both may show at once. Each is drawn with its own gap
// only when it has text, so an idle page leaves no hole above its buttons.
void messages(LauncherModel *m, const LauncherTheme *t) {
    if (m->job_status[0]) {
        spacing(8);
        wrap_text(t, ui::kSuccess, m->job_status);
    }
    if (m->job_error[0]) {
        spacing(6);
        wrap_text(t, ui::kWarning, m->job_error);
    }
}

// ---- the toolchain page ----
bool toolchain_page(LauncherModel *m, const LauncherTheme *t) {
    // The update wording needs all three: an installed pack, a newer one, and no skip in this
    // session. In other cases the same page serves as the install step. The function returns true
    // only when a job took over and the popup has already been ended.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
    text_coloured(t, ui::kStrongAccent, update ? "Toolchain update" : "Build tools");
    char line[512];
    // The system's own cmake and compiler, accepted by the host's probe,
    // need no pack.
    const char *about = update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                                 "current install for this session, or install from an offline zip."
                        : m->toolchain_ready && m->toolchain_system
                            ? "%s builds game sources with the system toolchain (Debian's cmake and compiler), which "
                              "passed its check, so nothing needs to be installed. You can still install the portable "
                              "cmake/clang pack (cmake-clang-v1), or provide a matching zip for offline setup."
                            : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                              "(cmake-clang-v1), or provide a matching zip for offline setup.";
    // The translated text is itself the format string, so each translation has to keep exactly one
    // %s for the title. Longer results are cut to the buffer.
    std::snprintf(line, sizeof line, tr(about), title_text(m));
    wrap_text(t, ui::kDimText, line);
    spacing(12);
    text("1. Portable toolchain");
    wrap_text(t, ui::kDimText,
              "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
              "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
              "asset from the repo below).");
    // One known version is enough to show the line, and the unknown one becomes a dash: with 1.2
    // installed and no latest version, it reads "Installed: 1.2   Latest: —".
    if (update || m->toolchain_current_version[0] || m->toolchain_latest_version[0]) {
        spacing(4);
        std::snprintf(line, sizeof line, "Installed: %s   Latest: %s",
                      m->toolchain_current_version[0] ? m->toolchain_current_version : "\xE2\x80\x94",
                      m->toolchain_latest_version[0] ? m->toolchain_latest_version : "\xE2\x80\x94");
        text_coloured(t, update ? ui::kWarning : ui::kSuccess, line);
    }
    spacing(4);
    text_coloured(t, ui::kDimText, "Source / manual download:");
    ImGui::SameLine();
    ui::text_link("Ostrafell/daplent-toolchains", kToolchainRepoUrl);
    spacing(6);
    bool download = m->toolchain_auto_download != 0;
    // The part after the hash signs is not displayed but belongs to the widget's ImGui identifier,
    // keeping it distinct from others with the same wording.
    if (ui::checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"), &download)) {
        m->toolchain_auto_download = download;
        // Turning the download on drops the error and the failure mark of the earlier attempt.
        // Turning it off leaves both, so the reason stays readable while a zip is chosen.
        if (download) m->job_error[0] = '\0', m->toolchain_failed = 0;
    }
    if (!m->toolchain_auto_download) {
        spacing(8);
        text("Toolchain zip");
        wrap_text(t, ui::kDimText, "Select a cmake-clang-v1-*.zip from Ostrafell/daplent-toolchains releases.");
        ui::text_link("Open daplent-toolchains releases", kToolchainReleasesUrl);
        spacing(4);
        // The mark says only that a zip path is stored; the file is not examined here.
        mark_and_path(t, m->toolchain_zip_path[0] != 0, m->toolchain_zip_path, "(none selected)", 320);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ui::button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32)))
            pick_zip(m);
        ImGui::PopStyleVar();
    }
    messages(m, t);
    spacing(14);
    // Taken once before the button, so the disabled look, the tooltip and the reaction to the
    // click agree within the frame.
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    ImGui::BeginDisabled(!can);
    const bool next = ui::button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34));
    ImGui::EndDisabled();
    if (!can) ui::tooltip(tr("Enable automatic download or select a toolchain zip"));
    if (next && can) {
        launcher_model_start_ensure_toolchain(m);
        // True means the popup is already ended, so the rest of the row must not be drawn. If the
        // job did not start, the page continues.
        if (hand_over_to_progress(m, t)) return true;
    }
    if (update) {
        ImGui::SameLine();
        if (ui::button(tr("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        ui::tooltip(tr("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
    if (ui::button(tr("Quit"), ImVec2(100, 34))) launcher_model_request_action(m, LAUNCHER_ACTION_CLOSE);
    return false;
}

// ---- the media page ----
void media_header(LauncherModel *m, const LauncherTheme *t, bool regen, bool confirm_only) {
    // Three cases in order of priority: a BIOS that needs a rebuild, a finished build that only
    // lacks its picks, and the first setup. A rebuild wins even when confirm_only is set too,
    // because confirming would not be enough then.
    char line[700];
    if (regen) {
        if (launcher_model_bios_prepare_available(m)) {
            text_coloured(t, ui::kStrongAccent, launcher_model_bios_prepare_title(m));
            wrap_text(t, ui::kDimText, launcher_model_bios_prepare_note(m));
        } else {
            text_coloured(t, ui::kStrongAccent, "Rebuild required for this BIOS");
            std::snprintf(line, sizeof line,
                          tr("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                             "rebuild to compile this one in (you need a disc image for that), or switch back to "
                             "OpenBIOS to play now."),
                          title_text(m));
            wrap_text(t, ui::kDimText, line);
        }
    } else if (confirm_only) {
        if (bios_checked(m)) std::snprintf(line, sizeof line, tr("Confirm BIOS and %s"), media_word(m));
        else std::snprintf(line, sizeof line, tr("Confirm %s"), media_word(m));
        text_coloured(t, ui::kStrongAccent, line);
        if (bios_checked(m))
            std::snprintf(line, sizeof line,
                          tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                             "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                             "picks were cleared from settings."),
                          title_text(m));
        else
            std::snprintf(line, sizeof line,
                          tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                             "was cleared from settings."),
                          media_word(m));
        wrap_text(t, ui::kDimText, line);
    } else {
        text_coloured(t, ui::kStrongAccent, "Setup required");
        if (bios_checked(m))
            std::snprintf(line, sizeof line, tr("%s needs a %s to launch. You must legally own the dumps."),
                          title_text(m), media_word(m));
        else
            std::snprintf(line, sizeof line,
                          tr("%s needs a playable %s before you can launch. Pick your file below (you must legally "
                             "own this dump)."),
                          title_text(m), media_word(m));
        wrap_text(t, ui::kDimText, line);
    }
    spacing(10);
}

// Called only where a BIOS applies. Its presence shifts the numbering: the disc step is 2 and the
// generate step 3 with it, 1 and 2 without.
void bios_step(LauncherModel *m, const LauncherTheme *t) {
    text("1. PlayStation BIOS (optional)");
    wrap_text(t, ui::kDimText,
              "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).");
    const char *path = m->settings.bios_path;
    text_coloured(t, m->bios_ok ? ui::kSuccess : ui::kWarning, m->bios_ok ? "OK" : "Needed");
    ImGui::SameLine();
    // At most 300 wide, and never pushing the two buttons out of the row.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The room left for the path is what remains after both buttons (120 and 128), three gaps and
    // a margin of 24. With gaps of 8, 560 available gives 264, 700 gives 404 and is capped at 300,
    // and 300 gives 4 and is raised to 40.
    const float room = ImGui::GetContentRegionAvail().x - 120.0f - 128.0f - 3.0f * gap - 24.0f;
    char shown[512];
    ui::elide_left(path[0] ? path : "OpenBIOS", std::max(40.0f, std::min(300.0f, room)), shown, sizeof shown);
    text_coloured(t, path[0] ? ui::kText : ui::kDimText, shown);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ui::button(tr("Browse BIOS##setup"), ImVec2(120, 32)))
        ui::request_bios_picker(m, "Select PlayStation BIOS (SCPH1001.BIN)", true);
    ImGui::SameLine();
    // Read before the button is drawn, so that the button's state, its tooltip and the request
    // below rest on the same value.
    const bool retail = path[0] != 0;
    ImGui::BeginDisabled(!retail);
    const bool openbios = ui::button(tr("Use OpenBIOS##setup"), ImVec2(128, 32));
    ImGui::EndDisabled();
    ui::tooltip(tr(retail ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
    ImGui::PopStyleVar();
    // An empty path is how the model is asked for OpenBIOS. The request goes through the model
    // rather than clearing bios_path here, as that field is only read in this function.
    if (openbios && retail) launcher_model_request_bios_path(m, "");
    // The status takes the warning colour only when the BIOS was rejected or needs preparing;
    // other notes stay dim.
    if (m->bios_status[0])
        wrap_text(t, m->bios_rejected || m->bios_needs_prepare ? ui::kWarning : ui::kDimText, m->bios_status);
    spacing(12);
}

// Draws one row per disc of a set, each with its own picker, and a button that looks for the
// remaining discs. media_page uses it for two or more discs and single_disc_step otherwise.
void disc_set_step(LauncherModel *m, const LauncherTheme *t, int count) {
    char line[160];
    std::snprintf(line, sizeof line, tr("%s. Disc images (%d)"), bios_checked(m) ? "2" : "1", count);
    text(line);
    // Counted once at the top. A disc found further down in this frame changes the "located" line
    // only in the next one.
    const int located = launcher_model_discs_ready_count(m);
    std::snprintf(line, sizeof line, tr("%d of %d located"), located, count);
    text_coloured(t, located < count ? ui::kWarning : ui::kSuccess, line);
    ImGui::SameLine();
    text_coloured(t, ui::kDimText, "- all discs are required.");
    ImGui::SameLine();
    text_coloured(t, ui::kDimText, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
        ImGui::TextUnformatted(tr("quorvalen games require a .cue + .bin dump of the disc, a .chd compressed dump, or "
                                  "an official re-release image (.car, e.g. from the Steam Special Edition)."));
        ImGui::TextUnformatted("");
        std::string redump = tr("A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are "
                                "the usual source; you can make your own from the original disc with redumper (");
        redump += kRedumperUrl;
        redump += ").";
        ImGui::TextUnformatted(redump.c_str());
        ImGui::TextUnformatted("");
        ImGui::TextUnformatted(tr("Always point Generate at the .cue when one exists."));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &st = ImGui::GetStyle();
    // The height is computed from the row count because the child window has no scrollbar: with a
    // padding of 8 and rows of 27, three discs need 16 + 81 = 97.
    const float h = st.WindowPadding.y * 2.0f + ImGui::GetFrameHeightWithSpacing() * float(count);
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < count; i++) {
        // Each row has a button labelled "Browse"; the pushed index keeps their ImGui identifiers
        // apart, so a click reaches the right slot.
        ImGui::PushID(i);
        const char *label = launcher_model_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        text_coloured(t, ui::kText, label);
        ImGui::SameLine(72);
        // Reserves the 88 wide button at the right edge and 12 of space, so a long path is
        // shortened instead of running under the button.
        const float avail = ImGui::GetContentRegionAvail().x - 100.0f;
        char shown[512];
        // Three states for a row: a located disc shows its path, a missing one the file name to
        // look for, and one without a suggestion "(not selected)". The tooltips carry the full
        // text, since the row may show it shortened.
        if (launcher_model_disc_ready(m, i)) {
            const char *path = launcher_model_disc_path(m, i);
            ui::elide_left(path, avail, shown, sizeof shown);
            text_coloured(t, ui::kText, shown);
            ui::tooltip(path);
        } else if (const char *name = launcher_model_disc_suggested_name(m, i); name && *name) {
            ui::elide_left(name, avail, shown, sizeof shown);
            text_coloured(t, ui::kDimText, shown);
            std::string tip = std::string(tr("Look for a file named:\n")) + name;
            ui::tooltip(tip.c_str());
        } else {
            text_coloured(t, ui::kDimText, "(not selected)");
        }
        // Positions by the child window's right edge, so the buttons line up whatever the length
        // of the text before them.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88.0f);
        if (ui::button(tr("Browse"), ImVec2(88, 0))) {
            char title[96];
            std::snprintf(title, sizeof title, tr("Select %s (.cue/.bin/.img/.iso/.car/.chd)"), label);
            const LauncherSystemProfile *psx = launcher_profile_psx();
            ui::request_disc_slot_picker(m, i, title, psx->media_patterns, psx->media_pattern_count,
                                         psx->picker_filter_label, true);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search needs one located disc as a starting point and one missing disc to look for: of
    // three discs, 0 located disables it, 1 or 2 enable it, and 3 disable it again. Only the first
    // case gets a tooltip.
    const bool enabled = located >= 1 && located < count;
    ImGui::BeginDisabled(!enabled);
    const bool find = ui::button(tr("Find other discs"), ImVec2(150, 28));
    ImGui::EndDisabled();
    if (located == 0) ui::tooltip(tr("Pick one disc first, then this looks for the rest."));
    if (find && enabled) {
        // Runs within this frame and returns a count, without the progress modal. The outcome goes
        // into job_status, which messages() draws further down the same page.
        const int n = launcher_model_autofill_sibling_discs(m);
        if (n > 0) std::snprintf(m->job_status, sizeof m->job_status, tr("Located %d more disc image(s)."), n);
        else put(m->job_status, tr("No sibling disc images found next to the one you picked -- browse for them."));
    }
}

// The step for a game with one medium: explains the accepted dumps, shows the current pick with
// its verdict, and offers the picker. Nothing here blocks setup; the model decides that at the
// buttons of media_page.
void single_disc_step(LauncherModel *m, const LauncherTheme *t) {
    char line[700];
    std::snprintf(line, sizeof line, tr("%s. %s image"), bios_checked(m) ? "2" : "1", media_word(m));
    text(line);
    std::string note = tr("NOTE: quorvalen games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                          "official re-release image (.car, e.g. from the Steam Special Edition). Note the number of "
                          "tracks required by this project; multitrack discs are often Redump-formatted dumps. You can "
                          "generate your own from the original disc with redumper (");
    note += kRedumperUrl;
    note += tr("). You cannot convert a single-track .bin or .iso to multitrack.");
    wrap_text(t, ui::kDimText, note.c_str());
    ui::text_link("Open redumper", kRedumperUrl);
    // The mark follows acceptance while the path follows the pick, so a disc with a rejected
    // verdict reads "Needed" with its path still visible.
    mark_and_path(t, media_accepted(m), m->media_set ? m->media_path : "", "(none selected)", 360);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    std::snprintf(line, sizeof line, tr("Browse %s##setup"), media_word(m));
    if (ui::button(line, ImVec2(128, 32))) {
        char title[96];
        std::snprintf(title, sizeof title, tr("Select %s (.cue/.bin/.img/.iso/.car/.chd)"), media_word(m));
        const LauncherSystemProfile *p = m->platform_profile;
        // A profile without patterns, or no profile at all, opens the picker without a file
        // filter.
        if (p && p->media_pattern_count > 0)
            ui::request_rom_picker(m, title, p->media_patterns, p->media_pattern_count, p->picker_filter_label, true);
        else ui::request_rom_picker(m, title, nullptr, 0, nullptr, true);
    }
    ImGui::PopStyleVar();
    if (verified_discs(m)) ui::draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
    if (m->media_set && m->media_path[0]) {
        // Only the text after the last dot counts, compared without regard to case:
        // "/games/a.b/Track01.BIN" gives ".BIN" and gets the hint, while "/a.bin/disc" gives
        // ".bin/disc" and does not. The hint only advises; the pick stays.
        const char *dot = std::strrchr(m->media_path, '.');
        if (dot && (ui::lps_streq_ci(dot, ".bin") || ui::lps_streq_ci(dot, ".img"))) {
            std::snprintf(line, sizeof line,
                          tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                             "discs are handled correctly."),
                          dot);
            wrap_text(t, ui::kWarning, line);
        }
    }
}

// True when a job started and the progress modal took over.
bool generate_step(LauncherModel *m, const LauncherTheme *t) {
    spacing(12);
    char line[256];
    // The host can supply its own step title, description and button label. Each one falls back
    // separately to the default wording when it is empty.
    const char *step_title = host_text(m, &RecompLauncherCGameInfo::setup_generate_step_label);
    const char *number = bios_checked(m) ? "3" : "2";
    if (*step_title) std::snprintf(line, sizeof line, "%s. %s", number, tr(step_title));
    else std::snprintf(line, sizeof line, tr("%s. Generate from disc"), number);
    text_coloured(t, ui::kStrongAccent, line);
    const char *note = host_text(m, &RecompLauncherCGameInfo::setup_generate_desc);
    wrap_text(t, ui::kDimText,
              *note ? note
                    : "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                      "local SDK, then verifies digests against the game identity. Always point Generate at the .cue "
                      "when one exists.");
    const char *label = host_text(m, &RecompLauncherCGameInfo::setup_generate_label);
    // The label promises a rebuild only when the build is wanted after preparing and a rebuild
    // callback exists; otherwise it speaks of preparing the disc.
    if (!*label) label = m->build_after_prepare && m->rebuild_cb ? "Generate & rebuild\xE2\x80\xA6" : "Prepare disc\xE2\x80\xA6";
    // The setup host always generates from the chosen disc, so the step
    // never picks a file of its own.
    const bool present = media_present(m);
    ImGui::BeginDisabled(!present);
    const bool pressed = ui::button(tr(label), ImVec2(240, 32));
    ImGui::EndDisabled();
    if (!present) {
        std::snprintf(line, sizeof line, tr("Select a verified %s first"), media_word(m));
        ui::tooltip(line);
    }
    if (pressed && present) launcher_model_start_prepare_disc(m, m->media_path);
    // Checked on every pass, not only after a click. While no job runs it returns false and the
    // page goes on below this step.
    return hand_over_to_progress(m, t);
}

// The first reason the confirm button is disabled; null when none applies.
const char *confirm_reason(const LauncherModel *m) {
    // The order decides which reason is shown when several apply, beginning with the missing
    // medium. Fixed texts are returned untranslated for the caller to translate; the formatted one
    // lives in s_setup, so the pointer stays valid after the return.
    if (!m->media_set || !m->media_path[0]) {
        std::snprintf(s_setup.confirm_line, sizeof s_setup.confirm_line, tr("Select a %s first"), media_word(m));
        return s_setup.confirm_line;
    }
    if (m->job_running) return "Wait for the current job to finish";
    // Tested before bios_ok, so that a BIOS which only needs preparing gets the message that tells
    // what to do, not the general one below.
    if (bios_checked(m) && m->bios_needs_prepare)
        return m->bios_prepare_cb ? "Prepare this BIOS first, or switch to OpenBIOS"
                                  : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (bios_checked(m) && !m->bios_ok) return "BIOS check required";
    if (m->netplay_available && verified_discs(m) && !m->disc_netplay_ok) return "Disc mount / track layout not accepted";
    return nullptr;
}

// The media page; true when the popup was ended here (a job took over, or
// setup finished and the popup closed).
enum class PageEnd { open, closed, handed_over };

// Draws the header, the BIOS and disc steps, the generate step, and then the row of buttons. The
// result tells the caller who ends the popup: after open and closed EndPopup is still due, after
// handed_over it has been called already.
PageEnd media_page(LauncherModel *m, const LauncherTheme *t) {
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    const bool needs_regen = launcher_model_setup_needs_bios_regen(m) != 0;
    // The rebuild button moves to the bottom row only when no generate step is drawn to do that
    // work. With needs_regen set, confirm_only clear and a generate callback present, the step
    // above serves and this stays false.
    const bool regen_actions = needs_regen && (confirm_only || !generate_available(m));
    media_header(m, t, needs_regen, confirm_only);
    if (bios_checked(m)) bios_step(m, t);
    const int discs = launcher_model_disc_count(m);
    if (discs > 1) disc_set_step(m, t, discs);
    else single_disc_step(m, t);
    // The order of the tests matters, since generate_step also draws: it must not run when the
    // build only needs confirming. When it returns true the popup is gone, hence the immediate
    // return.
    if (!confirm_only && generate_available(m) && generate_step(m, t)) return PageEnd::handed_over;
    messages(m, t);
    spacing(14);
    // Records whether a button already stands on the bottom row, because SameLine is only right
    // after one; without it, the next button would join the line of whatever was drawn last.
    bool any_before_quit = false, auto_finished = false;
    if (m->toolchain_step) {
        if (ui::button(tr("Back"), ImVec2(100, 34))) {
            // Clearing setup_advance makes the next frame draw the toolchain page again. The skip
            // is taken back too, so an available update is offered once more, and old messages do
            // not follow to that page.
            m->setup_advance = 0;
            m->toolchain_update_skipped = 0;
            m->toolchain_failed = 0;
            m->job_error[0] = m->job_status[0] = '\0';
        }
        any_before_quit = true;
    }
    PageEnd end = PageEnd::open;
    if (regen_actions) {
        if (any_before_quit) ImGui::SameLine();
        // One pointer serves as both condition and explanation: null enables the button, any text
        // disables it and becomes the tooltip.
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        ImGui::BeginDisabled(blocker != nullptr);
        const bool go = ui::button(m->bios_prepare_cb ? tr(launcher_model_bios_prepare_button(m)) : tr("Generate & rebuild"),
                                   ImVec2(220, 34));
        ImGui::EndDisabled();
        if (blocker) ui::tooltip(tr(blocker));
        ImGui::SameLine();
        const bool openbios = ui::button(tr("Use OpenBIOS"), ImVec2(130, 34));
        ui::tooltip(tr("Play now with the bundled OpenBIOS (no rebuild)."));
        if (go && !blocker) {
            launcher_model_setup_start_bios_regen(m);
            if (hand_over_to_progress(m, t)) return PageEnd::handed_over;
        }
        if (openbios) launcher_model_request_bios_path(m, "");
        any_before_quit = true;
    } else if (m->setup_required) {
        // With setup_required there is no confirm button: the wizard finishes by itself in the
        // first frame in which the model allows it. A pending relaunch holds this back, so
        // finishing does not interfere with that action.
        if (launcher_model_can_finish_setup(m) && m->action != LAUNCHER_ACTION_RELAUNCH) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
            end = PageEnd::closed;
            auto_finished = true;
        }
    } else {
        if (any_before_quit) ImGui::SameLine();
        char label[80];
        if (confirm_only) {
            if (bios_checked(m)) std::snprintf(label, sizeof label, tr("Confirm BIOS and %.63s"), media_word(m));
            else std::snprintf(label, sizeof label, tr("Confirm %.63s"), media_word(m));
        } else {
            put(label, tr("Continue to launcher"));
        }
        // The model decides whether setup can finish; confirm_reason only words the explanation.
        // It may find none, and the disabled button then has no tooltip.
        const bool can = launcher_model_can_finish_setup(m) != 0;
        ImGui::BeginDisabled(!can);
        const bool pressed = ui::button(label, ImVec2(220, 34));
        ImGui::EndDisabled();
        if (!can)
            if (const char *why = confirm_reason(m)) ui::tooltip(tr(why));
        if (pressed && can) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
            end = PageEnd::closed;
        }
        any_before_quit = true;
    }
    // Quit joins the row when a button precedes it and otherwise starts its own: after an
    // automatic finish it follows "Back" if there is a toolchain step, and stands alone if there
    // is none.
    if (any_before_quit && !(auto_finished && !m->toolchain_step)) ImGui::SameLine();
    if (ui::button(tr("Quit"), ImVec2(100, 34))) launcher_model_request_action(m, LAUNCHER_ACTION_CLOSE);
    return end;
}

// The progress modal's body, while its popup is open.
void progress_body(LauncherModel *m, const LauncherTheme *t) {
    // Measured here and not taken from s_setup, because this modal can open without the wizard
    // having been drawn, and its window has another width.
    const float wrap_x = ImGui::GetWindowContentRegionMax().x;
    const char *heading = m->job_title[0] ? m->job_title : nullptr;
    // The heading falls back from the job's own title to the host's generate label and then to
    // "Setup", so the modal is never without one.
    if (!heading) {
        const char *button = host_text(m, &RecompLauncherCGameInfo::setup_generate_label);
        heading = *button ? button : "Setup";
    }
    text_coloured(t, ui::kStrongAccent, heading);
    char line[320];
    std::snprintf(line, sizeof line, tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."),
                  m->title && *m->title ? m->title : "this game");
    ImGui::PushTextWrapPos(wrap_x);
    text_coloured(t, ui::kDimText, line);
    spacing(14);
    const char *message = m->job_status[0] ? m->job_status : tr("Working\xE2\x80\xA6");
    // Room for two lines plus one pixel: 33 at a line height of 16. The cursor is later moved on
    // by this amount whatever the text's height, so the bar below does not jump as messages of one
    // and two lines alternate.
    const float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
    // Kept at 1 or more, since CalcTextSize does not wrap for a width that is not positive and the
    // height would then be measured as one line.
    const float width = std::max(1.0f, wrap_x - ImGui::GetCursorPosX());
    const std::string shown = ui::setup_status_fit(message, limit, [width](const char *s) {
        return ImGui::CalcTextSize(s, nullptr, false, width).y;
    });
    const float y = ImGui::GetCursorPosY();
    // The style is judged from the full message, not the shortened one, so a warning phrase that
    // was cut off still colours the line.
    text_coloured(t, ui::setup_status_is_warning(message) ? ui::kWarning : ui::kStrongAccent, shown.c_str());
    ImGui::SetCursorPosY(y + limit);
    ImGui::PopTextWrapPos();
    spacing(8);
    // A negative job_progress means that no fraction is known, and the bar then shows the moving
    // pulse. A value of 0.4 fills 40 percent. The width of -FLT_MIN stretches the bar to the right
    // edge.
    ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_pulse, ImVec2(-FLT_MIN, 14), "");
    if (m->job_error[0]) {
        spacing(8);
        ImGui::PushTextWrapPos(wrap_x);
        text_coloured(t, ui::kWarning, m->job_error);
        ImGui::PopTextWrapPos();
    }
    // A close asked for while the job runs: the launcher closes once it
    // has ended, or stays.
    if (m->close_when_done) {
        spacing(8);
        text_coloured(t, ui::kWarning, "Closing once the job has finished\xE2\x80\xA6");
    } else if (m->close_confirm_pending) {
        spacing(8);
        ImGui::PushTextWrapPos(wrap_x);
        text_coloured(t, ui::kWarning, "A job is running. The launcher closes once it has finished.");
        ImGui::PopTextWrapPos();
        if (ui::button(tr("Close when done"))) launcher_model_confirm_close(m, 1);
        ImGui::SameLine();
        if (ui::button(tr("Keep open"))) launcher_model_confirm_close(m, 0);
    }
}

} // namespace

namespace ui {

// A null haystack contains nothing, not even an empty needle; otherwise a null or empty needle is
// found everywhere. Each start position is tried in turn: for "PS1 Disc" and "disc" the match
// comes at offset 4, where the needle is used up.
bool setup_plat_contains_ci(const char *haystack, const char *needle) {
    if (!haystack) return false;
    if (!needle || !*needle) return true;
    using launcher_util::lower;
    for (const char *h = haystack; *h; h++) {
        const char *a = h, *b = needle;
        while (*a && *b && lower(*a) == lower(*b)) a++, b++;
        if (!*b) return true;
    }
    return false;
}

// Two null pointers are equal, but null and an empty string are not. The check keeps null away
// from same_ci.
bool lps_streq_ci(const char *a, const char *b) {
    if (!a || !b) return a == b;
    return launcher_util::same_ci(a, b);
}

// The comparison is case-sensitive. "WARNING" counts only at the start of the message, the other
// two phrases anywhere: "WARNING: low space" matches, "Warning: low space" does not.
bool setup_status_is_warning(const char *message) {
    if (!message) return false;
    if (std::strncmp(message, "WARNING", 7) == 0 || std::strstr(message, "Do not close")) return true;
    return std::strstr(message, "DO NOT") != nullptr;
}

// Works on a local copy of at most 259 bytes, so longer messages are shortened even when they
// would fit. A copy within the limit is returned without "…". The search relies on height_of never
// giving a smaller height for a longer cut.
std::string setup_status_fit(const char *message, float limit, const std::function<float(const char *)> &height_of) {
    char msg[260];
    put(msg, message ? message : "");
    if (height_of(msg) <= limit) return msg;
    // The longest cut at a character's start whose text and "…" fit.
    const int len = int(std::strlen(msg));
    // Byte offsets at which a cut splits no character: bytes of the form 10xxxxxx continue one and
    // are left out. For "aéb" (4 bytes) the offsets are 0, 1, 3 and 4. The end is always added, so
    // the list is never empty.
    std::vector<int> starts;
    for (int n = 0; n <= len; n++)
        if (n == len || (static_cast<unsigned char>(msg[n]) & 0xC0) != 0x80) starts.push_back(n);
    char candidate[272];
    auto fits = [&](int n) {
        std::snprintf(candidate, sizeof candidate, "%.*s\xE2\x80\xA6", n, msg);
        return height_of(candidate) <= limit;
    };
    // Binary search for the last offset that fits. The middle is rounded up, as lo = mid would
    // otherwise repeat forever with lo 2 and hi 3. With four offsets of which three fit: mid 2
    // fits, mid 3 does not, and the result is 2. Offset 0, "…" alone, is taken without a test, so
    // it is the answer even when nothing fits.
    size_t lo = 0, hi = starts.size() - 1;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(starts[mid])) lo = mid;
        else hi = mid - 1;
    }
    // Written again because the last candidate tested may have been one that did not fit.
    std::snprintf(candidate, sizeof candidate, "%.*s\xE2\x80\xA6", starts[lo], msg);
    return candidate;
}

// Opens its popup on demand and closes it itself, so callers only have to keep calling it while
// the job runs and once more afterwards; without that last call the popup would remain open in
// ImGui.
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme *t) {
    if (!m) return;
    const char *name = "Setup progress";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    centre_next_window(ImGuiCond_Always);
    // The width is fixed and the height of 0 lets ImGui fit it to the contents, which grow when an
    // error or the close question appears.
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    progress_body(m, t);
    // Tested after the body, so the frame in which the job is found ended still shows its last
    // status and error. It has to come before EndPopup to act on this popup.
    if (!m->job_running) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Chooses one of the two setup modals each frame and does nothing unless the model belongs to a
// setup host. A running job always takes precedence over the wizard, even when setup_open is set;
// when the job ends, the wizard returns if it is still wanted.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme *t) {
    if (!m || !m->setup_host) return;
    // A job started from the dashboard leaves its progress modal open when it
    // ends with the wizard closed; drawn once more, the modal closes itself,
    // so no stale popup holds off the other dialogs and the back keys.
    // (The wizard's own popup replaces it when the wizard is open.)
    if (!m->job_running && !m->setup_open && ImGui::IsPopupOpen("Setup progress")) draw_setup_progress_modal(m, t);
    if (!(m->setup_open || m->job_running)) return;
    // The frame loop has polled the job once before this frame was drawn
    // (a second poll here would move the pulse twice as fast).
    if (m->job_running) {
        draw_setup_progress_modal(m, t);
        return;
    }
    if (!m->setup_open) return;
    const char *name = "First-run setup";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    centre_next_window(ImGuiCond_Always);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // A pick of the wizard that the built-in browser serves is drawn here,
    // in place of the page.
    const bool browsing = ui::builtin_picker_open() && ui::builtin_picker_inside_modal();
    ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0));
    // The height may grow with the page up to 92 percent of the viewport, about 994 of 1080
    // pixels. A taller page scrolls, which keeps the buttons at its end reachable on small
    // screens.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    // Has to follow BeginPopupModal, which makes the wizard the current window, and precede the
    // pages, whose wrap_text calls read it.
    s_setup.wrap_x = ImGui::GetWindowContentRegionMax().x;
    PageEnd end = PageEnd::open;
    // An open pick comes before either page. The page is not drawn meanwhile and returns, with the
    // model's new values, once the browser has closed.
    if (browsing) {
        ui::draw_builtin_rom_picker_contents(m, t, false);
    } else if (m->toolchain_step && !m->setup_advance) {
        if (toolchain_page(m, t)) end = PageEnd::handed_over;
    } else {
        end = media_page(m, t);
    }
    // hand_over_to_progress has already ended the popup; a second EndPopup would break ImGui's
    // pairing of begin and end calls.
    if (end == PageEnd::handed_over) return;
    ImGui::EndPopup();
    // Closed in this frame while setup still wants the wizard: open again.
    if (end == PageEnd::closed && m->setup_open) ImGui::OpenPopup(name);
}

} // namespace ui
