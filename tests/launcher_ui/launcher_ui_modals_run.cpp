// The setup wizard and its progress modal in a real run of the built
// tovalin under Xvfb: a staged copy in a project of the test's own with the
// generator's stand-in, which waits on a latch file in generate. The
// launcher is driven by its script (shots, clicks by item label); file
// dialogs are answered by a stand-in "zenity" on PATH; Escape arrives as a
// real X key through xdotool. A probe of "clickitem:" on a text that is not
// shown leaves its "no item labelled" line, which is how a shown text is
// told apart from a missing one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stb_image.h>

#include "host/staged_tovalin.h"
#include "support/codegen_project.h"
#include "support/forged_rom.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kScph1001 = 0x37157331u;

bool appears(const fs::path &p, int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(p);
}

// The staged project: tovalin with its assets, the first-run game.toml, the
// stand-in generator, and a "zenity" that answers each dialog with the
// next line of answers.txt.
struct Project {
    fs::path dir, root, exe;
    explicit Project(const fs::path &d) : dir(d), root(d / "proj") {
        exe = qvtest::stage_tovalin(root);
        fs::create_directory_symlink(fs::path(QV_TOVALIN_EXE).parent_path() / "assets", root / "assets");
        qvtest::stage_first_run_game(root);
        qvtest::make_codegen_project(dir, root, "");
        qvtest::put_file(dir / "fakebin/zenity",
                         "#!/bin/sh\nn=$(cat \"$QV_PICKS/count\" 2>/dev/null || echo 0)\nn=$((n + 1))\n"
                         "echo $n > \"$QV_PICKS/count\"\nsed -n \"${n}p\" \"$QV_PICKS/answers.txt\"\n",
                         true);
    }
    void answers(const std::vector<std::string> &paths) const {
        std::string text;
        for (const std::string &p : paths) text += p + "\n";
        qvtest::put_file(dir / "answers.txt", text);
    }
    std::unique_ptr<qvtest::RunningProgram> start(const qvtest::Xvfb &x, const std::string &script,
                                                  std::vector<std::string> env = {}) const {
        for (const std::string &kv : qvtest::codegen_project_env(dir)) env.push_back(kv);
        for (const std::string &kv : std::vector<std::string>
             {"DISPLAY=:" + x.display(), std::string("LIBGL_ALWAYS_SOFTWARE=1"), std::string("SDL_AUDIODRIVER=dummy"),
              "LNG_SCRIPT=" + script, "QV_PICKS=" + dir.string(), std::string("QV_STANDIN_MODE=latch"),
              std::string("QV_STANDIN_REBUILD=fail"), "PATH=" + (dir / "fakebin").string() + ":/usr/bin:/bin",
              std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                  "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"})
            env.push_back(kv);
        return std::make_unique<qvtest::RunningProgram>(
            std::vector<std::string>{exe.string(), "--launcher", "--memcard-dir", dir.string()}, env, root, -1, true);
    }
};

// The shot decodes at the window's drawable size.
bool shot_ok(const fs::path &png) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (px) stbi_image_free(px);
    return px && w > 0 && h > 0;
}

// A shot's width and height (0, 0 when it does not decode).
std::pair<int, int> shot_size(const fs::path &png) {
    int w = 0, h = 0, n = 0;
    return stbi_info(png.c_str(), &w, &h, &n) ? std::make_pair(w, h) : std::make_pair(0, 0);
}

// The window's size once the test's Escape has gone out.
constexpr int kMarkW = 1000, kMarkH = 740;

// The shots are kept beside the test program, one folder per case.
fs::path shot_dir(const char *test) {
    const fs::path d = fs::path(QV_SHOT_DIR) / test;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

bool shown(const std::string &err, const std::string &label) {
    return err.find("[dbg] clickitem: no item labelled " + label + "\n") == std::string::npos;
}

} // namespace

