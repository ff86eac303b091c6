// The host audio pump and the audio update of the VBlank frame, on SDL's
// dummy and disk audio drivers.
#include "hostio/audio_out.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "hostio/host_io.h"
#include "hostio/psx_sdl_audio.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_diag.h"
#include "support/test_support.h"

namespace {

// n counts stereo frames, so n * 2 samples are written. With one value everywhere, an output
// sample divided by 10000 is the gain that was applied to it.
void constant_overlay(int16_t *frames, uint32_t n) {
    for (uint32_t i = 0; i < n * 2; i++) frames[i] = 10000;
}

class AudioOut : public ::testing::Test {
protected:
    // Opens audio on the given SDL driver; paused, the device leaves what
    // the pump queues where the test can see it.
    uint32_t start(const char *driver, bool legacy, bool paused, const char *disk_file = nullptr) {
        env.clear();
        env.push_back(std::make_unique<qvtest::ScopedEnv>("SDL_AUDIODRIVER", driver));
        env.push_back(std::make_unique<qvtest::ScopedEnv>("QUORVALEN_AUDIO_LEGACY", legacy ? "1" : nullptr));
        env.push_back(std::make_unique<qvtest::ScopedEnv>("SDL_DISKAUDIOFILE", disk_file));
        // The clock returns to zero before the SPU starts and catches up, so the frame counts a
        // test renders afterwards are exact.
        g_psx_clock.cycle_count = 0;
        spu_init();
        spu_catch_up();
        const uint32_t dev = host_audio_start(180, nullptr);
        if (paused) psx_sdl_audio_set_paused(dev, 1);
        return dev;
    }
    // Tests call this themselves and TearDown calls it again, so its steps have to bear being
    // repeated. The audio subsystem is quit because SDL chooses its driver when that subsystem is
    // initialised; left running, the next start would keep the old one.
    void stop() {
        host_audio_shutdown();
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void TearDown() override { stop(); }
    // Moves only the emulated clock. The samples come into being when something catches the SPU
    // up, such as a pump; 735 frames are one sixtieth of a second at 44.1 kHz.
    static void render(uint32_t frames) { g_psx_clock.cycle_count += uint64_t(frames) * SPU_CYCLES_PER_FRAME; }
    // The newest audio trace event of a kind, if any among the last 64.
    static bool last_event(uint16_t type, AudioTraceEvent *out) {
        AudioTraceEvent ev[64];
        const unsigned n = audio_trace_events_get(ev, 64);
        // The comparison uses i before its decrement, so the walk covers index n - 1 down to 0 and
        // n = 0 skips the body. When the kind isn't found, out stays untouched.
        for (unsigned i = n; i-- > 0;)
            if (ev[i].type == type) return *out = ev[i], true;
        return false;
    }
    std::vector<std::unique_ptr<qvtest::ScopedEnv>> env;
    qvtest::TempDir tmp;
};

TEST_F(AudioOut, ALatePumpDropsTheOldestFramesAndMovesAtMost2048) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    // Both ways of pumping take all 3000 frames out of the SPU. Delivering queues 2048 of them and
    // loses 952; sinking queues none and counts the full 3000.
    for (int sink : {0, 1}) {
        const uint32_t dev = start("dummy", true, true);
        ASSERT_NE(dev, 0u);
        const uint64_t sunk = host_audio_status()->sink_frames;
        render(3000);
        sdl_audio_pump(sink);
        EXPECT_EQ(spu_output_available(), 0u) << "sink " << sink;
        EXPECT_EQ(psx_sdl_audio_queued_size(dev), sink ? 0u : 2048u * 4) << "sink " << sink;
        EXPECT_EQ(host_audio_status()->sink_frames - sunk, sink ? 3000u : 0u) << "sink " << sink;
        AudioTraceEvent e;
        ASSERT_TRUE(last_event(2, &e));
        EXPECT_EQ(e.a, 2048u);
        stop();
    }
}

TEST_F(AudioOut, TheLegacyQueueIsTrimmedAbove200ms) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    // At 44.1 kHz a second is 176400 bytes, so 200 ms are 35280; the second case is one byte
    // above. The untrimmed case runs first, so that last_event can't meet a trim event left by the
    // other one.
    for (uint32_t queued : {35280u, 35281u}) {
        const uint32_t dev = start("dummy", true, true);
        std::vector<uint8_t> zeros(queued, 0);
        ASSERT_EQ(psx_sdl_audio_queue(dev, zeros.data(), static_cast<int>(queued)), 0);
        render(735);
        sdl_audio_pump(0);
        const bool trim = queued > 35280u;
        EXPECT_EQ(spu_output_available(), 0u) << "the trim still takes the frames";
        // At the limit the 2940 new bytes are added, giving 38220. Above it the new block is
        // dropped and the queue keeps its 35281 bytes.
        EXPECT_EQ(psx_sdl_audio_queued_size(dev), queued + (trim ? 0u : 735u * 4)) << queued;
        AudioTraceEvent e;
        EXPECT_EQ(last_event(3, &e), trim) << queued;
        if (trim) {
            EXPECT_EQ(e.a, queued);
        }
        stop();
    }
}

