// The launcher's core without a window: the entry logic over a recording
// window table, the window-size file, the hand-off reply, the model's
// initialisation, the picker's extension rule, the image size refusal and
// the window fitting.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/launcher_phase.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_image.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_platform.h"
#include "platform/png_write.h"
#include "support/hostile_images.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The text is built from the file's full byte range, so embedded NULs and carriage returns survive
// and comparisons with the expected text are byte exact.
std::string text_of(const fs::path &p) {
    const std::vector<uint8_t> bytes = qvtest::read_file(p);
    return std::string(bytes.begin(), bytes.end());
}
// Replaces the whole file, and the temporary stream closes at the end of the statement, so the
// launcher can read the text straight afterwards. The string is written by its length, so the
// record with a NUL inside goes out whole.
void put(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// A host with recording callbacks, and a window that records what the
// entry asked of it and ends its frame loop with a scripted action.
class FakeHost : public qvtest::TempDirTest {
protected:
    // These structs start zeroed and are reused by every run() in a test, and the entry writes
    // into settings, so a loop over cases has to reset what it checks.
    RecompLauncherCGameInfo info{};
    RecompLauncherCSettings settings{};
    RecompLauncherCNetplayCallbacks netplay{};
    // Owns the characters that info.menu_config_path points to, so it must not be reassigned once
    // SetUp has taken the pointer.
    std::string config_path;

    // Holds both the script and the record. Cases reset it by assigning Window{}, which keeps its
    // address, so the ctx pointer handed out by ops() stays valid.
    struct Window {
        bool open_ok = true;
        int opened = 0, closed = 0, selftest = 0;
        int open_w = 0, open_h = 0;
        std::string title;
        int action = LAUNCHER_ACTION_CLOSE;
        int logical_w = 1000, logical_h = 700;
        // Runs inside the fake loop before the action is requested, so a case can change the model
        // the way a user would while the window is open.
        std::function<void(LauncherModel *)> edit;
        // A copy of the model as the loop left it, because run() hands back only a result code and
        // the model belongs to the entry.
        LauncherModel seen{};
    } win;

    // Hand-off callbacks.
    std::string ingested, ingest_reason;
    // An ingest_result of 0 accepts the record and 1 refuses it, with ingest_reason as the
    // explanation. A get_result of 0 means no match could be settled. accepted counts the
    // confirmations.
    int ingest_result = 0, get_result = 1, accepted = 0;
    // The 42 is what the hand-off test later finds as settings.netplay_launch.session, which shows
    // that this struct was copied through to the caller.
    RecompLauncherCNetplayLaunch settled{1, 42, 3, 0};

    static FakeHost *self;

    std::filesystem::path cwd_before;
    // No hand-off and no picker self-test unless a case sets one; either
    // is put back as it was after the case.
    qvtest::ScopedEnv no_launch{"RECOMP_NETPLAY_LAUNCH", nullptr}, no_selftest{"RECOMP_UI_PICKER_SELFTEST", nullptr};

    void SetUp() override {
        self = this;
        // The launcher reads sidecars in the working folder first: an empty
        // one of the test's own keeps other tests' files out of its way.
        cwd_before = std::filesystem::current_path();
        // The folder has to exist first, since current_path throws when asked to enter a missing
        // one.
        std::filesystem::create_directories(tmp.file("cwd"));
        std::filesystem::current_path(tmp.file("cwd"));
        // The configuration sits in the temporary folder itself and not in the working folder
        // below it, so a window file found next to it was placed by the configuration's path.
        config_path = tmp.file("config.ini").string();
        info.title = "Tovalin";
        info.players = 2;
        info.menu_config_path = config_path.c_str();
        info.platform_display_name = "PLAYSTATION";
        info.platform_word = "psx";
        info.media_word = "Disc";
        // The callbacks below capture nothing, so that they convert to plain function pointers.
        // This pointer is how they find the fixture again.
        netplay.user = this;
        // Keeps the record text for the test to compare, then copies the scripted reason into the
        // caller's buffer, cut to its size n. An empty reason leaves an empty string, for which
        // the entry supplies its own wording.
        netplay.launch_record_ingest = [](void *u, const char *rec, char *why, size_t n) {
            auto *h = static_cast<FakeHost *>(u);
            h->ingested = rec;
            std::snprintf(why, n, "%s", h->ingest_reason.c_str());
            return h->ingest_result;
        };
        netplay.launch_get = [](void *u, RecompLauncherCNetplayLaunch *out) {
            auto *h = static_cast<FakeHost *>(u);
            *out = h->settled;
            return h->get_result;
        };
        netplay.launch_accepted = [](void *u) { static_cast<FakeHost *>(u)->accepted++; };
    }
    // The working folder belongs to the whole process, so it must be put back or later cases would
    // resolve relative paths inside this test's temporary folder.
    void TearDown() override { std::filesystem::current_path(cwd_before); }

    // The table is returned by value but ctx points into the fixture, so it may be used only while
    // the fixture lives.
    LauncherWindowOps ops() {
        LauncherWindowOps o{};
        o.ctx = &win;
        // A non-zero answer ends the entry before open is called; the last lines of the
        // loop-result test rely on this.
        o.picker_selftest = [](void *c) { return static_cast<Window *>(c)->selftest; };
        o.open = [](void *c, const char *title, int w, int h) {
            auto *wd = static_cast<Window *>(c);
            wd->opened++, wd->title = title, wd->open_w = w, wd->open_h = h;
            return wd->open_ok ? 1 : 0;
        };
        // Left null on purpose for the tests: the cases that open a window run through to their
        // result with it, so the entry has to cope without an icon callback.
        o.set_icon = nullptr;
        // The order matters: the edit comes first, then the action request, then the copy, so that
        // seen contains both. It returns the model's action and not the scripted one, so whatever
        // launcher_model_request_action made of the request is what the entry gets.
        o.run = [](void *c, LauncherModel *m, const LauncherTheme *) {
            auto *wd = static_cast<Window *>(c);
            if (wd->edit) wd->edit(m);
            launcher_model_request_action(m, wd->action);
            wd->seen = *m;
            return m->action;
        };
        // The entry asks for this size after the loop and writes it to launcher-window.ini, so
        // logical_w and logical_h decide what the file holds.
        o.logical_size = [](void *c, int *w, int *h) {
            *w = static_cast<Window *>(c)->logical_w;
            *h = static_cast<Window *>(c)->logical_h;
        };
        o.close = [](void *c) { static_cast<Window *>(c)->closed++; };
        return o;
    }

    // Goes through the real entry with a fresh table but the fixture's own settings and info.
    // Without arguments there is no initial disc and no output buffer, which the entry has to
    // accept.
    int run(const char *initial = nullptr, char *out = nullptr, size_t out_size = 0) {
        const LauncherWindowOps o = ops();
        return launcher_entry_run(&o, "Tovalin - Launcher", &settings, &info, nullptr, initial, out, out_size);
    }
};
FakeHost *FakeHost::self = nullptr;

TEST_F(FakeHost, TheWindowFileGivesTheSizeOnlyWhenBothKeysAreValidDimensions) {
    struct Case {
        const char *text; // null: no file
        int w, h;
    };
    // Each dimension must lie in 200 to 16384, and one bad key discards both: a width of 199 gives
    // 1100 by 880 even though 700 is valid. Trailing spaces, tabs and carriage returns are
    // accepted but "900px" is not. Key order is free, and comments and unknown lines are skipped.
    const std::vector<Case> cases = {
        {nullptr, 1100, 880},
        {"# Launcher dimensions in logical UI units.\nlogical_width=1000\nlogical_height=700\n", 1000, 700},
        {"logical_width=199\nlogical_height=700\n", 1100, 880},
        {"logical_width=900px\nlogical_height=700\n", 1100, 880},
        {"logical_width=16384 \r\nlogical_height=200\t\n", 16384, 200},
        {"logical_width=16385\nlogical_height=700\n", 1100, 880},
        {"logical_width=\nlogical_height=700\n", 1100, 880},
        {"logical_width=900\n", 1100, 880},
        {"junk\nlogical_height=640\nlogical_width=1200\n", 1200, 640},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const fs::path file = tmp.file("launcher-window.ini");
        // Without this the file of the previous case would remain, and the "no file" expectation
        // could not be tested wherever that case stood in the list.
        fs::remove(file);
        if (c.text) put(file, c.text);
        win = Window{};
        win.open_ok = false; // the size asked for is all that matters here
        EXPECT_EQ(run(), RECOMP_LAUNCHER_UNAVAILABLE);
        EXPECT_EQ(win.open_w, c.w);
        EXPECT_EQ(win.open_h, c.h);
        // A window that never opened leaves the file as it was.
        EXPECT_EQ(fs::exists(file), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(text_of(file), c.text);
        }
    }
}

TEST_F(FakeHost, TheWindowFileIsRewrittenFromTheWindowAfterTheLoopAndBesideTheConfiguration) {
    put(tmp.file("launcher-window.ini"), "logical_width=abc\nlogical_height=199\n");
    // The size the fake reports at the end differs from both the file's text and the default, so
    // the rewritten file can only have got it from the window.
    win.logical_w = 1234, win.logical_h = 777;
    EXPECT_EQ(run(), RECOMP_LAUNCHER_CLOSED);
    // Neither "abc" nor 199 is a valid dimension, so the window is requested at the default size.
    EXPECT_EQ(win.open_w, 1100);
    EXPECT_EQ(text_of(tmp.file("launcher-window.ini")),
              "# Launcher dimensions in logical UI units.\nlogical_width=1234\nlogical_height=777\n");
    // An invalid size at the end writes nothing.
    win.logical_w = 150;
    // The height of 777 is still valid, but a width of 150 is below 200, so neither key is updated
    // and the earlier 1234 stays in the file.
    EXPECT_EQ(run(), RECOMP_LAUNCHER_CLOSED);
    EXPECT_NE(text_of(tmp.file("launcher-window.ini")).find("logical_width=1234"), std::string::npos);

    // The function swaps the last path component and treats a backslash as a separator too. In the
    // last check the input is 1010 + 11 = 1021 characters, while the longer file name would make
    // it 1010 + 20 = 1030; the answer is then empty and not a cut path.
    EXPECT_EQ(launcher_window_file_path("config.ini"), "launcher-window.ini");
    EXPECT_EQ(launcher_window_file_path("a\\b\\config.ini"), "a\\b\\launcher-window.ini");
    EXPECT_EQ(launcher_window_file_path(""), "");
    EXPECT_EQ(launcher_window_file_path((std::string(1010, 'd') + "/config.ini").c_str()), "");
}

TEST_F(FakeHost, AHandOffIsSettledWithoutAWindowAndRepliedInItsStatusFile) {
    const fs::path record = tmp.write("match.json", {'{', '}'});
    // The reply is expected under the record's full name with ".status" appended, so match.json is
    // answered in match.json.status.
    const std::string status = record.string() + ".status";
    struct Case {
        const char *what;
        std::string record_text; // written over the record
        bool with_table;
        int ingest_result;
        std::string reason;
        int get_result;
        int code;
        std::string reply;
        std::string at = {}; // the record named, when not match.json
    };
    const std::string path = record.string();
    // A FIFO must be refused at once, not waited on for a writer.
    const std::string fifo = tmp.file("fifo.json").string();
    // An assertion that stops the test, because the FIFO case would prove nothing if the FIFO
    // could not be created.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A path over 1023 bytes whose first 1023 name a file that can exist:
    // it must not be cut to that file, nor answered beside it.
    fs::path deep = tmp.path();
    while (deep.string().size() < 960) deep /= std::string(std::min<size_t>(200, 980 - deep.string().size()), 'd');
    // Provided the temporary path is shorter than 960 characters, the loop ends between 960 and
    // 981. From 900, for example, it adds a separator and min(200, 980 - 900) = 80 characters,
    // giving 981. Pieces of at most 200 keep each folder name within the usual 255-byte limit.
    fs::create_directories(deep);
    // The total is always 1106 characters: the folder, a separator, 1100 minus the folder's length
    // in 'm's, and ".json". Since the folder has at most 981, the 1023rd character falls inside
    // the file name, so a cut path would still name a file that could be created in this folder.
    const std::string too_long = (deep / (std::string(1100 - deep.string().size(), 'm') + ".json")).string();
    // The replies fix the JSON escaping: quotes and backslashes get a backslash, and a line feed
    // becomes a space so that the reply stays on one line. An empty expected reply means that
    // nothing was written. The NUL case gives its length explicitly, as the string would otherwise
    // end after the brace.
    const std::vector<Case> cases = {
        {"accepted", "{\"m\":1}", true, 0, "", 1, RECOMP_LAUNCHER_PLAY, "{\"ok\":true}\n"},
        {"refused with quote, backslash and line feed", "{}", true, 1, "bad \"peer\" C:\\x\nnext", 1,
         RECOMP_LAUNCHER_CLOSED, "{\"ok\":false,\"why\":\"bad \\\"peer\\\" C:\\\\x next\"}\n"},
        {"refused without a reason", "{}", true, 1, "", 1, RECOMP_LAUNCHER_CLOSED,
         "{\"ok\":false,\"why\":\"the game refused the launch record\"}\n"},
        {"empty record", "", true, 0, "", 1, RECOMP_LAUNCHER_CLOSED,
         "{\"ok\":false,\"why\":\"the launch record " + path + " is empty or too large\"}\n"},
        {"one byte over the size cap", std::string(LAUNCHER_HANDOFF_MAX + 1, ' '), true, 0, "", 1,
         RECOMP_LAUNCHER_CLOSED, "{\"ok\":false,\"why\":\"the launch record " + path + " is empty or too large\"}\n"},
        {"a NUL inside", std::string("{\0}", 3), true, 0, "", 1, RECOMP_LAUNCHER_CLOSED,
         "{\"ok\":false,\"why\":\"the launch record " + path + " is not text\"}\n"},
        {"a FIFO", "{}", true, 0, "", 1, RECOMP_LAUNCHER_CLOSED,
         "{\"ok\":false,\"why\":\"cannot read the launch record " + fifo + "\"}\n", fifo},
        {"a path too long to hold", "{}", true, 0, "", 1, RECOMP_LAUNCHER_CLOSED, "", too_long},
        {"no match settled", "{}", true, 0, "", 0, RECOMP_LAUNCHER_CLOSED,
         "{\"ok\":false,\"why\":\"the game could not settle the match\"}\n"},
        {"no netplay table", "{}", false, 0, "", 1, RECOMP_LAUNCHER_CLOSED,
         "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; update "
         "the game\"}\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put(record, c.record_text);
        // Removes the previous case's answer, so that a reply found after the run was written by
        // that run.
        fs::remove(status);
        const std::string named = c.at.empty() ? path : c.at;
        const std::string named_status = named + ".status";
        if (named != path) fs::remove(named_status);
        win = Window{};
        settings = RecompLauncherCSettings{};
        accepted = 0;
        // SetUp fills the callback table but does not attach it to info; the hand-off sees it only
        // where a case asks for it.
        info.netplay = c.with_table ? &netplay : nullptr;
        info.netplay_supported = c.with_table ? 1 : 0;
        ingest_result = c.ingest_result, ingest_reason = c.reason, get_result = c.get_result;
        ::setenv("RECOMP_NETPLAY_LAUNCH", named.c_str(), 1);
        char out[64] = "unchanged";
        EXPECT_EQ(run("disc.cue", out, sizeof out), c.code);
        EXPECT_EQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), nullptr) << "a relaunch must not repeat the hand-off";
        // Holds for accepted and refused hand-offs alike: both are settled without calling open.
        EXPECT_EQ(win.opened, 0);
        EXPECT_EQ(text_of(named_status), c.reply);
        if (named == too_long) {
            EXPECT_TRUE(fs::is_empty(deep)) << "no reply for a cut path";
        }
        // On acceptance the record must have reached the ingest callback unchanged, the
        // confirmation must have come exactly once, and the disc path passed in must come back in
        // the output buffer.
        if (c.code == RECOMP_LAUNCHER_PLAY) {
            EXPECT_EQ(ingested, c.record_text);
            EXPECT_EQ(accepted, 1);
            EXPECT_EQ(settings.has_netplay_launch, 1);
            EXPECT_EQ(settings.netplay_launch.session, 42u);
            EXPECT_STREQ(out, "disc.cue");
        } else {
            EXPECT_EQ(settings.has_netplay_launch, 0);
        }
    }
    // An empty variable is no hand-off: the window opens.
    ::setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
    win = Window{};
    // The fake's default action is close, so the window opens once and the entry returns CLOSED.
    EXPECT_EQ(run(), RECOMP_LAUNCHER_CLOSED);
    EXPECT_EQ(win.opened, 1);
}

