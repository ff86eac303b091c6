// The audio trace: tap counters, the event ring and its counter effects.
#include "spu/audio_trace.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(AudioTrace, tap_counts_nonzero_loud_frames_and_the_peak) {
    audio_trace_init();
    // Five stereo frames as left and right pairs. Only the second pair is silent, so four count as
    // nonzero; one nonzero channel is enough.
    const int16_t frames[] = {-32768, 0, 0, 0, 256, -3, 0, 257, 1, 0};
    audio_trace_pcm(AUDIO_TRACE_TAP_VOICES, frames, 5);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.frames[3], 5u);
    EXPECT_EQ(s.nonzero_frames[3], 4u);
    EXPECT_EQ(s.loud_frames[3], 2u); // -32768 and 257; 256 is not above 256
    // The magnitude of -32768 does not fit in int16_t, so the peak has to be computed and stored
    // in a wider type.
    EXPECT_EQ(s.peak[3], 32768);
    EXPECT_EQ(s.frames[0], 0u);
}

TEST(AudioTrace, bad_arguments_are_ignored) {
    audio_trace_init();
    const int16_t f[2] = {1, 1};
    // Taps run from 0 to 3, so 4 is the first index out of range.
    audio_trace_pcm(4, f, 1);
    audio_trace_pcm(0, nullptr, 1);
    audio_trace_pcm(0, f, 0);
    audio_trace_pcm(0, f, -1);
    EXPECT_EQ(audio_trace_tap_total(0), 0u);
    EXPECT_EQ(audio_trace_tap_total(7), 0u);
    // A rate of 0 is refused and the default of 44100 stays. An unknown tap reports that default
    // too, even after an attempt to set it.
    audio_trace_set_tap_rate(2, 0);
    EXPECT_EQ(audio_trace_tap_rate(2), 44100);
    audio_trace_set_tap_rate(2, 48000);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    audio_trace_set_tap_rate(9, 48000);
    EXPECT_EQ(audio_trace_tap_rate(9), 44100);
    EXPECT_EQ(audio_trace_dump_wav(0, "/tmp/x.wav", 10), -1);
}

TEST(AudioTrace, host_events_drive_the_pump_counters) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    audio_trace_init();
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_lowater, 0u); // before any pump event
    // For type 2 the last argument is the queue depth, which feeds the high and low water marks:
    // 900, 300 and 1200 give 1200 and 300.
    audio_trace_event(2, 0, 900);
    audio_trace_event(2, 0, 300);
    audio_trace_event(2, 0, 1200);
    // Type 3 counts a skipped pump and type 4 an underrun; neither adds to pump_calls.
    audio_trace_event(3, 1, 2);
    audio_trace_event(4, 1, 2);
    audio_trace_event(4, 1, 2);
    audio_trace_event(5, 0, 0);
    audio_trace_event(6, 0, 0);
    audio_trace_event(9, 5, 6); // recorded, counts nothing
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 3u);
    EXPECT_EQ(s.queue_hiwater, 1200u);
    EXPECT_EQ(s.queue_lowater, 300u);
    EXPECT_EQ(s.pump_skips, 1u);
    EXPECT_EQ(s.underruns, 2u);
    EXPECT_EQ(s.mute_events, 1u);
    EXPECT_EQ(s.unmute_events, 1u);
    // Includes the type 9 event: 3 + 1 + 2 + 1 + 1 + 1 = 9.
    EXPECT_EQ(s.events, 9u);
}

