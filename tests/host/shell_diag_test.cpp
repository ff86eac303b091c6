// The save-state frontend callbacks, the netplay glue of the shell and the
// shell diagnostics: the post-load probe, the OpenXR readiness receipt, the
// stack profile and the cycle-scale RAM reader.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "exec/psx_scheduler.h"
#include "host/menu_host.h"
#include "host/netplay_glue.h"
#include "host/savestate_frontend.h"
#include "host/shell_diag.h"
#include "host/sw_present.h"
#include "mdec/mdec.h"
#include "savestate/savestate_slots.h"
#include "support/test_support.h"

namespace {

using namespace QuorvalenV4;

// The replaced host ports write here: each on-screen message as "text @milliseconds", each process
// end as "end reason". The lambdas capture nothing, so what they record has to live at file scope.
std::vector<std::string> s_osd, s_roads;

// The ports, the netplay glue, the probe, the receipt and the stack profile are process-wide
// state, so the fixture puts them back around each test instead of building objects of its own.
class ShellDiag : public ::testing::Test {
protected:
    void SetUp() override {
        s_osd.clear();
        s_roads.clear();
        HostShellPorts &p = host_shell_ports();
        // Defaults go in first and the three fakes after, so a port that is not replaced keeps its
        // normal behaviour and nothing set by an earlier test survives.
        p = host_shell_default_ports();
        p.osd_push = [](const char *t, int ms) { s_osd.push_back(std::string(t) + " @" + std::to_string(ms)); };
        // Unlike a real process end, this fake returns, so a test can call netplay_soft_exit
        // several times and go on checking.
        p.end_process = [](const char *origin) { s_roads.push_back(std::string("end ") + origin); };
        p.now_ms = [] { return uint32_t(5000); };
        post_load_probe_reset_for_tests();
        openxr_ready_reset_for_tests();
        stack_profile_reset();
        savestate_slots_reset();
        netplay_glue() = NetplayGlue{};
    }
    // The tests call setenv directly, so the variables have to be removed here; a leftover
    // PSX_LOAD_SLOT would change the receipt of a later test. The lobby request is cleared here
    // too, because the soft-exit test leaves it set.
    void TearDown() override {
        host_shell_ports() = host_shell_default_ports();
        savestate_slots_reset();
        post_load_probe_reset_for_tests();
        unsetenv("PSX_POST_LOAD_PROBE");
        unsetenv("PSX_OPENXR_READY_FILE");
        unsetenv("PSX_LOAD_SLOT");
        netplay_glue() = NetplayGlue{};
        psx_clear_return_to_lobby();
    }
};

// ---- save-state frontend ----

TEST_F(ShellDiag, SaveStateNotesNameTheSlotFromOne) {
    // Slots are passed from zero and shown from one, so slot 11 reads "slot 12". Success and
    // failure notes both stay for 2000 ms.
    const struct {
        int is_load, slot, ok;
        const char *text;
    } cases[] = {{0, 0, 1, "Saved slot 1 @2000"},
                 {0, 4, 0, "Save failed slot 5 @2000"},
                 {1, 2, 1, "Loaded slot 3 @2000"},
                 {1, 11, 0, "Load failed slot 12 @2000"}};
    for (const auto &c : cases) psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
    ASSERT_EQ(s_osd.size(), 4u);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(s_osd[i], cases[i].text);
    // Slot -1 belongs to no slot; numbered like the notes above it would read "slot 0". The
    // refusal also has its own duration, 3000 ms.
    psx_frontend_on_savestate_refused(1, -1, "Save states are busy");
    EXPECT_EQ(s_osd.back(), "Save states are busy @3000") << "a refusal shows only its message";
}

TEST_F(ShellDiag, ARollbackRestoreForcesAFreshPresentOnlyDuringAMovie) {
    // A large clock value leaves room for the decode time set below: cycle_count - 1000 must lie
    // in the recent past and would wrap around if the clock stood near zero.
    g_psx_clock.cycle_count = 100000000;
    mdec_set_last_color_decode(MDEC_NO_COLOR_DECODE);
    sw_present().force_present_after_load = 0;
    psx_frontend_on_rb_snap_loaded();
    EXPECT_EQ(sw_present().force_present_after_load, 0) << "outside a movie and a 24-bit picture";
    mdec_set_last_color_decode(g_psx_clock.cycle_count - 1000);
    // The epoch is shared and keeps its value between tests, so the check is for a step of one
    // from here and not for a fixed number.
    const uint32_t epoch = fmv_timeline_epoch();
    psx_frontend_on_rb_snap_loaded();
    EXPECT_EQ(sw_present().force_present_after_load, 1) << "the movie's restored frame is shown at once";
    EXPECT_EQ(fmv_timeline_epoch(), epoch + 1);
    // The fixture resets neither the decode time nor the present flag, so the test puts both back
    // itself for the tests that follow.
    mdec_set_last_color_decode(MDEC_NO_COLOR_DECODE);
    sw_present().force_present_after_load = 0;
}

std::vector<int> s_hook_calls;
void hook_a() { s_hook_calls.push_back(1); }
// Registers another hook while the hook list is being run. The list therefore grows by one hook_a
// on each run, and the new entry must not be called in the run that added it.
void hook_b() {
    s_hook_calls.push_back(2);
    mod_register_frame_hook(hook_a); // runs from the next VBlank on
}

TEST_F(ShellDiag, FrameHooksRunInOrderAndLateOnesWaitForTheNextVblank) {
    // A null hook must be dropped at registration: the runs below would otherwise call through it.
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook_a);
    mod_register_frame_hook(hook_b);
    mod_frame_hooks_run();
    EXPECT_EQ(s_hook_calls, (std::vector<int>{1, 2}));
    s_hook_calls.clear();
    mod_frame_hooks_run();
    EXPECT_EQ(s_hook_calls, (std::vector<int>{1, 2, 1})) << "a hook registered twice runs twice";
}

