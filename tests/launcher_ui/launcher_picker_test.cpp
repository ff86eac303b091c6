// The picker front end with stand-in dialog helpers on PATH (one prints a
// path, one cancels, one crashes, one hangs, one prints garbage): what
// each result gives the request, when the built-in browser takes over and
// the failure is remembered; and the game-file, disc-slot and BIOS
// requests, whose callbacks are the only road from a pick to the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_picker.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_picker.h"
#include "launcher_ui/launcher_ui_browser_driver.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path &p) { std::ofstream(p) << "x"; }

class Picker : public qvtest::TempDirTest {
protected:
    std::optional<qvtest::ScopedEnv> path_env;
    std::vector<std::string> got;
    void SetUp() override {
        fs::create_directories(tmp.file("bin"));
        path_env.emplace("PATH", tmp.file("bin").c_str());
        ui::reset_native_picker_failed_for_test();
        launcher_picker_set_dialog_timeout_ms(1500);
    }
    void TearDown() override {
        if (ui::builtin_picker_open()) ui::builtin_picker_finish(nullptr);
        launcher_picker_set_dialog_timeout_ms(0);
    }
    // A stand-in zenity: it appends its arguments to calls.txt, one per
    // line, then runs body.
    void helper(const std::string &body) {
        const fs::path tool = tmp.file("bin/zenity");
        std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << tmp.file("calls.txt")
                            << "\n" << body << "\n";
        fs::permissions(tool, fs::perms::owner_all);
        fs::remove(tmp.file("calls.txt"));
    }
    std::string calls() {
        std::ifstream in(tmp.file("calls.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ui::PickRequest open_request() {
        ui::PickRequest r;
        r.title = "Pick";
        r.filters = {"*.cue", "*.bin"};
        r.filter_description = "Discs";
        r.start_folder = tmp.path().string();
        r.on_picked = [this](const char *p) { got.push_back(p ? p : "(null)"); };
        return r;
    }
};

TEST_F(Picker, EachHelperResultGivesTheRequestItsAnswerOrTheBuiltInBrowser) {
    const std::string long_path = "/" + std::string(600, 'd') + ".cue";
    struct Case {
        const char *what;
        std::string body;
        std::vector<std::string> answers; // what the callback got before ui_pick returned
        bool browser;                     // the built-in browser serves it instead
        const char *warning;              // a second helper run told the user this
    } cases[] = {
        {"a path", "echo /discs/GAME.CUE", {"/discs/GAME.CUE"}, false, nullptr},
        {"cancelled", "exit 1", {"(null)"}, false, nullptr},
        {"a wrong type, warned", "echo /discs/readme.txt", {"(null)"}, false,
         "That file type is not allowed for this picker."},
        {"a path that does not fit", "echo " + long_path, {"(null)"}, false, LAUNCHER_PATH_TOO_LONG},
        {"crashed", "kill -SEGV $$", {}, true, nullptr},
        {"hung", "exec /bin/sleep 30", {}, true, nullptr},
        {"garbage", "printf 'Gtk-Message: \\001\\002 no path\\n'", {}, true, nullptr},
        {"another failure", "exit 3", {}, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        helper(c.body);
        ui::reset_native_picker_failed_for_test();
        got.clear();
        ui::ui_pick(nullptr, open_request());
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(ui::builtin_picker_open(), c.browser);
        EXPECT_EQ(ui::native_picker_failed(), c.browser) << "the failure is remembered";
        const std::string seen = calls();
        EXPECT_EQ(seen.find("--warning") != std::string::npos, c.warning != nullptr) << seen;
        if (c.warning) {
            EXPECT_NE(seen.find(c.warning), std::string::npos) << seen;
        }
        if (ui::builtin_picker_open()) ui::builtin_picker_finish(nullptr);
        if (c.browser) {
            EXPECT_EQ(got, std::vector<std::string>{"(null)"}) << "the browser answers the same request";
        }
    }
}

TEST_F(Picker, TheFailureStaysRememberedAndWithoutAHelperTheBrowserServesAtOnce) {
    // No helper on PATH: straight to the browser, nothing failed.
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    EXPECT_FALSE(ui::desktop_picker_available());
    ui::ui_pick(nullptr, open_request());
    EXPECT_TRUE(ui::builtin_picker_open());
    EXPECT_FALSE(ui::native_picker_failed());
    ui::builtin_picker_finish(nullptr);
    // A helper that crashes once, then one that works: the flag stays set.
    helper("kill -SEGV $$");
    ui::reset_native_picker_failed_for_test(); // a helper installed while the launcher runs
    EXPECT_TRUE(ui::desktop_picker_available());
    ui::ui_pick(nullptr, open_request());
    ui::builtin_picker_finish(nullptr);
    helper("echo /discs/game.cue");
    got.clear();
    ui::ui_pick(nullptr, open_request());
    EXPECT_EQ(got, std::vector<std::string>{"/discs/game.cue"});
    EXPECT_TRUE(ui::native_picker_failed());
    // A folder request gives the helper its start folder; an empty callback
    // is served without a call.
    helper("echo /chosen/folder");
    ui::PickRequest r;
    r.kind = ui::kPickFolder;
    r.title = "Where";
    r.start_folder = "/start/here";
    ui::ui_pick(nullptr, std::move(r));
    EXPECT_NE(calls().find("--directory\n--filename\n/start/here/\n"), std::string::npos) << calls();
}

// The model's operations write their setup files into the working folder:
// the test's own here.
class Requests : public Picker {
protected:
    LauncherModel m{};
    uitest::Driver d;
    fs::path cwd;
    void SetUp() override {
        Picker::SetUp();
        cwd = fs::current_path();
        fs::current_path(tmp.path());
        m.media_word = "Disc";
    }
    void TearDown() override {
        Picker::TearDown();
        fs::current_path(cwd);
    }
};

TEST_F(Requests, TheGameFileRequestStartsAtTheChosenDiscElseTheHint) {
    touch(tmp.file("chosen.cue"));
    touch(tmp.file("hint.cue"));
    fs::create_directories(tmp.file("folder"));
    struct Case {
        const char *what;
        std::string media, hint, start;
    } cases[] = {
        {"the chosen disc", tmp.file("chosen.cue").string(), tmp.file("hint.cue").string(),
         tmp.file("chosen.cue").string()},
        {"a deleted disc: the hint", tmp.file("deleted.cue").string(), tmp.file("hint.cue").string(),
         tmp.file("hint.cue").string()},
        {"a hint naming a folder", "", tmp.file("folder").string(), ""},
        {"a hint naming nothing there", "", tmp.file("missing.cue").string(), ""},
        {"no hint", "", "", ""},
    };
    const char *const patterns[] = {"*.cue", nullptr, "*.bin"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::snprintf(m.media_path, sizeof m.media_path, "%s", c.media.c_str());
        qvtest::ScopedEnv hint("RECOMP_DISC_HINT", c.hint.empty() ? nullptr : c.hint.c_str());
        const ui::PickRequest r = ui::rom_pick_request(&m, "", patterns, 3, nullptr, true);
        EXPECT_EQ(r.start_folder, c.start);
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_EQ(r.filters, (std::vector<std::string>{"*.cue", "*.bin"})) << "null patterns are left out";
        EXPECT_EQ(r.filter_description, "");
        EXPECT_TRUE(r.inside_modal);
        EXPECT_FALSE(r.on_picked);
    }
}

TEST_F(Requests, APickReachesTheModelThroughItsOperationAndACancelChangesNothing) {
    touch(tmp.file("game.cue"));
    touch(tmp.file("disc2.cue"));
    touch(tmp.file("scph.bin"));
    qvtest::ScopedEnv home("HOME", tmp.path().c_str()); // where browsing starts with nothing chosen
    const char *const patterns[] = {"*.cue"};
    // The game file becomes the medium; a cancel keeps it.
    ui::request_rom_picker(&m, "Select Disc", patterns, 1, "Discs", false);
    d.frames();
    d.click("game.cue");
    d.click("Use selected file");
    EXPECT_STREQ(m.media_path, tmp.file("game.cue").c_str());
    EXPECT_STREQ(m.media_name, "game.cue");
    ui::request_rom_picker(&m, "Select Disc", patterns, 1, "Discs", false);
    d.frames();
    d.click("Cancel");
    EXPECT_STREQ(m.media_path, tmp.file("game.cue").c_str());
    // One disc of a set.
    m.disc_count = 2;
    m.disc_selected = 0;
    ui::request_disc_slot_picker(&m, 1, "Select Disc 2", patterns, 1, "Discs", false);
    d.frames();
    EXPECT_TRUE(d.shows("Select Disc 2"));
    d.click("disc2.cue");
    d.click("Use selected file");
    EXPECT_STREQ(m.disc_paths[1], tmp.file("disc2.cue").c_str());
    // The BIOS: its own patterns and title, starting at the current file.
    std::snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", tmp.file("old.rom").c_str());
    ui::request_bios_picker(&m, nullptr, false);
    d.frames();
    EXPECT_TRUE(d.shows("Select BIOS file"));
    EXPECT_TRUE(d.shows("Showing: BIOS image (.bin .rom)"));
    EXPECT_FALSE(d.shows("game.cue"));
    d.click("scph.bin");
    d.click("Use selected file");
    EXPECT_STREQ(m.settings.bios_path, tmp.file("scph.bin").c_str());
}

} // namespace
