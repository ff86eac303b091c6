/*
 * Answers the pad resolution for player 1 from one shared record, s_src. Installing or removing a
 * source changes that record at once, and the next sample asks the source, hands out the owed
 * release or reports that no source drives the pad. The answer is cached until
 * mod_controller_source_begin_frame drops it, so repeated samples in a frame agree without calling
 * the mod again.
 */
#include "hostio/mod_controller_source.h"

#include <cstdio>

namespace {

constexpr ZUVUraControllerState kNeutralState = {28, 0xFFFF, 128, 128, 128, 128, 1};

// The mod's source of player 1's pad: the source and its connection, the
// release owed once it goes, the frame's cached answer and the invalid
// answers counted for the log.
struct SourceState {
    ModControllerSourceFn source = nullptr;
    bool connected = false;
    bool release = false;
    ZUVUraControllerState cache = kNeutralState;
    bool cache_valid = false;
    // Kept with the cache so a second sample in the release frame reports released too, although
    // release is already cleared by then.
    bool cache_released = false;
    uint32_t bad_count = 0;
};
SourceState s_src;

bool state_valid(const ZUVUraControllerState &s) {
    return s.struct_size == 28 && s.buttons <= 0xFFFF && s.lx <= 255 && s.ly <= 255 && s.rx <= 255 && s.ry <= 255 &&
           s.analog <= 1;
}

ZUVUraControllerState ask_source() {
    ZUVUraControllerState s = kNeutralState;
    // A source that declines still owns the pad: the sample delivers the neutral state and not the
    // 0 that would mean no source.
    if (!s_src.source(&s)) return kNeutralState;
    if (!state_valid(s)) {
        ++s_src.bad_count;
        if (pad_ext_mod_failure_logged(s_src.bad_count))
            std::fprintf(stderr,
                         "quorvalen: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                         "far)\n",
                         0u, s.struct_size, 28u, s.buttons, s.lx, s.ly, s.rx, s.ry, s.analog, s_src.bad_count);
        return kNeutralState;
    }
    if (s.analog == 0) s.lx = s.ly = s.rx = s.ry = 128;
    return s;
}

void remove_source() {
    // Owed only when a source was really there, so removing twice gives no second release frame.
    if (s_src.source) s_src.release = true;
    s_src.source = nullptr;
    s_src.cache_valid = false;
    s_src.bad_count = 0;
}

} // namespace

extern "C" {

int32_t psx_mod_set_controller_source(int player, ModControllerSourceFn source) {
    if (player != 0) return 0;
    if (source) {
        s_src.source = source;
        s_src.connected = true;
        // The new source takes over directly, so a release still owed by the old one is dropped.
        s_src.release = false;
        s_src.cache_valid = false;
        s_src.bad_count = 0;
    } else {
        remove_source();
    }
    return 1;
}

int32_t psx_mod_set_controller_source_connected(int player, uint32_t connected) {
    if (player != 0 || !s_src.source || connected > 1) return 0;
    s_src.connected = connected != 0;
    return 1;
}

int mod_controller_source_present(int player) { return player == 0 && s_src.source != nullptr; }

int mod_controller_source_connected(int player) { return mod_controller_source_present(player) && s_src.connected; }

void mod_controller_source_begin_frame(void) { s_src.cache_valid = false; }

int32_t mod_controller_source_sample(int player, ZUVUraControllerState *state, int32_t *released) {
    if (released) *released = 0;
    if (!state || player != 0) return 0;
    if (!s_src.cache_valid) {
        if (s_src.source) {
            s_src.cache = ask_source();
            s_src.cache_released = false;
        } else if (s_src.release) {
            s_src.cache = kNeutralState;
            s_src.cache_released = true;
            // One shot: later samples in this frame repeat it from the cache, and the next frame
            // returns 0.
            s_src.release = false;
        } else {
            return 0;
        }
        s_src.cache_valid = true;
    }
    *state = s_src.cache;
    if (released) *released = s_src.cache_released ? 1 : 0;
    return 1;
}

void mod_controller_source_reset(void) {
    remove_source();
    s_src.connected = false;
}

} // extern "C"
