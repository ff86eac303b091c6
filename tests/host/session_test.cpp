// Session set-up: the fixed order of the operations with every exit, the
// pure deciders, the disc mount warning and the roster, and a real run of
// the demo disc on the test ROM until the display shows the demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "config/runtime_files.h"
#include "core/guest_tty.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "config/startup_config.h"
#include "host/session_apply.h"
#include "host/host_vblank.h"
#include "host/present_cadence.h"
#include "config/env_overrides.h"
#include "host/session.h"
#include "exec/guest_threads.h"
#include "savestate/savestate.h"
#include "savestate/savestate_slots.h"
#include "xlate/text_xlate_diag.h"
#include "support/test_support.h"

// The tests' own translation of the test ROM.
extern "C" const psx_bios_backend QvTestRom_psx_bios_backend;

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// The operations recorded by name, in the order they are called.
std::vector<std::string> s_calls;
// The recorded operations capture nothing, so a test steers their answers through these file-level
// variables. They outlive a single test, which is why SetUp puts these defaults back.
std::string s_bios = "/bios.bin";
bool s_validate_ok = true, s_window_ok = true, s_has_disc = true, s_disc_ok = true, s_hidden_gl_ok = true;
// Stays -1 until window_open has run, so a test can tell "no window was asked for" from a real
// backend number.
int s_window_backend = -1;
std::vector<std::string> s_roster;
// SetUp does not reset this one; read it only after a run that reached disc_roster.
int s_roster_selected;

void rec(const char *name) { s_calls.push_back(name); }

// Builds a set of operations that log their name and then succeed, unless one of the flags above
// says otherwise. Two are left out of the log because they only answer a question: cdrom_has_disc
// and stage_load. The expected orders below therefore do not list them.
SessionOps recording_ops() {
    SessionOps o{};
    o.mod_state_reset = [](bool) {
        rec("mod_state_reset");
        return true;
    };
    o.text_language = [] { rec("text_language"); };
    // Clearing s_bios makes this return an empty path, which the session takes as no BIOS chosen
    // and ends with exit code 1.
    o.resolve_bios = [](const std::string &, const char *, const char *) {
        rec("resolve_bios");
        return s_bios;
    };
    o.reset_video_state = [] { rec("reset_video_state"); };
    // The reason is written even when the disc matches; the session has to go by the returned flag
    // and not by whether the text is filled.
    o.original_disc_matches = [](const std::string &, std::string *why) {
        rec("original_disc_matches");
        *why = "this title needs its original disc";
        return s_disc_ok;
    };
    o.boot_reset = [] { rec("boot_reset"); };
    o.validate_bios = [](const std::string &) {
        rec("validate_bios");
        return s_validate_ok;
    };
    o.memory_init = [](const char *) { rec("memory_init"); };
    o.set_backend = [](int) { rec("set_backend"); };
    o.gpu_init = [] { rec("gpu_init"); };
    // Returns the requested scale unchanged, as if the renderer had granted all of it.
    o.set_scale = [](int s) {
        rec("set_scale");
        return s;
    };
    o.pgxp_arm = [](const PGXPSessionRequest &) {
        rec("pgxp_arm");
        return PGXPSessionResult{};
    };
    o.gl_options = [](const SessionPlan &) { rec("gl_options"); };
    o.dma_init = [] { rec("dma_init"); };
    o.mdec_init = [] { rec("mdec_init"); };
    o.timers_init = [] { rec("timers_init"); };
    o.interrupts_init = [] { rec("interrupts_init"); };
    o.sio_init = [] { rec("sio_init"); };
    o.event_step_env_init = [] { rec("event_step_env_init"); };
    o.connect_pad = [](bool, bool) { rec("connect_pad"); };
    o.spu_init = [] { rec("spu_init"); };
    o.cdrom_init = [](const char *) { rec("cdrom_init"); };
    o.cdrom_has_disc = [] { return s_has_disc; };
    o.disc_roster = [](const std::vector<std::string> &paths, int selected) {
        rec("disc_roster");
        s_roster = paths;
        s_roster_selected = selected;
    };
    o.disc_tray_and_menu = [](const SessionPlan &) { rec("disc_tray_and_menu"); };
    o.warm_cd_route = [](const RuntimeConfig::WarmCdRoute &) {
        rec("warm_cd_route");
        return true;
    };
    // Logged as "disc_region", not under the field's own name, so expected lists must use that
    // shorter word.
    o.disc_region_pal = [](const SessionPlan &, std::string *, std::string *) {
        rec("disc_region");
        return 0;
    };
    o.power_on_video_mode = [](int) { rec("power_on_video_mode"); };
    o.disc_speed = [](int, int) { rec("disc_speed"); };
    o.memcard_init = [](const char *, const MemcardSlotBinding *) { rec("memcard_init"); };
    o.first_session_hooks = [] { rec("first_session_hooks"); };
    o.audio_open = [](bool, int) { rec("audio_open"); };
    o.hidden_gl_open = [](const SessionPlan &, std::string *error) {
        rec("hidden_gl_open");
        *error = "quorvalen: hidden OpenGL validation unavailable; refusing fallback";
        return s_hidden_gl_ok;
    };
    // Keeps the backend it is handed, so tests can check which renderer the window was opened for.
    // As with hidden_gl_open, the error text is filled on success too.
    o.window_open = [](const SessionPlan &, int backend, std::string *error) {
        rec("window_open");
        s_window_backend = backend;
        *error = "SDL_CreateWindow failed: no display";
        return s_window_ok;
    };
    o.vblank_callback = [](bool) { rec("vblank_callback"); };
    // Fails every time with -1; the netplay case of the failure table expects that number in the
    // printed message.
    o.netplay_start = [] {
        rec("netplay_start");
        return -1;
    };
    o.cpu_context = [](CPUState *) { rec("cpu_context"); };
    o.bios_hle = [](const SessionPlan &) { rec("bios_hle"); };
    o.savestates = [](const SessionPlan &) { rec("savestates"); };
    o.stage_load = [](int) { return false; };
    o.bind_cpu = [](CPUState *) { rec("bind_cpu"); };
    // Returns at once, so session_run comes back without any guest code being executed.
    o.run = [](CPUState *) { rec("run"); };
    return o;
}

