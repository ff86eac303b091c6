// Runtime overlay compilation in the built program: a disc whose program
// loads code from OVERLAY.BIN into RAM by DMA and runs it every frame
// (tests/guest/bios/vblank_overlay.c). In a headless run the code is
// captured, compiled by the toolchain the build stages beside tovalin,
// published into the cache, loaded and served natively; a second run
// takes the cached modules without compiling; other overlay bytes on the
// disc make the cached module useless and a new one is compiled. The
// values the program prints come from the same C run here. A run says
// which compile tier is active or why none is, and a compile command that
// fails is told once while the run goes on interpreted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bios/vblank_overlay_case.h"
#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltToolchain = fs::path(QV_TOVALIN_EXE).parent_path() / "overlay_toolchain";
const fs::path kPrograms = fs::path(QV_GUEST_DIR) / "bios";

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// How the staged toolchain differs from the one the build made.
enum class Toolchain { built, no_compiler, none };

// tovalin staged with the bundled BIOS, the toolchain and a game.toml for
// the program (its load address and entry from the PS-X EXE header).
class OverlayRun : public ::testing::Test {
protected:
    void stage(Toolchain kind = Toolchain::built, bool overlay_cache = true) {
        exe = qvtest::stage_tovalin(dir());
        const fs::path tc = dir() / "overlay_toolchain";
        if (kind == Toolchain::built) {
            fs::create_directory_symlink(kBuiltToolchain, tc);
        } else if (kind == Toolchain::no_compiler) {
            // Everything but a compiler: compiler.txt names one that is gone.
            fs::create_directories(tc);
            for (const char *part : {"psxgen", "compile_overlays.sh", "include"})
                fs::create_symlink(kBuiltToolchain / part, tc / part);
            qvtest::cd::write_text(tc / "compiler.txt", (tmp.path() / "gone" / "cc").string() + "\n");
        }
        const std::vector<uint8_t> header = qvtest::read_file(kPrograms / "vblank_overlay.exe");
        ASSERT_GE(header.size(), 2048u);
        char text[512];
        std::snprintf(text, sizeof text,
                      "[game]\nname = \"Overlay\"\nid = \"SLUS_000.01\"\nexe = \"PSX.EXE\"\n"
                      "load_address = \"%08X\"\nentry_pc = \"%08X\"\ntext_size = \"%08X\"\n"
                      "[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = %s\n",
                      le32(header, 0x18), le32(header, 0x10), le32(header, 0x1C), overlay_cache ? "true" : "false");
        qvtest::cd::write_text(dir() / "game.toml", text);
    }
    // A disc with the program and overlay build `variant` ("a" or "b").
    fs::path disc(const std::string &variant) {
        const fs::path root = tmp.file("disc_" + variant);
        fs::create_directories(root);
        fs::copy_file(kPrograms / "vblank_overlay.exe", root / "PSX.EXE", fs::copy_options::overwrite_existing);
        fs::copy_file(kPrograms / ("overlay_" + variant + ".bin"), root / "OVERLAY.BIN",
                      fs::copy_options::overwrite_existing);
        const fs::path iso = tmp.file("overlay_" + variant + ".iso");
        qvtest::cd::make_iso(root, "QV OVERLAY", iso);
        return iso;
    }
    std::unique_ptr<qvtest::RunningProgram> start(const fs::path &iso, std::vector<std::string> env = {}) {
        port = qvtest::free_port();
        env.push_back("PSX_RUNTIME_PERF_DIAG=1");
        env.push_back("PSX_RUNTIME_PERF_DIAG_MS=500");
        auto r = std::make_unique<qvtest::RunningProgram>(
            std::vector<std::string>{exe.string(), "--headless", "--disc", iso.string(), "--memcard-dir",
                                     dir().string(), "--debug-port", std::to_string(port)},
            env, dir(), -1, true);
        EXPECT_TRUE(r->wait_for("tty: vblank_overlay: loaded ", 60)) << r->err();
        return r;
    }
    nlohmann::json ask(const std::string &cmd) {
        const std::string reply = qvtest::ask(port, "{\"cmd\":\"" + cmd + "\",\"id\":1}\n");
        return nlohmann::json::parse(reply, nullptr, false);
    }
    nlohmann::json candidates_at_overlay() {
        char line[96];
        std::snprintf(line, sizeof line, "{\"cmd\":\"overlay_candidates\",\"pc\":\"0x%08X\",\"id\":1}\n", OVERLAY_ADDR);
        return nlohmann::json::parse(qvtest::ask(port, line), nullptr, false);
    }
    // Reads the run's output while pred() is false, for at most seconds.
    template <class Pred> bool wait_until(qvtest::RunningProgram &r, int seconds, Pred pred) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            r.wait_for("\x01", 1);
        }
        return true;
    }
    // Lets the program report `frames` more frames than it has so far.
    bool run_on(qvtest::RunningProgram &r, unsigned frames) {
        static const std::regex line("tty: vblank_overlay: frame ([0-9]+) ");
        unsigned last = 0;
        const std::string out = r.err();
        for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
            last = unsigned(std::stoul((*it)[1]));
        return r.wait_for("tty: vblank_overlay: frame " + std::to_string(last + frames) + " ", 60);
    }
    // The overlay's own entry is served by a registered routine whose code
    // matches RAM, and the loader has run routines natively.
    bool overlay_native() {
        const nlohmann::json st = ask("overlay_loader_status"), c = candidates_at_overlay();
        if (!st.is_object() || !c.is_object() || !c["candidates"].is_array()) return false;
        bool matched = false;
        for (const auto &e : c["candidates"]) matched |= e.value("match", 0) == 1 && e.value("state", -1) == 0;
        return matched && st.value("loads", 0) >= 1 && st.value("dispatch_native", 0ull) > 0;
    }
    // The module files the cache holds for the overlay's window. A folder
    // named tmp holds the work folders of compiles in flight, which come and
    // go while the walk reads: it is not walked.
    std::vector<fs::path> overlay_module_paths() const {
        std::vector<fs::path> out;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%08X_", OVERLAY_ADDR & 0x1FFFFFFFu);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir() / "cache", ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == "tmp") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->path().extension() == ".so" && name.rfind(prefix, 0) == 0) out.push_back(it->path());
        }
        return out;
    }
    std::set<std::string> overlay_modules() const {
        std::set<std::string> out;
        for (const fs::path &path : overlay_module_paths()) out.insert(path.filename().string());
        return out;
    }
    fs::path dir() const { return tmp.path() / "run"; }

    qvtest::TempDir tmp;
    fs::path exe;
    int port = 0;
};

