// The launcher phase against a scripted launcher: what each result does to
// the process and to settings.toml, bios.cfg, disc.cfg and game.toml, and
// how the launcher's choices become settings.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/runtime_files.h"
#include "config/user_settings.h"
#include "host/launcher_phase.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// The scripted launcher: its result, its output text and its edits.
struct Script {
    // The code fake_run returns. 0 and 2 let the session go on, 1 closes, 3 relaunches and 4 hands
    // off.
    int result = 0;
    // What fake_run copies into the launcher's output buffer; the tests put a disc path here.
    std::string out;
    int handoffs = 0;
    std::vector<std::string> relaunches;
    int sdl_quits = 0;
    std::string title, initial;
} g_script;

bool fake_sdl_init() { return true; }
void fake_sdl_quit() { g_script.sdl_quits++; }
// Plays the user's part: it notes what the phase passed in, changes some settings and returns the
// scripted result. The changes are made for every result, so a test can tell whether the phase
// adopted or dropped them.
int fake_run(const char *title, RecompLauncherCGameInfo *info, RecompLauncherCSettings *s, const char *initial,
             char *out, size_t size) {
    g_script.title = title;
    g_script.initial = initial;
    EXPECT_STREQ(info->platform_word, "psx");
    EXPECT_EQ(info->disc_verify != nullptr, true);
    // These values differ from what SetUp puts in the files and in cfg: renderer 1, multitap on,
    // interpolation off, force feedback off and language en. An adopted choice is therefore
    // visible as a change.
    s->renderer = 0;
    s->multitap_analog = 0;
    s->p1_deadzone_percent = 50;
    s->frame_interpolation = 1;
    s->jogcon_force_feedback = 1;
    s->language_index = 1;
    // snprintf cuts the text to the buffer's size and terminates it.
    std::snprintf(out, size, "%s", g_script.out.c_str());
    return g_script.result;
}
// Counts the call, then returns 7. No other path of these tests gives 7, so seeing it as the exit
// code proves that the hand-off's own result is passed through.
int fake_handoff() { return ++g_script.handoffs, 7; }
void fake_relaunch(const char *path) { g_script.relaunches.emplace_back(path); }
// Filled by position, so the order must follow the members of LauncherPhaseOps.
const LauncherPhaseOps kFake{fake_sdl_init, fake_sdl_quit, fake_run, fake_handoff, fake_relaunch};

