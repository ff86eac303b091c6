// The command families in a real run: the staged tovalin on the first-run
// demo with --debug-port answers the function-entry trace, the dispatch
// statistics and the event ring with records of that run, and writes the
// guest cycle profile's CSV at a relative name into its diagnostics
// folder (diagnostics/ beside the writable files), not the working
// directory. The device families answer the drive's state and sector
// history with the demo's own reads, the VBlank rate with the frames it
// ran, a RAM write read back, and a pad override its pad path applies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugcmd/debug_cmd_fixture.h"
#include "host/staged_tovalin.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The staged tovalin on the first-run demo with a debug port, once it
// draws, and one request line answered and parsed.
struct DemoRun {
    // Members are built in the order they are declared, so the folder tmp exists before the
    // program is staged into it, and the port is chosen before the arguments name it.
    DemoRun() : exe(qvtest::stage_tovalin(tmp.path())), port(qvtest::free_port()) {
        qvtest::stage_first_run_game(tmp.path());
        // Created in the body and not in the initialiser list, because the program starts at once
        // and must find its game already staged. It runs in cwd, a folder apart from its writable
        // files, so a file written to the wrong place can be noticed.
        r = std::make_unique<qvtest::RunningProgram>(
            std::vector<std::string>{exe.string(), "--headless", "--debug-port", std::to_string(port), "--memcard-dir",
                                     tmp.path().string()},
            std::vector<std::string>{}, cwd.path(), -1, true);
    }
    // Waits for a line the guest itself prints. The host and the server being up would not be
    // enough for the checks that need guest activity.
    bool drawing() { return r->wait_for("tty: demo: drawing\n", 60); }
    json q(const std::string &line) { return qvtest::ask_json(port, line); }
    // The process handle is declared last and so destroyed first, before the folders it uses are
    // removed.
    qvtest::TempDir tmp, cwd;
    fs::path exe;
    int port;
    std::unique_ptr<qvtest::RunningProgram> r;
};

// The program runs in another process and goes on between requests. The checks therefore ask for
// lower bounds and shapes, and exact numbers are compared only with the file it wrote.
TEST(DebugCommandsProcess, TheDemoAnswersTracesOfItsOwnRunAndWritesTheProfileIntoItsFolder) {
    DemoRun demo;
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    const auto q = [&](const std::string &line) { return demo.q(line); };
    const qvtest::TempDir &tmp = demo.tmp, &cwd = demo.cwd;
    EXPECT_EQ(q(R"({"cmd":"fntrace_arm","id":1,"target":"0xFFFFFFFF"})")["target"], "0xFFFFFFFF");
    json fn;
    // Calls are recorded only as the demo goes on running, so the reply is asked for again up to
    // 100 times, 50 ms apart. That allows at least five seconds before the assertion below fails.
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
    // Only the type is checked, because a miss count of 0 is a correct answer for a run without
    // misses.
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
    // The mask leaves only the read, write and execute bits, and these must be the owner's alone:
    // the group and others get nothing.
    EXPECT_EQ(fs::status(diag).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(cwd.path() / "profile.csv"));
    std::ifstream csv(diag / "profile.csv");
    std::string header, row;
    ASSERT_TRUE(std::getline(csv, header)) << "written into the diagnostics folder";
    // Pins the names and the order of the columns, which anything reading the profile by position
    // depends on.
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    uint64_t rows = 0;
    while (std::getline(csv, row)) rows++;
    // The header was read separately, so the lines counted are data rows and have to equal the
    // number the command reported.
    EXPECT_EQ(rows, g["rows"].get<uint64_t>());
    EXPECT_EQ(q(R"({"cmd":"gcp_ring","id":7,"path":"../outside.csv"})")["ok"], false);
    // This is where the refused name would have ended up, one level above the diagnostics folder.
    EXPECT_FALSE(fs::exists(tmp.path() / "outside.csv"));

    EXPECT_EQ(q(R"({"cmd":"quit","id":8})")["ok"], true);
    // Asking the program to quit has to end it normally: the reply arrives first, and then the
    // process leaves with status 0.
    EXPECT_EQ(demo.r->wait_exit(30), 0) << demo.r->err();
}

