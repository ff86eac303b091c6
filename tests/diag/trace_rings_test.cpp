// The execution event ring, the function-entry trace (arm list, game
// start, the start-up arm list), segment misses, the range parser, and the
// parity and device traces, driven by direct calls with a CPUState.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/memory.h"
#include "diag/debug_client_path.h"
#include "diag/diag_exec_seam.h"
#include "diag/event_ring.h"
#include "diag/fntrace.h"
#include "diag/parity_trace.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

// Guest memory of the parity trace's reader: a small map of words.
// Installs a guest-execution seam for one case and puts back the one that
// was installed.
struct SeamInstalled {
    // The initializer runs before the constructor body, so the previous seam is saved before it is
    // replaced. Guards can be nested, as they are undone in reverse order. The seam passed in must
    // outlive the guard, which is why the callers use static ones.
    const PsxDiagExecSeam *was = g_psx_diag_exec;
    explicit SeamInstalled(const PsxDiagExecSeam *seam) { psx_diag_exec_install(seam); }
    ~SeamInstalled() { psx_diag_exec_install(was); }
};

// An address that is not listed reads as 0, and the first match wins. The parity case changes an
// entry by its index, so the order of the list matters to it.
struct FakeRam {
    std::vector<std::pair<uint32_t, uint32_t>> words;
    uint32_t at(uint32_t a) const {
        for (const auto &w : words)
            if (w.first == a) return w.second;
        return 0;
    }
};
// The trace takes a plain function pointer plus a context, so the FakeRam travels through the void
// pointer and is cast back here.
uint32_t fake_read(void *ctx, uint32_t a) { return static_cast<FakeRam *>(ctx)->at(a); }

std::string text_of(const std::filesystem::path &p) {
    const std::vector<uint8_t> b = qvtest::read_file(p);
    return std::string(b.begin(), b.end());
}

// The ring records while the recorders are on, as the debug server,
// its only reader, switches them on.
class EventRing : public ::testing::Test {
protected:
    // As a member it is on from before SetUp until after TearDown, and it is switched off again
    // even when a case stops at a failed ASSERT.
    qvtest::RecordersOn recorders;
};

TEST(EventRingOff, NothingIsRecordedWhileTheRecordersAreOff) {
    // The flag is process-wide; this checks that earlier cases put it back to 0, without which the
    // counts below would say nothing.
    ASSERT_EQ(g_diag_recorders_on, 0);
    event_ring_clear();
    event_ring_record(EVENT_RING_IRQ_DELIVER, 1);
    event_ring_record_aux(EVENT_RING_DMA_KICK, 3, 7);
    EXPECT_EQ(event_ring_total(), 0u);
    PsxEventRecord r;
    EXPECT_FALSE(event_ring_get(0, &r));
}

