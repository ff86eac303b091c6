// The freeze watchdog's pure parts: the classification of a window of
// heartbeats, the function diversity over the cycle profile, the dump
// policy's episodes and latches, and the dump file names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diag/crash_trace_text.h"
#include "diag/watchdog.h"

namespace {

// n heartbeats, frame advancing by frames over the window in even steps
// (the last one exact), one function and store PC unless varied.
std::vector<FreezeSample> window(int n, uint64_t frames, bool varied_functions = false, uint64_t reentries = 0) {
    std::vector<FreezeSample> s(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        FreezeSample &e = s[static_cast<size_t>(i)];
        e.frame = 1000 + frames * static_cast<uint64_t>(i) / static_cast<uint64_t>(n - 1);
        e.reentries = 5 + reentries * static_cast<uint64_t>(i) / static_cast<uint64_t>(n - 1);
        e.dirty_insns = 77;
        e.fn_store = varied_functions ? (uint64_t{0x80010000u} + 0x40u * static_cast<uint64_t>(i)) << 32 | 0x80020000u
                                      : uint64_t{0x80010000u} << 32 | 0x80020000u;
    }
    return s;
}

int movie_on(uint32_t) { return 1; }

TEST(FreezeClassify, KindsOfAWindow) {
    struct Case {
        const char *what;
        std::vector<FreezeSample> s;
        int diversity;
        int (*media)(uint32_t);
        int kind;
    };
    auto backwards = window(20, 10, true);
    backwards.back().frame = 900;
    auto interpreting = window(20, 30);
    interpreting.back().dirty_insns = 78;
    auto fewer_reentries = window(20, 0);
    fewer_reentries.back().reentries = 0;
    const Case cases[] = {
        {"20 heartbeats, no frame", window(20, 0), -1, nullptr, FREEZE_KIND_HARD},
        {"no frame while re-entries fell", fewer_reentries, -1, nullptr, FREEZE_KIND_HARD},
        {"the frame counter went back", backwards, -1, nullptr, FREEZE_KIND_HARD},
        {"9 frames", window(20, 9, true), -1, nullptr, FREEZE_KIND_SLOW_FRAMES},
        {"1 frame", window(20, 1, true), -1, nullptr, FREEZE_KIND_SLOW_FRAMES},
        {"10 frames, varied functions", window(20, 10, true), -1, nullptr, FREEZE_KIND_NONE},
        {"20001 re-entries a frame", window(20, 10, true, 10 * 20001), -1, nullptr, FREEZE_KIND_REENTRY_STORM},
        {"20000 re-entries a frame", window(20, 10, true, 10 * 20000), -1, nullptr, FREEZE_KIND_NONE},
        {"one place, frames ticking", window(20, 30), -1, nullptr, FREEZE_KIND_SPIN},
        {"one place, diversity 8", window(20, 30), 8, nullptr, FREEZE_KIND_SPIN},
        {"one place, diversity 9", window(20, 30), 9, nullptr, FREEZE_KIND_NONE},
        {"one place while a movie decodes", window(20, 30), -1, movie_on, FREEZE_KIND_NONE},
        {"one place, interpreted code ran", interpreting, -1, nullptr, FREEZE_KIND_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(freeze_wedge_classify(c.s.data(), static_cast<int>(c.s.size()), c.diversity, c.media), c.kind);
    }
    const auto one = window(20, 0);
    EXPECT_EQ(freeze_wedge_classify(one.data(), 1, -1, nullptr), FREEZE_KIND_NONE) << "fewer than two samples";
    EXPECT_EQ(freeze_wedge_classify(nullptr, 20, -1, nullptr), FREEZE_KIND_NONE);
}

TEST(FreezeClassify, KindNames) {
    const std::pair<int, const char *> names[] = {{0, "(none)"},        {1, "hard_freeze"}, {2, "reentry_storm"},
                                                  {3, "slow_frames"},   {4, "fatal"},       {5, "spin_freeze"},
                                                  {6, "unknown"},       {-1, "unknown"}};
    for (const auto &[kind, name] : names) EXPECT_STREQ(freeze_kind_name(kind), name) << kind;
}

// Profile samples: position -> (function, in exception); positions
// outside [10, 10 + size) cannot be read.
std::vector<std::pair<uint32_t, int>> g_profile;
int read_profile(uint64_t pos, uint32_t *fn, int *in_exc) {
    if (pos < 10 || pos >= 10 + g_profile.size()) return 0;
    *fn = g_profile[pos - 10].first;
    *in_exc = g_profile[pos - 10].second;
    return 1;
}

TEST(FreezeClassify, FunctionDiversityOverTheProfile) {
    g_profile.clear();
    for (uint32_t i = 0; i < 8; i++) g_profile.push_back({0x80010000u + i * 4, 0});
    g_profile.push_back({0x80010000u, 0});     // seen already
    g_profile.push_back({0x80099990u, 1});     // inside an exception: skipped
    EXPECT_EQ(freeze_window_fn_diversity(10, 20, 0, read_profile), 8);
    g_profile.push_back({0x80099994u, 0});     // the ninth
    EXPECT_EQ(freeze_window_fn_diversity(10, 21, 0, read_profile), 9);
    EXPECT_EQ(freeze_window_fn_diversity(10, 21, 17, read_profile), 3) << "starts at the oldest kept position";
    EXPECT_EQ(freeze_window_fn_diversity(19, 20, 0, read_profile), -1) << "only an exception sample";
    EXPECT_EQ(freeze_window_fn_diversity(0, 5, 0, read_profile), -1) << "nothing readable";
    EXPECT_EQ(freeze_window_fn_diversity(12, 12, 0, read_profile), -1) << "empty window";
    EXPECT_EQ(freeze_window_fn_diversity(10, 20, 0, nullptr), -1);
}

TEST(FreezePolicy, OneDumpPerClassAndEpisodes) {
    FreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 1), 0) << "suppressed after a fatal stop";
    EXPECT_EQ(p.in_episode, 0u);
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, FREEZE_KIND_HARD, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_FATAL, 0), 0) << "never by the heartbeat";
    EXPECT_EQ(freeze_dump_policy_observe(&p, 7, 0), 0);

    // A slow-frames episode dumps once; it stays quiet while it lasts.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SLOW_FRAMES, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.dumps_written, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SLOW_FRAMES, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SPIN, 0), 0);
    // A hard freeze arriving in it upgrades the episode and dumps.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.dumps_written, 2u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 0);
    // Twenty quiet heartbeats end the episode.
    for (int i = 0; i < 19; i++) freeze_dump_policy_observe(&p, FREEZE_KIND_NONE, 0);
    EXPECT_EQ(p.in_episode, 1u);
    freeze_dump_policy_observe(&p, FREEZE_KIND_NONE, 0);
    EXPECT_EQ(p.in_episode, 0u);
    // Both latches are set: later freezes are counted, never dumped.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
    for (int i = 0; i < 20; i++) freeze_dump_policy_observe(&p, FREEZE_KIND_NONE, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SPIN, 0), 0);
    EXPECT_EQ(p.suppressed, 2u);
    EXPECT_EQ(p.dumps_written, 2u);
}

