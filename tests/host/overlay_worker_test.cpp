// The overlay cache worker: where the capture store lands (environment,
// environment files, fallbacks), the compile command it builds and how its
// words reach the program, the worker run as `main` runs it, and the
// text-image guard from a local executable or the disc's boot file.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/runtime_files.h"
#include "core/dirty_ram.h"
#include "game_discs.h"
#include "host/overlay_worker.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_cache.h"
#include "platform/spawn.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

void write(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

EnvLookup env_of(const std::map<std::string, std::string> &vars) {
    return [vars](const char *name) -> const char * {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

class StoreSetting : public qvtest::TempDirTest {
protected:
    fs::path root() const { return tmp.path() / "proj"; }
    fs::path exe() const { return tmp.path() / "proj" / "bin"; }
    fs::path store(const std::map<std::string, std::string> &vars = {}) {
        return overlay_store_path(overlay_store_setting(root(), exe(), env_of(vars)), exe(), "SLUS_000.00");
    }
};

TEST_F(StoreSetting, EnvironmentFilesInTheirOrder) {
    // A quoted root beside game.toml; the id is used sanitised.
    write(root() / ".env", "# comment\n\n  PSX_OVERLAY_CAPTURE_ROOT = \"caps\"  \n");
    EXPECT_EQ(store(), root() / "caps" / "SLUS_000_00" / "overlay_captures.json");
    // .quorvalen.env wins over .env; a later line over an earlier one.
    write(root() / ".quorvalen.env", "PSX_OVERLAY_CAPTURES=a.json\nPSX_OVERLAY_CAPTURES='b.json'\n");
    EXPECT_EQ(store(), root() / "b.json");
    // The real environment wins over every file and may point anywhere.
    EXPECT_EQ(store({{"PSX_OVERLAY_CAPTURES", "/elsewhere/c.json"}}), fs::path("/elsewhere/c.json"));
    EXPECT_EQ(store({{"PSX_OVERLAY_CAPTURE_ROOT", "r"}}), root() / "r" / "SLUS_000_00" / "overlay_captures.json");
    // Without the project's files, the executable's own is read, relative to it.
    fs::remove(root() / ".env");
    fs::remove(root() / ".quorvalen.env");
    write(exe() / ".quorvalen.env", "PSX_OVERLAY_CAPTURES=mine.json\n");
    EXPECT_EQ(store(), exe() / "mine.json");
}

TEST_F(StoreSetting, FileValuesStayInsideTheirFolder) {
    qvtest::StderrCapture err;
    write(root() / ".env", "PSX_OVERLAY_CAPTURES=../../etc/x.json\nPSX_OVERLAY_CAPTURE_ROOT=/tmp/abs\n");
    // Nothing usable in the project: the parent of the executable's folder
    // is never searched.
    write(exe().parent_path().parent_path() / ".quorvalen.env", "PSX_OVERLAY_CAPTURES=up.json\n");
    EXPECT_EQ(store(), exe() / "overlay_captures.json");
    const std::string e = err.take();
    EXPECT_NE(e.find((root() / ".env").string() + ": PSX_OVERLAY_CAPTURES ignored"), std::string::npos) << e;
    EXPECT_NE(e.find(": PSX_OVERLAY_CAPTURE_ROOT ignored"), std::string::npos) << e;
}

TEST(OverlayStorePath, Cases) {
    const fs::path exe = "/x/bin";
    struct Case {
        OverlayStoreSetting s;
        const char *id;
        fs::path want;
    } cases[] = {
        {{"", "", "/p"}, "G", "/x/bin/overlay_captures.json"},
        {{"c.json", "", "/p"}, "G", "/p/c.json"},
        {{"/abs/c.json", "r", "/p"}, "G", "/abs/c.json"},
        {{"", "/r", "/p"}, "G", "/r/G/overlay_captures.json"},
        {{"", "r", "/p"}, "../up", "/p/r/___up/overlay_captures.json"},
        {{"", "r", "/p"}, "", "/p/r/UNKNOWN/overlay_captures.json"},
    };
    for (const Case &c : cases) EXPECT_EQ(overlay_store_path(c.s, exe, c.id), c.want) << c.s.captures << c.s.root;
}

TEST(OverlayCommand, GoldenVectorsOfBothTiers) {
    OverlayToolchain t;
    t.dir = "/opt/q/overlay_toolchain";
    t.present = true;
    const std::vector<std::string> gcc{"/bin/sh",
                                       "/opt/q/overlay_toolchain/compile_overlays.sh",
                                       "--psxgen",
                                       "/opt/q/overlay_toolchain/psxgen",
                                       "--runtime-include",
                                       "/opt/q/overlay_toolchain/include",
                                       "--game-id",
                                       "SLUS_000_00",
                                       "--config-hash",
                                       "0000c0de",
                                       "--compiler",
                                       "gcc"};
    EXPECT_EQ(overlay_built_command(t, "gcc", "SLUS_000.00", 0xC0DEu), gcc);
    t.compiler = "/usr/bin/gcc-12";
    std::vector<std::string> with_cc = gcc;
    with_cc.insert(with_cc.end(), {"--cc", "/usr/bin/gcc-12"});
    EXPECT_EQ(overlay_built_command(t, "gcc", "SLUS_000.00", 0xC0DEu), with_cc);
    std::vector<std::string> tcc = gcc;
    tcc.back() = "tcc";
    tcc.insert(tcc.end(), {"--cc", "/opt/q/overlay_toolchain/tcc/tcc"});
    EXPECT_EQ(overlay_built_command(t, "tcc", "SLUS_000.00", 0xC0DEu), tcc);
    // Debian's tcc on PATH stands in for the toolchain's own.
    t.tcc = "/usr/bin/tcc";
    tcc.back() = "/usr/bin/tcc";
    EXPECT_EQ(overlay_built_command(t, "tcc", "SLUS_000.00", 0xC0DEu), tcc);
}

// Hostile folder names come back from the split as the same single words
// and are never interpreted: the started program sees them verbatim.
TEST_F(StoreSetting, QuotedWordsReachTheProgramUnchanged) {
    const fs::path marker = tmp.path() / "pwned";
    const std::vector<std::string> words{
        QV_ARGV_RECORDER_EXE,       "/a dir/with spaces", "it's \"quoted\"", "$(touch " + marker.string() + ")",
        "x; touch " + marker.string(), "back\\slash", "`id`", ""};
    const std::string line = overlay_quote_words(words);
    char **argv = nullptr;
    char reason[128] = "";
    ASSERT_EQ(psx_spawn_split(line.c_str(), &argv, reason, sizeof reason), static_cast<int>(words.size())) << reason;
    std::vector<std::string> back;
    for (char **a = argv; *a; a++) back.emplace_back(*a);
    EXPECT_EQ(back, words);

    const fs::path record = tmp.path() / "argv.json";
    const std::string over = "QV_RECORD_TO=" + record.string();
    const char *overrides[] = {over.c_str()};
    char **envp = psx_spawn_env_block(overrides, 1);
    psx_child child{};
    ASSERT_EQ(psx_spawn_start(argv, envp, tmp.path().c_str(), 0, &child, reason, sizeof reason), 1) << reason;
    psx_spawn_leader_exited(&child, 1);
    psx_spawn_reap(&child);
    psx_spawn_free_vector(envp);
    psx_spawn_free_vector(argv);
    std::ifstream in(record);
    ASSERT_TRUE(in) << record;
    const auto j = nlohmann::json::parse(in);
    EXPECT_EQ(j["argv"].get<std::vector<std::string>>(), words);
    EXPECT_FALSE(fs::exists(marker));
}

// The worker as `main` runs it: an over-long store beside an executable in
// a deep folder cannot fall back and ends the process with code 1.
TEST_F(StoreSetting, OverLongStorePathEndsMainWithCode1) {
    fs::path deep = tmp.path();
    for (int i = 0; i < 4; i++) deep /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    write(tmp.path() / ".gitignore", "");
    fs::copy_file(QV_TOVALIN_EXE, deep / "tovalin");
    write(deep / "game.toml", "[game]\nname = \"T\"\nid = \"SLUS_000.01\"\nexe = \"GAME.EXE\"\n"
                              "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"30000\"\n"
                              "[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\n");
    const auto r = qvtest::run_process({(deep / "tovalin").string(), "--headless"}, {}, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("quorvalen: overlay cache init failed: overlay capture path exceeds runtime limit"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no BIOS selected"), std::string::npos) << "the run went on past the worker";
}

class TextGuardArm : public qvtest::TempDirTest {
protected:
    std::string arm(const std::string &exe, const std::string &disc) {
        testing::internal::CaptureStdout();
        arm_text_image_guard(exe, 0x80010000u, disc);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TextGuardArm, LocalExecutableThenDiscBootFileThenWarning) {
    // A header-only executable is not used; without a disc that warns.
    const fs::path small = tmp.write("SMALL.EXE", std::vector<uint8_t>(2048, 1));
    EXPECT_NE(arm(small.string(), "").find("text image guard NOT armed"), std::string::npos);

    // The disc's SYSTEM.CNF names the boot file when the game's is absent.
    gamedisc::make_iso(tmp.path(), "game", "SLUS_000.00", std::string(4000, 'x'));
    const std::string iso = (tmp.path() / "game.iso").string();
    const std::string disc = arm(small.string(), iso);
    // "PS-X EXE" and 4000 filler bytes: 1960 bytes after the header.
    EXPECT_NE(disc.find("text image guard armed (0x80010000..0x800107A8, disc SLUS_000.00)"), std::string::npos)
        << disc;
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);

    // A real local executable wins over the disc.
    const fs::path local = tmp.write("GAME.EXE", std::vector<uint8_t>(2048 + 0x100, 2));
    EXPECT_NE(arm(local.string(), iso).find("text image guard armed (0x80010000..0x80010100, local EXE)"),
              std::string::npos);
}

} // namespace
