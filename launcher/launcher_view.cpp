/*
 * Runs the launcher's frame loop on an open window, turning the model into one full-window Dear
 * ImGui screen per frame. The drawing functions read the model and pass clicks back through
 * launcher_model calls, so the loop ends once the model's action is set or the window closes. File
 * dialogs are the exception: a click only sets one of the file-scope request variables, and the
 * loop opens the dialog after the frame is presented, then clears the request. Pending questions
 * take the place of every view until they are answered.
 */
#include "launcher/launcher_view.h"

#include <imgui.h>

#include <cstdint>
#include <cstdio>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_timing.h"

namespace {

// Dialogs run their own frames, so a picker asked for inside a frame runs
// once that frame is shown.
bool s_pick_disc = false;
bool s_pick_bios = false;
// Slot 0 or 1 whose new-card button was pressed in this frame; -1 means no request, since 0 is a
// valid slot.
int s_new_card_slot = -1;
// The game's icon beside its title, when the host has one.
LauncherTexture s_icon;

// The model changes only when the picker answers 1; any other answer leaves the current disc as it
// was. Name patterns and the filter label come from the platform profile.
void pick_disc(LauncherModel *m) {
    char path[512];
    const LauncherSystemProfile *p = m->platform_profile;
    if (launcher_pick_file("Select game file", p->media_patterns, p->media_pattern_count, p->picker_filter_label, path,
                           sizeof path) == 1)
        launcher_model_set_rom(m, path);
}

// The single "*" pattern lets a file of any name be picked, so judging the image is left to the
// model.
void pick_bios(LauncherModel *m) {
    char path[512];
    static const char *const kAny[] = {"*"};
    if (launcher_pick_file("Select BIOS image", kAny, 1, "BIOS images", path, sizeof path) == 1)
        launcher_model_request_bios_path(m, path);
}

// Uses the save dialog because the card is a new file. slot counts from 0, while the panel shows
// it as slot + 1.
void pick_new_card(LauncherModel *m, int slot) {
    char path[512];
    static const char *const kCards[] = {"*.mcd", "*.mcr"};
    if (launcher_pick_save_file("New memory card", kCards, 2, "Memory cards (.mcd, .mcr)", path, sizeof path) == 1)
        launcher_model_new_memcard(m, slot, path);
}

// slot is used as an index without a range check, so callers must pass one that the theme has. The
// four floats go to ImGui in stored order.
ImVec4 theme_colour(const LauncherTheme *t, int slot) {
    const float *c = t->colours[slot];
    return ImVec4(c[0], c[1], c[2], c[3]);
}

// Fallback wording for a disc without a message of its own. A value outside the three verdicts,
// such as 0, reads as "not checked".
const char *verdict_text(int verdict) {
    switch (verdict) {
    case RECOMP_LAUNCHER_DISC_GOOD: return "verified";
    case RECOMP_LAUNCHER_DISC_WARNING: return "accepted with a warning";
    case RECOMP_LAUNCHER_DISC_REFUSED: return "not accepted";
    default: return "not checked";
    }
}

void controller_panel(LauncherModel *m, const LauncherTheme *t) {
    ImGui::TextColored(theme_colour(t, 12), "CONTROLLER");
    const RecompLauncherCSettings &s = m->settings;
    // Any value other than none or keyboard is shown as a gamepad.
    const char *device = s.p1_device_choice == RECOMP_LAUNCHER_DEVICE_NONE       ? "none"
                         : s.p1_device_choice == RECOMP_LAUNCHER_DEVICE_KEYBOARD ? "keyboard"
                                                                                 : "gamepad";
    ImGui::Text("Player 1: %s", device);
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingStretchSame)) {
        const LauncherSystemProfile *p = m->platform_profile;
        // Both limits are needed: the profile may list fewer buttons than the label table has
        // entries, and a longer list must not run past LAUNCHER_CONTROLS.
        for (int b = 0; b < p->button_count && b < LAUNCHER_CONTROLS; b++) {
            ImGui::TableNextColumn();
            ImGui::TextDisabled("%s", p->buttons[b].name);
            ImGui::SameLine();
            // An empty label means there is nothing to show for that control, so a dash keeps the
            // row readable.
            ImGui::TextUnformatted(m->key_labels[m->selected_player][b][0] ? m->key_labels[m->selected_player][b] : "-");
        }
        ImGui::EndTable();
    }
}

