// The lockstep recorder on synthetic traces: what the two memory hooks do
// in record and replay mode, the shadow-run protocol the overlay loader
// drives, the trace capacity, and the memory bus feeding the hooks.
#include "lockstep_fixture.h"

#include "core/exceptions.h"
#include "core/memory.h"

namespace {

using namespace qvtest;

// Drives the recorder through its own calls in three stages: a shadow recording fills the trace, a
// replay answers loads and checks stores against it, and the end call reports the first
// difference. Two helpers record a synthetic trace and gather the end call's outputs, so the table
// of cases states just accesses and expected results. The hook cases call the hooks directly with
// made-up addresses, while the bus cases go through the guest memory functions and also look at
// RAM. They share the global recorder state g_ls, so a run has to be ended or aborted before
// another can begin.
struct Access {
    bool write;
    uint32_t addr, width, value;
};

// Records a synthetic trace as a shadow run, then replays it.
void record(const std::vector<Access> &trace) {
    // A failed ASSERT leaves just this helper, not the test that called it, so the caller would go
    // on with whatever trace is there.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (const Access &a : trace) {
        if (a.write)
            ls_write_hook(a.addr, a.width, a.value);
        else
            EXPECT_EQ(ls_read_hook(a.addr, a.width, a.value), a.value) << "recording passes the value through";
    }
    uint32_t n = 0;
    // Starts at a value the end call should not leave, so the check against 0 below proves that it
    // was written.
    int exc = -1;
    ASSERT_EQ(ls_shadow_record_end(&n, &exc), 1);
    ASSERT_EQ(n, trace.size());
    ASSERT_EQ(exc, 0);
}

// ok is 1 when the whole trace was used up without a mismatch; kind alone cannot tell, because a
// replay that stops early or runs too long also ends with LS_MISMATCH_NONE.
struct ReplayEnd {
    int ok;
    uint32_t consumed, kind, pc, addr, act, exp;
};
ReplayEnd replay_end() {
    // Zeroed first, so an output the end call leaves unwritten reads as 0.
    ReplayEnd e{};
    e.ok = ls_shadow_replay_end(&e.consumed, &e.kind, &e.pc, &e.addr, &e.act, &e.exp);
    return e;
}

// Mixes loads and stores of three widths with values that all differ, so an answer taken from the
// wrong entry shows up.
const std::vector<Access> kTrace = {
    {false, 0x80030000u, 4, 0x11111111u},
    {true, 0x80030004u, 2, 0x2222u},
    {false, 0x1F801070u, 4, 0x5u},
    {true, 0x80030008u, 1, 0x33u},
};

// The recorder starts off, empty and unsuppressed in every case.
class LockstepHooks : public ::testing::Test {
protected:
    // g_ls outlives the fixture, so it is reset on both sides: a case that stops halfway leaves
    // nothing for the next one.
    void SetUp() override { ls_reset(); }
    void TearDown() override { ls_reset(); }
};

// Replays altered versions of kTrace and compares the verdict, the first mismatch and the loads'
// answers. The loop goes on after a mismatch, as a guest routine would, so the cases also fix what
// later accesses get.
TEST_F(LockstepHooks, ReplayAnswersLoadsFromTheRecordingAndComparesStores) {
    struct Case {
        const char *name;
        std::vector<Access> replayed;
        int ok;
        uint32_t consumed, kind, addr, act, exp;
        std::vector<uint32_t> loads; // what the replayed loads return
    };
    // An entry is consumed when direction, address and width agree, even if a stored value
    // differs: storing 0x2223 over 0x2222 still moves on, the next load gets 0x5, and consumed
    // ends at 3. A wrong address or width consumes nothing and a load then returns 0. For those
    // mismatches act and exp hold addresses, so the wrong-width case shows 0x80030000 in both.
    const std::vector<Case> cases = {
        {"the same accesses", kTrace, 1, 4, LS_MISMATCH_NONE, 0, 0, 0, {0x11111111u, 0x5u}},
        {"a load of another address",
         {{false, 0x80030010u, 4, 0}},
         0, 0, LS_MISMATCH_READ, 0x80030010u, 0x80030010u, 0x80030000u, {0}},
        {"a load of another width",
         {{false, 0x80030000u, 2, 0}},
         0, 0, LS_MISMATCH_READ, 0x80030000u, 0x80030000u, 0x80030000u, {0}},
        {"a store where a load was recorded",
         {{true, 0x80030000u, 4, 1}},
         0, 0, LS_MISMATCH_WRITE_ADDR, 0x80030000u, 0x80030000u, 0x80030000u, {}},
        {"a store of another value",
         {{false, 0x80030000u, 4, 0}, {true, 0x80030004u, 2, 0x2223u}, {false, 0x1F801070u, 4, 0}},
         0, 3, LS_MISMATCH_WRITE_VALUE, 0x80030004u, 0x2223u, 0x2222u, {0x11111111u, 0x5u}},
        {"a store to another address",
         {{false, 0x80030000u, 4, 0}, {true, 0x80030006u, 2, 0x2222u}},
         0, 1, LS_MISMATCH_WRITE_ADDR, 0x80030006u, 0x80030006u, 0x80030004u, {0x11111111u}},
        {"only the first mismatch is kept",
         {{false, 0x80030000u, 4, 0}, {true, 0x80030004u, 2, 0x9u}, {false, 0x9u, 4, 0}},
         0, 2, LS_MISMATCH_WRITE_VALUE, 0x80030004u, 0x9u, 0x2222u, {0x11111111u, 0}},
        {"fewer accesses than recorded",
         {{false, 0x80030000u, 4, 0}, {true, 0x80030004u, 2, 0x2222u}},
         0, 2, LS_MISMATCH_NONE, 0, 0, 0, {0x11111111u}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Recording afresh also shows that the previous case's replay left the recorder free,
        // since the begin call refuses while a run is active.
        record(kTrace);
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        EXPECT_EQ(g_ls.mode, LS_MODE_REPLAY);
        EXPECT_EQ(g_ls.replay_active, 1);
        std::vector<uint32_t> loads;
        // 0xDEADBEEF is handed in as the live value and is in no expected list, so a load answered
        // from it instead of the trace would be noticed.
        for (const Access &a : c.replayed) {
            if (a.write)
                ls_write_hook(a.addr, a.width, a.value);
            else
                loads.push_back(ls_read_hook(a.addr, a.width, 0xDEADBEEFu));
        }
        ReplayEnd e = replay_end();
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.consumed, c.consumed);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.addr, c.addr);
        EXPECT_EQ(e.act, c.act);
        EXPECT_EQ(e.exp, c.exp);
        EXPECT_EQ(loads, c.loads);
        // Ending a replay turns the recorder off whether or not it matched.
        EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
        EXPECT_EQ(g_ls.replay_active, 0);
    }
}

