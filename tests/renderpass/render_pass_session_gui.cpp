// Render passes end to end in a real windowed run under Xvfb: a build of
// tovalin with the "rp.scene" mod plugin compiled in boots the rp_scene
// guest game from its disc; the mods folder selects the plugin's package,
// so the mod runtime commits it, its activation asks for blending in hold
// mode, and its VBlank callback makes a generated frame with a pass each
// VBlank (the game's own drawing routine again, the camera moved
// sideways). The display is said to run at 120 Hz, so each VBlank has an
// in-between present the generations fill. The flip tracker promotes the
// generations and the window shows them; a dumped generation's pass
// capture differs from its real picture only inside the plane the camera
// moved; the transaction's own check of the whole machine around each pass
// finds no change; and the machine at the report's VBlank is the one a run
// without passes reaches. Asked for, the render thread is not started while
// blending presents (the run says so). The pass budget setting reaches the
// plan. The plan gives passes only the idle time of the presents, so a
// loaded host plans fewer: the plugin keeps the run going past its first
// report VBlank until it has seen a few promotions and generated presents
// (or a time limit passed), and the run without passes reports at the VBlank
// the run with them did.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cases_fg_plane.h"
#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kGameId[] = "rp-scene";

void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The game's disc beside dir (made once: the image records when it was
// made, and the game reads its directory), its game.toml with an id, and
// the plugin's package selected in the mods folder; tovalin with the plugin
// staged beside them.
fs::path stage(const fs::path &dir) {
    const fs::path exe = fs::path(QV_GUEST_DIR) / "rp_scene.exe";
    const fs::path iso = dir.parent_path() / "rp_scene.iso";
    if (!fs::exists(iso)) {
        const fs::path root = dir.parent_path() / "disc.root";
        fs::create_directories(root);
        write_text(root / "SYSTEM.CNF",
                   "BOOT = cdrom:\\RPSCENE.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
        fs::copy_file(exe, root / "RPSCENE.EXE");
        qvtest::cd::make_iso(root, "QV RPSCENE", iso);
        fs::remove_all(root);
    }
    write_text(dir / "game.toml", "[game]\nname = \"Render pass scene\"\nid = \"" + std::string(kGameId) +
                                      "\"\nexe = \"" + exe.string() +
                                      "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                      "text_size = \"00010000\"\nstack_base = \"801FFF00\"\ndisc = \"" +
                                      iso.string() + "\"\n\n[recompiler]\nseeds = \"" +
                                      (dir / "seeds.txt").string() + "\"\n");
    write_text(dir / "mods" / "installed" / "rp-scene" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"rp-scene\"\nversion = \"1.0.0\"\nname = \"Render pass scene\"\n\n"
               "[[target]]\ngame_id = \"" +
                   std::string(kGameId) +
                   "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n"
                   "[[plugin]]\nfeature = \"main\"\nid = \"rp.scene\"\n");
    write_text(dir / "mods" / "state.toml",
               "format_version = 2\n\n[[feature]]\npackage_id = \"rp-scene\"\nid = \"main\"\nenabled = true\n");
    return qvtest::stage_tovalin(dir, true, QV_TOVALIN_RP_SCENE_EXE);
}

struct Report {
    std::string out;        // the run's standard output and error
    std::string hash;       // the machine hash at the report's VBlank
    unsigned long long vblank = 0, verified = 0, mismatches = 0;
    unsigned long long passes = 0, generated = 0, aborted = 0, leaks = 0, plans = 0, promotions = 0, presents = 0,
                       budget = 0;
    bool found = false;
};

// One windowed run until the plugin's report, at VBlank report_at or later
// (QV_RP_WANT); env: the case's settings. Every run is staged afresh in the
// same folder, so runs that are compared differ only in their settings.
Report run(const qvtest::Xvfb &x, const fs::path &dir, const std::vector<std::string> &env,
           unsigned long long report_at = 300) {
    fs::remove_all(dir);
    const fs::path exe = stage(dir);
    std::vector<std::string> e{"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                               "PSX_HOST_REFRESH_HZ=120", "QV_RP_REPORT_VBLANK=" + std::to_string(report_at),
                               std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                   "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"};
    e.insert(e.end(), env.begin(), env.end());
    qvtest::RunningProgram r({exe.string(), "--no-launcher", "--renderer", "opengl", "--memcard-dir", dir.string()},
                             e, dir, -1, true);
    Report rep;
    // The plugin's own time limit for the counts is 150 s from the first
    // VBlank; this one is above it.
    const bool reported = r.wait_for("rp-plugin: vblank ", 300) && r.wait_for("budget", 10) &&
                          r.wait_for("%\n", 10);
    r.stop(SIGTERM);
    rep.out = r.err();
    if (!reported) return rep;
    const size_t at = rep.out.find("rp-plugin: vblank ");
    char hash[32] = {};
    rep.found = std::sscanf(rep.out.c_str() + at,
                            "rp-plugin: vblank %llu: machine hash %16[0-9a-f]; passes %llu (generated %llu, aborted "
                            "%llu, leaks %llu), plans %llu, promotions %llu, generated presents %llu, verified %llu "
                            "(mismatches %llu), budget %llu%%",
                            &rep.vblank, hash, &rep.passes, &rep.generated, &rep.aborted, &rep.leaks, &rep.plans,
                            &rep.promotions, &rep.presents, &rep.verified, &rep.mismatches, &rep.budget) == 12;
    rep.hash = hash;
    return rep;
}

class RenderPassRun : public testing::Test {
  protected:
    void SetUp() override {
        for (const char *name : {"PSX_RENDER_PASS_BUDGET", "PSX_RENDER_PASS_REFUSE", "PSX_RENDER_PASS_VERIFY",
                                 "PSX_RENDER_PASS_WATCHDOG", "PSX_RENDER_THREAD", "QV_RP_PASSES", "QV_RP_DUMP_DIR"})
            unsetenv(name);
        ASSERT_FALSE(x_.display().empty()) << x_.err();
    }
    qvtest::Xvfb x_;
};

std::vector<uint8_t> load_rgb(const fs::path &path, int *w, int *h) {
    std::vector<uint8_t> rgb;
    unsigned char *px = stbi_load(path.string().c_str(), w, h, nullptr, 3);
    if (px) rgb.assign(px, px + size_t(*w) * size_t(*h) * 3);
    stbi_image_free(px);
    return rgb;
}

TEST_F(RenderPassRun, GeneratedFramesArePromotedShownAndLeaveTheMachineAsARunWithout) {
    const std::string thread = "PSX_RENDER_THREAD=0";
    qvtest::TempDir tmp;
    const fs::path dumps = tmp.path() / "dumps";
    fs::create_directories(dumps);
    const Report with = run(x_, tmp.path() / "run",
                            {thread, "QV_RP_WANT=3", "PSX_RENDER_PASS_VERIFY=1", "QV_RP_DUMP_DIR=" + dumps.string()});
    ASSERT_TRUE(with.found) << with.out;
    EXPECT_NE(with.out.find("quorvalen: mod plan committed: 1 package(s)"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find("quorvalen: GL temporal frame blending enabled: 120.0 presents/s"), std::string::npos)
        << with.out;
    EXPECT_NE(with.out.find("hold, in-between frames from render passes"), std::string::npos) << with.out;
    EXPECT_EQ(with.out.find("PSX_RENDER_PASS settings not used"), std::string::npos) << with.out;
    // Passes ran and made generations; the flip tracker promoted them and
    // the presents of their intervals showed them.
    EXPECT_GT(with.passes, 0u) << with.out;
    EXPECT_GT(with.generated, 0u) << with.out;
    EXPECT_EQ(with.aborted, 0u) << with.out;
    EXPECT_EQ(with.leaks, 0u) << with.out;
    EXPECT_GT(with.plans, 0u) << with.out;
    EXPECT_GT(with.promotions, 0u) << with.out;
    EXPECT_GT(with.presents, 0u) << with.out;
    EXPECT_EQ(with.budget, 80u) << "the default budget";
    // The whole machine (CPU record, RAM, scratchpad, devices, VRAM) is the
    // same after each pass as before it.
    EXPECT_GT(with.verified, 0u) << with.out;
    EXPECT_EQ(with.mismatches, 0u) << with.out;
    EXPECT_EQ(with.out.find("RENDER PASS VERIFY mismatch"), std::string::npos) << with.out;

    const Report without = run(x_, tmp.path() / "run", {thread, "QV_RP_PASSES=0"}, with.vblank);
    ASSERT_TRUE(without.found) << without.out;
    EXPECT_EQ(without.vblank, with.vblank);
    EXPECT_EQ(without.passes, 0u);
    EXPECT_EQ(with.hash, without.hash) << "the machine after the passes\n" << with.out << "\n" << without.out;

    // A promoted generation's dump: capture 0 is the real frame the pass
    // began from, the next the pass's picture under the moved camera. They
    // differ, and only within the plane's rows as the two cameras see it
    // (the background rows above and below are the same). The dump's top
    // row is the screen's top row.
    const fs::path first = dumps / "g000_00_a00000.png";
    ASSERT_TRUE(fs::exists(first)) << with.out;
    fs::path pass_picture;
    for (const auto &entry : fs::directory_iterator(dumps))
        if (entry.path().filename().string().rfind("g000_01_a", 0) == 0) pass_picture = entry.path();
    ASSERT_FALSE(pass_picture.empty()) << "the pass's capture";
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    const std::vector<uint8_t> real = load_rgb(first, &w0, &h0), gen = load_rgb(pass_picture, &w1, &h1);
    ASSERT_FALSE(real.empty());
    ASSERT_EQ(w0, w1);
    ASSERT_EQ(h0, h1);
    // The plane's rows on screen: the nearest row of corners is lowest.
    const double sy0 = QV_FGP_OFY / 65536.0 + double(QV_FGP_FOCAL) * QV_FGP_Y0 / QV_FGP_Z0;
    const int z1 = QV_FGP_Z0 + QV_FGP_CELLS * QV_FGP_DZ;
    const double sy1 = QV_FGP_OFY / 65536.0 + double(QV_FGP_FOCAL) * (QV_FGP_Y0 + QV_FGP_CELLS * QV_FGP_DY) / z1;
    const double scale = double(h0) / QV_FGP_H;
    size_t differing = 0, outside = 0;
    double first_row = QV_FGP_H, last_row = 0;
    for (int y = 0; y < h0; y++)
        for (int x = 0; x < w0; x++) {
            const size_t i = (size_t(y) * w0 + x) * 3;
            const bool same = real[i] == gen[i] && real[i + 1] == gen[i + 1] && real[i + 2] == gen[i + 2];
            if (same) continue;
            differing++;
            const double row = y / scale;
            if (row < sy0 - 2 || row > sy1 + 2) outside++;
            first_row = std::min(first_row, row);
            last_row = std::max(last_row, row);
        }
    EXPECT_GT(differing, size_t(w0) * h0 / 100) << "the moved camera shows";
    EXPECT_EQ(outside, 0u) << "rows outside the plane are the same: the plane spans " << sy0 << ".." << sy1
                           << ", the pictures differ in " << first_row << ".." << last_row;
}

// Blending presents on the emulation thread, so the render thread asked
// for is refused and the run says so at its first VBlank. The passes of
// such a run are the ones above (the render thread stays off), so this run
// only lasts until the message.
TEST_F(RenderPassRun, TheRenderThreadIsRefusedWhileBlending) {
    qvtest::TempDir tmp;
    const fs::path dir = tmp.path() / "run";
    const fs::path exe = stage(dir);
    qvtest::RunningProgram r({exe.string(), "--no-launcher", "--renderer", "opengl", "--memcard-dir", dir.string()},
                             {"DISPLAY=:" + x_.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                              "PSX_HOST_REFRESH_HZ=120", "PSX_RENDER_THREAD=1",
                              std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                  "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"},
                             dir, -1, true);
    const bool said = r.wait_for("quorvalen: render thread requested but not started", 240);
    r.stop(SIGTERM);
    EXPECT_TRUE(said) << r.err();
    EXPECT_NE(r.err().find("hold, in-between frames from render passes"), std::string::npos) << r.err();
    EXPECT_EQ(r.err().find("quorvalen: render thread on"), std::string::npos) << r.err();
}

// The generated frames' budget reaches the plan of a real run: a value in
// range is taken, one outside it gives the default.
TEST_F(RenderPassRun, TheBudgetSettingIsTheOneThePlanUses) {
    const struct {
        const char *value;
        unsigned long long percent;
    } cases[] = {{"50", 50}, {"101", 80}};
    for (const auto &c : cases) {
        qvtest::TempDir tmp;
        const Report r = run(x_, tmp.path() / "run", {std::string("PSX_RENDER_PASS_BUDGET=") + c.value});
        ASSERT_TRUE(r.found) << c.value << "\n" << r.out;
        EXPECT_EQ(r.budget, c.percent) << c.value;
        EXPECT_EQ(r.out.find("PSX_RENDER_PASS settings not used"), std::string::npos) << r.out;
    }
}

} // namespace