TEST_F(EventRing, The65537thEventOverwritesTheFirstAndReadersSkipStaleSlots) {
    // Guest execution reports neither an overlay nor the interpreter: the
    // events are taken in generated code.
    static const PsxDiagExecSeam kGenerated{};
    SeamInstalled generated(&kGenerated);
    event_ring_clear();
    // Sequence numbers run from 0 to LEN. The last, 65536, shares a slot with 0, so a reader has
    // to compare the stored number with the one it asks for.
    for (uint32_t i = 0; i < EVENT_RING_LEN + 1; i++) event_ring_record_aux(EVENT_RING_DMA_KICK, 3, i);
    EXPECT_EQ(event_ring_total(), EVENT_RING_LEN + 1ull);
    PsxEventRecord r;
    EXPECT_FALSE(event_ring_get(0, &r)) << "the first event was overwritten";
    ASSERT_TRUE(event_ring_get(1, &r));
    EXPECT_EQ(r.aux, 1u);
    ASSERT_TRUE(event_ring_get(EVENT_RING_LEN, &r));
    EXPECT_EQ(r.seq, uint64_t(EVENT_RING_LEN));
    // The low byte holds the mode, 1 for generated code, and the detail lies above it: 3 gives
    // 0x301.
    EXPECT_EQ(r.mode_detail, 1u | (3u << 8)) << "generated-code mode, detail in the high byte";
    EXPECT_FALSE(event_ring_get(EVENT_RING_LEN + 1, &r)) << "not written yet";

    qvtest::TempDir tmp;
    debug_client_path_set_folder(tmp.path().string().c_str());
    // A null name selects event_ring.json in the client folder, and the result is the number of
    // events written. The dump starts at sequence 1, the oldest still held, and ends with aux
    // 65536, printed as 0x00010000.
    EXPECT_EQ(event_ring_dump_file(nullptr), int(EVENT_RING_LEN));
    const nlohmann::json all = nlohmann::json::parse(text_of(tmp.file("event_ring.json")));
    ASSERT_EQ(all.size(), EVENT_RING_LEN);
    EXPECT_EQ(all.front()["seq"], 1);
    EXPECT_EQ(all.front()["kind"], "DMA_KICK");
    EXPECT_EQ(all.front()["mode"], "STATIC");
    EXPECT_EQ(all.back()["aux"], "0x00010000");
    EXPECT_EQ(event_ring_dump_file("no_such_dir/../x.json"), -1) << "a name leaving the folder is refused";
    debug_client_path_set_folder(nullptr);

    // A cleared ring holds nothing; a stale slot of a cleared ring is not
    // taken for a new event.
    event_ring_clear();
    // Sequence numbers start again at 0 after a clear, so an old record left in slot 0 could pass
    // for the new event 0 if it were not invalidated.
    EXPECT_FALSE(event_ring_get(0, &r));
    event_ring_record(EVENT_RING_DEQ, 0x1234);
    ASSERT_TRUE(event_ring_get(0, &r));
    // The detail keeps its low byte alone: 0x1234 is stored as 0x34.
    EXPECT_EQ(r.mode_detail >> 8, 0x34u);
}

TEST_F(EventRing, TheTailReplyIsWholeJsonForAnyBuffer) {
    event_ring_clear();
    // The kinds cycle through ten consecutive values, so the reply has to name different kinds.
    // The newest 256 of 300 events start at sequence 300 - 256 = 44.
    for (int i = 0; i < 300; i++) event_ring_record_aux(EVENT_RING_IRQ_DELIVER + i % 10, i, uint32_t(i));
    std::vector<char> big(1 << 20);
    ASSERT_GT(event_ring_dump_json(big.data(), int(big.size()), 0), 0);
    nlohmann::json j = nlohmann::json::parse(big.data());
    EXPECT_EQ(j["total"], 300);
    ASSERT_EQ(j["events"].size(), 256u) << "count 0 gives the newest 256";
    EXPECT_EQ(j["events"].front()["seq"], 44);
    event_ring_dump_json(big.data(), int(big.size()), 5);
    j = nlohmann::json::parse(big.data());
    ASSERT_EQ(j["events"].size(), 5u);
    EXPECT_EQ(j["events"].back()["seq"], 299);
    // The sizes run from no buffer at all, through ones too small for the head, to ones that hold
    // some of the ten events asked for.
    for (int size : {0, 1, 26, 64, 700, 2000}) {
        SCOPED_TRACE(size);
        std::vector<char> b(size_t(size) + 1, 'x');
        // The result may not exceed the buffer size. 0 means that nothing whole fitted; any other
        // length must parse by itself, with the full total of 300 even if fewer events are listed.
        const int n = event_ring_dump_json(size ? b.data() : nullptr, size, 10);
        ASSERT_LE(n, size);
        if (n == 0) continue;
        const nlohmann::json part = nlohmann::json::parse(std::string(b.data(), size_t(n)));
        EXPECT_EQ(part["total"], 300);
    }
}

