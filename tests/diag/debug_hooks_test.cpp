// The debug server's hooks by direct calls: CPU registration, the input
// overrides and routes, the cycle watch and the dirty-range break, the
// per-frame record and its counter, the read recorder, the unknown-dispatch
// and kernel-call tables, and the freeze-dump exports into small buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/psx_cycles.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"

namespace {

// Every case starts from the hooks' state at start, no CPU and frame 0.
class DebugHooks : public ::testing::Test {
protected:
    // Hook state and s_frame_count are shared by the whole process, so without this reset a watch
    // left armed or a route left running by one case would answer the calls of the next.
    void SetUp() override {
        debug_hooks_reset();
        debug_server_set_cpu(nullptr);
        s_frame_count = 0;
    }
};

TEST_F(DebugHooks, WithoutACpuNothingIsReadAndNoFrameIsRecorded) {
    EXPECT_EQ(debug_guest_ra(), 0u);
    EXPECT_EQ(debug_guest_sp(), 0u);
    const uint64_t frames = s_frame_count;
    EXPECT_EQ(debug_server_record_frame(), 0u);
    EXPECT_EQ(s_frame_count, frames);
    EXPECT_EQ(debug_hooks()->frames.history_count, 0u);

    // Registration keeps the pointer itself, as the debug_cpu_ptr check shows, so the CPU is
    // static and outlives every call that may read through it.
    static CPUState cpu{};
    // By the MIPS calling convention register 31 holds the return address and register 29 the
    // stack pointer; the two accessors read exactly these.
    cpu.gpr[31] = 0x80012340u;
    cpu.gpr[29] = 0x801FFF00u;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_cpu_ptr, &cpu);
    EXPECT_EQ(debug_guest_ra(), 0x80012340u);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    debug_server_set_cpu(nullptr);
}