void memcard_panel(LauncherModel *m, const LauncherTheme *t) {
    ImGui::TextColored(theme_colour(t, 12), "MEMORY CARDS");
    for (int slot = 0; slot < 2; slot++) {
        // Both slots draw buttons with the same labels. The pushed slot number keeps their ImGui
        // ids apart, so a click on one card does not act on the other.
        ImGui::PushID(slot);
        const RecompLauncherCSettings &s = m->settings;
        const char *path = slot == 0 ? s.memcard_card1 : s.memcard_card2;
        const bool on = (slot == 0 ? s.memcard_enable1 : s.memcard_enable2) != 0;
        ImGui::Text("Slot %d: %s", slot + 1, path[0] ? path : "(the game's folder)");
        // The format state and block count are shown only after an inspection has filled them in.
        if (m->memcard_inspected[slot])
            ImGui::TextDisabled("%s, %d of 15 blocks used", m->memcard_formatted[slot] ? "formatted" : "not formatted",
                                m->memcard_blocks_used[slot]);
        // The label shows the present state, not the result of pressing: "On" means the card is
        // enabled and a click toggles it.
        if (ImGui::Button(on ? "On" : "Off")) launcher_model_toggle_memcard(m, slot);
        ImGui::SameLine();
        if (ImGui::Button("New card...")) s_new_card_slot = slot;
        if (m->memcard_message[slot][0])
            ImGui::TextColored(theme_colour(t, m->memcard_new[slot] ? 13 : 14), "%s", m->memcard_message[slot]);
        ImGui::PopID();
    }
}

// The running job: its title, status and bar (a pulse while the fraction
// is unknown), or the last job's error.
void job_panel(LauncherModel *m, const LauncherTheme *t) {
    // A running job shows its live status; otherwise the last status stays on screen if there is
    // one. The error is tested separately, so it can appear below either.
    if (m->job_running) {
        if (m->job_title[0]) ImGui::TextUnformatted(m->job_title);
        ImGui::TextUnformatted(m->job_status);
        // A fraction of 0 or more fills the bar and the null overlay lets ImGui print the
        // percentage, so 0.42 shows 42%. A negative one draws the pulse position with an empty
        // overlay, as a percentage would mislead. Width -1 stretches the bar to the right edge.
        ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_pulse, ImVec2(-1, 0),
                           m->job_progress >= 0.0f ? nullptr : "");
    } else if (m->job_status[0]) {
        ImGui::TextColored(theme_colour(t, 13), "%s", m->job_status);
    }
    if (m->job_error[0]) ImGui::TextColored(theme_colour(t, 14), "%s", m->job_error);
}

// Questions that must be answered before anything else.
bool questions(LauncherModel *m, const LauncherTheme *t) {
    // Returns true when it has drawn something, which tells the loop to skip the views. The order
    // is a priority: an agreed close hides the close question, which in turn hides the BIOS
    // question.
    if (m->close_when_done) {
        // Nothing more is taken in; the job goes on showing until it ends.
        ImGui::TextColored(theme_colour(t, 14), "Closing once the job has finished\xE2\x80\xA6");
        job_panel(m, t);
        return true;
    }
    if (m->close_confirm_pending) {
        ImGui::TextColored(theme_colour(t, 14), "A job is running. The launcher closes once it has finished.");
        if (ImGui::Button("Close when done")) launcher_model_confirm_close(m, 1);
        ImGui::SameLine();
        if (ImGui::Button("Keep open")) launcher_model_confirm_close(m, 0);
        return true;
    }
    if (m->bios_confirm_pending) {
        ImGui::TextWrapped("%s", m->bios_status);
        if (ImGui::Button("Use this BIOS")) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) launcher_model_bios_confirm_cancel(m);
        return true;
    }
    return false;
}

