// The whole audio road on a real SDL device: a guest program keys an SPU
// voice for two seconds of guest time, every VBlank waits for the wall
// clock and runs the host's audio update, and SDL's disk driver writes
// what the device plays to a file.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "core/interrupts.h"
#include "exec/guest_device_fixture.h"
#include "gpu/gpu.h"
#include "host/session.h"
#include "hostio/audio_out.h"
#include "hostio/host_io.h"
#include "spu/spu.h"

namespace {

std::chrono::steady_clock::time_point s_t0;
uint32_t s_frame;
// The most the emulation fell behind the wall clock at a VBlank.
std::chrono::steady_clock::duration s_behind;

// Guest time keeps to the wall clock from the first VBlank on.
void paced_vblank() {
    if (s_frame++ == 0) s_t0 = std::chrono::steady_clock::now();
    const auto due = s_t0 + std::chrono::microseconds(uint64_t(s_frame) * 1000000 / 60);
    const auto now = std::chrono::steady_clock::now();
    if (now > due) s_behind = std::max(s_behind, now - due);
    std::this_thread::sleep_until(due);
    HostAudioFrame f{};
    f.frame = s_frame;
    host_audio_frame_update(&f);
}

class AudioDevice : public GuestDeviceProgram {
protected:
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        host_audio_shutdown();
        psx_set_midframe_audio_pump(nullptr);
        spu_set_output_gate(nullptr);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

TEST_F(AudioDevice, TheSessionOpensTheRingAtTheGamesBufferLength) {
    qvtest::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    qvtest::ScopedEnv legacy("QUORVALEN_AUDIO_LEGACY", nullptr);
    for (int buffer_ms : {60, 400}) {
        QuorvalenV4::session_default_ops().audio_open(false, buffer_ms);
        double target = 0;
        ASSERT_EQ(psx_audio_out_stats(nullptr, &target, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(target, buffer_ms);
        host_audio_shutdown();
    }
}

TEST_F(AudioDevice, AVoiceKeyedForTwoSecondsPlaysForTwoSecondsAtItsPitch) {
    const std::string file = (tmp.path() / "device.raw").string();
    qvtest::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    qvtest::ScopedEnv out("SDL_DISKAUDIOFILE", file.c_str());
    qvtest::ScopedEnv legacy("QUORVALEN_AUDIO_LEGACY", nullptr);
    ASSERT_NE(host_audio_start(180, nullptr), 0u);
    gpu_set_vblank_callback(paced_vblank);

    run("audio_tone", 120);
    uint64_t underruns = 1;
    ASSERT_EQ(psx_audio_out_stats(nullptr, nullptr, &underruns, nullptr, nullptr, nullptr, nullptr), 1);
    host_audio_shutdown();
    // An emulation slower than the wall clock (a sanitizer build on a busy
    // machine) cannot feed a real device; that says nothing of the path.
    // Less than the 180 ms the ring holds is absorbed.
    if (s_behind > std::chrono::milliseconds(150))
        GTEST_SKIP() << "the emulation fell "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(s_behind).count()
                     << " ms behind the wall clock";
    EXPECT_EQ(underruns, 0u);

    std::ifstream raw(file, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(raw.good());
    std::vector<int16_t> pcm(static_cast<size_t>(raw.tellg()) / 2);
    raw.seekg(0);
    raw.read(reinterpret_cast<char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    const size_t frames = pcm.size() / 2;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; i++)
        if (std::abs(pcm[i * 2]) > 256) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_GT(last, first);
    const double seconds = double(last + 1 - first) / 44100;
    EXPECT_NEAR(seconds, 2.0, 0.05);
    // A square of 28 samples: two sign changes per period.
    size_t changes = 0;
    const size_t mid0 = first + 22050, mid1 = mid0 + 44100;
    ASSERT_LT(mid1, frames);
    for (size_t i = mid0 + 1; i < mid1; i++)
        if ((pcm[i * 2] >= 0) != (pcm[(i - 1) * 2] >= 0)) changes++;
    EXPECT_NEAR(changes / 2.0, 44100.0 / 28, 44100.0 / 28 * 0.01) << "Hz";
}

} // namespace