// The host raises s_frame_count first and the hook then files the registers under that number.
// History is looked up by frame number, while the fp ring is indexed by the order of recording, so
// the two drift apart as soon as a frame is skipped.
TEST_F(DebugHooks, TheFrameRecordLeavesTheFrameCountToTheHostAndKeepsItsHistory) {
    static CPUState cpu{};
    cpu.cop0[PSX_COP0_STATUS] = 0x401u;
    debug_server_set_cpu(&cpu);
    s_frame_count = 0;
    for (int i = 1; i <= 3; i++) {
        s_frame_count++; // the host's VBlank
        cpu.gpr[2] = uint32_t(i);
        debug_server_record_frame();
    }
    EXPECT_EQ(s_frame_count, 3u) << "a recorded frame is counted once";
    // history_count is one past the newest frame number, not a number of records: after frames 1
    // to 3 it is 3 + 1 = 4, while fp_total counts the 3 records made.
    EXPECT_EQ(debug_hooks()->frames.history_count, 4u);
    EXPECT_EQ(debug_hooks()->frames.fp_total, 3u);
    EXPECT_EQ(debug_hooks()->frames.fp_head, 3u);
    // The fp index starts at 0, so index 2 is the third record, made at frame 3.
    EXPECT_EQ(debug_server_fp_get(2)->frame, 3u);
    const DebugFrameRecord *r = debug_server_history_get(1);
    ASSERT_NE(r, nullptr);
    // The register holds 3 by now; reading 1 shows that a record is a copy taken at its frame, not
    // a view of the live CPU.
    EXPECT_EQ(r->gpr[2], 1u);
    EXPECT_EQ(r->verify_pass, -1);
    EXPECT_STREQ(r->last_func, "(no tracking)");
    EXPECT_EQ(debug_server_history_get(0), nullptr) << "frame 0 was never recorded";
    // Frame 4 equals history_count, the first number past the bound, so the lookup gives null
    // instead of a stale slot.
    EXPECT_EQ(debug_server_history_get(4), nullptr);

    // FMV quiet only moves the bound.
    debug_server_set_fmv_quiet(1);
    ASSERT_TRUE(debug_server_fmv_quiet());
    s_frame_count++;
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 4u);
    // The bound moves on to 5 for the quiet frame 4, but fp_total stays at 3 because nothing was
    // stored for it.
    EXPECT_EQ(debug_hooks()->frames.history_count, 5u);
    EXPECT_EQ(debug_hooks()->frames.fp_total, 3u);
    debug_server_set_fmv_quiet(0);

    // The export of the history, whole and into small buffers.
    std::vector<char> big(1 << 16);
    ASSERT_GT(debug_server_freeze_dump_buf(DEBUG_FREEZE_FRAME_HISTORY, big.data(), int(big.size()), 100), 0);
    nlohmann::json j = nlohmann::json::parse(big.data());
    ASSERT_EQ(j.size(), 3u) << "the quiet frame has no record";
    EXPECT_EQ(j[0]["sr"], "0x00000401");
    EXPECT_EQ(j[0]["frame"], 1);
    EXPECT_EQ(j[2]["frame"], 3);
    // The limit counts frames back from the newest, not records, so the gap left by the quiet
    // frame uses up one of the two.
    debug_server_freeze_dump_buf(DEBUG_FREEZE_FRAME_HISTORY, big.data(), int(big.size()), 2);
    EXPECT_EQ(nlohmann::json::parse(big.data()).size(), 1u);
    debug_server_freeze_dump_buf(DEBUG_FREEZE_FRAME_HISTORY, big.data(), int(big.size()), 0);
    EXPECT_STREQ(big.data(), "[]");
    // An empty array needs 3 bytes, two brackets and the terminator, so sizes 0 to 2 must yield
    // nothing. The larger sizes may drop records but must still leave a closed array.
    for (int size : {0, 1, 2, 3, 64, 400, 800}) {
        SCOPED_TRACE(size);
        std::vector<char> b(size_t(size) + 1, 'x');
        // Size 0 goes with a null pointer, which the export must not write through.
        const int n = debug_server_freeze_dump_buf(DEBUG_FREEZE_FRAME_HISTORY, size ? b.data() : nullptr, size, 100);
        ASSERT_LE(n, size);
        if (size < 3) {
            EXPECT_EQ(n, 0) << "not even [] fits";
            continue;
        }
        // Only the n reported bytes are parsed, so a wrong length or a record cut in its middle
        // shows up as a parse error.
        const nlohmann::json part = nlohmann::json::parse(std::string(b.data(), size_t(n)));
        EXPECT_TRUE(part.is_array());
    }
    // Through a file.
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    debug_server_freeze_dump_frame_history_json(f, 2);
    std::rewind(f);
    std::string text(4096, '\0');
    // fread returns the number of bytes read; trimming to it removes the NUL padding, which the
    // parser would reject after the closing bracket.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    j = nlohmann::json::parse(text);
    ASSERT_EQ(j.size(), 1u) << "frames 3 and 4, of which 4 was quiet";
    EXPECT_EQ(j[0]["frame"], 3);
    debug_server_freeze_dump_frame_history_json(nullptr, 2);
    debug_server_set_cpu(nullptr);
}

TEST_F(DebugHooks, RingsWithoutAFeedExportAnEmptyArray) {
    const DebugFreezeRing rings[] = {DEBUG_FREEZE_WTRACE_ALL,    DEBUG_FREEZE_WTRACE,        DEBUG_FREEZE_SIO_PC,
                                     DEBUG_FREEZE_THREAD_TRACE, DEBUG_FREEZE_RESTORE_TRACE, DEBUG_FREEZE_FN_ENTRY,
                                     DEBUG_FREEZE_DIRTY_BLOCK};
    for (DebugFreezeRing ring : rings) {
        char b[64];
        // The result is the text length without the terminator, hence 2 for an empty array,
        // whatever limit is asked for.
        EXPECT_EQ(debug_server_freeze_dump_buf(ring, b, sizeof b, 1000), 2);
        EXPECT_STREQ(b, "[]");
        EXPECT_EQ(debug_server_freeze_dump_buf(ring, b, 1, 1000), 0);
    }
    char b[256];
    ASSERT_GT(ce_profile_json(b, sizeof b), 0);
    // 4294967295 is 0xFFFFFFFF, the largest 32-bit value, so a reader can tell this profile from
    // one of frame 0.
    EXPECT_EQ(nlohmann::json::parse(b)["cur_frame"], 4294967295u);
    EXPECT_EQ(ce_profile_json(b, 64), 0) << "a profile that does not fit is empty";
    EXPECT_STREQ(thread_kind_name(33), "deferred_switch_stale");
    // 14 lies below the known 33 and still has no name: the numbering has holes, so a lookup
    // cannot rely on an upper bound alone.
    EXPECT_STREQ(thread_kind_name(14), "unknown");
    EXPECT_STREQ(restore_kind_name(4), "rfe_resume");
    EXPECT_STREQ(restore_kind_name(5), "unknown");
}

