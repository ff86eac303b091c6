// What the dashboard showed under the disc before the modules that own it
// land, drawn under the game panel until then: the BIOS row (the system
// settings panel's), the setup host's build tools and the running job (the
// setup wizard's and its progress modal's). The panel itself draws the
// browse buttons and the last job's error.
#include "launcher/ui/ui_game.h"

#include <imgui.h>

#include "launcher/launcher_picker.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"

namespace {

using ui::tr;

void pick_bios(LauncherModel *m, int) {
    char path[512];
    static const char *const kAny[] = {"*"};
    if (launcher_pick_file("Select BIOS image", kAny, 1, "BIOS images", path, sizeof path) == 1)
        launcher_model_request_bios_path(m, path);
}

// The running job: its title, status and bar (a pulse while the fraction
// is unknown), or how the last one ended.
void job_panel(LauncherModel *m, const LauncherTheme *t) {
    if (m->job_running) {
        if (m->job_title[0]) ImGui::TextUnformatted(tr(m->job_title));
        ImGui::TextUnformatted(tr(m->job_status));
        ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_pulse, ImVec2(-1, 0),
                           m->job_progress >= 0.0f ? nullptr : "");
    } else if (m->job_status[0]) {
        ImGui::TextColored(ui::colour(t, ui::kSuccess), "%s", tr(m->job_status));
    }
}

// The setup host's build tools and the FMV optimisation, where it offers them.
void setup_panel(LauncherModel *m, const LauncherTheme *t) {
    if (m->toolchain_step) {
        ImGui::Spacing();
        ui::eyebrow_tracked(tr("BUILD TOOLS"));
        const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
        if (m->toolchain_ready && !update) {
            ImGui::TextColored(ui::colour(t, ui::kSuccess), "%s",
                               tr(m->toolchain_system ? "ready: the system toolchain (Debian's cmake and compiler)"
                                                      : "ready"));
        } else if (update) {
            ImGui::Text(tr("Update available: %s \xE2\x86\x92 %s"), m->toolchain_current_version,
                        m->toolchain_latest_version);
            ImGui::BeginDisabled(m->job_running);
            if (ui::small_button(tr("Update"))) launcher_model_start_ensure_toolchain(m);
            ImGui::SameLine();
            if (ui::small_button(tr("Keep current"))) launcher_model_skip_toolchain_update(m);
            ImGui::EndDisabled();
        } else {
            ImGui::BeginDisabled(!launcher_model_can_advance_toolchain(m));
            if (ui::small_button(tr("Install build tools"))) launcher_model_start_ensure_toolchain(m);
            ImGui::EndDisabled();
        }
    }
    if (m->pgo_cb && m->media_set) {
        ImGui::BeginDisabled(m->job_running);
        if (ui::small_button(tr("Optimize FMV playback..."))) launcher_model_request_pgo_optimize(m);
        ImGui::EndDisabled();
    }
}

} // namespace

namespace ui {

void game_panel_standins(LauncherModel *m, const LauncherTheme *t) {
    ImGui::Spacing();
    ui::eyebrow_tracked(tr("BIOS"));
    // Wrapped at the panel's edge: the check's reason runs long.
    const char *bios = tr(m->bios_status[0] ? m->bios_status
                                            : (m->settings.bios_path[0] ? m->settings.bios_path : "built-in"));
    ImGui::TextWrapped("%s", bios);
    item_log_add(bios);
    ImGui::TextColored(ui::colour(t, m->bios_ok ? ui::kSuccess : ui::kWarning), "%s",
                       tr(m->bios_ok ? "usable" : "not usable"));
    if (!m->media_locked) {
        ImGui::SameLine();
        if (ui::small_button(tr("Choose BIOS..."))) screen_after_present_add(pick_bios, 0);
        if (m->settings.bios_path[0]) {
            ImGui::SameLine();
            if (ui::small_button(tr("Use OpenBIOS"))) launcher_model_request_bios_path(m, "");
        }
    }
    setup_panel(m, t);
    ImGui::Spacing();
    job_panel(m, t);
}

} // namespace ui
