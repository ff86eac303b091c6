// The debug port as its users meet it, in a real run of the staged
// tovalin on the first-run demo: idle, slow and many clients at once
// delay no other client; every command of the table answers one line of
// JSON carrying the request's id; the replies say what happened (kernel
// calls traced, wide values refused, dumps that cannot come reported as
// none, a full diagnostics folder named); and with the save-state menu or
// the rewind panel open in a window the port still answers and quit ends
// the run.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include "debugcmd/debug_cmd_fixture.h"
#include "debugcmd/debug_commands.h"
#include "host/staged_tovalin.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The staged tovalin on the demo with a debug port: headless, or in a
// window (software or OpenGL rendered) on the X server display names.
struct DemoRun {
    explicit DemoRun(const std::string &display = "", std::vector<std::string> env = {},
                     const std::string &renderer = "software")
        : exe(qvtest::stage_tovalin(tmp.path())), port(qvtest::free_port()) {
        qvtest::stage_first_run_game(tmp.path());
        std::vector<std::string> argv{exe.string(), "--debug-port", std::to_string(port), "--memcard-dir",
                                      tmp.path().string()};
        if (display.empty()) {
            argv.insert(argv.begin() + 1, "--headless");
        } else {
            argv.insert(argv.begin() + 1, {"--no-launcher", "--renderer", renderer});
            env.insert(env.end(), {"DISPLAY=:" + display, "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1",
                                   std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                       "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"});
        }
        r = std::make_unique<qvtest::RunningProgram>(argv, env, cwd.path(), -1, true);
    }
    bool drawing() { return r->wait_for("tty: demo: drawing\n", 60); }
    json q(const std::string &line) { return qvtest::ask_json(port, line); }
    fs::path diag() const { return tmp.path() / "diagnostics"; }
    // quit answers and the run ends the normal way.
    void quit() {
        EXPECT_EQ(q(R"({"cmd":"quit","id":9})")["ok"], true);
        EXPECT_EQ(r->wait_exit(30), 0) << r->err();
    }
    qvtest::TempDir tmp, cwd;
    fs::path exe;
    int port;
    std::unique_ptr<qvtest::RunningProgram> r;
};

// The demo in a window of its own X server, once it has run 60 frames.
struct WindowedDemo {
    explicit WindowedDemo(const std::string &renderer, std::vector<std::string> env = {})
        : demo(x.display(), std::move(env), renderer) {}
    bool ready() { return !x.display().empty() && demo.r->wait_for("tty: demo: frame 60\n", 120); }
    qvtest::Xvfb x;
    DemoRun demo;
};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The reply of one request, checked to be exactly one line of JSON with
// the request's id.
json one_line_with_id(int port, const std::string &line, int id) {
    const std::string r = qvtest::ask(port, line + "\n");
    EXPECT_FALSE(r.empty()) << line << ": no reply";
    if (r.empty()) return json();
    EXPECT_EQ(r.find('\n'), r.size() - 1) << line << ": " << r.substr(0, 300);
    json j;
    try {
        j = json::parse(r);
    } catch (const std::exception &e) {
        ADD_FAILURE() << line << " -> not JSON: " << e.what() << "\n" << r.substr(0, 300);
        return json();
    }
    EXPECT_TRUE(j.is_object() && j.contains("id") && j["id"] == id) << line << " -> " << r.substr(0, 300);
    return j;
}

