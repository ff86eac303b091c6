// The save-state scope in the real program: tovalin staged with the demo
// as its game and a mods folder beside it. A slot saved from the F7 menu
// while a package that keeps its save states apart is enabled carries the
// plan's token in its file name; the same slot saved with no package is
// another file. Each loads back through PSX_LOAD_SLOT in a run with the
// same mods: the run says it loaded the slot, resumes the CPU at the pc
// its save recorded, and publishes no failed-load receipt. With the stock
// file gone a stock run loads nothing (the modded file is not its state)
// and its receipt says the load failed.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cdrom/disc_digest.h"
#include "host/staged_tovalin.h"
#include "mod_demo_game.h"
#include "modpkg/mod_packages.h"
#include "support/running_program.h"
#include "support/test_support.h"
#include "support/window_picture.h"

namespace fs = std::filesystem;

namespace {

const char kGameId[] = "tovalin-demo";
const char kTitle[] = "tovalin scope probe";
const char kNever[] = "\x01 never printed";

void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using modrttest::demo_disc;

fs::path stage(const fs::path &dir) {
    modrttest::write_demo_game_toml(dir, kGameId, dir);
    write_text(dir / "mods" / "installed" / "apart" / "1.0.0" / "manifest.toml",
               std::string("format_version = 11\nid = \"apart\"\nversion = \"1.0.0\"\nname = \"apart\"\n"
                           "save_compatibility = \"isolated\"\n\n[[target]]\ngame_id = \"") +
                   kGameId + "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n");
    return qvtest::stage_tovalin(dir);
}

void select_package(const fs::path &dir, bool on) {
    write_text(dir / "mods" / "state.toml",
               on ? "format_version = 2\n\n[[feature]]\npackage_id = \"apart\"\nid = \"main\"\nenabled = true\n"
                  : "format_version = 2\n");
}

std::string plan_fingerprint(const fs::path &dir) {
    std::string digest, error;
    EXPECT_TRUE(QuorvalenV4::disc_content_sha256(demo_disc(), digest, &error)) << error;
    QuorvalenV4::ModPackageManager manager(dir / "mods");
    EXPECT_TRUE(manager.scan(&error) && manager.load_state(&error)) << error;
    return manager.resolve(kGameId, digest, digest).fingerprint;
}

// The first slot's files under dir, by path.
std::vector<fs::path> slot_files(const fs::path &dir) {
    std::vector<fs::path> out;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 11 && name.compare(name.size() - 11, 11, "_slot00.pst") == 0) out.push_back(e.path());
    }
    return out;
}

using qvtest::x11_probe;

// The eight hex digits after the last marker in text, empty without one.
std::string pc_after(const std::string &text, const std::string &marker) {
    const size_t at = text.rfind(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size(), 8);
}

// What a save run left: the slot files afterwards and the pc its last save
// recorded.
struct Saved {
    std::vector<fs::path> files;
    std::string pc;
};

// A windowed run that saves the first slot from the F7 menu.
Saved save_from_menu(const fs::path &dir, const fs::path &exe) {
    qvtest::Xvfb x;
    EXPECT_FALSE(x.display().empty()) << x.err();
    const std::string display = ":" + x.display();
    const std::vector<fs::path> before = slot_files(dir);
    qvtest::RunningProgram run({exe.string(), "--renderer", "opengl", "--no-launcher", "--window-title", kTitle,
                                "--memcard-dir", dir.string()},
                               {"DISPLAY=" + display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                    "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"},
                               dir, -1, true);
    EXPECT_TRUE(run.wait_for("tty: demo: drawing\n", 90)) << run.err();
    EXPECT_EQ(x11_probe(display, {"wait", kTitle, "30"}), 0);
    for (int attempt = 0; attempt < 3 && slot_files(dir).size() == before.size(); attempt++) {
        EXPECT_EQ(x11_probe(display, {"key", kTitle, "F7"}), 0);
        // Reading its output meanwhile keeps the program from blocking on it.
        run.wait_for(kNever, 2);
        EXPECT_EQ(x11_probe(display, {"key", kTitle, "s"}), 0);
        for (int tries = 0; tries < 10 && slot_files(dir).size() == before.size(); tries++) run.wait_for(kNever, 1);
    }
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();
    return {slot_files(dir), pc_after(run.err(), "savestate: SAVED slot 0 @ pc=0x")};
}

