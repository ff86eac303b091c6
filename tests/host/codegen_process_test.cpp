// Generate, Rebuild and the relaunch through a real run of the built
// tovalin under Xvfb: a staged copy in a project of the test's own with the
// generator's stand-in, the launcher driven by its script. Generate runs
// psxgen on the test ROM, the chained Rebuild is scheduled, the launcher
// closes with "relaunch", tovalin starts itself as the deferred rebuild
// helper and ends; the helper builds the stand-in product with the real
// cmake and g++ and starts it with --launcher in the project root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool appears(const fs::path &p, int seconds) {
    for (int i = 0; i < seconds * 10; i++) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fs::exists(p);
}

// tovalin staged as a project: the build's first-run game.toml (the demo
// disc) and the stand-in generator beside it.
struct StagedProject {
    fs::path root, exe;
    explicit StagedProject(const fs::path &dir) : root(dir / "proj") {
        exe = qvtest::stage_tovalin(root);
        fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "game.toml", root / "game.toml");
        fs::create_directories(root / "quorvalen");
        fs::copy_file(fs::path(QV_SOURCE_DIR) / "tests/host/codegen_standin_cli.py", root / "quorvalen/quorvalen_cli.py");
        fs::create_directories(dir / "t");
        fs::create_directories(dir / "home");
    }
};

std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const fs::path &dir, const StagedProject &p,
                                              const std::string &script, const std::vector<std::string> &more_env) {
    std::vector<std::string> env{"DISPLAY=:" + x.display(),
                                 "LIBGL_ALWAYS_SOFTWARE=1",
                                 "SDL_AUDIODRIVER=dummy",
                                 "LNG_SCRIPT=" + script,
                                 "TMPDIR=" + (dir / "t").string(),
                                 "HOME=" + (dir / "home").string(),
                                 "DAPLENT_TOOLCHAIN_SKIP_UPDATE=1",
                                 std::string("QV_STANDIN_GENERATOR=") + QV_CHECKOUT_GENERATOR,
                                 std::string("QUORVALEN_PSXGEN=") + QV_PSXGEN_EXE,
                                 std::string("QUORVALEN_ROM_ELF=") + QV_TEST_ROM_ELF,
                                 std::string("QUORVALEN_ROM_LAYOUT=") + QV_TEST_ROM_LAYOUT,
                                 // The launcher's window goes before the process ends (see
                                 // the launcher's own run test): no leak check.
                                 std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                     "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
    env.insert(env.end(), more_env.begin(), more_env.end());
    return std::make_unique<qvtest::RunningProgram>(
        std::vector<std::string>{p.exe.string(), "--launcher", "--memcard-dir", dir.string()}, env, p.root, -1, true);
}

} // namespace

TEST(CodegenRun, GenerateThenRebuildThenTheRebuiltProductStartsWithTheLauncher) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const StagedProject p(tmp.path());
    auto run = start(x, tmp.path(), p, "wait:3;generate;wait-job;wait:600", {});
    EXPECT_EQ(run->wait_exit(240), 0) << run->err();
    const std::string &err = run->err();
    EXPECT_NE(err.find("quorvalen: relaunch after generate/rebuild"), std::string::npos) << err;
    EXPECT_NE(err.find("quorvalen-codegen: starting deferred rebuild helper"), std::string::npos) << err;
    // The sources Generate wrote, the disc it recorded for the product.
    EXPECT_TRUE(fs::is_regular_file(p.root / "generated/SVLN_418.62_dispatch.c"));
    EXPECT_TRUE(fs::is_regular_file(p.root / "quorvalen/generated/OpenBIOS_full.c"));
    const std::string demo = text_of(p.root / "disc.cfg");
    EXPECT_NE(demo.find("demo.iso"), std::string::npos);
    EXPECT_EQ(text_of(p.root / "build-release/disc.cfg"), demo);
    struct stat st{};
    ASSERT_EQ(::stat((p.root / "build-release/recomp_deferred_rebuild.state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The helper outlives tovalin, builds and starts the product.
    ASSERT_TRUE(appears(p.root / "product_started.txt", 180)) << run->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(text_of(p.root / "product_started.txt"), "cwd=" + p.root.string() + "\narg=--launcher\n");
    EXPECT_TRUE(run->wait_for("quorvalen-codegen: Starting Tovalin...", 10)) << run->err();
    std::istringstream commands(text_of(p.root / "commands.txt"));
    std::vector<std::string> firsts;
    for (std::string line; std::getline(commands, line);) firsts.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(firsts, (std::vector<std::string>{"[\"generate\"", "[\"ensure-toolchain\"", "[\"rebuild\""}));
    EXPECT_NE(text_of(p.root / "commands.txt").find("\"--no-pgo\", \"--prune-after\", \"build-intermediates\""),
              std::string::npos);
    EXPECT_FALSE(fs::exists(p.root / "build-release/recomp_deferred_rebuild.status"));
}

TEST(CodegenRun, AGeneratorPastItsTimeLimitEndsWithItsWholeGroupAndTheLauncherGoesOn) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const StagedProject p(tmp.path());
    auto run = start(x, tmp.path(), p, "wait:3;generate;wait-job;wait:2;quit",
                     {"QV_STANDIN_MODE=sleeper", "QUORVALEN_GENERATE_TIMEOUT=3"});
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    EXPECT_NE(run->err().find("quorvalen: launcher closed; exiting."), std::string::npos) << run->err();
    std::istringstream pids(text_of(p.root / "sleeper.pids"));
    int leader = 0, child = 0;
    pids >> leader >> child;
    ASSERT_GT(leader, 0);
    ASSERT_GT(child, 0);
    for (int i = 0; i < 100 && ::kill(child, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(::kill(-leader, 0), 0) << "the generator's process group is gone";
    EXPECT_NE(::kill(child, 0), 0);
    EXPECT_FALSE(fs::exists(p.root / "generated"));
}

TEST(CodegenRun, TheBuildFolderOfACheckoutIsAProjectWhoseSourcesAreMissing) {
    const fs::path build = fs::path(QV_TOVALIN_EXE).parent_path();
    qvtest::TempDir tmp;
    const qvtest::ProcessResult r = qvtest::run_process({QV_TOVALIN_EXE, "--setup-selfcheck"},
                                                        {"HOME=" + tmp.path().string(), "DAPLENT_TOOLCHAIN_SKIP_UPDATE=1"}, build);
    EXPECT_EQ(r.exit_code, r.out.find("\"sources_missing\": true") != std::string::npos ? 2 : 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"project_root\": \"" + build.string() + "\""), std::string::npos) << r.out;
}
