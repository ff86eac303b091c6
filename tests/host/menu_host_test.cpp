// The in-game menu host, its mailbox and service, the modal loops and the
// disc-swap hook, with the neighbours replaced by recording ports.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_discs.h"
#include "cdrom/cdrom_drive.h"
#include "config/runtime_files.h"
#include "config/user_settings.h"
#include "host/disc_swap.h"
#include "host/host_hooks.h"
#include "present/host_overlay.h"
#include "host/menu_host.h"
#include "host/modal_loops.h"
#include "host/netplay_glue.h"
#include "exec/psx_scheduler.h"
#include "hostio/psx_stick.h"
#include "savestate/host_menus.h"
#include "support/test_support.h"

namespace {

using namespace QuorvalenV4;

// Shared state behind the recording ports. The port lambdas capture nothing, so they reach it
// through the global F, and SetUp assigns a fresh one so that no log, clock or script carries over
// between fixture tests.
struct Fake {
    std::vector<std::string> log;
    std::vector<std::string> osd;
    std::deque<QvSdlEvent> events;
    std::set<int> held;
    // A simulated clock: it moves when the sleep port is called, by the amount asked for, so the
    // timing checks below are exact and need no real waiting.
    uint32_t now = 1000;
    uint16_t pad = 0xFFFF;
    int netplay = 0;
    std::set<int> slots;
    // What video_read reports as the running settings. The values are positional, so their order
    // must follow the declaration of PsxHostVideoSettings.
    PsxHostVideoSettings video{0, 0, 1, 1, 2, 0, 0, 1000};
    int sleeps = 0;
    // Called at the end of each sleep, once the clock and the count have moved on: a callback on
    // the third sleep sees sleeps == 3 and the new time.
    std::function<void()> on_sleep;
};
Fake F;

HostShellPorts fake_ports() {
    // Starting from the defaults means that a port not replaced below keeps its real behaviour.
    HostShellPorts p = host_shell_default_ports();
    p.video_read = [](PsxHostVideoSettings *out) { *out = F.video; };
    p.netplay_active = [] { return F.netplay; };
    p.video_apply_live = [](const PsxHostVideoSettings *w) {
        F.log.push_back("video fs=" + std::to_string(w->fullscreen) + " rt=" + std::to_string(w->render_thread));
    };
    p.mod_feature_set_option = [](const char *m, const char *f, const char *k, const char *v) {
        F.log.push_back(std::string("set ") + m + " " + f + " " + k + " " + v);
        // The value "refused" stands for a selection that turns an option down, which lets a test
        // check that no live call follows.
        return std::string(v) == "refused" ? 0 : 1;
    };
    p.mod_set_option_live = [](const char *m, const char *f, const char *k, const char *v) {
        F.log.push_back(std::string("live ") + m + " " + f + " " + k + " " + v);
    };
    p.mod_feature_enable = [](const char *m, const char *f, int on) {
        F.log.push_back(std::string("enable ") + m + " " + f + " " + std::to_string(on));
    };
    p.mod_save_selection = [] { F.log.push_back("save selection"); };
    // An entry is the mod and the feature joined by a newline, so "m\nf" covers mod_set("m", "f",
    // ...). Feature "g" is in neither this list nor the host-only one.
    p.mod_live_capable_features = [] { return std::vector<std::string>{"m\nf"}; };
    p.mod_host_only_features = [] { return std::vector<std::string>{"m\nh"}; };
    // Records the request without touching the roster. The 0 it returns is the one printed after
    // the arrow in the service's "disc 3 -> 0" line.
    p.disc_cycle = [](int disc, int origin) {
        F.log.push_back("cycle " + std::to_string(disc) + " origin " + std::to_string(origin));
        return 0;
    };
    p.osd_push = [](const char *t, int ms) { F.osd.push_back(std::string(t) + " @" + std::to_string(ms)); };
    p.end_process = [](const char *origin) { F.log.push_back(std::string("end ") + origin); };
    p.relaunch = [] { F.log.push_back("relaunch"); };
    p.soft_exit = [](const char *reason) { F.log.push_back(std::string("soft exit ") + reason); };
    p.return_to_lobby = [] { F.log.push_back("lobby"); };
    p.headless = [] { return 0; };
    p.opengl_active = [] { return 1; };
    p.now_ms = [] { return F.now; };
    p.sleep_ms = [](uint32_t ms) {
        F.now += ms;
        F.sleeps++;
        if (F.on_sleep) F.on_sleep();
    };
    // An empty queue answers 0, which ends a polling loop. An event pushed during a sleep waits
    // here until the menu loop next polls.
    p.poll_event = [](QvSdlEvent *e) {
        if (F.events.empty()) return 0;
        *e = F.events.front();
        F.events.pop_front();
        return 1;
    };
    // Held keys are scan codes kept apart from the event queue: pushing a key-down event does not
    // make a key held, and inserting one here queues no event.
    p.key_held = [](int sc) { return F.held.count(sc) ? 1 : 0; };
    p.pad_word = [] { return F.pad; };
    p.audio_paused = [](int paused) { F.log.push_back("audio paused " + std::to_string(paused)); };
    p.present_frozen = [] {};
    p.presentation_reset = [](int) { F.log.push_back("presentation reset"); };
    p.savestate_unavailable = [] { return 0; };
    // Slots are zero-based here, while the menu's messages count from one: slots = {4} is the slot
    // chosen with the key 5.
    p.slot_exists = [](int s) { return F.slots.count(s) ? 1 : 0; };
    p.request_save = [](int s) {
        F.log.push_back("save " + std::to_string(s));
        return 1;
    };
    p.request_load = [](int s) {
        F.log.push_back("load " + std::to_string(s));
        return 1;
    };
    return p;
}

// A provider that records what the host hands it.
struct FakeProvider {
    // Set by attach and nulled by detach, which is how the tests see that the host really called
    // detach.
    const PsxMenuHost *host = nullptr;
    int open = 0;
    int attach_result = 1;
};
FakeProvider s_fp;
// The callbacks capture nothing and get their state back by casting the user pointer, here &s_fp.
// The event callback answers 1 to whatever it is given, so a dispatch that answers 1 shows the
// sink reaches the provider.
PsxMenuProvider s_provider = {
    1,
    "fake",
    &s_fp,
    [](void *u, void *, void *, const PsxMenuHost *h) {
        // The pointer is stored before the answer is given, so a refused attach leaves it set as
        // well; the refusal test therefore asks menu_host_attached() instead.
        static_cast<FakeProvider *>(u)->host = h;
        return static_cast<FakeProvider *>(u)->attach_result;
    },
    [](void *, const void *) { return 1; },
    [](void *u) { return static_cast<FakeProvider *>(u)->open; },
    [](void *u, int o) { static_cast<FakeProvider *>(u)->open = o; },
    [](void *, int, int) {},
    [](void *u) { static_cast<FakeProvider *>(u)->host = nullptr; },
};

// Puts the process-wide menu, modal-loop, port and roster state into a known condition around each
// test. The provider is registered but not attached, so a test can still alter the ports, the
// roster or s_fp before it calls attach().
class MenuHost : public ::testing::Test {
protected:
    void SetUp() override {
        // This also drops an on_sleep callback that an earlier test left set, as the pause loop
        // test does.
        F = Fake{};
        s_fp = FakeProvider{};
        host_shell_ports() = fake_ports();
        menu_host_reset_for_tests();
        modal_loops_reset_for_tests();
        ASSERT_EQ(psx_menu_set_provider(&s_provider), 1);
    }
    void TearDown() override {
        // The pause stack, the ports and the roster outlive the fixture. HostPauseThreads has no
        // fixture and expects a final depth of 0, so a pause left here would make it fail.
        menu_host_reset_for_tests();
        psx_menu_set_provider(nullptr);
        host_shell_ports() = host_shell_default_ports();
        cdrom_disc_roster_set(nullptr, 0, 0);
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        netplay_glue() = NetplayGlue{}; // a menu exit to the frontend marks the session as the lobby's
    }
    // Attaches through the real set-up call and returns the host table the provider was handed.
    // The reference is for use while the menu is attached, since s_fp.host becomes null on detach.
    const PsxMenuHost &attach() {
        recomp_overlay_setup("/nowhere/tovalin", "Tovalin");
        EXPECT_EQ(menu_host_attached(), 1);
        return *s_fp.host;
    }
    void roster(int n) {
        // There are three paths, so n may be at most 3. They are static so that the strings and
        // the array outlive this call.
        static const char *paths[] = {"d1.iso", "d2.iso", "d3.iso"};
        cdrom_disc_roster_set(paths, n, 1);
    }
};

QvSdlEvent key(uint32_t type, uint32_t k, uint16_t mod = 0, uint8_t repeat = 0) {
    QvSdlEvent e{};
    e.type = type;
    e.key.key = k;
    e.key.mod = mod;
    // The down flag is derived from the type, so a key-up event made here cannot claim to be
    // pressed.
    e.key.down = type == QV_SDL_EVENT_KEY_DOWN;
    e.key.repeat = repeat;
    return e;
}
QvSdlEvent down(uint32_t k, uint16_t mod = 0) { return key(QV_SDL_EVENT_KEY_DOWN, k, mod); }

TEST_F(MenuHost, AttachingInstallsTheSinkAndTheDrawAndSaysSo) {
    ::testing::internal::CaptureStdout();
    const PsxMenuHost &h = attach();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quorvalen: in-game menu ready (fake)\n");
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.default_selection, 0) << "a provider was registered";
    EXPECT_EQ(std::string(h.assets), (exe_dir_from_argv("/nowhere/tovalin") / "assets").string())
        << "beside the executable";
    EXPECT_EQ(psx_host_overlay_has_draw(), 1);
    // A zeroed event is enough: the fake provider takes anything, so the answer tells whether a
    // sink is installed. It is 1 while attached and 0 after the teardown.
    QvSdlEvent e{};
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 1);
    menu_host_teardown();
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0);
    EXPECT_EQ(s_fp.host, nullptr) << "detach was called";
}