TEST_F(FakeHost, EachLoopResultGivesItsCodeOutputPathAndSettings) {
    const fs::path disc = tmp.write("game.cue", {'x'});
    struct Case {
        int action;
        bool handoff;
        int code;
        bool committed;
        std::string out;
    };
    // NONE counts as a close. PLAY with disc_handoff set turns into REGIONAL and is the one row
    // that neither commits the edited settings nor gives a path. An expected "-" is the buffer's
    // starting text, so it means the output was left alone.
    const std::vector<Case> cases = {
        {LAUNCHER_ACTION_PLAY, false, RECOMP_LAUNCHER_PLAY, true, disc.string()},
        {LAUNCHER_ACTION_CLOSE, false, RECOMP_LAUNCHER_CLOSED, true, "-"},
        {LAUNCHER_ACTION_NONE, false, RECOMP_LAUNCHER_CLOSED, true, "-"},
        {LAUNCHER_ACTION_RELAUNCH, false, RECOMP_LAUNCHER_REGENERATED, true, disc.string()},
        {LAUNCHER_ACTION_PLAY, true, RECOMP_LAUNCHER_REGIONAL, false, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        win = Window{};
        win.action = c.action;
        settings = RecompLauncherCSettings{};
        // Starts with the launch flag set so that clearing it can be seen. Only the CLOSED results
        // below are expected to drop it; the others keep it for the caller.
        settings.has_netplay_launch = 1;
        settings.netplay_launch.enabled = 1;
        // The edit marks the model's settings so that the test can tell whether they were copied
        // back. Capturing c by reference is fine because the function is used only by the run in
        // this same iteration.
        win.edit = [&](LauncherModel *m) {
            m->settings.fullscreen = 1;
            m->disc_handoff = c.handoff;
        };
        char out[1024] = "-";
        EXPECT_EQ(run(disc.c_str(), out, sizeof out), c.code);
        EXPECT_STREQ(win.seen.media_path, disc.c_str()) << "the initial disc is the model's media";
        EXPECT_EQ(settings.fullscreen, c.committed ? 1 : 0);
        EXPECT_EQ(out, c.out);
        const bool cleared = c.code == RECOMP_LAUNCHER_CLOSED;
        EXPECT_EQ(settings.has_netplay_launch, cleared ? 0 : 1);
        char exe[64] = "untouched";
        // Must answer 0 and leave the buffer untouched after every one of these results, including
        // RELAUNCH.
        EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), 0);
        EXPECT_STREQ(exe, "untouched");
    }
    // A path that does not fit the output is refused, never cut.
    win = Window{};
    win.action = LAUNCHER_ACTION_PLAY;
    // Eight bytes hold seven characters and the terminator, too few for the temporary folder's
    // path. The old "x" has to be replaced by an empty string, so the caller cannot take stale
    // text for a path, while the code remains PLAY.
    char small[8] = "x";
    EXPECT_EQ(run(disc.c_str(), small, sizeof small), RECOMP_LAUNCHER_PLAY);
    EXPECT_STREQ(small, "");
    // The picker self-test stops the entry before anything opens.
    win = Window{};
    win.selftest = 1;
    EXPECT_EQ(run(), RECOMP_LAUNCHER_UNAVAILABLE);
    EXPECT_EQ(win.opened, 0);
}