// Every case starts from the trace's state at start, with no guest
// execution behind it (its instruction log may have been frozen by an
// earlier case's machine); a case that needs one installs its own.
class FnTrace : public ::testing::Test {
protected:
    void SetUp() override { fntrace_reset(); }
    void TearDown() override { fntrace_reset(); }
    static inline const PsxDiagExecSeam kNoExec{};
    // Members are built before SetUp and destroyed after TearDown, so both resets run with the
    // empty seam installed.
    SeamInstalled no_exec{&kNoExec};
};

struct Cpu {
    CPUState c{};
    // Registers 29 and 31 are the stack pointer and the return address, and 4 to 7 are the four
    // arguments, here 0x104 to 0x107. Those are the values the trace entries are checked against.
    Cpu(uint32_t sp = 0x801FFF00u) {
        c.gpr[29] = sp;
        c.gpr[31] = 0x80010010u;
        for (int i = 4; i < 8; i++) c.gpr[i] = 0x100u + uint32_t(i);
    }
};

TEST_F(FnTrace, ArmedTargetsAreRecordedInCallOrderWithTheirArguments) {
    Cpu cpu;
    fntrace_arm(0x80010100);
    fntrace_arm(0x80010200);
    // Arming a target twice must not use up a second place in the list, so the count stays at 2.
    fntrace_arm(0x80010100);
    EXPECT_EQ(fntrace_arm_count(), 2);
    // Four entries are dispatched but 0x80010300 is not armed, so three are written. The sequence
    // numbers follow the calls, not the order of the list.
    for (uint32_t t : {0x80010100u, 0x80010300u, 0x80010200u, 0x80010100u}) fntrace_record(&cpu.c, t);
    ASSERT_EQ(fntrace_write_count(), 3u);
    std::vector<uint32_t> seen;
    for (uint64_t s = 0; s < 3; s++) {
        PsxFnTraceEntry e;
        ASSERT_TRUE(fntrace_entry_at(s, &e));
        seen.push_back(e.target);
        EXPECT_EQ(e.ra, 0x80010010u);
        EXPECT_EQ(e.a3, 0x107u);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x80010100u, 0x80010200u, 0x80010100u}));
    uint64_t dispatched = 0;
    // The dispatch tail does not look at the arm list, so the unarmed call takes index 1 and
    // 0x80010200 is found at index 2.
    const PsxDispTailEntry *tail = fntrace_disp_tail(&dispatched);
    EXPECT_EQ(dispatched, 4u) << "the dispatch tail takes every entry";
    EXPECT_EQ(tail[2].target, 0x80010200u);

    // A 33rd distinct target is refused; 0 empties the list; -1 records all.
    fntrace_arm(0);
    // The list holds 32 targets. Index 31 is the one for i = 32, the 33rd is dropped without
    // replacing another, and reading past the end gives 0.
    for (uint32_t i = 1; i <= 33; i++) fntrace_arm(int(0x80020000u + i * 4));
    EXPECT_EQ(fntrace_arm_count(), PSX_FNTRACE_ARM_MAX);
    EXPECT_EQ(fntrace_arm_get(31), 0x80020000u + 32 * 4);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm_clear();
    EXPECT_EQ(fntrace_arm_count(), 0);
    // An empty list stops new entries but does not erase the old ones: the write count stays at 3.
    fntrace_record(&cpu.c, 0x80010100u);
    EXPECT_EQ(fntrace_write_count(), 3u);
    fntrace_arm(-1);
    fntrace_record(&cpu.c, 0x80099990u);
    EXPECT_EQ(fntrace_write_count(), 4u);
}

