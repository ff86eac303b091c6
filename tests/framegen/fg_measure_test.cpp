// A generated frame is paused out of the real frame's measurement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framegen/fg_measure.h"

namespace {

// Runs rthf_pause and rthf_resume on a hand-filled RthFrame, with the GPU queries replaced by a
// log of strings. A pause ends the running query and a resume begins the next segment's, so the
// log shows their order. The ops point back to their Queries object, which must outlive them.
struct Queries {
    std::vector<std::string> log;
    RthQueryOps ops() {
        RthQueryOps o{};
        o.user = this;
        o.begin = [](void *u, uint32_t q) { static_cast<Queries *>(u)->log.push_back("begin " + std::to_string(q)); };
        o.end = [](void *u) { static_cast<Queries *>(u)->log.push_back("end"); };
        return o;
    }
};

// An open GPU frame in its first segment. Query ids start at 10, so "begin 11" means the second
// segment.
RthFrame timed_frame() {
    RthFrame f{};
    f.open = 1;
    f.gpu = 1;
    f.segments = 1;
    f.swap_ns = 300;
    for (uint32_t i = 0; i < RTHF_SEGMENTS; i++) f.query[i] = 10 + i;
    return f;
}

TEST(Rthf, AGeneratedFrameIsExcludedAndItsSwapIsNotCharged) {
    Queries q;
    const RthQueryOps ops = q.ops();
    RthFrame f = timed_frame();
    rthf_pause(&f, 1000, &ops);
    rthf_pause(&f, 1100, &ops); // already paused: the first time stands
    f.swap_ns += 5000;          // the generated frame's swap
    rthf_resume(&f, 1700, &ops);
    EXPECT_EQ(f.paused, 0);
    // Counted from the first pause: 1700 - 1000, not 1700 - 1100.
    EXPECT_EQ(f.excluded_ns, 700u);
    EXPECT_EQ(f.swap_ns, 300u);
    EXPECT_EQ(f.segments, 2);
    EXPECT_EQ(q.log, (std::vector<std::string>{"end", "begin 11"}));
    rthf_resume(&f, 2000, &ops); // not paused: nothing
    EXPECT_EQ(f.excluded_ns, 700u);
    EXPECT_EQ(q.log.size(), 2u);
}

TEST(Rthf, AFifthSegmentMarksTheGpuTimeUnusableAndReusesTheLastQuery) {
    Queries q;
    const RthQueryOps ops = q.ops();
    RthFrame f = timed_frame();
    for (int i = 0; i < 4; i++) {
        rthf_pause(&f, 100 * i, &ops);
        rthf_resume(&f, 100 * i + 10, &ops);
    }
    // The first three resumes open segments 2 to 4 with queries 11 to 13. The fourth finds none
    // left and begins 13 again. CPU time is still excluded, 4 times 10 ns.
    EXPECT_EQ(f.gpu_bad, 1);
    EXPECT_EQ(f.segments, 4);
    EXPECT_EQ(f.excluded_ns, 40u);
    EXPECT_EQ(q.log, (std::vector<std::string>{"end", "begin 11", "end", "begin 12", "end", "begin 13", "end",
                                               "begin 13"}));
}

TEST(Rthf, FramesNotOpenOrNotOnTheGpuTouchNoQuery) {
    Queries q;
    const RthQueryOps ops = q.ops();
    RthFrame closed = timed_frame();
    closed.open = 0;
    rthf_pause(&closed, 10, &ops);
    EXPECT_EQ(closed.paused, 0);
    RthFrame cpu = timed_frame();
    cpu.gpu = 0;
    rthf_pause(&cpu, 10, &ops);
    rthf_resume(&cpu, 25, &ops);
    // Without GPU timing the pause still counts: 25 - 10.
    EXPECT_EQ(cpu.excluded_ns, 15u);
    EXPECT_TRUE(q.log.empty());
}

} // namespace