TEST_F(MenuHost, NothingAttachesWhenRefusedOrOffOrWithoutOpenGL) {
    struct Case {
        const char *what;
        int attach_result, opengl, headless;
        const char *env;
    };
    // Each case departs from the attaching set-up (attach answers 1, OpenGL on, not headless,
    // variable unset) in one value, so a failure names the condition that was not honoured.
    const Case cases[] = {
        {"attach answers 0", 0, 1, 0, nullptr},
        {"software renderer", 1, 0, 0, nullptr},
        {"headless", 1, 1, 1, nullptr},
        {"PSX_OVERLAY=0", 1, 1, 0, "0"},
    };
    for (const Case &c : cases) {
        s_fp.attach_result = c.attach_result;
        // Static because the two port lambdas below capture nothing and could not read locals of
        // the loop.
        static int opengl, headless;
        opengl = c.opengl;
        headless = c.headless;
        host_shell_ports().opengl_active = [] { return opengl; };
        host_shell_ports().headless = [] { return headless; };
        if (c.env) setenv("PSX_OVERLAY", c.env, 1);
        ::testing::internal::CaptureStdout();
        recomp_overlay_setup("/nowhere/tovalin", "Tovalin");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_EQ(menu_host_attached(), 0) << c.what;
        EXPECT_EQ(psx_host_overlay_has_draw(), 0) << c.what;
        // Cleared after every case, since the environment belongs to the process and a value left
        // behind would keep later tests from attaching.
        unsetenv("PSX_OVERLAY");
    }
}

