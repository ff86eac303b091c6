// The built-in menu provider against a recording host table: when it
// attaches, what its items read and write through the host, the statuses
// it shows, and which session events it takes (each case runs in its own
// process, so the provider's state starts fresh).
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "host/host_hooks.h"
#include "menu/psx_menu_provider.h"
#include "platform/sdl_seam.h"
#include "savestate/host_menus.h"
#include "savestate/runtime_ui_internal.h"

namespace {

// One host at a time: the table's callbacks are plain functions.
struct FakeHost {
    int discs = 2, mounted = 1;
    bool netplay = false;
    uint32_t apply_result = 0;
    int insert_result = 0;
    // Requests are recorded even when they are refused, so a 1 here means that a pause was asked
    // for, not that it was granted.
    std::vector<int> paused, exits, inserts;
    std::vector<PsxHostVideoSettings> applied;
    PsxHostVideoSettings video{};
};
// The callbacks have no argument that could carry a host, so they find it here. It must be set
// before the provider gets a table.
FakeHost *g_fake;

int h_set_paused(int p) {
    g_fake->paused.push_back(p);
    // Only a request to pause during netplay is refused. A release is accepted in any case.
    return p && g_fake->netplay ? 0 : 1;
}
int h_netplay() { return g_fake->netplay ? 1 : 0; }
void h_video_get(PsxHostVideoSettings *out) { *out = g_fake->video; }
// Keeps a copy of the settings, so a test can look at them after the call, and answers with
// whatever flags the test has set.
uint32_t h_video_apply(const PsxHostVideoSettings *s) {
    g_fake->applied.push_back(*s);
    return g_fake->apply_result;
}
void h_request_exit(int k) { g_fake->exits.push_back(k); }
int h_disc_count() { return g_fake->discs; }
int h_disc_mounted() { return g_fake->mounted; }
int h_disc_insert(int d) {
    g_fake->inserts.push_back(d);
    return g_fake->insert_result;
}

// The zeroed table leaves any entry not set here null. A default_selection of 1 means the provider
// is merely the host's default, 0 that it was chosen from outside.
PsxMenuHost table(int default_selection) {
    PsxMenuHost h{};
    h.version = 1;
    h.set_paused = h_set_paused;
    h.netplay_active = h_netplay;
    h.video_get = h_video_get;
    h.video_apply = h_video_apply;
    h.request_exit = h_request_exit;
    h.disc_count = h_disc_count;
    h.disc_mounted = h_disc_mounted;
    h.disc_insert = h_disc_insert;
    h.default_selection = default_selection;
    return h;
}

// One attached session. The host and its table are members, so they still exist when the
// destructor detaches; the destructor also runs detach when the attach was refused.
struct Attached {
    FakeHost host;
    PsxMenuHost tab;
    const PsxMenuProvider *p = recomp_ui_psx_menu_provider();
    int ok = 0;
    explicit Attached(int discs = 2, int default_selection = 1) {
        host.discs = discs;
        g_fake = &host;
        // The global is set first, because attach may already call back through the table.
        tab = table(default_selection);
        ok = p->attach(p->user, nullptr, nullptr, &tab);
    }
    ~Attached() { p->detach(p->user); }
    // The lock covers only the reading of the pointer. The result is null while no provider is
    // attached, as the refused cases below check.
    RecompRuntimeUi *ui() {
        std::lock_guard<std::mutex> hold(rui_psx::lock());
        return rui_psx::model();
    }
    std::string status() { return recomp_runtime_ui_status(ui(), nullptr); }
    bool open() { return p->is_open(p->user) != 0; }
    std::vector<std::string> pages() {
        std::vector<std::string> out;
        for (size_t i = 0; i < recomp_runtime_ui_page_count(ui()); i++)
            out.push_back(recomp_runtime_ui_page_name(ui(), i));
        return out;
    }
    // Opens the menu and enters a page by its position.
    void enter_page(int page) {
        p->set_open(p->user, 1);
        for (int i = 0; i < page; i++) recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_DOWN);
        recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT);
    }
    int event(const QvSdlEvent &e) { return p->event(p->user, &e); }
};

