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
#include "support/codegen_project.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using qvtest::read_text;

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
        qvtest::stage_first_run_game(root);
        qvtest::make_codegen_project(dir, root, "");
    }
};

std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const fs::path &dir, const fs::path &exe,
                                              const fs::path &root, const std::string &script,
                                              const std::vector<std::string> &more_env) {
    std::vector<std::string> env = qvtest::codegen_project_env(dir);
    for (const std::string &kv : {"DISPLAY=:" + x.display(), std::string("LIBGL_ALWAYS_SOFTWARE=1"),
                                  std::string("SDL_AUDIODRIVER=dummy"), "LNG_SCRIPT=" + script,
                                  // The launcher's window goes before the process ends (see
                                  // the launcher's own run test): no leak check.
                                  std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                      "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"})
        env.push_back(kv);
    env.insert(env.end(), more_env.begin(), more_env.end());
    return std::make_unique<qvtest::RunningProgram>(
        std::vector<std::string>{exe.string(), "--launcher", "--memcard-dir", dir.string()}, env, root, -1, true);
}

std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const fs::path &dir, const StagedProject &p,
                                              const std::string &script, const std::vector<std::string> &more_env) {
    return start(x, dir, p.exe, p.root, script, more_env);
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
    const std::string demo = read_text(p.root / "disc.cfg");
    EXPECT_NE(demo.find("demo.iso"), std::string::npos);
    EXPECT_EQ(read_text(p.root / "build-release/disc.cfg"), demo);
    struct stat st{};
    ASSERT_EQ(::stat((p.root / "build-release/recomp_deferred_rebuild.state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The helper outlives tovalin, builds and starts the product.
    ASSERT_TRUE(appears(p.root / "product_started.txt", 180)) << run->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(read_text(p.root / "product_started.txt"), "cwd=" + p.root.string() + "\narg=--launcher\n");
    EXPECT_TRUE(run->wait_for("quorvalen-codegen: Starting Tovalin...", 10)) << run->err();
    std::istringstream commands(read_text(p.root / "commands.txt"));
    std::vector<std::string> firsts;
    for (std::string line; std::getline(commands, line);) firsts.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(firsts, (std::vector<std::string>{"[\"generate\"", "[\"ensure-toolchain\"", "[\"rebuild\""}));
    EXPECT_NE(read_text(p.root / "commands.txt").find("\"--no-pgo\", \"--prune-after\", \"build-intermediates\""),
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
    EXPECT_TRUE(qvtest::sleeper_group_gone(qvtest::read_sleeper_pids(p.root / "sleeper.pids")))
        << "the generator's process group is gone";
    EXPECT_FALSE(fs::exists(p.root / "generated"));
}

TEST(CodegenRun, TheBuildFolderOfACheckoutIsAProjectWhoseSourcesAreMissing) {
    const fs::path build = fs::path(QV_TOVALIN_EXE).parent_path();
    qvtest::TempDir tmp;
    const qvtest::ProcessResult r = qvtest::run_process({QV_TOVALIN_EXE, "--setup-selfcheck"},
                                                        {"HOME=" + tmp.path().string(), "DAPLENT_TOOLCHAIN_SKIP_UPDATE=1"}, build);
    // Nothing generates into the build folder (the tests use projects of
    // their own), so its sources are missing: exit 2.
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("\"sources_missing\": true"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"project_root\": \"" + build.string() + "\""), std::string::npos) << r.out;
}

TEST(CodegenRun, TheCheckoutBuildGeneratesSourcesWithNoRebuildToFollow) {
    // A copy of the build folder as it is after a checkout's build: tovalin,
    // its first-run game.toml, the checkout's generator and the CMake cache
    // (Generate in the build folder itself would leave it complete).
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path build = fs::path(QV_TOVALIN_EXE).parent_path(), root = tmp.path() / "checkout";
    const fs::path exe = qvtest::stage_tovalin(root);
    qvtest::make_codegen_project(tmp.path(), root, qvtest::read_text(build / "game.toml"));
    // The demo's files, which that game.toml names relative to itself.
    for (const char *folder : {"demo", "firstrun"}) fs::create_directory_symlink(build / folder, root / folder);
    fs::copy_file(QV_CHECKOUT_GENERATOR, root / "quorvalen/quorvalen_cli.py", fs::copy_options::overwrite_existing);
    fs::copy_file(build / "CMakeCache.txt", root / "CMakeCache.txt");
    auto run = start(x, tmp.path(), exe, root, "wait:3;generate;wait-job;wait:2;quit", {});
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &err = run->err();
    EXPECT_NE(err.find("quorvalen-codegen: " + root.string() +
                       " is a CMake build folder: Generate writes its sources there, but there is no product to "
                       "rebuild"),
              std::string::npos)
        << err;
    // The sources are there; no rebuild was scheduled, nothing relaunched.
    EXPECT_TRUE(fs::is_regular_file(root / "generated/SVLN_418.62_dispatch.c"));
    EXPECT_TRUE(fs::is_regular_file(root / "quorvalen/generated/OpenBIOS_dispatch.c"));
    EXPECT_EQ(err.find("relaunch after generate/rebuild"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "build-release"));
    EXPECT_NE(err.find("quorvalen: launcher closed; exiting."), std::string::npos) << err;
}

TEST(CodegenRun, WithNoPythonGenerateReachesTheDownloadWhichTheShippedManifestRefusesUnasked) {
    // No python3, cmake or compiler on PATH: Generate goes to the toolchain
    // download, and the manifest the build ships (placeholder addresses, no
    // SHA-256) stops it before any request (the in-process release server
    // tests count the requests).
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const StagedProject p(tmp.path());
    fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "toolchain-release.json", p.root / "toolchain-release.json");
    const fs::path bin = tmp.path() / "bin";
    fs::create_directories(bin);
    // Inherited, not added: a second PATH entry would not replace the first.
    const qvtest::ScopedEnv path("PATH", bin.c_str());
    auto run = start(x, tmp.path(), p, "wait:3;generate;wait-job;wait:2;quit", {});
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &err = run->err();
    EXPECT_NE(err.find("quorvalen-codegen: no toolchain download: toolchain release manifest " +
                       (p.root / "toolchain-release.json").string() +
                       " names the placeholder host releases.tovalin.invalid: no toolchain release is published for "
                       "this build"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(p.root / "generated")) << "the generator never ran";
    EXPECT_FALSE(fs::exists(p.root / "commands.txt"));
}