TEST_F(DebugHooks, InputOverridesAndRoutesAreUsedUpFramePerFrame) {
    EXPECT_EQ(debug_server_get_input_override(), -1);
    debug_hooks()->input.buttons = 0xFFEF;
    // Reading consumes: each call to the getter uses up one frame. With 2 frames the first two
    // calls give the buttons and the third gives -1, so the host must ask just once per frame.
    debug_hooks()->input.frames = 2;
    EXPECT_EQ(debug_server_get_input_override(), 0xFFEF);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFEF);
    EXPECT_EQ(debug_server_get_input_override(), -1) << "a frame-limited override clears itself";

    // A port-2 route does not change port 1.
    debug_hooks()->input.buttons = 0xFFFE;
    // A frame count of 0 means no limit, which is why all four reads in the loop below still see
    // 0xFFFE.
    debug_hooks()->input.frames = 0;
    // A step is a number of frames followed by the buttons held for them: 0x1111 for 2 frames,
    // then 0x2222 for 1.
    debug_hooks()->route.steps[0] = DebugInputStep{2, 0x1111};
    debug_hooks()->route.steps[1] = DebugInputStep{1, 0x2222};
    debug_hooks()->route.count = 2;
    debug_hooks()->route.index = 0;
    // The test fills the fields by hand, so remaining has to be seeded with the length of the
    // first step.
    debug_hooks()->route.remaining = 2;
    debug_hooks()->route.port = 2;
    debug_hooks()->route.active = 1;
    std::vector<int> p2;
    // Calls 1 and 2 take the first step, call 3 the second, and call 4 finds no step left and
    // gives -1. Port 1 is read in the same round to show that it keeps its own override.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(debug_server_get_input_override(), 0xFFFE);
        p2.push_back(debug_server_get_input_override_port2());
    }
    EXPECT_EQ(p2, (std::vector<int>{0x1111, 0x1111, 0x2222, -1}));
    EXPECT_FALSE(debug_hooks()->route.active);

    // A route waiting for a load starts at the load notice.
    debug_hooks()->route.active = 1;
    // While this flag is set the route gives -1 and uses up no frame. The notice lets it begin at
    // its first step, still stored from the run above.
    debug_hooks()->route.wait_load = 1;
    EXPECT_EQ(debug_server_get_input_override_port2(), -1);
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_server_get_input_override_port2(), 0x1111);

    EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
    // -1 means no override, so 0 is a real answer here: pad 1 is forced to be disconnected.
    // Indexes other than 0 and 1 also give -1 rather than read beside the array.
    debug_hooks()->input.pad_connected[1] = 0;
    EXPECT_EQ(debug_server_get_pad_connected_override(1), 0);
    EXPECT_EQ(debug_server_get_pad_connected_override(2), -1);
    EXPECT_EQ(debug_server_get_pad_connected_override(-1), -1);
    uint32_t sticks = 0;
    EXPECT_EQ(debug_server_get_axis_override(&sticks), 0);
    debug_hooks()->input.axis_on = 1;
    EXPECT_EQ(debug_server_get_axis_override(&sticks), 1);
    // The four axes are packed one per byte, and 0x80 is the middle of a stick's range, so
    // switching the override on alone moves nothing.
    EXPECT_EQ(sticks, 0x80808080u);
    EXPECT_EQ(debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr), 0);
    debug_hooks()->input.host_layer = 1;
    uint16_t buttons = 0;
    // Each output pointer may be null, so a caller can ask for the buttons alone. Pad bits are
    // active low, so 0xFFFF means that nothing is pressed.
    EXPECT_EQ(debug_server_get_host_pad(&buttons, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(buttons, 0xFFFFu);
    int lt = -1, rt = -1;
    EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 0);
    EXPECT_EQ(debug_server_get_pad_type_override(), -1);
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

TEST_F(DebugHooks, TheCycleWatchByPointAndByRegion) {
    psx_cycles_reset_for_boot();
    // Point mode, limit 1: one entry, disarmed on the same call.
    debug_server_cyc_watch_arm(0x80010000u, 0, 1);
    // The cycle watch is fed by the same call that checks the dirty range, before any range is
    // active and with no CPU given. A PC other than the anchor leaves it untouched.
    debug_server_dirty_break_maybe_pause(0x80020000u, nullptr);
    EXPECT_EQ(debug_hooks()->cyc_watch.hits, 0u);
    // 0xA0010000 is the uncached mirror of 0x80010000. Both reduce to the physical address
    // 0x00010000, which is what is compared and stored.
    debug_server_dirty_break_maybe_pause(0xA0010000u, nullptr);
    EXPECT_EQ(debug_hooks()->cyc_watch.hits, 1u);
    EXPECT_FALSE(debug_hooks()->cyc_watch.armed);
    EXPECT_EQ(debug_hooks()->cyc_watch.ring[0].pc, 0x00010000u);

    // Two calls at the same PC and cycle count store one entry.
    debug_server_cyc_watch_arm(0x80010000u, 0, 5);
    debug_server_dirty_break_maybe_pause(0x80010000u, nullptr);
    debug_server_dirty_break_maybe_pause(0x80010000u, nullptr);
    EXPECT_EQ(debug_hooks()->cyc_watch.hits, 1u);
    // Moving the cycle count on turns the next call at the same PC into a new visit, where the
    // repeat above was dropped.
    psx_cyc_charge(10);
    debug_server_dirty_break_maybe_pause(0x80010000u, nullptr);
    EXPECT_EQ(debug_hooks()->cyc_watch.hits, 2u);
    EXPECT_GT(debug_hooks()->cyc_watch.ring[1].cycles, debug_hooks()->cyc_watch.ring[0].cycles);

    // Region mode: the cycles from anchor to end.
    debug_server_cyc_watch_arm(0x80010000u, 0x80010100u, 2);
    debug_server_dirty_break_maybe_pause(0x80010100u, nullptr); // an end outside a region is nothing
    debug_server_dirty_break_maybe_pause(0x80010000u, nullptr);
    psx_cyc_charge(25);
    // A PC between anchor and end neither closes the region nor restarts its count.
    debug_server_dirty_break_maybe_pause(0x80010080u, nullptr);
    debug_server_dirty_break_maybe_pause(0x80010100u, nullptr);
    ASSERT_EQ(debug_hooks()->cyc_watch.hits, 1u);
    EXPECT_GE(debug_hooks()->cyc_watch.ring[0].cycles, 25u);
    // One region of the two asked for is complete, so the watch stays armed.
    EXPECT_TRUE(debug_hooks()->cyc_watch.armed);
    // The limit is clamped to the ring's size, so no entry is overwritten before the watch
    // disarms.
    debug_server_cyc_watch_arm(1, 2, 5000);
    EXPECT_EQ(debug_hooks()->cyc_watch.max_hits, uint32_t(DEBUG_CYC_WATCH_RING));

    // The dirty-range break hits once, with the registers of the CPU.
    CPUState cpu{};
    cpu.gpr[31] = 0x80011110u;
    cpu.gpr[4] = 4;
    debug_hooks()->dirty_break.lo = 0x80030000u;
    debug_hooks()->dirty_break.hi = 0x80030100u;
    debug_hooks()->dirty_break.active = 1;
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030100u, &cpu), 0) << "hi is outside";
    // The range is half open, lo included and hi not. A hit returns 1 and copies the return
    // address and first argument from registers 31 and 4 of the CPU passed in.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030004u, &cpu), 1);
    EXPECT_EQ(debug_hooks()->dirty_break.ra, 0x80011110u);
    EXPECT_EQ(debug_hooks()->dirty_break.a0, 4u);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030004u, &cpu), 0) << "disarmed by its hit";
    EXPECT_EQ(debug_hooks()->dirty_break.hits, 1u);
}