// ---- netplay glue ----

TEST(NetplayGlue, AspectCodes) {
    // The ratio is compared exactly, not by nearness. 1920:1080 reduces to 16:9 and gives 1, while
    // 2560:1080 is 64:27, close to 21:9 but not equal, and gives 0. Zero or negative terms give 0
    // as well.
    const struct {
        int num, den, code;
    } cases[] = {{1920, 1080, 1}, {2560, 1080, 0}, {21, 9, 2}, {4, 3, 0}, {16, 9, 1}, {0, 9, 0}, {-16, 9, 0}, {16, 0, 0}};
    for (const auto &c : cases) EXPECT_EQ(netplay_aspect_code(c.num, c.den), c.code) << c.num << ":" << c.den;
    // The arguments are weighed in order: with the first set the route is 0 even though the others
    // are set too; with the first clear, a clear second gives 1; after that the third chooses
    // between 2 and 3.
    EXPECT_EQ(netplay_commit_route(1, 1, 1), 0);
    EXPECT_EQ(netplay_commit_route(0, 0, 1), 1);
    EXPECT_EQ(netplay_commit_route(0, 1, 1), 2);
    EXPECT_EQ(netplay_commit_route(0, 1, 0), 3);
}

TEST(NetplayGlue, AdmitStallLimitFromTheEnvironment) {
    // Accepted values run from 2000 to 600000 with both ends included. Anything else falls back to
    // the default of 20000 and is not clamped: 1999 and 700000 both give 20000. Trailing text, as
    // in "3000x", rejects the whole value.
    const struct {
        const char *text;
        int ms;
    } cases[] = {{nullptr, 20000}, {"", 20000}, {"1500", 20000}, {"700000", 20000}, {"2000", 2000},
                 {"600000", 600000}, {"1999", 20000}, {"3000x", 20000}, {"abc", 20000}, {"45000", 45000}};
    for (const auto &c : cases) EXPECT_EQ(netplay_admit_stall_parse(c.text), c.ms) << (c.text ? c.text : "unset");
}