// Builds the event as the session would deliver it, with the down flag following from the type so
// that the two cannot disagree.
QvSdlEvent key(uint32_t type, uint32_t code, uint16_t mod = 0, uint8_t repeat = 0) {
    QvSdlEvent e{};
    e.type = type;
    e.key.key = code;
    e.key.mod = mod;
    e.key.down = type == QV_SDL_EVENT_KEY_DOWN;
    e.key.repeat = repeat;
    return e;
}
QvSdlEvent pad(uint32_t type, uint8_t button) {
    QvSdlEvent e{};
    e.type = type;
    e.gamepad_button.button = button;
    e.gamepad_button.down = type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    return e;
}
// SDL gives keys without a character their scancode with bit 30 set; F10 is scancode 0x43.
constexpr uint32_t kF10 = 0x40000043u;
constexpr uint32_t kDown = QV_SDL_EVENT_KEY_DOWN;

TEST(PsxMenuProvider, AttachesForTwoDiscsOrWhenChosenAndBuildsItsPages) {
    struct Case {
        const char *what;
        int discs, default_selection, ok;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {"one disc, the host's default", 1, 1, 0, {}},
        {"no disc count, the host's default", 0, 1, 0, {}},
        {"one disc, chosen from outside", 1, 0, 1, {"Display", "System", "Graphics"}},
        {"two discs, the host's default", 2, 1, 1, {"Display", "System", "Graphics", "Disc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, detached at the end of the pass, so no model is left over
        // when the next case expects null.
        Attached a(c.discs, c.default_selection);
        EXPECT_EQ(a.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(a.pages(), c.pages);
        } else {
            EXPECT_EQ(a.ui(), nullptr);
        }
    }
    FakeHost h;
    g_fake = &h;
    PsxMenuHost wrong = table(0);
    // With selection 0 and two discs this table would otherwise attach, so the version is the only
    // ground for refusing it.
    wrong.version = 2;
    const PsxMenuProvider *p = recomp_ui_psx_menu_provider();
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, &wrong), 0) << "another table version";
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(p->version, 1);
}

// Follows one change from the toggle to the exit request: the host's answer to the new settings
// marks a restart as needed, the status announces it, and the request goes out only when the menu
// closes.
TEST(PsxMenuProvider, TheRenderThreadToggleAsksForAQuickRestartWhenTheMenuCloses) {
    Attached a;
    ASSERT_EQ(a.ok, 1);
    a.host.apply_result = PSX_VIDEO_RESTART_THREADS;
    a.enter_page(2); // Graphics
    EXPECT_EQ(a.host.paused, std::vector<int>{1}) << "opening paused the game";
    // The first row of the page is the render thread. The fake's settings are all zero, so
    // switching it sends 1.
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT);
    ASSERT_EQ(a.host.applied.size(), 1u);
    EXPECT_EQ(a.host.applied[0].render_thread, 1);
    EXPECT_EQ(a.status(), "Applies with a quick restart when you close the menu");
    EXPECT_TRUE(a.host.exits.empty());
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_TOGGLE);
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.host.exits, std::vector<int>{2});
    // The pause is released as well, although the close also asks for an exit.
    EXPECT_EQ(a.host.paused, (std::vector<int>{1, 0}));
    // Opened and closed again with nothing changed: no restart.
    a.p->set_open(a.p->user, 1);
    a.p->set_open(a.p->user, 0);
    EXPECT_EQ(a.host.exits, std::vector<int>{2});
}

// Here set_paused answers 0, and the menu must remember that it holds no pause.
TEST(PsxMenuProvider, DuringAMatchTheGameKeepsRunningAndTheDiscItemsAreOff) {
    Attached a;
    a.host.netplay = true;
    a.host.apply_result = 0x80000000u;
    a.p->set_open(a.p->user, 1);
    EXPECT_EQ(a.status(), "Online: the game keeps running");
    const RecompRuntimeUi *ui = a.ui();
    // Section 3 is the Disc page, the last of the four pages that two discs give.
    for (size_t n = 0; n < recomp_runtime_ui_section_item_count(ui, 3); n++) {
        const RecompRuntimeUiItem *it = recomp_runtime_ui_section_item(ui, 3, n);
        EXPECT_EQ(recomp_runtime_ui_item_enabled(ui, it), 0) << it->key;
    }
    a.p->set_open(a.p->user, 0);
    // The 1 is the refused request. Had the menu taken it as granted, closing would have added a
    // 0.
    EXPECT_EQ(a.host.paused, std::vector<int>{1}) << "no pause was held, none is released";
    // A video change during the match waits for its end.
    a.enter_page(0);
    // Changes the value in the first row of Display, which sends the settings to the host and gets
    // the answer set above.
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_RIGHT);
    EXPECT_EQ(a.status(), "Applies after the match");
    a.p->set_open(a.p->user, 0);
    EXPECT_TRUE(a.host.exits.empty());
}