// The extra load leaves consumed at 1 and sets no mismatch kind, yet the end call still returns 0.
TEST_F(LockstepHooks, AReplayThatRunsPastTheRecordingFails) {
    record({{false, 0x80030000u, 4, 7}});
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80030000u, 4, 0), 7u);
    EXPECT_EQ(ls_read_hook(0x80030000u, 4, 0), 0u) << "nothing left to answer with";
    ReplayEnd e = replay_end();
    EXPECT_EQ(e.ok, 0);
    EXPECT_EQ(e.consumed, 1u);
    EXPECT_EQ(e.kind, uint32_t(LS_MISMATCH_NONE));
}

TEST_F(LockstepHooks, OffModeHooksPassValuesThroughAndRecordNothing) {
    EXPECT_EQ(ls_read_hook(0x80030000u, 4, 0x1234u), 0x1234u);
    ls_write_hook(0x80030000u, 4, 0x1234u);
    EXPECT_EQ(ls_trace_count(), 0u);
}

TEST_F(LockstepHooks, TheTraceHoldsItsCapacityAndMarksTheNextEntryAsOverflow) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // The addresses cycle through 256 words, but the value is the running index, so the last entry
    // can be recognised by its value LS_TRACE_CAP - 1.
    for (uint32_t i = 0; i < LS_TRACE_CAP; i++) ls_read_hook(0x80030000u + 4 * (i & 0xFF), 4, i);
    EXPECT_EQ(ls_trace_count(), LS_TRACE_CAP);
    EXPECT_EQ(ls_trace_overflowed(), 0);
    LsTraceEntry last{};
    ASSERT_EQ(ls_trace_entry(LS_TRACE_CAP - 1, &last), 1);
    EXPECT_EQ(last.value, LS_TRACE_CAP - 1);
    // A full trace is not yet an overflow. This one access more sets the flag, and the count stays
    // at the capacity.
    ls_write_hook(0x80030000u, 4, 1);
    EXPECT_EQ(ls_trace_count(), LS_TRACE_CAP);
    EXPECT_EQ(ls_trace_overflowed(), 1);
    uint32_t n = 0;
    int exc = 0;
    EXPECT_EQ(ls_shadow_record_end(&n, &exc), 0) << "an overflowed recording cannot be replayed";
    EXPECT_EQ(n, LS_TRACE_CAP);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
}

TEST_F(LockstepHooks, ShadowRunsRefuseWhileAnythingElseRecordsOrReplays) {
    // Another shadow run.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // The refused calls must not disturb the recording in progress; its own end call still
    // succeeds below.
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << "only the replaying owner ends a replay";
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0) << "only the recording owner ends a recording";
    // A lockstep mode or a replay set by someone else.
    for (int mode : {LS_MODE_RECORD, LS_MODE_REPLAY}) {
        // Set by hand, so no shadow run owns the mode. The replay is refused although a finished
        // recording is waiting.
        g_ls.mode = mode;
        EXPECT_EQ(ls_shadow_record_begin(), 0) << mode;
        EXPECT_EQ(ls_shadow_replay_begin(), 0) << mode;
        g_ls.mode = LS_MODE_OFF;
    }
    // The flag blocks a new recording by itself, even with the mode off.
    g_ls.replay_active = 1;
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    g_ls.replay_active = 0;
    // An abandoned run leaves everything off.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_shadow_abort();
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    EXPECT_EQ(g_ls.replay_active, 0);
    EXPECT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_abort();
}