TEST_F(ShellDiag, SoftExitReasonsAndTheirRoads) {
    // A nonzero second argument turns a peer disconnect into a boot mismatch. Other reasons pass
    // through unchanged, as menu_quit does with the same 1234.
    EXPECT_STREQ(netplay_soft_exit_reason("netplay_peer_disconnect", 1234), "netplay_boot_mismatch");
    EXPECT_STREQ(netplay_soft_exit_reason("netplay_peer_disconnect", 0), "netplay_peer_disconnect");
    EXPECT_STREQ(netplay_soft_exit_reason("menu_quit", 1234), "menu_quit");
    const char *named[] = {"netplay_boot_mismatch", "netplay_peer_disconnect", "netplay_load_failed",
                           "netplay_load_stall",    "netplay_link_stall",      "netplay_admit_stall"};
    for (const char *r : named) EXPECT_NE(netplay_exit_reason_text(r), nullptr) << r;
    EXPECT_EQ(netplay_exit_reason_text("menu_quit"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);

    // A direct match: a reason without a text prints nothing and ends the process.
    qvtest::StderrCapture err;
    netplay_soft_exit("netplay_barrier_escape");
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(s_roads, std::vector<std::string>{"end netplay_barrier_escape"});
    qvtest::StderrCapture err2;
    netplay_soft_exit("netplay_link_stall");
    EXPECT_EQ(err2.take(), "quorvalen: The match ended: could not connect to the other player in time.\n");

    // From the lobby the match returns there and the process goes on.
    netplay_glue().from_lobby = 1;
    // The two direct exits above have left entries here; without this the empty check below could
    // not show that the lobby road avoids end_process.
    s_roads.clear();
    ::testing::internal::CaptureStdout();
    netplay_soft_exit("menu_to_frontend");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "quorvalen: netplay ended (menu_to_frontend) \xE2\x80\x94 returning to lobby\n");
    EXPECT_TRUE(s_roads.empty());
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

// ---- post-load probe ----

struct FakeMachine {
    // Stands in for the running machine. gp0 is the sign of progress: it grows by 10 per sample
    // until stalled is set, which is how the tests start a stall.
    uint64_t gp0 = 0;
    bool stalled = false;
    uint32_t func = 0;
} s_machine;

// Clears the whole sample first, so the fields it does not set report zero totals. The interrupt
// and live addresses are constant, so during a stall each collects one count per VBlank.
void fake_sampler(PostLoadSample *s) {
    *s = PostLoadSample{};
    if (!s_machine.stalled) s_machine.gp0 += 10;
    s->gp0 = s_machine.gp0;
    s->func = s_machine.func;
    s->irq_pc = 0x80001000u;
    s->live = 0x80002000u;
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(ShellDiag, PostLoadProbeOnlyArmsWithALeadingOne) {
    for (const char *v : {"0", "yes"}) {
        post_load_probe_reset_for_tests();
        setenv("PSX_POST_LOAD_PROBE", v, 1);
        post_load_probe_set_sampler(fake_sampler);
        qvtest::StderrCapture err;
        post_load_probe_arm();
        post_load_probe_on_vblank(0, 0);
        EXPECT_EQ(err.take(), "") << v;
    }
}

TEST_F(ShellDiag, PostLoadProbeRunsFor300VblanksAtItsLoggingRate) {
    // Together with the "0" and "yes" cases above, "1x" shows that the first character alone
    // decides.
    setenv("PSX_POST_LOAD_PROBE", "1x", 1);
    // s_machine is shared between the probe tests, so a stalled flag or gp0 count from an earlier
    // one must not carry over.
    s_machine = FakeMachine{};
    post_load_probe_set_sampler(fake_sampler);
    qvtest::StderrCapture err;
    post_load_probe_arm();
    // Ten VBlanks more than the probe lasts, so that a probe failing to stop would show up as line
    // #301 or as a total above 300 * 10 = 3000.
    for (int i = 0; i < 310; i++) post_load_probe_on_vblank(0, 1);
    const std::string text = err.take();
    EXPECT_EQ(text.find("savestate: post_load_probe armed (300 vblanks;"), 0u);
    // 1..32, then each multiple of 15 up to 300 (34..300: 45, 60, ... 300 is
    // 18 of them), and the last.
    EXPECT_EQ(count_of(text, "post_load_probe #"), 32 + 18) << text.substr(0, 400);
    EXPECT_NE(text.find("post_load_probe #300: "), std::string::npos);
    EXPECT_NE(text.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=3000\n"),
              std::string::npos);
    EXPECT_EQ(text.find("post_load_probe #301"), std::string::npos);
}

TEST_F(ShellDiag, PostLoadProbeStallTablesKeepEightAddresses) {
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    s_machine = FakeMachine{};
    post_load_probe_set_sampler(fake_sampler);
    qvtest::StderrCapture err;
    post_load_probe_arm();
    // 40 moving VBlanks and 260 stalled ones make exactly 300, so the probe finishes inside the
    // stall. That is why no STALL_END is expected and the counts read 260.
    for (int i = 0; i < 40; i++) post_load_probe_on_vblank(0, 0);
    // A stall that lasts into the last probe VBlank, through nine function
    // addresses: the ninth is dropped.
    s_machine.stalled = true;
    for (int i = 0; i < 260; i++) {
        // The interrupt address takes one of the eight places in the table, which leaves seven for
        // functions: 0x80010000 to 0x80010600 fit, and 0x80010700 and 0x80010800 do not.
        s_machine.func = 0x80010000u + 0x100u * uint32_t(i % 9);
        post_load_probe_on_vblank(0, 0);
    }
    const std::string text = err.take();
    EXPECT_EQ(text.find("STALL_END"), std::string::npos);
    // The literal is split before 260 because a hex escape takes in every hex digit that follows;
    // written together, the digits would become part of \x97.
    const std::string dump = "post_load_probe stall_pcs (done-still-stalled): 0x80001000\xC3\x97" "260";
    ASSERT_NE(text.find(dump), std::string::npos) << text.substr(text.size() - 600);
    const std::string line = text.substr(text.find(dump));
    EXPECT_NE(line.find(" 0x80010600\xC3\x97"), std::string::npos) << "the seventh function is kept";
    EXPECT_EQ(line.substr(0, line.find('\n')).find("0x80010700"), std::string::npos)
        << "the eighth function is the ninth address: dropped";
    EXPECT_NE(text.find("post_load_probe live_pcs (done-still-stalled): 0x80002000\xC3\x97" "260\n"),
              std::string::npos);
    EXPECT_NE(text.find("post_load_probe DONE: n=300"), std::string::npos);
}

// ---- OpenXR readiness receipt ----

TEST_F(ShellDiag, AnInvalidLoadSlotPublishesAFailedReceiptOnce) {
    qvtest::TempDir tmp;
    const std::string path = tmp.file("ready.json").string();
    setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
    // Slot 11 is the highest accepted, so 12 is refused without waiting for any load, and the
    // first tick can already publish the failure.
    setenv("PSX_LOAD_SLOT", "12", 1);
    openxr_ready_report_tick(7);
    const auto bytes = qvtest::read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["schema"], 2);
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], "state_load_request_invalid");
    EXPECT_EQ(j["frame"], 7);
    EXPECT_EQ(j["openxr"]["running"], 0);
    EXPECT_EQ(j["savestate"]["last_slot"], -1);
    // The file has to go before the second tick: while it exists, the exists check could not tell
    // a second receipt from the first.
    std::filesystem::remove(path);
    openxr_ready_report_tick(8);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a receipt is published once";
}

