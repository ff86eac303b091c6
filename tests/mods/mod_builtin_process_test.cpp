// The built-in mods in the real program: the packages bundled beside
// tovalin, enabled through mods/state.toml, change the run: 8 MiB of RAM
// for a program on the bundled BIOS, the OpenGL renderer's internal scale
// and anti-aliasing, the loading choices, and a config.yaml texture pack
// loaded at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "hdtex/duck_pack_fixture.h"
#include "host/bios_disc.h"
#include "host/staged_tovalin.h"
#include "support/hostile_images.h"
#include "support/running_program.h"
#include "support/test_support.h"
#include "support/window_picture.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuildDir = fs::path(QV_TOVALIN_EXE).parent_path();

void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The bundled packages as the build stages them, beside the run's tovalin,
// with a state.toml enabling one feature (with its values and resources).
void bundled_mods(const fs::path &run_dir, const std::string &package, const std::string &feature,
                  const std::string &tables = "") {
    fs::create_directories(run_dir / "mods");
    fs::copy(kBuildDir / "mods" / "bundled", run_dir / "mods" / "bundled", fs::copy_options::recursive);
    write_text(run_dir / "mods" / "state.toml", "format_version = 2\n\n[[feature]]\npackage_id = \"" + package +
                                                    "\"\nid = \"" + feature + "\"\nenabled = true\n" + tables);
}

TEST(ModBuiltinProcess, TheBundled8MbRamFeatureGivesTheProgramItsUpperRam) {
    struct Case {
        bool enabled;
        const char *line;
    } cases[] = {
        {false, "tty: ram8: low 22222222 high 22222222\n"}, // 0x80200100 mirrors 0x80000100
        {true, "tty: ram8: low 11111111 high 22222222\n"},
    };
    for (const Case &c : cases) {
        qvtest::TempDir tmp;
        if (c.enabled) bundled_mods(tmp.file("run"), "psx.enhancement.8mb-ram", "8mb-ram");
        const qvtest::ProcessResult r = qvtest::boot_bios_program(tmp, "ram8", qvtest::BiosRun::interpreted);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.enabled << "\n" << r.err;
        if (c.enabled) {
            EXPECT_NE(r.out.find("quorvalen: mod plan committed: 1 package(s)"), std::string::npos) << r.out;
        }
    }
}

// The first-run demo beside the staged tovalin, with its game.toml.
fs::path stage_demo(const fs::path &dir) {
    write_text(dir / "game.toml", "[game]\nname = \"Tovalin demo\"\nexe = \"" +
                                      (kBuildDir / "firstrun" / "disc" / "DEMO.EXE").string() +
                                      "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                      "text_size = \"00010000\"\nstack_base = \"801FFF00\"\ndisc = \"" +
                                      (kBuildDir / "demo" / "demo.iso").string() + "\"\n\n[recompiler]\nseeds = \"" +
                                      (dir / "seeds.txt").string() + "\"\n");
    return qvtest::stage_tovalin(dir);
}