// A file that cannot be opened reads as an empty string, so comparing texts does not tell a
// missing file from an empty one.
std::string text_of(const fs::path &p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
// The temporary stream closes at the end of the statement, so the text is on disk when the
// function returns. Any earlier content is replaced.
void put(const fs::path &p, const std::string &text) { std::ofstream(p) << text; }

class LauncherPhase : public qvtest::TempDirTest {
protected:
    HostRuntimeConfig cfg;
    fs::path disc;
    // Builds the files first and cfg from them. Some tests call it again for each case, so it must
    // restore everything that a run of the phase changes in cfg, g_script and the two toml files.
    void SetUp() override {
        // No mods were read and no title profile is registered.
        QuorvalenV4::mod_runtime_reset_for_tests();
        QuorvalenV4::mod_netplay_clear_for_tests();
        g_script = Script{};
        cfg = HostRuntimeConfig{};
        cfg.exe_dir = tmp.path();
        cfg.settings_path = tmp.file("settings.toml");
        cfg.has_game_config = true;
        cfg.game_config_path = tmp.file("game.toml");
        put(cfg.game_config_path, "[game]\nname = \"Tovalin\"\n\n[controller]\nmultitap_analog = true\n");
        put(cfg.settings_path, "[video]\nrenderer = \"opengl\"\n");
        put(tmp.file("bios.cfg"), "\n"); // no retail BIOS search
        disc = tmp.write("game.cue", {'x'});
        // Reads the file written just above, so it has to come after that write.
        cfg.settings = load_user_settings(cfg.settings_path);
        // The launcher returns a language as an index into this list; index 1, which fake_run
        // picks, is ja.
        cfg.languages.resize(2);
        cfg.languages[0].code = "en", cfg.languages[1].code = "ja";
        cfg.language = "en";
        cfg.video.frame_interpolation = false;
        cfg.jogcon_force_feedback = false;
        // What the files above give the session, as the start-up reads them.
        cfg.video.renderer = 1;
        cfg.multitap_analog = true;
    }
    // The mod registries outlive the fixture, so what a test registers has to be cleared for the
    // next one.
    void TearDown() override {
        QuorvalenV4::mod_runtime_reset_for_tests();
        QuorvalenV4::mod_netplay_clear_for_tests();
    }
    // What Play hands this session: the launcher's choices as settings.toml
    // maps them, whether or not the file took them.
    void expect_session_choices() {
        EXPECT_EQ(cfg.video.renderer, 0);
        // 50 percent of 32767 is 16383.5, which rounds up to 16384.
        EXPECT_EQ(cfg.controller_deadzone, 16384);
        EXPECT_TRUE(cfg.video.frame_interpolation);
        EXPECT_TRUE(cfg.jogcon_force_feedback);
        EXPECT_EQ(cfg.language, "ja");
        // The settings file named only the renderer. These flags show that adoption also marks
        // values which had no line before.
        EXPECT_TRUE(cfg.settings.has_player_pad_mode[0]);
        EXPECT_TRUE(cfg.settings.has_memcard_card1);
        EXPECT_EQ(cfg.settings.player_deadzone[0], 16384);
    }
    // Returns the phase's code: -1 means go on with this session, and any other value is the exit
    // code of the process.
    int run(int result, const std::string &out = "") {
        g_script.result = result;
        g_script.out = out;
        return run_launcher_phase(cfg, tmp.file("tovalin").c_str(), "", false, kFake);
    }
};

TEST_F(LauncherPhase, EachResultEndsTheProcessOrGoesOnWithItsFiles) {
    // SetUp writes the same text each time, so one copy taken here serves as the reference for all
    // cases.
    const std::string settings_before = text_of(cfg.settings_path);
    const std::string game_before = text_of(cfg.game_config_path);
    // The adopts flag means the choices reach settings.toml and game.toml; writes_cfgs means
    // disc.cfg is written too. Only play (0) does both. Closing (1) saves the choices but does not
    // record the disc.
    struct Case {
        int result, code;
        bool adopts, writes_cfgs;
        int handoffs, relaunches;
    };
    const std::vector<Case> cases = {
        {0, -1, true, true, 0, 0},   {1, 0, true, false, 0, 0},  {2, -1, false, false, 0, 0},
        {3, 1, false, false, 0, 1},  {4, 7, false, false, 1, 0}, {9, -1, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        // The case before may have rewritten the files and cfg, so both are built anew.
        SetUp();
        // SetUp does not touch disc.cfg, so one left by an earlier case would be taken for this
        // case's output.
        fs::remove(tmp.file("disc.cfg"));
        EXPECT_EQ(run(c.result, disc.string()), c.code);
        const UserSettings s = load_user_settings(cfg.settings_path);
        EXPECT_EQ(s.renderer, c.adopts ? 0 : 1);
        // A result that adopts nothing must leave the file identical to the last byte, not merely
        // equal in meaning.
        EXPECT_EQ(text_of(cfg.settings_path) == settings_before, !c.adopts);
        EXPECT_EQ(text_of(cfg.game_config_path) == game_before, !c.adopts);
        if (c.adopts && c.code == -1) {
            // Play starts this session with the launcher's choices.
            expect_session_choices();
        }
        if (c.adopts) {
            EXPECT_EQ(s.player_deadzone[0], 16384);
            EXPECT_NE(text_of(cfg.game_config_path).find("multitap_analog = false"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(tmp.file("disc.cfg")), c.writes_cfgs);
        if (c.writes_cfgs) {
            EXPECT_NE(text_of(tmp.file("disc.cfg")).find("game.cue"), std::string::npos);
        }
        // Checks has_disc_path only where the cfg files are written; in the other cases both sides
        // are false whatever the flag says.
        EXPECT_EQ(c.writes_cfgs && s.has_disc_path, c.writes_cfgs);
        EXPECT_EQ(g_script.handoffs, c.handoffs);
        // Stops the test on a wrong count, because the next check reads element 0.
        ASSERT_EQ(g_script.relaunches.size(), static_cast<size_t>(c.relaunches));
        if (c.relaunches) {
            EXPECT_EQ(g_script.relaunches[0], disc.string()) << "the relaunch records the disc the build was made from";
        }
    }
}

TEST_F(LauncherPhase, TheLauncherWindowIsTitledAfterTheGameAndStartsFromTheRememberedDisc) {
    cfg.window_title = "Tovalin Recompiled";
    cfg.remembered_disc = disc;
    // Result 2 goes on without adopting anything, which leaves just the title and the initial path
    // to look at.
    EXPECT_EQ(run(2), -1);
    EXPECT_EQ(g_script.title, "Tovalin Recompiled - Launcher");
    EXPECT_EQ(g_script.initial, disc.string());
}

// Uses the two results that normally save, play and close. Rewriting a file that cannot be parsed
// would lose what the user had typed, so it must stay as it is while the exit codes remain the
// usual ones.
TEST_F(LauncherPhase, ABrokenSettingsFileIsNeverOverwritten) {
    for (int result : {0, 1}) {
        SCOPED_TRACE(result);
        put(cfg.settings_path, "[video\nrenderer = = 3\n");
        const std::string broken = text_of(cfg.settings_path);
        cfg.settings = load_user_settings(cfg.settings_path);
        EXPECT_EQ(run(result, disc.string()), result == 0 ? -1 : 0);
        EXPECT_EQ(text_of(cfg.settings_path), broken);
        if (result == 0) expect_session_choices(); // the choices still hold this session
    }
}

TEST(LauncherAdoption, ChoicesBecomeSettings) {
    RecompLauncherCSettings l{};
    LauncherAdoption a;
    a.result = RECOMP_LAUNCHER_PLAY;
    a.language_codes = {"en", "ja"};
    // One launcher choice applied to a setting that held the value before; had says whether
    // settings.toml had a line for it.
    struct Vsync {
        int choice, before;
        bool had;
        int after;
    };
    // Choice 0 leaves value and flag alone. Choice 1 turns 0 into 1 but keeps an existing 2,
    // choice 2 gives 0 and choice 3 gives -1.
    for (const Vsync &v : std::vector<Vsync>{{1, 2, true, 2}, {1, 0, true, 1}, {2, 1, true, 0}, {3, 1, true, -1},
                                             {0, 2, true, 2}, {0, 1, false, 1}}) {
        UserSettings s;
        s.has_vsync = v.had, s.vsync = v.before;
        l.vsync_choice = v.choice;
        adopt_launcher_choices(l, a, s);
        EXPECT_EQ(s.vsync, v.after) << v.choice << " from " << v.before;
        // An untouched choice must not create a line that the user never had.
        EXPECT_EQ(s.has_vsync, v.had || v.choice != 0);
    }
    UserSettings s;
    // Set beforehand so that the checks further down can see adoption take both flags away.
    s.has_auto_skip_fmv = s.has_turbo_loads = true;
    l.aspect_choice = 2;
    l.p1_deadzone_percent = 50;
    // Two values out of range and two that are fine. -4 and 3000000 are not carried over and come
    // back as 1272 and 2040, while 77 and 5 pass unchanged.
    l.rewind_pad = -4, l.save_state_menu_pad = 3000000, l.fast_forward_pad = 77, l.fast_forward_toggle_pad = 5;
    l.p1_device_choice = RECOMP_LAUNCHER_DEVICE_PAD;
    l.language_index = 1;
    adopt_launcher_choices(l, a, s);
    EXPECT_EQ(s.aspect_ratio[0], 21);
    EXPECT_EQ(s.aspect_ratio[1], 9);
    EXPECT_EQ(s.player_deadzone[0], 16384);
    EXPECT_EQ(s.rewind_pad, 1272);
    EXPECT_EQ(s.save_state_menu_pad, 2040);
    EXPECT_EQ(s.fast_forward_pad, 77);
    EXPECT_EQ(s.fast_forward_toggle_pad, 5);
    EXPECT_EQ(s.player_device[0], "gamepad");
    EXPECT_EQ(s.language, "ja");
    EXPECT_FALSE(s.has_auto_skip_fmv);
    EXPECT_FALSE(s.has_turbo_loads);
    EXPECT_FALSE(s.has_disc_path); // no path came back

    // Adopts a second time into the same settings. The device choice still says pad, so the
    // keyboard result shows that this flag takes precedence.
    l.p1_device_is_keyboard_source = 1;
    // With digital_only set, the launcher's request for multitap_analog is overruled and the
    // setting stays off.
    a.digital_only = true;
    l.multitap_analog = 1;
    adopt_launcher_choices(l, a, s);
    EXPECT_EQ(s.player_device[0], "keyboard");
    EXPECT_FALSE(s.multitap_analog);
}

// Players after the first travel to the launcher from settings.toml and
// back; an untouched player that had nothing gains no lines, and a dead
// zone whose percent did not change keeps its exact value.
TEST(LauncherAdoption, LaterPlayersRoundTrip) {
    HostRuntimeConfig cfg;
    // Index 1 is the second player here but entry 0 in other_players, because the first player has
    // separate fields in the launcher's settings. The two indexes differ by one throughout this
    // test.
    cfg.settings.has_player_device[1] = true, cfg.settings.player_device[1] = "keyboard";
    cfg.settings.has_player_pad_mode[1] = true, cfg.settings.player_pad_mode[1] = 2;
    // 3277 of 32767 is just over 10 percent, so the launcher shows 10.
    cfg.settings.has_player_deadzone[1] = true, cfg.settings.player_deadzone[1] = 3277;
    cfg.settings.has_player_device[2] = true, cfg.settings.player_device[2] = "Test virtual pad";
    RecompLauncherCSettings l = launcher_settings_from(cfg);
    EXPECT_EQ(l.other_players[0].device_choice, RECOMP_LAUNCHER_DEVICE_KEYBOARD);
    EXPECT_EQ(l.other_players[0].pad_mode, 2);
    EXPECT_EQ(l.other_players[0].deadzone_percent, 10);
    // A device text that is not one of the known words is taken as a pad's name: the choice
    // becomes pad and the name travels along.
    EXPECT_EQ(l.other_players[1].device_choice, RECOMP_LAUNCHER_DEVICE_PAD);
    EXPECT_STREQ(l.other_players[1].device_name, "Test virtual pad");
    EXPECT_EQ(l.other_players[2].device_choice, RECOMP_LAUNCHER_DEVICE_NONE);
    EXPECT_EQ(l.other_players[6].deadzone_percent, 10) << "past settings.toml's players: the default";

    LauncherAdoption a;
    a.result = RECOMP_LAUNCHER_PLAY;
    // Starts from the loaded settings, so what the launcher did not change can be compared with
    // its old value.
    UserSettings s = cfg.settings;
    l.other_players[1].device_choice = RECOMP_LAUNCHER_DEVICE_NONE;
    l.other_players[2].device_choice = RECOMP_LAUNCHER_DEVICE_PAD; // no pad named: any pad
    // 40 percent of 32767 is 13106.8, hence the 13107 expected below.
    l.other_players[2].deadzone_percent = 40;
    adopt_launcher_choices(l, a, s);
    EXPECT_EQ(s.player_device[1], "keyboard");
    EXPECT_EQ(s.player_pad_mode[1], 2);
    EXPECT_EQ(s.player_deadzone[1], 3277) << "10 % unchanged: the exact value stays";
    // Removing a device that had been set writes the word none, rather than dropping the entry.
    EXPECT_EQ(s.player_device[2], "none");
    EXPECT_TRUE(s.has_player_device[3]);
    EXPECT_EQ(s.player_device[3], "gamepad");
    EXPECT_EQ(s.player_deadzone[3], 13107) << "40 % of 32767, to the nearest";
    EXPECT_FALSE(s.has_player_device[4]) << "never chosen: not written";
    EXPECT_FALSE(s.has_player_deadzone[4]);
}

TEST(LauncherProfile, PlayStationNamesInAnyCase) {
    for (const char *name : {"psx", "PS1", "PlayStation"}) {
        // A fresh structure for each name, so the strings checked can only come from this call.
        RecompLauncherCGameInfo info{};
        EXPECT_TRUE(launcher_profile_apply(&info, name)) << name;
        EXPECT_STREQ(info.platform_display_name, "PLAYSTATION");
        EXPECT_STREQ(info.media_word, "Disc");
    }
    RecompLauncherCGameInfo info{};
    // The whole name has to match, not just its beginning. A failed lookup leaves the structure
    // untouched, as the null word shows.
    EXPECT_FALSE(launcher_profile_apply(&info, "psxx"));
    EXPECT_EQ(info.platform_word, nullptr);
    EXPECT_FALSE(ae_np_launch_is_ice_hub(0));
    EXPECT_FALSE(ae_np_launch_is_ice_hub(1));
}

} // namespace

TEST_F(LauncherPhase, EveryWayOutOfTheProcessJoinsTheWorkerFirst) {
    // The callback handed to the phase counts its calls and returns worker_ok, the worker's
    // outcome. joins is how often it must have been called.
    struct Case {
        int result;
        bool worker_ok;
        int code;
        int joins;
    };
    // Going on (0, 2) leaves the join to the caller; a failed worker turns
    // a close, a relaunch or a hand-off into exit 1.
    const std::vector<Case> cases = {
        {0, true, -1, 0}, {1, true, 0, 1},  {2, true, -1, 0}, {3, true, 1, 1},
        {4, true, 7, 1},  {1, false, 1, 1}, {3, false, 1, 1}, {4, false, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << (c.worker_ok ? " ok" : " failed worker"));
        SetUp();
        g_script.result = c.result;
        g_script.out = disc.string();
        int joins = 0;
        const int code = run_launcher_phase(cfg, tmp.file("tovalin").c_str(), "", false, kFake, [&] {
            joins++;
            return c.worker_ok;
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(joins, c.joins);
        // A failed worker prevents the hand-off and the relaunch, which shows that the join
        // happens before either of them and not after.
        EXPECT_EQ(g_script.handoffs, c.result == 4 && c.worker_ok ? 1 : 0);
        EXPECT_EQ(g_script.relaunches.size(), c.result == 3 && c.worker_ok ? 1u : 0u);
        // SDL is shut down on the same paths that join the worker, even when the worker failed. A
        // session that goes on must not have it shut down here.
        EXPECT_EQ(g_script.sdl_quits, c.joins);
    }
}

TEST_F(LauncherPhase, TheLaunchDiscComesFromTheCommandLineTheRememberedDiscOrTheGame) {
    // One 2048-byte sector each: images the drive can mount.
    const fs::path other = tmp.write("other.iso", std::vector<uint8_t>(2048, 'y'));
    // Hides the fixture's disc, a one-byte game.cue that would not do as an image here.
    const fs::path disc = tmp.write("game.iso", std::vector<uint8_t>(2048, 'x'));
    struct Case {
        const char *what;
        bool game;
        std::string cli, remembered, game_disc;
        int code;
        fs::path chosen;
    };
    // The fixture images have no ISO header: the launch check warns and
    // lets them run.
    const std::vector<Case> cases = {
        {"the command line wins", true, other.string(), disc.string(), disc.string(), -1, other},
        {"the remembered disc is looked for before the game's", true, "", other.string(), disc.string(), -1, other},
        {"without a remembered disc the game's first disc", true, "", "", disc.string(), -1, disc},
        {"a game configuration without any disc ends the run", true, "", "", "", 1, {}},
        {"nothing names a disc: no dialog, an empty drive", false, "", "", "", -1, {}},
    };
    const qvtest::HeadlessPrompts headless;
    // cfg is not rebuilt between cases, so the three fields that decide the disc are set each
    // time.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cfg.has_game_config = c.game;
        cfg.remembered_disc = c.remembered;
        cfg.default_disc = c.game_disc;
        // A value that no case expects. The two cases without a disc then prove that the path is
        // cleared, not just left alone.
        fs::path chosen = "stale";
        qvtest::StderrCapture err;
        EXPECT_EQ(resolve_launch_disc(cfg, c.cli.c_str(), tmp.file("tovalin").c_str(), chosen), c.code);
        const std::string said = err.take();
        EXPECT_EQ(chosen, c.chosen);
        // The message and exit code 1 must come together; an empty drive starts without it.
        EXPECT_EQ(said.find("quorvalen: no disc image selected; exiting.\n") != std::string::npos, c.code == 1)
            << said;
    }
}

// The last argument selects a match (true) or a local game (false). As in the launcher phase, -1
// goes on and 1 is the exit code.
TEST_F(LauncherPhase, TheSelectedModsAreCommittedForTheDiscOrTheMatch) {
    // Before the mods folder was read the local commit has nothing to put
    // in force, and a match without a title profile plays vanilla.
    EXPECT_EQ(commit_launch_mods(cfg, disc, false), -1);
    EXPECT_EQ(commit_launch_mods(cfg, disc, true), -1);
    EXPECT_TRUE(QuorvalenV4::mod_runtime_fingerprint().empty());
    // A title profile whose simulation plugin this build lacks fails the
    // match's commit with its reason.
    static ZUVUraNetplayProfile profile{};
    profile.package = "tovalin.no-such-plugin", profile.version = "np1";
    QuorvalenV4::mod_netplay_clear_for_tests();
    // Registering succeeds although no such plugin exists. The lack is noticed when a match
    // commits its mods.
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    qvtest::StderrCapture err;
    EXPECT_EQ(commit_launch_mods(cfg, disc, true), 1);
    EXPECT_EQ(err.take(), "quorvalen: cannot clear mods for netplay: Title netplay simulation plugin is not registered\n");
    QuorvalenV4::mod_netplay_clear_for_tests();
}
