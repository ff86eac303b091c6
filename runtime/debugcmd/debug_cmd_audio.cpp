// SPU and audio commands.
#include "debugcmd/debug_handlers.h"

#include <cstdio>

#include "diag/debug_server.h"
#include "hostio/audio_out.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

// The audio trace's taps and counters, the host output's ring and the
// SPU's output queue.
void handle_audio_stats(int id, const char *) {
    AudioTraceStats t{};
    audio_trace_get_stats(&t);
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, rate = 0;
    const int active = psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate);
    static const char *const kTaps[3] = {"spu_out", "cd_in", "host"};
    char taps[3][256];
    for (unsigned i = 0; i < 3; i++)
        std::snprintf(taps[i], sizeof taps[i],
                      "{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%d}",
                      kTaps[i], static_cast<unsigned long long>(t.frames[i]),
                      static_cast<unsigned long long>(t.nonzero_frames[i]),
                      static_cast<unsigned long long>(t.loud_frames[i]), t.peak[i], audio_trace_tap_rate(i));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"taps\":[%s,%s,%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
        "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
        "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
        "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},"
        "\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        id, taps[0], taps[1], taps[2], static_cast<unsigned long long>(t.pump_calls),
        static_cast<unsigned long long>(t.pump_skips), static_cast<unsigned long long>(t.underruns), t.queue_hiwater,
        t.queue_lowater, static_cast<unsigned long long>(t.mute_events),
        static_cast<unsigned long long>(t.unmute_events), static_cast<unsigned long long>(t.events), active,
        legacy ? "legacy-push" : "bridge-pull", rate, fill, target, static_cast<unsigned long long>(underruns),
        static_cast<unsigned long long>(overflows), correction, spu_output_available(),
        static_cast<unsigned long long>(spu_output_overflow_drops()));
}
