// The launcher screen without a window: the panel registry and its
// composition, the PLAY tooltip ladder over model states, and whole frames
// of draw_ui read back through the item log, with clicks, keys and a fake
// pad's buttons fed to the toolkit as the frame loop feeds them.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_panels.h"
#include "launcher/ui/ui_screen.h"
#include "launcher_ui/ui_harness.h"

namespace {

// ---- the registry ----

TEST(LauncherPanels, LookupIsExactAndAvailabilityFollowsTheTests) {
    // The table is kept by address: the checks below compare row pointers, so a lookup has to
    // return the row in this table and not a copy of it.
    const LauncherPanel *all = launcher_panels_all();
    ASSERT_STREQ(all[0].id, "game");
    // "controller" is row 1, not the later "controller_config".
    EXPECT_EQ(launcher_panel_find("controller"), &all[1]);
    EXPECT_STREQ(launcher_panel_find("controller_config")->id, "controller_config");
    // The near misses tell an exact match from a looser one: two differ from a real id only in
    // letter case, one only by a trailing space.
    for (const char *miss : {"Controller", "GAME", "controller ", "", "nothing"})
        EXPECT_EQ(launcher_panel_find(miss), nullptr) << miss;
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);

    LauncherModel m{};
    const LauncherPanel *save = launcher_panel_find("save");
    ASSERT_NE(save, nullptr);
    // The row's own test is called beside the wrapper, so the check holds whichever way a zeroed
    // model answers. The wrapper gives exactly 0 or 1, even where the row's test returns another
    // true value.
    EXPECT_EQ(launcher_panel_available(save, &m), save->avail(&m) ? 1 : 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("video"), &m), 1);
    // A null row counts as unavailable, so the result of a failed lookup can be passed straight
    // on.
    EXPECT_EQ(launcher_panel_available(nullptr, &m), 0);
    // Another console's accessories never show here.
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("tpak"), &m), 0);
    EXPECT_EQ(launcher_panel_available(launcher_panel_find("solar"), &m), 0);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

TEST(LauncherPanels, CompositionNeedsTheListAndTheTest) {
    LauncherModel m{};
    // The profile is set before the lists are asked for, because the expectations below are those
    // of the PlayStation lists.
    m.platform_profile = launcher_profile_psx();
    const char *const *dash = launcher_dashboard_panels(&m);
    // The answer is the registry's own row, again compared by address.
    EXPECT_EQ(find_composed(dash, "game", &m), launcher_panel_find("game"));
    EXPECT_EQ(find_composed(dash, "controller", &m), launcher_panel_find("controller"));
    // The PlayStation dashboard never lists the transfer pak or identity.
    EXPECT_EQ(find_composed(dash, "tpak", &m), nullptr);
    EXPECT_EQ(find_composed(dash, "identity", &m), nullptr);
    // A panel of another view's list is not the dashboard's.
    EXPECT_EQ(find_composed(dash, "video", &m), nullptr);
    EXPECT_EQ(find_composed(launcher_settings_panels(&m), "video", &m), launcher_panel_find("video"));
    EXPECT_EQ(find_composed(launcher_controller_panels(&m), "controller_config", &m),
              launcher_panel_find("controller_config"));
    // A null list behaves like an empty one: even "game", which has a row, is not found through
    // it.
    EXPECT_EQ(find_composed(nullptr, "game", &m), nullptr);
    // A listed id with no registry row, and a listed row whose test fails.
    const char *const list[] = {"nowhere", "tpak", nullptr};
    EXPECT_EQ(find_composed(list, "nowhere", &m), nullptr);
    EXPECT_EQ(find_composed(list, "tpak", &m), nullptr);
}

// ---- a PlayStation model ----

std::unique_ptr<LauncherModel> psx_model() {
    // Static storage lets the record outlive each model built from it, whatever the init keeps of
    // it. A repeated call writes the same three literals again.
    static RecompLauncherCGameInfo gi{};
    gi.title = "Test Game";
    gi.platform_display_name = "PLAYSTATION";
    gi.media_word = "Disc";
    // The model lives on the heap, so its address stays the same when the pointer is returned.
    // Screen::m relies on that.
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &gi, nullptr);
    return m;
}