// The device block is the same in each expected order of the set-up test, so it is written once
// here and joined in with order().
const std::vector<std::string> kDevices = {"memory_init", "set_backend", "gpu_init", "set_scale", "pgxp_arm",
                                           "gl_options", "dma_init", "mdec_init", "timers_init", "interrupts_init", "sio_init",
                                           "event_step_env_init"};

// Joins the lists end to end. A step that depends on the plan goes in as a list of its own, such
// as {"connect_pad"} between the devices and the discs.
std::vector<std::string> order(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class SessionOrder : public ::testing::Test {
protected:
    // Also called by hand between the cases of the failure table, so everything a case may change
    // has to be put back here.
    void SetUp() override {
        // Makes the next session count as the first of the process again. Without it, a session
        // run by an earlier test could have used up the first-session hooks that the order test
        // expects.
        session_reset_for_tests();
        s_calls.clear();
        s_bios = "/bios.bin";
        s_validate_ok = s_window_ok = s_has_disc = s_disc_ok = s_hidden_gl_ok = true;
        s_window_backend = -1;
        s_roster.clear();
        host_set_prompts_headless(true);
        ::unsetenv("PSX_SUPERSAMPLE");
        ::unsetenv("PSX_LOAD_SLOT");
    }
    // The headless-prompt switch is process-wide, so it is turned off again for the tests outside
    // this fixture.
    void TearDown() override { host_set_prompts_headless(false); }
    // Each call gets a zeroed CPU and newly built operations. Between two runs in one test, only
    // the session's own process state and the s_ variables carry over.
    int run(const SessionPlan &plan) {
        CPUState cpu{};
        return session_run(plan, recording_ops(), cpu);
    }
};

TEST_F(SessionOrder, TheSetUpRunsInItsFixedOrder) {
    const std::vector<std::string> head = {"mod_state_reset", "text_language",  "resolve_bios", "reset_video_state",
                                           "original_disc_matches", "boot_reset", "validate_bios"};
    // first_session_hooks must stay the last entry: the later sessions' list is made from this one
    // by dropping its end.
    const std::vector<std::string> discs = {"spu_init", "cdrom_init", "disc_tray_and_menu", "disc_region",
                                            "power_on_video_mode", "disc_speed", "memcard_init",
                                            "first_session_hooks"};
    const std::vector<std::string> tail = {"vblank_callback", "cpu_context", "bios_hle", "savestates", "bind_cpu",
                                           "run"};
    SessionPlan headless;
    headless.headless = true;
    qvtest::StderrCapture err;
    EXPECT_EQ(run(headless), 0);
    // No disc_roster or warm_cd_route is expected here, since the plan lists no discs and no
    // routes. Comparing the whole vector also catches an extra or repeated call.
    EXPECT_EQ(s_calls, order({head, kDevices, {"connect_pad"}, discs, {"audio_open"}, tail}));

    // Windowed: audio opens before the window; a second session in the
    // process skips the first-session hooks.
    s_calls.clear();
    SessionPlan windowed;
    // With input disabled no pad is connected, which is why connect_pad is absent from the order
    // expected below.
    windowed.any_input_enabled = false;
    EXPECT_EQ(run(windowed), 0);
    std::vector<std::string> later = discs;
    later.pop_back();
    EXPECT_EQ(s_calls, order({head, kDevices, later, {"audio_open", "window_open"}, tail}));
    // The plan names no renderer, so this also pins the default to software.
    EXPECT_EQ(s_window_backend, kRendererSoftware);

    // Headless OpenGL: its hidden context takes the window's place.
    s_calls.clear();
    SessionPlan hidden_gl;
    hidden_gl.headless = hidden_gl.headless_opengl = true;
    EXPECT_EQ(run(hidden_gl), 0);
    EXPECT_EQ(s_calls, order({head, kDevices, {"connect_pad"}, later, {"audio_open", "hidden_gl_open"}, tail}));

    // The window gets the backend chosen before the GPU started: Vulkan
    // is not built, so it is OpenGL's.
    for (int renderer : {kRendererOpenGL, kRendererVulkan}) {
        // The call log is not cleared in this loop because only the backend given to window_open
        // is read.
        SessionPlan gl;
        gl.renderer = renderer;
        EXPECT_EQ(run(gl), 0);
        EXPECT_EQ(s_window_backend, kRendererOpenGL) << renderer;
    }
    // One capture spans all the runs above, so each of these lines may come from any of them.
    const std::string text = err.take();
    EXPECT_NE(text.find("quorvalen runtime: loading BIOS from /bios.bin\n"), std::string::npos);
    EXPECT_NE(text.find("quorvalen runtime: loading BIOS from /bios.bin (rematch)\n"), std::string::npos);
    EXPECT_NE(text.find("quorvalen runtime: executing from PC=0x"), std::string::npos);
}

TEST_F(SessionOrder, EveryFailureEndsTheSetUpWhereItHappens) {
    // A case changes the globals, the plan or both. It then names the last operation that may be
    // logged and a piece of the error output; some messages leave off their end, so they are
    // matched as substrings.
    struct Case {
        const char *what;
        std::function<void(SessionPlan &)> arrange;
        std::string last_call, message;
    } cases[] = {
        {"no BIOS", [](SessionPlan &) { s_bios.clear(); }, "resolve_bios", "quorvalen: no BIOS selected; exiting.\n"},
        {"not the original disc", [](SessionPlan &) { s_disc_ok = false; }, "original_disc_matches",
         "quorvalen: this title needs its original disc\n"},
        {"BIOS not activated", [](SessionPlan &) { s_validate_ok = false; }, "validate_bios",
         "quorvalen: BIOS activate failed for /bios.bin"},
        {"no window", [](SessionPlan &) { s_window_ok = false; }, "window_open",
         "SDL_CreateWindow failed: no display\n"},
        // A later session of the process: no first-session hooks.
        {"hidden OpenGL", [](SessionPlan &p) {
             // Both flags are needed: headless alone opens neither a window nor a hidden context,
             // as the order test shows.
             p.headless = p.headless_opengl = true;
             s_hidden_gl_ok = false;
         }, "hidden_gl_open", "quorvalen: hidden OpenGL validation unavailable; refusing fallback\n"},
        {"netplay without a disc", [](SessionPlan &p) { p.netplay = p.headless = true; }, "vblank_callback",
         "quorvalen: netplay refused \xE2\x80\x94 disc mount not valid for online (no disc mounted)\n"},
        {"netplay never starts",
         [](SessionPlan &p) {
             // Differs from the case before only in having a disc path. With the path the session
             // passes the mount check and gets as far as netplay_start; without it, it stops right
             // after vblank_callback. The file need not exist because cdrom_init is only recorded.
             p.netplay = p.headless = true;
             p.disc_path = "/disc.cue";
         },
         "netplay_start", "quorvalen: netplay start failed (-1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before arrange: it undoes the previous case's flags and empties the log, and
        // would wipe out this case's changes if it ran later.
        SetUp();
        SessionPlan plan;
        c.arrange(plan);
        qvtest::StderrCapture err;
        EXPECT_EQ(run(plan), 1);
        // Calling back() on an empty vector is undefined, so the case stops here if nothing was
        // logged.
        ASSERT_FALSE(s_calls.empty());
        EXPECT_EQ(s_calls.back(), c.last_call);
        EXPECT_NE(err.take().find(c.message), std::string::npos);
    }
}

TEST_F(SessionOrder, ASingleDiscSetsNoRosterAndSeveralDiscsDo) {
    SessionPlan plan;
    plan.headless = true;
    plan.disc_path = "/games/disc2.cue";
    // One listed disc is not enough for a roster, even though the disc being booted is a different
    // file from the one listed.
    plan.game_discs = {"/games/disc1.cue"};
    qvtest::StderrCapture err;
    run(plan);
    EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), "disc_roster"), 0);
    s_calls.clear();
    // The second path is spelled with "/./" on purpose: it has to be normalised before it can
    // match disc_path, and the roster must hold the clean spelling.
    plan.game_discs = {"/games/disc1.cue", "/games/./disc2.cue", "/games/disc3.cue"};
    run(plan);
    EXPECT_EQ(s_roster, (std::vector<std::string>{"/games/disc1.cue", "/games/disc2.cue", "/games/disc3.cue"}));
    // The selection counts from one: disc2.cue sits at index 1 of the list and is reported as 2.
    EXPECT_EQ(s_roster_selected, 2);
    // A disc outside the roster keeps the previous selection.
    plan.disc_path = "/elsewhere/other.cue";
    plan.disc_selected = 3;
    run(plan);
    EXPECT_EQ(s_roster_selected, 3);
    err.take();
}

