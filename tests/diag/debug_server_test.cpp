// The debug server over real loopback TCP: a client connects to 127.0.0.1,
// and a test thread plays the emulation thread by calling debug_server_poll
// (or stops calling it to play a frozen emulation). Also the request-line
// readers, the escaper, the command table and the client-path helper.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugcmd/debug_cmd_out.h"
#include "diag/debug_client_path.h"
#include "debugcmd/debug_commands.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/json_out.h"
#include "diag/json_quote.h"
#include "diag/debug_server_seam.h"
#include "diag/json_out.h"
#include "platform/spawn.h"
#include "support/loopback_client.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qvtest::ask;
using qvtest::connect_to;
using qvtest::free_port;
using qvtest::read_all;

namespace {

// The test's emulation thread: polls while running, not while frozen.
class EmulationThread {
public:
    // Polling about once per millisecond stands in for the host's frame loop. A freeze only skips
    // further polls; a handler that is already running goes on to its end.
    EmulationThread() : t_([this] {
          while (!stop_) {
              if (!frozen_) debug_server_poll();
              std::this_thread::sleep_for(1ms);
          }
      }) {}
    // The thread must be joined before the flags it reads are destroyed. In the cases the object
    // is a local of the test body, so polling has ended before TearDown shuts the server down.
    ~EmulationThread() {
        stop_ = true;
        t_.join();
    }
    void freeze(bool f) { frozen_ = f; }

private:
    // Members are built in the order of declaration, so the flags stand above the thread: its loop
    // reads them as soon as it starts.
    std::atomic<bool> stop_{false}, frozen_{false};
    std::thread t_;
};

// Raised on the emulation thread and read on the test thread, hence atomic.
std::atomic<int> g_runs;
std::string g_last_line;
int g_sleep_ms;

void counting_handler(int id, const char *line) {
    // The run is counted before the sleep and the reply, so a command whose client has already
    // given up still shows in g_runs.
    g_runs++;
    g_last_line = line;
    if (g_sleep_ms) std::this_thread::sleep_for(std::chrono::milliseconds(g_sleep_ms));
    // The length of the line is sent back so that a case can tell from the reply alone which bytes
    // the handler was given.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"len\":%zu}", id, std::strlen(line));
}

class DebugServer : public ::testing::Test {
protected:
    void SetUp() override {
        // What the ping reports starts from a session that has run nothing.
        debug_hooks_reset();
        fntrace_reset();
        s_frame_count = 0;
        g_runs = 0;
        g_sleep_ms = 0;
        g_last_line.clear();
        port = free_port();
        // Deadlines of 400 ms keep the time-out cases short. Cases whose handlers need longer
        // raise the second one.
        debug_server_test_set_deadlines(400, 400);
        debug_command_test_set("probe", counting_handler);
        // The server does not look up commands itself; poll passes the line to this runner, which
        // finds the handler, the test's probe included.
        debug_server_set_command_runner(debug_command_run);
        ::testing::internal::CaptureStdout();
        debug_server_init(port);
        started = ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // The server stops first, so no request can be on its way to the probe when it is taken
        // out of the lookup.
        debug_server_shutdown();
        debug_command_test_set(nullptr, nullptr);
    }
    int port = 0;
    std::string started;
};

// The I/O thread's answer to a quoted ping, with the request's id.
std::string pong(int id) {
    // The io_thread field tells this answer from the reply of the table's own ping, which carries
    // the frame and the miss counters instead.
    return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
}
// This reply carries no id, so it is the same text for every request that timed out.
const std::string kTimedOut = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

TEST_F(DebugServer, ListensOnLoopbackAndAnswersAQuotedPingWhileTheEmulationIsFrozen) {
    // The recorders start with the server.
    EXPECT_EQ(started, "quorvalen: debug server LISTENING on 127.0.0.1:" + std::to_string(port) +
                           "\nquorvalen: guest cycle profile: one sample every 4096 guest cycles\n");
    int listening = 0;
    unsigned p = 0;
    int err = -1;
    debug_server_get_status(&listening, &p, &err);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(p, unsigned(port));
    EXPECT_EQ(err, 0);
    // No emulation thread polls at all here.
    EXPECT_EQ(ask(port, "{\"cmd\":\"ping\",\"id\":7}\n"), pong(7));
    // Leading blanks, another key order, spaces around the colon and a CR LF ending must all still
    // be recognised as a ping. A request without an id, as below, is answered with id 0.
    EXPECT_EQ(ask(port, "  {\"id\":8, \"cmd\" : \"ping\"}\r\n"), pong(8));
    EXPECT_EQ(ask(port, "{\"cmd\":\"ping\"}\n"), pong(0));
}

TEST_F(DebugServer, OnlyACmdOfExactlyPingIsShortCut) {
    EmulationThread emu;
    // "ping" as another key's value, as a key, or inside a longer name
    // goes to the emulation thread.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"path\":\"ping\",\"id\":4}\n"), "{\"id\":4,\"ok\":true,\"len\":36}\n");
    // The length leaves out the newline: 15 characters up to the first comma, 9 for the ping key
    // with its value and comma, and 7 for the id and closing brace make 31.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"ping\":1,\"id\":5}\n"), "{\"id\":5,\"ok\":true,\"len\":31}\n");
    EXPECT_EQ(ask(port, "{\"cmd\":\"pingx\",\"id\":6}\n"), "{\"id\":6,\"ok\":false,\"error\":\"unknown command\"}\n");
    // The two probe requests ran; pingx was passed on too, but has no handler.
    EXPECT_EQ(g_runs, 2);
    // The bare word reaches the table's own ping.
    EXPECT_EQ(ask(port, "ping\n"), "{\"id\":0,\"ok\":true,\"frame\":0,\"dispatch_miss_total\":0,"
                                    "\"dispatch_miss_unique\":0,\"segment_miss_total\":0}\n");
}

TEST_F(DebugServer, ALineIsRunOnceUpToItsNewlineAndALongerOrCutLineIsRefused) {
    EmulationThread emu;
    // Two lines: only the first runs, and the connection closes after it.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":1}\n{\"cmd\":\"probe\",\"id\":2}\n"),
              "{\"id\":1,\"ok\":true,\"len\":22}\n");
    // The second line is dropped, not kept for later, so a client needs a new connection for each
    // request.
    EXPECT_EQ(g_runs, 1);
    // CR LF: the carriage return is not part of the line.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":3}\r\n"), "{\"id\":3,\"ok\":true,\"len\":22}\n");
    EXPECT_EQ(g_last_line.back(), '}');
    // 10,000 bytes without a newline: refused with a reply (the bytes
    // still unread do not reset the connection under it), nothing runs.
    std::string big = "{\"cmd\":\"probe\",\"id\":9,\"pad\":\"" + std::string(10000, 'x');
    // The id stands near the start of the line, so the refusal can still carry it although the
    // line never ended.
    EXPECT_EQ(ask(port, big), "{\"id\":9,\"ok\":false,\"error\":\"request line longer than 8191 bytes\"}\n");
    // Lines cut short are no request, a ping among them.
    for (const char *cut : {"{\"cmd\":\"ping\",", "{\"cmd\":\"probe\",\"id\":4", "{\"cmd\":\"probe\",\"id\":4,\"a\":\"x}",
                            "{\"cmd\":\"probe\",\"id\":4} trailing"})
        EXPECT_EQ(ask(port, std::string(cut) + "\n"),
                  std::string("{\"id\":") + (std::strstr(cut, "\"id\":4") ? "4" : "0") +
                      ",\"ok\":false,\"error\":\"malformed request: the line is not one whole JSON object\"}\n")
            << cut;
    // The count is still 2, from the first line and the CR LF one: neither the oversized line nor
    // any of the cut ones reached the handler.
    EXPECT_EQ(g_runs, 2);
    // A name that is not in the table.
    EXPECT_EQ(ask(port, "{\"id\":3,\"cmd\":\"no_such_command\"}\n"),
              "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(g_runs, 2);
}

TEST_F(DebugServer, LinesThatAreNoRequestRunNothing) {
    EmulationThread emu;
    // GET is made a real command here, so that a first word wrongly taken as a command name would
    // run the handler and show in g_runs.
    debug_command_test_set("GET", counting_handler);
    for (const char *line : {"GET / HTTP/1.1\r\n", "GET /?{\"cmd\":\"probe\"} HTTP/1.1\r\n",
                             "POST /x HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{\"cmd\":\"probe\"}\n",
                             "probe now\n", "\"cmd\":\"probe\"\n"})
        EXPECT_EQ(ask(port, line), "{\"id\":0,\"ok\":false,\"error\":\"not a debug request\"}\n") << line;
    // The POST body does hold a whole JSON request on a line of its own; it must not run because
    // the first line has already decided the matter.
    EXPECT_EQ(g_runs, 0);
}

TEST_F(DebugServer, ASilentClientIsClosedAtTheReadDeadline) {
    // The client connects and sends nothing, so only the server's read deadline can end the
    // exchange.
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(fd), ""); // closed without a reply
    const auto waited = std::chrono::steady_clock::now() - t0;
    ::close(fd);
    // The clock starts after the connection was made and so may lag behind the server's, which is
    // why 350 ms is accepted for a 400 ms deadline. The upper bound is wide to allow for a loaded
    // machine.
    EXPECT_GE(waited, 350ms);
    EXPECT_LT(waited, 3s);
    // A silent client takes up the I/O thread only until its deadline; the next one is served as
    // usual.
    EXPECT_EQ(ask(port, "{\"cmd\":\"ping\"}\n"), pong(0));
}

