// The program run as a whole, and the exit trace it leaves.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/memory.h"
#include "host/host_main.h"
#include "host/staged_tovalin.h"
#include "support/test_support.h"

namespace {

using qvtest::run_process;

std::vector<uint8_t> bios_image(size_t size) { return std::vector<uint8_t>(size, 0); }



TEST(Program, ExitCodesAndMessages) {
    qvtest::TempDir tmp;
    std::string short_bios = tmp.write("short.bin", bios_image(1000)).string();
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int code;
        std::string in_err;
        std::string in_out;
    };
    const std::vector<Case> cases = {
        {"audit with no manifests fails", {"--audit-mod-plugins"}, {}, 1, "",
         "mod plugin audit: 0 manifest(s), 0 declared id(s), 0 registered id(s)\nmod plugin audit: FAIL\n"},
        {"a BIOS that does not exist: the bundled BIOS runs until the guest stops", {"--bios", tmp.file("none.bin").string(), "--headless"}, {}, 1,
         "quorvalen runtime: loading BIOS from " + (tmp.path() / "bios" / "openbios.bin").string() + "\n", ""},
        {"a BIOS this build cannot run: the bundled BIOS runs", {short_bios, "--headless"}, {}, 1,
         "the guest stopped running (top-level dispatch returned at PC=0x00000000)", ""},
        // A headless OpenGL run never falls back to the software renderer.
        {"headless OpenGL without a display", {"--headless-opengl"}, {"SDL_VIDEODRIVER=x11", "DISPLAY="}, 1,
         "quorvalen: hidden OpenGL SDL init failed: ", "quorvalen: renderer backend requested: opengl (hidden context)\n"},
        {"setup self-check cannot be answered", {"--setup-selfcheck"}, {}, 1, "--setup-selfcheck is not available", ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{qvtest::stage_tovalin(tmp.path()).string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv, c.env, tmp.path());
        EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.what << "\n" << r.out;
    }
}

TEST(Program, StartLinesNameTheBuild) {
    qvtest::TempDir tmp;
    auto r = run_process({qvtest::stage_tovalin(tmp.path()).string(), "--headless"}, {}, tmp.path());
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^quorvalen: main\\(\\) entered\n"
                                                    "quorvalen: execution=REFERENCE identity=[0-9a-f]{64}\n")))
        << r.err;
    EXPECT_NE(r.err.find("quorvalen runtime: loading BIOS from " + (tmp.path() / "bios" / "openbios.bin").string() + "\n"), std::string::npos);
    EXPECT_NE(r.err.find("quorvalen runtime: executing from PC=0xBFC00000\n"), std::string::npos);
}

uint32_t fake_read_word(uint32_t addr) { return addr ^ 0x5A5A0000u; }

nlohmann::json trace_of(const CPUState &cpu, uint64_t count) {
    qvtest::TempDir tmp;
    std::string path = tmp.file("psx_cps_exit_trace.json").string();
    EXPECT_TRUE(QuorvalenV4::write_exit_trace(path, cpu, count, [](uint64_t seq, PsxFnTraceEntry &e) {
        e.frame = static_cast<uint32_t>(seq / 10);
        e.target = 0x80010000u + static_cast<uint32_t>(seq);
        e.ra = 1;
        e.sp = 2;
        e.a0 = 3;
        e.a1 = 4;
        return true;
    }));
    auto bytes = qvtest::read_file(path);
    return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
}

TEST(ExitTrace, RegistersTailAndStack) {
    CPUState cpu{};
    cpu.pc = 0x80012345u;
    cpu.gpr[31] = 0x80011110u;
    cpu.gpr[29] = 0x801FFF02u;
    cpu.read_word = fake_read_word;

    auto empty = trace_of(cpu, 0);
    EXPECT_EQ(empty["final_pc"], "0x80012345");
    EXPECT_EQ(empty["final_ra"], "0x80011110");
    EXPECT_EQ(empty["final_sp"], "0x801FFF02");
    EXPECT_EQ(empty["fntrace_seq"], 0);
    EXPECT_TRUE(empty["tail"].empty());
    ASSERT_EQ(empty["stack"].size(), 40u);
    EXPECT_EQ(empty["stack"][0]["addr"], "0x801FFEC0") << "(sp - 64) rounded down to a word";
    EXPECT_EQ(empty["stack"][0]["val"], "0xDA45FEC0");
    EXPECT_EQ(empty["stack"][39]["addr"], "0x801FFF5C");

    auto few = trace_of(cpu, 5);
    ASSERT_EQ(few["tail"].size(), 5u);
    EXPECT_EQ(few["tail"][0]["seq"], 0);
    EXPECT_EQ(few["tail"][4]["target"], "0x80010004");

    auto many = trace_of(cpu, 300);
    ASSERT_EQ(many["tail"].size(), 128u);
    EXPECT_EQ(many["tail"][0]["seq"], 172) << "the newest 128, oldest first";
    EXPECT_EQ(many["tail"][127]["seq"], 299);
    EXPECT_EQ(many["tail"][127]["frame"], 29);
    EXPECT_EQ(many["fntrace_seq"], 300);
}

TEST(ExitTrace, AnUnwritableFolderIsSkipped) {
    CPUState cpu{};
    EXPECT_FALSE(QuorvalenV4::write_exit_trace("/nonexistent-dir/psx_cps_exit_trace.json", cpu, 0,
                                               [](uint64_t, PsxFnTraceEntry &) { return false; }));
}

} // namespace