TEST_F(SessionOrder, ACueWithAMissingTrackFileWarnsAndBootsWithAnEmptyDrive) {
    qvtest::TempDir tmp;
    const fs::path cue = tmp.file("game.cue");
    // The sheet is well formed, but the game.bin it names is never created, so the mount fails on
    // the track file and not on the syntax.
    std::ofstream(cue) << "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    SessionOps ops = recording_ops();
    // The real drive code replaces the two recorded operations, so the mount failure is a genuine
    // one while the other steps are still only logged.
    ops.cdrom_init = cdrom_init;
    ops.cdrom_has_disc = [] { return cdrom_has_disc() != 0; };
    SessionPlan plan;
    plan.headless = true;
    plan.disc_path = cue.string();
    qvtest::StderrCapture err;
    CPUState cpu{};
    // Calls session_run directly, because the fixture's run() would build its own operations and
    // lose the two replaced above.
    EXPECT_EQ(session_run(plan, ops, cpu), 0) << "the session goes on";
    const std::string text = err.take();
    EXPECT_NE(text.find("Disc Could Not Be Mounted: The CD-ROM drive could not mount the disc image, so the game "
                        "would boot with an empty drive.\n\nSelected:\n" +
                        cue.string()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the "
                        ".bin directly also works.\n"),
              std::string::npos);
    EXPECT_EQ(cdrom_has_disc(), 0);
    // Reaching "run" shows that the failed mount did not cut the set-up short.
    EXPECT_EQ(s_calls.back(), "run");
}

