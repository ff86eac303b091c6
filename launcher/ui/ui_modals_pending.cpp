// Stand-in for the top-level modals until their module lands: the
// questions raised by the model's request fields, one at a time in a modal
// window (the close while a job runs, the BIOS prompt before PLAY, the
// FMV optimisation, a BIOS switch, skipping the launcher, restoring the
// defaults).
#include "launcher/ui/ui_modals.h"

#include <imgui.h>

#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"

namespace {

using ui::tr;

// The two hash signs make this an identifier with no visible label. All questions share the one
// popup, so going from one question to the next changes only its contents and never closes it.
constexpr const char *kPopup = "##question";

// Must name the same fields as the branches of question(). A field tested only here would open a
// modal with no text and no buttons; one tested only there would never open the modal by itself.
bool pending(const LauncherModel *m) {
    return m->close_when_done || m->close_confirm_pending || m->bios_play_prompt || m->pgo_confirm_pending ||
           m->bios_confirm_pending || m->confirm_skip_launcher || m->confirm_restore_defaults;
}

// The order of the branches is the priority. One question shows at a time and the others keep
// their fields set, so with both bios_confirm_pending and confirm_skip_launcher raised, the skip
// question appears once the BIOS one is answered.
void question(LauncherModel *m, const LauncherTheme *t) {
    // The window sizes itself to its contents, so the wrap position comes from the font and not
    // from the window: at a 16 pixel font, text wraps at 448.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
    // Tested first and drawn without buttons: once the close is agreed to, no other question can
    // cover it.
    if (m->close_when_done) {
        // Nothing more is taken in; the job goes on showing until it ends.
        ImGui::TextColored(ui::colour(t, ui::kWarning), "%s", tr("Closing once the job has finished\xE2\x80\xA6"));
        ImGui::TextUnformatted(tr(m->job_status));
    } else if (m->close_confirm_pending) {
        ImGui::TextColored(ui::colour(t, ui::kWarning), "%s",
                           tr("A job is running. The launcher closes once it has finished."));
        if (ui::button(tr("Close when done"))) launcher_model_confirm_close(m, 1);
        ImGui::SameLine();
        if (ui::button(tr("Keep open"))) launcher_model_confirm_close(m, 0);
    } else if (m->bios_play_prompt) {
        ImGui::TextWrapped("%s", tr(launcher_model_bios_prepare_note(m)));
        if (ui::button(tr(launcher_model_bios_prepare_button(m)))) launcher_model_bios_play_generate(m);
        ImGui::SameLine();
        if (ui::button(tr("Use OpenBIOS"))) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
        if (ui::button(tr("Cancel"))) launcher_model_bios_play_cancel(m);
    } else if (m->pgo_confirm_pending) {
        ImGui::TextWrapped("%s", tr("Optimize FMV playback? The game is built with instrumentation, trained on its "
                                    "movies and built again; the launcher closes while that runs."));
        if (ui::button(tr("Optimize"))) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (ui::button(tr("Cancel"))) launcher_model_pgo_confirm_cancel(m);
    } else if (m->bios_confirm_pending) {
        ImGui::TextWrapped("%s", tr(m->bios_status));
        if (ui::button(tr("Use this BIOS"))) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ui::button(tr("Cancel"))) launcher_model_bios_confirm_cancel(m);
    } else if (m->confirm_skip_launcher) {
        ImGui::TextWrapped("%s", tr("The next start goes straight to the game. The launcher opens again with --launcher."));
        if (ui::button(tr("Skip the launcher"))) launcher_model_skip_confirm(m);
        ImGui::SameLine();
        if (ui::button(tr("Keep it"))) launcher_model_skip_cancel(m);
    } else if (m->confirm_restore_defaults) {
        ImGui::TextWrapped("%s", tr("Put every setting back to the game's defaults?"));
        if (ui::button(tr("Restore"))) launcher_model_restore_defaults(m);
        ImGui::SameLine();
        if (ui::button(tr("Cancel"))) launcher_model_cancel_restore_defaults(m);
    }
    ImGui::PopTextWrapPos();
}

} // namespace

namespace ui {

// The flags are read once, before drawing. A click that clears the last one still completes this
// frame's question, and the next frame finds nothing pending and closes the popup.
void draw_top_level_modals(LauncherModel *m, const LauncherTheme *t) {
    const bool ask = pending(m);
    if (ask && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The pivot of one half places the window's middle, not its corner, on the viewport's centre.
    // It is set every frame because the size changes with the question.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kPopup, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove))
        return;
    // Closing has to happen between BeginPopupModal and EndPopup, since CloseCurrentPopup acts on
    // the popup being drawn. That is why the modal is begun once more even when nothing is left to
    // ask.
    if (ask) question(m, t);
    else ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme *) {}
void draw_setup_progress_modal(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