// A disc chosen and verified, the built-in BIOS usable: PLAY is enabled.
void make_ready(LauncherModel *m) {
    // These fields have to agree. In the ladder below a cleared media_set, a size text of "--" and
    // a zero verdict each change the reason given, so a ready model needs all three right.
    m->media_set = 1;
    std::snprintf(m->media_path, sizeof m->media_path, "/games/disc.cue");
    std::snprintf(m->media_size_text, sizeof m->media_size_text, "650 MB");
    m->disc_verdict = RECOMP_LAUNCHER_DISC_GOOD;
    m->bios_ok = 1;
    // This clears a path set earlier. A test that wants a BIOS file chosen must therefore write
    // its path after calling make_ready, as ABlockedBiosOnlyRaisesThePrompt does.
    m->settings.bios_path[0] = '\0';
}

// ---- the tooltip ladder ----

TEST(LauncherScreenPlay, TheTooltipLadderTakesTheFirstRuleThatHolds) {
    // Each state breaks one more rule than the next row; the reason named
    // is always that of the earliest rule that holds.
    struct Case {
        const char *what;
        // It runs after make_ready, so a row states only how it differs from a ready model. The
        // plain function pointer takes only lambdas without captures.
        void (*set)(LauncherModel *m);
        // The text is compared whole, including the line break in the disc report.
        const char *reason;
    };
    // Rows stand in the order of the rules, highest first. A new rule needs its row at its rank,
    // with the states of lower rules broken as well; otherwise the row would prove the wording but
    // not the rank.
    static const Case kCases[] = {
        {"a named BIOS file missing",
         [](LauncherModel *m) {
             // The noun goes into the sentence: "Select the " + "SCPH1001.BIN" + " first". The
             // next row sets no noun and gets the check's own text instead.
             m->bios_noun = "SCPH1001.BIN";
             m->bios_ok = 0;
             m->media_set = 0;
             m->job_running = 1;
         },
         "Select the SCPH1001.BIN first"},
        {"the BIOS not usable, with the check's reason",
         [](LauncherModel *m) {
             // A text in bios_status is passed on word for word. The row after this one empties it
             // to reach the general sentence.
             m->bios_ok = 0;
             std::snprintf(m->bios_status, sizeof m->bios_status, "BIOS file not found.");
             m->media_set = 0;
             m->job_running = 1;
         },
         "BIOS file not found."},
        {"the BIOS not usable, without a reason",
         [](LauncherModel *m) {
             m->bios_ok = 0;
             m->bios_status[0] = '\0';
             m->media_set = 0;
             m->job_running = 1;
         },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"no disc",
         [](LauncherModel *m) {
             // The size text stays "650 MB" and the verdict is zero, just as in the row for a disc
             // not recognised. Only media_set differs, and it turns "verified" into "valid" in the
             // reason.
             m->media_set = 0;
             m->disc_verdict = 0;
             m->job_running = 1;
         },
         "Select a valid Disc first"},
        {"an unreadable disc",
         [](LauncherModel *m) {
             // The "--" in place of a size marks the unreadable disc. media_set is still 1 here,
             // and the same zero verdict with "650 MB" gives the other sentence two rows on.
             std::snprintf(m->media_size_text, sizeof m->media_size_text, "--");
             m->disc_verdict = 0;
             m->job_running = 1;
         },
         "Select a valid Disc first"},
        {"a disc not recognised",
         [](LauncherModel *m) {
             m->disc_verdict = 0;
             m->job_running = 1;
         },
         "Select a verified Disc first"},
        {"a refused disc",
         [](LauncherModel *m) {
             m->disc_verdict = RECOMP_LAUNCHER_DISC_REFUSED;
             m->job_running = 1;
         },
         "Select a verified Disc first"},
        {"a job running",
         [](LauncherModel *m) {
             // The verdict stays good. The message is set only to show that a running job is named
             // before the disc report.
             m->job_running = 1;
             std::snprintf(m->disc_message, sizeof m->disc_message, "checksum differs");
         },
         "Wait for the current setup job to finish"},
        {"the disc report",
         [](LauncherModel *m) {
             // A warning passes the verified-disc rule that a zero or refused verdict fails. The
             // message then follows a fixed heading on a line of its own.
             m->disc_verdict = RECOMP_LAUNCHER_DISC_WARNING;
             std::snprintf(m->disc_message, sizeof m->disc_message, "checksum differs");
         },
         "Disc not verified\nchecksum differs"},
        {"nothing else", [](LauncherModel *) {}, "Select a valid Disc first"},
    };
    // Each row gets a fresh model, so nothing carries over. The last row changes nothing: even a
    // ready model gets a text, the ladder's final fallback, so a reason from this function does
    // not by itself mean that PLAY is disabled.
    for (const Case &c : kCases) {
        auto m = psx_model();
        make_ready(m.get());
        c.set(m.get());
        EXPECT_EQ(ui::play_disabled_reason(m.get()), c.reason) << c.what;
    }
}