TEST_F(FnTrace, AStackMoveToAnotherDomainIsLogged) {
    Cpu cpu(0x801FFF00u);
    // The target list is empty in this case: stack moves are followed whether or not the called
    // function is armed.
    fntrace_record(&cpu.c, 0x80010000u); // the first sp seen is no move
    // This is a step of 0xF00 bytes, well inside 64 KiB, as normal stack use within one thread
    // would be.
    cpu.c.gpr[29] = 0x801FF000u;
    fntrace_record(&cpu.c, 0x80010004u);
    uint64_t moves = 0;
    const PsxSpDomainEntry *log = fntrace_spdom_ring(&moves);
    EXPECT_EQ(moves, 0u) << "within 64 KiB";
    // The distance from 0x801FF000 is 0x11F000 bytes, over 1 MiB. The logged prev_sp is that last
    // value and not the first one, so the reference moves along with each entry.
    cpu.c.gpr[29] = 0x800E0000u;
    fntrace_record(&cpu.c, 0x80010008u);
    fntrace_spdom_ring(&moves);
    ASSERT_EQ(moves, 1u);
    EXPECT_EQ(log[0].prev_sp, 0x801FF000u);
    EXPECT_EQ(log[0].new_sp, 0x800E0000u);
    EXPECT_EQ(log[0].target, 0x80010008u);
}

TEST_F(FnTrace, TheArmListOfTheEnvironmentKeepsGoodWordsAndNamesBadOnes) {
    struct Case {
        const char *value;
        int count;
        bool all;
        const char *said; // part of the refusal line, "" for none
    };
    // Ten thousand distinct targets in decimal, with a trailing comma. The list keeps 32, so the
    // message has to report 10000 - 32 = 9968 more.
    const std::string many = [] {
        std::string s;
        for (int i = 1; i <= 10000; i++) s += std::to_string(0x80030000 + i * 4) + ",";
        return s;
    }();
    // The special numbers act as they do in fntrace_arm. A 0 in the middle empties the list, so
    // just the word after it is left, and 0xFFFFFFFF is -1, which records everything without
    // taking a place. A bad word is named and skipped while the good ones stay armed.
    const Case cases[] = {
        {"", 0, false, ""},
        {"0x80010000", 1, false, ""},
        {"all,0x80010000", 1, true, ""},
        {"ALL", 0, true, ""},
        {"0x80010000 ;\t0x80010004\n0x80010008", 3, false, ""},
        {"0x, 0x80010000", 1, false, "\"0x\""},
        {"zz;0x80010000", 1, false, "\"zz\""},
        {"0x80010000,99999999999999999999999", 1, false, "\"99999999999999999999999\""},
        {"0x80010000,0x100000000", 1, false, "\"0x100000000\""},
        {"0x80010000,-4", 1, false, "\"-4\""},
        {"0x80010000,0,0x80010004", 1, false, ""},
        {"0x80010000,0xFFFFFFFF", 1, true, ""},
        {many.c_str(), PSX_FNTRACE_ARM_MAX, false, "9968 more targets"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value).substr(0, 60));
        // Empties the list and also ends the record-everything mode, which the "ALL" case would
        // otherwise pass on to the case after it.
        fntrace_arm(0);
        qvtest::ScopedEnv env("QV_TEST_FNTRACE_ARM", c.value);
        testing::internal::CaptureStderr();
        fntrace_arm_from_env("QV_TEST_FNTRACE_ARM");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fntrace_arm_count(), c.count);
        Cpu cpu;
        const uint64_t before = fntrace_write_count();
        // This target is in none of the lists, so it is written just when everything is recorded.
        // The difference is compared because the write count runs on from case to case.
        fntrace_record(&cpu.c, 0x80077770u);
        EXPECT_EQ(fntrace_write_count() - before, c.all ? 1u : 0u);
        if (*c.said) {
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
            EXPECT_NE(err.find("QV_TEST_FNTRACE_ARM"), std::string::npos) << err;
            // One newline means one message: a long list must not print a line for each target it
            // refuses.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// The seam takes a plain function pointer that carries no context, so the count has to live at
// file level and be zeroed by the case that uses it.
int s_boot_captures;
void count_capture(CPUState *) { s_boot_captures++; }

TEST_F(FnTrace, TheGameStartsOnceAtItsEntryAndALoadPutsTheFlagBack) {
    static const PsxDiagExecSeam seam = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, count_capture, nullptr, nullptr, nullptr};
    SeamInstalled installed(&seam);
    s_boot_captures = 0;
    Cpu cpu;
    fntrace_set_game_range(0x80010000u, 0);
    fntrace_record(&cpu.c, 0x80020000u);
    EXPECT_FALSE(fntrace_is_game_started());
    // The segment bits are left out of the comparison: 0xA0010000 and 0x80010000 are both physical
    // 0x00010000.
    fntrace_record(&cpu.c, 0xA0010000u); // the entry under another segment
    EXPECT_TRUE(fntrace_is_game_started());
    fntrace_record(&cpu.c, 0x80010000u);
    fntrace_maybe_mark_game_started(&cpu.c, 0x80010000u);
    EXPECT_EQ(s_boot_captures, 1) << "the start's side effects run once";

    // Restoring changes the flag and nothing else. If a load ran the start again, the capture
    // would be repeated for a game that is already running.
    fntrace_restore_game_started(0);
    EXPECT_FALSE(fntrace_is_game_started());
    fntrace_restore_game_started(1);
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(s_boot_captures, 1) << "a restored flag runs no side effect";
    // Setting the range also clears the flag, so the next arrival at the entry is a new start and
    // the capture count goes to 2.
    fntrace_set_game_range(0x80010000u, 0);
    EXPECT_FALSE(fntrace_is_game_started());
    fntrace_maybe_mark_game_started(&cpu.c, 0x00010000u);
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(s_boot_captures, 2);
}