TEST_F(FakeHost, InitialisationNormalisesWhatTheHostOffersAndFallsBackToDefaults) {
    struct Case {
        const char *what;
        // given changes copies of the host's data before initialisation, and check looks at the
        // resulting model.
        std::function<void(RecompLauncherCGameInfo &, RecompLauncherCSettings &)> given;
        std::function<void(const LauncherModel &)> check;
    };
    // Static, so the lambdas can name it without a capture and the pointers placed in the game
    // info stay valid through initialisation.
    static const char *const kLanguages[2] = {"English", "Japanese"};
    // Out-of-range values are handled field by field: 9 players are limited to 8, an interpolation
    // target of 100 is dropped to 0, and a vsync choice of 7 falls back to ON. For the aspect,
    // capabilities of 2 reduce choice 2 to 1, while 6, which adds the bit 4, lets it stand.
    const std::vector<Case> cases = {
        {"players: 0 gives 2, 9 gives 8",
         [](auto &gi, auto &) { gi.players = 0; },
         [](const LauncherModel &m) { EXPECT_EQ(m.player_count, 2); }},
        {"players above the profile's limit", [](auto &gi, auto &) { gi.players = 9; },
         [](const LauncherModel &m) { EXPECT_EQ(m.player_count, 8); }},
        {"an unlisted window width is kept when offered",
         [](auto &gi, auto &s) { gi.offers_window_width = 1, s.window_width = 1024; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 1024); }},
        {"no window width starts as 960 when offered",
         [](auto &gi, auto &s) { gi.offers_window_width = 1, s.window_width = 0; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 960); }},
        {"window width kept when not offered", [](auto &, auto &s) { s.window_width = 1024; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 1024); }},
        {"interpolation target outside the list", [](auto &gi, auto &s) { gi.offers_frame_interp = 1, s.frame_interpolation_fps = 100; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.frame_interpolation_fps, 0); }},
        {"interpolation target in the list", [](auto &gi, auto &s) { gi.offers_frame_interp = 1, s.frame_interpolation_fps = 144; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.frame_interpolation_fps, 144); }},
        {"vsync outside 1..3", [](auto &gi, auto &s) { gi.offers_vsync = 1, s.vsync_choice = 7; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.vsync_choice, RECOMP_LAUNCHER_VSYNC_ON); }},
        {"21:9 without its capability becomes 16:9", [](auto &gi, auto &s) { gi.aspect_caps = 2, s.aspect_choice = 2; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.aspect_choice, 1); }},
        {"21:9 with its capability", [](auto &gi, auto &s) { gi.aspect_caps = 6, s.aspect_choice = 2; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.aspect_choice, 2); }},
        {"language beyond the list", [](auto &gi, auto &s) {
             // With two languages the valid indices are 0 and 1, so 5 is brought down to the last
             // one, 1. In the next case there is no list at all and the index becomes -1.
             gi.languages[0] = kLanguages[0], gi.languages[1] = kLanguages[1], gi.language_count = 2;
             s.language_index = 5;
         },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.language_index, 1); }},
        {"no language list keeps none", [](auto &, auto &s) { s.language_index = 3; },
         [](const LauncherModel &m) { EXPECT_EQ(m.settings.language_index, -1); }},
        {"no discs: no selection", [](auto &, auto &s) { s.disc_selected = 2; },
         [](const LauncherModel &m) { EXPECT_EQ(m.disc_selected, -1); }},
        {"the profile by display name in any case", [](auto &gi, auto &) { gi.platform_display_name = "PlayStation"; },
         [](const LauncherModel &m) { EXPECT_EQ(m.platform_profile, launcher_profile_psx()); }},
        {"player 1's default key labels", [](auto &, auto &) {},
         [](const LauncherModel &m) {
             // The first index is the player and the second the key slot. Player 1 starts with
             // default labels, where a slot may be empty, while player 2's first slot reads
             // "(unbound)".
             EXPECT_STREQ(m.key_labels[0][10], "Enter");
             EXPECT_STREQ(m.key_labels[0][12], "");
             EXPECT_STREQ(m.key_labels[1][0], "(unbound)");
             EXPECT_EQ(m.job_progress, -1.0f);
             EXPECT_STREQ(m.net_port_text, "7777");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so that what one case changes does not reach the next.
        RecompLauncherCGameInfo gi = info;
        RecompLauncherCSettings s{};
        // The zeroed struct would select language 0, so -1 is set to begin each case without a
        // chosen language.
        s.language_index = -1;
        c.given(gi, s);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &s, &gi, nullptr);
        c.check(*m);
    }
    auto m = std::make_unique<LauncherModel>();
    // Null settings and null game info are valid input and give a complete set of defaults,
    // including the SNES profile and the word "ROM" in place of the fixture's disc wording.
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(m->media_word, "ROM");
    EXPECT_EQ(m->player_count, 2);
    EXPECT_EQ(m->platform_profile, launcher_profile_snes());
    EXPECT_EQ(m->disc_selected, -1);
}

