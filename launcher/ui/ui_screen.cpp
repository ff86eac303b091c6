// The screen drawn while no mod preparation runs: the header (brand mark,
// title, platform, navigation), the glowing divider, the body of the
// current view, the footer with PLAY or RESUME, and the top-level modals.
// The views other than the Dashboard frame, the Mods frame and Credits are
// drawn by their own modules, reached through their headers and the panel
// registry.
#include "launcher/ui/ui_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_controller.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_modals.h"
#include "launcher/ui/ui_mods.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_panels.h"
#include "launcher/ui/ui_settings.h"
#include "launcher/ui/ui_theme.h"

namespace {

using namespace ui;

// Views by number.
enum {
    kViewDashboard = 0,
    kViewSettings = 1,
    kViewController = 2,
    kViewNetplay = 3,
    kViewMods = 4,
    kViewAssist = 5,
    kViewCredits = 6,
    kViewLobby = 7,
    kViewNetplayMode = 8,
    kViewSignIn = 9
};

// Gamepad buttons that move the focus to the footer: east and Start.
constexpr uint32_t kPadEast = 1u << 1, kPadStart = 1u << 6;

struct AfterPresent {
    AfterPresentFn fn;
    int arg;
};

const LauncherFrameInput kNoInput{};

// The screen's state across frames.
struct Screen {
    std::vector<AfterPresent> after_present;
    // The buttons held on the pads the frame's poll found; the footer's
    // shortcut reads the presses as edges between two polls.
    uint32_t pad_held = 0, pad_seen = 0, pad_pressed = 0;
    // The frame's keys, for the footer (the toolkit misses a key pressed
    // and released within one frame, so these come from the frame's events).
    const LauncherFrameInput *in = nullptr;
    // Close or Escape asked for the window to close this frame.
    bool close_asked = false;
    // The Credits page's height at the last frame, so that its bordered
    // child follows its content.
    float credits_h = 0.0f;
    DashboardLayout layout;
};
Screen s_screen;

// A text into a fixed field, cut without splitting a UTF-8 character.
template <size_t N> void put_text(char (&field)[N], const char *text) {
    const char *s = text ? text : "";
    const size_t n = launcher_util::utf8_fit(s, N - 1);
    std::memmove(field, s, n);
    field[n] = '\0';
}

bool popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

// A label shown translated, with an id that stays the same in every
// language.
struct Label {
    char text[256];
    Label(const char *shown, const char *id) {
        std::snprintf(text, sizeof text, "%s##%s", tr(shown), id);
    }
};

// ---- header ----

// The navigation row, right-aligned on the header's top.
void nav_buttons(LauncherModel *m, const LauncherTheme *t, float top) {
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float y = top + 6.0f, w = 110.0f, h = 34.0f, gap = 6.0f;
    const int view = m->view;
    if ((view == kViewNetplay || view == kViewNetplayMode) && m->netplay_available) {
        ImGui::SetCursorPos(ImVec2(right - w - 170.0f - gap, y));
        // The name is the user's own: shown with its emoji, never translated.
        char name[sizeof m->settings.player_name * 2];
        emoji_display(np_effective_name(m), name, sizeof name);
        char label[sizeof name + 16];
        std::snprintf(label, sizeof label, "%s##player_name", *name ? name : tr("Set player name"));
        if (ui::button(label, ImVec2(170.0f, h))) np_open_name_modal(m);
    }
    if (view == kViewDashboard) {
        const bool mods = m->mod_provider != nullptr, assist = m->assist_action_count > 0;
        const bool credits = m->credits_text && *m->credits_text;
        const int n = 1 + int(mods) + int(assist) + int(credits);
        float x = right - (float(n) * w + float(n - 1) * gap);
        auto next = [&](const char *label, const char *id) {
            ImGui::SetCursorPos(ImVec2(x, y));
            x += w + gap;
            return ui::button(Label(label, id).text, ImVec2(w, h));
        };
        if (next("Settings", "nav_settings")) launcher_model_set_view(m, kViewSettings);
        if (mods) {
            const bool can = launcher_model_can_open_mods(m) != 0;
            ImGui::BeginDisabled(!can);
            const bool pressed = next("Mods", "nav_mods");
            ImGui::EndDisabled();
            if (!can) ui::tooltip(tr("Please select a valid game disc first."));
            if (pressed && can) launcher_model_set_view(m, kViewMods);
        }
        if (assist && next("Assist Tools", "nav_assist")) launcher_model_set_view(m, kViewAssist);
        if (credits && next("Credits", "nav_credits")) launcher_model_set_view(m, kViewCredits);
        return;
    }
    if (view == kViewLobby) {
        // The room's mods in one line.
        char text[256];
        const RecompLauncherCModProvider *p = m->mod_provider;
        if (!p) {
            std::snprintf(text, sizeof text, "%s", tr("LOBBY"));
        } else {
            int on = 0;
            RecompLauncherCModFeature first{};
            const int count = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
            for (int i = 0; i < count; i++) {
                RecompLauncherCModFeature f{};
                if (!p->feature_get(p->user, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f)) continue;
                if (on++ == 0) first = f;
            }
            if (on == 0) std::snprintf(text, sizeof text, "%s", tr("Mods: vanilla match"));
            else if (on == 1) std::snprintf(text, sizeof text, tr("Mods: %s"), first.name);
            else std::snprintf(text, sizeof text, tr("Mods: %s +%d more"), first.name, on - 1);
        }
        const ImVec2 size = ImGui::CalcTextSize(text);
        ImGui::SetCursorPos(ImVec2(right - size.x, y + (h - size.y) * 0.5f));
        ImGui::TextColored(colour(t, kAccent), "%s", text);
        item_log_add(text);
        return;
    }
    ImGui::SetCursorPos(ImVec2(right - w, y));
    if (ui::button(Label("< Back", "nav_back").text, ImVec2(w, h)))
        launcher_model_set_view(m, view == kViewNetplay || view == kViewSignIn ? kViewNetplayMode : kViewDashboard);
}

void header(LauncherModel *m, const LauncherTheme *t) {
    const float top = ImGui::GetCursorPosY(), left = ImGui::GetCursorPosX();
    const float line = ImGui::GetTextLineHeight();
    const float band = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
    const FramePictures &pic = frame_pictures();
    if (pic.brand.name && pic.brand.width > 0) {
        const LauncherSystemProfile *p = m->platform_profile;
        ImVec2 box(44.0f, 33.0f);
        if (p && p->brand_image && pic.brand.height > 0)
            box = ImVec2(std::min(130.0f, float(pic.brand.width) * 32.0f / float(pic.brand.height)), 32.0f);
        ImGui::SetCursorPosY(top + (band - box.y) * 0.5f);
        image_fit(pic.brand, box.x, box.y);
        ImGui::SameLine(0.0f, 12.0f);
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(tr(m->title ? m->title : "(null)"));
    ImGui::SetWindowFontScale(1.0f);
    if (pic.wordmark.name && pic.wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        image_fit(pic.wordmark, 240.0f, 20.0f);
    } else if (m->platform_name && *m->platform_name) {
        ImGui::TextColored(colour(t, kDimText), "%s", tr(m->platform_name));
    }
    ImGui::EndGroup();
    const float below = std::max(ImGui::GetCursorPosY(), top + band);
    nav_buttons(m, t, top);

    // The divider: a bar of the accent fading to the right, with a soft
    // glow over its left half.
    ImGui::SetCursorPos(ImVec2(left, below));
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), colour_u32(t, kAccent, 0.9f),
                                colour_u32(t, kAccent, 0.15f), colour_u32(t, kAccent, 0.15f),
                                colour_u32(t, kAccent, 0.9f));
    static const float kGlow[3] = {0.05f, 0.033f, 0.017f};
    for (int i = 0; i < 3; i++) {
        const float g = 2.0f * float(i + 1);
        dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w * 0.5f + g, p.y + 2.0f + g),
                          colour_u32(t, kAccent, kGlow[i]), g);
    }
    ImGui::Dummy(ImVec2(w, 2.0f + 12.0f - ImGui::GetStyle().ItemSpacing.y));
}