// Every "frame N value V" line against the overlay's C for that frame;
// the number of lines checked.
size_t expect_values(const std::string &out, unsigned salt) {
    static const std::regex line("tty: vblank_overlay: frame ([0-9]+) value ([0-9a-f]{8})\n");
    size_t n = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it, ++n) {
        const unsigned frame = unsigned(std::stoul((*it)[1]));
        const unsigned value = unsigned(std::stoul((*it)[2], nullptr, 16));
        EXPECT_EQ(value, overlay_work(frame, salt)) << "frame " << frame;
        if (value != overlay_work(frame, salt)) break;
    }
    return n;
}

// The largest "overlay native=+N" of the run's cadence lines.
unsigned long long cadence_native(const std::string &out) {
    static const std::regex line("quorvalen: runtime cadence: [^\n]* overlay native=\\+([0-9]+) ");
    unsigned long long most = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        most = std::max(most, std::stoull((*it)[1]));
    return most;
}

// The lines of text that hold what.
size_t lines_with(const std::string &text, const std::string &what) {
    size_t n = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.substr(at, end - at).find(what) != std::string::npos) n++;
        at = end + 1;
    }
    return n;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(OverlayRun, CodeFromTheDiscIsCompiledServedNativelyKeptForTheNextRunAndRedoneWhenItChanges) {
    stage();
    const fs::path disc_a = disc("a");
    // First run: captured, compiled by the staged command, published,
    // loaded and served natively.
    {
        auto r = start(disc_a);
        EXPECT_NE(r->err().find("quorvalen: gcc tier using bundled toolchain (" + (dir() / "overlay_toolchain").string() +
                                ") with "),
                  std::string::npos)
            << r->err();
        ASSERT_TRUE(wait_until(*r, 90, [&] { return overlay_native(); }))
            << ask("autocompile_status").dump() << "\n" << r->err();
        const nlohmann::json st = ask("autocompile_status");
        EXPECT_EQ(st["compile"]["configured"], 1);
        EXPECT_GE(st["compile"]["runs"], 1);
        EXPECT_EQ(st["compile"]["fails"], 0) << st.dump();
        EXPECT_FALSE(overlay_modules().empty());
        ASSERT_TRUE(wait_until(*r, 30, [&] { return cadence_native(r->err()) > 0; })) << r->err();
        ASSERT_TRUE(run_on(*r, 150)) << r->err();
        EXPECT_EQ(ask("quit").value("ok", false), true);
        EXPECT_EQ(r->wait_exit(30), 0) << r->err();
        EXPECT_GE(expect_values(r->err(), OVERLAY_SALT_A), 5u);
    }
    const std::set<std::string> cached = overlay_modules();
    // Second run: the cached module is loaded; nothing is compiled.
    {
        auto r = start(disc_a);
        ASSERT_TRUE(wait_until(*r, 30, [&] { return overlay_native(); })) << r->err();
        ASSERT_TRUE(run_on(*r, 150)) << r->err();
        const nlohmann::json st = ask("autocompile_status");
        EXPECT_EQ(st["compile"]["runs"], 0) << st.dump();
        EXPECT_EQ(ask("quit").value("ok", false), true);
        EXPECT_EQ(r->wait_exit(30), 0) << r->err();
        EXPECT_GE(expect_values(r->err(), OVERLAY_SALT_A), 5u);
        EXPECT_EQ(overlay_modules(), cached);
    }
    // Third run, other bytes in OVERLAY.BIN: the cached module no longer
    // matches RAM, so the new code runs interpreted until its own module
    // is compiled and served.
    {
        auto r = start(disc("b"));
        ASSERT_TRUE(wait_until(*r, 90, [&] { return overlay_native() && overlay_modules().size() > cached.size(); }))
            << ask("autocompile_status").dump() << "\n" << r->err();
        EXPECT_GE(ask("autocompile_status")["compile"]["runs"], 1);
        ASSERT_TRUE(run_on(*r, 150)) << r->err();
        EXPECT_EQ(ask("quit").value("ok", false), true);
        EXPECT_EQ(r->wait_exit(30), 0) << r->err();
        EXPECT_GE(expect_values(r->err(), OVERLAY_SALT_B), 5u);
        for (const std::string &m : cached) EXPECT_EQ(overlay_modules().count(m), 1u) << m << " was replaced";
    }
}

