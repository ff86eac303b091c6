// The boundary-crossing probe: the watch list and its parsing, the trip at
// a watched crossing, the per-frame summaries and detail records, and the
// probe and hot-spot reports at their buffer margins. Also the generated
// game-code interfaces this build carries as stubs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "diag/debug_server.h"
#include "exec/dirty_ram_interp_diag.h"
#include "exec/exec_diag.h"
#include "psx_cpu.h"
#include "support/json_report.h"
#include "support/test_support.h"

namespace {

using namespace qvtest;
using nlohmann::ordered_json;

// Both trip tests compare the whole message, so the prefix, the three UTF-8 bytes of the dash and
// the final newline are part of the expectation. The space after \x94 ends that escape; a hex
// digit put there would be read as part of it.
const std::string kTripHalt =
    "quorvalen: fatal: xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
    "threshold \xE2\x80\x94 see xprobe rings)\n";

// Reads the list back by index. Where no list was set before, this is also the first use that
// makes the probe read its environment variable.
std::vector<uint32_t> watch_list() {
    std::vector<uint32_t> out;
    for (int i = 0; i < dirty_ram_xprobe_watch_count(); i++) {
        uint32_t a = 0;
        EXPECT_EQ(dirty_ram_xprobe_watch_get(i, &a), 1);
        out.push_back(a);
    }
    // The index just past the end and -1 must both be refused. Checked here, so each test that
    // reads the list also checks its two ends, an empty list included.
    uint32_t a = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(dirty_ram_xprobe_watch_count(), &a), 0);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(-1, &a), 0);
    return out;
}

// Every case starts from a probe that has read nothing yet.
class XprobeWatch : public ::testing::Test {
protected:
    void SetUp() override { exec_diag_reset(); }
    void TearDown() override { exec_diag_reset(); }
};