// ---- whole frames ----

// The toolkit without a window, with draw_ui as the frame loop calls it:
// clicks go to an item of the last frame by its label, keys and pad
// buttons are the frame's input.
struct Screen {
    // It is declared first because members are built in this order: the toolkit's context has to
    // exist before the constructor body asks for its IO, and it is destroyed last.
    uitest::HeadlessUi ui;
    std::unique_ptr<LauncherModel> model = psx_model();
    // A short alias of the owned pointer. It must stay below model, since its initialiser reads
    // it.
    LauncherModel *m = model.get();
    int width;

    explicit Screen(int w = 1100) : ui(float(w), 700), width(w) {
        ImGuiIO &io = ImGui::GetIO();
        // Without this flag ImGui does not move the focus with the arrow keys, which the Enter
        // test depends on.
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // The identity map makes an index into KeysDown equal to the ImGuiKey value, so key() can
        // set a key by its name without any backend's key codes.
        for (int k = 0; k < ImGuiKey_COUNT; k++) io.KeyMap[k] = k;
    }
    ~Screen() {
        // The pad state and the launch commit belong to the ui module, not to this Screen. Left
        // set, they would give the next test a held button or a pointer to a preparation that no
        // longer exists.
        ui::screen_set_pad_buttons(0);
        ui::set_launch_commit(nullptr);
    }

    const std::vector<ui::LoggedItem> &frame(const LauncherFrameInput &in = {}) {
        ui::item_log_new_frame();
        ImGui::NewFrame();
        ui::draw_ui(m, &ui.theme, width, in);
        ImGui::Render();
        // This second call closes the log, so the items just drawn become the last frame that is
        // returned here and searched by find(). Read a found item before drawing again, since the
        // next frame renews the log.
        ui::item_log_new_frame();
        return ui::item_log_last_frame();
    }
    const ui::LoggedItem *find(const char *label) { return uitest::find_item(label); }
    // Hover, press and release over the item: true when it was there.
    bool click(const char *label) {
        // A frame is drawn first, so that whatever the test has just changed in the model is laid
        // out before the label is looked up.
        frame();
        const ui::LoggedItem *it = find(label);
        if (!it) return false;
        uitest::press_over(*it, [this] { frame(); });
        // The mouse is parked outside the window so that nothing stays hovered, and one more frame
        // draws the state the click led to. The log then shows the new view.
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        frame();
        // True does not mean that the click had an effect: a disabled button is found and clicked
        // too.
        return true;
    }
    // A key held for one frame, then released.
    void key(ImGuiKey k) {
        // Down in one frame and up in the next gives a single press, and leaves the key ready to
        // be pressed anew.
        ImGui::GetIO().KeysDown[k] = true;
        frame();
        ImGui::GetIO().KeysDown[k] = false;
        frame();
    }
    // An ImGui id hashes the label with the id of the window around it, so this matches the button
    // only while PLAY is drawn directly in "##launcher" with nothing pushed on the id stack. The
    // window exists only after a first frame.
    ImGuiID play_id() { return ImGui::FindWindowByName("##launcher")->GetID("##play"); }
};

// Whether a child window of the screen with this name was drawn last frame.
bool child_drawn(const char *name) {
    // ImGui names a child window "parent/name_" followed by its id in hex, so the needle
    // "/dash_l_" finds it under whatever parent. Windows stay in ImGui's list after they are no
    // longer drawn, hence the test of the frame number as well.
    const std::string needle = std::string("/") + name + "_";
    for (ImGuiWindow *w : GImGui->Windows)
        if (std::string(w->Name).find(needle) != std::string::npos && w->LastFrameActive == GImGui->FrameCount)
            return true;
    return false;
}

