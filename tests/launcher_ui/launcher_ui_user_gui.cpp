// The launcher as a user meets it, in real runs of the built tovalin under
// Xvfb (with a window manager where a real key must reach the window): what
// it shows before Play (the command line's disc and BIOS, a missing BIOS
// image, a disc that cannot be played) and after a Play whose session could
// not start; the ways to close it (Escape, Close, the stop signals); what
// it writes (only what the user changed; a card name with an emoji kept);
// the way back the Skip dialog names; the image kinds its browser takes;
// and a moved program folder that still runs the demo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <stb_image.h>

#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The program staged in dir with the first-run demo beside it (its own
// copy of game.toml), started with the launcher, the script and the extra
// arguments; standard output is read with standard error.
struct Launch {
    const qvtest::Xvfb &x;
    fs::path dir;
    bool with_bios;
    std::vector<std::string> args;

    Launch(const qvtest::Xvfb &display, fs::path folder, bool bios = true)
        : x(display), dir(std::move(folder)), with_bios(bios) {}

    std::unique_ptr<qvtest::RunningProgram> start(const std::string &script) const {
        const fs::path exe = qvtest::stage_tovalin(dir, with_bios);
        qvtest::stage_first_run_game(dir);
        std::error_code ec;
        fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", dir / "assets", ec);
        std::vector<std::string> e{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                   "LNG_BOOT_TIMING=1",
                                   "HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                   std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                       "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
        if (!script.empty()) e.push_back("LNG_SCRIPT=" + script);
        std::vector<std::string> argv{exe.string(), "--launcher", "--memcard-dir", dir.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<qvtest::RunningProgram>(argv, e, dir, -1, true);
    }
};

// A shell command against the test's display; true when it succeeded.
bool on_display(const qvtest::Xvfb &x, const std::string &command) {
    return std::system(("DISPLAY=:" + x.display() + " timeout 60 " + command).c_str()) == 0;
}

// The launcher window's X id once it shows ("" when it does not).
std::string launcher_window(const qvtest::Xvfb &x, const fs::path &dir) {
    const fs::path out = dir / "wid.txt";
    if (!on_display(x, "xdotool search --sync --onlyvisible --name ' - Launcher$' > " + out.string())) return {};
    const std::string wid = text_of(out);
    return wid.substr(0, wid.find('\n'));
}

// A window manager on the test's display, as a desktop has: it gives the
// launcher the keyboard focus the way a user's click would.
struct WindowManager {
    std::unique_ptr<qvtest::RunningProgram> wm;
    explicit WindowManager(const qvtest::Xvfb &x) {
        wm = std::make_unique<qvtest::RunningProgram>(std::vector<std::string>{"/usr/bin/openbox"},
                                                      std::vector<std::string>{"DISPLAY=:" + x.display()}, fs::path{});
    }
    ~WindowManager() { wm->stop(SIGTERM); }
};

// An ISO 9660 disc whose SYSTEM.CNF boots SLUS_000.01 (serial SLUS-00001).
fs::path make_iso_disc(const fs::path &path) {
    const fs::path root = path.parent_path() / "disc.root";
    fs::create_directories(root);
    qvtest::cd::write_text(root / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\n");
    qvtest::cd::write_text(root / "SLUS_000.01", "PS-X EXE");
    qvtest::cd::make_iso(root, "QV GAME", path);
    fs::remove_all(root);
    return path;
}

// The script's probe of a drawn item: the launcher says when no item had
// the label.
bool drawn(const std::string &err, const std::string &label) { return !has(err, "no item labelled " + label + "\n"); }

// Escape from a real key on the Dashboard closes the launcher; so does its
// CLOSE button. Either way the run ends with 0 as a close does.
TEST(LauncherUserRun, EscapeAndTheCloseButtonCloseTheLauncher) {
    struct Case {
        const char *what;
        bool escape;
    } const cases[] = {{"a real Escape under the window manager", true}, {"the CLOSE button", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::Xvfb x("1280x800x24");
        ASSERT_FALSE(x.display().empty()) << x.err();
        WindowManager wm(x);
        qvtest::TempDir tmp;
        // The script only waits (its end would close the launcher too):
        // the close must come from the key or the button.
        auto run = Launch{x, tmp.path()}.start(c.escape ? "wait:100000" : "wait:5;clickitem:CLOSE;wait:100000");
        if (c.escape) {
            // The key goes to the window once it has drawn its first frame.
            const std::string id = launcher_window(x, tmp.path());
            ASSERT_FALSE(id.empty()) << run->err();
            ASSERT_TRUE(run->wait_for("rui:first_swap", 60)) << run->err();
            // A key that comes before the window manager has handed the
            // window the focus is lost, as a user's would be: the user
            // presses again (a dead Escape never closes it). A press that
            // finds no window is one the last press's close beat, slower
            // than the wait on a loaded machine.
            for (int press = 0; press < 3 && !run->wait_for("quorvalen: launcher closed", press ? 3 : 0); press++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (!on_display(x, "xdotool windowactivate --sync " + id + " key --delay 100 Escape")) {
                    ASSERT_TRUE(press > 0 && run->wait_for("quorvalen: launcher closed", 30)) << run->err();
                }
            }
        }
        EXPECT_EQ(run->wait_exit(60), 0) << run->err();
        EXPECT_TRUE(has(run->err(), "quorvalen: launcher closed; exiting.")) << run->err();
        EXPECT_FALSE(has(run->err(), "tty: demo"));
    }
}

// SIGTERM, SIGHUP and Ctrl+C while the launcher shows end it as a close
// does: the choice made (Skip launcher) is written and the code is 0.
TEST(LauncherUserRun, StopSignalsKeepTheChoicesAndEndWithZero) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        auto run = Launch{x, tmp.path()}.start(
            "wait:3;clickitem:Skip launcher on boot;wait:3;clickitem:Skip on Boot;wait:3;shot:skipped.png;wait:100000");
        ASSERT_TRUE(run->wait_for("[dbg] shot -> skipped.png", 60)) << run->err();
        EXPECT_EQ(run->stop(sig), 0) << run->err();
        EXPECT_TRUE(has(run->err(), "quorvalen: launcher closed; exiting.")) << run->err();
        EXPECT_TRUE(has(text_of(tmp.file("settings.toml")), "skip_launcher = true")) << text_of(tmp.file("settings.toml"));
    }
}

// A close that changed nothing writes nothing; a change writes that one
// setting, and game.toml is left as it was.
TEST(LauncherUserRun, OnlyWhatTheUserChangedIsWritten) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const Launch launch{x, tmp.path()};
    auto run = launch.start("wait:5;quit");
    EXPECT_EQ(run->wait_exit(60), 0) << run->err();
    const std::string game = text_of(tmp.file("game.toml"));
    EXPECT_FALSE(fs::exists(tmp.file("settings.toml"))) << text_of(tmp.file("settings.toml"));
    EXPECT_EQ(text_of(tmp.file("game.toml")), text_of(fs::path(QV_TOVALIN_EXE).parent_path() / "game.toml"));

    run = launch.start("wait:3;clickitem:Skip launcher on boot;wait:3;clickitem:Skip on Boot;wait:3;quit");
    EXPECT_EQ(run->wait_exit(60), 0) << run->err();
    const std::string settings = text_of(tmp.file("settings.toml"));
    EXPECT_TRUE(has(settings, "[launcher]\nskip_launcher = true\n")) << settings;
    for (const char *unchanged : {"multitap", "renderer", "fullscreen", "[bios]", "[memcard]", "[hotkeys]"})
        EXPECT_FALSE(has(settings, unchanged)) << unchanged << " was written:\n" << settings;
    EXPECT_EQ(text_of(tmp.file("game.toml")), game);
}

// The Skip dialog names the ways back, and each works: --launcher opens
// the launcher over skip_launcher = true, and the settings.toml key set to
// false opens it without the option.
TEST(LauncherUserRun, TheSkipDialogNamesWaysBackThatWork) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const std::string text = "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" "
                             "or set \"skip_launcher = false\" under [launcher] in settings.toml to bring it back.";
    auto run = Launch{x, tmp.path()}.start("wait:3;clickitem:Skip launcher on boot;wait:3;clickitem:" + text +
                                           ";wait:2;clickitem:Skip on Boot;wait:3;quit");
    EXPECT_EQ(run->wait_exit(60), 0) << run->err();
    EXPECT_TRUE(drawn(run->err(), text)) << run->err();
    ASSERT_TRUE(has(text_of(tmp.file("settings.toml")), "skip_launcher = true"));
    // --launcher (the staged run passes it) brings the launcher back.
    run = Launch{x, tmp.path()}.start("wait:3;quit");
    EXPECT_EQ(run->wait_exit(60), 0) << run->err();
    EXPECT_TRUE(has(run->err(), "quorvalen: launcher closed; exiting.")) << run->err();
    // So does the key, without the option: the launcher shows, and its
    // script's end closes it before any game starts.
    std::ofstream(tmp.file("settings.toml"), std::ios::trunc) << "[launcher]\nskip_launcher = false\n";
    const std::vector<std::string> env{
        "DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy", "LNG_SCRIPT=wait:3;quit",
        std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
            "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
    qvtest::RunningProgram plain({tmp.file("tovalin").string(), "--memcard-dir", tmp.path().string()}, env, tmp.path(),
                                 -1, true);
    EXPECT_EQ(plain.wait_exit(60), 0) << plain.err();
    EXPECT_TRUE(has(plain.err(), "quorvalen: launcher closed; exiting.")) << plain.err();
}

// Before Play the dashboard says what the session will meet: Play stays
// disabled, so the script's click starts nothing and its end closes the
// launcher with 0 (before, Play closed it and the run ended with 1).
TEST(LauncherUserRun, ADiscOrBiosThatCannotPlayKeepsTheLauncherOpenWithTheReason) {
    struct Case {
        const char *what;
        bool with_bios;
        std::string disc; // the --disc file, made by the case
        std::string shown; // an item the dashboard draws for it ("" none)
    } const cases[] = {
        {"bios/openbios.bin missing", false, "",
         "The bundled BIOS image bios/openbios.bin is missing beside the program (or is not this build's): "
         "reinstall or rebuild."},
        {"--disc names a missing file", true, "gone.iso", ""},
        {"a .cue names a missing .bin", true, "nobin.cue", ""},
        {"a junk .iso", true, "junk.iso", "Disc verification failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        Launch launch{x, tmp.path(), c.with_bios};
        if (!c.disc.empty()) launch.args = {"--disc", tmp.file(c.disc).string()};
        if (c.disc == "nobin.cue")
            qvtest::cd::write_text(tmp.file(c.disc), "FILE \"GONE.BIN\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                     "    INDEX 01 00:00:00\n");
        if (c.disc == "junk.iso") tmp.write(c.disc, std::vector<uint8_t>(300 * 2048, 0x5A));
        std::string script = "wait:5;clickitem:PLAY;wait:30;";
        if (!c.shown.empty()) script += "clickitem:" + c.shown + ";";
        auto run = launch.start(script + "quit");
        EXPECT_EQ(run->wait_exit(90), 0) << run->err();
        const std::string &e = run->err();
        EXPECT_TRUE(has(e, "quorvalen: launcher closed; exiting.")) << e;
        EXPECT_FALSE(has(e, "tty: demo")) << e;
        if (!c.shown.empty()) {
            EXPECT_TRUE(drawn(e, c.shown)) << e;
        }
    }
}

// A session that cannot start after Play (the bundled BIOS image removed
// while the window showed) brings the launcher back with the reason in a
// dialog of its own.
TEST(LauncherUserRun, ASessionThatCannotStartBringsTheLauncherBackWithTheReason) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // The first window waits long enough for the image to go; the second
    // shows the dialog, whose texts the probes find.
    auto run = Launch{x, tmp.path()}.start("wait:240;clickitem:PLAY;wait:30;clickitem:The game could not start;"
                                           "clickitem:Choose another disc or BIOS here, then press Play again.;"
                                           "shot:failure.png;clickitem:OK;wait:5;quit");
    ASSERT_FALSE(launcher_window(x, tmp.path()).empty()) << run->err();
    fs::remove(tmp.file("bios/openbios.bin"));
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &e = run->err();
    EXPECT_TRUE(has(e, "quorvalen: the game could not start; the launcher opens again")) << e;
    EXPECT_TRUE(has(e, "[dbg] shot -> failure.png")) << e;
    EXPECT_TRUE(drawn(e, "Choose another disc or BIOS here, then press Play again.")) << e;
    EXPECT_TRUE(has(e, "quorvalen: launcher closed; exiting.")) << e;
    EXPECT_FALSE(has(e, "tty: demo")) << e;
}

// The command line's disc and BIOS are what the dashboard shows: the
// disc's serial, and that this build does not use the BIOS it was given.
TEST(LauncherUserRun, TheDashboardShowsTheCommandLinesDiscAndBios) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    Launch launch{x, tmp.path()};
    const fs::path disc = make_iso_disc(tmp.file("other/GAME.ISO"));
    tmp.write("mine.bin", std::vector<uint8_t>(524288, 0x11));
    launch.args = {"--disc", disc.string(), "--bios", tmp.file("mine.bin").string()};
    const std::string unused = "This build runs its bundled OpenBIOS only: mine.bin is not used.";
    auto run = launch.start("wait:5;clickitem:SLUS-00001;clickitem:" + unused + ";quit");
    EXPECT_EQ(run->wait_exit(60), 0) << run->err();
    EXPECT_TRUE(drawn(run->err(), "SLUS-00001")) << run->err();
    EXPECT_TRUE(drawn(run->err(), unused)) << run->err();
}

// The built-in browser takes an .iso: the demo's is listed, and one typed
// into its name field and used puts the disc's serial on the dashboard.
TEST(LauncherUserRun, TheBuiltInBrowserTakesAnIsoImage) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // The browser opens on the current disc's folder (the demo's, whose
    // demo.iso it lists): the new disc is named by its whole path.
    const fs::path disc = make_iso_disc(tmp.file("GAME.ISO"));
    auto run = Launch{x, tmp.path()}.start("wait:5;clickitem:Browse For Disc (built-in);wait:10;clickitem:demo.iso;"
                                           "wait:3;clickitem:Cancel;wait:10;clickitem:Browse For Disc (built-in);"
                                           "wait:10;text:" + disc.string() + ";wait:3;clickitem:Use selected file;"
                                           "wait:10;clickitem:SLUS-00001;quit");
    EXPECT_EQ(run->wait_exit(60), 0) << run->err();
    EXPECT_TRUE(drawn(run->err(), "demo.iso")) << run->err();
    EXPECT_TRUE(drawn(run->err(), "SLUS-00001")) << run->err();
}