TEST_F(FakeHost, TheInitialDiscFallsBackToTheSidecarsAndAPathThatDoesNotFitIsRefused) {
    fs::create_directories(tmp.file("sub"));
    const fs::path disc = tmp.write("sub/game.cue", {'x', 'y'});
    // This sidecar lies beside the configuration and not in the working folder, which is empty.
    // Its relative path therefore has to be resolved against the sidecar's own folder, and its
    // line end dropped.
    put(tmp.file("disc.cfg"), "sub/game.cue\n");
    auto m = std::make_unique<LauncherModel>();
    // The named disc does not exist, so initialisation moves on to the sidecar and does not keep
    // the missing path.
    launcher_model_init(m.get(), &settings, &info, tmp.file("missing.cue").c_str());
    EXPECT_STREQ(m->media_path, (tmp.path().string() + "/sub/game.cue").c_str());
    EXPECT_STREQ(m->media_name, "game.cue");
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), m->media_path);

    // Copied into a string because media_path is a pointer into the model or its storage, and
    // comparing it with itself later would show no change.
    const std::string before = m->media_path;
    // The path has 601 characters. The call must return 0 and keep the earlier media as it was,
    // without storing a shortened path.
    EXPECT_EQ(launcher_model_set_rom(m.get(), ("/" + std::string(600, 'p')).c_str()), 0);
    EXPECT_EQ(m->media_path, before);

    fs::remove(tmp.file("disc.cfg"));
    // Initialises the same model again: with the sidecar gone and no disc named, nothing of the
    // previous media may remain.
    launcher_model_init(m.get(), &settings, &info, nullptr);
    EXPECT_EQ(m->media_set, 0);
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "");
}