TEST_F(MenuHost, OfTwoDiscRequestsOnlyTheLastAppliesAndModPostsKeepTheirOrder) {
    roster(3);
    const PsxMenuHost &h = attach();
    // Both requests are accepted, but there is one place for a disc: 3 replaces 2 before the
    // service runs, and the log holds a single "cycle 3".
    EXPECT_EQ(h.disc_insert(2), 0);
    EXPECT_EQ(h.disc_insert(3), 0);
    EXPECT_EQ(h.mod_set("m", "f", "k", "v1"), 1) << "an option of a live-capable mod";
    EXPECT_EQ(h.mod_set("m", "f", "k", "refused"), 1);
    EXPECT_EQ(h.mod_set("m", "g", "k", "v1"), 0) << "a feature no live plugin takes";
    // With a null key the call switches the feature itself, and the value is compared exactly:
    // "TRUE" is logged as enable 0, while "true" on the next line gives enable 1.
    EXPECT_EQ(h.mod_set("m", "g", nullptr, "TRUE"), 0) << "a feature switch";
    EXPECT_EQ(h.mod_set("m", "h", nullptr, "true"), 0);
    // A null mod answers 0 like the posts above it, but leaves nothing behind: the expected log
    // has no entry for it.
    EXPECT_EQ(h.mod_set(nullptr, "h", nullptr, "true"), 0);
    ::testing::internal::CaptureStdout();
    host_pause_service();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quorvalen: in-game menu disc 3 -> 0\n");
    // The value the selection refused is not made the running one.
    const std::vector<std::string> want = {"cycle 3 origin 1", "set m f k v1",  "live m f k v1",
                                           "set m f k refused", "set m g k v1", "live m g k v1",
                                           "enable m g 0",     "enable m h 1",   "save selection"};
    // The disc goes first, then the mod posts in the order made, then one save for the whole batch
    // rather than one per option.
    EXPECT_EQ(F.log, want) << "only the exact text \"true\" enables";
    F.log.clear();
    host_pause_service();
    EXPECT_TRUE(F.log.empty()) << "the mailbox was emptied";
}