TEST(LauncherScreenFrame, EscapeOnTheDashboardClosesAsTheWindowDoesAndAsksFirstDuringAJob) {
    struct Case {
        const char *what;
        int view;
        bool job, dialog;
        int action;   // the loop's close road: the model's action after it
        bool quit;    // or the loop's own quit
        bool confirm; // or the question first
    } const cases[] = {
        {"the Dashboard", 0, false, false, LAUNCHER_ACTION_NONE, true, false},
        {"the Dashboard during a setup job", 0, true, false, LAUNCHER_ACTION_NONE, false, true},
        {"another view", 1, false, false, LAUNCHER_ACTION_NONE, false, false},
        {"the Dashboard under a dialog", 0, false, true, LAUNCHER_ACTION_NONE, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        // Taking the request here drops one that an earlier row or test may have left, which would
        // otherwise be counted for this row.
        ui::screen_take_close_request();
        make_ready(s.m);
        s.m->view = c.view;
        s.m->job_running = c.job ? 1 : 0;
        LauncherFrameInput escape{};
        escape.escape = true;
        // Two frames: the dialog (when there is one) opens in the first,
        // the Escape comes in the second.
        for (int f = 0; f < 2; f++) {
            // The frame is written out instead of using Screen::frame, because the dialog has to
            // be submitted between draw_ui and Render.
            ui::item_log_new_frame();
            ImGui::NewFrame();
            // The Escape travels only in the input record. ImGui's own key state is untouched, so
            // the toolkit cannot close the dialog by itself and hide what draw_ui did.
            ui::draw_ui(s.m, &s.ui.theme, s.width, f == 1 ? escape : LauncherFrameInput{});
            if (c.dialog) {
                // Opened once only. Both popup calls are made at the same level of the id stack,
                // which ImGui needs to match them by name.
                if (f == 0) ImGui::OpenPopup("a dialog");
                if (ImGui::BeginPopupModal("a dialog")) ImGui::EndPopup();
            }
            ImGui::Render();
        }
        ui::FrameLoopState loop;
        ui::LauncherModPreparation prep;
        loop.model = s.m;
        loop.prep = &prep;
        // The screen only raises a request; frame_window_close decides what becomes of it. With a
        // job running it sets close_confirm_pending and does not quit, without one it sets
        // quit_requested.
        if (ui::screen_take_close_request()) ui::frame_window_close(loop);
        EXPECT_EQ(s.m->action, c.action);
        EXPECT_EQ(loop.quit_requested, c.quit);
        EXPECT_EQ(s.m->close_confirm_pending != 0, c.confirm);
    }
}

TEST(LauncherScreenFrame, TheDashboardHasOneColumnBelow820AndTwoFrom820) {
    for (const int w : {819, 820, 1100}) {
        Screen s(w);
        s.frame();
        s.frame();
        // Both children appear or neither does: the single column does not reuse the left one.
        EXPECT_EQ(child_drawn("dash_l"), w >= 820) << w;
        EXPECT_EQ(child_drawn("dash_r"), w >= 820) << w;
        EXPECT_NE(s.find("PLAY"), nullptr) << w;
    }
}

// Every text the hook saw, and a hook that marks them.
std::set<std::string> g_seen;
// The hook returns a bare pointer, so the marked strings need an owner that outlives the call. A
// deque keeps its other elements in place when one is added at the back or dropped at the front,
// which a growing vector would not do. With the cap of 4096 a returned text stays valid through
// the next 4095 calls.
std::deque<std::string> g_marked;
// The text is returned unchanged, so labels can still be found by their plain wording while this
// hook is set. g_seen is a set, so a count of 1 means seen at least once.
const char *collect(const char *text) {
    g_seen.insert(text);
    return text;
}
const char *mark(const char *text) {
    g_marked.push_back(std::string("~") + text);
    if (g_marked.size() > 4096) g_marked.pop_front();
    return g_marked.back().c_str();
}

TEST(LauncherScreenFrame, CreditsShowOnlyWithTextAndTheirPageAlwaysSaysSomething) {
    Screen s;
    s.frame();
    EXPECT_EQ(s.find("Credits"), nullptr);
    g_seen.clear();
    ui::set_i18n_hook(collect);
    // The view is set by hand, because without a credits text no button leads to it.
    s.m->view = 6;
    s.frame();
    // The hook is global and is taken off as soon as the frame is drawn, so that it does not reach
    // later frames.
    ui::set_i18n_hook(nullptr);
    EXPECT_EQ(g_seen.count("Credits have not been supplied for this title."), 1u);
    EXPECT_NE(s.find("< Back"), nullptr);

    s.m->view = 0;
    s.m->credits_text = "Made by the test.";
    ASSERT_TRUE(s.click("Credits"));
    EXPECT_EQ(s.m->view, 6);
    // The set still holds the fallback sentence from the first half; without clearing it the last
    // check could not come out as 0.
    g_seen.clear();
    ui::set_i18n_hook(collect);
    s.frame();
    ui::set_i18n_hook(nullptr);
    EXPECT_EQ(g_seen.count("Made by the test."), 1u);
    EXPECT_EQ(g_seen.count("Credits have not been supplied for this title."), 0u);
}

TEST(LauncherScreenFrame, ModsNeedsAProviderAndAVerifiedDisc) {
    Screen s;
    s.frame();
    EXPECT_EQ(s.find("Mods"), nullptr) << "no provider, no button";
    // A provider without a single callback is enough for the button to appear: what counts is that
    // the pointer is set.
    RecompLauncherCModProvider p{};
    s.m->mod_provider = &p;
    s.frame();
    const ui::LoggedItem *mods = s.find("Mods");
    ASSERT_NE(mods, nullptr);
    EXPECT_FALSE(mods->enabled);
    EXPECT_EQ(mods->tooltip, "Please select a valid game disc first.");
    // This only proves that the button was there to be clicked. The unchanged view on the next
    // line proves that it did nothing.
    ASSERT_TRUE(s.click("Mods"));
    EXPECT_EQ(s.m->view, 0);
    make_ready(s.m);
    ASSERT_TRUE(s.click("Mods"));
    EXPECT_EQ(s.m->view, 4);
}

// A provider that counts its calls.
struct Calls {
    int commit = 0, prepare = 0, revision = 0;
    // What commit returns: 1 accepts, and a test sets 0 to make the provider refuse.
    int commit_result = 1;
};
Calls *calls(void *u) { return static_cast<Calls *>(u); }
RecompLauncherCModProvider counting_provider(Calls &c) {
    RecompLauncherCModProvider p{};
    // The provider keeps a pointer to the caller's record, so c must live as long as the provider
    // is used.
    p.user = &c;
    p.commit = [](void *u, const char *) { return ++calls(u)->commit, calls(u)->commit_result; };
    p.error = [](void *) { return "the pack is broken"; };
    p.supports_preparation = 1;
    // The answer is always 0, from which the PLAY test below expects a queued background job.
    p.prepare = [](void *u, const char *) { return ++calls(u)->prepare, 0; };
    // The number differs at each call, since it is the call count itself.
    p.revision = [](void *u) { return uint64_t(++calls(u)->revision); };
    return p;
}

TEST(LauncherScreenPlay, ResumeCommitsAtOnceEvenWhenPreparationIsOffered) {
    Screen s;
    ui::LauncherModPreparation prep;
    ui::set_launch_commit(&prep);
    Calls c;
    const RecompLauncherCModProvider p = counting_provider(c);
    s.m->mod_provider = &p;
    s.m->resume_mode = 1;
    make_ready(s.m);
    s.frame();
    EXPECT_NE(s.find("QUIT GAME"), nullptr);
    EXPECT_EQ(s.find("NETPLAY"), nullptr);
    ASSERT_TRUE(s.click("RESUME"));
    EXPECT_EQ(c.commit, 1);
    // The counts only grow, so a sum of zero means that neither callback ran.
    EXPECT_EQ(c.prepare + c.revision, 0);
    EXPECT_FALSE(prep.job.queued);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_PLAY);
}