TEST(LauncherPicker, TheExtensionRuleTakesTheWholeExtensionInAnyCase) {
    const char *const cue[] = {"*.cue"};
    const char *const disc[] = {"*.bin", "*.cue"};
    // "*.*" accepts any extension, which is why game.cue.bak passes with this list but not with
    // "*.cue" alone.
    const char *const any[] = {"*.cue", "*.*"};
    const char *const star[] = {"*"};
    const char *const bare[] = {"*."};
    struct Case {
        const char *path;
        const char *const *patterns;
        int count;
        int ok;
    };
    // Only what follows the last dot of the file name counts, so the ".cue" in the folder name of
    // /x.cue/game does not help. "*" accepts a name without an extension, "*." does not accept a
    // name ending in a dot, and an empty list accepts everything.
    const std::vector<Case> cases = {
        {"/discs/GAME.CUE", cue, 1, 1},     {"/discs/game.cue.bak", cue, 1, 0}, {"/discs/game.cu", cue, 1, 0},
        {"/discs/game.cuex", cue, 1, 0},    {"/x.cue/game", cue, 1, 0},        {"C:\\discs\\Game.Cue", cue, 1, 1},
        {"/discs/game.cue.bak", any, 2, 1}, {"/discs/game", star, 1, 1},       {"/discs/game.BIN", disc, 2, 1},
        {"/discs/game.", bare, 1, 0},       {"/discs/game.iso", nullptr, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(launcher_picker_extension_ok(c.path, c.patterns, c.count), c.ok);
    }
}

// The bytes of a PNG with only its signature and header chunk: enough for
// the size to be read, nothing to decode.
std::string png_header_only(uint32_t w, uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // Appends a 32-bit number with its highest byte first, as PNG stores them: 4097 becomes 00 00
    // 10 01.
    auto be = [&](uint32_t v) {
        for (int i = 3; i >= 0; i--) s += char(v >> (i * 8));
    };
    // The length of the header chunk's data: 4 bytes of width, 4 of height and the 5 bytes that
    // follow them.
    be(13);
    s += "IHDR";
    be(w);
    be(h);
    // The explicit length is needed for the three zero bytes; a plain C string would end after the
    // second byte.
    s += std::string("\x08\x06\x00\x00\x00", 5);
    be(0); // stb does not check chunk CRCs
    return s;
}

TEST_F(FakeHost, ImagesAreRefusedFromTheirHeaderBeforeDecoding) {
    // The limit is on the pixel count: 4096 by 4096 is 16777216 and passes, and one more row is
    // refused. The third argument limits a side, with 0 for none, so 3000 by 20 fails against 2048
    // although it has only 60000 pixels.
    EXPECT_EQ(launcher_image_size_ok(4096, 4097, 0), 0);
    EXPECT_EQ(launcher_image_size_ok(4096, 4096, 0), 1);
    EXPECT_EQ(launcher_image_size_ok(0, 5, 0), 0);
    EXPECT_EQ(launcher_image_size_ok(3000, 20, 2048), 0);
    // Starting at -1 shows that a refused load sets the width to 0 and does not merely leave it
    // alone.
    int w = -1, h = -1;
    put(tmp.file("huge.png"), png_header_only(4096, 4097));
    EXPECT_EQ(launcher_image_load_rgba(tmp.file("huge.png").c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    // A chunk longer than the file is refused before stb sizes a buffer by it.
    std::string liar = png_header_only(2, 2);
    // Declares a chunk of 0x7ffffff0 bytes, close to 2 GiB, in a file that ends right after the
    // chunk's name. The 2 by 2 size is acceptable, so the refusal has to come from the length.
    liar += std::string("\x7f\xff\xff\xf0IDAT", 8);
    put(tmp.file("liar.png"), liar);
    EXPECT_EQ(launcher_image_load_rgba(tmp.file("liar.png").c_str(), &w, &h), nullptr);
    // Files of the gallery's kinds holding what would make the decoder read
    // or write past its buffers, or ask for gigabytes.
    for (const qvtest::HostileImage &bad : qvtest::hostile_images()) {
        // The same bytes are tried under every extension, so the refusal cannot depend on the
        // file's name.
        for (const char *name : {"bad.png", "bad.jpg", "bad.tga"}) {
            SCOPED_TRACE(std::string(bad.what) + " as " + name);
            put(tmp.file(name), std::string(bad.bytes.begin(), bad.bytes.end()));
            EXPECT_EQ(launcher_image_load_rgba(tmp.file(name).c_str(), &w, &h), nullptr);
            EXPECT_EQ(w, 0);
        }
    }

    const uint8_t px[2 * 3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three pixels wide, two rows high and three channels: 18 bytes, without an alpha channel.
    ASSERT_EQ(png_publish(tmp.file("ok.png").c_str(), px, 3, 2, 3, nullptr, 0), 1);
    uint8_t *rgba = launcher_image_load_rgba(tmp.file("ok.png").c_str(), &w, &h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Pixel 4 is the middle one of the second row. Its source bytes are 4, 5, 6, so its green
    // value is 5. The next check shows that alpha, which the source lacks, is filled in as 255.
    EXPECT_EQ(rgba[4 * 4 + 1], 5);
    EXPECT_EQ(rgba[3], 255);
    launcher_image_free(rgba);
    // An uncompressed 32-bit TGA (the launcher's own pictures), which has no
    // signature: read by its header's fields.
    std::string tga(18, '\0');
    tga[2] = 2;
    // Two pixels by one at 32 bits. The low bytes of width and height are enough for these sizes,
    // and 0x28 declares 8 alpha bits with the top left as origin.
    tga[12] = 2, tga[14] = 1, tga[16] = 32, tga[17] = 0x28;
    tga += std::string("\x10\x20\x30\xff\x40\x50\x60\x80", 8);
    put(tmp.file("two.tga"), tga);
    rgba = launcher_image_load_rgba(tmp.file("two.tga").c_str(), &w, &h);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // The first pixel is stored as 10 20 30 ff, so red is its third byte, 0x30. Index 7 is the
    // second pixel's alpha, which must stay 0x80 and not be made opaque.
    EXPECT_EQ(rgba[0], 0x30) << "stored as BGRA";
    EXPECT_EQ(rgba[7], 0x80);
    launcher_image_free(rgba);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    // A FIFO named as an image is refused at once, not waited on.
    ASSERT_EQ(::mkfifo(tmp.file("fifo.png").c_str(), 0600), 0);
    EXPECT_EQ(launcher_image_load_rgba(tmp.file("fifo.png").c_str(), &w, &h), nullptr);
}

TEST(LauncherImage, TheColourKeyIsTheFirstPixelsColourWithinTheTolerance) {
    struct Case {
        int tolerance;
        std::vector<int> transparent; // pixel indices
    };
    // The key (10, 20, 30), an exact copy, one off in blue, three off in red.
    const std::vector<uint8_t> base = {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 31, 255, 13, 20, 30, 255};
    // A tolerance of 0 clears only exact copies of the key, and a negative one acts the same. 1
    // also takes the pixel with blue 31, and 3 the one with red 13, three away from 10. The first
    // pixel, being the key, is cleared in every case.
    for (const Case &c : std::vector<Case>{{0, {0, 1}}, {-5, {0, 1}}, {1, {0, 1, 2}}, {3, {0, 1, 2, 3}}}) {
        SCOPED_TRACE(c.tolerance);
        std::vector<uint8_t> px = base;
        launcher_image_apply_colorkey(px.data(), 2, 2, c.tolerance);
        for (int i = 0; i < 4; i++) {
            const bool want = std::find(c.transparent.begin(), c.transparent.end(), i) != c.transparent.end();
            // Looks at the alpha byte of pixel i: 0 where the key matched, and the original 255
            // elsewhere.
            EXPECT_EQ(px[size_t(i) * 4 + 3], want ? 0 : 255) << i;
        }
    }
}

TEST(LauncherWindowFit, TheRequestIsScaledIntoTheUsableBoundsWithFloors) {
    struct Case {
        int bw, bh, w, h;
    };
    // The figures work out with 64 taken off each bound. For 1000 by 700 that leaves 936 by 636;
    // the scale is 636 / 880, about 0.72, giving a width of 795, raised to 820. For 600 by 500 it
    // leaves 536 by 436, the width decides, and 880 * 536 / 1100 = 428.8 is cut to 428.
    const std::vector<Case> cases = {
        {1000, 700, 820, 636},   // scaled by height, width floored at 820
        {0, 0, 1100, 880},       // no bounds known
        {1920, 1080, 1100, 880}, // fits
        {600, 500, 536, 428},    // too small for the floors: scaled, kept within the space
        {1164, 600, 820, 536},   // height too small for its floor, width floored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bw) + "x" + std::to_string(c.bh));
        int w = 0, h = 0;
        launcher_fit_initial_size(1100, 880, c.bw, c.bh, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    int w = 0, h = 0;
    EXPECT_EQ(launcher_platform_forced_bounds("1000x700", &w, &h), 1);
    EXPECT_EQ(w, 1000);
    // A zero side makes the whole text invalid, just as text without numbers does.
    EXPECT_EQ(launcher_platform_forced_bounds("1000x0", &w, &h), 0);
    EXPECT_EQ(launcher_platform_forced_bounds("wide", &w, &h), 0);
    // The text overrides the display's scale of 2 when it is usable. An unusable "8" gives 1 and
    // does not fall back to the display's 2, and a display scale of 0 also gives 1.
    EXPECT_EQ(launcher_platform_scale("8", 2.0f), 1.0f);
    EXPECT_EQ(launcher_platform_scale("1.5", 2.0f), 1.5f);
    EXPECT_EQ(launcher_platform_scale(nullptr, 2.0f), 2.0f);
    EXPECT_EQ(launcher_platform_scale(nullptr, 0.0f), 1.0f);
}

TEST(LauncherScript, CommandsAreSplitAtSemicolonsUpToSixtyFour) {
    // The empty command between the two semicolons is dropped, and the spaces before "shot" are
    // trimmed.
    EXPECT_EQ(launcher_debug_load("view:settings;;  shot:a.png"), 2);
    EXPECT_STREQ(launcher_debug_command(1), "shot:a.png");
    std::string seventy;
    // The commands are numbered from 0, so index 63 holding "wait:63" shows that the first 64 are
    // kept and the last six dropped.
    for (int i = 0; i < 70; i++) seventy += "wait:" + std::to_string(i) + ";";
    EXPECT_EQ(launcher_debug_load(seventy.c_str()), 64);
    EXPECT_STREQ(launcher_debug_command(63), "wait:63");
    // Without a model a view command waits while a wait runs; three idle
    // frames follow "wait:3" before the next command.
    launcher_debug_load("wait:3;view:settings;quit");
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0); // wait:3 consumed
    for (int i = 0; i < 3; i++) EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0); // the view command waits
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    // With a model present the waiting view command runs at last and returns 0. The next step
    // takes "quit", which returns 1 and sets the close action on the model.
    EXPECT_EQ(launcher_debug_step(nullptr, m.get()), 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS);
    EXPECT_EQ(launcher_debug_step(nullptr, m.get()), 1);
    EXPECT_EQ(m->action, LAUNCHER_ACTION_CLOSE);
    // Loading an empty script also clears the loaded commands, which are kept outside any model,
    // so nothing is left for later cases in this process.
    EXPECT_EQ(launcher_debug_load(""), 0);
    EXPECT_EQ(launcher_debug_active(), 0);
}

TEST(LauncherWithoutDisplay, TheWindowCannotOpenSoTheResultIsTwoAndThePhaseGoesOn) {
    // Put back afterwards: later cases in the process open windows.
    const qvtest::ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr), launch("RECOMP_NETPLAY_LAUNCH", nullptr);
    RecompLauncherCSettings s{};
    s.fullscreen = 1;
    char out[64] = "kept";
    // Without a display the call also has to cope with null text, game info and disc, and must
    // return with the caller's settings unchanged.
    EXPECT_EQ(recomp_launcher_run_window(nullptr, &s, nullptr, nullptr, nullptr, out, sizeof out),
              RECOMP_LAUNCHER_UNAVAILABLE);
    EXPECT_EQ(s.fullscreen, 1);

    // The phase with the real launcher: it goes on to the session.
    qvtest::TempDir tmp;
    QuorvalenV4::HostRuntimeConfig cfg;
    cfg.exe_dir = tmp.path();
    cfg.settings_path = tmp.file("settings.toml");
    std::ofstream(tmp.file("bios.cfg")) << "\n";
    QuorvalenV4::LauncherPhaseOps ops = QuorvalenV4::launcher_phase_default_ops();
    // Reports success without starting SDL, so the phase gets as far as the real launcher, and it
    // is the launcher that finds no window can be opened.
    ops.sdl_init = [] { return true; };
    ops.sdl_quit = [] {};
    EXPECT_EQ(QuorvalenV4::run_launcher_phase(cfg, tmp.file("tovalin").c_str(), "", false, ops), -1);
    EXPECT_FALSE(fs::exists(cfg.settings_path)) << "nothing was adopted";
}

} // namespace

namespace {

// A stand-in for zenity on PATH: it records its arguments, one per line,
// prints a toolkit warning on stderr as the real one often does, and
// answers with the text and exit code the test gave it.
class FakeDialog : public qvtest::TempDirTest {
protected:
    std::string saved_path;
    void SetUp() override {
        // The value is copied into a string before PATH is changed, since setenv may invalidate
        // the pointer getenv returned.
        const char *p = std::getenv("PATH");
        saved_path = p ? p : "";
        ::setenv("PATH", tmp.path().c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }
    // Text goes into the script between single quotes, so it must not contain one. PATH holds only
    // the temporary folder, which is why the script names its shell by full path and keeps to
    // commands that shells usually have built in.
    void answer(const std::string &text, int code) {
        const fs::path tool = tmp.file("zenity");
        // The arguments are appended, not overwritten, so when one pick starts two dialogs the
        // arguments of both end up in the same file.
        put(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + tmp.file("args").string() +
                      "\necho 'Gtk-WARNING **: cannot open display theme' >&2\nprintf '%s\\n' '" + text + "'\nexit " + std::to_string(code) + "\n");
        // The tool has to be executable before it can be found and started as zenity.
        fs::permissions(tool, fs::perms::owner_all);
        fs::remove(tmp.file("args"));
    }
    // One entry per line, in the order passed. An argument containing a line feed would show up as
    // two entries.
    std::vector<std::string> args() {
        std::vector<std::string> lines;
        std::istringstream in(text_of(tmp.file("args")));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(FakeDialog, ANativeDialogIsStartedWithoutAShellAndItsAnswerCheckedBeforeItIsTaken) {
    const char *const patterns[] = {"*.cue", "*.bin"};
    // Quotes, a semicolon and a command substitution would all be altered if a shell read the
    // title, so finding it intact in the arguments shows that none did.
    const char *title = "Pick \"the\" disc; $(rm -rf x)";
    struct Case {
        const char *what;
        std::string reply;
        int code;
        int result;
        std::string buffer;
    };
    // The buffer tells the failures apart: a cancelled pick and a wrong type empty it, while a
    // path that does not fit leaves "before" in place. That path has 1 + 80 + 4 = 85 characters
    // against a buffer of 64.
    const std::vector<Case> cases = {
        {"chosen", "/discs/GAME.CUE", 0, 1, "/discs/GAME.CUE"},
        {"cancelled", "", 1, 0, ""},
        {"wrong type, warned", "/discs/game.cue.bak", 0, 0, ""},
        {"longer than the buffer", "/" + std::string(80, 'd') + ".cue", 0, 0, "before"},
    };
    // PATH contains no zenity yet. The answer turns to 1 inside the loop, so availability has to
    // be looked up again and not remembered from this call.
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.reply, c.code);
        EXPECT_EQ(launcher_native_file_picker_available(), 1);
        char buf[64] = "before";
        EXPECT_EQ(launcher_try_pick_file(title, patterns, 2, "PlayStation discs", buf, sizeof buf), c.result);
        EXPECT_EQ(std::string(buf), c.buffer);
        const std::vector<std::string> a = args();
        // Stops here if too few arguments were recorded, since the indexed checks below would read
        // past the end.
        ASSERT_GE(a.size(), 5u);
        EXPECT_EQ(a[0], "--file-selection");
        EXPECT_EQ(a[2], title) << "the title is one argument, never shell text";
        EXPECT_NE(std::find(a.begin(), a.end(), "PlayStation discs | *.cue *.bin"), a.end());
        // A refused type or a path that does not fit is told to the user in
        // a second dialog.
        const bool warned = c.what == std::string("wrong type, warned") || c.what == std::string("longer than the buffer");
        // The second dialog runs the same script and appends to the same file, so one "--warning"
        // shows that the user was told exactly once.
        EXPECT_EQ(std::count(a.begin(), a.end(), "--warning"), warned ? 1 : 0);
    }
    // Without a buffer this call gives -1, distinct from the 0 of a cancelled pick, while
    // launcher_pick_file gives 0 for the same input.
    EXPECT_EQ(launcher_try_pick_file(title, patterns, 2, nullptr, nullptr, 0), -1);
    EXPECT_EQ(launcher_pick_file(title, patterns, 2, nullptr, nullptr, 0), 0);
}

TEST_F(FakeDialog, TheSelfTestSaysWhatPickerThereIsAndStopsTheLauncher) {
    ::setenv("RECOMP_UI_PICKER_SELFTEST", "1", 1);
    // The run without a tool has to come first, because answer() leaves zenity in the folder for
    // the rest of the test.
    for (bool native : {false, true}) {
        SCOPED_TRACE(native);
        if (native) answer("/discs/game.cue", 0);
        ::testing::internal::CaptureStdout();
        RecompLauncherCSettings s{};
        EXPECT_EQ(recomp_launcher_run_window(nullptr, &s, nullptr, nullptr, nullptr, nullptr, 0),
                  RECOMP_LAUNCHER_UNAVAILABLE);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, native ? "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/discs/game.cue]\n"
                                "[picker-selftest] builtin_fallback=no\n"
                              : "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
                                "[picker-selftest] builtin_fallback=no\n")
            << "no window exists, so the built-in browser cannot stand in";
    }
    ::unsetenv("RECOMP_UI_PICKER_SELFTEST");
}

} // namespace