TEST_F(MenuHost, DuringNetplayOnlyHostOnlyOptionsArePostedAsTheSnapshotTells) {
    const PsxMenuHost &h = attach();
    // The session and the plan are read on the main thread: until the
    // service runs, the menu's thread answers from what it saw last.
    F.netplay = 1;
    EXPECT_EQ(h.mod_set("m", "f", "k", "v1"), 1) << "the snapshot still says offline";
    host_pause_service();
    // The service has just applied the v1 post that was accepted on the stale snapshot; clearing
    // the log leaves the online posts to be judged alone.
    F.log.clear();
    EXPECT_EQ(h.mod_set("m", "f", "k", "v2"), 0) << "not host-only: refused online";
    EXPECT_EQ(h.mod_set("m", "h", nullptr, "true"), 0) << "a switch is never taken online";
    EXPECT_EQ(h.mod_set("m", "h", "k", "v3"), 0) << "host-only, posted; no live plugin takes it";
    host_pause_service();
    // All three online calls answered 0, so the answer does not tell a refusal from a post. The
    // log does: v3 on the host-only feature is there, v2 and the switch are not.
    EXPECT_EQ(F.log, (std::vector<std::string>{"set m h k v3", "live m h k v3", "save selection"}));
}

TEST_F(MenuHost, DiscInsertAnswers) {
    roster(2);
    const PsxMenuHost &h = attach();
    EXPECT_EQ(h.disc_count(), 2);
    EXPECT_EQ(h.disc_insert(0), -1);
    EXPECT_EQ(h.disc_insert(3), -1) << "count + 1";
    EXPECT_EQ(h.disc_insert(2), 0);
    F.netplay = 1;
    // The answer changes with no service run in between, so netplay is read at the call here,
    // unlike mod_set, which goes by the snapshot.
    EXPECT_EQ(h.disc_insert(2), 3);
}

TEST_F(MenuHost, ExitRequestsTakeTheirRoads) {
    const PsxMenuHost &h = attach();
    const struct {
        int kind;
        const char *road;
    } cases[] = {{0, "end menu_quit"}, {1, "lobby"}, {2, "relaunch"}, {7, "end menu_quit"}, {-1, "end menu_quit"}};
    // Kinds 0, 1 and 2 have a road of their own; 7 and -1 lie outside the range and fall back to
    // that of 0.
    for (const auto &c : cases) {
        F.log.clear();
        h.request_exit(c.kind);
        ::testing::internal::CaptureStdout();
        host_pause_service();
        ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(F.log.empty()) << c.kind;
        EXPECT_EQ(F.log.back(), c.road) << c.kind;
    }
    F.netplay = 1;
    F.log.clear();
    h.request_exit(0);
    // The same kind 0 that ended the process offline now goes through soft_exit, and the choice
    // falls in the service that carries the request out.
    host_pause_service();
    EXPECT_EQ(F.log.back(), "soft exit menu_quit") << "netplay ends softly";
}