TEST(DebugPortServing, IdleSlowAndManyClientsDelayNoOtherClient) {
    DemoRun demo;
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    // Twenty clients that connect and say nothing.
    std::vector<int> idle;
    for (int i = 0; i < 20; i++) idle.push_back(qvtest::connect_to(demo.port));
    // A client that asks for a 4 MB reply and never reads it.
    const int hoarder = qvtest::connect_to(demo.port);
    ASSERT_GE(hoarder, 0);
    const int rcv = 4096;
    ::setsockopt(hoarder, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    const std::string big = R"({"cmd":"read_ram","id":50,"addr":"0x80000000","len":2097152})" "\n";
    ::send(hoarder, big.data(), big.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto t0 = Clock::now();
    EXPECT_EQ(demo.q(R"({"cmd":"gpu_state","id":7})")["id"], 7);
    EXPECT_LT(seconds_since(t0), 1.0) << "neither the idle clients nor the one that reads nothing hold it up";

    // A hundred and fifty clients at once, each answered.
    std::vector<int> many;
    for (int i = 0; i < 150; i++) many.push_back(qvtest::connect_to(demo.port));
    const auto t1 = Clock::now();
    for (int i = 0; i < 150; i++) {
        const std::string line =
            i % 2 ? R"({"cmd":"ping","id":)" + std::to_string(i) + "}\n" : "{\"cmd\":\"frame\",\"id\":" + std::to_string(i) + "}\n";
        ::send(many[i], line.data(), line.size(), MSG_NOSIGNAL);
    }
    int answered = 0, too_many = 0;
    for (int i = 0; i < 150; i++) {
        const std::string r = qvtest::read_all(many[i]);
        ::close(many[i]);
        if (r.find("too many connections") != std::string::npos) {
            too_many++;
            continue;
        }
        const json j = json::parse(r, nullptr, false);
        if (!j.is_discarded() && j["id"] == i) answered++;
    }
    // The twenty idle ones and the hoarder count against the 128 served at
    // once; the rest are told so at once rather than left waiting.
    EXPECT_EQ(answered + too_many, 150);
    EXPECT_GE(answered, 128 - 21 - 1);
    EXPECT_LT(seconds_since(t1), 5.0);
    for (int fd : idle) ::close(fd);
    ::close(hoarder);
    demo.quit();
}

TEST(DebugPortServing, EveryCommandOfTheTableAnswersOneLineWithItsId) {
    DemoRun demo;
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    // Commands that end or stall the run are asked last or not at all.
    const std::set<std::string> skip = {"quit", "insn_freeze", "disc_select", "cd_reinsert", "autocompile_run",
                                        "host_pause"};
    int id = 100;
    for (const DebugCommand *c = debug_command_table(); c->name; c++) {
        if (skip.count(c->name)) continue;
        ++id;
        one_line_with_id(demo.port, std::string("{\"cmd\":\"") + c->name + "\",\"id\":" + std::to_string(id) + "}", id);
    }
    demo.quit();
}

TEST(DebugPortServing, RepliesSayWhatHappened) {
    DemoRun demo;
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    const int port = demo.port;
    struct Case {
        std::string line;
        int id;
        std::function<void(const json &)> check;
    };
    const std::vector<Case> cases = {
        {R"({"cmd":"ping","id":41})", 41, [](const json &j) { EXPECT_EQ(j["pong"], true); }},
        // A value wider than the width asked is refused, not cut.
        {R"({"cmd":"write_ram","id":42,"addr":"0x80180000","val":"0x12345678"})", 42,
         [](const json &j) {
             EXPECT_EQ(j["ok"], false);
             EXPECT_EQ(j["error"], "val 0x12345678 does not fit in 1 byte (give \"width\":4)");
         }},
        {R"({"cmd":"write_ram","id":43,"addr":"0x80180000","val":"0x12345678","width":4})", 43,
         [](const json &j) { EXPECT_EQ(j["width"], 4); }},
        {R"({"cmd":"read_ram","id":44,"addr":"0x80180000","len":4})", 44,
         [](const json &j) { EXPECT_EQ(j["hex"], "78563412") << "little-endian, all four bytes"; }},
        {R"({"cmd":"write_ram","id":45,"addr":"0x80180004","val":"0xBEEF","width":2})", 45,
         [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {R"({"cmd":"dump_ram","id":46,"addr":"0x80180000","len":6,"path":"ram/six.bin"})", 46,
         [](const json &j) {
             EXPECT_EQ(j["ok"], true);
             EXPECT_EQ(j["len"], 6);
         }},
        {R"({"cmd":"synth_recurse","id":47})", 47, [](const json &j) { EXPECT_EQ(j["ok"], false); }},
        {R"({"cmd":"rewind_status","id":48})", 48, [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        // Headless: the key names are known, but no window takes them.
        {R"({"cmd":"host_key","id":49,"name":"F7"})", 49,
         [](const json &j) {
             EXPECT_EQ(j["ok"], false);
             EXPECT_EQ(j["error"], "'F7' is a valid name, but a headless run has no window to take host events");
         }},
        {R"({"cmd":"host_key","id":50,"name":"NoSuchKey"})", 50,
         [](const json &j) { EXPECT_EQ(j["error"], "unknown name 'NoSuchKey'"); }},
        // The software picture has no wide frame: the mark says why it
        // wrote none.
        {R"({"cmd":"capture_mark","id":51,"op":"mark"})", 51,
         [](const json &j) {
             EXPECT_EQ(j["wide_ok"], 0);
             EXPECT_TRUE(j.contains("wide_error") && !j["wide_error"].get<std::string>().empty()) << j.dump();
         }},
        {R"({"cmd":"capture_mark","id":52,"op":"release"})", 52, [](const json &j) { EXPECT_EQ(j["frozen"], 0); }},
        // No OpenGL passes run: no dump is armed, and none is promised.
        {R"({"cmd":"stereo_dump","id":53,"path":"eyes","count":3})", 53,
         [](const json &j) {
             EXPECT_EQ(j["count"], 0);
             EXPECT_TRUE(j.contains("reason"));
         }},
        {R"({"cmd":"render_pass_dump","id":54,"path":"passes","count":2})", 54,
         [](const json &j) { EXPECT_EQ(j["count"], 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        c.check(one_line_with_id(port, c.line, c.id));
    }
    std::ifstream six(demo.diag() / "ram" / "six.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(six)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\x78\x56\x34\x12\xEF\xBE", 6)) << "dump_ram wrote the bytes at its path";

    // The kernel calls of the demo's run are traced while the port is open.
    json calls;
    for (int tries = 0; tries < 50; tries++) {
        calls = demo.q(R"({"cmd":"bioscall_dump","id":60})");
        if (calls.value("total", 0) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(calls["total"].get<uint64_t>(), 0u) << calls.dump();
    const json tail = demo.q(R"({"cmd":"bioscall_dump","id":61,"tail":16})");
    ASSERT_FALSE(tail["entries"].empty());
    for (const json &e : tail["entries"]) {
        const std::string table = e["table"];
        EXPECT_TRUE(table == "0x000000A0" || table == "0x000000B0" || table == "0x000000C0") << e.dump();
        EXPECT_LT(e["index"].get<int>(), 256) << e.dump();
    }

    // Lines no request can be: cut short, or longer than a request may be.
    EXPECT_EQ(qvtest::ask(port, "{\"cmd\":\"ping\",\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"malformed request: the line is not one whole JSON object\"}\n");
    EXPECT_EQ(qvtest::ask(port, "{\"cmd\":\"gpu_state\",\"id\":62,\"pad\":\"" + std::string(9000, 'x') + "\"}\n"),
              "{\"id\":62,\"ok\":false,\"error\":\"request line longer than 8191 bytes\"}\n");
    demo.quit();
}

// The client files of the diagnostics folder have a budget: a write that
// would pass it is refused with the budget named, and the files already
// there stay.
TEST(DebugPortServing, AWriteThatWouldPassTheFolderBudgetIsRefusedAndNamesIt) {
    DemoRun demo;
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    EXPECT_EQ(demo.q(R"({"cmd":"dump_ram","id":1,"addr":"0x80000000","len":1048576,"path":"first.bin"})")["ok"], true);
    // A sparse file stands for 254 MiB of earlier dumps.
    {
        std::ofstream f(demo.diag() / "earlier.bin", std::ios::binary);
    }
    fs::resize_file(demo.diag() / "earlier.bin", uint64_t(254) << 20);
    const json j = demo.q(R"({"cmd":"dump_ram","id":2,"addr":"0x80000000","len":1048576,"path":"second.bin"})");
    EXPECT_EQ(j["ok"], false);
    EXPECT_NE(j.value("error", "").find("diagnostics folder budget of 256 MiB"), std::string::npos) << j.dump();
    EXPECT_FALSE(fs::exists(demo.diag() / "second.bin"));
    EXPECT_EQ(fs::file_size(demo.diag() / "first.bin"), 1048576u);
    // Replacing a file counts its old size out.
    const json again = demo.q(R"({"cmd":"dump_ram","id":3,"addr":"0x80000000","len":1048576,"path":"first.bin"})");
    EXPECT_EQ(again["ok"], true) << again.dump();
    demo.quit();
}

// The guest cycle profile's CSV (a full ring at the shortest period, some
// 40 MB of text) is formatted and written off the emulation thread: a bare
// ping, which the emulation thread runs, sent while the file is being made
// is answered before the file's own reply.
TEST(DebugPortServing, AProfileCsvIsWrittenWhileTheEmulationThreadServesOtherRequests) {
    DemoRun demo("", {"PSX_GCP_PERIOD=64"});
    ASSERT_TRUE(demo.drawing()) << demo.r->err();
    json ring;
    for (int tries = 0; tries < 100; tries++) {
        ring = demo.q(R"({"cmd":"gcp_ring","id":1})");
        if (ring.value("total", 0ull) >= ring.value("capacity", 1ull)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(ring["total"].get<uint64_t>(), ring["capacity"].get<uint64_t>()) << ring.dump();
    // The file's request is on its way before the ping is sent.
    const int csv = qvtest::connect_to(demo.port);
    ASSERT_GE(csv, 0);
    const std::string ask_csv = R"({"cmd":"gcp_ring","id":2,"path":"full.csv"})" "\n";
    ASSERT_EQ(::send(csv, ask_csv.data(), ask_csv.size(), MSG_NOSIGNAL), ssize_t(ask_csv.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::string pong = qvtest::ask(demo.port, "ping\n");
    // The ping is answered while the file is still being made.
    pollfd p{csv, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the file's reply came before the ping's";
    const std::string csv_reply = qvtest::read_all(csv);
    ::close(csv);
    EXPECT_EQ(pong.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << pong;
    const json j = json::parse(csv_reply, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << csv_reply;
    EXPECT_EQ(j["ok"], true) << csv_reply;
    EXPECT_GT(fs::file_size(demo.diag() / "full.csv"), uint64_t(20) << 20);
    demo.quit();
}

// present_shot answers once the presented frame is in its file; with the
// guest held (no frame presented) it answers that nothing was written,
// and nothing is written later.
TEST(DebugPortServing, APresentShotAnswersWrittenOrNeverNotStaged) {
    WindowedDemo w("opengl");
    ASSERT_TRUE(w.ready()) << w.x.err() << w.demo.r->err();
    DemoRun &demo = w.demo;
    const json shot = demo.q(R"({"cmd":"present_shot","id":1,"path":"live.png"})");
    EXPECT_EQ(shot["ok"], true) << shot.dump();
    EXPECT_TRUE(fs::exists(demo.diag() / "live.png")) << "written before the reply";
    EXPECT_EQ(demo.q(R"({"cmd":"host_pause","id":2,"on":1})")["depth"], 1);
    const json held = demo.q(R"({"cmd":"present_shot","id":3,"path":"held.png"})");
    if (held["ok"] == true) {
        EXPECT_TRUE(fs::exists(demo.diag() / "held.png")) << held.dump();
    } else {
        EXPECT_NE(held.value("error", "").find("was not written"), std::string::npos) << held.dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(fs::exists(demo.diag() / "held.png")) << "the request was withdrawn";
    }
    EXPECT_EQ(demo.q(R"({"cmd":"host_pause","id":4,"on":0})")["depth"], 0);
    demo.quit();
}

// The colours of a PNG.
std::set<uint32_t> colours_of(const fs::path &p) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(p.c_str(), &w, &h, &n, 3);
    std::set<uint32_t> c;
    for (size_t i = 0; px && i < size_t(w) * size_t(h); i++)
        c.insert(uint32_t{px[3 * i]} << 16 | uint32_t{px[3 * i + 1]} << 8 | px[3 * i + 2]);
    stbi_image_free(px);
    return c;
}

// The demo's flat picture taken by screenshot_hires at 2x and 4x internal
// resolution holds the same colours as at 1x: a 5-bit channel widens to 8
// bits the same way at every scale (full intensity is 255, not 248).
TEST(DebugPortServing, HighResolutionShotsHoldTheColoursOfTheNativePicture) {
    WindowedDemo w("opengl");
    ASSERT_TRUE(w.ready()) << w.x.err() << w.demo.r->err();
    DemoRun &demo = w.demo;
    const json one = demo.q(R"({"cmd":"screenshot_hires","id":1,"path":"one.png"})");
    ASSERT_EQ(one["scale"], 1) << one.dump();
    const std::set<uint32_t> native = colours_of(demo.diag() / "one.png");
    ASSERT_EQ(native.size(), 2u);
    EXPECT_EQ(native.count(0xFFD621u), 1u) << "the square's 31, 26, 4 widened to 8 bits";
    for (int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        const json v = demo.q(R"({"cmd":"video_set","id":2,"internal_resolution":)" + std::to_string(240 * scale) + "}");
        ASSERT_EQ(v["ok"], true) << v.dump();
        json shot;
        for (int tries = 0; tries < 100; tries++) {
            shot = demo.q(R"({"cmd":"screenshot_hires","id":3,"path":"hires.png"})");
            if (shot.value("scale", 0) == scale) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(shot["scale"], scale) << shot.dump();
        EXPECT_EQ(colours_of(demo.diag() / "hires.png"), native);
    }
    demo.quit();
}

// With a modal loop open the guest is frozen, but the port still runs
// every command, quit included.
TEST(DebugPortServing, TheSaveStateMenuAndTheRewindPanelStillServeThePort) {
    WindowedDemo w("software", {"PSX_REWIND=1"});
    ASSERT_TRUE(w.ready()) << w.x.err() << w.demo.r->err();
    DemoRun &demo = w.demo;
    const auto overlay_until = [&](const char *key, bool want) {
        json o;
        for (int tries = 0; tries < 100; tries++) {
            o = demo.q(R"({"cmd":"overlay_status","id":3})");
            if (o.value(key, !want) == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return o;
    };
    EXPECT_EQ(demo.q(R"({"cmd":"host_key","id":1,"name":"F7"})")["ok"], true);
    EXPECT_EQ(overlay_until("save_menu_open", true)["save_menu_open"], true);
    const auto t0 = Clock::now();
    EXPECT_EQ(demo.q(R"({"cmd":"gpu_state","id":4})")["width"], 320);
    EXPECT_LT(seconds_since(t0), 2.0);
    EXPECT_EQ(demo.q(R"({"cmd":"host_key","id":5,"name":"Escape"})")["ok"], true);
    EXPECT_EQ(overlay_until("save_menu_open", false)["save_menu_open"], false);

    EXPECT_EQ(demo.q(R"({"cmd":"host_key","id":6,"name":"F8"})")["ok"], true);
    EXPECT_EQ(overlay_until("rewind_open", true)["rewind_open"], true);
    const auto t1 = Clock::now();
    EXPECT_EQ(demo.q(R"({"cmd":"rewind_status","id":7})")["open"], true);
    EXPECT_LT(seconds_since(t1), 2.0);
    demo.quit();
}

} // namespace