// Chosen, Debian's tcc compiles the overlay into the cache's tcc tier.
TEST_F(OverlayRun, TheTccTierCompilesAndServesTheOverlay) {
    if (!QV_TCC[0]) GTEST_SKIP() << "no tcc installed";
    stage();
    auto r = start(disc("a"), {"PSX_OVERLAY_BACKEND=tcc"});
    ASSERT_TRUE(wait_until(*r, 90, [&] { return overlay_native(); }))
        << ask("autocompile_status").dump() << "\n" << r->err();
    EXPECT_NE(r->err().find("quorvalen: overlay autocompile enabled (tcc)"), std::string::npos) << r->err();
    const std::vector<fs::path> modules = overlay_module_paths();
    ASSERT_FALSE(modules.empty());
    for (const fs::path &path : modules)
        EXPECT_EQ(path.parent_path().parent_path().parent_path().filename(), "tcc") << path;
    ASSERT_TRUE(run_on(*r, 150)) << r->err();
    EXPECT_EQ(ask("quit").value("ok", false), true);
    EXPECT_EQ(r->wait_exit(30), 0) << r->err();
    EXPECT_GE(expect_values(r->err(), OVERLAY_SALT_A), 5u);
}

// One line says which tier compiles the run's RAM code, or why none does;
// without one the run goes on interpreted with the same values.
TEST_F(OverlayRun, TheRunSaysWhichCompileTierIsActiveOrWhyNoneIs) {
    const std::string tc = (tmp.path() / "run" / "overlay_toolchain").string();
    const std::string stays = "); overlay code stays in the interpreter\n";
    const bool tcc = QV_TCC[0] != '\0';
    struct Case {
        const char *what;
        Toolchain toolchain;
        bool overlay_cache;
        std::vector<std::string> env;
        std::string line;
        int configured;
    };
    const std::vector<Case> cases = {
        {"the staged toolchain", Toolchain::built, true, {},
         "quorvalen: gcc tier using bundled toolchain (" + tc + ") with " + QV_CC + "\n", 1},
        {"tcc chosen", Toolchain::built, true, {"PSX_OVERLAY_BACKEND=tcc"},
         tcc ? "quorvalen: tcc tier using bundled toolchain (" + tc + ")\n"
             : "quorvalen: no overlay compile tier (tcc tier chosen but there is no tcc on PATH nor a " + tc +
                   "/tcc/tcc" + stays,
         tcc ? 1 : 0},
        {"no compiler anywhere", Toolchain::no_compiler, true, {"PATH=/nonexistent"},
         "quorvalen: no overlay compile tier (no C compiler: compiler.txt names " + (tmp.path() / "gone" / "cc").string() +
             ", which is missing, and there is no gcc, cc, clang or tcc on PATH nor a " + tc + "/tcc/tcc" + stays,
         0},
        {"gcc chosen without a compiler", Toolchain::no_compiler, true,
         {"PATH=/nonexistent", "PSX_OVERLAY_BACKEND=gcc"},
         "quorvalen: no overlay compile tier (gcc tier chosen but compiler.txt names " +
             (tmp.path() / "gone" / "cc").string() + ", which is missing and there is no gcc, cc or clang on PATH" +
             stays,
         0},
        {"no toolchain", Toolchain::none, true, {},
         "quorvalen: tcc tier active but no bundled toolchain at " + tc + " (overlay gaps -> interpreter)\n", 0},
        {"compilation turned off", Toolchain::built, true, {"PSX_OVERLAY_AUTOCOMPILE_OFF=1"},
         "quorvalen: overlay autocompile disabled by environment\n", 0},
        {"the overlay cache off", Toolchain::built, false, {},
         "quorvalen: no overlay compile tier (the game configuration leaves [runtime] overlay_cache off" + stays, 0},
    };
    const fs::path iso = disc("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir());
        stage(c.toolchain, c.overlay_cache);
        auto r = start(iso, c.env);
        ASSERT_TRUE(run_on(*r, 90)) << r->err();
        EXPECT_EQ(count_of(r->err(), c.line), 1u) << c.line << "\n" << r->err();
        const nlohmann::json st = ask("autocompile_status");
        EXPECT_EQ(st["compile"]["configured"], c.configured) << st.dump();
        if (!c.configured) {
            EXPECT_EQ(lines_with(r->err(), " tier"), 1u) << "one line, nothing else about tiers\n" << r->err();
            EXPECT_EQ(ask("overlay_loader_status").value("dispatch_native", 1ull), 0u);
        }
        EXPECT_EQ(ask("quit").value("ok", false), true);
        EXPECT_EQ(r->wait_exit(30), 0) << r->err();
        EXPECT_GE(expect_values(r->err(), OVERLAY_SALT_A), 3u);
    }
}

