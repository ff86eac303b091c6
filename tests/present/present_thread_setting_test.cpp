// The present thread's setting: the slot count it will start with.
#include <gtest/gtest.h>

#include <string>

#include "gl/gl_present.h"
#include "present/present_thread_gl.h"

namespace {

// Stores slot counts without starting the thread and reads them back from the JSON: 1 and -5
// become 2, 7 becomes 4.
TEST(PresentThreadSetting, SlotCountsAreClampedToTwoToFour) {
    const struct {
        int asked, stored;
    } cases[] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}, {7, 4}, {-5, 2}};
    for (const auto &c : cases) {
        gl_renderer_set_present_thread(1, c.asked);
        char buf[256];
        ASSERT_GT(gl_renderer_present_thread_json(buf, sizeof buf), 0);
        // The trailing comma ends the number, so an expected 2 cannot match 20.
        EXPECT_NE(std::string(buf).find("\"active\":0,\"slots\":" + std::to_string(c.stored) + ","), std::string::npos)
            << c.asked << ": " << buf;
    }
}

} // namespace