TEST_F(FnTrace, ADispatchIntoTheVectorsFreezesTheTraceAfterItsOwnEntry) {
    // The seam carries a pointer to this word, which the trace sets to stop the instruction log.
    // It is static because the static seam refers to it.
    static uint32_t frozen = 0;
    static const PsxDiagExecSeam seam = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, &frozen,  nullptr, nullptr};
    SeamInstalled installed(&seam);
    Cpu cpu;
    // With everything armed, an entry missing after the vector can be explained by the freeze
    // alone and not by the target list.
    fntrace_arm(-1);
    fntrace_record(&cpu.c, 0x80000000u);
    EXPECT_EQ(frozen, 1u);
    EXPECT_EQ(fntrace_write_count(), 1u) << "the vector's own entry is still recorded";
    fntrace_record(&cpu.c, 0x80010000u);
    EXPECT_EQ(fntrace_write_count(), 1u);
}

// Stands for a program whose code is known just under the 0x80000000 segment: the top three bits
// must be 100.
int has_code_kseg0(uint32_t pc) { return (pc & 0xE0000000u) == 0x80000000u; }

TEST(SegmentMiss, UniqueTargetsAreCountedUntilTheTableIsFullAndSummarisedByCount) {
    psx_segment_miss_reset();
    // One address missed three times is one unique target with a count of 3. With the one, two and
    // one misses below the total is 7.
    for (int i = 0; i < 3; i++) psx_segment_miss_record_kind(0x00010000u, 0x80010000u, 0, 0, 0, 1);
    psx_segment_miss_record(0x00020000u, 0x80020000u, 0, 0, 0);
    psx_segment_miss_record(0x00030000u, 0x80030000u, 0, 0, 0);
    psx_segment_miss_record(0x00030000u, 0x80030000u, 0, 0, 0);
    psx_segment_miss_record(0, 0, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), 7u);
    EXPECT_EQ(psx_segment_miss_unique(), 3u) << "pc 0 is logged but not counted";
    uint32_t pcs[4], kinds[4];
    uint64_t counts[4];
    // The summary is ordered by falling count: 3, 2, 1. A column that is not wanted may be passed
    // as null, as the second one is here.
    ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, counts, kinds, 4), 3);
    EXPECT_EQ(pcs[0], 0x00010000u);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_STREQ(psx_segment_miss_kind_name(kinds[0]), "bios");
    EXPECT_EQ(pcs[1], 0x00030000u);
    EXPECT_EQ(pcs[2], 0x00020000u);
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");

    // Looks for the same physical address in a segment where the callback finds code: 0xA0040000
    // leads to 0x80040000. No callback means no home, and the result is 0.
    EXPECT_EQ(psx_segment_miss_home(0xA0040000u, has_code_kseg0), 0x80040000u);
    // An address with code of its own is not a segment miss, so the note gives 0 instead of the
    // address.
    EXPECT_EQ(psx_segment_miss_note(0x80040000u, has_code_kseg0, 0, 0, 0), 0u) << "it has code itself";
    EXPECT_EQ(psx_segment_miss_note(0x00040000u, has_code_kseg0, 0, 0, 0), 0x80040000u);
    EXPECT_EQ(psx_segment_miss_home(0x00040000u, nullptr), 0u);

    psx_segment_miss_reset();
    // Starts at 1 because pc 0 is not counted as a target. Ten misses more than the table holds
    // leave the unique count at its limit while the total goes on.
    for (uint32_t i = 1; i <= PSX_SEGMENT_MISS_UNIQUE + 10; i++) psx_segment_miss_record(i * 4, 0, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_unique(), PSX_SEGMENT_MISS_UNIQUE) << "a full table counts nothing new";
    EXPECT_EQ(psx_segment_miss_total(), PSX_SEGMENT_MISS_UNIQUE + 10u);
    PsxSegmentMiss m;
    // The log of misses is separate from the table of unique targets: the newest miss is readable
    // by its sequence number although the table had no room for its address.
    ASSERT_TRUE(psx_segment_miss_get(&m, PSX_SEGMENT_MISS_UNIQUE + 9));
    EXPECT_EQ(m.pc, (PSX_SEGMENT_MISS_UNIQUE + 10) * 4);
}

