// What game.toml, settings.toml, the environment and the hotkeys change in
// a real run of the built tovalin: each value reaches the device or the
// host part it names, and the run says so.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gpu/color_lut.h"
#include "host/staged_tovalin.h"
#include "savestate/overlay_font.h"
#include "support/cd_image.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"
#include "support/window_picture.h"

namespace fs = std::filesystem;

namespace {

using Running = qvtest::RunningProgram;

const fs::path kBuildDir = fs::path(QV_TOVALIN_EXE).parent_path();

// A windowed run under the sanitizers: SDL and Mesa leave a few bytes in
// libdbus and the software driver, which the display tests' list names.
std::string display_lsan_options() {
    return std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
           "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0";
}

// The launcher's drawing libraries also leave bytes in modules already
// unloaded at exit, which no suppression can name: its window runs are
// checked without the leak report, as the launcher's own window tests are.
std::string launcher_lsan_options() { return display_lsan_options() + ":detect_leaks=0"; }

// A disc whose SYSTEM.CNF boots exe under the file name boot (whose serial
// gives the disc's region).
fs::path make_disc(const fs::path &dir, const std::string &boot, const fs::path &exe) {
    const fs::path root = dir / "disc.root";
    fs::create_directories(root);
    std::ofstream(root / "SYSTEM.CNF", std::ios::binary)
        << "BOOT = cdrom:\\" << boot << ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    fs::copy_file(exe, root / boot);
    qvtest::cd::make_iso(root, "QV PROBE", dir / "probe.iso");
    fs::remove_all(root);
    return dir / "probe.iso";
}

// game.toml beside the staged tovalin: the game on disc, then the tables
// of the case.
void write_game_toml(const fs::path &dir, const fs::path &disc, const fs::path &exe, const std::string &tables) {
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Probe\"\nexe = \"" << exe.string()
                                     << "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                        "text_size = \"00010000\"\nstack_base = \"801FFF00\"\ndisc = \""
                                     << disc.string() << "\"\n\n[recompiler]\nseeds = \""
                                     << (dir / "seeds.txt").string() << "\"\n\n"
                                     << tables;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

fs::path guest_exe(const char *name) { return fs::path(QV_GUEST_DIR) / (std::string(name) + ".exe"); }
fs::path demo_exe() { return kBuildDir / "firstrun" / "disc" / "DEMO.EXE"; }

// A headless run of the staged tovalin until text shows (standard output
// and error together), then stopped; the output so far.
std::string headless_until(const fs::path &dir, const std::string &text, const std::vector<std::string> &env = {},
                           std::vector<std::string> args = {}, bool memcard_dir = true) {
    std::vector<std::string> argv{qvtest::stage_tovalin(dir).string(), "--headless"};
    if (memcard_dir) argv.insert(argv.end(), {"--memcard-dir", dir.string()});
    argv.insert(argv.end(), args.begin(), args.end());
    Running r(argv, env, dir, -1, true);
    const bool seen = r.wait_for(text, 60);
    r.stop(SIGTERM);
    EXPECT_TRUE(seen) << "waited for: " << text << "\n" << r.err();
    return r.err();
}

TEST(SessionWiring, APalDiscPowersOnInPal) {
    struct Case {
        const char *boot;
        const char *region_line;
        const char *pal_bit;
        const char *rate;
    };
    const Case cases[] = {
        {"SLES_123.45", "quorvalen: disc region PAL (serial SLES-12345)\n", "tty: video: pal 1\n",
         "tty: video: vblanks per second 50\n"},
        {"SLUS_123.45", "quorvalen: disc region NTSC-U (serial SLUS-12345)\n", "tty: video: pal 0\n",
         "tty: video: vblanks per second 60\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boot);
        qvtest::TempDir tmp;
        const fs::path disc = make_disc(tmp.path(), c.boot, guest_exe("video_standard"));
        write_game_toml(tmp.path(), disc, guest_exe("video_standard"), "");
        const std::string out = headless_until(tmp.path(), "tty: video: vblanks per second");
        const auto line_end = [&](const char *what) {
            const size_t at = out.find(what);
            return at == std::string::npos ? at : out.find('\n', at);
        };
        // Let the rate line finish before it is compared.
        EXPECT_NE(line_end("tty: video: vblanks per second"), std::string::npos);
        EXPECT_NE(out.find(c.region_line), std::string::npos) << out;
        EXPECT_NE(out.find(c.pal_bit), std::string::npos) << out;
        EXPECT_NE(out.find(c.rate), std::string::npos) << out;
    }
}

TEST(SessionWiring, TheBiosHleWishesGoThroughThePlan) {
    struct Case {
        const char *what;
        std::string runtime;
        std::vector<std::string> env;
        const char *line;
    };
    const Case cases[] = {
        {"game.toml asks for kernel-call HLE", "[runtime]\nbios_hle = true\n", {},
         "quorvalen: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  image=QVTESTROM\n"},
        {"the environment overrides it", "[runtime]\nbios_hle = true\n", {"PSX_BIOS_HLE=0"},
         "quorvalen: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=QVTESTROM\n"},
        {"keeping the intro keeps the shell", "[runtime]\nbios_hle = true\nbios_hle_keep_intro = true\n", {},
         "quorvalen: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=QVTESTROM\n"},
        {"fast boot alone skips the shell", "[runtime]\nbios_hle = false\nfast_boot = true\n", {},
         "quorvalen: bios_backend=LLE (recompiled BIOS)  bios_boot=HLE (shell skipped)  image=QVTESTROM\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        const fs::path disc = make_disc(tmp.path(), "DEMO.EXE", demo_exe());
        write_game_toml(tmp.path(), disc, demo_exe(), c.runtime);
        // With the shell skipped or not, the disc still boots.
        const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", c.env);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

// One value through every layer that sets it: settings.toml over game.toml,
// the environment over settings.toml, the command line over both files.
TEST(SessionWiring, EachLayerOfTheStartUpOverridesTheOneBelowIt) {
    struct Case {
        const char *what;
        std::string game_tables;
        std::string settings;
        std::vector<std::string> env;
        std::vector<std::string> args;
        const char *line;
    };
    const char *const kHle = "bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)";
    const char *const kLle = "bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)";
    const Case cases[] = {
        {"game.toml alone", "[runtime]\nbios_hle = true\n", "", {}, {}, kHle},
        {"settings.toml over game.toml", "[runtime]\nbios_hle = true\n", "[video]\nbios_hle = false\n", {}, {}, kLle},
        {"the environment over settings.toml", "[runtime]\nbios_hle = false\n", "[video]\nbios_hle = false\n",
         {"PSX_BIOS_HLE=1"}, {}, kHle},
        {"settings.toml's renderer over game.toml's", "[video]\nrenderer = \"software\"\n",
         "[video]\nrenderer = \"opengl\"\n", {}, {"--renderer", "bogus"},
         "quorvalen: --renderer bogus is not a renderer (software, opengl or vulkan); using opengl\n"},
        {"the command line's renderer over both files", "[video]\nrenderer = \"opengl\"\n",
         "[video]\nrenderer = \"opengl\"\n", {}, {"--renderer", "software", "--renderer", "bogus"},
         "quorvalen: --renderer bogus is not a renderer (software, opengl or vulkan); using software\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        const fs::path disc = make_disc(tmp.path(), "DEMO.EXE", demo_exe());
        write_game_toml(tmp.path(), disc, demo_exe(), c.game_tables);
        if (!c.settings.empty()) std::ofstream(tmp.file("settings.toml")) << c.settings;
        const std::string out = headless_until(tmp.path(), c.line, c.env, c.args);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST(SessionWiring, GameTomlTablesReachTheDrivePreciseGeometryAndSupersampling) {
    qvtest::TempDir tmp;
    const fs::path disc = make_disc(tmp.path(), "DEMO.EXE", demo_exe());
    write_game_toml(tmp.path(), disc, demo_exe(),
                    "[runtime]\ndebug_port = 4371\n\n"
                    "[video]\ngeometry_correction = true\ninternal_resolution = 240\n\n"
                    "[[runtime.warm_cd_routes]]\narm_lba = 24\nlbas = [24, 25, 26]\ninstant_max_per_frame = 8\n");
    const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", {"PSX_SUPERSAMPLE=2"});
    for (const char *line : {
             "quorvalen: warm CD route armed at LBA 24 (3 entries, 8 sectors/frame)\n",
             "quorvalen: geometry correction on, perspective texturing off\n",
             "quorvalen: supersample 2x on the internal-resolution target\n",
             "quorvalen: supersampling 2x (antialiasing off, texture filter nearest)\n",
             "quorvalen: [runtime] debug_port 4371 not used: the debug server starts only with --debug-port\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // A factor of 1.0 is no supersampling and says nothing.
    qvtest::TempDir plain;
    const fs::path disc1 = make_disc(plain.path(), "DEMO.EXE", demo_exe());
    write_game_toml(plain.path(), disc1, demo_exe(), "");
    const std::string quiet = headless_until(plain.path(), "tty: demo: drawing\n", {"PSX_SUPERSAMPLE=1.0"});
    EXPECT_EQ(quiet.find("supersample"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("geometry correction"), std::string::npos) << quiet;
}

// Translation tables beside game.toml: the demo's run names the tables it
// read and each one it refused; a program that hands Shift-JIS lines to
// the kernel in a0 has the translated one printed in full-width letters
// (the codes of the full-width table, high byte first unless PSX_XLATE_LE).
TEST(SessionWiring, TranslationTablesBesideGameTomlReplaceTheTextTheGameHandsOn) {
    qvtest::TempDir tmp;
    write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
    fs::create_directories(tmp.path() / "translations");
    std::ofstream(tmp.path() / "translations" / "menu.toml") << "[[entry]]\nsrc_hex = \"82cd82a2\"\nen = \"Yes\"\n";
    std::ofstream(tmp.path() / "translations" / "broken.toml") << "[[entry]\n";
    const std::string demo = headless_until(tmp.path(), "tty: demo: drawing\n");
    const std::string dir = (tmp.path() / "translations").string();
    EXPECT_NE(demo.find("[xlate] " + dir + "/broken.toml: refused: "), std::string::npos) << demo;
    EXPECT_NE(demo.find("[xlate] tables read: menu.toml\n"), std::string::npos) << demo;
    EXPECT_NE(demo.find("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in " +
                        dir + " (lang=en apply=on)\n"),
              std::string::npos)
        << demo;

    qvtest::TempDir game;
    const fs::path exe = guest_exe("xlate_text");
    write_game_toml(game.path(), make_disc(game.path(), "SLUS_123.45", exe), exe, "");
    fs::create_directories(game.path() / "translations");
    // セーブしますか
    std::ofstream(game.path() / "translations" / "menu.toml")
        << "[[entry]]\nsrc_hex = \"835a815b837582b582dc82b782a9\"\nen = \"Save?\"\nfr = \"Oui?\"\n";
    const std::string item = "tty: \x83\x41\x83\x43\x83\x65\x83\x80\n"; // アイテム, untouched
    struct Case {
        std::vector<std::string> env;
        std::string said;
    };
    const Case cases[] = {
        {{}, "tty: \x82\x72\x82\x81\x82\x96\x82\x85\x81\x48\n"},
        {{"PSX_XLATE_LE=1"}, "tty: \x72\x82\x81\x82\x96\x82\x85\x82\x48\x81\n"},
        {{"PSX_LANG=fr"}, "tty: \x82\x6e\x82\x95\x82\x89\x81\x48\n"},
        {{"PSX_LANG=jp"}, "tty: \x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7\x82\xa9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env.empty() ? "plain" : c.env[0]);
        const std::string out = headless_until(game.path(), "tty: xlate: done\n", c.env);
        EXPECT_NE(out.find("tty: xlate: save\n" + c.said + "tty: xlate: item\n" + item + "tty: xlate: own\n" + c.said),
                  std::string::npos)
            << out;
    }

    // The translator's report through the debug server: one replacement,
    // and the untranslated line captured for the translators.
    const int port = qvtest::free_port();
    Running r({qvtest::stage_tovalin(game.path()).string(), "--headless", "--debug-port", std::to_string(port),
               "--memcard-dir", game.path().string()},
              {"PSX_XLATE_CAPTURE=1"}, game.path(), -1, true);
    ASSERT_TRUE(r.wait_for("tty: xlate: done\n", 60)) << r.err();
    const std::string stats = qvtest::ask(port, "{\"cmd\":\"xlate\",\"id\":4}\n");
    for (const char *part : {"{\"id\":4,\"ok\":true,\"xlate\":{\"lang\":\"en\",\"apply\":true,\"capture\":true,",
                             "\"table_entries\":1,", "\"hits\":2,"})
        EXPECT_NE(stats.find(part), std::string::npos) << part << "\n" << stats;
    const std::string todo = qvtest::ask(port, "{\"cmd\":\"xlate\",\"id\":5,\"sub\":\"todo\"}\n");
    // Seen at the vector and again at the kernel routines it leads to.
    EXPECT_NE(todo.find("\"term\":\"nul\",\"xl\":false,\"hex\":\"8341834383658380\"}"), std::string::npos) << todo;
    EXPECT_NE(todo.find("\"len\":8,"), std::string::npos) << todo;
    EXPECT_EQ(todo.find("835a815b"), std::string::npos) << "the translated line is not to do: " << todo;
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
}

// One debug-server command's reply, parsed; null when it is no JSON.
nlohmann::json ask_json(int port, const std::string &command) {
    return nlohmann::json::parse(qvtest::ask(port, "{\"cmd\":\"" + command + "\",\"id\":7}\n"), nullptr, false);
}

TEST(SessionWiring, TheWarmRouteAndPreciseGeometryShowInTheRunsDiagnostics) {
    // A program projecting and drawing a triangle every frame, with both
    // tables and with neither.
    const char *const with_tables =
        "[video]\ngeometry_correction = true\n\n"
        "[[runtime.warm_cd_routes]]\narm_lba = 24\nlbas = [24, 25, 26]\ninstant_max_per_frame = 8\n";
    for (const char *tables : {with_tables, ""}) {
        const bool on = *tables != '\0';
        SCOPED_TRACE(on ? "with the tables" : "without them");
        qvtest::TempDir tmp;
        const fs::path exe = guest_exe("gte_frames");
        write_game_toml(tmp.path(), make_disc(tmp.path(), "GTE.EXE", exe), exe, tables);
        const int port = qvtest::free_port();
        Running r({qvtest::stage_tovalin(tmp.path()).string(), "--headless", "--memcard-dir", tmp.path().string(),
                   "--debug-port", std::to_string(port)},
                  {}, tmp.path(), -1, true);
        ASSERT_TRUE(r.wait_for("tty: gte: 30 frames drawn\n", 60)) << r.err();

        const nlohmann::json route = ask_json(port, "warm_cd_route");
        ASSERT_TRUE(route.is_object()) << route;
        EXPECT_EQ(route["ok"], true);
        EXPECT_EQ(route["configured"], on ? 1 : 0) << route;
        EXPECT_EQ(route["routes"], on ? 1 : 0) << route;
        EXPECT_EQ(route["arm_lba"], on ? 24 : -1) << route;
        EXPECT_EQ(route["route_entries"], on ? 3 : 0) << route;
        EXPECT_EQ(route["rate"], on ? 8 : 0) << route;
        EXPECT_EQ(route["enabled"], on ? 1 : 0) << route;
        if (on) {
            // "enable" switches the routes with 0 or 1 and leaves them with
            // any other value.
            const auto enabled_after = [&](const char *value) {
                return nlohmann::json::parse(qvtest::ask(port, std::string("{\"cmd\":\"warm_cd_route\",\"enable\":") +
                                                                   value + "}\n"),
                                             nullptr, false)["enabled"];
            };
            EXPECT_EQ(enabled_after("0"), 0);
            EXPECT_EQ(enabled_after("5"), 0);
            EXPECT_EQ(enabled_after("1"), 1);
        }

        // The precise-geometry counters move while the program goes on
        // drawing: its vertices are looked up and its triangles drawn
        // precisely.
        const auto lookups = [](const nlohmann::json &j) { return j["pgxp"].value("lookups", uint64_t{0}); };
        const nlohmann::json first = ask_json(port, "geom_correction");
        ASSERT_TRUE(first.is_object()) << first;
        nlohmann::json later = first;
        for (int tries = 0; tries < 50 && on && lookups(later) <= lookups(first); tries++) {
            pause_ms(100);
            later = ask_json(port, "geom_correction");
        }
        EXPECT_EQ(first["geometry_correction"], on ? 1 : 0) << first;
        EXPECT_EQ(first["pgxp"]["enabled"], on ? 1 : 0) << first;
        if (on) {
            EXPECT_GT(lookups(first), 0u) << first;
            EXPECT_GT(first["pgxp"].value("tri_precise", uint64_t{0}), 0u) << first;
            EXPECT_GT(lookups(later), lookups(first)) << later;
        } else {
            EXPECT_EQ(lookups(first), 0u) << first;
            EXPECT_EQ(first["pgxp"]["tri_precise"], 0) << first;
        }
        EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    }
}

TEST(SessionWiring, TheMemoryCardFilesOfTheSettingsAreTheCardsUsed) {
    qvtest::TempDir tmp;
    write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
    std::ofstream(tmp.file("settings.toml")) << "[memcard]\ncard1 = \"cards/mine.mcd\"\nenable2 = false\n";
    fs::create_directories(tmp.file("cards"));
    headless_until(tmp.path(), "tty: demo: drawing\n", {}, {}, false);
    std::error_code ec;
    EXPECT_EQ(fs::file_size(tmp.file("cards/mine.mcd"), ec), 131072u) << "card 1 is the chosen file";
    EXPECT_FALSE(fs::exists(tmp.file("card1.mcd"))) << "not the folder's";
    EXPECT_FALSE(fs::exists(tmp.file("card2.mcd"))) << "card 2 is not inserted";
}

// A BIOS-module toolchain beside tovalin (its generator and a compiler it
// names): with it the BIOS is the user's choice, so a path given is looked at.
void place_module_toolchain(const fs::path &dir) {
    fs::create_directories(dir / "overlay_toolchain");
    std::ofstream(dir / "overlay_toolchain/psxgen") << "";
    std::ofstream(dir / "overlay_toolchain/compiler.txt") << "/bin/sh\n";
}

TEST(SessionWiring, TheSettingsFilesCardFolderHoldsTheCardsUnlessTheCommandLineOrGameTomlNamesOne) {
    struct Case {
        const char *what;
        std::string settings;     // settings.toml's [memcard] table
        std::string game_tables;  // game.toml's tables
        bool memcard_dir_option;  // --memcard-dir "option"
        const char *card1;        // where the cards are, relative to the folder
        const char *card2;
        std::string line;         // what the run says of settings.toml's folder
    };
    const Case cases[] = {
        {"settings.toml's folder", "dir = \"cards\"\n", "", false, "cards/card1.mcd", "cards/card2.mcd",
         "quorvalen: memory cards in {}/cards (settings.toml [memcard] dir)\n"},
        {"a card file of its own beside the folder", "dir = \"cards\"\ncard1 = \"mine.mcd\"\n", "", false, "mine.mcd",
         "cards/card2.mcd", "quorvalen: memory cards in {}/cards (settings.toml [memcard] dir)\n"},
        {"the command line's folder", "dir = \"cards\"\n", "", true, "option/card1.mcd", "option/card2.mcd",
         "quorvalen: settings.toml [memcard] dir cards not used: --memcard-dir names the folder of the memory cards "
         "({}/option)\n"},
        {"game.toml's folder", "dir = \"cards\"\n", "[runtime]\nmemcard_dir = \"state\"\n", false, "state/card1.mcd",
         "state/card2.mcd",
         "quorvalen: settings.toml [memcard] dir cards not used: game.toml [runtime] memcard_dir names the folder of the "
         "memory cards ({}/state)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), c.game_tables);
        std::ofstream(tmp.file("settings.toml")) << "[memcard]\n" << c.settings;
        std::vector<std::string> args;
        if (c.memcard_dir_option) args = {"--memcard-dir", tmp.file("option").string()};
        const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", {}, args, false);
        std::string line = c.line;
        line.replace(line.find("{}"), 2, tmp.path().string());
        EXPECT_NE(out.find(line), std::string::npos) << out;
        for (const char *card : {c.card1, c.card2}) {
            std::error_code ec;
            EXPECT_EQ(fs::file_size(tmp.file(card), ec), 131072u) << card;
        }
        EXPECT_FALSE(fs::exists(tmp.file("card1.mcd"))) << "not the program's folder's";
        if (std::string(c.card2).rfind("cards/", 0) != 0) {
            EXPECT_FALSE(fs::exists(tmp.file("cards"))) << "the folder not used is not made";
        }
    }
}

TEST(SessionWiring, AKnownOptionThatCannotBeHonouredSaysSoInOneLine) {
    struct Case {
        const char *what;
        std::vector<std::string> env, args;
        const char *settings;
        std::string line;    // what the run says
        std::string absent;  // and what it does not
    };
    const std::string present = "quorvalen: present thread not started: it runs beside the render thread, which is "
                                "off (PSX_RENDER_THREAD=1 or [video] render_thread = true); presenting without it\n";
    const std::string software = "[video]\nrenderer = \"software\"\n";
    const Case cases[] = {
        {"an unknown renderer word", {}, {"--renderer", "bogus"}, "",
         "quorvalen: --renderer bogus is not a renderer (software, opengl or vulkan); using opengl\n", ""},
        {"the same under a software choice", {}, {"--renderer", "metal"}, software.c_str(),
         "quorvalen: --renderer metal is not a renderer (software, opengl or vulkan); using software\n", ""},
        {"frame interpolation from the environment", {"PSX_FRAME_INTERPOLATION=1"}, {}, "",
         "quorvalen: PSX_FRAME_INTERPOLATION=1 not applied: frame interpolation is mod-owned for this title; it stays "
         "off unless a mod turns it on\n",
         ""},
        {"the present thread alone", {"PSX_PRESENT_THREAD=1"}, {}, "", present, ""},
        {"the present thread with the render thread", {"PSX_PRESENT_THREAD=1", "PSX_RENDER_THREAD=1"}, {}, "", "",
         "present thread not started"},
        {"scanlines under the software renderer", {"PSX_SCANLINES=1"}, {}, software.c_str(),
         "quorvalen: scanlines not drawn: the software renderer has none (they need the OpenGL renderer); the picture "
         "is plain\n",
         ""},
        {"an unknown option stays unremarked", {}, {"--no-such-option"}, "", "", "no-such-option"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
        std::ofstream(tmp.file("settings.toml")) << c.settings;
        const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", c.env, c.args);
        if (!c.line.empty()) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
        }
    }
}

// The pad a game polls answers with its ID: 0x73 for an analog pad, 0x41
// for a digital one.
TEST(SessionWiring, AGameThatTakesADigitalPadGetsOneWithoutTheLauncher) {
    struct Case {
        const char *what;
        const char *game_tables;
        const char *settings;
        const char *id;
        const char *line;  // what the run says, when it says something
    };
    const Case cases[] = {
        {"no word from game.toml", "", "", "73", nullptr},
        {"a DualShock game", "[runtime]\ncontroller = \"dualshock\"\n", "", "73", nullptr},
        {"a digital game", "[runtime]\ncontroller = \"digital\"\n", "", "41", nullptr},
        {"a digital game, analog in the settings", "[runtime]\ncontroller = \"digital\"\n",
         "[controller]\np1_mode = \"analog\"\n", "41",
         "quorvalen: settings.toml p1_mode analog not used: game.toml [runtime] controller = \"digital\" (player 1's "
         "pad is digital)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        const fs::path exe = guest_exe("pad_watch");
        write_game_toml(tmp.path(), make_disc(tmp.path(), "PAD.EXE", exe), exe, c.game_tables);
        std::ofstream(tmp.file("settings.toml")) << c.settings;
        const std::string out = headless_until(tmp.path(), "tty: pad: id ", {}, {"--no-launcher"});
        EXPECT_NE(out.find(std::string("tty: pad: id ") + c.id + " buttons FFFF"), std::string::npos) << out;
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
}

TEST(SessionWiring, ABiosOptionNamingAFolderOrAFifoSaysItIsNoFile) {
    qvtest::TempDir tmp;
    fs::create_directories(tmp.file("a_folder"));
    ASSERT_EQ(::mkfifo(tmp.file("a_fifo").c_str(), 0600), 0);
    write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
    place_module_toolchain(tmp.path());
    const std::string image = (tmp.path() / "bios" / "openbios.bin").string();
    for (const char *name : {"a_folder", "a_fifo"}) {
        SCOPED_TRACE(name);
        const std::string path = tmp.file(name).string();
        const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", {}, {"--bios", path});
        EXPECT_EQ(out.find("That BIOS ("), std::string::npos) << out;
        const std::string kind = std::string(name) == "a_folder"
                                     ? " is a directory, not a file."
                                     : " is not a regular file (a device, FIFO or socket).";
        EXPECT_NE(out.find("BIOS Not Usable: " + path + kind), std::string::npos) << out;
        // The bundled image then boots the game, and the run says so.
        EXPECT_NE(out.find("quorvalen: --bios " + path + " refused; the bundled BIOS ("), std::string::npos) << out;
        EXPECT_NE(out.find("quorvalen runtime: loading BIOS from " + image + "\n"), std::string::npos) << out;
    }
}

// The name the bundled BIOS gives its image, as a run reports it.
std::string bundled_bios_label(const std::string &out) {
    const size_t at = out.find("  image=");
    return at == std::string::npos ? "?" : out.substr(at + 8, out.find('\n', at) - at - 8);
}

TEST(SessionWiring, EveryBiosTheUserNamesIsAnsweredWithWhatBecameOfIt) {
    struct Case {
        const char *what;
        bool toolchain;
        const char *file;      // the BIOS named, relative to the folder
        bool in_settings;      // named by settings.toml [bios] path, else by --bios
        std::string outcome;   // what the run says became of it
        std::string reason;    // a line before it that says why, when one does
        bool bundled_runs;
    };
    const std::string no_toolchain =
        " not used: a retail BIOS needs the BIOS-module toolchain (overlay_toolchain/ beside the program), which is "
        "missing";
    const Case cases[] = {
        {"a dump, no toolchain", false, "dump.bin", false, no_toolchain, "", true},
        {"a dump in settings.toml, no toolchain", false, "dump.bin", true, no_toolchain, "", true},
        {"the bundled image itself, no toolchain", false, "bios/openbios.bin", false, " in use (", "", false},
        {"an unknown dump", true, "dump.bin", false, " refused", "BIOS Mismatch: That BIOS (", true},
        {"an unknown dump in settings.toml", true, "dump.bin", true, " refused", "BIOS Mismatch: That BIOS (", true},
        {"no such file", true, "missing.bin", false, " not found", "", true},
        {"a usable image", true, "bios/openbios.bin", false, " in use (", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
        if (c.toolchain) place_module_toolchain(tmp.path());
        std::ofstream(tmp.file("dump.bin"), std::ios::binary) << std::string(524288, '\x5A');
        std::vector<std::string> args;
        std::string named;
        if (c.in_settings) {
            std::ofstream(tmp.file("settings.toml")) << "[bios]\npath = \"" << c.file << "\"\n";
            named = "settings.toml [bios] path " + tmp.file(c.file).string();
        } else {
            args = {"--bios", tmp.file(c.file).string()};
            named = "--bios " + tmp.file(c.file).string();
        }
        const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", {}, args);
        const size_t said = out.find("quorvalen: " + named + c.outcome);
        ASSERT_NE(said, std::string::npos) << out;
        if (!c.reason.empty()) {
            // The refusal names the file and why, before the line.
            const size_t why = out.find(c.reason + tmp.file(c.file).string() + ", 524288 bytes, CRC32 ");
            EXPECT_LT(why, said) << out;
        }
        const std::string rest = out.substr(said, out.find('\n', said) - said);
        const std::string instead = "; the bundled BIOS (" + bundled_bios_label(out) + ") runs instead";
        if (c.bundled_runs)
            EXPECT_EQ(rest.substr(rest.size() - std::min(rest.size(), instead.size())), instead) << rest;
        else
            EXPECT_EQ(rest.find("instead"), std::string::npos) << rest;
        EXPECT_NE(out.find("quorvalen runtime: loading BIOS from " + tmp.file("bios/openbios.bin").string() + "\n"),
                  std::string::npos)
            << out;
    }
}

// ---- windowed runs under an X server of their own ----

using qvtest::Picture;

// The demo's field: the colour most of the picture has.
std::array<uint8_t, 3> field_colour(const Picture &p) {
    std::map<uint32_t, size_t> count;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) count[uint32_t(p.rgb[i]) << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]]++;
    uint32_t best = 0;
    size_t most = 0;
    for (const auto &[c, n] : count)
        if (n > most) best = c, most = n;
    return {uint8_t(best >> 16), uint8_t(best >> 8), uint8_t(best)};
}

// The demo in an OpenGL window on the test's X server, driven through
// the window like a user would.
class WindowedDemo {
public:
    // tables: game.toml's tables of the case; args: more arguments;
    // discs: the copies of the demo disc game.toml lists; software: the
    // renderer settings.toml names, else OpenGL from the command line;
    // exe: the program on the disc, which says ready on the console once
    // it draws.
    WindowedDemo(const qvtest::Xvfb &x, const fs::path &dir, const std::vector<std::string> &env = {},
                 const std::string &tables = "", const std::vector<std::string> &args = {}, int discs = 1,
                 bool software = false, const fs::path &exe = demo_exe(),
                 const std::string &ready = "tty: demo: drawing\n")
        : display_(":" + x.display()), dir_(dir), ready_(ready) {
        const fs::path disc = make_disc(dir, "DEMO.EXE", exe);
        write_game_toml(dir, disc, exe, tables);
        if (discs > 1) {
            std::string list = "discs = [\"" + disc.string() + "\"";
            for (int n = 2; n <= discs; n++) {
                const fs::path copy = dir / ("probe" + std::to_string(n) + ".iso");
                fs::copy_file(disc, copy);
                list += ", \"" + copy.string() + "\"";
            }
            std::ifstream in(dir / "game.toml");
            std::string toml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            toml.insert(toml.find("\n\n[recompiler]"), "\n" + list + "]");
            std::ofstream(dir / "game.toml") << toml;
        }
        std::vector<std::string> argv{qvtest::stage_tovalin(dir).string(), "--no-launcher", "--window-title", kTitle,
                                      "--memcard-dir", dir.string()};
        if (software)
            std::ofstream(dir / "settings.toml") << "[video]\nrenderer = \"software\"\n";
        else
            argv.insert(argv.begin() + 2, {"--renderer", "opengl"});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> e{"DISPLAY=" + display_, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                   display_lsan_options()};
        e.insert(e.end(), env.begin(), env.end());
        run_ = std::make_unique<Running>(argv, e, dir, -1, true);
    }
    // The window is up and shows the demo's field (not the black of the
    // first presents).
    bool started() {
        if (!run_->wait_for(ready_, 90) || helper({"wait", kTitle, "30"}) != 0) return false;
        for (int tries = 0; tries < 100; tries++) {
            const Picture p = grab();
            const std::array<uint8_t, 3> c = field_colour(p);
            if (!p.rgb.empty() && c[0] + c[1] + c[2] > 48) return true;
            run_->wait_for("\x01 never printed", 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int helper(const std::vector<std::string> &args) { return qvtest::x11_probe(display_, args); }
    int key(const char *keysym) { return helper({"key", kTitle, keysym}); }
    Picture grab() { return qvtest::grab_window(display_, kTitle, dir_ / "grab.ppm"); }
    Running &run() { return *run_; }
    const fs::path &folder() const { return dir_; }

private:
    static constexpr const char *kTitle = "tovalin window probe";
    std::string display_;
    fs::path dir_;
    std::string ready_;
    std::unique_ptr<Running> run_;
};

// The ground of the save-state menu's slot picker.
const uint8_t kSlotPickerGround[3] = {0x0F, 0x11, 0x18};

// A stop ends the process within a second; a sanitizer build also checks
// the whole heap for leaks on its way out.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kStopBound = std::chrono::seconds(5);
#else
constexpr auto kStopBound = std::chrono::seconds(1);
#endif

TEST(SessionWiringWindow, TheScanlinesHotkeyChangesThePresentedPictureAndBack) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    WindowedDemo demo(x, tmp.path());
    ASSERT_TRUE(demo.started()) << demo.run().err();
    const Picture before = demo.grab();
    ASSERT_FALSE(before.rgb.empty());
    const std::array<uint8_t, 3> field = field_colour(before);
    const double plain = before.share_near(field.data());
    ASSERT_GT(plain, 0.5) << "the field fills most of the window";
    // The share of the field's colour once it meets want, read again until
    // then for a while (a slow build presents few frames a second).
    auto share_once = [&](const std::function<bool(double)> &want) {
        double share = -1;
        for (int tries = 0; tries < 60; tries++) {
            share = demo.grab().share_near(field.data());
            if (want(share)) break;
            pause_ms(250);
        }
        return share;
    };
    ASSERT_EQ(demo.key("F6"), 0);
    EXPECT_LT(share_once([&](double s) { return s < plain * 0.8; }), plain * 0.8) << "scanlines darken the field's rows";
    ASSERT_EQ(demo.key("F6"), 0);
    EXPECT_NEAR(share_once([&](double s) { return std::abs(s - plain) <= 0.1; }), plain, 0.1)
        << "pressed again, the picture is plain again";
    EXPECT_EQ(demo.run().stop(SIGTERM), 0);
}

// settings.toml's preset, stored relative to the program's folder, is the
// session's post effect in place of game.toml's.
TEST(SessionWiringWindow, TheSettingsFilesPostShaderIsTheSessionsPreset) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path shaders = fs::path(QV_SOURCE_DIR) / "assets" / "shaders";
    fs::create_directories(tmp.file("presets/_lib"));
    fs::copy_file(shaders / "scanlines.glslp", tmp.file("presets/scanlines.glslp"));
    fs::copy_file(shaders / "_lib" / "scanlines.glsl", tmp.file("presets/_lib/scanlines.glsl"));
    std::ofstream(tmp.file("settings.toml")) << "[video]\npost_shader = \"presets/scanlines.glslp\"\n";
    const int port = qvtest::free_port();
    WindowedDemo demo(x, tmp.path(), {}, "[runtime]\npost_shader = \"elsewhere.glslp\"\n",
                      {"--debug-port", std::to_string(port)});
    ASSERT_TRUE(demo.started()) << demo.run().err();
    const nlohmann::json j = ask_json(port, "post_shader");
    ASSERT_TRUE(j.is_object()) << j;
    EXPECT_EQ(j["loaded"], 1) << j;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(j["path"].get<std::string>(), tmp.file("presets/scanlines.glslp"), ec)) << j;
    EXPECT_EQ(demo.run().stop(SIGTERM), 0);
}

TEST(SessionWiringWindow, TheAudioBufferSettingIsTheOutputRingsTarget) {
    for (const int ms : {60, 400}) {
        SCOPED_TRACE(ms);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        const int port = qvtest::free_port();
        WindowedDemo demo(x, tmp.path(), {}, "[audio]\nbuffer_ms = " + std::to_string(ms) + "\n",
                          {"--debug-port", std::to_string(port)});
        ASSERT_TRUE(demo.started()) << demo.run().err();
        const nlohmann::json j = ask_json(port, "audio_stats");
        ASSERT_TRUE(j.is_object()) << j;
        EXPECT_EQ(j["out"]["active"], 1) << j;
        EXPECT_EQ(j["out"]["target_ms"], double(ms)) << j;
        // The SPU's output is what the ring plays.
        EXPECT_GT(j["taps"][0]["frames"].get<uint64_t>(), 0u) << j;
        EXPECT_EQ(demo.run().stop(SIGTERM), 0);
    }
}

TEST(SessionWiringWindow, AModalLoopEndsOnAStopSignalOrTheWindowsCloseAndKeepsTheFrozenFrame) {
    struct Case {
        const char *what;
        const char *open_key;  // the key that opens the loop
        bool close_window;     // end by the window's close instead of SIGTERM
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"save-state menu, stop signal", "F7", false, {}},
        {"rewind panel, stop signal", "F8", false, {"PSX_REWIND=1"}},
        {"save-state menu, window closed", "F7", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        WindowedDemo demo(x, tmp.path(), c.env);
        ASSERT_TRUE(demo.started()) << demo.run().err();
        pause_ms(500);
        const std::array<uint8_t, 3> field = field_colour(demo.grab());
        ASSERT_EQ(demo.key(c.open_key), 0);
        pause_ms(800);
        const Picture frozen = demo.grab();
        if (std::string(c.open_key) == "F7")
            EXPECT_GT(frozen.share_near(kSlotPickerGround), 0.3) << "the slot picker over the frozen frame";
        else
            EXPECT_GT(frozen.share_near(field.data()), 0.3) << "the frozen frame, not a black window";
        const auto t0 = std::chrono::steady_clock::now();
        int code;
        if (c.close_window) {
            ASSERT_EQ(demo.helper({"close", "tovalin window probe"}), 0);
            code = demo.run().stop(0);
        } else {
            code = demo.run().stop(SIGTERM);
        }
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(code, 0) << demo.run().err();
        EXPECT_LT(took, kStopBound);
        for (const char *card : {"card1.mcd", "card2.mcd"}) {
            std::error_code ec;
            EXPECT_EQ(fs::file_size(tmp.file(card), ec), 131072u) << card << (ec ? " missing" : "");
        }
    }
}

// The launcher opened and closed again and again with nothing changed:
// player 1's stick dead zone in settings.toml is what it was (none
// written when the file had none), as the later players' already were.
TEST(SessionWiringWindow, AnUntouchedDeadZoneSurvivesLauncherPassesUnchanged) {
    struct Case {
        const char *settings;  // settings.toml's [controller] table before
        const char *line;      // its dead-zone line after, or null for none
    };
    const Case cases[] = {
        {"", nullptr},
        {"p1_deadzone = 3277\n", "p1_deadzone = 3277\n"},
        {"p1_deadzone = 5000\np2_device = \"keyboard\"\np2_deadzone = 5000\n", "p1_deadzone = 5000\n"},
    };
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        qvtest::TempDir tmp;
        write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
        std::ofstream(tmp.file("settings.toml")) << "[controller]\n" << c.settings;
        for (int pass = 1; pass <= 4; pass++) {
            Running r({qvtest::stage_tovalin(tmp.path()).string(), "--launcher", "--memcard-dir", tmp.path().string()},
                      {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                       "LNG_SCRIPT=wait:3;quit", launcher_lsan_options()},
                      tmp.path(), -1, true);
            ASSERT_EQ(r.wait_exit(60), 0) << r.err();
            ASSERT_NE(r.err().find("quorvalen: launcher closed; exiting.\n"), std::string::npos) << r.err();
        }
        std::ifstream in(tmp.file("settings.toml"));
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.line) {
            EXPECT_NE(after.find(c.line), std::string::npos) << after;
        } else {
            EXPECT_EQ(after.find("p1_deadzone"), std::string::npos) << after;
        }
        if (std::string(c.settings).find("p2_deadzone") != std::string::npos) {
            EXPECT_NE(after.find("p2_deadzone = 5000\n"), std::string::npos) << after;
        }
    }
}

// The run's output once it holds text after position from (read for up to
// seconds); npos when it never did.
size_t seen_after(Running &r, size_t from, const std::string &text, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const size_t at = r.err().find(text, from);
        if (at != std::string::npos || std::chrono::steady_clock::now() >= end) return at;
        r.wait_for("\x01never printed", 1); // reads what comes for a second
    }
}

// A game polling its pad once a frame, in a window with the default
// low-latency input (the pads are sampled again late in each frame): what
// the debug server puts on the pad is what the game reads.
TEST(SessionWiringWindow, TheDebugServersInputReachesTheGameWithLowLatencyInput) {
    struct Case {
        const char *what;
        std::vector<std::string> commands;
        const char *buttons;  // what the game reads then
        bool ends_by_itself;  // it wears off without clear_input
    };
    const Case cases[] = {
        {"set_input", {R"({"cmd":"set_input","id":1,"buttons":"0xBFFF"})"}, "BFFF", false},
        {"the host-pad layer", {R"({"cmd":"set_input","id":2,"layer":"host","buttons":"0xEFFF"})"}, "EFFF", false},
        {"press", {R"({"cmd":"press","id":3,"buttons":57343,"frames":20})"}, "DFFF", true},
        {"an input route",
         {R"({"cmd":"input_route_clear","id":4})", R"({"cmd":"input_route_append","id":5,"frames":20,"buttons":32767})",
          R"({"cmd":"input_route_start","id":6})"},
         "7FFF", true},
    };
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    const fs::path exe = guest_exe("pad_watch");
    write_game_toml(tmp.path(), make_disc(tmp.path(), "PAD.EXE", exe), exe, "");
    const int port = qvtest::free_port();
    Running r({qvtest::stage_tovalin(tmp.path()).string(), "--no-launcher", "--renderer", "opengl", "--memcard-dir",
               tmp.path().string(), "--debug-port", std::to_string(port)},
              {"DISPLAY=:" + x.display(), "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy", display_lsan_options()},
              tmp.path(), -1, true);
    ASSERT_TRUE(r.wait_for("tty: pad: id 73 buttons FFFF\n", 90)) << r.err();
    const auto accepted = [port](const std::string &line) {
        const nlohmann::json j = nlohmann::json::parse(qvtest::ask(port, line + "\n"), nullptr, false);
        return j.is_object() && j.value("ok", false);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = r.err().size();
        for (const std::string &command : c.commands)
            ASSERT_TRUE(accepted(command)) << command;
        const size_t held = seen_after(r, from, std::string("tty: pad: id 73 buttons ") + c.buttons + "\n", 20);
        EXPECT_NE(held, std::string::npos) << r.err().substr(from);
        if (!c.ends_by_itself || held == std::string::npos) {
            ASSERT_TRUE(accepted(R"({"cmd":"clear_input","id":9})"));
        }
        if (held == std::string::npos) continue;
        EXPECT_NE(seen_after(r, held, "tty: pad: id 73 buttons FFFF\n", 20), std::string::npos)
            << r.err().substr(from);
    }
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
}

// The first picture grabbed within about 15 seconds that meets want.
Picture grab_until(WindowedDemo &demo, const std::function<bool(const Picture &)> &want) {
    Picture p;
    for (int tries = 0; tries < 60; tries++) {
        p = demo.grab();
        if (!p.rgb.empty() && want(p)) break;
        pause_ms(250);
    }
    return p;
}

// Files under dir whose names end with suffix.
std::vector<fs::path> files_ending(const fs::path &dir, const std::string &suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e.path());
    }
    return out;
}

// body with the demo started under each renderer in turn: OpenGL, then
// the software renderer from settings.toml; each run is stopped after it.
void with_each_renderer(const std::function<void(WindowedDemo &)> &body) {
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software renderer from settings.toml" : "OpenGL");
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        WindowedDemo demo(x, tmp.path(), {}, "", {}, 1, software);
        ASSERT_TRUE(demo.started()) << demo.run().err();
        body(demo);
        EXPECT_EQ(demo.run().stop(SIGTERM), 0);
    }
}

TEST(SessionWiringWindow, F7ShowsTheSlotPickerOverThePictureAndSavingFromItWritesTheSlotsFiles) {
    with_each_renderer([](WindowedDemo &demo) {
        const fs::path folder = demo.folder();
        const std::array<uint8_t, 3> field = field_colour(demo.grab());
        ASSERT_EQ(demo.key("F7"), 0);
        const Picture menu = grab_until(demo, [](const Picture &p) { return p.share_near(kSlotPickerGround) > 0.3; });
        EXPECT_GT(menu.share_near(kSlotPickerGround), 0.3) << "the slot picker is drawn over the game";
        ASSERT_EQ(demo.key("s"), 0);
        for (int tries = 0; tries < 80 && files_ending(folder, "_slot00.thumb").empty(); tries++) pause_ms(250);
        EXPECT_EQ(files_ending(folder, "_slot00.pst").size(), 1u) << demo.run().err();
        EXPECT_EQ(files_ending(folder, "_slot00.thumb").size(), 1u);
        const Picture after = grab_until(demo, [&](const Picture &p) { return p.share_near(field.data()) > 0.3; });
        EXPECT_GT(after.share_near(field.data()), 0.3) << "saving closed the picker";
    });
}

// The volume bar's frame at the window's right edge, half-way down (a
// 640 x 480 window: the bar's 32 x 240 at 8 pixels from the edge).
bool shows_volume_bar(const Picture &p) {
    const size_t at = (size_t(p.h / 2) * size_t(p.w) + size_t(p.w - 8 - 32 + 1)) * 3;
    return p.rgb.size() > at + 2 && p.rgb[at] == 0xE0 && p.rgb[at + 1] == 0xE0 && p.rgb[at + 2] == 0xE0;
}

TEST(SessionWiringWindow, TheVolumeBarGoesAfterItsTwoSecondsWhileTheFpsReadoutStaysOn) {
    with_each_renderer([](WindowedDemo &demo) {
        ASSERT_EQ(demo.key("f"), 0) << "the FPS readout on";
        ASSERT_EQ(demo.key("KP_Add"), 0) << "volume up";
        const auto pressed = std::chrono::steady_clock::now();
        EXPECT_TRUE(shows_volume_bar(grab_until(demo, shows_volume_bar))) << "the bar is shown";
        pause_ms(2600 - int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - pressed).count()));
        const Picture after = grab_until(demo, [](const Picture &p) { return !shows_volume_bar(p); });
        EXPECT_FALSE(shows_volume_bar(after)) << "the bar is gone two seconds after the key";
        // The readout's lines are still drawn at the top left, on the
        // display's dark ground.
        const size_t corner = (size_t(9) * size_t(after.w) + 9) * 3;
        ASSERT_GT(after.rgb.size(), corner + 2);
        EXPECT_LT(std::abs(after.rgb[corner] - 0x20), 8) << "the FPS readout stays";
    });
}

// Whether the pixel at (x, y) is within 8 a channel of colour c.
bool pixel_near(const Picture &p, int x, int y, const uint8_t c[3]) {
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return false;
    const uint8_t *q = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
    return std::abs(q[0] - c[0]) < 8 && std::abs(q[1] - c[1]) < 8 && std::abs(q[2] - c[2]) < 8;
}

// The character cell (col, line) of the on-screen text box at the window's
// top left (8-pixel margin, 4-pixel border, 8 x 8 glyphs drawn at 2x) holds
// c: each pixel white where the glyph has a dot, the box's ground elsewhere.
bool osd_cell_is(const Picture &p, int col, int line, char c) {
    const uint8_t *g = overlay_font8x8_glyph(static_cast<unsigned char>(c));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const int px = 8 + 4 + 16 * col + x, py = 8 + 4 + 16 * line + y;
            if (px >= p.w || py >= p.h) return false;
            const uint8_t *q = &p.rgb[(size_t(py) * size_t(p.w) + size_t(px)) * 3];
            const int want = (g[y / 2] >> (x / 2)) & 1 ? 0xFF : 0x20;
            if (std::abs(q[0] - want) > 8 || std::abs(q[1] - want) > 8 || std::abs(q[2] - want) > 8) return false;
        }
    return true;
}

TEST(SessionWiringWindow, F8sMessageIsDrawnWithAnAsciiDashInsideTheFirstRunWindow) {
    with_each_renderer([](WindowedDemo &demo) {
        ASSERT_EQ(demo.key("F8"), 0);
        // "Rewind is off - enable the Rewind mod": the dash is column 14.
        const std::string said = "Rewind is off - enable the Rewind mod";
        const Picture p = grab_until(demo, [](const Picture &q) { return osd_cell_is(q, 0, 0, 'R'); });
        ASSERT_EQ(p.w, 640);
        for (size_t k = 0; k < said.size(); k++) EXPECT_TRUE(osd_cell_is(p, int(k), 0, said[k])) << k;
        // The box ends inside the window: its right border, then the game.
        const int right = 8 + 16 * int(said.size()) + 8;
        EXPECT_LT(right, p.w - 8);
        const uint8_t ground[3] = {0x20, 0x20, 0x20};
        EXPECT_TRUE(pixel_near(p, right - 1, 10, ground)) << "the border";
        EXPECT_FALSE(pixel_near(p, right + 1, 10, ground)) << "nothing of the box past it";
    });
}

TEST(SessionWiringWindow, AStillPictureIsFittedAgainWhenTheWindowChangesSize) {
    // still_picture's square at the centre of its field.
    const uint8_t square[3] = {0xF8, 0xD0, 0x20};
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    WindowedDemo demo(x, tmp.path(), {}, "", {}, 1, false, guest_exe("still_picture"), "tty: still: drawn\n");
    ASSERT_TRUE(demo.started()) << demo.run().err();
    const Picture before = demo.grab();
    const std::array<uint8_t, 3> ground = field_colour(before);
    ASSERT_TRUE(pixel_near(before, 320, 240, square)) << "the square at the centre of 640 x 480";
    const struct {
        const char *what;
        std::vector<std::string> how;
        int w, h;
    } cases[] = {
        {"the window made wider", {"size", "tovalin window probe", "900", "500"}, 900, 500},
        {"the window made taller", {"size", "tovalin window probe", "480", "720"}, 480, 720},
        {"fullscreen", {"key", "tovalin window probe", "Alt_L+Return"}, 1024, 768},
        {"fullscreen left for a window", {"key", "tovalin window probe", "Alt_L+Return"}, 480, 720},
        {"back to the first size", {"size", "tovalin window probe", "640", "480"}, 640, 480},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(demo.helper(c.how), 0);
        // A window the fullscreen switch put back where it was is moved to
        // the screen's corner, where all of it can be read back.
        if (c.how[0] == "key" && c.w == 480) {
            ASSERT_EQ(demo.helper({"size", "tovalin window probe", "480", "720"}), 0);
        }
        // The 4:3 picture fitted to the new size: its centre, a point of
        // the field inside each edge of the fitted area, and the bars.
        const int fw = std::min(c.w, c.h * 4 / 3), fh = std::min(c.h, c.w * 3 / 4);
        const int x0 = (c.w - fw) / 2, y0 = (c.h - fh) / 2;
        auto fitted = [&](const Picture &p) {
            return p.w == c.w && p.h == c.h && pixel_near(p, c.w / 2, c.h / 2, square) &&
                   pixel_near(p, x0 + 4, c.h / 2, ground.data()) && pixel_near(p, x0 + fw - 5, c.h / 2, ground.data()) &&
                   pixel_near(p, c.w / 2, y0 + fh - 5, ground.data());
        };
        const Picture after = grab_until(demo, fitted);
        EXPECT_TRUE(fitted(after)) << after.w << "x" << after.h;
    }
    EXPECT_EQ(demo.run().stop(SIGTERM), 0);
}

TEST(SessionWiringWindow, TheGameMenuOfATwoDiscGameInsertsDisc2AndRemembersIt) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // The software renderer keeps the software "Game menu"; OpenGL gets the
    // ImGui one.
    WindowedDemo demo(x, tmp.path(), {}, "", {}, 2, true);
    ASSERT_TRUE(demo.started()) << demo.run().err();
    EXPECT_EQ(demo.run().err().find("in-game menu ready"), std::string::npos);
    ASSERT_EQ(demo.key("F10"), 0);
    // The menu's ground under its backdrop, with the panel close to it.
    const uint8_t ground[3] = {0x07, 0x0A, 0x0D};
    const Picture menu = grab_until(demo, [&](const Picture &p) { return p.share_near(ground) > 0.5; });
    EXPECT_GT(menu.share_near(ground), 0.5) << "the Game menu is drawn over the game";
    // Its footer hint is whole at the first-run size: the second line's
    // "ENTER" starts at the panel's text edge (2x: 'E' lights its top row).
    const uint8_t dim[3] = {0x7D, 0x89, 0xA2};
    for (int x = 92; x < 102; x++) EXPECT_TRUE(pixel_near(menu, x, 480 - 52, dim)) << "ENTER at x " << x;
    // Into "Disc", disc 2, down to "Insert disc and resume", accept.
    for (const char *key : {"Return", "Right", "Down", "Return"}) {
        pause_ms(300);
        ASSERT_EQ(demo.key(key), 0) << key;
    }
    EXPECT_TRUE(demo.run().wait_for("quorvalen: disc tray menu disc 2 -> ok (disc 2 in the drive)\n", 20))
        << demo.run().err();
    // "Disc 2 inserted" on the display's ground at the top left.
    const uint8_t osd[3] = {0x20, 0x20, 0x20};
    const Picture toast = grab_until(demo, [&](const Picture &p) {
        const size_t at = (size_t(9) * size_t(p.w) + 9) * 3;
        return p.rgb.size() > at + 2 && std::abs(p.rgb[at] - osd[0]) < 8 && std::abs(p.rgb[at + 2] - osd[2]) < 8;
    });
    ASSERT_FALSE(toast.rgb.empty());
    const size_t at = (size_t(9) * size_t(toast.w) + 9) * 3;
    EXPECT_LT(std::abs(toast.rgb[at] - osd[0]), 8) << "the toast is shown";
    std::ifstream in(tmp.file("settings.toml"));
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("selected = 2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("probe2.iso"), std::string::npos) << settings;
    EXPECT_EQ(demo.run().stop(SIGTERM), 0);
}

// The share of pixels within tol per channel of colour c.
double share_within(const Picture &p, const uint8_t c[3], int tol) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        n += std::abs(p.rgb[i] - c[0]) <= tol && std::abs(p.rgb[i + 1] - c[1]) <= tol &&
             std::abs(p.rgb[i + 2] - c[2]) <= tol;
    return p.rgb.empty() ? 0.0 : double(n) / double(p.rgb.size() / 3);
}

// Whether c lies on the way from colour a to colour b (within 2 a channel):
// what the scaled picture shows at the edge between the two.
bool mix_of(const uint8_t *c, const std::array<uint8_t, 3> &a, const std::array<uint8_t, 3> &b) {
    int k = 0;
    for (int i = 1; i < 3; i++)
        if (std::abs(b[i] - a[i]) > std::abs(b[k] - a[k])) k = i;
    if (b[k] == a[k]) return false;
    const double t = double(c[k] - a[k]) / double(b[k] - a[k]);
    if (t < 0 || t > 1) return false;
    for (int i = 0; i < 3; i++)
        if (std::abs(double(c[i]) - (a[i] + t * (b[i] - a[i]))) > 2) return false;
    return true;
}

// The pixels of a picture whose colours are not among the colours of
// another; with moving, not those on the way between its two commonest
// colours either (the edges of a shape that moved to another sub-pixel
// position under the scaling).
size_t foreign_pixels(const Picture &p, const Picture &reference, bool moving = false) {
    std::map<uint32_t, size_t> known;
    for (size_t i = 0; i + 2 < reference.rgb.size(); i += 3)
        known[uint32_t(reference.rgb[i]) << 16 | reference.rgb[i + 1] << 8 | reference.rgb[i + 2]]++;
    std::vector<std::pair<size_t, uint32_t>> by_count;
    for (const auto &[c, n] : known) by_count.push_back({n, c});
    std::sort(by_count.rbegin(), by_count.rend());
    auto rgb = [](uint32_t c) { return std::array<uint8_t, 3>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; };
    const std::array<uint8_t, 3> first = rgb(by_count.empty() ? 0 : by_count[0].second),
                                 second = rgb(by_count.size() < 2 ? 0 : by_count[1].second);
    size_t n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        n += !known.count(uint32_t(p.rgb[i]) << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]) &&
             !(moving && by_count.size() >= 2 && mix_of(&p.rgb[i], first, second));
    return n;
}

// The PlayStation theme's panel colour (0.071, 0.094, 0.149), which the
// menu's child areas show over its window.
const uint8_t kImguiPanel[3] = {18, 24, 38};

TEST(SessionWiringWindow, F10OpensTheImguiGameMenuAndEscapeLeavesTheGamesOwnPicture) {
    struct Case {
        const char *what;
        bool render_thread;
        bool game_runs; // "Pause in menu" turned off: the presents of the running game draw the menu
    };
    const Case cases[] = {
        {"one thread", false, false},
        {"render thread", true, false},
        {"render thread, the game running under the menu", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        std::vector<std::string> env;
        if (c.render_thread) env.push_back("PSX_RENDER_THREAD=1");
        WindowedDemo demo(x, tmp.path(), env, "", {}, 2);
        ASSERT_TRUE(demo.started()) << demo.run().err();
        EXPECT_TRUE(demo.run().wait_for("quorvalen: in-game menu ready (imgui)\n", 10)) << demo.run().err();
        if (c.render_thread) {
            EXPECT_TRUE(demo.run().wait_for("quorvalen: render thread on (OpenGL", 10));
        }
        const Picture before = demo.grab();
        ASSERT_FALSE(before.rgb.empty());
        EXPECT_LT(share_within(before, kImguiPanel, 3), 0.001);
        ASSERT_EQ(demo.key("F10"), 0);
        auto shows_menu = [](const Picture &p) { return share_within(p, kImguiPanel, 3) > 0.2; };
        const Picture menu = grab_until(demo, shows_menu);
        EXPECT_GT(share_within(menu, kImguiPanel, 3), 0.2) << "the menu's panels in the theme's colour";
        EXPECT_GT(foreign_pixels(menu, before), size_t(menu.w) * size_t(menu.h) / 2);
        if (c.game_runs) {
            // System, Pause in menu off, back to the page list.
            for (const char *key : {"Down", "Return", "Down", "Return", "Escape"}) {
                pause_ms(300);
                ASSERT_EQ(demo.key(key), 0) << key;
            }
            const std::string mark = "tty: demo: frame ";
            ASSERT_TRUE(demo.run().wait_for(mark, 20)) << demo.run().err();
            const size_t last = demo.run().err().rfind(mark);
            const long at = std::atol(demo.run().err().c_str() + last + mark.size());
            const std::string next = mark + std::to_string(at + 120) + "\n";
            EXPECT_TRUE(demo.run().wait_for(next, 30)) << "the game runs on: " << next;
            EXPECT_TRUE(shows_menu(grab_until(demo, shows_menu))) << "and the menu stays over it";
        }
        ASSERT_EQ(demo.key("Escape"), 0);
        // Closing resumes the game, whose moving edges blend its two main
        // colours once the boot's fast presents have ended.
        const Picture after =
            grab_until(demo, [&](const Picture &p) { return foreign_pixels(p, before, true) == 0; });
        ASSERT_FALSE(after.rgb.empty());
        EXPECT_EQ(foreign_pixels(after, before, true), 0u)
            << "only what the game draws, as if the menu never opened";
        EXPECT_GT(after.share_near(field_colour(before).data()), 0.5);
        EXPECT_EQ(demo.run().stop(SIGTERM), 0) << demo.run().err();
    }
}

// F10 opens the ImGui Game menu; once its panels show, keys are pressed
// in turn. False when a key could not be sent.
bool in_the_imgui_menu(WindowedDemo &demo, std::initializer_list<const char *> keys) {
    if (demo.key("F10") != 0) return false;
    grab_until(demo, [](const Picture &p) { return share_within(p, kImguiPanel, 3) > 0.2; });
    for (const char *key : keys) {
        pause_ms(300);
        if (demo.key(key) != 0) return false;
    }
    return true;
}

TEST(SessionWiringWindow, ReturnToLauncherInTheGameMenuClosesTheGameAndOpensTheLauncherWhosePlayStartsItAgain) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    // Started with --no-launcher: the menu's way back opens the launcher all
    // the same. (The ImGui menu is the one of a game with a set of discs.)
    WindowedDemo demo(x, tmp.path(), {}, "", {}, 2);
    ASSERT_TRUE(demo.started()) << demo.run().err();
    ASSERT_TRUE(demo.run().wait_for("quorvalen: in-game menu ready (imgui)\n", 10)) << demo.run().err();
    // System, down to "Return to launcher", pressed twice.
    ASSERT_TRUE(in_the_imgui_menu(demo, {"Down", "Return", "Down", "Down", "Return", "Return"}));
    EXPECT_TRUE(demo.run().wait_for("quorvalen: returning to the launcher\n", 20)) << demo.run().err();
    const std::string launcher = "tovalin window probe - Launcher";
    ASSERT_EQ(demo.helper({"wait", launcher, "60"}), 0) << "the launcher's window opens\n" << demo.run().err();
    EXPECT_NE(demo.helper({"wait", "tovalin window probe", "1"}), 0) << "the game's window is gone";
    const size_t first = demo.run().err().find("tty: demo: drawing\n");
    ASSERT_NE(first, std::string::npos);
    // Enter is Play: the game starts again in its own window. (Play closes
    // the launcher's window before the key's release reaches it, so the
    // helper's answer says nothing; a press the launcher missed while it
    // set up is sent again.)
    for (int tries = 0; tries < 10 && demo.helper({"wait", launcher, "1"}) == 0; tries++) {
        demo.run().wait_for("\x01never printed", 1);
        demo.helper({"key", launcher, "Return"});
        demo.run().wait_for("\x01never printed", 2);
    }
    for (int tries = 0; tries < 120 && demo.run().err().find("tty: demo: drawing\n", first + 1) == std::string::npos;
         tries++)
        demo.run().wait_for("\x01never printed", 1);
    EXPECT_NE(demo.run().err().find("tty: demo: drawing\n", first + 1), std::string::npos) << demo.run().err();
    EXPECT_EQ(demo.helper({"wait", "tovalin window probe", "30"}), 0) << "in its window";
    EXPECT_EQ(demo.run().stop(SIGTERM), 0) << demo.run().err();
}

TEST(SessionWiringWindow, TurningOnTheRenderThreadInTheMenuRestartsTheGameWithIt) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    qvtest::TempDir tmp;
    WindowedDemo demo(x, tmp.path(), {}, "", {}, 2);
    ASSERT_TRUE(demo.started()) << demo.run().err();
    ASSERT_TRUE(demo.run().wait_for("quorvalen: in-game menu ready (imgui)\n", 10)) << demo.run().err();
    EXPECT_EQ(demo.run().err().find("render thread on"), std::string::npos);
    // Graphics, its Render thread on, back to the pages, closed.
    ASSERT_TRUE(in_the_imgui_menu(demo, {"Down", "Down", "Return", "Return", "Escape", "Escape"}));
    EXPECT_TRUE(demo.run().wait_for("quorvalen: in-game menu -> relaunch for restart-only settings\n", 20))
        << demo.run().err();
    EXPECT_TRUE(demo.run().wait_for("quorvalen: relaunching\n", 10));
    EXPECT_TRUE(demo.run().wait_for("quorvalen: render thread on (OpenGL", 60)) << demo.run().err();
    std::ifstream in(tmp.file("settings.toml"));
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("render_thread = true"), std::string::npos) << settings;
    EXPECT_EQ(demo.run().stop(SIGTERM), 0);
}

// ---- what the start-up look, rewind, fullscreen and reports say is so ----

// The exit trace in the run's diagnostics folder at every orderly end of a
// session, with
// the tail of the function-entry trace PSX_FNTRACE_ALL fills.
TEST(SessionWiringWindow, EveryOrderlyEndWritesTheExitTrace) {
    enum class End { signal, window_close, debug_quit };
    struct Case {
        const char *what;
        End end;
        bool windowed;
    };
    const Case cases[] = {
        {"headless, stop signal", End::signal, false},
        {"headless, the debug server's quit", End::debug_quit, false},
        {"window closed", End::window_close, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        const int port = qvtest::free_port();
        const std::vector<std::string> env{"PSX_FNTRACE_ALL=1"};
        const std::vector<std::string> args{"--debug-port", std::to_string(port)};
        int code = -1;
        if (c.windowed) {
            qvtest::Xvfb x;
            ASSERT_FALSE(x.display().empty()) << x.err();
            WindowedDemo demo(x, tmp.path(), env, "", args);
            ASSERT_TRUE(demo.started()) << demo.run().err();
            ASSERT_EQ(demo.helper({"close", "tovalin window probe"}), 0);
            code = demo.run().stop(0);
        } else {
            write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
            std::vector<std::string> argv{qvtest::stage_tovalin(tmp.path()).string(), "--headless", "--memcard-dir",
                                          tmp.path().string()};
            argv.insert(argv.end(), args.begin(), args.end());
            Running r(argv, env, tmp.path(), -1, true);
            ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
            if (c.end == End::debug_quit) {
                qvtest::ask(port, "{\"cmd\":\"quit\",\"id\":1}\n");
                code = r.stop(0);
            } else {
                code = r.stop(SIGTERM);
            }
        }
        EXPECT_EQ(code, 0);
        std::ifstream in(tmp.file("diagnostics/psx_cps_exit_trace.json"));
        const nlohmann::json trace = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(trace.is_object()) << "no exit trace";
        EXPECT_GT(trace["fntrace_seq"].get<uint64_t>(), 0u) << trace.dump();
        ASSERT_TRUE(trace["tail"].is_array());
        EXPECT_FALSE(trace["tail"].empty());
        EXPECT_EQ(trace["stack"].size(), 40u);
    }
}

// Supersampling scales an internal resolution in lines; without one the
// run says it is unavailable instead of that it is applied.
TEST(SessionWiring, SupersamplingWithoutATargetInLinesSaysItIsUnavailable) {
    struct Case {
        std::vector<std::string> env;
        const char *line;
    };
    const Case cases[] = {
        {{"PSX_SUPERSAMPLE=2"},
         "quorvalen: supersample 2x unavailable: the internal resolution is native, which it does not scale (give one "
         "in lines or \"display\")\n"},
        {{"PSX_SUPERSAMPLE=2", "PSX_INTERNAL_RESOLUTION=2x"},
         "quorvalen: supersample 2x unavailable: the internal resolution is a fixed scale, which it does not scale "
         "(give one in lines or \"display\")\n"},
        {{"PSX_SUPERSAMPLE=2", "PSX_INTERNAL_RESOLUTION=480"},
         "quorvalen: supersample 2x on the internal-resolution target\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.env.back());
        qvtest::TempDir tmp;
        write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
        const std::string out = headless_until(tmp.path(), "tty: demo: drawing\n", c.env);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(out.find("supersample 2x", out.find(c.line) + std::strlen(c.line)), std::string::npos) << "one line: " << out;
    }
}

// The bundled packages beside the staged tovalin, with one feature enabled.
void enable_bundled(const fs::path &dir, const std::string &package, const std::string &feature) {
    fs::create_directories(dir / "mods");
    fs::copy(kBuildDir / "mods" / "bundled", dir / "mods" / "bundled", fs::copy_options::recursive);
    std::ofstream(dir / "mods" / "state.toml") << "format_version = 2\n\n[[feature]]\npackage_id = \"" << package
                                              << "\"\nid = \"" << feature << "\"\nenabled = true\n";
}

// Rewind chosen through the bundled mod or the environment keeps
// snapshots, headless as in a window.
TEST(SessionWiring, RewindChosenByTheModOrTheEnvironmentKeepsSnapshots) {
    struct Case {
        const char *what;
        bool mod;
        std::vector<std::string> env;
        const char *line;
    };
    const Case cases[] = {
        {"the bundled Rewind mod", true, {}, "quorvalen: rewind on (interval=15 fmv=4 depth=50 "},
        {"PSX_REWIND", false, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=4"}, "quorvalen: rewind on (interval=4 fmv=4 depth=50 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
        if (c.mod) enable_bundled(tmp.path(), "psx.feature.rewind", "rewind");
        const int port = qvtest::free_port();
        Running r({qvtest::stage_tovalin(tmp.path()).string(), "--headless", "--memcard-dir", tmp.path().string(),
                   "--debug-port", std::to_string(port)},
                  c.env, tmp.path(), -1, true);
        ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
        nlohmann::json j = ask_json(port, "rewind_status");
        for (int tries = 0; tries < 100 && j.is_object() && j["snaps"] == 0; tries++) {
            pause_ms(100);
            j = ask_json(port, "rewind_status");
        }
        ASSERT_TRUE(j.is_object()) << j;
        EXPECT_EQ(j["enabled"], true) << j;
        EXPECT_GT(j["snaps"].get<int>(), 0) << j;
        EXPECT_NE(r.err().find(c.line), std::string::npos) << r.err();
        EXPECT_EQ(r.stop(SIGTERM), 0);
    }
}

// The freeze heartbeat of a running game carries the figures of guest
// execution, the host and the machine's interrupt delivery.
TEST(SessionWiring, TheFreezeHeartbeatCarriesTheExecutionAndDeliveryFigures) {
    qvtest::TempDir tmp;
    write_game_toml(tmp.path(), make_disc(tmp.path(), "DEMO.EXE", demo_exe()), demo_exe(), "");
    Running r({qvtest::stage_tovalin(tmp.path()).string(), "--headless", "--memcard-dir", tmp.path().string()}, {},
              tmp.path(), -1, true);
    ASSERT_TRUE(r.wait_for("tty: demo: frame 60\n", 60)) << r.err();
    pause_ms(300);
    std::ifstream in(tmp.file("diagnostics/psx_freeze_heartbeat.json"));
    const nlohmann::json hb = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(hb.is_object());
    // The demo runs from RAM in the interpreter, whose pump checks
    // interrupts; it polls its VBlanks (raised and acknowledged) with
    // interrupts off, so none is delivered.
    for (const char *moving : {"dirty_pump_count", "dirty_pump_max_gap_insns", "vblank_raise_count", "vblank_ack_count"})
        EXPECT_GT(hb.value(moving, uint64_t{0}), 0u) << moving << " " << hb.dump();
    for (const char *count : {"vblank_deliver_count", "irq_deliver_count", "bail_top_count", "bail_unique_keys", "bail_first_frame", "bail_first_in_exc",
                              "ra_tw_latched", "ra_tw_frame", "ra_tw_in_exc", "bail_first", "bail_resolved",
                              "bail_flattened", "bail_anomaly"})
        EXPECT_TRUE(hb.contains(count) && hb[count].is_number()) << count;
    for (const char *address : {"bail_top_site_ra", "bail_top_wild_pc", "bail_top_site_sp", "bail_top_guest_sp",
                                "bail_first_site_ra", "bail_first_wild_pc", "ra_tw_site", "ra_tw_pc", "ra_tw_prev_ra",
                                "ra_tw_sp"})
        EXPECT_TRUE(hb.contains(address) && hb[address].is_string() && hb[address].get<std::string>().size() == 10)
            << address;
    EXPECT_EQ(r.stop(SIGTERM), 0);
}

// The window manager's fullscreen state of the probe window, by its
// _NET_WM_STATE.
bool wm_fullscreen(const std::string &display) {
    const qvtest::ProcessResult r =
        qvtest::run_process({QV_X11_PROBE_EXE, "state", "tovalin window probe"}, {"DISPLAY=" + display});
    return r.out.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
}

// The fullscreen hotkey (Alt+Return) leaves the configured exclusive mode
// for a window and goes back to exclusive, not to a borderless window.
TEST(SessionWiringWindow, TheFullscreenHotkeyReturnsToTheConfiguredExclusiveMode) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    const std::string display = ":" + x.display();
    // A window manager answers the fullscreen requests.
    Running wm({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + display}, {}, -1, true);
    pause_ms(500);
    qvtest::TempDir tmp;
    std::ofstream(tmp.file("settings.toml")) << "[video]\nfullscreen = 2\n";
    WindowedDemo demo(x, tmp.path());
    ASSERT_TRUE(demo.run().wait_for("tty: demo: drawing\n", 90)) << demo.run().err();
    ASSERT_EQ(demo.helper({"wait", "tovalin window probe", "30"}), 0);
    // A loaded machine takes a while to answer a toggle: up to 15 s.
    const auto settles = [&](bool want) {
        for (int tries = 0; tries < 150; tries++) {
            if (wm_fullscreen(display) == want) return true;
            pause_ms(100);
        }
        return false;
    };
    EXPECT_TRUE(settles(true)) << "the window starts in exclusive fullscreen";
    for (const bool want : {false, true}) {
        ASSERT_EQ(demo.helper({"key", "tovalin window probe", "Return", "Alt_L"}), 0);
        EXPECT_TRUE(settles(want)) << (want ? "back to exclusive fullscreen" : "windowed") << "\n" << demo.run().err();
    }
    EXPECT_EQ(demo.run().stop(SIGTERM), 0);
    wm.stop(SIGTERM);
}

TEST(SessionWiringWindow, TheStartUpTextureFilterIsTheRenderersFilter) {
    struct Case {
        const char *what;
        std::string tables;
        std::vector<std::string> env;
        int mode;
    };
    const Case cases[] = {
        {"game.toml", "[video]\ntexture_filtering = \"bilinear\"\n", {}, 1},
        {"the environment", "", {"PSX_TEXTURE_FILTER=1"}, 1},
        {"neither", "", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::Xvfb x;
        ASSERT_FALSE(x.display().empty()) << x.err();
        qvtest::TempDir tmp;
        const int port = qvtest::free_port();
        WindowedDemo demo(x, tmp.path(), c.env, c.tables, {"--debug-port", std::to_string(port)});
        ASSERT_TRUE(demo.started()) << demo.run().err();
        // The BIOS and the game have reset the GPU by now.
        const nlohmann::json j = ask_json(port, "texture_filter");
        ASSERT_TRUE(j.is_object()) << j;
        EXPECT_EQ(j["mode"], c.mode) << j;
        EXPECT_EQ(demo.run().stop(SIGTERM), 0);
    }
}

// The demo's field (0x602010 as GP0 takes it: 5-bit levels 2, 4, 12) as
// the screen kind's colour table gives it.
std::array<uint8_t, 3> field_on_screen(int kind) {
    const ColorLutConfig cfg = {kind, -1.0, 0};
    unsigned char *table = color_lut_create(&cfg);
    std::array<uint8_t, 3> rgb{};
    color_lut_map555(table, uint16_t(2 | 4 << 5 | 12 << 10), &rgb[0], &rgb[1], &rgb[2]);
    color_lut_destroy(table);
    return rgb;
}

bool near_colour(const std::array<uint8_t, 3> &a, const std::array<uint8_t, 3> &b, int tol) {
    for (int i = 0; i < 3; i++)
        if (std::abs(a[i] - b[i]) > tol) return false;
    return true;
}

TEST(SessionWiringWindow, TheCrtScreenChosenAtStartColoursTheOpenGlPicture) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    std::array<uint8_t, 3> plain{};
    {
        qvtest::TempDir tmp;
        WindowedDemo demo(x, tmp.path());
        ASSERT_TRUE(demo.started()) << demo.run().err();
        plain = field_colour(demo.grab());
        EXPECT_EQ(demo.run().stop(SIGTERM), 0);
    }
    const std::array<uint8_t, 3> crt = field_on_screen(1), trinitron = field_on_screen(3);
    ASSERT_FALSE(near_colour(crt, plain, 3)) << "the table changes the field's colour";
    struct Case {
        const char *what;
        std::string tables;
        std::vector<std::string> env;
        const char *mod; // a bundled package enabled, or null
        std::array<uint8_t, 3> field; // the field's colour; zero: only not the plain one
    };
    const Case cases[] = {
        {"game.toml", "[video]\ncrt_filter = \"crt\"\n", {}, nullptr, crt},
        {"the environment", "", {"PSX_SCREEN=trinitron"}, nullptr, trinitron},
        // The mod's screen with its scanlines over it.
        {"the bundled CRT filter", "", {}, "psx.enhancement.crt-filter", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        if (c.mod) enable_bundled(tmp.path(), c.mod, "crt-filter");
        WindowedDemo demo(x, tmp.path(), c.env, c.tables);
        ASSERT_TRUE(demo.started()) << demo.run().err();
        const Picture p = demo.grab();
        const std::array<uint8_t, 3> field = field_colour(p);
        if (c.field != std::array<uint8_t, 3>{0, 0, 0}) {
            EXPECT_TRUE(near_colour(field, c.field, 3))
                << int(field[0]) << "," << int(field[1]) << "," << int(field[2]) << " for " << int(c.field[0])
                << "," << int(c.field[1]) << "," << int(c.field[2]);
        } else {
            EXPECT_LT(share_within(p, plain.data(), 2), 0.05) << "the plain field is gone";
        }
        EXPECT_EQ(demo.run().stop(SIGTERM), 0);
    }
}

} // namespace