// A memory card whose file name holds an emoji: the dashboard draws it in
// colour (not the missing-glyph mark), and a close that changes something
// else leaves its path in settings.toml as it was.
TEST(LauncherUserRun, AnEmojiInACardNameIsDrawnAndKept) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const std::string name = "Save \xF0\x9F\x8D\x8E.mcd"; // a red apple
    fs::create_directories(tmp.file("cards"));
    tmp.write("cards/" + name, std::vector<uint8_t>(128 * 1024, 0));
    std::ofstream(tmp.file("settings.toml")) << "[memcard]\ncard1 = \"cards/" + name + "\"\n";
    // Without --memcard-dir the dashboard shows the settings' cards.
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    qvtest::stage_first_run_game(tmp.path());
    std::error_code ec;
    fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", tmp.file("assets"), ec);
    const std::vector<std::string> env{
        "DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
        "LNG_SCRIPT=size:1280x720;wait:8;clickitem:" + name +
            ";shot:card.png;clickitem:Skip launcher on boot;wait:3;clickitem:Skip on Boot;wait:3;quit",
        std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
            "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
    qvtest::RunningProgram run({exe.string(), "--launcher"}, env, tmp.path(), -1, true);
    EXPECT_EQ(run.wait_exit(60), 0) << run.err();
    EXPECT_TRUE(drawn(run.err(), name)) << run.err();
    // The apple's red where the name is drawn: the name's own colour is the
    // accent blue, the mark a shape of it.
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(tmp.file("card.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    size_t red = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        const unsigned char *p = px + i * 3;
        red += p[0] > 180 && p[1] < 90 && p[2] < 90;
    }
    stbi_image_free(px);
    EXPECT_GT(red, 20u) << "the emoji is drawn in colour";
    const std::string settings = text_of(tmp.file("settings.toml"));
    EXPECT_TRUE(has(settings, "\"cards/" + name + "\"")) << settings;
    EXPECT_TRUE(has(settings, "skip_launcher = true")) << settings;
}

// The Assist Tools view switches the host's assist mode and says what it
// governs; switched off there, the session that Play starts says that its
// shortcuts do nothing, and settings.toml keeps the choice.
TEST(LauncherUserRun, AssistToolsSwitchesTheHostShortcutsOfTheSession) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const std::string governs = "Global controls; they only operate while Assist Tools is enabled.";
    auto run = Launch{x, tmp.path()}.start("size:1100x760;wait:3;view:assist_tools;wait:3;clickitem:" + governs +
                                           ";clickitem:Reset Assist Controls;wait:2;"
                                           "clickitem:Enable Assist Tools / Cheats;wait:3;view:dashboard;wait:3;"
                                           "key:return");
    ASSERT_TRUE(run->wait_for("tty: demo: drawing\n", 120)) << run->err();
    EXPECT_EQ(run->stop(SIGTERM), 0) << run->err();
    const std::string &e = run->err();
    for (const std::string &item : {governs, std::string("Reset Assist Controls"),
                                    std::string("Enable Assist Tools / Cheats")})
        EXPECT_TRUE(drawn(e, item)) << item << "\n" << e;
    EXPECT_TRUE(has(e, "quorvalen: Assist Tools are off: rewind, the save-state menu and fast forward do nothing this "
                       "session")) << e;
    EXPECT_TRUE(has(text_of(tmp.file("settings.toml")), "assist_tools = false")) << text_of(tmp.file("settings.toml"));
}

// The build's first-run game.toml names the demo's files relative to
// itself, so that the program's folder, copied and moved, still runs the
// demo from its own files.
TEST(LauncherUserRun, AMovedProgramFolderStillRunsTheDemo) {
    qvtest::TempDir tmp;
    const fs::path built = fs::path(QV_TOVALIN_EXE).parent_path();
    const fs::path first = tmp.file("first");
    qvtest::stage_tovalin(first);
    fs::copy_file(built / "game.toml", first / "game.toml");
    for (const char *folder : {"demo", "firstrun"})
        fs::copy(built / folder, first / folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::string game = text_of(first / "game.toml");
    for (const char *key : {"exe = \"/", "disc = \"/", "seeds = \"/"}) EXPECT_FALSE(has(game, key)) << game;
    const fs::path moved = tmp.file("moved");
    fs::rename(first, moved);
    qvtest::RunningProgram run({(moved / "tovalin").string(), "--headless"}, {"SDL_AUDIODRIVER=dummy"}, moved, -1, true);
    EXPECT_TRUE(run.wait_for("tty: demo: drawing\n", 120)) << run.err();
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();
    EXPECT_FALSE(has(run.err(), (built / "demo").string())) << run.err();
}

} // namespace