TEST_F(LockstepHooks, AnUnreplayableRecordingOrAnExceptionIsReported) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_read_hook(0x80030000u, 4, 1);
    ls_note_exception_entry();
    uint32_t n = 0;
    int exc = 0;
    EXPECT_EQ(ls_shadow_record_end(&n, &exc), 1) << "an exception alone leaves the recording replayable";
    EXPECT_EQ(exc, 1);

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // Set to 1 so that the 0 expected below must come from the end call, with the earlier
    // recording's exception mark gone.
    exc = 1;
    ls_shadow_record_unreplayable();
    EXPECT_EQ(ls_shadow_record_end(&n, &exc), 0);
    EXPECT_EQ(exc, 0) << "the exception mark starts clear";
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    // Outside a shadow recording the mark is ignored.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_end(&n, &exc), 1);
    // The recording has already ended, so the mark does not stick and the replay may begin.
    ls_shadow_record_unreplayable();
    EXPECT_EQ(ls_shadow_replay_begin(), 1);
    ls_shadow_abort();
}

TEST_F(LockstepHooks, SuppressionNestsAndNeverGoesBelowZero) {
    // An unmatched end must not take the depth to -1, or the next begin would bring it to 0 and
    // suppress nothing.
    ls_suppress_end();
    EXPECT_EQ(ls_suppress_depth(), 0);
    ls_suppress_begin();
    ls_suppress_begin();
    EXPECT_EQ(ls_suppress_depth(), 2);
    ls_suppress_end();
    ls_suppress_end();
    ls_suppress_end();
    EXPECT_EQ(ls_suppress_depth(), 0);
}

// The memory bus in front of the hooks.
class LockstepBus : public LockstepTest {};

TEST_F(LockstepBus, GuestAccessesAreRecordedUnlessSuppressedAndReplayedWithoutTouchingRam) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(psx_read_word(kData), 41u);
    psx_write_half(kData + 4, 0xBEEF);
    ls_suppress_begin();
    // Goes through the same bus function as the recorded load, yet leaves no entry: the count
    // below is 2, not 3.
    psx_read_word(kData + 8); // host work between guest accesses
    ls_suppress_end();
    uint32_t n = 0;
    ASSERT_EQ(ls_shadow_record_end(&n, nullptr), 1);
    ASSERT_EQ(n, 2u);
    LsTraceEntry e{};
    ASSERT_EQ(ls_trace_entry(0, &e), 1);
    EXPECT_EQ(e.is_write, 0);
    EXPECT_EQ(e.size, 4);
    EXPECT_EQ(e.address, kData);
    EXPECT_EQ(e.value, 41u);
    ASSERT_EQ(ls_trace_entry(1, &e), 1);
    EXPECT_EQ(e.is_write, 1);
    EXPECT_EQ(e.size, 2);
    EXPECT_EQ(e.value, 0xBEEFu);
    EXPECT_EQ(peek(kData + 4) & 0xFFFFu, 0xBEEFu) << "a recorded store lands";

    // RAM now differs from the trace, so the 41 read below can come from the recording alone.
    poke(kData, 99);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(psx_read_word(kData), 41u) << "the recorded value, whatever RAM holds now";
    // Differs from the recorded 0xBEEF, which tests two things at once: the mismatch is reported,
    // and the low half in RAM keeps what the recording stored.
    psx_write_half(kData + 4, 0x1234);
    uint32_t kind = 0, act = 0, exp = 0;
    EXPECT_EQ(ls_shadow_replay_end(nullptr, &kind, nullptr, nullptr, &act, &exp), 0);
    EXPECT_EQ(kind, uint32_t(LS_MISMATCH_WRITE_VALUE));
    EXPECT_EQ(act, 0x1234u);
    EXPECT_EQ(exp, 0xBEEFu);
    EXPECT_EQ(peek(kData + 4) & 0xFFFFu, 0xBEEFu) << "a replayed store leaves RAM alone";
    EXPECT_EQ(peek(kData), 99u);
}

TEST_F(LockstepBus, AccessesInsideAnExceptionHandlerAreNotRecorded) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // With this flag up the bus keeps both accesses out of the trace, although a recording is
    // active.
    g_psx_exc.in_exception = 1;
    psx_read_word(kData);
    psx_write_word(kData + 4, 5);
    g_psx_exc.in_exception = 0;
    // Starts at 9 so that the 0 below is known to be written by the end call.
    uint32_t n = 9;
    ASSERT_EQ(ls_shadow_record_end(&n, nullptr), 1);
    EXPECT_EQ(n, 0u);
}

} // namespace