// A compile command that fails, or names no program, is told once (its
// output with it) however often it goes on failing; nothing is served
// natively and the program's values stay right.
TEST_F(OverlayRun, AFailingCompileCommandIsToldOnceAndTheRunGoesOnInterpreted) {
    struct Case {
        const char *what;
        std::string cmd;
        std::string first; // said when the command is configured
        std::string warning;
        std::string output;
    } cases[] = {
        {"a command that fails", "\"/bin/sh\" \"-c\" \"echo cannot compile here >&2; exit 3\"",
         "quorvalen: overlay autocompile interpreter: /bin/sh\n",
         "quorvalen: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 3).\n",
         "cannot compile here\n"},
        {"a program that is not there", "/nonexistent/compile_overlays --all",
         "quorvalen: overlay autocompile interpreter '/nonexistent/compile_overlays' does not resolve on PATH",
         "quorvalen: WARNING: overlay autocompile has failed 3 consecutive runs (last exit ", ""},
    };
    stage();
    const fs::path iso = disc("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir() / "cache");
        auto r = start(iso, {"PSX_OVERLAY_AUTOCOMPILE_CMD=" + c.cmd});
        // A fourth failure after the warning, which must not repeat it.
        ASSERT_TRUE(wait_until(*r, 60, [&] { return ask("autocompile_status")["compile"].value("fails", 0) >= 4; }))
            << ask("autocompile_status").dump() << "\n" << r->err();
        EXPECT_EQ(count_of(r->err(), c.first), 1u) << r->err();
        EXPECT_EQ(count_of(r->err(), c.warning), 1u) << r->err();
        EXPECT_NE(r->err().find("  Last compiler output:\n" + c.output), std::string::npos) << r->err();
        const nlohmann::json st = ask("autocompile_status");
        EXPECT_EQ(st["compile"]["degraded"], 1) << st.dump();
        EXPECT_EQ(ask("overlay_loader_status").value("dispatch_native", 1ull), 0u);
        EXPECT_EQ(ask("quit").value("ok", false), true);
        EXPECT_EQ(r->wait_exit(30), 0) << r->err();
        EXPECT_GE(expect_values(r->err(), OVERLAY_SALT_A), 10u);
    }
}

} // namespace
