// The launch timing ring: labels, nesting per thread, overwrite order.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/launch_timing.h"
#include "launcher/launcher_timing.h"
#include "support/test_support.h"

using namespace QuorvalenV4;

namespace {

// Copies the ring's records, oldest first, into a vector. The buffer starts at full capacity
// because snapshot fills caller memory and returns how many records it stored; the resize then
// drops the unused tail. Both counters are optional.
std::vector<HostLaunchTimingRecord> all(const HostLaunchTimingRing &ring, uint64_t *written = nullptr,
                                        uint64_t *overwritten = nullptr) {
    std::vector<HostLaunchTimingRecord> out(HostLaunchTimingRing::kCapacity);
    out.resize(ring.snapshot(out.data(), static_cast<uint32_t>(out.size()), written, overwritten));
    return out;
}

TEST(LaunchTiming, LabelsKeepAtMost63BytesAndFlagTheCut) {
    HostLaunchTimingRing ring;
    // 63 bytes is the longest text kept whole. The 64-byte string loses a single character and
    // must already set the flag.
    const std::string s63(63, 'a'), s64(64, 'b'), s100(100, 'c');
    struct Case {
        const char *label, *detail;
        std::string want_label, want_detail;
        uint32_t flags;
    } cases[] = {
        {s63.c_str(), nullptr, s63, "", 0},
        {s64.c_str(), "d", s64.substr(0, 63), "d", HOST_LAUNCH_LABEL_CUT},
        {"pkg", s100.c_str(), "pkg", s100.substr(0, 63), HOST_LAUNCH_LABEL_CUT},
        {nullptr, nullptr, "", "", 0},
    };
    for (const Case &c : cases) {
        // The record enters the ring when the scope closes at the end of each pass, so the records
        // come out in the order of the cases.
        HostLaunchTimingScope s(HostLaunchStage::disc_hash, c.label, c.detail, ring);
    }
    auto recs = all(ring);
    ASSERT_EQ(recs.size(), 4u);
    for (size_t i = 0; i < recs.size(); i++) {
        EXPECT_EQ(std::string(recs[i].label), cases[i].want_label) << i;
        EXPECT_EQ(std::string(recs[i].detail), cases[i].want_detail) << i;
        // Label and detail share one flag: the second case cuts only the label, the third only the
        // detail, and both expect the same value.
        EXPECT_EQ(recs[i].flags, cases[i].flags) << i;
        EXPECT_EQ(recs[i].stage, static_cast<int32_t>(HostLaunchStage::disc_hash));
    }
    // A record without labels is all zero past the terminator.
    for (char c : recs[3].label) EXPECT_EQ(c, 0);
}

// Ids are handed out when a scope opens, sequences when it closes. Here outer, inner and after get
// ids 1, 2 and 3, but they close as inner, after, outer and so get sequences 1, 2 and 3 in that
// order. A parent id of 0 means no parent.
TEST(LaunchTiming, NestedScopesNameTheirParentAndIdsAndSequencesAreSeparate) {
    HostLaunchTimingRing ring;
    {
        HostLaunchTimingScope outer(HostLaunchStage::commit, "outer", nullptr, ring);
        {
            HostLaunchTimingScope inner(HostLaunchStage::derived_disc, "inner", nullptr, ring);
            // The result is set through the open scope's record, before closing stores it. The
            // outer scope leaves it alone and is expected to report 0.
            inner.record().succeeded = 1;
        }
        // A scope of another ring open on this thread hides the outer
        // scope: only the innermost open scope can be a parent.
        HostLaunchTimingRing other;
        // Declared after its ring, so it is destroyed before that ring is.
        HostLaunchTimingScope foreign(HostLaunchStage::resolve, nullptr, nullptr, other);
        HostLaunchTimingScope after(HostLaunchStage::resolve, "after", nullptr, ring);
    }
    auto recs = all(ring);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_STREQ(recs[0].label, "inner");
    EXPECT_EQ(recs[0].sequence, 1u);
    EXPECT_EQ(recs[0].scope_id, 2u);
    EXPECT_EQ(recs[0].parent_id, 1u);
    EXPECT_EQ(recs[0].succeeded, 1u);
    EXPECT_STREQ(recs[1].label, "after");
    EXPECT_EQ(recs[1].scope_id, 3u);
    EXPECT_EQ(recs[1].parent_id, 0u);
    EXPECT_STREQ(recs[2].label, "outer");
    EXPECT_EQ(recs[2].sequence, 3u);
    EXPECT_EQ(recs[2].scope_id, 1u);
    EXPECT_EQ(recs[2].parent_id, 0u);
    EXPECT_EQ(recs[2].succeeded, 0u);
    // Inner ran entirely within outer. The comparisons allow equality because both times may fall
    // in the same microsecond.
    EXPECT_GE(recs[2].duration_us, recs[0].duration_us);
    EXPECT_LE(recs[2].start_us, recs[0].start_us);
}

TEST(LaunchTiming, WorkerThreadScopesHaveNoParentFromAnotherThread) {
    HostLaunchTimingRing ring;
    {
        HostLaunchTimingScope main_scope(HostLaunchStage::overlay_join, "main", nullptr, ring);
        std::thread worker([&] {
            HostLaunchTimingScope w(HostLaunchStage::overlay_worker, "worker", nullptr, ring);
            HostLaunchTimingScope nested(HostLaunchStage::overlay_verify, "nested", nullptr, ring);
        });
        // The join comes before main_scope closes, which fixes the record order as nested, worker,
        // main.
        worker.join();
    }
    auto recs = all(ring);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_STREQ(recs[0].label, "nested");
    EXPECT_STREQ(recs[1].label, "worker");
    // Nesting still works inside the worker; only the link to the scope open on the main thread is
    // absent.
    EXPECT_EQ(recs[0].parent_id, recs[1].scope_id);
    EXPECT_EQ(recs[1].parent_id, 0u);
    EXPECT_STREQ(recs[2].label, "main");
    EXPECT_EQ(recs[2].parent_id, 0u);
}

TEST(LaunchTiming, RingKeepsTheNewest256OldestFirst) {
    HostLaunchTimingRing ring;
    for (int i = 0; i < 300; i++) {
        // The temporary string dies at the end of this declaration, before the scope closes, so
        // the label has to be copied on opening for the later comparison to hold.
        HostLaunchTimingScope s(HostLaunchStage::save_state, std::to_string(i).c_str(), nullptr, ring);
    }
    uint64_t written = 0, overwritten = 0;
    auto recs = all(ring, &written, &overwritten);
    EXPECT_EQ(written, 300u);
    // 300 records into 256 places overwrite the first 44. The oldest survivor has label 44 and
    // sequence 45, since labels count from 0 and sequences from 1.
    EXPECT_EQ(overwritten, 44u);
    ASSERT_EQ(recs.size(), 256u);
    for (size_t k = 0; k < recs.size(); k++) {
        EXPECT_EQ(recs[k].sequence, 45u + k);
        EXPECT_EQ(std::string(recs[k].label), std::to_string(44 + k));
    }
    // A smaller capacity takes the newest records.
    HostLaunchTimingRecord two[2];
    ASSERT_EQ(ring.snapshot(two, 2, nullptr, nullptr), 2u);
    EXPECT_EQ(two[0].sequence, 299u);
    EXPECT_EQ(two[1].sequence, 300u);
}

TEST(LaunchTiming, StageNames) {
    // The checks cover both ends of the range: 0 and 15 have names, while the values just outside,
    // -1 and 16, give "unknown" and not a null pointer.
    EXPECT_STREQ(host_launch_stage_name(0), "provider_commit");
    EXPECT_STREQ(host_launch_stage_name(11), "overlay_worker");
    EXPECT_STREQ(host_launch_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_stage_name(-1), "unknown");
}

TEST(LaunchTiming, ProcessRingIsOneRingAndTheDefault) {
    EXPECT_EQ(&host_launch_timing_ring(), &host_launch_timing_ring());
    // Other scopes in this process may already have written to the shared ring, so the test
    // compares the count before and after instead of expecting a fixed number.
    uint64_t before = 0;
    all(host_launch_timing_ring(), &before);
    { HostLaunchTimingScope s(HostLaunchStage::plugin_activation, "p", nullptr); }
    uint64_t written = 0;
    all(host_launch_timing_ring(), &written);
    EXPECT_EQ(written, before + 1);
}

// The switch is read once per process; each case runs in its own.
TEST(BootTiming, MarksPrintOnlyWhenSwitchedOn) {
    // The variables must be in place before the first mark, because the switch is not read again
    // afterwards.
    qvtest::ScopedEnv on("LNG_BOOT_TIMING", "1");
    qvtest::ScopedEnv unset("PSX_LAUNCHER_BOOT_TIMING", "");
    qvtest::StderrCapture err;
    launcher_boot_timing_mark("host:main_enter");
    launcher_boot_timing_mark(nullptr);
    const std::string text = err.take();
    // The first mark starts the clock, so both its times are exactly zero and the whole line can
    // be compared.
    EXPECT_EQ(text.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  host:main_enter\n", 0), 0u) << text;
    // The second mark's times vary, so only the end of its line is checked; a null name prints as
    // a question mark.
    EXPECT_NE(text.find("ms  ?\n"), std::string::npos) << text;
}

TEST(BootTiming, ZeroSwitchesItOffWhateverTheOtherSays) {
    qvtest::ScopedEnv off("PSX_LAUNCHER_BOOT_TIMING", "0");
    qvtest::ScopedEnv on("LNG_BOOT_TIMING", "1");
    qvtest::StderrCapture err;
    // A 0 in one variable wins over a 1 in the other, so nothing at all may reach stderr.
    launcher_boot_timing_mark("x");
    EXPECT_EQ(err.take(), "");
}

} // namespace