TEST(SessionDeciders, RendererAndSupersampling) {
    // lines holds the complete output in order. The Vulkan case expects two: the notice about the
    // replacement first, then the backend really requested.
    struct Case {
        int renderer;
        bool headless, headless_gl, netplay;
        int backend;
        std::vector<std::string> lines;
    } cases[] = {
        {kRendererSoftware, false, false, false, kRendererSoftware, {"quorvalen: renderer backend requested: software"}},
        {kRendererOpenGL, true, false, false, kRendererSoftware,
         {"quorvalen: renderer backend requested: opengl (headless)"}},
        {kRendererSoftware, true, true, false, kRendererOpenGL,
         {"quorvalen: renderer backend requested: opengl (hidden context)"}},
        {kRendererVulkan, false, false, false, kRendererOpenGL,
         {"quorvalen: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL instead.",
          "quorvalen: renderer backend requested: opengl"}},
        {kRendererOpenGL, false, false, true, kRendererOpenGL,
         {"quorvalen: renderer backend requested: opengl (netplay dual-raster)"}},
        {kRendererSoftware, false, false, true, kRendererSoftware,
         {"quorvalen: renderer backend requested: software (netplay sim)"}},
    };
    for (const Case &c : cases) {
        RendererDecision d = session_choose_renderer(c.renderer, c.headless, c.headless_gl, c.netplay, true);
        EXPECT_EQ(d.backend, c.backend) << c.lines.back();
        // Compares the whole list, so an additional or missing line fails as well as a wrong one.
        EXPECT_EQ(d.lines, c.lines);
        EXPECT_FALSE(d.refuse);
    }
    // The table accepts this same software netplay request with the last argument true; with false
    // it has to be refused.
    EXPECT_TRUE(session_choose_renderer(kRendererSoftware, false, false, true, false).refuse);

    // The limit follows the renderer asked for: 32 for OpenGL, 4 for software and Vulkan. A scale
    // of 5 under Vulkan becomes 4 with a line saying so, while a scale exactly at the limit passes
    // with no line.
    struct Cap {
        int renderer, scale, capped;
        std::string line;
    } caps[] = {
        {kRendererOpenGL, 40, 32, "quorvalen: supersampling 40x clamped to 32x (opengl maximum)"},
        {kRendererSoftware, 8, 4, "quorvalen: supersampling 8x clamped to 4x (software maximum)"},
        {kRendererVulkan, 5, 4, "quorvalen: supersampling 5x clamped to 4x (vulkan maximum)"},
        {kRendererOpenGL, 32, 32, ""},
        {kRendererSoftware, 4, 4, ""},
    };
    for (const Cap &c : caps) {
        std::string line;
        EXPECT_EQ(session_cap_supersampling(c.renderer, c.scale, &line), c.capped);
        EXPECT_EQ(line, c.line);
    }
}