// Uses the disk driver because queued bytes can only be counted, while the written file shows the
// gain of each frame. The fade's 1764 frames end inside the third block: two blocks cover 1470 and
// the third supplies the last 294.
TEST_F(AudioOut, AFadeInSpreadOverPumpsRampsWithoutASeam) {
    const std::string file = tmp.file("out.raw").string();
    const uint32_t dev = start("disk", true, true, file.c_str());
    ASSERT_NE(dev, 0u);
    spu_set_pcm_overlay(constant_overlay);
    host_audio_set_fade_in(HOST_AUDIO_FADE_FRAMES);
    for (int pump = 0; pump < 5; pump++) {
        render(735);
        sdl_audio_pump(0);
    }
    EXPECT_EQ(host_audio_status()->fade_in_left, 0);
    ASSERT_EQ(psx_sdl_audio_queued_size(dev), 5u * 735 * 4);
    // Everything was queued while paused, so no pump has to keep up with the device now. The wait
    // gives up after about five seconds if the queue doesn't drain.
    psx_sdl_audio_set_paused(dev, 0);
    for (int ms = 0; ms < 5000 && psx_sdl_audio_queued_size(dev) > 0; ms += 10) SDL_Delay(10);
    SDL_Delay(150); // the disk driver writes the buffer it holds
    stop();

    std::vector<int16_t> pcm;
    {
        std::ifstream raw(file, std::ios::binary);
        raw.seekg(0, std::ios::end);
        pcm.resize(static_cast<size_t>(raw.tellg()) / 2);
        raw.seekg(0);
        raw.read(reinterpret_cast<char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
    // Silence may precede the fade in the file. The fade's own frame 0 is silent too, but frame 1
    // is 10000 / 1764, about 5, so the start is one frame before the first non-zero sample.
    size_t first = 0;
    while (first < pcm.size() / 2 && pcm[first * 2] == 0) first++;
    ASSERT_GE(first, 1u) << "frame 0 of the fade has gain 0";
    const size_t start_frame = first - 1;
    ASSERT_GE(pcm.size() / 2, start_frame + 5 * 735);
    for (size_t j = 0; j < 5 * 735; j++) {
        const double g = std::min(1.0, double(j) / HOST_AUDIO_FADE_FRAMES);
        // The tolerance of 1 covers the dropped fraction: frame 735 is 10000 * 735 / 1764 =
        // 4166.67 and is stored as 4166.
        ASSERT_NEAR(pcm[(start_frame + j) * 2], 10000 * g, 1.0) << "frame " << j;
        ASSERT_NEAR(pcm[(start_frame + j) * 2 + 1], 10000 * g, 1.0) << "frame " << j;
    }
    EXPECT_EQ(pcm[(start_frame + 735) * 2], 4166) << "0.417 at the first seam";
    EXPECT_EQ(pcm[(start_frame + 1470) * 2], 8333) << "0.833 at the second";
    EXPECT_EQ(pcm[(start_frame + 1764) * 2], 10000);
}

TEST_F(AudioOut, AResyncFlushesTheSpuOutputAndDeliversNothing) {
    for (bool legacy : {true, false}) {
        const uint32_t dev = start("dummy", legacy, true);
        render(500);
        // The request only leaves a flag; the next pump carries it out and drops the 500 waiting
        // frames instead of delivering them.
        host_audio_request_resync();
        sdl_audio_pump(0);
        EXPECT_EQ(host_audio_status()->resync_pending, 0);
        EXPECT_EQ(spu_output_available(), 0u);
        EXPECT_EQ(psx_sdl_audio_queued_size(dev), 0u);
        EXPECT_EQ(host_audio_status()->rebase_pending, legacy ? 0 : 1) << "the ring takes a new underrun baseline";
        if (!legacy) {
            render(500);
            sdl_audio_pump(0);
            EXPECT_EQ(host_audio_status()->rebase_pending, 0);
        }
        stop();
    }
}

TEST_F(AudioOut, SkippedMoviesMuteTheOutputAndAudioReturnsWithAFadeInEightVBlanksLater) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    start("dummy", true, true);
    spu_set_pcm_overlay(constant_overlay);
    HostAudioFrame f{};
    f.skipping = 1;
    render(735);
    // The gate is muted after this call, yet the block is still queued: its 735 frames carry the
    // fade-out, so the sound doesn't break off abruptly.
    host_audio_frame_update(&f);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_GATE_MUTED);
    AudioTraceEvent e;
    ASSERT_TRUE(last_event(5, &e));
    EXPECT_EQ(e.a, 735u) << "the first skipped block is faded out";
    const uint32_t faded = psx_sdl_audio_queued_size(host_audio_status()->device);
    EXPECT_EQ(faded, 735u * 4);

    // Muted: the mid-frame pump does nothing, not even a catch-up.
    SpuDebugInfo before, after;
    spu_debug_info(&before);
    render(735);
    sdl_audio_pump_midframe();
    spu_debug_info(&after);
    EXPECT_EQ(after.render_frames, before.render_frames);

    f.skipping = 0;
    // The gate stays shut for eight updates after skipping ends; the ninth, below, opens it.
    for (int vblank = 0; vblank < 8; vblank++) {
        host_audio_frame_update(&f);
        EXPECT_EQ(host_audio_gate(), HOST_AUDIO_GATE_MUTED) << "hangover " << vblank;
    }
    EXPECT_EQ(psx_sdl_audio_queued_size(host_audio_status()->device), faded);
    // Empties the SPU's output, so the opening update below has no frames to deliver. The queue
    // then keeps its size, and the fade has all 1764 frames left for the next block.
    spu_catch_up();
    spu_output_flush();
    host_audio_frame_update(&f);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_GATE_DELIVER);
    ASSERT_TRUE(last_event(6, &e));
    EXPECT_EQ(e.a, 1764u);
    EXPECT_EQ(psx_sdl_audio_queued_size(host_audio_status()->device), faded);
    render(735);
    host_audio_frame_update(&f);
    EXPECT_EQ(host_audio_status()->fade_in_left, 1764 - 735);
    EXPECT_EQ(psx_sdl_audio_queued_size(host_audio_status()->device), faded + 735u * 4);
}