TEST_F(ShellDiag, LoadSlotsThatCannotBeLoadedRecordTheInvalidRequest) {
    const struct {
        const char *slot;
        bool invalid;
    } cases[] = {{"12", true}, {"-1", true}, {"3x", true}, {"11", false}, {"0", false}};
    for (const auto &c : cases) {
        qvtest::TempDir tmp;
        // Publishing happens once until reset, so without this the first invalid case would
        // silence the later ones. The new temporary folder likewise gives each case a path that
        // does not exist yet.
        openxr_ready_reset_for_tests();
        const std::string path = tmp.file("ready.json").string();
        setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
        setenv("PSX_LOAD_SLOT", c.slot, 1);
        openxr_ready_report_tick(1);
        // A valid slot waits for its load, which never finishes here.
        EXPECT_EQ(std::filesystem::exists(path), c.invalid) << c.slot;
    }
}

TEST_F(ShellDiag, AnExistingReceiptPathIsRefusedAndLeftAlone) {
    qvtest::TempDir tmp;
    const auto path = tmp.write("ready.json", {'o', 'l', 'd'});
    setenv("PSX_OPENXR_READY_FILE", path.c_str(), 1);
    // The invalid slot makes a receipt due on the first tick, so the unchanged file shows a
    // refusal and not merely that nothing was ready to be written.
    setenv("PSX_LOAD_SLOT", "12", 1);
    qvtest::StderrCapture err;
    openxr_ready_report_tick(1);
    EXPECT_EQ(err.take(), "quorvalen: refusing existing OpenXR readiness path '" + path.string() + "'\n");
    EXPECT_EQ(qvtest::read_file(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// ---- stack profile ----

TEST_F(ShellDiag, StackProfileKeepsTheNewest512OldestFirst) {
    // 600 samples into 512 places push out the first 88, so the oldest one left has frame 88 *
    // 128. The sizes cycle through 10 to 16, which gives the expected maximum of 16.
    for (uint32_t i = 0; i < 600; i++) stack_profile_sample(i * 128, 10 + i % 7);
    std::vector<char> buf(24576);
    const int n = stack_profile_json(buf.data(), int(buf.size()));
    const auto j = nlohmann::json::parse(std::string(buf.data(), size_t(n)));
    EXPECT_EQ(j["count"], 512);
    EXPECT_EQ(j["stride"], 128);
    EXPECT_EQ(j["max_kb"], 16);
    EXPECT_EQ(j["now"]["f"], 599 * 128);
    ASSERT_EQ(j["samples"].size(), 512u);
    EXPECT_EQ(j["samples"][0]["f"], 88 * 128) << "the oldest retained sample";
    EXPECT_EQ(j["samples"][511]["f"], 599 * 128);
}

TEST_F(ShellDiag, AShortBufferGivesAShortValidProfile) {
    for (uint32_t i = 0; i < 600; i++) stack_profile_sample(i, 1);
    for (int size : {300, 120, 97}) {
        // Sixteen marker bytes follow the size that the function is told, so a write just past the
        // end changes a '#' instead of memory outside the vector.
        std::vector<char> buf(size_t(size) + 16, '#');
        const int n = stack_profile_json(buf.data(), size);
        ASSERT_GT(n, 0) << size;
        EXPECT_LT(n, size);
        EXPECT_EQ(buf[size_t(size)], '#') << "nothing past the buffer";
        const auto j = nlohmann::json::parse(std::string(buf.data(), size_t(n)));
        // count still gives the number of samples held, 512, while the samples array is cut to
        // what fits; a reader must take the length from the array.
        EXPECT_EQ(j["count"], 512);
        EXPECT_LT(j["samples"].size(), 512u);
    }
    char tiny[20];
    EXPECT_EQ(stack_profile_json(tiny, sizeof tiny), 0) << "no room for the opening";
    // tiny is never initialised, so this shows that the function itself writes an empty string
    // even when it returns 0.
    EXPECT_EQ(tiny[0], '\0');
}

// ---- cycle-scale RAM gate ----

TEST(CycleScaleRamGate, ReadsAreMaskedIntoRam) {
    uint8_t ram[16];
    // Each byte is 0x10 plus its index, so a result shows which addresses were read. Values are
    // little-endian and every byte wraps on its own: a 4-byte read at 0x0E takes bytes 14, 15, 0
    // and 1 and gives 0x11101F1E.
    for (int i = 0; i < 16; i++) ram[i] = uint8_t(0x10 + i);
    const struct {
        uint32_t addr, width, value;
    } cases[] = {{0x2, 2, 0x1312},        {0x80000004u, 4, 0x17161514u}, {0x12, 1, 0x12},
                 {0x0E, 4, 0x11101F1Eu}, {0x4, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(gcs_read_ram_from(ram, 16, c.addr, c.width), c.value) << std::hex << c.addr << " w" << c.width;
    EXPECT_EQ(gcs_read_ram_from(nullptr, 16, 0, 4), 0u);
    EXPECT_EQ(gcs_read_ram_from(ram, 0, 0, 4), 0u);
}

// ---- the program ----

TEST(ShellProgram, AHeadlessRunWritesTheReceiptAtTheFirstVblankAndNetplayFailsWithCode1) {
    qvtest::TempDir tmp;
    const std::string receipt = tmp.file("ready.json").string();
    // timeout ends the run after 8 seconds, so its exit code says nothing about the program and is
    // not checked; the receipt is the evidence.
    const auto r = qvtest::run_process(
        {"/usr/bin/timeout", "-s", "TERM", "8", QV_TOVALIN_EXE, "--headless", "--memcard-dir", tmp.path().string()},
        {"PSX_OPENXR_READY_FILE=" + receipt, "PSX_LOAD_SLOT=12"}, tmp.path());
    const auto bytes = qvtest::read_file(receipt);
    ASSERT_FALSE(bytes.empty()) << r.err;
    const auto j = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], "state_load_request_invalid");

    // No timeout here: the program is expected to end by itself when netplay cannot start, with
    // exit code 1 and the reason on stderr.
    const auto n = qvtest::run_process({QV_TOVALIN_EXE, "--headless", "--netplay", "--memcard-dir",
                                        tmp.path().string()},
                                       {}, tmp.path());
    EXPECT_EQ(n.exit_code, 1);
    EXPECT_NE(n.err.find("quorvalen: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built "
                         "without the netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n"),
              std::string::npos)
        << n.err;
}

} // namespace