// The host's result decides: 0 closes the menu, 3 and -1 keep it open, each with its own message.
TEST(PsxMenuProvider, InsertingADiscClosesTheMenuOrSaysWhyNot) {
    struct Case {
        int result;
        bool open_after;
        const char *status;
    };
    const Case cases[] = {
        {0, false, ""},
        {3, true, "Disc changes are unavailable in this game mode."},
        {-1, true, "That disc could not be inserted."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        Attached a;
        a.host.insert_result = c.result;
        a.enter_page(3); // Disc: Selected disc, Insert disc and resume
        EXPECT_EQ(std::string(recomp_runtime_ui_page_name(a.ui(), 3)), "Disc");
        // The choice starts at the mounted disc 1. The first press moves it to 2 and the second
        // leaves it there instead of wrapping round to 1, which the recorded insert of 2 confirms.
        recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_RIGHT);
        recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_RIGHT); // held at the last disc
        recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_DOWN);
        recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT);
        EXPECT_EQ(a.host.inserts, std::vector<int>{2});
        EXPECT_EQ(a.open(), c.open_after);
        if (c.open_after) {
            EXPECT_EQ(a.status(), c.status);
        }
        // Checked for all three results: the status must not claim success, above all after a
        // failed insert.
        EXPECT_EQ(std::string(recomp_runtime_ui_status(a.ui(), nullptr)).find("Done"), std::string::npos);
    }
}

TEST(PsxMenuProvider, OpeningShowsTheMountedDiscAndPauseInMenuFollowsItsToggle) {
    Attached a;
    // Set after the attach and before the first opening, so the 2 expected at the end cannot come
    // from a value read while attaching.
    a.host.mounted = 2;
    a.enter_page(1); // System: Resume game, Pause in menu, ...
    RecompRuntimeUi *ui = a.ui();
    EXPECT_EQ(recomp_runtime_ui_view_selected_row(ui), 0u);
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_DOWN);
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT); // pause in menu off: the pause is released
    // Switching the item acts at once on the open menu: the 1 came from opening it, the 0 from
    // switching the item off.
    EXPECT_EQ(a.host.paused, (std::vector<int>{1, 0}));
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT); // on again while open
    EXPECT_EQ(a.host.paused, (std::vector<int>{1, 0, 1}));
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_UP);
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT); // Resume game
    EXPECT_FALSE(a.open());
    // The item is on again, so a pause is held and Resume has to release it.
    EXPECT_EQ(a.host.paused, (std::vector<int>{1, 0, 1, 0}));
    a.p->set_open(a.p->user, 1);
    RecompRuntimeUiRow row;
    // Enters the Disc section through the model directly, without going through the page list.
    recomp_runtime_ui_enter_section(ui, 3);
    ASSERT_TRUE(recomp_runtime_ui_view_row(ui, 0, &row));
    EXPECT_STREQ(row.value, "2") << "the selected disc starts at the mounted one";
}