void dashboard(LauncherModel *m, const LauncherTheme *t, const LauncherFrameInput &in) {
    if (s_icon.name) {
        const float side = t->metrics[6];
        // The GL texture name is an integer, so it is widened to pointer size before it becomes
        // ImGui's texture id.
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(s_icon.name)), ImVec2(side, side));
        ImGui::SameLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, 11));
    ImGui::SetWindowFontScale(1.6f);
    ImGui::TextUnformatted(m->title);
    // The font scale belongs to the window and not to the next item, so without this reset the
    // rest of the dashboard would stay at 1.6.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::TextColored(theme_colour(t, 12), "%s%s%s", m->platform_profile->display_name, m->region[0] ? " \xC2\xB7 " : "",
                       m->region);
    ImGui::Spacing();

    ImGui::TextColored(theme_colour(t, 12), "%s", m->media_word);
    if (m->media_set) {
        ImGui::Text("%s  %s", m->media_name, m->media_size_text);
        // The host's message wins over the generic verdict text. Only a refusal takes colour 14: a
        // warning with an empty message reads "accepted with a warning" in colour 13.
        ImGui::TextColored(theme_colour(t, m->disc_verdict == RECOMP_LAUNCHER_DISC_REFUSED ? 14 : 13), "%s",
                           m->disc_message[0] ? m->disc_message : verdict_text(m->disc_verdict));
    } else {
        ImGui::TextColored(theme_colour(t, 14), "No disc chosen");
    }
    // With locked media the test stops before the button call, so the button is not drawn at all.
    if (!m->media_locked && ImGui::Button("Choose disc...")) s_pick_disc = true;
    ImGui::Spacing();
    ImGui::TextColored(theme_colour(t, 12), "BIOS");
    // The status text comes first, then the chosen path, and "built-in" when both are empty.
    ImGui::TextUnformatted(m->bios_status[0] ? m->bios_status : (m->settings.bios_path[0] ? m->settings.bios_path : "built-in"));
    ImGui::TextColored(theme_colour(t, m->bios_ok ? 13 : 14), "%s", m->bios_ok ? "usable" : "not usable");
    if (!m->media_locked) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Choose BIOS...")) s_pick_bios = true;
        if (m->settings.bios_path[0]) {
            ImGui::SameLine();
            // Needs no dialog, so it goes to the model at once, and it is offered only while a
            // BIOS path is set.
            if (ImGui::SmallButton("Use OpenBIOS")) launcher_model_request_bios_path(m, "");
        }
    }
    ImGui::Spacing();
    job_panel(m, t);
    ImGui::Separator();
    controller_panel(m, t);
    ImGui::Separator();
    ImGui::Spacing();

    // Play is the default button: Enter starts the game.
    const float h = t->metrics[6];
    const bool can_play = launcher_model_can_launch(m) != 0;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, 9));
    ImGui::BeginDisabled(!can_play);
    // Sized from one theme metric: a value of 40 gives a button 160 wide and 40 high. The press is
    // kept in a variable so that the whole row is drawn before anything is acted on.
    const bool play = ImGui::Button("Play", ImVec2(t->metrics[6] * 4.0f, h));
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(t, 4));
    const bool settings = ImGui::Button("Settings", ImVec2(0, h));
    ImGui::SameLine();
    const bool close = ImGui::Button("Close", ImVec2(0, h));
    ImGui::PopStyleColor();
    // At most one request is made per frame, with Play before Close and Close before Settings.
    if (play || in.enter) launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
    else if (close || in.escape) launcher_model_request_action(m, LAUNCHER_ACTION_CLOSE);
    else if (settings) launcher_model_set_view(m, LAUNCHER_VIEW_SETTINGS);
}

// A read-only summary; leaving the view is the only change it makes.
void settings_view(LauncherModel *m, const LauncherTheme *t, const LauncherFrameInput &in) {
    ImGui::TextColored(theme_colour(t, 12), "SETTINGS");
    const RecompLauncherCSettings &s = m->settings;
    // The index is checked against the host's list before use: with two renderers, 2 or -1 shows
    // "default". The language below is treated the same way.
    const char *renderer = s.renderer >= 0 && s.renderer < m->renderer_count ? m->renderer_labels[s.renderer] : "default";
    ImGui::Text("Renderer: %s", renderer);
    ImGui::Text("Fullscreen: %s", s.fullscreen ? "on" : "off");
    ImGui::Text("Aspect: %s", s.aspect_choice == 1 ? "16:9" : s.aspect_choice == 2 ? "21:9" : "4:3");
    ImGui::Text("Language: %s", s.language_index >= 0 && s.language_index < m->language_count
                                     ? m->languages[s.language_index]
                                     : "game default");
    ImGui::Text("Memory cards: %s, %s", s.memcard_enable1 ? "slot 1 on" : "slot 1 off",
                s.memcard_enable2 ? "slot 2 on" : "slot 2 off");
    ImGui::Spacing();
    // The button call stands first so that it is drawn even in the frame where Escape is pressed.
    if (ImGui::Button("Back", ImVec2(0, t->metrics[6])) || in.escape) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
}

} // namespace

