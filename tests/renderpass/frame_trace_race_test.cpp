// The frame trace's readers racing its writer: every record read is whole.
// Also built alone under ThreadSanitizer (tests/renderpass/CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "renderpass/frame_trace.h"

namespace {

// Every field follows from the record's guest frame, so a record mixed
// from two writes shows itself.
bool whole(const FrameTraceRecord &r) {
    const uint64_t f = r.guest_frame;
    return r.guest_cycle == f * 7 && r.attempt == f + 1 && r.stages_us[1] == uint32_t(f * 3 + 1) &&
           r.prims_l == uint32_t(f ^ 0x55) && std::string(r.note) == std::to_string(f % 100000);
}

TEST(FrameTraceRace, AReaderRacingTheWriterNeverSeesATornRecord) {
    // The trace goes back to its switch and an empty ring however the case ends.
    struct Restore {
        int was = psx_frame_trace_enabled();
        ~Restore() {
            psx_frame_trace_set_enabled(was);
            psx_frame_trace_reset();
        }
    } restore;
    psx_frame_trace_set_enabled(1);
    psx_frame_trace_reset();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> torn{0}, out_of_order{0}, read{0};
    std::thread reader([&] {
        std::vector<FrameTraceRecord> buf(64);
        std::vector<char> text(1 << 16);
        while (!done.load()) {
            const unsigned n = psx_frame_trace_read(buf.data(), 64);
            for (unsigned i = 0; i < n; i++) {
                read++;
                if (!whole(buf[i])) torn++;
                if (i && buf[i].seq <= buf[i - 1].seq) out_of_order++;
            }
            if (psx_frame_trace_to_json(text.data(), int(text.size()), 8) <= 0) torn++;
        }
    });
    for (uint64_t f = 0; f < 100000 || read.load() == 0; f++) {
        ASSERT_EQ(psx_frame_trace_open(), 1);
        psx_frame_trace_ids(f, f * 7);
        psx_frame_trace_attempt(f + 1, 0, 0);
        psx_frame_trace_add(1, f * 3 + 1);
        psx_frame_trace_draw(0, uint32_t(f ^ 0x55), 0);
        psx_frame_trace_note(std::to_string(f % 100000).c_str());
        psx_frame_trace_commit();
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(out_of_order.load(), 0u);
    EXPECT_GT(read.load(), 0u);
}

} // namespace