TEST(LauncherScreenPlay, PlayPreparesInTheBackgroundOrShowsTheRefusalOnTheModsView) {
    {
        // Not resuming: the readiness check queues the job, which plays
        // when ready.
        Screen s;
        ui::LauncherModPreparation prep;
        ui::set_launch_commit(&prep);
        Calls c;
        const RecompLauncherCModProvider p = counting_provider(c);
        s.m->mod_provider = &p;
        make_ready(s.m);
        ASSERT_TRUE(s.click("PLAY"));
        EXPECT_EQ(c.prepare, 1);
        EXPECT_TRUE(prep.job.queued);
        EXPECT_TRUE(prep.launch_when_ready);
        // PLAY has only queued the job at this point; the action is left for the moment the job is
        // ready.
        EXPECT_EQ(s.m->action, LAUNCHER_ACTION_NONE);
    }
    {
        // A refused synchronous commit stays in the launcher.
        Screen s;
        ui::LauncherModPreparation prep;
        ui::set_launch_commit(&prep);
        Calls c;
        c.commit_result = 0;
        RecompLauncherCModProvider p = counting_provider(c);
        // The prepare callback is still set. This flag alone sends PLAY down the synchronous road,
        // where commit answers at once.
        p.supports_preparation = 0;
        s.m->mod_provider = &p;
        make_ready(s.m);
        ASSERT_TRUE(s.click("PLAY"));
        EXPECT_EQ(c.commit, 1);
        EXPECT_EQ(s.m->action, LAUNCHER_ACTION_NONE);
        EXPECT_EQ(s.m->view, 4);
        // The text comes from the provider's own error callback, not from the launcher.
        EXPECT_STREQ(s.m->status_text, "the pack is broken");
    }
}