TEST(LauncherWizardRun, TheWizardShowsEscapeLeavesItOpenAndTheBiosChoiceIsJudged) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const Project p(tmp.path());
    const fs::path forged = tmp.path() / "SCPH1001.BIN", tiny = tmp.path() / "tiny.bin";
    {
        const std::vector<uint8_t> rom = qvtest::forged_rom(kScph1001);
        std::ofstream(forged, std::ios::binary).write(reinterpret_cast<const char *>(rom.data()), std::streamsize(rom.size()));
        std::ofstream(tiny, std::ios::binary) << std::string(100, 'x');
    }
    p.answers({tiny.string(), forged.string()});
    const fs::path shots = shot_dir("wizard");
    const std::string refusal = "BIOS must be exactly 524288 bytes (got 100). Use SCPH1001.BIN.";
    const std::string shot = ";shot:" + shots.string() + "/";
    // Each probe follows a pause: a click lands where the pointer was moved
    // to only once the X server has moved it.
    auto run = p.start(x, "wait:20" + shot + "wizard.png;wait:600" + shot +
                              "escaped.png;clickitem:Setup required;wait:10;clickitem:Browse BIOS;wait:20" + shot +
                              "tiny.png;clickitem:" + refusal + ";clickitem:OpenBIOS;wait:10;clickitem:Browse BIOS;wait:20" +
                              shot + "forged.png;clickitem:" + refusal +
                              ";clickitem:Rebuild required for this BIOS;wait:5;quit");
    ASSERT_TRUE(appears(shots / "wizard.png", 90)) << run->err();
    // Escape as the user's key: the wizard stays, the launcher too.
    const std::string find = "timeout 60 xdotool search --sync --onlyvisible --name ' - Launcher$' > " +
                             (tmp.path() / "wid.txt").string();
    const std::string env = "DISPLAY=:" + x.display() + " ";
    ASSERT_EQ(std::system((env + find).c_str()), 0);
    std::string wid = qvtest::read_text(tmp.path() / "wid.txt");
    wid = wid.substr(0, wid.find('\n'));
    // Then the window is resized: the X server hands the launcher its
    // events in order, so a shot at the new size was taken after the
    // Escape had been read. Both go out while the script still idles
    // before that shot.
    EXPECT_EQ(std::system((env + "xdotool windowfocus --sync " + wid + " key --delay 100 Escape windowsize --sync " +
                           wid + " " + std::to_string(kMarkW) + " " + std::to_string(kMarkH))
                              .c_str()),
              0);
    EXPECT_FALSE(fs::exists(shots / "escaped.png")) << "the key went out before the shot was due";
    EXPECT_EQ(run->wait_exit(120), 0) << run->err();
    const std::string &err = run->err();
    std::ofstream(shots / "err.txt") << err;
    EXPECT_TRUE(shot_ok(shots / "wizard.png"));
    EXPECT_NE(shot_size(shots / "wizard.png"), std::make_pair(kMarkW, kMarkH));
    EXPECT_EQ(shot_size(shots / "escaped.png"), std::make_pair(kMarkW, kMarkH))
        << "the shot after the Escape was taken once the launcher had read it\n" << err;
    // The wizard's heading is still shown after the Escape.
    EXPECT_EQ(err.find("[dbg] clickitem: no item labelled Setup required"), std::string::npos) << err;
    // The 100-byte file: the verifier's refusal, OpenBIOS kept.
    const std::string missing = "[dbg] clickitem: no item labelled ";
    EXPECT_TRUE(shown(err, "OpenBIOS")) << err;
    const size_t first = err.find(missing + refusal + "\n");
    ASSERT_NE(first, std::string::npos) << "the refusal is gone after the 512 KiB image\n" << err;
    EXPECT_EQ(err.find(missing + refusal + "\n", first + 1), std::string::npos) << "it was shown for the 100-byte file";
    // The 512 KiB image with the expected CRC is taken; this build has no
    // backend for it, so the wizard asks for the rebuild that adds one.
    EXPECT_TRUE(shown(err, "Rebuild required for this BIOS")) << err;
    EXPECT_TRUE(shot_ok(shots / "forged.png"));
}

TEST(LauncherWizardRun, GenerateShowsTheProgressModalUntilTheLatchOpens) {
    // Tall enough that the wizard's generate step is on screen below the
    // disc's verdict block.
    qvtest::Xvfb x("1024x1200x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const Project p(tmp.path());
    // Released, the stand-in refuses the disc: the job ends and the wizard
    // shows why.
    const std::string working = "Please wait \xE2\x80\x94 Tovalin demo is working. Do not close this window.";
    const std::string refused = "Disc verification failed: Disc hash mismatch: not the expected dump";
    const fs::path shots = shot_dir("progress");
    auto run = p.start(x,
                       "size:900x1150;wait:20;clickitem:Generate & rebuild\xE2\x80\xA6;wait:60;shot:" +
                           (shots / "progress.png").string() + ";clickitem:" + working + ";wait-job;wait:30;shot:" +
                           (shots / "after.png").string() + ";clickitem:" + refused + ";quit",
                       {"QV_STANDIN_LATCH_THEN=wrong-dump"});
    ASSERT_TRUE(appears(shots / "progress.png", 120)) << run->err();
    EXPECT_TRUE(shot_ok(shots / "progress.png"));
    EXPECT_FALSE(fs::exists(shots / "after.png")) << "the job waits on the latch";
    qvtest::put_file(p.root / "release", "");
    EXPECT_EQ(run->wait_exit(180), 0) << run->err();
    std::ofstream(shots / "err.txt") << run->err();
    EXPECT_TRUE(fs::exists(shots / "after.png"));
    EXPECT_TRUE(shown(run->err(), working)) << "the progress modal showed while the latch held\n" << run->err();
    EXPECT_TRUE(shown(run->err(), refused)) << "the wizard came back with the job's failure\n" << run->err();
    EXPECT_NE(qvtest::read_text(p.root / "commands.txt").find("[\"generate\""), std::string::npos);
}