// A headless run that loads the first slot: whether it said so, the pc it
// resumed at, and the readiness receipt (published here only when the load
// fails).
struct Loaded {
    bool loaded = false;
    std::string pc;
    nlohmann::json receipt;
};
Loaded load_slot(const fs::path &dir, const fs::path &exe, const std::string &receipt) {
    fs::remove(receipt);
    qvtest::RunningProgram run({exe.string(), "--headless", "--memcard-dir", dir.string()},
                               {"PSX_LOAD_SLOT=0", "PSX_OPENXR_READY_FILE=" + receipt}, dir, -1, true);
    // Standard error is read while waiting, so the program never blocks on it.
    Loaded out;
    out.loaded = run.wait_for("savestate: LOADED slot 0", 60);
    if (!out.loaded) run.wait_for(kNever, 5);
    EXPECT_EQ(run.stop(SIGTERM), 0) << run.err();
    out.pc = pc_after(run.err(), "savestate: LOADED slot 0 -> resuming pc=0x");
    const std::vector<uint8_t> bytes = qvtest::read_file(receipt);
    if (!bytes.empty()) out.receipt = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()), nullptr, false);
    return out;
}

TEST(ModSavestateScopeProcess, ModdedAndStockStatesOfOneSlotAreDifferentFiles) {
    qvtest::TempDir tmp;
    const fs::path exe = stage(tmp.path());
    select_package(tmp.path(), true);
    const std::string fingerprint = plan_fingerprint(tmp.path());
    ASSERT_EQ(fingerprint.size(), 64u);
    const Saved modded_save = save_from_menu(tmp.path(), exe);
    const std::vector<fs::path> &modded = modded_save.files;
    ASSERT_EQ(modded.size(), 1u);
    ASSERT_EQ(modded_save.pc.size(), 8u) << "the save run named its pc";
    EXPECT_NE(modded[0].filename().string().find("_mods_" + fingerprint + "_slot00.pst"), std::string::npos)
        << modded[0];

    select_package(tmp.path(), false);
    const Saved stock_save = save_from_menu(tmp.path(), exe);
    const std::vector<fs::path> &both = stock_save.files;
    ASSERT_EQ(stock_save.pc.size(), 8u) << "the save run named its pc";
    ASSERT_EQ(both.size(), 2u) << "the stock save did not replace the modded one";
    for (const fs::path &file : both) {
        if (file == modded[0]) continue;
        EXPECT_EQ(file.filename().string().find("_mods_"), std::string::npos) << file;
    }

    // Each run loads the state of its own mods, and only that one: with
    // the stock file gone, a stock run has nothing to load.
    const std::string receipt = tmp.file("ready.json").string();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "modded" : "stock");
        select_package(tmp.path(), on);
        const Loaded l = load_slot(tmp.path(), exe, receipt);
        EXPECT_TRUE(l.loaded);
        EXPECT_EQ(l.pc, on ? modded_save.pc : stock_save.pc) << "the CPU resumes where its own save stopped";
        EXPECT_TRUE(l.receipt.is_null()) << "no failed load was reported: " << l.receipt.dump();
    }
    for (const fs::path &file : both)
        if (file != modded[0]) fs::remove(file);
    const Loaded none = load_slot(tmp.path(), exe, receipt);
    EXPECT_FALSE(none.loaded);
    ASSERT_TRUE(none.receipt.is_object()) << "the failed load is reported";
    EXPECT_EQ(none.receipt["ready"], 0);
}

} // namespace