TEST(FreezePolicy, FailedDumpsRetryUntilTheThirdFailure) {
    FreezeDumpPolicy p{};
    for (int attempt = 1; attempt <= 3; attempt++) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SPIN, 0), 1) << "the next heartbeat tries again";
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.dumps_failed, 3u);
    EXPECT_EQ(p.latch_other, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_SPIN, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
    // The hard-freeze class is booked apart.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_KIND_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(p.latch_hard, 1u);
    // Booking without an attempt changes nothing.
    const FreezeDumpPolicy before = p;
    freeze_dump_policy_record_result(&p, 0);
    EXPECT_EQ(p.dumps_failed, before.dumps_failed);
}

TEST(FreezeDumpName, FormatsAndRefuses) {
    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1798848000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1798848000_3.json");
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "b", -5, 4294967295u), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_b_-5_4294967295.json");
    EXPECT_EQ(freeze_dump_format_path(buf, 20, "psx-runtime", 1, 0), 0) << "does not fit";
    EXPECT_EQ(freeze_dump_format_path(nullptr, 20, "x", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, 0, "x", 1, 0), 0);
}

// The handler-safe text buffer: once an append is dropped, later ones are
// too, so the text never skips a piece and goes on after the gap.
TEST(CrashText, AfterADroppedAppendLaterAppendsFail) {
    char data[8];
    crash_text::Buf b{data, sizeof data, 0, false};
    b.reset();
    EXPECT_TRUE(b.put("abc"));
    EXPECT_FALSE(b.put("defgh")); // 3 + 5 + 1 > 8
    EXPECT_FALSE(b.ch('x'));      // would still fit
    EXPECT_FALSE(b.u64(7));
    EXPECT_TRUE(b.full);
    EXPECT_STREQ(data, "abc");
    b.reset();
    EXPECT_TRUE(b.put("fresh"));
    EXPECT_STREQ(data, "fresh");
}

// Report strings: quote and backslash escaped, control bytes dropped or
// spaces, other bytes as they are, cut before a piece that passes max.
TEST(CrashText, EscapedStringsKeepTheirRules) {
    const struct {
        const char *in;
        size_t max;
        bool ctl_space;
        const char *want;
    } cases[] = {
        {"a\"b\\c", 64, false, "a\\\"b\\\\c"},
        {"x\ny\tz\x01", 64, false, "xyz"},
        {"x\ny\tz", 64, true, "x y z"},
        {"caf\xE9 \xC3\xA9", 64, false, "caf\xE9 \xC3\xA9"},
        {"ab\"c", 3, false, "ab"},
        {nullptr, 64, false, ""},
    };
    for (const auto &c : cases) {
        char data[128];
        crash_text::Buf b{data, sizeof data, 0, false};
        b.reset();
        EXPECT_TRUE(b.esc(c.in, c.max, c.ctl_space));
        EXPECT_STREQ(data, c.want) << (c.in ? c.in : "(null)");
    }
}

} // namespace