TEST(SessionDeciders, EnvironmentValuesAndDiscSpeed) {
    // Factors are in thousandths, and digits past the third are dropped, not rounded: 1.23456
    // gives 1234. That is also why 4.0009 is accepted as 4000 although 4.5 is above the limit and
    // refused.
    struct Super {
        const char *text;
        int milli; // 0 = refused
    } supers[] = {{"1.5x", 1500}, {"1.5", 1500}, {"2", 2000}, {"4x", 4000}, {"1.23456", 1234}, {"4.5", 0},
                  {"0.5", 0},     {"x", 0},      {"1.5y", 0}, {"-2", 0},   {"1.0001", 1000},  {"4.0009", 4000}};
    for (const Super &s : supers) {
        std::string message;
        // A refusal comes back as an empty optional, which value_or turns into the table's 0; no
        // accepted factor in the table is 0.
        EXPECT_EQ(env::supersample(s.text, &message).value_or(0), s.milli) << s.text;
        // A message is due exactly when the value is refused; an accepted one must leave the
        // string empty.
        EXPECT_EQ(message.empty(), s.milli != 0) << s.text;
    }
    EXPECT_EQ(env::supersample("", nullptr), std::nullopt) << "an empty value is no request";
    // The whole text must be a number from 0 to 11: trailing letters, a sign, a leading space and
    // an empty string are all refused.
    struct Slot {
        const char *text;
        int slot; // -1 = refused
    } slots[] = {{"11", 11}, {"0", 0}, {"3", 3}, {"12", -1}, {"3a", -1}, {"", -1}, {"-1", -1}, {" 3", -1}};
    for (const Slot &s : slots) {
        int slot = -1;
        EXPECT_EQ(session_parse_load_slot(s.text, &slot), s.slot >= 0) << s.text;
        if (s.slot >= 0) {
            EXPECT_EQ(slot, s.slot);
        }
    }
    // A mod value of zero or more wins over the text, so "4x" with mod 0 gives 0. With -1 the text
    // decides: "instant" is 0, "4x" is 4, and an unknown or empty word falls back to 1.
    struct Speed {
        const char *text;
        int mod, divisor;
    } speeds[] = {{"instant", -1, 0}, {"4x", -1, 4}, {"2x", -1, 2}, {"1x", -1, 1}, {"fast", -1, 1},
                  {"", -1, 1},        {"4x", 0, 0},  {"instant", 2, 2}};
    for (const Speed &s : speeds) EXPECT_EQ(session_disc_speed(s.text, s.mod), s.divisor) << s.text << s.mod;
}