TEST(ModBuiltinProcess, TheInternalResolutionFeatureSetsTheOpenGlScale) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    bundled_mods(tmp.path(), "psx.enhancement.internal-resolution", "internal-resolution",
                 "[feature.values]\nresolution = \"2x\"\n");
    const fs::path exe = stage_demo(tmp.path());
    qvtest::RunningProgram r({exe.string(), "--renderer", "opengl", "--no-launcher", "--memcard-dir",
                              tmp.path().string()},
                             {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy"},
                             tmp.path(), -1, true);
    EXPECT_TRUE(r.wait_for("quorvalen: GL GPU pipeline ready", 90)) << r.err();
    EXPECT_TRUE(r.wait_for("\n", 5));
    r.stop(SIGTERM);
    const std::string out = r.err();
    EXPECT_NE(out.find("quorvalen: host enhancements: Internal Resolution 2x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("internal scale 2x"), std::string::npos) << out;
}

// A window's picture of the first-run demo by colour: its field (0x602010
// as GP0 takes it), its square (0x20D0F8), pixels of neither, and among
// those the ones whose every channel lies strictly between the two, as a
// blend of them does.
struct DemoColours {
    long total = 0, field = 0, square = 0, other = 0, between = 0;
    double scale = 0; // window pixels per display pixel
};
DemoColours demo_colours(const qvtest::Picture &p) {
    static const uint8_t kField[3] = {0x10, 0x20, 0x60}, kSquare[3] = {0xF8, 0xD0, 0x20};
    DemoColours c;
    c.total = long(p.rgb.size() / 3);
    c.scale = std::min(p.w / 320.0, p.h / 240.0);
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
        const uint8_t *px = &p.rgb[i];
        if (std::equal(kField, kField + 3, px)) {
            c.field++;
        } else if (std::equal(kSquare, kSquare + 3, px)) {
            c.square++;
        } else {
            c.other++;
            bool between = true;
            for (int k = 0; k < 3; k++)
                between &= px[k] > std::min(kField[k], kSquare[k]) && px[k] < std::max(kField[k], kSquare[k]);
            c.between += between;
        }
    }
    return c;
}

// The anti-aliasing the "tovalin.qol" feature chooses is the one the OpenGL
// picture is drawn with. Scaled sharply (the image-filtering feature), the
// demo's picture has only its two colours when the mode is "off"; FXAA
// blends them along the square's edges.
TEST(ModBuiltinProcess, TheAntiAliasingFeatureChangesTheEdgesOfTheOpenGlPicture) {
    const char kTitle[] = "tovalin anti-aliasing probe";
    const int kSide = 48; // the demo's square, in display pixels
    std::map<std::string, DemoColours> seen;
    for (const char *mode : {"off", "fxaa"}) {
        SCOPED_TRACE(mode);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        const std::string display = ":" + x.display();
        qvtest::TempDir tmp;
        bundled_mods(tmp.path(), "tovalin.qol", "anti-aliasing",
                     std::string("[feature.values]\nmode = \"") + mode +
                         "\"\n\n[[feature]]\npackage_id = \"psx.enhancement.image-filtering\"\nid = "
                         "\"image-filtering\"\nenabled = true\n[feature.values]\nsmoothing = \"sharp\"\n");
        const fs::path exe = stage_demo(tmp.path());
        qvtest::RunningProgram r({exe.string(), "--renderer", "opengl", "--no-launcher", "--window-title", kTitle,
                                  "--memcard-dir", tmp.path().string()},
                                 {"DISPLAY=" + display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                  std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                      "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"},
                                 tmp.path(), -1, true);
        ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 90)) << r.err();
        ASSERT_EQ(qvtest::x11_probe(display, {"wait", kTitle, "30"}), 0);
        // A grab counts once the demo's picture fills the window: the field
        // and the square cover 99% of it. Before that the window may show
        // a frame of the start-up or of its scaling.
        bool settled = false;
        for (int tries = 0; tries < 100 && !settled; tries++) {
            seen[mode] = demo_colours(qvtest::grab_window(display, kTitle, tmp.file("grab.ppm")));
            const DemoColours &c = seen[mode];
            settled = c.square > 0 && c.field + c.square >= c.total * 99 / 100;
            // Reading its output meanwhile keeps the program from blocking on it.
            r.wait_for("\x01 never printed", 0);
            if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(settled) << "the demo's picture never filled the window";
        EXPECT_EQ(r.stop(SIGTERM), 0);
        EXPECT_NE(r.err().find("quorvalen: host enhancements: Image Filtering\n"), std::string::npos) << r.err();
    }
    EXPECT_EQ(seen["off"].other, 0) << "no anti-aliasing: two colours only";
    // FXAA blends across all four of the square's edges, at least on one
    // side of each: its perimeter, counted in window pixels.
    EXPECT_GE(seen["fxaa"].between, long(4 * kSide * seen["fxaa"].scale)) << "FXAA blends the square's edges";
}

// Each feature as the session's start-up says it took effect.
TEST(ModBuiltinProcess, TheBundledFeaturesChangeTheSession) {
    struct Case {
        const char *package, *feature, *tables, *line;
    } cases[] = {
        {"psx.enhancement.cd-speed", "cd-speed", "", "quorvalen: disc speed divisor=4 (applied post-BIOS"},
        {"psx.enhancement.cd-speed", "cd-speed", "[feature.values]\ninstant = \"true\"\n",
         "quorvalen: disc speed divisor=0 (applied post-BIOS, instant budget 32/frame)"},
        {"tovalin.qol", "loading", "", "quorvalen: disc speed divisor=2 (applied post-BIOS"},
        {"psx.enhancement.fast-loading", "fast-loading", "",
         "quorvalen: mod selected 4x load acceleration (0 release frames)\n"},
        {"psx.enhancement.fast-loading", "fast-loading", "[feature.values]\nmultiplier = \"8\"\n",
         "quorvalen: mod selected 8x load acceleration (0 release frames)\n"},
        {"psx.enhancement.fast-loading", "fast-loading", "[feature.values]\nuncapped = \"true\"\n",
         "quorvalen: mod selected uncapped load acceleration (0 release frames)\n"},
        {"psx.feature.rewind", "rewind", "", "quorvalen: host enhancements: Rewind\n"},
        {"psx.enhancement.crt-filter", "crt-filter", "", "quorvalen: host enhancements: CRT Filter\n"},
        {"psx.enhancement.pgxp", "pgxp", "", "quorvalen: geometry correction on"},
        {"psx.enhancement.image-filtering", "image-filtering", "", "quorvalen: host enhancements: Image Filtering\n"},
        {"psx.enhancement.enhanced-audio", "enhanced-audio", "", "quorvalen: host enhancements: Enhanced Audio\n"},
        {"psx.enhancement.bezel", "bezel", "", "quorvalen: bezel artwork enabled with no image selected\n"},
        {"tovalin.qol", "widescreen", "",
         "quorvalen: mod selected fixed display aspect 16:9\nquorvalen: mod selected adaptive display aspect "
         "(initial 16:9, range 4:3 through 21:9)\n"},
        {"tovalin.qol", "smooth-motion", "",
         "quorvalen: mod selected display-refresh presentation-only temporal blending"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.package) + "/" + c.feature);
        qvtest::TempDir tmp;
        bundled_mods(tmp.path(), c.package, c.feature, c.tables);
        const fs::path exe = stage_demo(tmp.path());
        qvtest::RunningProgram r({exe.string(), "--headless", "--memcard-dir", tmp.path().string()}, {},
                                 tmp.path(), -1, true);
        EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
        r.stop(SIGTERM);
        EXPECT_NE(r.err().find(c.line), std::string::npos) << r.err();
    }
}