TEST_F(AudioOut, TheSinkDiscardsAndItsEndRestartsTheRingWithAFadeIn) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    start("dummy", false, true);
    HostAudioFrame f{};
    f.turbo = 1;
    f.sink_on_turbo = 1;
    f.audio_sync = 1;
    const uint64_t sunk = host_audio_status()->sink_frames;
    render(735);
    host_audio_frame_update(&f);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_GATE_SINK);
    EXPECT_EQ(host_audio_status()->sink_active, 1);
    EXPECT_EQ(host_audio_status()->sink_frames - sunk, 735u);
    render(100);
    sdl_audio_pump_midframe();
    EXPECT_EQ(host_audio_status()->sink_frames - sunk, 835u) << "the mid-frame pump sinks too";
    f.turbo = 0;
    // The update that ends the sink already delivers this block, so 735 frames of the fade are
    // used up when it returns and 1029 are left.
    render(735);
    host_audio_frame_update(&f);
    EXPECT_EQ(host_audio_status()->sink_active, 0);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_GATE_DELIVER);
    AudioTraceEvent e;
    ASSERT_TRUE(last_event(6, &e));
    EXPECT_EQ(e.b, 2u);
    EXPECT_EQ(host_audio_status()->fade_in_left, 1764 - 735);
    // The checked results start from values other than the expected ones, so one that the call
    // doesn't write fails its check.
    double fill = 0, target = 0, corr = 1;
    uint64_t under = 1, over = 1;
    int legacy = -1, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(under, 0u);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
}