// Runs as one long sequence. Each block depends on the open state, the page and the held buttons
// that the block before it left behind.
TEST(PsxMenuProvider, KeysAndPadButtonsOpenAndDriveTheMenu) {
    Attached a;
    // Closed: only the toggles are taken.
    EXPECT_EQ(a.event(key(kDown, QV_SDL_KEY_DOWN)), 0);
    EXPECT_EQ(a.event(key(kDown, kF10, 0, 1)), 0) << "a repeated F10 does not toggle";
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.event(key(kDown, kF10)), 1);
    EXPECT_TRUE(a.open());
    EXPECT_EQ(a.event(key(kDown, kF10)), 1);
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.event(key(kDown, 'l', QV_SDL_KMOD_RCTRL, 1)), 0) << "Ctrl+L repeating";
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.event(key(kDown, 'l')), 0) << "L without Ctrl";
    // Either Ctrl key is meant to count; the right one was tried above only with a repeat, which
    // does not toggle.
    EXPECT_EQ(a.event(key(kDown, 'l', QV_SDL_KMOD_LCTRL)), 1);
    EXPECT_TRUE(a.open());
    // Open: arrows and pad codes move and act.
    RecompRuntimeUi *ui = a.ui();
    // Each row gives an event and the state expected after it, starting from page 0 on the page
    // list. The rows build on each other. A repeated Down still moves the selection, unlike a
    // repeated toggle, and 0x40000058 enters the section just as Return does.
    const struct {
        QvSdlEvent e;
        size_t page;
        bool in_section;
    } steps[] = {
        {key(kDown, QV_SDL_KEY_DOWN), 1, false},   {key(kDown, QV_SDL_KEY_DOWN, 0, 1), 2, false},
        {key(kDown, QV_SDL_KEY_UP), 1, false},     {pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 12), 2, false},
        {pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 11), 1, false},
        {pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 0), 1, true}, // South accepts
        {pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 1), 1, false}, // East goes back
        {key(kDown, QV_SDL_KEY_RETURN), 1, true},  {key(kDown, QV_SDL_KEY_BACKSPACE), 1, false},
        {key(kDown, 0x40000058u), 1, true},        {key(kDown, QV_SDL_KEY_ESCAPE), 1, false},
        {key(kDown, QV_SDL_KEY_SPACE), 1, true},   {key(kDown, 'q'), 1, true}, // taken, no effect
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.event(steps[i].e), 1);
        EXPECT_EQ(ui->page, steps[i].page);
        EXPECT_EQ(ui->in_section != 0, steps[i].in_section);
    }
    // The steps pressed these buttons without letting go. Releasing them leaves no held button
    // behind for the chord test below.
    for (int b : {0, 1, 11, 12}) a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_UP, uint8_t(b)));
    // The last step left the menu inside a section, so the first Escape returns to the page list
    // and the second closes the menu.
    EXPECT_EQ(a.event(key(kDown, QV_SDL_KEY_ESCAPE)), 1);
    EXPECT_EQ(a.event(key(kDown, QV_SDL_KEY_ESCAPE)), 1);
    EXPECT_FALSE(a.open()) << "back on the page list closes";
    // Back held, then the left stick clicked: one toggle (mask 0x90).
    EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 4)), 0);
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 7)), 1);
    EXPECT_TRUE(a.open());
    EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 7)), 1) << "taken while open";
    EXPECT_TRUE(a.open()) << "the chord was already held";
    // The release clears the stick's bit, so the next press completes the chord anew and toggles
    // once more.
    EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_UP, 7)), 1);
    EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 7)), 1);
    EXPECT_FALSE(a.open()) << "clicked again with Back still held";
}

// Tries every type in both states: closed, nothing is taken; open, only the input types are. Quit,
// loss of focus and a newly added pad must pass even while the menu is open.
TEST(PsxMenuProvider, WhileOpenItTakesTheInputTypesAndLetsTheRestPass) {
    Attached a;
    const uint32_t taken[] = {QV_SDL_EVENT_KEY_UP, QV_SDL_EVENT_TEXT_INPUT, QV_SDL_EVENT_MOUSE_BUTTON_DOWN,
                              QV_SDL_EVENT_MOUSE_BUTTON_UP, QV_SDL_EVENT_MOUSE_WHEEL,
                              QV_SDL_EVENT_GAMEPAD_AXIS_MOTION};
    const uint32_t passed[] = {QV_SDL_EVENT_MOUSE_MOTION, QV_SDL_EVENT_QUIT, QV_SDL_EVENT_WINDOW_FOCUS_LOST,
                               QV_SDL_EVENT_GAMEPAD_ADDED, QV_SDL_EVENT_NONE};
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        a.p->set_open(a.p->user, open ? 1 : 0);
        for (uint32_t t : taken) {
            QvSdlEvent e{};
            e.type = t;
            EXPECT_EQ(a.event(e), open ? 1 : 0) << std::hex << t;
        }
        for (uint32_t t : passed) {
            QvSdlEvent e{};
            e.type = t;
            EXPECT_EQ(a.event(e), 0) << std::hex << t;
        }
        EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_UP, 3)), open ? 1 : 0);
        // A button without a menu code is still taken while the menu is open, so the game does not
        // see it.
        EXPECT_EQ(a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN, 3)), open ? 1 : 0) << "North: no code";
        // Lets go of the button so that the second pass starts with none held.
        a.event(pad(QV_SDL_EVENT_GAMEPAD_BUTTON_UP, 3));
    }
    // The destructor will detach once more, so a second detach has to be harmless. F10 is the key
    // to try afterwards, because it would open an attached menu.
    a.p->detach(a.p->user);
    QvSdlEvent f10 = key(kDown, kF10);
    EXPECT_EQ(a.event(f10), 0) << "detached: nothing is taken";
}

