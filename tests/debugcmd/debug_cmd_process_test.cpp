// The command families in a real run: the staged tovalin on the first-run
// demo with --debug-port answers the function-entry trace, the dispatch
// statistics and the event ring with records of that run, and writes the
// guest cycle profile's CSV at a relative name into its diagnostics
// folder (diagnostics/ beside the writable files), not the working
// directory.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/staged_tovalin.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

TEST(DebugCommandsProcess, TheDemoAnswersTracesOfItsOwnRunAndWritesTheProfileIntoItsFolder) {
    qvtest::TempDir tmp, cwd;
    const fs::path exe = qvtest::stage_tovalin(tmp.path());
    fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "game.toml", tmp.path() / "game.toml");
    const int port = qvtest::free_port();
    qvtest::RunningProgram r(
        {exe.string(), "--headless", "--debug-port", std::to_string(port), "--memcard-dir", tmp.path().string()}, {},
        cwd.path(), -1, true);
    ASSERT_TRUE(r.wait_for("tty: demo: drawing\n", 60)) << r.err();
    const auto q = [&](const std::string &line) {
        const std::string reply = qvtest::ask(port, line + "\n");
        try {
            return json::parse(reply);
        } catch (const std::exception &) {
            ADD_FAILURE() << line << " -> " << reply.substr(0, 300);
            return json();
        }
    };
    EXPECT_EQ(q(R"({"cmd":"fntrace_arm","id":1,"target":"0xFFFFFFFF"})")["target"], "0xFFFFFFFF");
    json fn;
    for (int tries = 0; tries < 100; tries++) {
        fn = q(R"({"cmd":"fntrace_dump","id":2,"count":8})");
        if (fn.value("total", 0) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(fn["total"].get<uint64_t>(), 0u) << fn.dump();
    ASSERT_FALSE(fn["entries"].empty());
    EXPECT_NE(fn["entries"][0]["target"], "0x00000000") << "a guest function of the demo";

    const json d = q(R"({"cmd":"dispatch_stats","id":3})");
    EXPECT_EQ(d["ok"], true);
    for (const char *k : {"static_hits", "miss_total", "miss_unique", "segment_miss_total", "segment_miss_unique"})
        EXPECT_TRUE(d[k].is_number()) << k;
    const json disp = q(R"({"cmd":"disp_ring","id":4,"count":4})");
    EXPECT_GT(disp["total"].get<uint64_t>(), 0u) << "the demo's own dispatches";

    const json ev = q(R"({"cmd":"event_ring_tail","id":5,"n":16})");
    ASSERT_TRUE(ev["ring"].is_object()) << ev.dump();
    EXPECT_GT(ev["ring"]["total"].get<uint64_t>(), 0u);
    EXPECT_FALSE(ev["ring"]["events"].empty()) << "interrupts of the demo's frames";

    const json g = q(R"({"cmd":"gcp_ring","id":6,"path":"profile.csv"})");
    ASSERT_EQ(g["ok"], true) << g.dump();
    EXPECT_GT(g["rows"].get<uint64_t>(), 0u);
    const fs::path diag = tmp.path() / "diagnostics";
    EXPECT_EQ(fs::status(diag).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(cwd.path() / "profile.csv"));
    std::ifstream csv(diag / "profile.csv");
    std::string header, row;
    ASSERT_TRUE(std::getline(csv, header)) << "written into the diagnostics folder";
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    uint64_t rows = 0;
    while (std::getline(csv, row)) rows++;
    EXPECT_EQ(rows, g["rows"].get<uint64_t>());
    EXPECT_EQ(q(R"({"cmd":"gcp_ring","id":7,"path":"../outside.csv"})")["ok"], false);
    EXPECT_FALSE(fs::exists(tmp.path() / "outside.csv"));

    EXPECT_EQ(q(R"({"cmd":"quit","id":8})")["ok"], true);
    EXPECT_EQ(r.wait_exit(30), 0) << r.err();
}

} // namespace