// The session's own reset puts back what a session's mods changed in the
// host's frame state, and hands the translator the configured language.
TEST(SessionRun, EachSessionStartsFromTheConfiguredHostStateAndLanguage) {
    const SessionOps &ops = session_default_ops();
    HostRuntimeConfig &cfg = host_runtime_config();
    // The first reset sets the baseline, so the periods read next are the configured ones and not
    // something left by an earlier test.
    ASSERT_TRUE(ops.mod_state_reset(false));
    const double period = present_cadence().frame_period_ms, guest_period = present_cadence().guest_frame_period_ms;
    const int vblank_rate = present_cadence().mod_native_vblank_rate;
    for (bool sink : {true, false}) {
        SCOPED_TRACE(sink);
        cfg.turbo_audio_sink = sink;
        // Primed with the opposite of the configured value, so the check below can only pass if
        // the reset really wrote the flag.
        host_frame().turbo_audio_sink_enabled = !sink;
        // Values that differ from the baseline stand in for what a mod would have left behind;
        // each must be back at its original after the reset.
        present_cadence().frame_period_ms = period * 2, present_cadence().guest_frame_period_ms = guest_period * 2;
        present_cadence().mod_native_vblank_rate = vblank_rate + 10;
        present_cadence().frame_interpolation_blend = 1;
        ASSERT_TRUE(ops.mod_state_reset(false));
        EXPECT_EQ(host_frame().turbo_audio_sink_enabled, sink ? 1 : 0);
        EXPECT_EQ(present_cadence().frame_period_ms, period);
        EXPECT_EQ(present_cadence().guest_frame_period_ms, guest_period);
        EXPECT_EQ(present_cadence().mod_native_vblank_rate, vblank_rate);
        EXPECT_EQ(present_cadence().frame_interpolation_blend, 0);
    }
    cfg.turbo_audio_sink = false;

    const std::string language = cfg.language;
    cfg.language = "fr";
    ops.text_language();
    // The setting is restored before the translator is asked. A report of "fr" then shows that the
    // language was handed over by the call above and is not read from the configuration at report
    // time.
    cfg.language = language;
    char xlate[512];
    text_xlate_debug_json("stats", xlate, sizeof xlate);
    // Searching backwards from position 0 can only match at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(std::string(xlate).rfind("{\"lang\":\"fr\",", 0), 0u) << xlate;
}

// The demo disc on the test ROM, in this process: after some frames the
// displayed picture holds the demo's field and its square.
int s_frames_left;
// Runs once per VBlank and asks for the end only on the call that reaches zero. With 30 set, that
// is the 30th; any later call goes negative and does not ask again.
void stop_after_frames() {
    if (--s_frames_left == 0) psx_request_return_to_lobby();
}