TEST(ModBuiltinProcess, TheBezelFeatureTakesTheChosenImage) {
    qvtest::TempDir tmp;
    const fs::path art = tmp.file("art.png");
    hdtest::put(art, hdtest::png_rgba(16, 16, 3));
    bundled_mods(tmp.path(), "psx.enhancement.bezel", "bezel", "[feature.resources]\nartwork = \"" + art.string() + "\"\n");
    const fs::path exe = stage_demo(tmp.path());
    qvtest::RunningProgram r({exe.string(), "--headless", "--memcard-dir", tmp.path().string()}, {}, tmp.path(), -1,
                             true);
    EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    r.stop(SIGTERM);
    EXPECT_NE(r.err().find("quorvalen: mod selected bezel artwork " + art.string() + "\n"), std::string::npos)
        << r.err();
}

// Under OpenGL the chosen image is loaded: a good PNG is taken at its size;
// a file that is not a PNG or JPEG, or would overrun the decoder or ask it
// for gigabytes, is refused with the reason and the game runs on.
TEST(ModBuiltinProcess, TheBezelLoaderTakesAGoodImageAndRefusesAHostileOne) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    std::vector<qvtest::HostileImage> cases = qvtest::hostile_images();
    cases.insert(cases.begin(), {"a 16 x 16 PNG", hdtest::png_rgba(16, 16, 3)});
    for (const qvtest::HostileImage &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        const fs::path art = tmp.file("art.png");
        hdtest::put(art, c.bytes);
        bundled_mods(tmp.path(), "psx.enhancement.bezel", "bezel",
                     "[feature.resources]\nartwork = \"" + art.string() + "\"\n");
        const fs::path exe = stage_demo(tmp.path());
        qvtest::RunningProgram r({exe.string(), "--renderer", "opengl", "--no-launcher", "--memcard-dir",
                                  tmp.path().string()},
                                 {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                  std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                      "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"},
                                 tmp.path(), -1, true);
        const bool good = &c == &cases.front();
        const std::string line = good ? "quorvalen: bezel artwork 16x16 from " + art.string() + "\n"
                                      : "quorvalen: bezel artwork not loaded: " + art.string() + " (";
        EXPECT_TRUE(r.wait_for(line, 90)) << r.err();
        EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
        EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    }
}

TEST(ModBuiltinProcess, TheHdTexturesFeatureLoadsTheChosenPackAtStart) {
    qvtest::TempDir tmp;
    const fs::path pack = tmp.file("pack");
    for (uint64_t h : {1u, 2u}) hdtest::put(pack / "replacements" / (ducktest::name(h) + ".png"), hdtest::png_rgba(32, 32, 7));
    hdtest::put_text(pack / "config.yaml", "ReplacementScaleLinearFilter: true\n");
    // Declared for the game, so the check the commit makes finds the pack.
    hdtest::put_text(pack / "texture-pack.toml", "game_ids = [\"tovalin\"]\n");
    bundled_mods(tmp.path(), "psx.enhancement.hd-textures", "hd-textures",
                 "[feature.resources]\npack = \"" + pack.string() + "\"\n");
    const fs::path exe = stage_demo(tmp.path());
    qvtest::RunningProgram r({exe.string(), "--headless", "--memcard-dir", tmp.path().string()}, {}, tmp.path(), -1,
                             true);
    EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    r.stop(SIGTERM);
    const std::string out = r.err();
    EXPECT_NE(out.find("quorvalen: texture pack '" + pack.string() + "': 2 replacements, 0 ambiguous, 0 ignored\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quorvalen: HD textures: " + pack.string() + " (replacements on, dumping off)\n"),
              std::string::npos)
        << out;
}

} // namespace