// A second host with its own record, to tell the two apart.
std::vector<int> g_other_paused, g_other_exits;
PsxMenuHost other_table() {
    PsxMenuHost h = table(0);
    h.set_paused = [](int p) {
        g_other_paused.push_back(p);
        return 1;
    };
    h.request_exit = [](int k) { g_other_exits.push_back(k); };
    return h;
}

// Leaves the menu open on the Graphics page with the render thread
// switched, so closing it would ask for the quick restart.
void leave_restart_pending(Attached &a) {
    a.host.apply_result = PSX_VIDEO_RESTART_THREADS;
    a.enter_page(2);
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_IN_ACCEPT);
    ASSERT_EQ(a.host.applied.size(), 1u);
    ASSERT_TRUE(a.open());
}

// The old menu is closed through the old table before the new one takes over, so the release of
// its pause reaches the host that granted it.
TEST(PsxMenuProvider, AttachingAgainClosesTheOldMenuOnItsOwnHost) {
    Attached a;
    ASSERT_EQ(a.ok, 1);
    leave_restart_pending(a);
    const PsxMenuHost other = other_table();
    ASSERT_EQ(a.p->attach(a.p->user, nullptr, nullptr, &other), 1);
    EXPECT_TRUE(g_other_paused.empty()) << "the new host was never paused";
    EXPECT_TRUE(g_other_exits.empty()) << "the old menu's restart is not the new host's";
    EXPECT_EQ(a.host.paused, (std::vector<int>{1, 0}));
    EXPECT_FALSE(a.open());
}

// Unlike attaching again, a detach makes no calls for the open menu: neither the restart nor the
// release of the pause is sent.
TEST(PsxMenuProvider, DetachingWithARestartPendingAsksForNothing) {
    Attached a;
    ASSERT_EQ(a.ok, 1);
    leave_restart_pending(a);
    a.p->detach(a.p->user);
    EXPECT_TRUE(a.host.exits.empty()) << "the next session would start with an exit request";
    EXPECT_EQ(a.host.paused, std::vector<int>{1}) << "the host takes its pause back itself";
}

// Without a current OpenGL context the renderer cannot start: the menu
// says so once and closes instead of staying open, unseen, with the game
// paused.
TEST(PsxMenuProvider, ARendererThatCannotStartClosesTheMenuAndSaysSoOnce) {
    Attached a;
    ASSERT_EQ(a.ok, 1);
    // Capturing starts before the first draw, since the message is expected only once and later
    // frames would not repeat it.
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; frame++) {
        // Each pass opens the menu again, and the failed draw closes it, so the host sees a 1 and
        // a 0 per frame, three times over.
        a.p->set_open(a.p->user, 1);
        a.p->draw(a.p->user, 640, 480);
        EXPECT_FALSE(a.open()) << frame;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "quorvalen: in-game menu unavailable";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // Equal first and last positions mean at most one occurrence; they are also equal when there
    // is none, which the ASSERT above has ruled out.
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
    EXPECT_EQ(err.find("Failed to initialize"), err.rfind("Failed to initialize")) << "tried once: " << err;
    EXPECT_EQ(a.host.paused, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

// The session's controller axis events reach the menu as their own type.
TEST(PsxMenuProvider, TheSeamNamesControllerAxisMotion) {
    // The events subsystem is enough, as the event is pushed by hand and no real pad is needed.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = 3;
    e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    e.caxis.value = 20000;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    QvSdlEvent out{};
    bool seen = false;
    // SDL may have queued events of its own, so the loop empties the queue and checks only the
    // axis motion.
    while (qv_sdl_poll_event(&out))
        if (out.type == QV_SDL_EVENT_GAMEPAD_AXIS_MOTION) {
            seen = true;
            // The seam gives the instance id plus one.
            EXPECT_EQ(out.which, 4u) << "instance 3, as the seam numbers pads";
        }
    EXPECT_TRUE(seen);
    SDL_Quit();
}

} // namespace
