// The settings' field table through the built tovalin: a settings.toml
// holding every field the launcher edits, shown in the launcher window and
// handed back untouched pass after pass, is the same file afterwards, field
// by field.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "config/settings_fields.h"
#include "config/user_settings.h"
#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/running_program.h"
#include "support/setting_samples.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

std::string text_of(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first-run demo program on a disc of its own, and a game.toml beside
// the staged tovalin that boots it.
void stage_game(const fs::path &dir) {
    const fs::path exe = fs::path(QV_TOVALIN_EXE).parent_path() / "firstrun" / "disc" / "DEMO.EXE";
    const fs::path root = dir / "disc.root";
    fs::create_directories(root);
    std::ofstream(root / "SYSTEM.CNF", std::ios::binary)
        << "BOOT = cdrom:\\DEMO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    fs::copy_file(exe, root / "DEMO.EXE");
    qvtest::cd::make_iso(root, "QV PROBE", dir / "probe.iso");
    fs::remove_all(root);
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Probe\"\nexe = \"" << exe.string()
                                     << "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                        "text_size = \"00010000\"\nstack_base = \"801FFF00\"\ndisc = \""
                                     << (dir / "probe.iso").string() << "\"\n\n[recompiler]\nseeds = \""
                                     << (dir / "seeds.txt").string() << "\"\n";
}

} // namespace

TEST(SettingFieldsRun, EveryLauncherFieldSurvivesLauncherPassesUnchanged) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    stage_game(tmp.path());
    UserSettings s;
    for (const SettingField &f : setting_fields())
        if (f.launcher && f.written)
            for (int p = 0; p < field_values(f); p++) qvtest::set_sample(f, s, p);
    ASSERT_TRUE(save_user_settings(tmp.file("settings.toml"), s));
    const std::string before = text_of(tmp.file("settings.toml"));
    for (int pass = 1; pass <= 2; pass++) {
        SCOPED_TRACE(pass);
        qvtest::RunningProgram r(
            {qvtest::stage_tovalin(tmp.path()).string(), "--launcher", "--memcard-dir", tmp.path().string()},
            {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy", "LNG_SCRIPT=wait:3;quit",
             std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                 "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"},
            tmp.path(), -1, true);
        ASSERT_EQ(r.wait_exit(60), 0) << r.err();
        ASSERT_NE(r.err().find("quorvalen: launcher closed; exiting.\n"), std::string::npos) << r.err();
    }
    const UserSettings after = load_user_settings(tmp.file("settings.toml"));
    for (const SettingField &f : setting_fields())
        for (int p = 0; p < field_values(f); p++) {
            if (!f.launcher || !f.written) continue;
            EXPECT_TRUE(field_present(f, after, p) && field_value_equal(f, s, after, p))
                << field_key(f, p) << " was " << field_text(f, s, p) << ", now " << field_text(f, after, p);
        }
    EXPECT_EQ(text_of(tmp.file("settings.toml")), before);
}

// Play in the launcher makes the launcher's choices the session's, and
// only those: a value of settings.toml the environment overrides stays
// overridden in the session (here the BIOS kernel-call wish: the file asks
// for HLE, PSX_BIOS_HLE=0 refuses it).
TEST(SettingFieldsRun, AfterPlayTheEnvironmentStillOverridesTheFile) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    qvtest::stage_first_run_game(tmp.path());
    std::ofstream(tmp.file("settings.toml")) << "[video]\nbios_hle = true\n";
    qvtest::RunningProgram r(
        {exe.string(), "--launcher", "--memcard-dir", tmp.path().string()},
        {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy", "PSX_BIOS_HLE=0",
         "LNG_SCRIPT=wait:5;clickitem:PLAY;wait:100000",
         std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
             "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"},
        tmp.path(), -1, true);
    ASSERT_TRUE(r.wait_for("quorvalen: bios_backend=", 90)) << r.err();
    r.stop(SIGTERM);
    EXPECT_NE(r.err().find("quorvalen: bios_backend=LLE (recompiled BIOS)"), std::string::npos) << r.err();
}

// settings.toml's dead zone is the session's, whatever input.ini's
// [controller] deadzone says; the run names the file's value it does not
// use instead of dropping it silently.
TEST(SettingFieldsRun, TheSettingsDeadZoneIsTheSessionsAndInputInisOwnIsNamedUnused) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    qvtest::stage_first_run_game(tmp.path());
    std::ofstream(tmp.file("settings.toml")) << "[controller]\np1_deadzone = 8000\n";
    std::ofstream(tmp.file("input.ini")) << "[controller]\ndeadzone = 5000\n[mapping]\ncross = a\n";
    qvtest::RunningProgram r(
        {exe.string(), "--launcher", "--memcard-dir", tmp.path().string()},
        {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
         "LNG_SCRIPT=wait:5;clickitem:PLAY;wait:100000",
         std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
             "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"},
        tmp.path(), -1, true);
    const std::string line =
        "quorvalen input: input.ini [controller] deadzone 5000 not used: the stick dead zone is the session's (8000)\n";
    EXPECT_TRUE(r.wait_for(line, 90)) << r.err();
    r.stop(SIGTERM);
}