TEST(LauncherScreenPlay, ABlockedBiosOnlyRaisesThePrompt) {
    Screen s;
    Calls c;
    const RecompLauncherCModProvider p = counting_provider(c);
    s.m->mod_provider = &p;
    make_ready(s.m);
    // Written after make_ready, which empties the path.
    std::snprintf(s.m->settings.bios_path, sizeof s.m->settings.bios_path, "/bios/retail.bin");
    s.m->bios_needs_prepare = 1;
    // The model's rule is asserted first, so that a change there is not mistaken for a fault of
    // the screen.
    ASSERT_TRUE(launcher_model_bios_blocks_play(s.m));
    s.frame();
    ASSERT_NE(s.find("PLAY"), nullptr);
    // PLAY has to stay enabled although the BIOS blocks the start, because the click is what
    // raises the prompt.
    EXPECT_TRUE(s.find("PLAY")->enabled);
    ASSERT_TRUE(s.click("PLAY"));
    EXPECT_EQ(s.m->bios_play_prompt, 1);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_NONE);
    EXPECT_EQ(c.commit + c.prepare, 0);
}

TEST(LauncherScreenPlay, ADisabledPlayInSetupModeOpensTheWizardAndAnEnabledOneNever) {
    Screen s;
    s.m->setup_host = 1;
    s.frame();
    ASSERT_NE(s.find("PLAY"), nullptr);
    EXPECT_FALSE(s.find("PLAY")->enabled);
    EXPECT_EQ(s.find("PLAY")->tooltip, "Select a valid Disc first");
    ASSERT_TRUE(s.click("PLAY"));
    EXPECT_EQ(s.m->setup_open, 1);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_NONE);

    // Reset by hand: otherwise the 1 from the first click would still be there, and the check
    // after the second click would say nothing about it.
    s.m->setup_open = 0;
    make_ready(s.m);
    ASSERT_TRUE(s.click("PLAY"));
    EXPECT_EQ(s.m->setup_open, 0);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_PLAY);
}

TEST(LauncherScreenFrame, BackspaceOrAPadsStartOrEastFocusesTheFooter) {
    Screen s;
    s.frame();
    s.frame();
    const ImGuiID play = s.play_id();
    // No item has this id. Writing it to NavId takes the focus off PLAY without needing a real
    // item to hold it.
    const ImGuiID elsewhere = ImGui::FindWindowByName("##launcher")->GetID("elsewhere");
    auto away = [&] { GImGui->NavId = elsewhere; };
    away();
    s.frame();
    EXPECT_NE(GImGui->NavId, play) << "nothing moved the focus";
    LauncherFrameInput backspace;
    backspace.backspace = true;
    s.frame(backspace);
    EXPECT_EQ(GImGui->NavId, play);

    // Each mask is tried from the same start: the focus is away, the press brings it to PLAY, and
    // holding the button through another frame leaves it where it was put. Only the change from up
    // to down counts.
    for (const uint32_t button : {1u << 6, 1u << 1}) {
        away();
        ui::screen_set_pad_buttons(button);
        s.frame();
        EXPECT_EQ(GImGui->NavId, play) << button;
        // Held on, it is no new press.
        away();
        s.frame();
        EXPECT_EQ(GImGui->NavId, elsewhere) << button;
        // A frame with the button released clears the held state, so the next mask is seen as a
        // new press.
        ui::screen_set_pad_buttons(0);
        s.frame();
    }
    // Another button does nothing.
    away();
    ui::screen_set_pad_buttons(1u << 0);
    s.frame();
    EXPECT_EQ(GImGui->NavId, elsewhere);
}