TEST_F(DebugServer, ATimedOutRequestNeverRunsLater) {
    EmulationThread emu;
    // With no poll at all the request cannot start, so the deadline withdraws it while it still
    // waits.
    emu.freeze(true);
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":1}\n"), kTimedOut);
    emu.freeze(false);
    // Many polls fit into 100 ms, enough for a request left in the queue to be picked up and
    // counted.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_runs, 0);
    // The next client gets its own reply.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":2}\n"), "{\"id\":2,\"ok\":true,\"len\":22}\n");
    EXPECT_EQ(g_runs, 1);
}

TEST_F(DebugServer, TheLateReplyOfACancelledCommandIsDiscardedAndRequestsQueuedBehindItTimeOutUnrun) {
    EmulationThread emu;
    // The handler sleeps 1200 ms against a deadline of 400 ms, so its client is told of the
    // time-out while the command is still running; a started command cannot be taken back.
    g_sleep_ms = 1200;
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":1}\n"), kTimedOut);
    EXPECT_EQ(g_runs, 1); // it had started
    // At about 400 ms the first handler still holds the emulation thread, so this request waits
    // until about 800 ms and is withdrawn without having begun.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":2}\n"), kTimedOut);
    // The wait ends at about 1800 ms, well after the first handler woke at 1200 ms and sent its
    // reply, which by then has no client.
    std::this_thread::sleep_for(1000ms);
    g_sleep_ms = 0;
    // Getting id 3 back shows that the late reply with id 1 was not handed to the next client. The
    // total of 2 runs is requests 1 and 3.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":3}\n"), "{\"id\":3,\"ok\":true,\"len\":22}\n");
    EXPECT_EQ(g_runs, 2);
}