TEST_F(MenuHost, PauseIsRefusedDuringNetplayAndHeldOnlyWhileTheMenuIsOpen) {
    const PsxMenuHost &h = attach();
    // The answer 1 means the wish was taken, not that a pause is held. The service pushes the
    // pause once the wish and an open menu coincide.
    EXPECT_EQ(h.set_paused(1), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0) << "the menu is closed";
    s_fp.open = 1;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1) << "one pause is held, not one per service";
    EXPECT_EQ(h.set_paused(0), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    F.netplay = 1;
    // Run once more so that the snapshot shows the session before set_paused is asked again.
    host_pause_service();
    EXPECT_EQ(h.set_paused(1), 0);
}

TEST_F(MenuHost, RestartBitsSurviveOnlyWhenTheWishDiffersFromBootAndCurrent) {
    const PsxMenuHost &h = attach(); // boot: IR 1, scale 2
    F.video.internal_resolution = -102;
    mh_refresh_snapshot(); // the renderer now runs 2x; boot keeps 1 applied
    PsxHostVideoSettings cur{};
    h.video_get(&cur);
    EXPECT_EQ(cur.internal_resolution, -102);
    struct Case {
        const char *what;
        int netplay;
        std::function<void(PsxHostVideoSettings &)> change;
        uint32_t bits;
    };
    // Every case changes one field of the current settings. For the resolution, boot is 1 and
    // current is -102: -104 matches neither and gives 0x02, 1 matches boot and gives 0, and
    // leaving -102 alone gives 0 as well.
    const Case cases[] = {
        {"render thread", 0, [](PsxHostVideoSettings &w) { w.render_thread = 1; }, 0x04},
        {"renderer", 0, [](PsxHostVideoSettings &w) { w.renderer = 0; }, 0x01},
        {"fullscreen only, netplay", 1, [](PsxHostVideoSettings &w) { w.fullscreen = 1; }, 0},
        {"frame generation, netplay", 1, [](PsxHostVideoSettings &w) { w.frame_generation = 1; }, 0x80000000u},
        {"resolution unlike boot and current", 0, [](PsxHostVideoSettings &w) { w.internal_resolution = -104; },
         0x02},
        {"resolution back to the boot value", 0, [](PsxHostVideoSettings &w) { w.internal_resolution = 1; }, 0},
        {"no change", 0, [](PsxHostVideoSettings &) {}, 0},
    };
    for (const Case &c : cases) {
        F.netplay = c.netplay;
        // video_apply judges by the snapshot, so the case's netplay value has to be taken into it
        // before the call.
        mh_refresh_snapshot();
        PsxHostVideoSettings w = cur;
        c.change(w);
        EXPECT_EQ(h.video_apply(&w), c.bits) << c.what;
    }
    EXPECT_EQ(h.video_apply(nullptr), 0u);
    // The last posted record is the one applied.
    F.netplay = 0;
    F.log.clear();
    // No service ran during the loop, so its wishes were still waiting. The single log line below
    // shows that this last one replaced them instead of queueing behind them.
    PsxHostVideoSettings w = cur;
    w.render_thread = 1;
    h.video_apply(&w);
    host_pause_service();
    EXPECT_EQ(F.log, std::vector<std::string>{"video fs=0 rt=1"});
}

TEST_F(MenuHost, TheDebugQueryDescribesTheAttachedMenu) {
    roster(2);
    attach();
    s_fp.open = 1;
    char buf[512];
    const int n = psx_debug_menu_host_json(buf, sizeof buf);
    // The reply is a run of members without enclosing braces, and the string is built from the
    // returned length. paused is 0 although the menu is open, because no pause was asked for.
    EXPECT_EQ(std::string(buf, size_t(n)),
              "\"provider\":\"fake\",\"attached\":1,\"default_selection\":0,\"open\":1,\"paused\":0,\"pause_depth\":0,"
              "\"ui_capture\":0,\"netplay\":0,\"internal_resolution\":1,\"fullscreen\":0,\"render_thread\":0,"
              "\"frame_generation\":0,\"disc_count\":2,\"disc_mounted\":1");
}