// A headless session of the demo disc on the test ROM.
SessionPlan demo_plan(const fs::path &state_dir) {
    SessionPlan plan;
    plan.bios_option = QV_TEST_ROM_BIN;
    plan.bios_given = true;
    plan.headless = true;
    // The demo image is looked for beside the built program, so it has to be built before these
    // tests run.
    plan.disc_path = (fs::path(QV_TOVALIN_EXE).parent_path() / "demo" / "demo.iso").string();
    // Keeps the session's state files in the test's temporary folder; the save-state test checks
    // that the slot's path lies under it.
    plan.state_dir = state_dir.string();
    return plan;
}

TEST(SessionRun, TheDemoDiscBootsAndItsPictureIsDisplayed) {
    // The plan names the test ROM as its BIOS, so that ROM's translation is registered before the
    // session starts.
    psx_bios_register(&QvTestRom_psx_bios_backend);
    psx_guest_tty_reset(); // the guest's lines start at a line of their own
    const qvtest::HeadlessPrompts headless;
    SessionOps ops = session_default_ops();
    // Takes the place of the session's own VBlank hook; the countdown it installs is what ends the
    // run.
    ops.vblank_callback = [](bool) { gpu_set_vblank_callback(stop_after_frames); };
    qvtest::TempDir tmp;
    const SessionPlan plan = demo_plan(tmp.path());
    s_frames_left = 30;
    CPUState cpu{};
    qvtest::StderrCapture err;
    ASSERT_EQ(session_run(plan, ops, cpu), 0);
    const std::string text = err.take();
    EXPECT_NE(text.find("tty: demo: booted from the disc by the bundled BIOS\n"), std::string::npos) << text;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.disabled, 0);
    // GP0 colours are 0xBBGGRR; the display keeps their top five bits.
    auto count = [&](uint32_t bgr) {
        int n = 0;
        // Every second pixel in both directions gives 160 x 120 = 19200 samples. A 48-pixel square
        // covers 24 x 24 = 576 of them whether it starts on an odd or an even pixel.
        for (int y = 0; y < 240; y += 2)
            for (int x = 0; x < 320; x += 2) {
                uint8_t r, g, b;
                gpu_display_pixel_rgb(&info, x, y, &r, &g, &b);
                // Red is the low byte of the GP0 word. For 0x20D0F8 the channels are F8, D0 and
                // 20, which compare as 31, 26 and 4 after the shift; the low three bits are
                // ignored.
                n += (r >> 3) == ((bgr & 0xFF) >> 3) && (g >> 3) == ((bgr >> 8 & 0xFF) >> 3) &&
                     (b >> 3) == ((bgr >> 16) >> 3);
            }
        return n;
    };
    const int field = count(0x602010u), square = count(0x20D0F8u);
    EXPECT_EQ(square, 24 * 24) << "one 48-pixel square, sampled every other pixel";
    // The two counts must add up to all the samples, so no pixel of any other colour may show.
    EXPECT_EQ(field + square, 160 * 120);
}

// Save states on the demo disc: a slot saved while it runs is loaded by
// the next session through PSX_LOAD_SLOT; a missing slot fails at the
// load and the run goes on; a run on the legacy thread scheduler cannot
// stage a load at all.
int s_save_at;
void save_slot3_then_stop() {
    // Zero means no save: the first test stops the countdown from going below it, so a run with
    // s_save_at at 0 never asks for one.
    if (s_save_at > 0 && --s_save_at == 0) {
        EXPECT_EQ(savestate_request_save(3), 1);
    }
    if (--s_frames_left == 0) psx_request_return_to_lobby();
}

// The two streams are kept apart because the save-state results are looked for in standard output
// and the guest's console lines in standard error.
struct DemoRun {
    int code;
    std::string out, err;
};