TEST(TraceRanges, TheParserTakesPairsAndRefusesEveryMalformedList) {
    struct Case {
        std::string text;
        int result;
    };
    std::string many;
    // Every pair is well formed, with i * 8 below i * 8 + 4, so the list can fail on its length
    // alone. That gives -2, apart from the -1 for malformed text.
    for (int i = 0; i < 10000; i++) many += (i ? ";" : "") + std::to_string(i * 8) + "," + std::to_string(i * 8 + 4);
    // Blank text is an empty list and no error. The lower bound must be below the upper, so equal
    // bounds are refused, as is a semicolon with nothing after it.
    const Case cases[] = {
        {"", 0},
        {"  \t", 0},
        {"0x100,0x200 ; 0x300 , 0x400", 2},
        {"0x80000100,0x80000200", 1},
        {"0x", -1},
        {"0x,0x10", -1},
        {"zz,0x10", -1},
        {"0x200,0x100", -1},
        {"0x100,0x100", -1},
        {"0x100,0x200;", -1},
        {"-1,0x10", -1},
        {"0x10,0x100000000", -1},
        {"0x10,99999999999999999999999", -1},
        {"0x100 0x200", -1},
        {many, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        PsxTraceRange r[8] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text.c_str(), r, 8), c.result);
        if (c.result == 2) {
            EXPECT_EQ(r[1].lo, 0x300u);
            EXPECT_EQ(r[1].hi, 0x400u);
        }
        if (c.result == 1) {
            // The segment bits are dropped, so 0x80000100 is stored as 0x100 and can be compared
            // with physical addresses.
            EXPECT_EQ(r[0].lo, 0x100u) << "masked to the physical address";
        }
    }
}