TEST(HostPauseThreads, PushAndPopFromSeveralThreadsKeepTheStackWhole) {
    std::atomic<int> over{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&over] {
            for (int i = 0; i < 20000; i++) {
                // The pop depends on the push having succeeded, so a refused push cannot unbalance
                // the stack. With four threads holding at most one entry each, the depth stays at
                // four or below.
                if (psx_host_pause_push("debug")) psx_host_pause_pop();
                if (psx_host_pause_depth() > PSX_HOST_PAUSE_MAX) over++;
            }
        });
    // The depth and the reason are read after the joins, when no thread can still have an entry on
    // the stack.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(over.load(), 0);
    EXPECT_EQ(psx_host_pause_depth(), 0) << "every push was matched by its pop";
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
}

TEST_F(MenuHost, TheLobbyTeardownDetachesTheMenuAndReleasesItsPause) {
    const PsxMenuHost &h = attach();
    s_fp.open = 1;
    h.set_paused(1);
    host_pause_service();
    // The pause must really be held before the teardown, or the zero depth checked afterwards
    // would prove nothing.
    ASSERT_EQ(psx_host_pause_depth(), 1);
    psx_request_return_to_lobby();
    teardown_game_session_keep_lobby();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(menu_host_attached(), 0);
    EXPECT_EQ(psx_host_overlay_has_draw(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
    EXPECT_EQ(s_fp.host, nullptr) << "the provider was detached";
    // The teardown also consumes the request made above, so the next session does not start with a
    // return to the lobby pending.
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

// ---- the modal loops ----

// Runs the save-state menu with a script: at each loop turn (one sleep) the
// step of that turn runs; the loop ends when the menu closes, or after 200
// turns.
void run_savestate_menu(int opening_key, std::vector<std::function<void()>> turns) {
    // Sets up what the loop finds on entry, as if opening_key had just opened the menu. Passing 0
    // leaves no key to be ignored, so the script's first key counts at once.
    modal_loops().savestate_menu_open = 1;
    modal_loops().savestate_menu_open_key = opening_key;
    modal_loops().savestate_menu_ignore_toggle_release = 1;
    size_t at = 0;
    F.on_sleep = [&] {
        // A step runs inside the sleep, so a key it pushes is handled in the next turn and its
        // effect can be read by the step after it.
        if (at < turns.size()) turns[at++]();
        // A script that fails to close the menu gets Escape once 200 turns have passed, so a
        // defect shows as a failed check and not as a hang.
        if (F.sleeps > 200 && modal_loops().savestate_menu_open) F.events.push_back(down(QV_SDL_KEY_ESCAPE));
    };
    savestate_menu_host_pause_loop();
    // The callback refers to this function's locals and must not outlive it.
    F.on_sleep = nullptr;
}

TEST_F(MenuHost, SaveStateMenuKeysSelectWrapAndSubmit) {
    // -1 is no slot, so a step that did not run cannot pass the checks by chance. The script goes
    // '=' to slot 11, Right to 0, Left to 11, '0' to 9, and then saves.
    int after_wrap = -1, after_left = -1;
    run_savestate_menu(0, {
                              [] { F.events.push_back(down('=')); },
                              [] { F.events.push_back(down(QV_SDL_KEY_RIGHT)); },
                              [&] {
                                  after_wrap = modal_loops().savestate_menu_slot;
                                  F.events.push_back(down(QV_SDL_KEY_LEFT));
                              },
                              [&] {
                                  after_left = modal_loops().savestate_menu_slot;
                                  F.events.push_back(down('0'));
                              },
                              [] { F.events.push_back(down(QV_SDL_KEY_RETURN, 0x0001)); },
                          });
    EXPECT_EQ(after_wrap, 0) << "slot 11 plus one is slot 0";
    EXPECT_EQ(after_left, 11) << "slot 0 minus one is slot 11";
    EXPECT_EQ(F.log.back(), "save 9") << "Shift+Enter saves the slot \"0\" selected";
    EXPECT_EQ(modal_loops().savestate_menu_open, 0) << "an accepted request closes the menu";
    // The clock stands still once the loop has slept for the last time, so F.now is still the
    // moment the menu closed and the guard window can be checked exactly.
    EXPECT_EQ(pad_guard_window().min_until, int32_t(F.now + 90));
    EXPECT_EQ(pad_guard_window().max_until, int32_t(F.now + 700));
}

TEST_F(MenuHost, SaveStateMenuHeldDirectionRepeatsAfter159Ms) {
    std::vector<uint32_t> steps;
    int last = 0;
    std::vector<std::function<void()>> turns;
    const uint32_t t0 = F.now;
    turns.push_back([] { F.held.insert(QV_SDL_SCANCODE_RIGHT); });
    // The direction is held at 1008 and seen at once. Steps fall at 1008, 1168 and 1328 and are
    // noticed one turn later, at 1016, 1176 and 1336. The 45 looks end at 1368, before a fourth
    // step would be due at 1488.
    for (int i = 0; i < 45; i++)
        turns.push_back([&] {
            if (modal_loops().savestate_menu_slot != last) {
                last = modal_loops().savestate_menu_slot;
                steps.push_back(F.now);
            }
        });
    turns.push_back([] {
        // The direction is let go together with Escape, so no further step can come while the menu
        // closes.
        F.held.clear();
        F.events.push_back(down(QV_SDL_KEY_ESCAPE));
    });
    run_savestate_menu(0, turns);
    // Held from t0 + 8: a step at once, then one each time more than 159 ms
    // have passed (the loop turns every 8 ms).
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1] - steps[0], 160u);
    EXPECT_EQ(steps[2] - steps[1], 160u);
    EXPECT_LT(steps[0] - t0, 24u);
    EXPECT_EQ(F.osd.back(), "Save states closed @800");
}

TEST_F(MenuHost, SaveStateMenuIgnoresTheOpeningKeyUntilReleasedAndReportsAnEmptySlot) {
    F.slots = {4};
    // While 's' is still held, '3' selects index 2 and 'l' finds it empty, so other keys work.
    // Once 's' is released, '5' selects index 4, which exists, and Enter loads it and closes the
    // menu.
    run_savestate_menu('s', {
                                [] { F.events.push_back(down('s')); },
                                [] { F.events.push_back(down('3')); },
                                [] { F.events.push_back(down('l')); },
                                [] { F.events.push_back(key(QV_SDL_EVENT_KEY_UP, 's')); },
                                [] { F.events.push_back(down('5')); },
                                [] { F.events.push_back(down(QV_SDL_KEY_RETURN)); },
                            });
    EXPECT_EQ(F.osd.front(), "Slot 3 is empty @1200") << "slot index 2 shows as 3";
    const std::vector<std::string> want = {"load 4"};
    EXPECT_EQ(F.log, want) << "the held opening key saved nothing; Enter alone loads";
}

TEST_F(MenuHost, ThePauseLoopEndsWhenTheDepthDrops) {
    // The pause is pushed directly, with no menu attached: the loop depends on the depth alone and
    // not on who asked for the pause.
    ASSERT_EQ(psx_host_pause_push("debug"), 1);
    F.on_sleep = [] {
        if (F.sleeps == 3) psx_host_pause_pop();
    };
    host_pause_loop();
    EXPECT_EQ(F.sleeps, 3);
    // The sound is stopped on entry and resumed before the presentation is reset, once each
    // however many turns the loop makes.
    const std::vector<std::string> want = {"audio paused 1", "audio paused 0", "presentation reset"};
    EXPECT_EQ(F.log, want);
    EXPECT_EQ(pad_guard_window().min_until, int32_t(F.now + 90));
    F.log.clear();
    host_pause_loop();
    EXPECT_TRUE(F.log.empty()) << "depth 0: the loop is not entered";
}

// ---- the disc-swap hook ----

TEST(DiscSwapHook, WritesSettingsOnlyWhenTheirLoadHadNoSyntaxError) {
    HostShellPorts &ports = host_shell_ports();
    // There is no fixture here, so the test sets the process-wide ports itself and puts the
    // defaults back at its end.
    ports = host_shell_default_ports();
    // Static because the port lambda captures nothing.
    static std::vector<std::string> notes;
    ports.osd_push = [](const char *t, int ms) { notes.push_back(std::string(t) + " @" + std::to_string(ms)); };
    qvtest::TempDir tmp;
    DiscSwapContext ctx;
    ctx.settings_file = tmp.file("settings.toml");

    // No file yet: one is written with the [disc] values.
    disc_swap_hook(&ctx, 2, "/discs/disc2.cue");
    EXPECT_EQ(ctx.disc, 2);
    EXPECT_EQ(ctx.path, std::filesystem::path("/discs/disc2.cue"));
    UserSettings s = load_user_settings(ctx.settings_file);
    EXPECT_TRUE(s.has_disc_selected && s.disc_selected == 2);
    EXPECT_TRUE(s.has_disc_path && s.disc_path == "/discs/disc2.cue");

    // A broken file is left as it is; the note shows all the same.
    const std::string broken = "[disc\nselected = 1\n";
    qvtest::cd::write_text(ctx.settings_file, broken);
    disc_swap_hook(&ctx, 3, "/discs/disc3.cue");
    const auto bytes = qvtest::read_file(ctx.settings_file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), broken);
    // The context still follows the swap when the file cannot be updated, so the session knows the
    // mounted disc either way.
    EXPECT_EQ(ctx.disc, 3);
    EXPECT_EQ(notes, (std::vector<std::string>{"Disc 2 inserted @2500", "Disc 3 inserted @2500"}));
    ports = host_shell_default_ports();
}