std::atomic<int> g_quits;
std::string g_quit_origin;
void fake_end_process(const char *origin) {
    // The origin is stored before the atomic counter is raised, so a test that has seen the count
    // change also sees the text.
    g_quit_origin = origin;
    g_quits++;
}
// The handler asks for the quit after sending its reply but returns only 700 ms later, past the
// 400 ms deadline, so the client has gone before the reply could be delivered.
void quit_then_stall(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_request_quit();
    std::this_thread::sleep_for(700ms);
}

TEST_F(DebugServer, QuitEndsTheProcessOnlyAfterItsReplyWasDelivered) {
    g_quits = 0;
    debug_server_set_quit_handler(fake_end_process);
    EmulationThread emu;
    // A quit whose client gave up first is dropped with its reply.
    debug_command_test_set("probe", quit_then_stall);
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":8}\n"), kTimedOut);
    // The handler is done about 700 ms after its start; 400 ms of time-out and these 800 ms reach
    // well past that, so a quit that was still pending would have been seen.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(g_quits, 0);
    EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    // The client may have its reply before the quit handler is called, so the case polls for up to
    // 200 times 5 ms, one second, and leaves as soon as the count rises.
    for (int i = 0; i < 200 && !g_quits; i++) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(g_quits, 1);
    EXPECT_EQ(g_quit_origin, "tcp_quit");
    debug_server_set_quit_handler(nullptr);
}

void huge_reply(int id, const char *) {
    // 70 lines of 1 MiB: more than a reply may hold.
    std::string line(1 << 20, 'x');
    for (int i = 0; i < 70; i++) debug_server_send_line(line.c_str());
    // This line comes after the overflow and must not reach the client either: the error replaces
    // the whole reply, not just its tail.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cut_listing(int id, const char *) {
    DebugListing l;
    // 300 is the listing's byte limit, far too small for the 1000 events announced in the total,
    // so the list has to be cut.
    debug_listing_begin(&l, 300, "{\"id\":%d,\"ok\":true,\"total\":%d,\"events\":[", id, 1000);
    int i = 0;
    while (i < 1000 && debug_listing_item(&l, "{\"seq\":%d,\"pc\":\"0x%08X\"}", i, 0x80010000u + 4u * i)) i++;
    // The tail reports l.items, the events that really went in, so a client can compare it with
    // the total to see how much is left out.
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

// A command's file is built and written by the writer thread: the
// emulation thread goes on serving other requests meanwhile, and the
// command's reply comes once the file is whole (or carries why not).
void slow_file(int id, const char *line) {
    char name[64] = "slow.txt", err[320];
    // The reader leaves the buffer alone when the key is absent, so the name keeps its default.
    json_get_str(line, "path", name, sizeof name);
    // The name is checked here and now, while the bytes are built later on the writer thread. The
    // lambda therefore captures nothing: the handler's locals may be gone by the time it runs.
    const bool ok = debug_client_path_publish_built(
        name,
        [](std::string &bytes, std::string &) {
            std::this_thread::sleep_for(800ms);
            bytes = "written off the emulation thread\n";
            return true;
        },
        err, sizeof err);
    if (!ok) return debug_server_send_error(id, err);
    // The reply is handed over before the file exists; the server holds it until the writer has
    // finished, and a failure there would take its place.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

TEST_F(DebugServer, AFileIsWrittenOffTheEmulationThreadAndItsReplyWaitsForIt) {
    qvtest::TempDir out;
    debug_client_path_set_folder(out.path().c_str());
    // Building the file takes 800 ms, more than the fixture's 400 ms, so the deadline is raised or
    // the waiting reply would be cut off.
    debug_server_test_set_deadlines(0, 5000);
    EmulationThread emu;
    debug_command_test_set("probe", slow_file);
    std::string slow_reply;
    auto t0 = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration slow_took{};
    // The slow request needs a thread of its own, because ask blocks until the reply and the ping
    // has to overlap with it.
    std::thread slow([&] {
        slow_reply = ask(port, "{\"cmd\":\"probe\",\"id\":1,\"path\":\"slow.txt\"}\n");
        slow_took = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(fs::exists(out.file("slow.txt"))) << "the file is there when the reply is";
    });
    // This gives the slow request time to pass through the emulation thread and reach the writer,
    // so the ping below meets a file that is being built.
    std::this_thread::sleep_for(150ms);
    // The bare ping runs on the emulation thread while the file is built.
    const auto t1 = std::chrono::steady_clock::now();
    // A result of 0 from rfind started at position 0 means that the reply begins with this text.
    // The frame field shows that the table's ping answered, not the I/O thread.
    EXPECT_EQ(ask(port, "ping\n").rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u);
    // Had the build blocked the emulation thread, some 650 ms of it would still have been ahead
    // and the ping could not have come back within 400 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 400ms);
    // The join also orders the threads: slow_reply and slow_took are read only after the other
    // thread has written them.
    slow.join();
    EXPECT_EQ(slow_reply, "{\"id\":1,\"ok\":true}\n");
    EXPECT_GE(slow_took, 750ms);
    // A refused name is answered at once, and the error replaces the reply.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":2,\"path\":\"../out.txt\"}\n"),
              "{\"id\":2,\"ok\":false,\"error\":\"path must name a file inside the output folder: ../out.txt\"}\n");
    debug_client_path_set_folder(nullptr);
}

TEST_F(DebugServer, AReplyTooLargeIsReplacedAndACutListingStillCloses) {
    EmulationThread emu;
    // Moving 70 MiB may take longer than the fixture's 400 ms, and a time-out would hide the reply
    // under test.
    debug_server_test_set_deadlines(0, 5000);
    debug_command_test_set("probe", huge_reply);
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":4}\n"), "{\"id\":4,\"ok\":false,\"error\":\"reply too large\"}\n");
    debug_command_test_set("probe", cut_listing);
    const std::string r = ask(port, "{\"cmd\":\"probe\",\"id\":5}\n");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), '\n');
    // The 64 bytes over the limit of 300 leave room for what closes the listing, the truncation
    // mark, the tail and the newline.
    EXPECT_LE(r.size(), 300u + 64u);
    const nlohmann::json j = nlohmann::json::parse(r);
    EXPECT_EQ(j["id"], 5);
    EXPECT_EQ(j["truncated"], true);
    EXPECT_EQ(j["emitted"], j["events"].size());
    EXPECT_GT(j["events"].size(), 0u);
    EXPECT_LT(j["events"].size(), 1000u);
    // Events count from 0, so with n of them the last seq must be n - 1: the listing is cut at its
    // end and has no gap.
    EXPECT_EQ(j["events"].back()["seq"], j["events"].size() - 1);
}

