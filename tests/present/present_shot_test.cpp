// The screenshot queue as requesters and presenters see it: tickets, the
// replaced request that learns it was not served, the path limits and the
// sequence that only taken requests advance.
#include <gtest/gtest.h>

#include <string>

#include "present/present_shot.h"

namespace {

// Requests go through one process-wide queue: request returns a ticket, take hands the path to the
// presenter, done records the outcome, and result reads it back by ticket. That state outlives
// each test, so every test that takes a path also calls done, and sequence checks compare with a
// value read at the start. The helper here turns a failed take into an empty string, which
// therefore means nothing was pending.
std::string take() {
    char buf[PRESENT_SHOT_PATH_MAX];
    if (!present_shot_take(buf, sizeof buf)) return "";
    return buf;
}

TEST(PresentShot, AReplacedRequestLearnsItWasNotServed) {
    const uint32_t seq = present_shot_seq();
    const int a = present_shot_request("/shots/a.png");
    const int b = present_shot_request("/shots/b.png");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(present_shot_result(a), 0) << "A was replaced before any presenter took it";
    EXPECT_EQ(present_shot_result(b), -1);
    EXPECT_EQ(present_shot_seq(), seq) << "a replacement is no presented shot";
    EXPECT_EQ(take(), "/shots/b.png");
    EXPECT_EQ(take(), "") << "one request, one take";
    EXPECT_EQ(present_shot_result(b), -1) << "taken but not yet written";
    present_shot_done(1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    EXPECT_EQ(present_shot_result(b), 1);
    EXPECT_EQ(present_shot_result(a), 0) << "B's success is never A's";
}

TEST(PresentShot, EachTicketKeepsItsOwnOutcome) {
    struct Step {
        const char *path;
        int ok;
        int result;
    } steps[] = {{"/s/1.png", 0, 0}, {"/s/2.png", 1, 1}, {"/s/3.png", 0, 0}};
    int tickets[3];
    for (int i = 0; i < 3; i++) {
        tickets[i] = present_shot_request(steps[i].path);
        // The take has to come before the next request, or that request would replace this one and
        // its ticket would read 0 for the wrong reason.
        ASSERT_EQ(take(), steps[i].path);
        present_shot_done(steps[i].ok);
        EXPECT_EQ(present_shot_ok(), (uint32_t)steps[i].ok);
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(present_shot_result(tickets[i]), steps[i].result) << steps[i].path;
    // 0 is also what a refused request returns, so polling with it reads as not served instead of
    // waiting at -1.
    EXPECT_EQ(present_shot_result(0), 0);
    EXPECT_EQ(present_shot_result(tickets[2] + 1), 0) << "a ticket never issued";
}

TEST(PresentShot, PathsAreCutByTheRequestAndRefusedByTheCapture) {
    // 600 bytes in all: the request keeps the slash and 510 letters, while the capture returns 0
    // for the same path.
    const std::string long_path = "/" + std::string(599, 'p');
    ASSERT_GT(present_shot_request(long_path.c_str()), 0);
    EXPECT_EQ(take(), long_path.substr(0, 511));
    present_shot_done(0);
    EXPECT_EQ(psx_video_telemetry_capture(long_path.c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(std::string(511, 'q').c_str()) > 0, true) << "511 bytes fit";
    EXPECT_EQ(take(), std::string(511, 'q'));
    present_shot_done(1);
    struct Refused {
        const char *path;
    } refused[] = {{nullptr}, {""}};
    for (const Refused &r : refused) {
        EXPECT_EQ(present_shot_request(r.path), 0);
        EXPECT_EQ(psx_video_telemetry_capture(r.path), 0);
    }
    EXPECT_EQ(take(), "") << "a refused request leaves nothing pending";
}

TEST(PresentShot, ATakeIntoASmallBufferCutsThePath) {
    present_shot_request("/shots/long-name.png");
    char small[8];
    // Neither failed take may consume the request, since the third call still has to receive it.
    EXPECT_EQ(present_shot_take(nullptr, 8), 0);
    EXPECT_EQ(present_shot_take(small, 0), 0);
    ASSERT_EQ(present_shot_take(small, sizeof small), 1);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(small, "/shots/");
    present_shot_done(0);
}

TEST(PresentShot, NoRequestIsTakenWhileShotsCannotBeServed) {
    present_shot_set_available(0);
    EXPECT_EQ(present_shot_request("/s/x.png"), 0);
    EXPECT_EQ(take(), "");
    // Availability is process-wide, so leaving it at 0 would make later requests fail.
    present_shot_set_available(1);
    EXPECT_GT(present_shot_request("/s/x.png"), 0);
    EXPECT_EQ(take(), "/s/x.png");
    present_shot_done(1);
}

} // namespace