// Every case starts with both traces disarmed and empty, and leaves them so
// (an armed trace would follow every guest store of later cases).
class TracesOff : public ::testing::Test {
protected:
    void SetUp() override { off(); }
    void TearDown() override { off(); }
    // Both steps are needed: a reset empties a trace but leaves it armed, as the parity case shows
    // by recording a read after one.
    static void off() {
        parity_trace_arm(0);
        parity_trace_reset();
        device_trace_arm(0);
        device_trace_reset();
    }
};
class ParityTrace : public TracesOff {};
class DeviceTrace : public TracesOff {};

TEST_F(ParityTrace, AFilterKeepsOneThreadAndTheTriggerFreezesTheRing) {
    FakeRam ram;
    // The trace follows pointers to find the running thread: the word at 0x108 gives 0x80001000,
    // and the word there gives the thread block 0x800A0000. The offsets 0x10 and 0x14 from the
    // config then lead to the epc 0x80012345 and the state 2.
    ram.words = {{0x108, 0x80001000u}, {0x80001000u, 0x800A0000u}, {0x800A0010u, 0x80012345u},
                 {0x800A0014u, 2u},    {0x80030000u, 77u}};
    const uint32_t watched[7] = {0x80030000u}; // the count asks for more than six
    // The count says 9, but six words can be watched and the array holds seven, so the count has
    // to be cut to the limit before the array is read.
    parity_trace_config(0x800A0000u, 0x80050000u, 0x10, 0x14, watched, 9);
    parity_trace_arm(1);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80040000u, fake_read, &ram);
    ASSERT_EQ(parity_trace_total(), 1u);
    // Entry 1 is the pointer to the running thread's block. Changing it makes the filter see a
    // different thread.
    ram.words[1].second = 0x800B0000u; // another thread runs
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80040004u, fake_read, &ram);
    EXPECT_EQ(parity_trace_total(), 1u) << "events of other threads are not recorded";
    ram.words[1].second = 0x800A0000u;

    // A 2-byte store at the watched word + 3 overlaps it; one at + 4 not.
    parity_trace_note_write(0x00030004u, 2, 0x80049990u);
    // A store of two bytes at offset 3 covers offsets 3 and 4, and the watched word covers 0 to 3,
    // so they share a byte. The physical address must match a word that was configured as
    // 0x80030000.
    parity_trace_note_write(0x00030003u, 2, 0x80048880u);
    // The address equals the configured trigger, so the record is stored with the trigger kind in
    // place of PARITY_YIELD. The ring then freezes, and the dispatch and the store that follow
    // change nothing.
    parity_trace_record(PARITY_YIELD, 1, 2, 3, 0x80050000u, fake_read, &ram);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80040008u, fake_read, &ram);
    EXPECT_TRUE(parity_trace_is_frozen());
    parity_trace_note_write(0x00030000u, 4, 0x80047770u);
    std::vector<ParityRecord> got(10);
    ASSERT_EQ(parity_trace_get(got.data(), 10), 2u);
    EXPECT_EQ(got[0].epc, 0x80012345u);
    EXPECT_EQ(got[0].state, 2u);
    EXPECT_EQ(got[0].cur_tcb, 0x800A0000u);
    EXPECT_EQ(got[0].w[0], 77u);
    // The first record was taken before any watched store, so its last writer is still 0.
    EXPECT_EQ(got[0].wwpc[0], 0u);
    EXPECT_STREQ(parity_kind_str(got[1].kind), "trigger");
    EXPECT_EQ(got[1].wwpc[0], 0x80048880u) << "the store at +3 touched the word, the one at +4 did not";
    EXPECT_STREQ(parity_kind_str(99), "?");

    // The read ring, then a reset thaws everything.
    EXPECT_EQ(parity_trace_reads_total(), 0u);
    // The reset drops the records and the freeze but keeps the trace armed and the watched words,
    // which is why the next read is recorded without a new config.
    parity_trace_reset();
    EXPECT_FALSE(parity_trace_is_frozen());
    parity_trace_note_read(0x80030002u, 5, 66);
    // One byte past the watched word, so of the two reads just the first is kept.
    parity_trace_note_read(0x80030004u, 5, 66);
    std::vector<ParityReadRecord> reads(4);
    ASSERT_EQ(parity_trace_reads_get(reads.data(), 4), 1u);
    EXPECT_EQ(reads[0].value, 66u);
    EXPECT_EQ(parity_trace_get(got.data(), 10), 0u);
    parity_trace_arm(0);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 4, fake_read, &ram);
    EXPECT_EQ(parity_trace_total(), 0u) << "disarmed";
}