TEST(LauncherScreenFrame, EnterPlaysWhenThePlayButtonHoldsTheFocus) {
    Screen s;
    make_ready(s.m);
    s.frame();
    s.frame();
    EXPECT_EQ(GImGui->NavId, s.play_id()) << "PLAY has the focus at first";
    // The left arrow moves the focus along the footer's row.
    s.key(ImGuiKey_LeftArrow);
    EXPECT_NE(GImGui->NavId, s.play_id());
    LauncherFrameInput enter;
    // Enter goes to draw_ui in the input record and not to ImGui's key state, so the toolkit
    // itself does not press the item that holds the focus.
    enter.enter = true;
    s.frame(enter);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_NONE) << "the focus is on another item";
    LauncherFrameInput backspace;
    backspace.backspace = true;
    s.frame(backspace);
    s.frame(enter);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_PLAY);

    // An item that is no longer shown (another view's) holds no focus.
    s.m->action = LAUNCHER_ACTION_NONE;
    // Two cases look alike but differ: the focus on an item that is shown keeps Enter from
    // playing, as above, while an id left over from something not drawn does not. The action was
    // cleared first, or the earlier PLAY would satisfy the check.
    GImGui->NavId = ImGui::FindWindowByName("##launcher")->GetID("a row of another view");
    s.frame(enter);
    EXPECT_EQ(s.m->action, LAUNCHER_ACTION_PLAY);
}

TEST(LauncherScreenFrame, WithoutNetplayThereIsNoNetplayOrNameButton) {
    Screen s;
    for (const int view : {0, 1, 2, 3, 8}) {
        s.m->view = view;
        s.frame();
        EXPECT_EQ(s.find("NETPLAY"), nullptr) << view;
        EXPECT_EQ(s.find("Set player name"), nullptr) << view;
    }
    // A host with a netplay table shows both where they belong.
    s.m->netplay_available = 1;
    s.m->view = 0;
    s.frame();
    EXPECT_NE(s.find("NETPLAY"), nullptr);
    s.m->view = 8;
    s.frame();
    EXPECT_NE(s.find("Set player name"), nullptr);
    EXPECT_EQ(s.find("NETPLAY"), nullptr);
    EXPECT_EQ(s.find("PLAY"), nullptr) << "the mode page has no PLAY";
}

TEST(LauncherScreenFrame, ThePlayerNameButtonShowsTheNameWithItsEmojiUntranslated) {
    Screen s;
    s.m->netplay_available = 1;
    s.m->view = 8;
    // A sprite ready for the grinning face: the display form puts its
    // private-use character where the emoji was.
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 16;
    ui::EmojiSprite sp;
    sp.sequence = "\xF0\x9F\x98\x80";
    sp.codepoint = ui::kEmojiSpriteBase;
    sp.width = sp.height = 16;
    // Four bytes for each of 16 x 16 pixels, 1024 in all.
    sp.pixels.assign(16 * 16 * 4, 255);
    sp.ready = true;
    ui::emoji_registry().sprites.push_back(sp);
    // The value is the sprite's index in the list, 0 because the reset emptied the list and this
    // sprite is the first one added.
    ui::emoji_registry().lookup.emplace(sp.sequence, 0);
    std::snprintf(s.m->settings.player_name, sizeof s.m->settings.player_name, "Ann \xF0\x9F\x98\x80");
    ui::set_i18n_hook(mark);
    s.frame();
    ui::set_i18n_hook(nullptr);
    // With the mark hook set, a translated label would start with "~". Finding it without the mark
    // shows that the name was not handed to the hook.
    EXPECT_NE(s.find("Ann \xEE\x80\x80"), nullptr) << "the name in display form, not translated";
    s.m->settings.player_name[0] = '\0';
    s.frame();
    EXPECT_NE(s.find("Set player name"), nullptr);
    ui::emoji_reset_for_test();
    ui::emoji_registry().px = 0;
}