TEST_F(AudioOut, TheShutdownStartsTheOutputOverAsAtProcessStart) {
    start("dummy", false, true);
    HostAudioFrame f{};
    f.turbo = 1;
    f.sink_on_turbo = 1;
    render(735);
    host_audio_frame_update(&f);
    // Set after the last update, so no pump can use up the fade or the resync before stop runs.
    host_audio_set_fade_in(HOST_AUDIO_FADE_FRAMES);
    host_audio_request_resync();
    ASSERT_EQ(host_audio_status()->sink_active, 1);
    stop();
    const HostAudioStatus &s = *host_audio_status();
    EXPECT_EQ(s.device, 0u);
    EXPECT_EQ(s.fade_in_left, 0);
    EXPECT_EQ(s.resync_pending, 0);
    EXPECT_EQ(s.sink_active, 0);
    EXPECT_EQ(s.sink_frames, 0u);
    EXPECT_EQ(host_audio_gate(), HOST_AUDIO_GATE_DELIVER) << "the next session's pump delivers from the start";
}

TEST_F(AudioOut, TheLegacySwitchIsReadOnceThroughTheSharedParser) {
    struct Case {
        const char *value;
        int legacy;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"off", 0}, {"1", 1}, {"yes", 1}};
    for (const Case &k : cases) {
        // A new guard makes the switch be read afresh for each case, while the plain setenv below
        // changes the variable behind the cached answer and has no effect on it.
        qvtest::ScopedEnv e("QUORVALEN_AUDIO_LEGACY", k.value);
        EXPECT_EQ(audio_legacy_mode(), k.legacy) << (k.value ? k.value : "(unset)");
        setenv("QUORVALEN_AUDIO_LEGACY", k.legacy ? "0" : "1", 1);
        EXPECT_EQ(audio_legacy_mode(), k.legacy) << "cached";
    }
}

TEST_F(AudioOut, WithoutAnAudioDeviceEveryPumpDiscards) {
    EXPECT_EQ(start("no-such-driver", false, false), 0u);
    for (int pump = 0; pump < 10; pump++) {
        render(2000);
        sdl_audio_pump_midframe();
        ASSERT_EQ(spu_output_available(), 0u) << "the SPU output ring never fills";
    }
    int legacy = -1, rate = 0;
    double fill = 1;
    // Null is allowed for results the caller doesn't want. Without a device the call returns 0 and
    // the fill is 0, but the rate is still reported.
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, nullptr, nullptr, nullptr, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(rate, 44100);
}

TEST_F(AudioOut, OneDeviceAtATime) {
    const uint32_t dev = start("dummy", false, true);
    ASSERT_NE(dev, 0u);
    // A complete request, so the refusal below comes from the device that is already open and not
    // from a bad field.
    PsxSdlAudioSpec want{};
    want.rate = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.buffer_frames = 1024;
    EXPECT_EQ(psx_sdl_audio_open(&want, nullptr), 0u);
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    EXPECT_EQ(psx_sdl_audio_resume(dev), 0) << "the first device stays open";
    stop();
    EXPECT_EQ(psx_sdl_audio_resume(dev), -1);
    EXPECT_EQ(psx_sdl_audio_queue(dev, &want, 4), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(dev), 0u);
}

} // namespace