TEST_F(ParityTrace, TheStartUpSwitchesArmTheTracesTheDumpCommandsRead) {
    qvtest::ScopedEnv on("PSX_PARITY_TRACE", "1"), dev("PSX_DEVTRACE", "1");
    parity_trace_arm(0);
    device_trace_arm(0);
    testing::internal::CaptureStderr();
    parity_trace_start_from_env();
    const std::string err = testing::internal::GetCapturedStderr();
    // Both switches are valid at start-up, so neither may be reported as ignored, and the two
    // traces must end up armed.
    EXPECT_EQ(err.find("ignored"), std::string::npos) << err;
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
}

TEST_F(ParityTrace, TheArmingSwitchesArmBothTraces) {
    // Here PSX_DEVTRACE is not set by the case, yet the parity switch arms the device trace as
    // well. The watch list has seven good words: the empty item is skipped, "bad" is reported, and
    // 5 is the one beyond the limit of six. The unreadable "zz" falls back to the default block.
    qvtest::ScopedEnv on("PSX_PARITY_TRACE", "1"), tcb("PSX_PARITY_TCB", "zz"),
        watch("PSX_PARITY_WATCH", "0x80000010,,bad,0x80000020,1,2,3,4,5");
    testing::internal::CaptureStderr();
    parity_trace_arm_from_env();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quorvalen: PSX_PARITY_WATCH: only the first 6 words are watched; the rest are ignored\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("PSX_PARITY_TCB=\"zz\""), std::string::npos) << err;
    EXPECT_NE(err.find("PSX_PARITY_WATCH: \"bad\""), std::string::npos) << err;
    EXPECT_NE(err.find("quorvalen: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("quorvalen: device-event trace ARMED"), std::string::npos) << err;
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
}

TEST_F(DeviceTrace, RaisedSourcesAreKeptInOrderWhileArmed) {
    device_trace_arm(0);
    device_trace_reset();
    // Not armed, so the note must leave no record and use no sequence number: the first one kept
    // below is number 0.
    device_trace_note(2, 1);
    EXPECT_EQ(device_trace_total(), 0u) << "not armed";
    device_trace_arm(1);
    device_trace_note(0, 0);
    device_trace_note(2, 5);
    device_trace_note(3, 7);
    std::vector<DeviceTraceRecord> got(10);
    ASSERT_EQ(device_trace_get(got.data(), 10), 3u);
    EXPECT_STREQ(device_source_str(got[0].source), "vblank");
    EXPECT_STREQ(device_source_str(got[1].source), "cdrom");
    EXPECT_EQ(got[1].detail, 5u);
    EXPECT_EQ(got[2].seq, 2u);
    // Source 10 is the last with a name; 11 is one past it and must give "?".
    EXPECT_STREQ(device_source_str(10), "pio");
    EXPECT_STREQ(device_source_str(11), "?");
    // When fewer records are asked for than are held, the oldest are left out: of 0, 1 and 2 the
    // result is 1 and 2.
    ASSERT_EQ(device_trace_get(got.data(), 2), 2u);
    EXPECT_EQ(got[0].seq, 1u) << "the newest two, oldest first";
    device_trace_reset();
    EXPECT_EQ(device_trace_get(got.data(), 10), 0u);
}

} // namespace