// ---- body ----

void draw_panel(const LauncherPanel *p, LauncherModel *m, const LauncherTheme *t) {
    if (p && p->draw) p->draw(m, t);
}

void mods_view(LauncherModel *m, const LauncherTheme *t) {
    // ROM patches belong to other consoles: the host here never offers
    // them. The provider table of this build reports no load failures of
    // its own (a package that cannot be loaded is left out of its list).
    const RecompLauncherCModProvider *p = m->mod_provider;
    const bool features = p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
                          p->feature_set_option;
    if (features) {
        const Label a("Features", "mods_features"), b("Installed packages", "mods_packages");
        if (ImGui::RadioButton(a.text, m->mod_show_packages == 0)) m->mod_show_packages = 0;
        item_log_add(a.text);
        ImGui::SameLine();
        if (ImGui::RadioButton(b.text, m->mod_show_packages != 0)) m->mod_show_packages = 1;
        item_log_add(b.text);
    } else {
        m->mod_show_packages = 1;
    }
    if (m->mod_show_packages) draw_mod_packages(m, t);
    else draw_mod_features(m, t);
}

void credits_view(LauncherModel *m, const LauncherTheme *t) {
    ImGui::BeginChild("credits_page", ImVec2(0.0f, s_screen.credits_h > 0.0f ? s_screen.credits_h : 1.0f), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    eyebrow_tracked(tr("CREDITS"));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kText));
    ImGui::PushTextWrapPos(0.0f);
    const bool has = m->credits_text && *m->credits_text;
    ImGui::TextUnformatted(tr(has ? m->credits_text : "Credits have not been supplied for this title."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    s_screen.credits_h = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
}

void body(LauncherModel *m, const LauncherTheme *t, int logical_width) {
    switch (m->view) {
    case kViewDashboard: draw_dashboard(m, t, logical_width); break;
    case kViewSettings: draw_settings(m, t); break;
    case kViewController:
        draw_panel(find_composed(launcher_controller_panels(m), "controller_config", m), m, t);
        break;
    case kViewNetplay:
        if (np_table(m)) draw_netplay(m, t);
        break;
    case kViewMods: mods_view(m, t); break;
    case kViewAssist: draw_assist_tools(m, t); break;
    case kViewCredits: credits_view(m, t); break;
    case kViewLobby:
        if (np_table(m)) draw_lobby(m, t);
        break;
    case kViewNetplayMode:
        if (np_table(m)) draw_netplay_mode_page(m, t);
        break;
    case kViewSignIn: draw_signin_page(m, t); break;
    default: break;
    }
}

// In a lobby the Lobby view shows; out of one it is left for Netplay.
void lobby_redirect(LauncherModel *m) {
    if (!m->netplay_available) return;
    const bool in_lobby = m->direct_lobby != 0;
    if (in_lobby && m->view != kViewLobby) {
        launcher_model_set_view(m, kViewLobby);
    } else if (!in_lobby && m->view == kViewLobby) {
        m->direct_lobby = 0;
        launcher_model_set_view(m, kViewNetplay);
    }
}

// ---- footer ----

// Keyboard (and gamepad) focus on the item just drawn, with its focus ring
// shown (this toolkit version focuses only text fields by the next-widget
// request).
void focus_last_item() {
    ImGuiContext &g = *GImGui;
    if (!g.LastItemData.ID) return;
    ImGui::SetFocusID(g.LastItemData.ID, ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

// PLAY pressed: the BIOS prompt, or the mods committed (at once, or by the
// preparation job) before the game starts. A refusal keeps the launcher
// open on the Mods view with its reason in the status line.
void play_pressed(LauncherModel *m, bool blocked) {
    if (blocked) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    LauncherModPreparation *prep = launch_commit();
    if (!prep) {
        if (mod_commit_launch(m)) launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
        return;
    }
    if (prep->job.queued) return;
    prep->failed = false;
    prep->message[0] = '\0';
    const RecompLauncherCModProvider *p = m->mod_provider;
    const std::string rom = launcher_model_effective_rom_path(m);
    bool failed = false;
    if (!p || !p->commit) {
        m->status_text[0] = '\0';
        launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
    } else if (m->resume_mode || !p->supports_preparation) {
        int ok = 0;
        const char *err = nullptr;
        try {
            ok = p->commit(p->user, rom.c_str());
            if (!ok && p->error) err = p->error(p->user);
        } catch (...) {
            ok = 0;
        }
        if (ok) {
            m->status_text[0] = '\0';
            launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
        } else {
            put_text(prep->message, err && *err ? err : "The mod operation failed.");
            failed = true;
        }
    } else if (p->prepare && p->revision) {
        unsigned long long revision = 0;
        if (!prep->read_revision(p, revision) || !prep->observe(p, rom.c_str(), revision)) {
            failed = true;
        } else {
            switch (prep->request(p, rom.c_str(), true)) {
            case 1:
                m->status_text[0] = '\0';
                launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
                break;
            case 2: break; // the frame loop starts the job and plays when it is ready
            default: failed = true; break;
            }
        }
    } else {
        prep->launch_when_ready = true;
        if (!prep->job.queue(p->commit, p->error, p->user, rom.c_str(), p->commit_with_progress)) failed = true;
    }
    if (failed) show_launch_failure(m, *prep);
}

// The footer's rule, its left-side control, and the action area.
void footer(LauncherModel *m, const LauncherTheme *t) {
    const LauncherFrameInput &in = s_screen.in ? *s_screen.in : kNoInput;
    const float left = ImGui::GetCursorPosX();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    const float rule_y = ImGui::GetCursorPosY();
    const float width = right - left;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
        rule, ImVec2(rule.x + width, rule.y + 1.5f), colour_u32(t, kBorder, 0.2f), colour_u32(t, kAccent, 0.7f),
        colour_u32(t, kAccent, 0.7f), colour_u32(t, kBorder, 0.2f));
    const float row = rule_y + 23.75f, h = 46.0f;

    if (m->view == kViewDashboard) {
        bool skip = m->settings.skip_launcher != 0;
        ImGui::SetCursorPos(ImVec2(left, row + (h - ImGui::GetFrameHeight()) * 0.5f));
        if (ui::checkbox(Label("Skip launcher on boot", "skip_launcher").text, &skip))
            launcher_model_request_skip_toggle(m);
    } else if (m->view == kViewSettings && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(left, row + 6.0f));
        if (ui::button(Label("Restore Defaults", "restore_defaults").text, ImVec2(150.0f, 34.0f)))
            launcher_model_request_restore_defaults(m);
    }

    if (m->view == kViewLobby) {
        if (np_table(m))
            draw_lobby_footer(m, t, ImVec2(ImGui::GetWindowPos().x + left, ImGui::GetWindowPos().y + row), width);
        return;
    }
    // The netplay view's footer row holds its actions (nothing without the
    // host's netplay table).
    if (m->view == kViewNetplay) {
        ImGui::SetCursorPosY(row);
        draw_netplay_footer(m, t, left, width);
        return;
    }

    // The focus shortcut: the area's first button takes the focus.
    const bool quiet = !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() && !popup_open();
    bool want_focus = quiet && ((s_screen.pad_pressed & (kPadEast | kPadStart)) || in.backspace);
    const bool secondary = m->resume_mode || (m->netplay_available && m->view <= kViewController);
    // Escape on the Dashboard closes the launcher as Close does (asking
    // first while a job runs); a dialog, a text field or a menu keeps it.
    if (m->view == kViewDashboard && !m->resume_mode && in.escape && quiet) s_screen.close_asked = true;
    if (!secondary && m->view != kViewNetplayMode) {
        ImGui::SetCursorPos(ImVec2(right - 210.0f - 170.0f - 12.0f, row));
        if (ui::button(Label("CLOSE", "close").text, ImVec2(170.0f, h))) s_screen.close_asked = true;
    }
    if (secondary) {
        ImGui::SetCursorPos(ImVec2(right - 210.0f - 170.0f - 12.0f, row));
        if (m->resume_mode) {
            if (ui::button(Label("QUIT GAME", "quit_game").text, ImVec2(170.0f, h)))
                launcher_model_request_action(m, LAUNCHER_ACTION_CLOSE);
        } else if (ui::button(Label("NETPLAY", "netplay").text, ImVec2(170.0f, h))) {
            launcher_model_set_view(m, kViewNetplayMode);
        }
        if (want_focus) {
            focus_last_item();
            want_focus = false;
        }
    }
    if (m->view == kViewNetplayMode) return;

    const bool can = launcher_model_can_launch(m) != 0;
    const bool blocked = launcher_model_bios_blocks_play(m) != 0;
    const bool enabled = can || blocked;
    ImGui::SetCursorPos(ImVec2(right - 210.0f, row));
    bool pressed = neon_cta("##play", tr(m->resume_mode ? "RESUME" : "PLAY"), ImVec2(210.0f, h), enabled, true);
    if (want_focus) focus_last_item();
    // Enter on PLAY, which holds the focus unless the user moved it to an
    // item this frame shows.
    const ImGuiID nav = GImGui->NavId;
    const bool on_play = nav == 0 || nav == GImGui->LastItemData.ID || !GImGui->NavIdIsAlive;
    if (!pressed && enabled && in.enter && quiet && on_play) pressed = true;
    if (pressed) {
        play_pressed(m, blocked);
    } else if (!enabled) {
        // The reason, wrapped at 32 font sizes (the disc report runs long).
        const std::string why = play_disabled_reason(m);
        item_log_tooltip(why.c_str());
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
            ImGui::TextUnformatted(why.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        if (m->setup_host && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && ImGui::IsMouseClicked(0))
            m->setup_open = 1;
    }
    ImGui::SetItemDefaultFocus();
}

} // namespace

namespace ui {

DashboardLayout &dashboard_layout() { return s_screen.layout; }

void screen_set_pad_buttons(uint32_t held) { s_screen.pad_held = held; }

bool screen_take_close_request() {
    const bool asked = s_screen.close_asked;
    s_screen.close_asked = false;
    return asked;
}

std::string play_disabled_reason(const LauncherModel *m) {
    char text[512];
    const char *noun = m->media_word && *m->media_word ? m->media_word : "ROM";
    const LauncherSystemProfile *p = m->platform_profile;
    const bool verifies = p && p->media_is_disc;
    if (m->bios_noun && *m->bios_noun && launcher_model_bios_missing(m)) {
        std::snprintf(text, sizeof text, tr("Select the %s first"), m->bios_noun);
    } else if (launcher_model_bios_applies(m) && !m->bios_ok) {
        // The check's own reason says what is wrong and what to do.
        std::snprintf(text, sizeof text, "%s",
                      tr(m->bios_status[0] ? m->bios_status
                                           : "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    } else if (!m->media_set || std::strcmp(m->media_size_text, "--") == 0) {
        std::snprintf(text, sizeof text, tr("Select a valid %s first"), noun);
    } else if (verifies && (m->disc_verdict == 0 || m->disc_verdict == RECOMP_LAUNCHER_DISC_REFUSED)) {
        std::snprintf(text, sizeof text, tr("Select a verified %s first"), noun);
    } else if (m->job_running) {
        std::snprintf(text, sizeof text, "%s", tr("Wait for the current setup job to finish"));
    } else if (m->disc_message[0]) {
        char headline[64];
        launcher_model_rom_headline(m, headline, sizeof headline);
        std::snprintf(text, sizeof text, "%s\n%s", tr(headline), tr(m->disc_message));
    } else {
        std::snprintf(text, sizeof text, tr("Select a valid %s first"), noun);
    }
    return text;
}

void draw_dashboard(LauncherModel *m, const LauncherTheme *t, int logical_width) {
    s_screen.layout.game_visible_h = ImGui::GetWindowHeight();
    const char *const *list = launcher_dashboard_panels(m);
    const LauncherPanel *game = find_composed(list, "game", m);
    const LauncherPanel *ctrl = find_composed(list, "controller", m);
    const LauncherPanel *save = find_composed(list, "save", m);
    const LauncherPanel *tpak = find_composed(list, "tpak", m);
    const LauncherPanel *identity = find_composed(list, "identity", m);
    const float gap = t->metrics[kGap];
    auto gap_line = [&] { ImGui::Dummy(ImVec2(0.0f, gap - ImGui::GetStyle().ItemSpacing.y)); };

    if (logical_width < 820) {
        s_screen.layout.game_fill_h = false;
        bool first = true;
        for (const LauncherPanel *p : {game, ctrl, tpak, identity, save}) {
            if (!p) continue;
            if (!first) ImGui::Spacing();
            first = false;
            draw_panel(p, m, t);
        }
        return;
    }
    if (save) {
        s_screen.layout.game_fill_h = false;
        begin_content_container("dash_l", 400.0f);
        draw_panel(game, m, t);
        end_content_container();
    } else {
        s_screen.layout.game_fill_h = true;
        begin_container("dash_l", ImVec2(400.0f, 0.0f), 0, 0);
        draw_panel(game, m, t);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    if (!ctrl) return;
    ImGui::SameLine(0.0f, gap);
    if (save && launcher_model_visible_player_count(m) < 3) {
        begin_content_container("dash_r", 0.0f);
        draw_panel(ctrl, m, t);
        for (const LauncherPanel *p : {tpak, identity, save}) {
            if (!p) continue;
            gap_line();
            draw_panel(p, m, t);
        }
        end_content_container();
        return;
    }
    if (save) {
        begin_container("dash_r", ImVec2(0.0f, std::max(80.0f, ImGui::GetContentRegionAvail().y)), 0,
                        ImGuiWindowFlags_NoScrollbar);
        begin_container("dash_ctrl", ImVec2(0.0f, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap)),
                        0, 0);
        draw_panel(ctrl, m, t);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        for (const LauncherPanel *p : {tpak, identity}) {
            if (!p) continue;
            gap_line();
            draw_panel(p, m, t);
        }
        gap_line();
        s_screen.layout.save_fill_h = true;
        draw_panel(save, m, t);
        s_screen.layout.save_fill_h = false;
        ImGui::EndChild();
        ImGui::PopStyleColor();
        return;
    }
    begin_container("dash_r", ImVec2(0.0f, 0.0f), 0, 0);
    draw_panel(ctrl, m, t);
    for (const LauncherPanel *p : {tpak, identity}) {
        if (!p) continue;
        gap_line();
        draw_panel(p, m, t);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void draw_footer(LauncherModel *m, const LauncherTheme *t) { footer(m, t); }

void draw_ui(LauncherModel *m, const LauncherTheme *t, int logical_width, const LauncherFrameInput &in) {
    s_screen.in = &in;
    s_screen.pad_pressed = s_screen.pad_held & ~s_screen.pad_seen;
    s_screen.pad_seen = s_screen.pad_held;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    lobby_redirect(m);
    header(m, t);
    // The body leaves the footer its 92 units.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    begin_container("body", ImVec2(0.0f, body_h), 0, 0);
    body(m, t, logical_width);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    footer(m, t);
    if (!launch_commit_active()) draw_top_level_modals(m, t);
    ImGui::End();
    s_screen.in = nullptr;
}

void screen_after_present_add(AfterPresentFn fn, int arg) {
    if (fn) s_screen.after_present.push_back({fn, arg});
}

void screen_after_present(LauncherModel *m) {
    std::vector<AfterPresent> work;
    work.swap(s_screen.after_present);
    for (const AfterPresent &w : work)
        if (m->action == LAUNCHER_ACTION_NONE) w.fn(m, w.arg);
}

} // namespace ui