// Never returns LAUNCHER_ACTION_NONE: a failed start and a plain window close both come back as
// LAUNCHER_ACTION_CLOSE.
extern "C" int launcher_backend_run(LauncherPlatform *w, LauncherModel *m, const LauncherTheme *t) {
    launcher_boot_timing_mark("rui:backend_run:begin");
    if (!launcher_frame_setup(w, t)) {
        std::fprintf(stderr, "[launcher] the launcher's interface could not start on its window\n");
        return LAUNCHER_ACTION_CLOSE;
    }
    launcher_boot_timing_mark("rui:imgui_gl_ready");
    ImGui::GetIO().FontGlobalScale = w->ui_scale;
    launcher_boot_timing_mark("rui:fonts_built");
    // Must follow the frame setup, because creating a texture needs the GL side ready.
    launcher_texture_load(&s_icon, m->icon_path);
    launcher_boot_timing_mark("rui:textures_loaded");
    launcher_debug_init();
    bool first = true, closed = false;
    while (m->action == LAUNCHER_ACTION_NONE && !closed) {
        LauncherFrameInput in;
        launcher_frame_begin(w, &in);
        // Polled before drawing, so this frame's panels show the job's latest state.
        launcher_model_poll_prepare_disc(m);
        closed = in.close_requested;
        // While a job runs the window's close asks first, like Close.
        if (closed && m->job_running) {
            // The close request is withdrawn and handed to the model as an ordinary Close action,
            // and the loop carries on so that the question can be drawn.
            launcher_frame_clear_close();
            launcher_model_request_action(m, LAUNCHER_ACTION_CLOSE);
            closed = false;
        }
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        // Set again in every frame, so the interface follows the window when it is resized.
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                ImGuiWindowFlags_NoBringToFrontOnFocus);
        if (!closed) {
            // The empty branch is deliberate: the questions have already drawn this frame's
            // content.
            if (questions(m, t)) {
            } else if (m->view == LAUNCHER_VIEW_SETTINGS) settings_view(m, t, in);
            else if (m->view == LAUNCHER_VIEW_CONTROLLER) {
                controller_panel(m, t);
                ImGui::Separator();
                memcard_panel(m, t);
                if (ImGui::Button("Back") || in.escape) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
            } else dashboard(m, t, in);
        }
        // ImGui requires End for every Begin, so it also runs in the closing frame, whose window
        // stays empty.
        ImGui::End();
        launcher_frame_render(w, t->colours[0]);
        // Runs between render and present, when the frame is drawn but not yet shown.
        const bool script_done = launcher_debug_step(w, m) != 0;
        launcher_frame_present(w);
        if (first) launcher_boot_timing_mark("rui:first_swap"), first = false;
        // A finished script closes the launcher, but it does not override an action already chosen
        // in this frame.
        if (script_done && m->action == LAUNCHER_ACTION_NONE) m->action = LAUNCHER_ACTION_CLOSE;
        // Each picker tests the action again, so none opens once the launcher is about to leave.
        if (s_pick_disc && m->action == LAUNCHER_ACTION_NONE) pick_disc(m);
        if (s_pick_bios && m->action == LAUNCHER_ACTION_NONE) pick_bios(m);
        if (s_new_card_slot >= 0 && m->action == LAUNCHER_ACTION_NONE) pick_new_card(m, s_new_card_slot);
        // Cleared even when no picker ran, so a request never outlives its frame.
        s_pick_disc = s_pick_bios = false;
        s_new_card_slot = -1;
    }
    if (m->action != LAUNCHER_ACTION_NONE) launcher_boot_timing_mark("rui:action_requested");
    // Freed before the teardown, while the GL side that owns the texture still exists.
    launcher_texture_free(&s_icon);
    launcher_frame_teardown();
    return m->action != LAUNCHER_ACTION_NONE ? m->action : LAUNCHER_ACTION_CLOSE;
}