TEST_F(MenuHost, AMenuDiscRequestSwapsTheDiscByTheLidCycleAndRemembersIt) {
    using namespace cdtest;
    qvtest::TempDir a, b, exe;
    // The two images differ in their last argument, 3 and 5, which selects the data pattern.
    // Reading back pattern 5 therefore proves that the second disc is the one in the drive.
    const auto disc_a = make_cooked_image(a, 40, 3);
    const auto disc_b = make_cooked_image(b, 40, 5);
    fresh_drive(disc_a.c_str());
    const char *paths[] = {disc_a.c_str(), disc_b.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    // Puts the real disc cycle back in place of the recording one, so the request goes through the
    // drive and on to the installed hook.
    host_shell_ports().disc_cycle = host_shell_default_ports().disc_cycle;
    disc_swap_install(exe.file("settings.toml"), 1, disc_a.string());

    const PsxMenuHost &h = attach();
    ASSERT_EQ(h.disc_insert(2), 0);
    ::testing::internal::CaptureStdout();
    // disc_insert merely posted the request; the swap itself happens in this call.
    host_pause_service();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quorvalen: in-game menu disc 2 -> 0\n");
    EXPECT_EQ(h.disc_mounted(), 2);

    const Irq lid = next_irq();
    EXPECT_EQ(lid.type, 5) << "the drive answers INT5 while the lid is open";
    EXPECT_EQ(hex(lid.response), "11 08");
    // The drive answers with an error while the lid is open, so it has to run on past that period
    // before a sector can be read.
    run(67737600 + 1000);
    EXPECT_TRUE(read_one(16) == qvtest::cd::cooked_pattern(16, 5)) << "the second disc's data";

    const UserSettings s = load_user_settings(exe.file("settings.toml"));
    EXPECT_TRUE(s.has_disc_selected && s.disc_selected == 2);
    EXPECT_EQ(s.disc_path, disc_b);
    EXPECT_EQ(F.osd, std::vector<std::string>{"Disc 2 inserted @2500"});
    EXPECT_EQ(disc_swap_session_context().disc, 2);
    // The hook is process-wide and TearDown does not remove it; left installed, a later disc
    // change would write to this test's temporary settings file.
    psx_disc_tray_set_host_hook(nullptr, nullptr);
}

} // namespace