TEST(DebugServerSetup, AnAlreadyBoundPortLeavesTheServerOff) {
    int port = 0;
    // The holder keeps the port taken for the whole case, so the bind in debug_server_init has to
    // fail.
    const int holder = qvtest::listen_on_free_port(&port);
    ASSERT_GE(holder, 0);
    ::testing::internal::CaptureStdout();
    debug_server_init(port);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "quorvalen: debug server bind(" + std::to_string(port) + ") FAILED\n");
    // Both start with values that the call must change, so an output left unwritten would fail the
    // checks. The port pointer is null because each output may be left out.
    int listening = -1, err = 0;
    debug_server_get_status(&listening, nullptr, &err);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(err, EADDRINUSE);
    debug_server_poll(); // off: returns at once
    // Shutting down a server that never opened its listener must return as well, since a host does
    // so whatever the outcome of the start.
    debug_server_shutdown();
    ::close(holder);
}

TEST(DebugServerSetup, StartUpSwitchesWhoseRecordersAreNotBuiltAreReportedUnavailable) {
    qvtest::ScopedEnv watch("PSX_READ_WATCH", "0x1000,0x2000");
    qvtest::ScopedEnv arm("PSX_FNTRACE_ARM", "");
    int port = 0;
    // The taken port makes the listener fail on purpose; the switches must have been handled all
    // the same.
    const int holder = qvtest::listen_on_free_port(&port);
    ASSERT_GE(holder, 0);
    ::testing::internal::CaptureStdout();
    debug_server_init(port);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Read even when the listener cannot open; an empty one is unset.
    EXPECT_NE(out.find("quorvalen: debug server: PSX_READ_WATCH is unavailable in this build; ignored\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("PSX_FNTRACE_ARM"), std::string::npos) << out;
    // The refused switch also has no effect: the read watch stays off although a range was given.
    EXPECT_EQ(g_ram_read_watch_active, 0);
    debug_server_shutdown();
    ::close(holder);
}

void png_handler(int id, const char *line) {
    char path[256], err[256];
    // With no path in the request the name is the default shot.png; a name that does not fit the
    // buffer comes back as an error text, which is sent as the reply.
    if (!debug_client_path_arg(line, "path", "shot.png", path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    // 3 x 2 pixels, each channel a different value.
    uint8_t px[18];
    // The values run from 1 to 17 * 13 + 1 = 222, all different and within a byte, so swapped
    // channels, pixels or rows would show in the decoded picture.
    for (int i = 0; i < 18; i++) px[i] = uint8_t(i * 13 + 1);
    if (!debug_client_path_publish_png(path, px, 3, 2, 3, err, sizeof err)) return debug_server_send_error(id, err);
    char esc[512];
    // The name may hold quotes or backslashes, so it is escaped again before it goes between the
    // quotes of the reply.
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":3,\"height\":2}", id, esc);
}

TEST_F(DebugServer, APictureReplyIsAPngThatZlibDecodes) {
    qvtest::TempDir tmp;
    debug_client_path_set_folder(tmp.path().c_str());
    EmulationThread emu;
    debug_command_test_set("probe", png_handler);
    // The quote in the name is escaped in the request, decoded for the file's name and escaped
    // again in the reply; the test looks for the file under the plain form.
    EXPECT_EQ(ask(port, "{\"cmd\":\"probe\",\"id\":2,\"path\":\"caps/a\\\"b.png\"}\n"),
              "{\"id\":2,\"ok\":true,\"path\":\"caps/a\\\"b.png\",\"width\":3,\"height\":2}\n");
    const fs::path png = tmp.path() / "caps" / "a\"b.png";
    ASSERT_TRUE(fs::exists(png));
    // Python's own zlib reads the stream and checks every CRC.
    const std::string script = R"(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, ihdr = 8, b'', None
while pos < len(d):
    n, = struct.unpack('>I', d[pos:pos+4]); t = d[pos+4:pos+8]; body = d[pos+8:pos+8+n]
    crc, = struct.unpack('>I', d[pos+8+n:pos+12+n])
    assert zlib.crc32(t + body) == crc, t
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    pos += 12 + n
assert ihdr == (3, 2, 8, 2, 0, 0, 0), ihdr
raw = zlib.decompress(idat)
want = bytes([0] + [i * 13 + 1 for i in range(9)] + [0] + [i * 13 + 1 for i in range(9, 18)])
assert raw == want, raw
print('ok')
)";
    // The picture's path arrives as sys.argv[1]. The script expects 3 by 2 pixels with 8 bits per
    // channel in RGB, and in the unpacked data a filter byte of 0 before each row of 9 bytes.
    const qvtest::ProcessResult r = qvtest::run_process({"/usr/bin/python3", "-c", script, png.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
    debug_client_path_set_folder(nullptr);
}

void spawn_handler(int id, const char *) {
    // The child lists its own descriptors.
    const char *argv[] = {"/bin/sh", "-c", "ls -l /proc/self/fd/", nullptr};
    std::string out;
    char err[256];
    // A lambda without captures converts to a plain function pointer, so the string reaches it
    // through the context argument. The output may come in several pieces, each appended.
    const int code = psx_spawn_run(const_cast<char *const *>(argv), nullptr,
                                   [](void *ctx, const char *data, size_t size) {
                                       static_cast<std::string *>(ctx)->append(data, size);
                                   },
                                   &out, err, sizeof err);
    // The long listing prints where each descriptor points, and on Linux a socket appears there as
    // socket: with its inode number.
    const bool socket = out.find("socket:") != std::string::npos;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"code\":%d,\"socket\":%s,\"lines\":%zu}", id, code,
                          socket ? "true" : "false", size_t(std::count(out.begin(), out.end(), '\n')));
}

TEST_F(DebugServer, AChildStartedByAHandlerHoldsNoSocket) {
    EmulationThread emu;
    debug_command_test_set("probe", spawn_handler);
    // The handler runs while a client is connected, so both the listener and the connection are
    // open in the parent when the child starts.
    const nlohmann::json j = nlohmann::json::parse(ask(port, "{\"cmd\":\"probe\",\"id\":1}\n"));
    EXPECT_EQ(j["code"], 0);
    EXPECT_GE(j["lines"], 3); // the listing did run and show fds 0..2
    EXPECT_EQ(j["socket"], false) << "the listener or the connection leaked into the child";
}

TEST(DebugCommandTable, Holds377UniqueNamesInTheirFixedOrder) {
    ASSERT_EQ(debug_command_count(), 377);
    const DebugCommand *table = debug_command_table();
    std::set<std::string> names;
    for (int i = 0; i < debug_command_count(); i++) {
        ASSERT_NE(table[i].name, nullptr);
        ASSERT_NE(table[i].handler, nullptr) << table[i].name;
        // insert reports false in second when the name is already in the set, so a duplicate
        // command is named in the failure.
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
    }
    // An entry with a null name closes the table, one place past the 377 counted commands, for
    // readers that walk it without the count.
    EXPECT_EQ(table[377].name, nullptr);
    // These positions pin the order: a command added or removed in the middle shifts each anchor
    // behind it. Index 376 is the last command.
    const std::pair<int, const char *> anchors[] = {{0, "phase_profile"},    {10, "ping"},      {33, "gpu_state"},
                                                   {199, "watch"},           {317, "quit"},     {375, "overlay_rescan"},
                                                   {376, "settings"}};
    for (auto [i, name] : anchors) EXPECT_STREQ(table[i].name, name) << i;
    EXPECT_EQ(debug_command_find("gpu_state"), table[33].handler);
    // The lookup compares case, so a name in capitals is unknown.
    EXPECT_EQ(debug_command_find("GPU_STATE"), nullptr);
}

// The readers on the raw line.
TEST(DebugFields, IntegerReader) {
    // Each row is a line, a key, the default and the expected result. The base follows the prefix,
    // as in C: 0x10 is 16 and 010 is octal 8, with or without quotes. Where the value is absent or
    // no number the default comes back, so the defaults differ from what a partial reading would
    // give, such as 5 against the 12 of 12abc.
    const struct {
        const char *line, *key;
        int def, want;
    } cases[] = {
        {"{\"cmd\":\"x\",\"id\":7}", "id", 0, 7},
        {"{\"id\":7,\"cmd\":\"x\"}", "id", 0, 7},
        {"{\"n\":\"0x10\"}", "n", -1, 16},
        {"{\"n\":010}", "n", -1, 8},
        {"{\"n\":-12}", "n", 0, -12},
        {"{\"n\":true}", "n", 5, 5},
        {"{\"n\":\"abc\"}", "n", 5, 5},
        {"{\"n\":-}", "n", 5, 5},
        // A bare prefix or stray text after the digits is not a number.
        {"{\"n\":0x}", "n", 5, 5},
        {"{\"n\":\"0x\"}", "n", 5, 5},
        {"{\"n\":12abc}", "n", 5, 5},
        {"{\"n\":\"12 \"}", "n", 5, 5},
        {"{\"n\":12 }", "n", 5, 12},
        {"{\"n\":99999999999}", "n", 0, 2147483647},
        {"{\"n\":-99999999999}", "n", 0, -2147483647 - 1},
        {"{\"other\":1}", "n", 3, 3},
        // Not a key position: inside a string, or a nested object.
        {"{\"cmd\":\"frame\",\"frame\":3}", "frame", -1, 3},
        {"{\"path\":\"\\\"n\\\":4\",\"n\":5}", "n", 0, 5},
        {"{\"arg\":{\"n\":4},\"n\":5}", "n", 0, 5},
        {"{\"arg\":[{\"n\":4}],\"m\":5}", "n", 0, 0},
        // The first key of a name counts.
        {"{\"n\":1,\"n\":2}", "n", 0, 1},
        // Escapes in a key name are decoded.
        {"{\"\\u006e\":6}", "n", 0, 6},
        // A broken object ends the search where it breaks.
        {"{\"a\" 1,\"n\":2}", "n", 0, 0},
        {"n=3", "n", 9, 9},
    };
    // A number outside the int range is not treated as absent: it is clamped to the nearest limit,
    // so 99999999999 gives 2147483647 and not the default 0.
    for (const auto &c : cases) EXPECT_EQ(json_get_int(c.line, c.key, c.def), c.want) << c.line;
}

TEST(DebugFields, TextReader) {
    const struct {
        const char *line, *key;
        // The size of the output counts its terminator: with 4 bytes, abcdef is cut to abc.
        size_t cap;
        const char *want; // null: absent
        // The full length in bytes after decoding, even when the output is cut, so a caller can
        // see that something is missing: abcdef in 4 bytes still reports 6. An e-acute counts 2
        // and the surrogate pair 4, which makes 6 for that row.
        size_t needed;
    } cases[] = {
        {"{\"cmd\":\"gpu_state\"}", "cmd", 64, "gpu_state", 9},
        {"{\"a\":123}", "a", 32, "0x7B", 4},
        {"{\"a\":\"123\"}", "a", 32, "123", 3},
        {"{\"a\":-5,\"b\":1}", "a", 32, "-5", 2},
        {"{\"a\":0x10}", "a", 32, "0x10", 4},
        {"{\"a\":123456789012345678901234}", "a", 32, "123456789012345678901234", 24},
        {"{\"a\":,\"b\":1}", "a", 32, "", 0},
        {"{\"a\":\"x\\\"y\"}", "a", 32, "x\"y", 3},
        {"{\"a\":\"tab\\tnl\\n\\\\\\/\"}", "a", 32, "tab\tnl\n\\/", 9},
        {"{\"a\":\"\\u00e9\\ud83d\\ude00\"}", "a", 32, "\xC3\xA9\xF0\x9F\x98\x80", 6},
        {"{\"a\":\"\\ud800x\"}", "a", 32, "\xEF\xBF\xBDx", 4},
        {"{\"a\":\"abcdef\"}", "a", 4, "abc", 6},
        // A character is never cut: the 2-byte e-acute does not fit in 2.
        {"{\"a\":\"x\\u00e9\"}", "a", 3, "x", 3},
        {"{\"a\":\"unterminated", "a", 32, "unterminated", 12},
        {"{\"b\":\"a\"}", "a", 32, nullptr, 0},
        {"{\"b\":\"\\\"a\\\":1\"}", "a", 32, nullptr, 0},
    };
    for (const auto &c : cases) {
        char out[64];
        // The fill shows whether an absent key leaves the buffer untouched; only a key that was
        // found may write to it.
        std::memset(out, '#', sizeof out);
        size_t needed = 0;
        // Bare numbers have a form of their own: 123 is given as 0x7B, since 7 * 16 + 11 = 123,
        // while a quoted 123 stays as it is. The negative, prefixed and oversized rows keep their
        // own text.
        const char *got = json_get_str_n(c.line, c.key, out, c.cap, &needed);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.line;
            EXPECT_EQ(out[0], '#') << c.line;
            continue;
        }
        ASSERT_EQ(got, out) << c.line;
        EXPECT_STREQ(out, c.want) << c.line;
        EXPECT_EQ(needed, c.needed) << c.line;
    }
    char out[8];
    // The key exists, but with no room even for a terminator the reader gives null and writes
    // nothing.
    EXPECT_EQ(json_get_str("{\"a\":\"b\"}", "a", out, 0), nullptr);
}

TEST(DebugFields, RequestLinesAndCommandNames) {
    // Whether a line is a request and which command it names are separate questions: an object
    // without a cmd is a request with no name. A bare word counts only when it starts the line and
    // nothing but blanks follow.
    const struct {
        const char *line;
        int request;
        const char *name; // null: none
    } cases[] = {
        {"{\"cmd\":\"gpu_state\",\"id\":1}", 1, "gpu_state"},
        {"  {\"id\":1,\"cmd\":\"gpu_state\"}", 1, "gpu_state"},
        {"gpu_state", 1, "gpu_state"},
        {"gpu_state \r", 1, "gpu_state"},
        {"{\"cmd\":123}", 1, "0x7B"},
        {"{\"id\":1}", 1, nullptr},
        {"gpu_state now", 0, nullptr},
        {"GET / HTTP/1.1", 0, nullptr},
        {" gpu_state", 0, nullptr},
        {"", 0, nullptr},
        {"a-b", 0, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(debug_line_is_request(c.line), c.request) << c.line;
        char name[64];
        const int found = debug_line_command(c.line, name, sizeof name);
        EXPECT_EQ(found, c.name ? 1 : 0) << c.line;
        if (c.name && found) {
            EXPECT_STREQ(name, c.name) << c.line;
        }
    }
    // A bare word of 64 letters is refused outright, so it can never be cut down to the name of
    // another command.
    std::string long_word(64, 'a');
    EXPECT_EQ(debug_line_is_request(long_word.c_str()), 0);
}

TEST(DebugFields, EscaperAndWordArrays) {
    // An escape or a character is written whole or not at all, and the output ends at the first
    // that does not fit. The control byte needs 6 bytes and a terminator, so with a size of 4 the
    // result is empty and the z behind it is not taken either.
    const struct {
        const char *in;
        size_t cap;
        const char *want;
    } cases[] = {
        {nullptr, 16, ""},
        {"", 16, ""},
        {"a\"b\\c", 16, "a\\\"b\\\\c"},
        {"\x01z\x1F", 32, "\\u0001z\\u001F"},
        {"\x01z", 4, ""},
        {"ab\"", 4, "ab"},
        {"\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"},
        // Valid characters stay as they are; a byte that is no part of one
        // becomes the code point of the same value.
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", 16, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"caf\xE9/x", 32, "caf\\u00E9/x"},
        {"\x80\xFF", 16, "\\u0080\\u00FF"},
        {"\xE2\x82", 16, "\\u00E2\\u0082"},
        {"\xC0\xAF", 16, "\\u00C0\\u00AF"},
        {"\xED\xA0\x80", 32, "\\u00ED\\u00A0\\u0080"},
        {"\xF4\x90\x80\x80", 32, "\\u00F4\\u0090\\u0080\\u0080"},
        {"\xE9", 6, ""},
    };
    for (const auto &c : cases) {
        char out[64];
        // Bytes that only look like UTF-8 are coded one by one: C0 AF is an overlong form, ED A0
        // 80 a surrogate, and F4 90 80 80 lies beyond U+10FFFF.
        const size_t n = json_escape_string(out, c.cap, c.in);
        EXPECT_STREQ(out, c.want) << (c.in ? c.in : "(null)");
        EXPECT_EQ(n, std::strlen(c.want));
    }
    // The styles other writers keep: a program's raw output, a reason kept
    // on one line, a length that ends inside a character or holds a NUL.
    const struct {
        const char *in;
        // The length is given apart from the text, so it may end inside a character or run past a
        // NUL. With length 1 only the first byte of the e-acute is seen, and it is coded as a
        // stray byte.
        size_t len;
        unsigned flags;
        const char *want;
    } styled[] = {
        {"a\r\n\tb", 5, PSX_JSON_SHORT_ESCAPES | PSX_JSON_DROP_CR, "a\\n\\tb"},
        {"\x01\xC3\xA9", 3, PSX_JSON_LOWER_HEX | PSX_JSON_HIGH_CODED, "\\u0001\\u00c3\\u00a9"},
        {"a\nb\xE9\"", 5, PSX_JSON_CONTROL_SPACE | PSX_JSON_HIGH_RAW, "a b\xE9\\\""},
        {"ab\0c", 4, 0, "ab\\u0000c"},
        {"\xC3\xA9", 1, 0, "\\u00C3"},
    };
    for (const auto &c : styled) {
        char out[64];
        json_escape_text(out, sizeof out, c.in, c.len, c.flags);
        EXPECT_STREQ(out, c.want);
        // The growing writer takes no length and stops at the NUL, so rows whose length differs
        // from strlen cannot be compared with it.
        if (c.len != std::strlen(c.in)) continue;
        std::string grown; // the growing writer keeps the same rules
        json_append_escaped(grown, c.in, c.flags);
        EXPECT_EQ(grown, c.want);
    }
    const uint32_t words[] = {0x80010000u, 0xDEADBEEFu, 0x1u};
    char buf[64];
    size_t pos = 0;
    // The result is the number of words written, and pos moves to the end of the text so that the
    // next writer can go on from there.
    EXPECT_EQ(append_word_array(buf, sizeof buf, &pos, words, 3), 3);
    EXPECT_STREQ(buf, "[\"0x80010000\",\"0xDEADBEEF\",\"0x00000001\"]");
    EXPECT_EQ(pos, std::strlen(buf));
    // A cut array is still closed.
    pos = 0;
    // Two words take 1 + 12 + 1 + 12 + 1 = 27 characters and a terminator, 28 of the 30 bytes. The
    // third would need 13 more, so it is left out and the bracket still closes.
    EXPECT_EQ(append_word_array(buf, 30, &pos, words, 3), 2);
    EXPECT_STREQ(buf, "[\"0x80010000\",\"0xDEADBEEF\"]");
    pos = 0;
    EXPECT_EQ(append_word_array(buf, 3, &pos, words, 3), 0);
    EXPECT_STREQ(buf, "[]");
    pos = 1;
    // From position 1 only 2 of the 3 bytes are left, too few for an empty array and its
    // terminator. The call gives -1 and leaves pos where it was.
    EXPECT_EQ(append_word_array(buf, 3, &pos, words, 3), -1);
    EXPECT_EQ(pos, 1u);
}

TEST(DebugClientPath, RefusesNamesOutsideTheOutputFolder) {
    qvtest::TempDir tmp;
    const fs::path out = tmp.path() / "out", outside = tmp.path() / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    { std::ofstream(outside / "victim") << "keep"; }
    // Two ways out of the folder by link: a linked directory, tried with an existing and a new
    // name below it, and a linked file that a plain write would follow to the victim.
    fs::create_directory_symlink(outside, out / "link");
    fs::create_symlink(outside / "victim", out / "victim");
    fs::create_directories(out / "dir");
    debug_client_path_set_folder(out.c_str());
    const std::string too_long(1100, 'a');
    for (const char *name : {"", "/tmp/x", "../outside/victim", "a/../../outside/victim", "./x", "a//b", "a/",
                             "link/victim", "link/new", "victim", "dir", too_long.c_str()}) {
        char err[256] = "";
        // The refused names are empty, absolute, hold a dot, dot-dot or empty component, pass
        // through a link, name a directory or are too long. Each must also leave a reason in err.
        EXPECT_EQ(debug_client_path_publish(name, "new", 3, err, sizeof err), 0) << name;
        EXPECT_NE(err[0], '\0') << name;
    }
    {
        std::ifstream f(outside / "victim");
        std::string s;
        f >> s;
        EXPECT_EQ(s, "keep");
    }
    // The name link/new points to a file that did not exist, so comparing the victim's text alone
    // would not show a write through the linked directory.
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_FALSE(fs::exists(out / "a")) << "a refused name made a folder";
    // Accepted: a plain name, and one in folders that are made for it; an
    // earlier file is replaced whole.
    char err[256] = "";
    EXPECT_EQ(debug_client_path_publish("a.bin", "one", 3, err, sizeof err), 1) << err;
    // The second write to the same name must succeed and leave just the new bytes, as the read
    // below confirms.
    EXPECT_EQ(debug_client_path_publish("a.bin", "two", 3, err, sizeof err), 1) << err;
    EXPECT_EQ(debug_client_path_publish("sub/deeper/b.bin", "xy", 2, err, sizeof err), 1) << err;
    EXPECT_EQ(qvtest::read_file(out / "a.bin"), (std::vector<uint8_t>{'t', 'w', 'o'}));
    EXPECT_EQ(fs::file_size(out / "sub" / "deeper" / "b.bin"), 2u);
    size_t files = 0;
    // The two files are a.bin and b.bin. is_regular_file follows links, so the link to the victim
    // has to be left out by hand; the iterator does not enter the linked directory by default.
    for (const auto &e : fs::recursive_directory_iterator(out)) files += e.is_regular_file() && !e.is_symlink() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "a temporary file was left behind";
    // A name that does not fit the caller's buffer is refused, not cut.
    char name[16];
    EXPECT_EQ(debug_client_path_arg("{\"path\":\"a-name-that-is-too-long.png\"}", "path", "d.png", name, sizeof name,
                                    err, sizeof err),
              0);
    EXPECT_STREQ(err, "\"path\" is too long");
    // With no path in the request the default is copied into the caller's buffer and the call
    // succeeds.
    EXPECT_EQ(debug_client_path_arg("{\"id\":1}", "path", "d.png", name, sizeof name, err, sizeof err), 1);
    EXPECT_STREQ(name, "d.png");
    debug_client_path_set_folder(nullptr);
}

} // namespace