DemoRun run_demo(const fs::path &state_dir, int frames) {
    SessionOps ops = session_default_ops();
    ops.vblank_callback = [](bool) { gpu_set_vblank_callback(save_slot3_then_stop); };
    SessionPlan plan = demo_plan(state_dir);
    plan.entry_pc = 0x80010000u;
    // Set before the session starts, because the VBlank callback begins counting down as soon as
    // it is installed.
    s_frames_left = frames;
    CPUState cpu{};
    ::testing::internal::CaptureStdout();
    qvtest::StderrCapture err;
    DemoRun r{};
    r.code = session_run(plan, ops, cpu);
    r.err = err.take();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

TEST(SessionRun, PsxLoadSlotLoadsASavedSlotAndAMissingOrUnloadableOneIsRefused) {
    psx_bios_register(&QvTestRom_psx_bios_backend);
    psx_guest_tty_reset(); // the guest's lines start at a line of their own
    const qvtest::HeadlessPrompts headless;
    qvtest::TempDir tmp;
    ::unsetenv("PSX_LOAD_SLOT");
    // Loading a state needs this scheduler; the last block below switches it off to get the
    // refusal.
    psx_hle_scheduler_set_default(1);

    // The save is requested at frame 20 of 60, which leaves 40 frames for it to be carried out
    // before the run ends.
    s_save_at = 20;
    DemoRun saved = run_demo(tmp.path(), 60);
    // These are hard assertions because the later loads need the file that this run writes.
    ASSERT_EQ(saved.code, 0);
    ASSERT_NE(saved.out.find("savestate: SAVED slot 3"), std::string::npos) << saved.out << saved.err;
    ASSERT_EQ(savestate_slot_exists(3), 1);
    char path[600];
    ASSERT_TRUE(savestate_slot_path(3, path, sizeof path));
    // The slot file lies two levels down: in a folder of its own inside the state folder.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), tmp.path()) << path;

    // Stops the following runs from saving again, so slot 3 keeps the state written by the first
    // one.
    s_save_at = 0;
    {
        // The variable is set only for this block; each block below sets its own slot.
        qvtest::ScopedEnv slot("PSX_LOAD_SLOT", "3");
        DemoRun loaded = run_demo(tmp.path(), 30);
        ASSERT_EQ(loaded.code, 0);
        EXPECT_NE(loaded.out.find("quorvalen: PSX_LOAD_SLOT=3 staged\n"), std::string::npos) << loaded.out;
        EXPECT_NE(loaded.out.find("savestate: LOADED slot 3 -> resuming pc="), std::string::npos) << loaded.out;
        SavestateStatus st{};
        savestate_get_status(&st);
        EXPECT_EQ(st.last_op_load, 1u);
        EXPECT_EQ(st.last_slot, 3);
        EXPECT_EQ(st.last_ok, 1);
        EXPECT_EQ(st.pending, 0u);
        EXPECT_EQ(savestate_take_load_completed(), 1);
    }
    {
        // Nothing has been saved in slot 7. Staging still succeeds, and the failure shows only
        // when the load is attempted, without changing the exit code.
        qvtest::ScopedEnv slot("PSX_LOAD_SLOT", "7");
        DemoRun missing = run_demo(tmp.path(), 30);
        ASSERT_EQ(missing.code, 0);
        EXPECT_NE(missing.out.find("quorvalen: PSX_LOAD_SLOT=7 staged\n"), std::string::npos) << missing.out;
        EXPECT_NE(missing.out.find("savestate: LOAD FAILED slot 7 "), std::string::npos) << missing.out;
        EXPECT_EQ(savestate_take_load_failed(), 1);
        // The rollback put the machine back: the demo still booted and ran.
        EXPECT_NE(missing.err.find("tty: demo: booted from the disc by the bundled BIOS\n"), std::string::npos)
            << missing.err;
    }
    psx_hle_scheduler_set_default(0);
    {
        // Slot 3 exists and loaded above, so the refusal here can only be due to the scheduler.
        qvtest::ScopedEnv slot("PSX_LOAD_SLOT", "3");
        // Five frames are enough because staging is refused at set-up and nothing the demo prints
        // is checked.
        DemoRun legacy = run_demo(tmp.path(), 5);
        ASSERT_EQ(legacy.code, 0);
        EXPECT_NE(legacy.err.find("quorvalen: PSX_LOAD_SLOT=3 could not be staged\n"), std::string::npos)
            << legacy.err;
        EXPECT_NE(legacy.out.find("savestate: load requires the HLE scheduler"), std::string::npos) << legacy.out;
    }
}

} // namespace
