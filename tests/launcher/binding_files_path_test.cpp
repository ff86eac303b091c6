// A tovalin started through PATH from another folder reads and writes the
// binding files beside itself, in the launcher and in the session.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(BindingFiles, TovalinStartedThroughPathUsesTheFilesBesideIt) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir home, elsewhere;
    qvtest::stage_tovalin(home.path());
    qvtest::stage_first_run_game(home.path());
    // The shell finds tovalin on PATH and starts it with argv[0] "tovalin".
    qvtest::RunningProgram run(
        {"/bin/sh", "-c", "exec tovalin --launcher --memcard-dir \"$0\"", elsewhere.path().string()},
        {"PATH=" + home.path().string() + ":/usr/bin:/bin", "DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1",
         "SDL_AUDIODRIVER=dummy", "LNG_SCRIPT=wait:3;key:return",
         std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
             "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"},
        elsewhere.path(), -1, true);
    ASSERT_TRUE(run.wait_for("tty: demo: drawing\n", 120)) << run.err();
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();
    const std::string ini = home.file("keybinds.ini").string();
    EXPECT_TRUE(fs::exists(ini)) << "created by the launcher's store";
    EXPECT_NE(run.err().find("[Keybinds] Loaded " + ini + "\n"), std::string::npos) << "the session's reader";
    EXPECT_TRUE(fs::exists(home.file("input.ini")));
    EXPECT_FALSE(fs::exists(elsewhere.file("keybinds.ini")));
    EXPECT_FALSE(fs::exists(elsewhere.file("input.ini")));
}

} // namespace
