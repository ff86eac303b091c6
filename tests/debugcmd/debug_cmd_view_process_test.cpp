// The picture, VRAM and session commands in a real run: the staged tovalin
// on the first-run demo (a square moving over a dark blue field) answers
// screenshot_file with a PNG of that picture in its diagnostics folder,
// dump_buffer and vram_peek with the same VRAM, refuses names outside the
// folder and keeps an existing file when a request fails, saves and loads
// a slot so that the guest's own frame counter goes back, and ends with
// exit code 0 on quit, the last-run report naming "tcp_quit".
#include <gtest/gtest.h>

#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <regex>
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

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // 0xRRGGBB
};

Picture load_png(const fs::path &p) {
    Picture pic;
    int n = 0;
    unsigned char *data = stbi_load(p.c_str(), &pic.w, &pic.h, &n, 3);
    if (!data) return Picture{};
    pic.px.resize(static_cast<size_t>(pic.w) * static_cast<size_t>(pic.h));
    for (size_t i = 0; i < pic.px.size(); i++)
        pic.px[i] = uint32_t{data[3 * i]} << 16 | uint32_t{data[3 * i + 1]} << 8 | data[3 * i + 2];
    stbi_image_free(data);
    return pic;
}

// The demo's picture: one colour fills the field and a 48 x 48 box of a
// second colour, redder than the field is, sits on it.
bool is_field_and_square(const Picture &p, int field_w, int field_h, std::string *why) {
    std::map<uint32_t, int> count;
    for (int y = 0; y < field_h; y++)
        for (int x = 0; x < field_w; x++) count[p.px[static_cast<size_t>(y) * p.w + x]]++;
    if (count.size() != 2) {
        *why = "colours: " + std::to_string(count.size());
        return false;
    }
    auto a = count.begin(), b = std::next(a);
    const uint32_t field = a->second > b->second ? a->first : b->first;
    const uint32_t square = field == a->first ? b->first : a->first;
    if (count[square] != 48 * 48) {
        *why = "square pixels: " + std::to_string(count[square]);
        return false;
    }
    const auto red = [](uint32_t c) { return int(c >> 16); };
    const auto blue = [](uint32_t c) { return int(c & 0xFF); };
    if (!(blue(field) > red(field) && red(square) > blue(square))) {
        *why = "a blue field and a red-yellow square";
        return false;
    }
    int x0 = field_w, y0 = field_h, x1 = -1, y1 = -1;
    for (int y = 0; y < field_h; y++)
        for (int x = 0; x < field_w; x++)
            if (p.px[static_cast<size_t>(y) * p.w + x] == square) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 - x0 != 47 || y1 - y0 != 47) {
        *why = "the square is not one box";
        return false;
    }
    return true;
}