TEST(DebugCommandsProcess, TheDemoAnswersItsSectorReadsFramesRamAndPadOverride) {
    DemoRun demo;
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    const auto q = [&](const std::string &line) { return demo.q(line); };

    const json st = q(R"({"cmd":"cdrom_state","id":1})");
    EXPECT_EQ(st["has_disc"], 1) << st.dump();
    const json sh = q(R"({"cmd":"cdrom_sector_history","id":2,"count":4})");
    ASSERT_GT(sh["total"].get<uint64_t>(), 0u) << "the demo was loaded from its disc";
    // The two replies come from separate requests while the demo runs, so the sectors may differ
    // by one. The history lists its newest entry first.
    EXPECT_LE(std::abs(sh["entries"][0]["lba"].get<int>() - st["last_sector"]["lba"].get<int>()), 1)
        << "the newest recorded sector is the drive's last one, or the one before a read-ahead";

    // Each reply carries both counters. Comparing their growth between two replies removes
    // whatever start-up added to either, and the tolerance of 2 covers samples taken in the middle
    // of a frame.
    const json v1 = q(R"({"cmd":"vblank_rate","id":3})");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const json v2 = q(R"({"cmd":"vblank_rate","id":4})");
    const int64_t frames = v2["frame"].get<int64_t>() - v1["frame"].get<int64_t>();
    const int64_t raised = v2["cycle_paced_raise"].get<int64_t>() - v1["cycle_paced_raise"].get<int64_t>();
    EXPECT_GT(frames, 0) << "the demo runs frames";
    EXPECT_NEAR(static_cast<double>(raised), static_cast<double>(frames), 2.0) << "one VBlank a frame";
    const json t = q(R"({"cmd":"timers_state","id":5})");
    EXPECT_EQ(t["timers"].size(), 3u);

    // The byte is read back here and again from the frame history below, so the address has to be
    // one the demo leaves alone.
    EXPECT_EQ(q(R"({"cmd":"write_ram","id":6,"addr":"0x80180000","val":"0xC3"})")["ok"], true);
    EXPECT_EQ(q(R"({"cmd":"read_ram","id":7,"addr":"0x80180000"})")["hex"], "c3");
    // The address is the interrupt status register, which lies outside both RAM and scratchpad.
    EXPECT_EQ(q(R"({"cmd":"read_ram","id":8,"addr":"0x1F801070"})")["ok"], false) << "no device register reads";
    EXPECT_EQ(q(R"({"cmd":"set_snapshot","id":20,"slot":0,"addr":"0x80180000"})")["ok"], true);
    // Gives the demo time to finish frames after the snapshot range was set, since a frame
    // recorded earlier would not contain the byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const json h = q(R"({"cmd":"history","id":21})");
    ASSERT_GT(h["count"].get<uint64_t>(), 0u) << "the frame path records the history while the port is open";
    // Asks for the newest frame, the one most surely recorded after both the write and the
    // snapshot request.
    const json fr = q(R"({"cmd":"read_frame_ram","id":22,"addr":"0x80180000","frame":)" +
                      std::to_string(h["newest"].get<uint64_t>()) + "}");
    EXPECT_EQ(fr["hex"], "c3") << fr.dump();

    EXPECT_EQ(q(R"({"cmd":"set_input","id":9,"buttons":"0xBFFF"})")["ok"], true);
    json pad;
    // The command returns before the demo's pad path has run, so the state is read up to 50 times,
    // 20 ms apart, until the held word shows.
    for (int tries = 0; tries < 50; tries++) {
        pad = q(R"({"cmd":"pad_status","id":10})");
        if (pad["slot0"]["buttons"] == "BFFF") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pad["slot0"]["buttons"], "BFFF") << "the pad path applied the held override";
    EXPECT_EQ(q(R"({"cmd":"clear_input","id":11})")["ok"], true);

    const json f = q(R"({"cmd":"freeze_check","id":12})");
    EXPECT_GT(f["psx_cycle_count"].get<uint64_t>(), 0u);
    EXPECT_EQ(q(R"({"cmd":"quit","id":13})")["ok"], true);
    EXPECT_EQ(demo.r->wait_exit(30), 0) << demo.r->err();
}

} // namespace