TEST_F(DebugHooks, TheUniqueTablesSaturateWhileTheRingsWrap) {
    for (uint32_t i = 0; i < DEBUG_UNKNOWN_RING + 1; i++)
        psx_unknown_dispatch_record(0x80000000u | (i * 4), (i * 4) & 0x1FFFFFFFu, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_seq_get(), DEBUG_UNKNOWN_RING + 1ull);
    DebugUnknownEntry e;
    ASSERT_TRUE(crash_trace_unknown_get(&e, 0));
    EXPECT_EQ(e.seq, uint64_t(DEBUG_UNKNOWN_RING)) << "the 65537th record overwrote the first";
    EXPECT_EQ(debug_hooks()->unknown.unique_count, DEBUG_UNKNOWN_UNIQUE);
    // Physical address 4 was already recorded at i = 1, so this call must find its row although
    // the table is full.
    psx_unknown_dispatch_record(0, 4, 0, 0, 0);
    uint64_t counted = 0;
    // Summing over the whole table keeps the check independent of where the row is stored.
    for (const DebugUnknownUnique &u : debug_hooks()->unknown.unique) counted += u.phys == 4 ? u.count : 0;
    EXPECT_EQ(counted, 2u) << "a target already in the table still counts";
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);

    // Tables 0xA0, 0xB0 and 0xC0 with 1000 function numbers each make 3000 different pairs, more
    // than the unique table holds.
    for (uint32_t t = 0; t < 3; t++)
        for (uint32_t i = 0; i < 1000; i++) psx_bioscall_record(0xA0 + t * 0x10, i, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(debug_hooks()->bioscall.unique_count, DEBUG_BIOSCALL_UNIQUE);
    EXPECT_EQ(debug_hooks()->bioscall.seq, 3000u);
    // The result is an index into the unique table, so its size, one past the last row, means that
    // no row was found or added. The ring still takes the call at index 3000.
    EXPECT_EQ(psx_bioscall_record(0xF0, 1, 0, 0, 0, 0, 0, 0), uint32_t(DEBUG_BIOSCALL_UNIQUE)) << "nothing counted";
    EXPECT_EQ(debug_hooks()->bioscall.ring[3000].table, 0xF0u);
}

TEST_F(DebugHooks, TheReadRecorderKeepsTheWindowOfItsFrame) {
    s_frame_count = 7;
    debug_hooks()->frames.rwatch_lo = 0x100;
    debug_hooks()->frames.rwatch_hi = 0x200;
    debug_server_trace_ram_read_watch(0x150, 1);
    EXPECT_EQ(debug_hooks()->frames.rec_count, 0u) << "off";
    debug_hooks()->frames.rec_frame = 7;
    // Of the calls from here on just this one is stored. 0x200 is the excluded upper end, 0x0FC
    // lies below the window, and the last call falls in frame 8 while the recorder is set to 7.
    debug_server_trace_ram_read_watch(0x150, 1);
    debug_server_trace_ram_read_watch(0x200, 2);
    debug_server_trace_ram_read_watch(0x0FC, 3);
    s_frame_count = 8;
    debug_server_trace_ram_read_watch(0x150, 4);
    ASSERT_EQ(debug_hooks()->frames.rec_count, 1u);
    EXPECT_EQ(debug_server_rec_get(0)->type, 4u);
    EXPECT_EQ(debug_server_rec_get(0)->value, 1u);
    EXPECT_EQ(debug_server_rec_get(1), nullptr);
}

} // namespace