class DemoRun {
public:
    // Headless on the software path, or in an OpenGL window on the X
    // server display names; game_tables are added to the demo's game.toml.
    explicit DemoRun(const std::string &display = "", const std::string &game_tables = "") {
        exe_ = qvtest::stage_tovalin(tmp.path());
        qvtest::stage_first_run_game(tmp.path());
        if (!game_tables.empty()) std::ofstream(tmp.path() / "game.toml", std::ios::app) << game_tables;
        port = qvtest::free_port();
        std::vector<std::string> argv{exe_.string(), "--debug-port", std::to_string(port), "--memcard-dir",
                                      tmp.path().string()};
        std::vector<std::string> env;
        if (display.empty()) {
            argv.insert(argv.begin() + 1, "--headless");
        } else {
            argv.insert(argv.begin() + 1, {"--no-launcher", "--renderer", "opengl"});
            env = {"DISPLAY=:" + display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                   std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                       "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0"};
        }
        run = std::make_unique<qvtest::RunningProgram>(argv, env, cwd.path(), -1, true);
    }
    json q(const std::string &line) { return qvtest::ask_json(port, line); }
    // The second reply of two requests sent together: queued at once, they
    // run at two polls in a row of the emulation thread, where the second
    // sent after the first's reply may find the guest a frame further.
    json q_after(const std::string &first, const std::string &second) {
        const int a = qvtest::connect_to(port), b = a < 0 ? -1 : qvtest::connect_to(port);
        if (b < 0) {
            if (a >= 0) ::close(a);
            ADD_FAILURE() << "no connection to the debug port";
            return json();
        }
        ::send(a, (first + "\n").data(), first.size() + 1, MSG_NOSIGNAL);
        ::send(b, (second + "\n").data(), second.size() + 1, MSG_NOSIGNAL);
        qvtest::read_all(a);
        const std::string r = qvtest::read_all(b);
        ::close(a);
        ::close(b);
        const json j = json::parse(r, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << second << " -> not JSON: " << r.substr(0, 400);
        return j;
    }
    fs::path diag() const { return tmp.path() / "diagnostics"; }
    // The widescreen state asked every 20 ms (at most 100 times) until
    // done says the reply shows what the test waits for; the last reply.
    template <typename Done> json ws_nw_until(Done done) {
        json nw;
        for (int tries = 0; tries < 100; tries++) {
            nw = q(R"({"cmd":"ws_nw","id":2})");
            if (done(nw)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return nw;
    }

    qvtest::TempDir tmp, cwd;
    int port = 0;
    std::unique_ptr<qvtest::RunningProgram> run;

private:
    fs::path exe_;
};

// The guest's frame numbers as its console printed them, in order.
std::vector<uint32_t> printed_frames(const std::string &text) {
    std::vector<uint32_t> out;
    static const std::regex re("demo: frame ([0-9]+)\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
    return out;
}

TEST(DebugCommandsViewProcess, TheDemoPicturesItsFieldAndSquareAndRestoresASavedSlot) {
    DemoRun d;
    ASSERT_TRUE(d.run->wait_for("tty: demo: frame 60\n", 90)) << d.run->err();

    // The 1x picture: commands run between guest instructions, so a reply
    // may fall between the field fill and the square; a few tries find a
    // whole frame.
    std::string why;
    bool seen = false;
    json shot;
    for (int tries = 0; tries < 20 && !seen; tries++) {
        shot = d.q(R"({"cmd":"screenshot_file","id":1,"path":"shots/demo.png"})");
        ASSERT_EQ(shot["ok"], true) << shot.dump();
        const Picture p = load_png(d.diag() / "shots/demo.png");
        ASSERT_EQ(p.w, 320);
        ASSERT_EQ(p.h, 240);
        seen = is_field_and_square(p, 320, 240, &why);
    }
    EXPECT_TRUE(seen) << why;
    EXPECT_EQ(shot["width"], 320);
    EXPECT_EQ(shot["height"], 240);
    EXPECT_FALSE(fs::exists(d.cwd.path() / "shots")) << "client names live in the diagnostics folder";

    // dump_buffer reads 512 x 240 from VRAM row 0: the displayed 320
    // columns hold the same two colours.
    seen = false;
    for (int tries = 0; tries < 20 && !seen; tries++) {
        const json j = d.q(R"({"cmd":"dump_buffer","id":2,"path":"buffer.png"})");
        ASSERT_EQ(j["ok"], true) << j.dump();
        const Picture p = load_png(d.diag() / "buffer.png");
        ASSERT_EQ(p.w, 512);
        ASSERT_EQ(p.h, 240);
        seen = is_field_and_square(p, 320, 240, &why);
    }
    EXPECT_TRUE(seen) << why;

    // vram_peek gives the 15-bit words the demo drew: the field 0x00602010
    // (BGR) is 0x3082, the square 0x0020D0F8 is 0x135F; beyond the VRAM's
    // right edge words read 0.
    const json v = d.q(R"({"cmd":"vram_peek","id":3,"x":0,"y":0,"w":128,"h":4})");
    ASSERT_EQ(v["hex"].get<std::string>().size(), 128u * 4 * 4);
    const std::string hex = v["hex"];
    for (size_t i = 0; i < hex.size(); i += 4) {
        const std::string w = hex.substr(i, 4);
        ASSERT_TRUE(w == "3082" || w == "135f") << "word " << i / 4 << ": " << w;
    }
    const json edge = d.q(R"({"cmd":"vram_peek","id":4,"x":1020,"y":0,"w":8})");
    EXPECT_EQ(edge["hex"].get<std::string>().substr(16), "0000000000000000");

    // Names outside the folder are refused and create nothing; a request
    // that fails leaves an existing file as it was.
    for (const char *bad : {"../outside.png", "/tmp/qv-view-outside.png", "a/../../b.png"}) {
        const json j = d.q(std::string(R"({"cmd":"screenshot_file","id":5,"path":")") + bad + "\"}");
        EXPECT_EQ(j["ok"], false) << bad;
    }
    EXPECT_FALSE(fs::exists(d.tmp.path() / "outside.png"));
    EXPECT_FALSE(fs::exists("/tmp/qv-view-outside.png"));
    const std::vector<uint8_t> kept = qvtest::read_file(d.diag() / "shots/demo.png");
    fs::create_symlink(d.diag() / "shots/demo.png", d.diag() / "link.png");
    EXPECT_EQ(d.q(R"({"cmd":"screenshot_file","id":6,"path":"link.png"})")["ok"], false);
    EXPECT_EQ(d.q(R"({"cmd":"host_osd_shot","id":7,"path":"shots/demo.png"})")["error"], "no host OSD text image");
    EXPECT_EQ(qvtest::read_file(d.diag() / "shots/demo.png"), kept);

    // The GPU's own view of the same display and its counters.
    const json g = d.q(R"({"cmd":"gpu_state","id":8})");
    EXPECT_EQ(g["width"], 320);
    EXPECT_EQ(g["height"], 240);
    EXPECT_EQ(g["depth"], 15);
    EXPECT_GT(g["gp0_fill"].get<uint64_t>(), 0u);
    const json ops = d.q(R"({"cmd":"gpu_opcodes","id":9})");
    EXPECT_GT(ops["opcodes"]["0x02"].get<uint64_t>(), 0u) << "the field fill";
    EXPECT_GT(ops["opcodes"]["0x60"].get<uint64_t>(), 0u) << "the square";

    // A slot saved and loaded on the booted program: the guest's frame
    // counter in RAM goes back to where it was saved.
    const json save = d.q(R"({"cmd":"savestate","id":10,"slot":2,"op":"save"})");
    ASSERT_EQ(save["ok"], true) << save.dump();
    ASSERT_TRUE(d.run->wait_for("savestate: SAVED slot 2", 30)) << d.run->err();
    const std::vector<uint32_t> at_save = printed_frames(d.run->err());
    ASSERT_FALSE(at_save.empty());
    const uint32_t saved = at_save.back();
    ASSERT_TRUE(d.run->wait_for("tty: demo: frame " + std::to_string(saved + 180) + "\n", 60)) << d.run->err();
    const size_t before_load = d.run->err().size();
    const json load = d.q(R"({"cmd":"savestate","id":11,"slot":2,"op":"load"})");
    ASSERT_EQ(load["ok"], true) << load.dump();
    ASSERT_TRUE(d.run->wait_for("savestate: LOADED slot 2", 30)) << d.run->err();
    const size_t loaded_at = d.run->err().find("savestate: LOADED slot 2", before_load);
    std::vector<uint32_t> after;
    for (int tries = 0; tries < 40 && after.empty(); tries++) {
        d.run->wait_for("\x01never", 1);
        after = printed_frames(d.run->err().substr(loaded_at));
    }
    ASSERT_FALSE(after.empty()) << d.run->err().substr(loaded_at);
    EXPECT_LE(after.front(), saved + 60) << "the frame counter came back from the slot";
    const json st = d.q(R"({"cmd":"savestate_status","id":12})");
    EXPECT_EQ(st["pending"], 0) << st.dump();

    EXPECT_EQ(d.q(R"({"cmd":"quit","id":13})")["ok"], true);
    EXPECT_EQ(d.run->wait_exit(30), 0) << d.run->err();
    std::ifstream report(d.diag() / "psx_last_run_report.json");
    json doc;
    ASSERT_NO_THROW(doc = json::parse(report));
    EXPECT_EQ(doc["exit_origin"], "tcp_quit");
}

// The OpenGL families on a real OpenGL backend (Mesa's software
// rasteriser on an X server of the test's own): the backend's 1x surface
// holds what the software copy holds, its switches read back, the
// presents are recorded, and the 1x picture still shows the demo.
TEST(DebugCommandsViewProcess, TheOpenGlBackendAnswersFromItsOwnSurfaceAndRecords) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    DemoRun d(x.display());
    ASSERT_TRUE(d.run->wait_for("tty: demo: frame 60\n", 120)) << d.run->err();
    EXPECT_EQ(d.q(R"({"cmd":"video_info","id":1})")["backend"], "opengl");

    // The software copy follows the backend's surface when a reader
    // brings it up to date (dump_buffer does); until the guest draws again
    // the two are the same.
    json diff = d.q(R"({"cmd":"gl_vram_diff","id":2})");
    ASSERT_EQ(diff["ok"], true) << diff.dump();
    if (diff["mismatches"] == 320 * 240) {
        ASSERT_EQ(diff["samples_xy_fbo_cpu"].size(), 8u) << diff.dump();
        EXPECT_EQ(diff["samples_xy_fbo_cpu"][1][0], 17) << "the 978th differing word in row order";
        EXPECT_EQ(diff["samples_xy_fbo_cpu"][1][1], 3);
    }
    for (int tries = 0; tries < 50; tries++) {
        diff = d.q_after(R"({"cmd":"dump_buffer","id":2,"path":"sync.png"})", R"({"cmd":"gl_vram_diff","id":2})");
        if (diff.value("mismatches", -1) == 0) break;
    }
    ASSERT_EQ(diff["ok"], true) << diff.dump();
    EXPECT_EQ(diff["mismatches"], 0);
    EXPECT_EQ(diff["bbox"], json::parse("[1024,512,-1,-1]"));
    EXPECT_TRUE(diff["samples_xy_fbo_cpu"].empty()) << diff.dump();

    const json peek = d.q(R"({"cmd":"gl_fbo_peek","id":3,"x":0,"y":0,"w":128,"h":2})");
    ASSERT_EQ(peek["ok"], true) << peek.dump();
    const std::string hex = peek["hex"];
    ASSERT_EQ(hex.size(), 128u * 2 * 4);
    for (size_t i = 0; i < hex.size(); i += 4) {
        const std::string w = hex.substr(i, 4);
        ASSERT_TRUE(w == "3082" || w == "135f") << "word " << i / 4 << ": " << w;
    }
    EXPECT_EQ(d.q(R"({"cmd":"gl_fbo_peek","id":4,"x":1000,"y":0,"w":64})")["error"],
              "GL pipeline inactive or rect out of range");
    // x near INT_MAX would wrap x + w and pass a sum check.
    for (const char *rect : {R"("x":2147483647,"y":0,"w":8)", R"("x":0,"y":2147483647,"h":2)", R"("x":-1,"y":0)"})
        EXPECT_EQ(d.q(std::string(R"({"cmd":"gl_fbo_peek","id":4,)") + rect + "}")["error"],
                  "GL pipeline inactive or rect out of range")
            << rect;

    const int batching = d.q(R"({"cmd":"gl_texwin_batch","id":5})")["on"];
    EXPECT_EQ(d.q(R"({"cmd":"gl_texwin_batch","id":6,"on":-1})")["on"], batching);
    EXPECT_EQ(d.q(R"({"cmd":"gl_texwin_batch","id":7,"on":0})")["on"], 0);
    EXPECT_EQ(d.q(R"({"cmd":"render_pass_refuse","id":8})")["on"], 1);
    EXPECT_EQ(d.q(R"({"cmd":"render_pass_refuse","id":9,"on":0})")["on"], 0);

    const json pres = d.q(R"({"cmd":"gl_present_ring","id":10,"n":4})");
    EXPECT_GT(pres["total"].get<uint64_t>(), 0u) << pres.dump();
    ASSERT_FALSE(pres["events"].empty());
    EXPECT_LE(pres["events"].size(), 4u);
    // The host's present decisions: the newest three of the ring, each
    // with its fourteen fields and a path name.
    const json ring = d.q(R"({"cmd":"present_ring","id":14,"n":3})");
    EXPECT_GT(ring["total"].get<uint64_t>(), 3u) << ring.dump();
    ASSERT_EQ(ring["events"].size(), 3u) << ring.dump();
    for (const json &e : ring["events"]) {
        ASSERT_EQ(e.size(), 14u);
        EXPECT_TRUE(e[2] == "blank" || e[2] == "native43" || e[2] == "wide" || e[2] == "canonical") << e.dump();
        EXPECT_EQ(e[4], 320);
    }
    EXPECT_EQ(ring["events"][2][0].get<uint64_t>() + 1, ring["total"].get<uint64_t>()) << "the newest last";
    const json coh = d.q(R"({"cmd":"gl_coh_ring","id":11,"n":8})");
    EXPECT_GT(coh["total"].get<uint64_t>(), 0u) << coh.dump();

    std::string why;
    bool seen = false;
    for (int tries = 0; tries < 20 && !seen; tries++) {
        const json shot = d.q(R"({"cmd":"screenshot","id":12,"path":"gl.png"})");
        ASSERT_EQ(shot["ok"], true) << shot.dump();
        seen = is_field_and_square(load_png(d.diag() / "gl.png"), 320, 240, &why);
    }
    EXPECT_TRUE(seen) << why;

    EXPECT_EQ(d.q(R"({"cmd":"quit","id":13})")["ok"], true);
    EXPECT_EQ(d.run->wait_exit(30), 0) << d.run->err();
}

// The host frame loop's parts of the session commands in an OpenGL
// window: frame_perf averages the frames it presented, paced at the
// console's 60 Hz or slower, and the debug turbo switch holds fast
// forward until it is switched off.
TEST(DebugCommandsViewProcess, TheFrameLoopTimesItsOpenGlFramesAndRunsFasterInTurbo) {
    qvtest::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << x.err();
    DemoRun d(x.display());
    ASSERT_TRUE(d.run->wait_for("tty: demo: frame 60\n", 120)) << d.run->err();

    const json perf = d.q(R"({"cmd":"frame_perf","id":1})");
    ASSERT_EQ(perf["ok"], true) << perf.dump();
    const int samples = perf["samples"];
    EXPECT_GT(samples, 10) << "the frames presented since the port opened";
    EXPECT_EQ(perf["wide_frames"], 0) << "the demo shows 4:3";
    EXPECT_EQ(perf["frames_4_3"], samples);
    EXPECT_EQ(perf["a4_3"]["n"], samples);
    const json &all = perf["all"];
    // Paced frames are at least a 60 Hz period apart on average (a late
    // frame shortens the next wait, never the average).
    EXPECT_GT(all["total_ms_avg"].get<double>(), 15.0) << perf.dump();
    EXPECT_LT(all["total_ms_avg"].get<double>(), 200.0) << perf.dump();
    EXPECT_GE(all["total_ms_max"].get<double>(), all["total_ms_avg"].get<double>());
    EXPECT_LT(all["emu_cpu_ms_avg"].get<double>(), all["total_ms_avg"].get<double>());
    EXPECT_LT(all["present_wall_ms_avg"].get<double>(), all["total_ms_avg"].get<double>());
    EXPECT_EQ(perf["a4_3"]["total_ms_avg"], all["total_ms_avg"]);

    // Frames the guest ran and frames presented over two seconds of wall
    // time. Turbo presents one frame in four (held fast forward at its
    // default 4x); on a loaded machine the guest may not run faster, so
    // the share of frames presented is what tells turbo from pacing.
    const auto frames_and_presents = [&] {
        const auto frame = [&] {
            const std::string pong = qvtest::ask(d.port, "ping\n");
            return std::strtoull(pong.c_str() + pong.find("\"frame\":") + 8, nullptr, 10);
        };
        const auto presents = [&] { return d.q(R"({"cmd":"frame_perf","id":1})")["samples"].get<uint64_t>(); };
        const unsigned long long f0 = frame(), p0 = presents();
        d.run->wait_for("\x01never printed", 2);
        const unsigned long long f1 = frame(), p1 = presents();
        return std::pair<double, double>(double(f1 - f0), double(p1 - p0));
    };
    const auto paced = frames_and_presents();
    ASSERT_GT(paced.first, 10.0);
    EXPECT_GT(paced.second / paced.first, 0.8) << paced.second << " of " << paced.first << " frames presented";
    EXPECT_EQ(d.q(R"({"cmd":"turbo","id":2,"enabled":1})")["enabled"], 1);
    const auto turbo = frames_and_presents();
    ASSERT_GT(turbo.first, 10.0);
    EXPECT_LT(turbo.second / turbo.first, 0.4) << turbo.second << " of " << turbo.first << " frames presented";
    EXPECT_EQ(d.q(R"({"cmd":"turbo","id":3,"enabled":0})")["enabled"], 0);
    const auto again = frames_and_presents();
    EXPECT_GT(again.second / again.first, 0.8) << "paced again: " << again.second << " of " << again.first;

    EXPECT_EQ(d.q(R"({"cmd":"quit","id":4})")["ok"], true);
    EXPECT_EQ(d.run->wait_exit(30), 0) << d.run->err();
}

// A game.toml that turns native_wide off: a 16:9 aspect engages the
// squeezed projection, and the picture gains no native-wide columns.
TEST(DebugCommandsViewProcess, NativeWideOffInTheGameDescriptionKeepsWidescreenSqueezed) {
    DemoRun d("", "\n[widescreen]\nfull_2d = true\nnative_wide = false\n");
    ASSERT_TRUE(d.run->wait_for("tty: demo: frame 60\n", 90)) << d.run->err();
    ASSERT_EQ(d.q(R"({"cmd":"display_aspect","id":1,"num":16,"den":9})")["ok"], true);
    const json nw = d.ws_nw_until([](json &r) { return r["mode"] != 0; });
    EXPECT_EQ(nw["native_wide"], 0) << nw.dump();
    EXPECT_EQ(nw["mode"], 1) << "the squeezed projection: " << nw.dump();
    EXPECT_EQ(nw["nw_extra"], 0) << nw.dump();
    EXPECT_EQ(d.q(R"({"cmd":"quit","id":3})")["ok"], true);
    EXPECT_EQ(d.run->wait_exit(30), 0) << d.run->err();
}

// A capture mark in a 16:9 run: the wide picture of the displayed frame
// is written once, under its frame's name in the diagnostics folder, and
// the display ring stops taking frames until the mark is released. The
// demo is 2D, so its game.toml lets 2D frames be widened; the client
// turns on the 16:9 aspect, and native-wide is the game description's
// default.
TEST(DebugCommandsViewProcess, ACaptureMarkWritesTheWidePictureAndHoldsTheRingsUntilReleased) {
    DemoRun d("", "\n[widescreen]\nfull_2d = true\n");
    ASSERT_TRUE(d.run->wait_for("tty: demo: frame 60\n", 90)) << d.run->err();
    ASSERT_EQ(d.q(R"({"cmd":"display_aspect","id":1,"num":16,"den":9})")["ok"], true);
    ASSERT_EQ(d.q(R"({"cmd":"ws_nw","id":1})")["native_wide"], 1) << "on unless game.toml turns it off";
    const int extra = d.ws_nw_until([](json &r) { return r["nw_extra"].get<int>() > 0; })["nw_extra"];
    ASSERT_GT(extra, 0) << "a wide frame is shown";

    // A mark taken between the field fill and the square is released and
    // taken again: each release lets the next mark count.
    json mark;
    Picture p;
    std::string name, why;
    bool seen = false;
    for (int tries = 0; tries < 10 && !seen; tries++) {
        if (tries) {
            EXPECT_EQ(d.q(R"({"cmd":"capture_mark","id":1,"op":"release"})")["frozen"], 0);
        }
        mark = d.q(R"({"cmd":"capture_mark","id":1,"op":"mark"})");
        ASSERT_EQ(mark["ok"], true) << mark.dump();
        EXPECT_EQ(mark["frozen"], 1);
        EXPECT_EQ(mark["count"], tries + 1);
        ASSERT_EQ(mark["wide_ok"], 1) << mark.dump();
        name = "capture_mark_" + std::to_string(mark["mark_frame"].get<uint64_t>()) + "_wide.png";
        EXPECT_EQ(mark["wide_path"], name);
        p = load_png(d.diag() / name);
        EXPECT_EQ(p.w, 320 + extra) << "the display and the native-wide extra";
        ASSERT_EQ(p.h, 240);
        seen = is_field_and_square(p, p.w, p.h, &why);
    }
    EXPECT_TRUE(seen) << why;
    EXPECT_FALSE(fs::exists(d.cwd.path() / name)) << "inside the diagnostics folder only";
    const uint32_t count = mark["count"];

    // Held: the ring keeps its frames, and a second mark does nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const json held = d.q(R"({"cmd":"capture_mark","id":2,"op":"mark"})");
    EXPECT_EQ(held["count"], count);
    EXPECT_EQ(held["display_ring"], mark["display_ring"]);
    EXPECT_GT(held["frame"].get<uint64_t>(), mark["frame"].get<uint64_t>());
    const json released = d.q(R"({"cmd":"capture_mark","id":3,"op":"release"})");
    EXPECT_EQ(released["frozen"], 0);
    json after;
    for (int tries = 0; tries < 50; tries++) {
        after = d.q(R"({"cmd":"capture_mark","id":4})");
        if (after["display_ring"][1] != mark["display_ring"][1]) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(after["display_ring"][1].get<uint64_t>(), mark["display_ring"][1].get<uint64_t>()) << "frames again";

    EXPECT_EQ(d.q(R"({"cmd":"quit","id":5})")["ok"], true);
    EXPECT_EQ(d.run->wait_exit(30), 0) << d.run->err();
}

} // namespace