// The list holds 32 addresses. The text built here has 33 numbers, 1 to 33, and the last is
// expected to be dropped without losing the others.
TEST_F(XprobeWatch, TextIsParsedUntilTheFirstTokenThatIsNotANumber) {
    std::string many;
    std::vector<uint32_t> first32;
    for (uint32_t k = 1; k <= 33; k++) {
        many += std::to_string(k) + " ";
        if (k <= 32) first32.push_back(k);
    }
    struct Case {
        const char *text;
        std::vector<uint32_t> want;
    };
    // Addresses are kept with the top three bits cleared: 0x8001A954 becomes 0x0001A954 and
    // 0xFFFFFFFF becomes 0x1FFFFFFF. The base follows the C prefixes, so 010 is 8. A bad token
    // ends the parsing but keeps what came before it: "word" stops the first text after two
    // entries, and 0x10 is not reached. A sign, trailing letters or a value past 32 bits count as
    // bad.
    const Case cases[] = {
        // 80046264 is decimal: 0x04C568B8.
        {"0x8001A954, 80046264; word 0x10", {0x0001A954u, 0x04C568B8u}},
        {"010\t0X20  ,;, 7", {8u, 0x20u, 7u}},
        {"0xFFFFFFFF", {0x1FFFFFFFu}},
        {"12abc 5", {}},
        {"-5 3", {}},
        {"0x100000000 1", {}},
        {"  ;, ", {}},
        {"", {}},
        {nullptr, {}},
        {many.c_str(), first32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        dirty_ram_xprobe_watch_set(c.text);
        EXPECT_EQ(watch_list(), c.want);
    }
}

// The variable must be in place before the first watch_list() call, which is what reads it. The
// later set replaces both entries with the single 1; it does not add to them.
TEST_F(XprobeWatch, TheEnvironmentIsReadOnceUnlessTheListWasSetFirst) {
    ScopedEnv env("PSX_XPROBE_WATCH", "0x80046264 0x8001A954");
    EXPECT_EQ(watch_list(), (std::vector<uint32_t>{0x00046264u, 0x0001A954u}));
    dirty_ram_xprobe_watch_set("1");
    EXPECT_EQ(watch_list(), (std::vector<uint32_t>{1u}));
}

TEST_F(XprobeWatch, AListSetBeforeFirstUseKeepsTheEnvironmentOut) {
    ScopedEnv env("PSX_XPROBE_WATCH", "0x80046264");
    // A null text gives an empty list but still counts as setting it, so the count below must not
    // fall back to the variable.
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

// Sets up two watched addresses and known register values for the detail records. The list is set
// explicitly, which also keeps the watch variable of the surrounding environment out of these
// tests.
class Xprobe : public ::testing::Test {
protected:
    void SetUp() override {
        exec_diag_reset();
        // v0 and a0 differ so that a record's ds field shows which of the two was taken.
        cpu.gpr[2] = 0x1111u;  // v0
        cpu.gpr[4] = 0x4444u;  // a0
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80020008u;
        dirty_ram_xprobe_watch_set("0x8001A954 0x80046264");
    }
    void TearDown() override { exec_diag_reset(); }
    // Makes one crossing in the given frame. The probe takes the frame from s_frame_count, so that
    // is set before the call. Kind 0 is a call and kind 1 a return; the source address is the same
    // for both.
    void cross(uint64_t frame, uint32_t target, int kind = 0) {
        s_frame_count = frame;
        dirty_ram_xprobe_call_note(&cpu, target, 0x80020000u, kind);
    }
    CPUState cpu{};
};

TEST_F(Xprobe, TheTripFiresAtTheFirstCrossingOverTheFrameLimitAfterWarmUp) {
    // The arguments are the crossings allowed per frame, the host stack limit in KiB and the first
    // frame that counts. A limit of 0 turns that trip off.
    dirty_ram_xprobe_arm(10, 0, 100);
    EXPECT_FALSE(catch_fatal([&] {
        for (int k = 0; k < 30; k++) cross(99, 0x8001A954u);
        for (int k = 0; k < 10; k++) cross(100, 0x8001A954u);
        for (int k = 0; k < 5; k++) cross(100, 0x80050000u); // not watched: not a crossing
    })) << "frame 99 is before warm-up; ten crossings are not over ten";
    // The eleventh watched crossing of frame 100. It goes to the other watched address, so the
    // limit is on the frame's total and not on one address.
    auto stop = catch_fatal([&] { cross(100, 0x80046264u); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->message, kTripHalt);
    EXPECT_EQ(stop->exit_code, 1);
    EXPECT_EQ(dirty_ram_xprobe_tripped(), 1);
    EXPECT_FALSE(catch_fatal([&] { cross(100, 0x8001A954u); })) << "the probe trips once per arm";
    // Arming clears the trip but not the frame's crossing count: a single further crossing in
    // frame 100 is enough to pass ten again.
    dirty_ram_xprobe_arm(10, 0, 100);
    EXPECT_EQ(dirty_ram_xprobe_tripped(), 0);
    EXPECT_TRUE(catch_fatal([&] { cross(100, 0x8001A954u); }));
}

// With a limit of 2, two crossings in frame 5 pass and the third stops. The fixture has already
// set the watch list by then, so setting that list must not fix the trip settings.
TEST_F(Xprobe, TripSettingsComeFromTheEnvironmentUnlessArmed) {
    ScopedEnv trip("PSX_XPROBE_FRAME_TRIP", "2");
    ScopedEnv warm("PSX_XPROBE_WARMUP", "");
    EXPECT_FALSE(catch_fatal([&] {
        cross(5, 0x8001A954u);
        cross(5, 0x8001A954u);
    }));
    EXPECT_EQ(dirty_ram_xprobe()->frame_trip, 2);
    EXPECT_EQ(dirty_ram_xprobe()->warmup, 0) << "an empty value leaves the default";
    EXPECT_TRUE(catch_fatal([&] { cross(5, 0x8001A954u); }));
}

TEST_F(Xprobe, SettingsArmedFirstAreNotReplacedByTheEnvironment) {
    ScopedEnv trip("PSX_XPROBE_FRAME_TRIP", "1");
    // Arming with zeros still counts as arming. Had the variable's limit of 1 been taken, the
    // second of the five crossings would stop.
    dirty_ram_xprobe_arm(0, 0, 0);
    EXPECT_FALSE(catch_fatal([&] {
        for (int k = 0; k < 5; k++) cross(5, 0x8001A954u);
    }));
    EXPECT_EQ(dirty_ram_xprobe()->frame_trip, 0);
}

// A crossing made with at least 16 KiB more of the host stack in use.
__attribute__((noinline)) void cross_deep(CPUState *cpu) {
    // The array must really occupy the stack: volatile keeps the compiler from dropping it, and
    // noinline keeps it in a frame of its own. Otherwise the deep crossing could measure the same
    // depth as a plain one.
    volatile char pad[16 * 1024];
    pad[0] = 1;
    dirty_ram_xprobe_call_note(cpu, 0x8001A954u, 0x80020000u, 0);
    pad[sizeof pad - 1] = pad[0]; // after the call: the frame stays in use
}

TEST_F(Xprobe, TheStackTripFiresWhenTheHostStackInUseExceedsIt) {
    // The stack in use depends on the machine and the test runner, so it is measured first under a
    // limit of 64 MiB, which neither crossing reaches.
    dirty_ram_xprobe_arm(0, 64 * 1024, 0);
    ASSERT_FALSE(catch_fatal([&] { cross(0, 0x8001A954u); }));
    const uint32_t shallow = dirty_ram_xprobe()->det[0].stk_kb;
    ASSERT_FALSE(catch_fatal([&] { cross_deep(&cpu); }));
    const uint32_t deep = dirty_ram_xprobe()->det[1].stk_kb;
    EXPECT_GE(deep, shallow + 16) << "the record measures the stack in use";
    // Places the limit between the two depths. If the plain crossing measured 40 KiB, the deep one
    // is at least 56 and the limit is 48: the first passes, the second trips.
    dirty_ram_xprobe_arm(0, int(shallow + 8), 0);
    EXPECT_FALSE(catch_fatal([&] { cross(0, 0x8001A954u); }));
    auto stop = catch_fatal([&] { cross_deep(&cpu); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->message, kTripHalt);
}

TEST_F(Xprobe, FramesAreSummarisedAndEachCrossingRecorded) {
    cross(5, 0x8001A954u, 0);
    // The depth is set by hand between crossings; the probe copies the current value into the
    // record and the frame's maximum.
    dirty_ram_xprobe()->mixed_depth = 1;
    cross(5, 0x8001A954u, 1);
    dirty_ram_xprobe()->mixed_depth = 0;
    cross(5, 0x00046264u, 0); // the physical address is watched
    dirty_ram_xprobe()->mixed_depth = 2;
    cross(6, 0x8001A954u, 1);

    ASSERT_EQ(dirty_ram_xprobe()->det_seq, 4u);
    const PsxXprobeDetail &ret = dirty_ram_xprobe()->det[1];
    EXPECT_EQ(ret.frame, 5u);
    EXPECT_EQ(ret.source, 0x80020000u);
    EXPECT_EQ(ret.target, 0x8001A954u);
    EXPECT_EQ(ret.ds, 0x1111u) << "v0 at a return";
    EXPECT_EQ(dirty_ram_xprobe()->det[0].ds, 0x4444u) << "a0 at a call";
    EXPECT_EQ(ret.sp, 0x801FFF00u);
    EXPECT_EQ(ret.ra, 0x80020008u);
    EXPECT_EQ(ret.depth, 1u);
    EXPECT_EQ(ret.op, uint8_t(PSX_XOP_RES));
    EXPECT_EQ(ret.site, 21u);
    EXPECT_EQ(dirty_ram_xprobe()->det[0].site, 20u);

    std::vector<char> buf(56000);
    ASSERT_GT(dirty_ram_xprobe_json(buf.data(), int(buf.size())), 0);
    const ordered_json r = ordered_json::parse(buf.data());
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"tripped", "trip_frame", "mixed_depth_now", "first_depth_frame",
                                                    "first_depth_cycle", "frame_trip", "stk_kb_trip", "warmup",
                                                    "watched", "summary", "detail"}));
    EXPECT_EQ(r["tripped"], 0);
    // Nothing has tripped, yet this field holds the number of the frame still open.
    EXPECT_EQ(r["trip_frame"], 6);
    EXPECT_EQ(r["mixed_depth_now"], 2);
    EXPECT_EQ(r["first_depth_frame"], 5);
    ASSERT_EQ(r["summary"].size(), 2u);
    EXPECT_EQ(r["summary"][0]["f"], 5);
    EXPECT_EQ(r["summary"][0]["cr"], 3);
    EXPECT_EQ(r["summary"][0]["a954"], 2);
    EXPECT_EQ(r["summary"][0]["dmax"], 1);
    EXPECT_EQ(r["summary"][1]["f"], 6) << "the open frame is included";
    EXPECT_EQ(r["summary"][1]["cr"], 1);
    // The watched section holds the crossings of both frames, three from frame 5 and one from
    // frame 6; the detail section below is narrower.
    ASSERT_EQ(r["watched"].size(), 4u);
    EXPECT_EQ(keys_of(r["watched"][1]),
              (std::vector<std::string>{"f", "cyc", "op", "site", "src", "tgt", "ds", "sp", "ra", "d", "stk"}));
    EXPECT_EQ(r["watched"][1]["op"], "RES");
    EXPECT_EQ(r["watched"][1]["site"], 21);
    EXPECT_EQ(r["watched"][1]["src"], "0x80020000");
    EXPECT_EQ(r["watched"][1]["tgt"], "0x8001A954");
    EXPECT_EQ(r["watched"][1]["ds"], "0x00001111");
    EXPECT_EQ(r["watched"][1]["d"], 1);
    ASSERT_EQ(r["detail"].size(), 1u) << "only the open frame's records";
    EXPECT_EQ(r["detail"][0]["f"], 6);
    EXPECT_TRUE(r["detail"][0].contains("ist"));
    EXPECT_TRUE(r["detail"][0].contains("imk"));

    // Reading the report again and closing the frame later do not repeat
    // the open frame's summary.
    ASSERT_GT(dirty_ram_xprobe_json(buf.data(), int(buf.size())), 0);
    dirty_ram_xprobe()->mixed_depth = 0;
    cross(7, 0x8001A954u);
    ASSERT_GT(dirty_ram_xprobe_json(buf.data(), int(buf.size())), 0);
    const ordered_json again = ordered_json::parse(buf.data());
    // Frames 5, 6 and 7 once each. Had reading the report stored the open frame 6, it would appear
    // again when frame 7 closed it.
    ASSERT_EQ(again["summary"].size(), 3u);
    EXPECT_EQ(again["summary"][1]["f"], 6);
    EXPECT_EQ(again["summary"][1]["dmax"], 0) << "the crossing that opens a frame starts its maxima at 0";
    EXPECT_EQ(again["summary"][2]["f"], 7);
}

TEST_F(Xprobe, ReportRecordsStopAtTheirBufferMargins) {
    // 60 frames of one crossing, then 30 crossings in the open frame.
    for (uint32_t k = 0; k < 90; k++) {
        // Even k are calls and record a0, so record 66 carries 0x42424242. Odd k are returns and
        // record v0, which stays 0x1111.
        cpu.gpr[4] = k * 0x01010101u;
        // Frames 10 to 69 get one crossing each and frame 70 gets the last 30, which gives 61
        // summaries with the open frame.
        cross(10 + (k < 60 ? k : 60), (k & 1) ? 0x8001A954u : 0x80046264u, int(k & 1));
    }
    std::vector<char> big(1 << 20);
    const int n = dirty_ram_xprobe_json(big.data(), int(big.size()));
    ASSERT_GT(n, 0);
    const std::string whole(big.data());
    const ordered_json full = ordered_json::parse(whole);
    ASSERT_EQ(full["watched"].size(), 90u);
    ASSERT_EQ(full["summary"].size(), 61u);
    ASSERT_EQ(full["detail"].size(), 24u) << "the newest 24 of the open frame";
    EXPECT_EQ(full["detail"][23]["ds"], full["watched"][89]["ds"]) << "the newest record comes last";
    // Of records 0 to 89 the newest 24 are 66 to 89, listed oldest first.
    EXPECT_EQ(full["detail"][0]["ds"], full["watched"][66]["ds"]);
    const size_t head = whole.find("\"watched\":[") + 11;
    // The smallest buffer that holds the report with its three lists empty: the text up to the
    // first list, the closing text and one byte for the terminator.
    const size_t least = head + std::string("],\"summary\":[],\"detail\":[]}").size() + 1;
    EXPECT_EQ(report(dirty_ram_xprobe_json, int(least - 1)), "") << "too small for an empty report";
    // Runs past the full length by more than the widest margin, 240, so the last sizes cover the
    // uncut report as well.
    for (size_t size = least; size <= whole.size() + 300; size += 19) {
        SCOPED_TRACE(size);
        const std::string text = report(dirty_ram_xprobe_json, int(size));
        ASSERT_FALSE(text.empty());
        expect_margin_cut(text, full, "watched", size, 240);
        expect_margin_cut(text, full, "summary", size, 160);
        expect_margin_cut(text, full, "detail", size, 240);
    }
    EXPECT_EQ(report(dirty_ram_xprobe_json, int(whole.size() + 240)), whole);
}

// The hot-spot report's members, wrapped into an object to be read.
ordered_json hot_spots(int size) {
    // The report is a run of members that ends in a comma, so a dummy last member is needed to
    // make it valid JSON. An empty report parses too.
    std::string text = report(dirty_ram_re954_json, size);
    return ordered_json::parse("{" + text + "\"end\":0}");
}

// The site holds exactly these entries, whatever an earlier case left.
void fill_site(PsxHotSite *s, uint32_t entries) {
    *s = PsxHotSite{};
    for (uint32_t k = 0; k < entries; k++) {
        // Writes at seq modulo the ring size, so older entries are overwritten: after 40 entries
        // the 32 slots hold frames 9 to 40. The values follow from k, as in frame 1, count 10,
        // cycle 1000.
        s->ring[s->seq % PSX_HOT_SITE_RING] = PsxHotSiteEntry{k + 1, 10 + k, 1000ull * (k + 1)};
        s->seq++;
    }
    s->cur_frame = entries + 1;
    s->cur_count = 2;
    s->max_per_frame = 10 + entries;
}

TEST(HotSpots, TheThreeRecordsComeInTheirFormatWithTheNewestHistory) {
    fill_site(&dirty_ram_diag()->site_dd954, 2);
    fill_site(&dirty_ram_diag()->site_dd264, 40);
    const std::string text = report(dirty_ram_re954_json, 8192);
    // The first record's site is not filled by these tests and must read as zeros with an empty
    // history. The exact text is compared up to the third record, which is then checked as JSON.
    EXPECT_EQ(text.substr(0, text.find("\"dispatch_80046264\"")),
              "\"reentry_interp_8001A954\": {\"max_per_frame\":0,\"cur_frame\":0,\"cur_count\":0,\"history\":[]},\n"
              "\"dispatch_8001A954\": {\"max_per_frame\":12,\"cur_frame\":3,\"cur_count\":2,\"history\":["
              "{\"f\":1,\"n\":10,\"cyc\":1000},{\"f\":2,\"n\":11,\"cyc\":2000}]},\n");
    const ordered_json r = hot_spots(8192);
    const auto &h = r["dispatch_80046264"]["history"];
    ASSERT_EQ(h.size(), 32u);
    EXPECT_EQ(h[0]["f"], 9) << "the oldest entry the ring still holds";
    EXPECT_EQ(h[31]["f"], 40);
}

TEST(HotSpots, HistoryStopsAtTheMarginAndRecordsThatDoNotFitAreLeftOut) {
    fill_site(&dirty_ram_diag()->site_dd954, 40);
    const std::string whole = report(dirty_ram_re954_json, 8192);
    const ordered_json full = hot_spots(8192);
    const size_t first_end = whole.find('\n') + 1;
    // The search starts after the first record, whose own empty history would otherwise be found.
    const size_t head = whole.find("\"history\":[", first_end) + 11;
    // Starts at the first record plus its terminator, the smallest buffer that yields any text.
    for (size_t size = first_end + 1; size <= whole.size() + 100; size++) {
        SCOPED_TRACE(size);
        const std::string text = report(dirty_ram_re954_json, int(size));
        ASSERT_EQ(text.compare(0, first_end, whole, 0, first_end), 0) << "the first record always fits";
        // The second record needs its opening up to head, the four closing characters and the
        // terminator, hence 5. Below that the report ends after the first record.
        if (size < head + 5) {
            EXPECT_EQ(text.size(), first_end) << "the second record's opening does not fit";
            continue;
        }
        const ordered_json r = ordered_json::parse("{" + text + "\"end\":0}");
        ASSERT_TRUE(r.contains("dispatch_8001A954"));
        // History entries begin while 96 bytes remain.
        const auto &got = r["dispatch_8001A954"]["history"];
        // Walks through the entries to find where each began; from the second on, a comma is
        // added. The first entry, frame 9, is 25 characters long, so a second one needs a size of
        // at least head + 25 + 96.
        size_t at = head;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_GE(size - at, 96u);
            at += (i ? 1 : 0) + got[i].dump().size();
        }
        // A shortened history must have stopped for lack of room: at the place of the next entry
        // fewer than 96 bytes were left.
        if (got.size() < full["dispatch_8001A954"]["history"].size()) {
            EXPECT_LT(size - at, 96u);
        }
    }
    // One byte short: the text would fit but not its terminator.
    EXPECT_EQ(report(dirty_ram_re954_json, int(first_end)), "") << "not even the first record fits";
}

TEST(GameCodeStubs, AnswerAsABuildWithoutGeneratedGameCode) {
    EXPECT_EQ(psx_game_address_in_text(0x80010000u), 0);
    EXPECT_EQ(psx_game_text_native_ok(0x80010000u), 0);
    EXPECT_EQ(psx_game_text_native_ok_full(0x80010000u), 0);
    interp_init();
    EXPECT_EQ(interp_step(), 0);
    EXPECT_EQ(interp_run(), 0);
    EXPECT_EQ(interp_hit_breakpoint(), 0);
    EXPECT_EQ(interp_break_add(0x80010000u), -1) << "there is no breakpoint slot";
    EXPECT_EQ(interp_break_remove(0x80010000u), 0);
    interp_break_clear_all();
    // Turning the trace on must not make entries appear: the count stays 0, and entry 0 cannot be
    // read.
    interp_trace_enable(1);
    EXPECT_EQ(interp_trace_count(), 0u);
    uint32_t out = 7;
    EXPECT_EQ(interp_trace_get(0, &out), 0);
}

} // namespace