// Three features of a provider: one on, one off, one hidden and on.
int lobby_feature_count(void *) { return 3; }
int lobby_feature_get(void *, int i, RecompLauncherCModFeature *f) {
    *f = {};
    static const char *const kNames[] = {"Alpha", "Beta", "Gamma"};
    std::snprintf(f->name, sizeof f->name, "%s", kNames[i]);
    f->enabled = i != 1;
    f->hidden = i == 2;
    return 1;
}

TEST(LauncherScreenFrame, TheLobbyLabelCountsTheEnabledFeaturesTheModsViewLists) {
    struct Case {
        bool provider, features;
        int hide_hidden;
        const char *label;
    };
    // The label names the first enabled feature and counts the others. With the hidden one
    // included, Alpha and Gamma are on and Beta is off, so it reads "Alpha +1 more"; with it
    // concealed only Alpha is left.
    static const Case kCases[] = {
        {false, false, 0, "LOBBY"},
        {true, false, 0, "Mods: vanilla match"},
        // The hidden feature is on but concealed: one feature counts.
        {true, true, 1, "Mods: Alpha"},
        {true, true, 0, "Mods: Alpha +1 more"},
    };
    for (const Case &c : kCases) {
        Screen s;
        RecompLauncherCModProvider p{};
        // Without features both callbacks stay null, and such a provider is shown as having
        // nothing enabled.
        if (c.features) {
            p.feature_count = lobby_feature_count;
            p.feature_get = lobby_feature_get;
        }
        p.hide_hidden_features = c.hide_hidden;
        if (c.provider) s.m->mod_provider = &p;
        s.m->netplay_available = 1;
        // The view is not set here: draw_ui moves to the Lobby view by itself in the first frame,
        // and the second is drawn in that view from the start.
        s.m->direct_lobby = 1;
        s.frame();
        ASSERT_EQ(s.m->view, 7) << "in a lobby the Lobby view shows";
        s.frame();
        EXPECT_NE(s.find(c.label), nullptr) << c.label;
    }
}

TEST(LauncherScreenFrame, EscapeLeavesNoViewAndAsksForTheCloseOnlyOnTheDashboard) {
    for (const int view : {0, 1, 4, 6}) {
        Screen s;
        ui::screen_take_close_request();
        s.m->view = view;
        LauncherFrameInput esc;
        esc.escape = true;
        s.frame(esc);
        s.frame(esc);
        // The close goes the window's road in the frame loop; the screen
        // only asks for it.
        EXPECT_EQ(s.m->action, LAUNCHER_ACTION_NONE) << view;
        EXPECT_EQ(s.m->view, view);
        EXPECT_EQ(ui::screen_take_close_request(), view == 0) << view;
    }
}

TEST(LauncherScreenFrame, EveryLabelPassesThroughTheTranslationHook) {
    Screen s;
    RecompLauncherCModProvider p{};
    // The provider and the credits text bring the Mods and Credits buttons into the frames, so
    // that their labels are checked too.
    s.m->mod_provider = &p;
    s.m->credits_text = "Made by the test.";
    s.m->defaults_available = 1;
    make_ready(s.m);
    ui::set_i18n_hook(mark);
    for (const int view : {0, 1, 2, 4, 6}) {
        s.m->view = view;
        s.frame();
        const auto &items = s.frame();
        // An empty log would let the loop below pass without checking anything.
        ASSERT_FALSE(items.empty()) << view;
        for (const ui::LoggedItem &it : items) {
            if (it.label.empty() || it.handle) continue;
            // rfind with position 0 can match only at the start of the string, so this is a test
            // for the prefix.
            EXPECT_EQ(it.label.rfind("~", 0), 0u) << "view " << view << ": " << it.label;
            if (!it.tooltip.empty()) {
                EXPECT_EQ(it.tooltip.rfind("~", 0), 0u) << it.tooltip;
            }
        }
    }
    ui::set_i18n_hook(nullptr);
}

TEST(LauncherScreenFrame, TheHeaderNamesAMissingTitleNull) {
    Screen s;
    s.m->title = nullptr;
    g_seen.clear();
    ui::set_i18n_hook(collect);
    s.frame();
    ui::set_i18n_hook(nullptr);
    // The missing title reaches the hook as the printed text "(null)", so the header draws a frame
    // without reading through the null pointer.
    EXPECT_EQ(g_seen.count("(null)"), 1u);
}

} // namespace