TEST(AudioTrace, events_come_back_newest_k_oldest_first_with_their_context) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    audio_trace_init();
    const int16_t f[4] = {1, 1, 1, 1};
    audio_trace_note_frame(77);
    audio_trace_event(1, 10, 11);
    // Two stereo frames on tap 0 advance the position stamped on later events, so the first event
    // carries 0 and the second 2.
    audio_trace_pcm(0, f, 2);
    audio_trace_event(1, 20, 21);
    audio_trace_event(7, 30, 31);
    AudioTraceEvent e[10];
    ASSERT_EQ(audio_trace_events_get(e, 10), 3u);
    EXPECT_EQ(e[0].a, 10u);
    EXPECT_EQ(e[0].spu_frames, 0u);
    EXPECT_EQ(e[1].spu_frames, 2u);
    EXPECT_EQ(e[2].type, 7);
    EXPECT_EQ(e[2].b, 31u);
    EXPECT_EQ(e[2].frame, 77u);
    EXPECT_EQ(e[2].number, 2u);
    // With room for two, the oldest of the three is left out, and the result still runs from older
    // to newer.
    ASSERT_EQ(audio_trace_events_get(e, 2), 2u);
    EXPECT_EQ(e[0].a, 20u);
    EXPECT_EQ(audio_trace_events_get(nullptr, 2), 0u);
    EXPECT_EQ(audio_trace_events_get(e, 0), 0u);
}

TEST(AudioTrace, ring_forgets_the_oldest_event_after_524288) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    audio_trace_init();
    // The bound is inclusive, so one event more than the capacity is sent and event 0 is
    // overwritten.
    for (uint32_t i = 0; i <= AUDIO_TRACE_EVENT_CAPACITY; ++i) audio_trace_event(1, i, 0);
    // Room for five more than the ring holds, so the returned count is limited by the ring and not
    // by the buffer.
    std::vector<AudioTraceEvent> all(AUDIO_TRACE_EVENT_CAPACITY + 5);
    ASSERT_EQ(audio_trace_events_get(all.data(), static_cast<unsigned>(all.size())),
              AUDIO_TRACE_EVENT_CAPACITY);
    EXPECT_EQ(all[0].a, 1u);
    EXPECT_EQ(all[AUDIO_TRACE_EVENT_CAPACITY - 1].a, AUDIO_TRACE_EVENT_CAPACITY);
    EXPECT_EQ(audio_trace_events_total(), AUDIO_TRACE_EVENT_CAPACITY + 1u);
}

TEST(AudioTrace, host_tap_fed_from_two_threads_loses_no_frames) {
    audio_trace_init();
    // 64 stereo frames at 300, above the loud threshold of 256, so both counters are put under
    // contention.
    std::vector<int16_t> block(2 * 64, 300);
    auto feed = [&] {
        for (int i = 0; i < 2000; ++i) audio_trace_pcm(AUDIO_TRACE_TAP_HOST_OUT, block.data(), 64);
    };
    std::thread a(feed), b(feed);
    // Both threads must have finished before the counters are read, or the totals could still be
    // growing.
    a.join();
    b.join();
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    // Two threads times 2000 blocks times 64 frames is 256000; a lost update would leave the total
    // lower.
    EXPECT_EQ(s.frames[2], 2u * 2000 * 64);
    EXPECT_EQ(s.loud_frames[2], 2u * 2000 * 64);
}

// The ring records only while the recorders run (a plain run leaves its
// 16 MiB alone); the pump counters count either way, and a ring armed in
// the middle of a run holds what came after.
TEST(AudioTrace, the_ring_records_only_while_the_recorders_run) {
    audio_trace_init();
    audio_trace_event(2, 0, 500);
    audio_trace_event(1, 7, 8);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 1u);
    EXPECT_EQ(s.queue_hiwater, 500u);
    EXPECT_EQ(audio_trace_events_total(), 0u);
    AudioTraceEvent e[4];
    EXPECT_EQ(audio_trace_events_get(e, 4), 0u);
    {
        // The recorders run only inside this block, so of the events around it just the one with a
        // = 9 is kept.
        qvtest::RecordersOn recorders;
        audio_trace_event(1, 9, 10);
    }
    audio_trace_event(1, 11, 12);
    ASSERT_EQ(audio_trace_events_get(e, 4), 1u);
    EXPECT_EQ(e[0].a, 9u);
    // Numbering starts with the first recorded event; the two sent before the recorders ran used
    // up no numbers.
    EXPECT_EQ(e[0].number, 0u);
}
