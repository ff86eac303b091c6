// VRAM dirty rows: what a mirroring consumer is told with tracking on and
// off, wrapping marks, rectangles and the verify switch.
#include <gtest/gtest.h>

#include <set>

#include "gpu/gpu_vram_dirty.h"
#include "support/test_support.h"

namespace {

// Reads the mask directly instead of through the row count, so the cases can check one against the
// other. Each 64-bit word holds 64 rows: row 300 is bit 44 of word 4.
std::set<int> marked_rows() {
    std::set<int> rows;
    const uint64_t *m = gpu_vram_dirty_mask();
    for (int r = 0; r < GPU_VRAM_DIRTY_ROWS; r++)
        if ((m[r >> 6] >> (r & 63)) & 1u) rows.insert(r);
    return rows;
}

class VramDirty : public ::testing::Test {
protected:
    void SetUp() override {
        // Turning tracking on marks all rows, so the clear has to follow it for a case to start
        // with none marked.
        gpu_vram_dirty_set_tracking(1);
        gpu_vram_dirty_clear();
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

// While tracking is off the count and the any query report everything dirty, yet the mask stays
// empty. A consumer that looked at the mask alone would wrongly conclude that nothing changed.
TEST(VramDirtyOff, EveryRowCountsAsDirtyAndClearChangesNothing) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(3, 2);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_TRUE(marked_rows().empty()) << "nothing is tracked while off";
}

TEST(VramDirtyOn, TurningTrackingOnMarksEveryRowUntilTheFirstClear) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    // This suite has no fixture to turn tracking off again, so the case does it for those that
    // follow.
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(VramDirty, MarksSetTheRowsTheyName) {
    struct Case {
        const char *what;
        void (*mark)();
        std::set<int> rows;
    };
    // Rows are taken modulo 512: five rows from 510 are 510, 511, 0, 1 and 2, and row 521 becomes
    // 9. A rectangle's x never matters, but a width of 0 makes it empty.
    const Case cases[] = {
        {"rows wrap past 511", [] { gpu_vram_dirty_mark_rows(510, 5); }, {510, 511, 0, 1, 2}},
        {"count 0 marks nothing", [] { gpu_vram_dirty_mark_rows(7, 0); }, {}},
        {"rect uses y and h only", [] { gpu_vram_dirty_mark_rect(900, 20, 5, 3); }, {20, 21, 22}},
        {"rect of height 0", [] { gpu_vram_dirty_mark_rect(0, 20, 5, 0); }, {}},
        {"rect of width 0", [] { gpu_vram_dirty_mark_rect(0, 20, 0, 4); }, {}},
        {"single row masks to 0..511", [] { gpu_vram_dirty_mark_row_impl(512 + 9); }, {9}},
        {"inline mark", [] { gpu_vram_dirty_mark_row(300); }, {300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Marks accumulate until cleared, so without this each case would also see the rows of
        // those before it.
        gpu_vram_dirty_clear();
        c.mark();
        EXPECT_EQ(marked_rows(), c.rows);
        EXPECT_EQ(gpu_vram_dirty_row_count(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(gpu_vram_dirty_any(), c.rows.empty() ? 0 : 1);
    }
}

TEST_F(VramDirty, LargeMarksCoverEverything) {
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type. A height of 600 exceeds the 512 rows and must not mark more than all of them;
    // 512 rows from 5 wrap round to row 4.
    for (auto mark : {+[] { gpu_vram_dirty_mark_rect(0, 100, 10, 600); }, +[] { gpu_vram_dirty_mark_rows(5, 512); },
                      +[] { gpu_vram_dirty_mark_all(); }}) {
        gpu_vram_dirty_clear();
        mark();
        EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
        EXPECT_EQ(marked_rows().size(), 512u);
    }
}

TEST(VramDirtyVerify, OnlyAValueNotStartingWithZeroTurnsItOn) {
    struct Case {
        const char *value;
        int on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"yes", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The setting changes between passes within one process, so the query has to follow the
        // environment at each call rather than keep its first answer.
        qvtest::ScopedEnv env("PSX_NET_VRAM_DIRTY_VERIFY", c.value);
        EXPECT_EQ(gpu_vram_dirty_verify_enabled(), c.on);
    }
}

} // namespace
