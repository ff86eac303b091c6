// The headset bridge as this build has it: no runtime connection, so the
// state stays "not compiled" and the frame calls refuse; the records are
// kept and validated as a connected bridge would keep them.
#include "gl/openxr_bridge.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "psx_env.h"

// The input, hands and surface calls refuse a record whose size field differs from sizeof, so
// these sizes and offsets belong to the interface. A changed field stops the build here instead of
// shifting what a caller reads.
static_assert(sizeof(PsxOpenXrInput) == 96, "the input record is 96 bytes");
static_assert(offsetof(PsxOpenXrInput, sequence) == 40 && offsetof(PsxOpenXrInput, buttons_active) == 88,
              "input offsets");
static_assert(sizeof(PsxOpenXrPose) == 36, "a pose entry is 36 bytes");
// The four 36-byte poses take 144 bytes from offset 96, which gives the 240.
static_assert(sizeof(PsxOpenXrHands) == 240 && offsetof(PsxOpenXrHands, age_ms) == 32 &&
                  offsetof(PsxOpenXrHands, origin_position_m) == 40 && offsetof(PsxOpenXrHands, pose) == 96,
              "the hands record is 240 bytes");
static_assert(sizeof(PsxOpenXrEyeView) == 176, "an eye view block is 176 bytes");
static_assert(offsetof(PsxOpenXrEyeView, projection_q16) == 60, "eye view offsets");
static_assert(sizeof(PsxOpenXrStats) == 864, "the statistics record is 864 bytes");
static_assert(offsetof(PsxOpenXrStats, last_failure) == 40 && offsetof(PsxOpenXrStats, stage) == 56 &&
                  offsetof(PsxOpenXrStats, ipd_m) == 120 && offsetof(PsxOpenXrStats, swapchain_format) == 168 &&
                  offsetof(PsxOpenXrStats, runtime) == 176 && offsetof(PsxOpenXrStats, eye_pose) == 304 &&
                  offsetof(PsxOpenXrStats, eye_fov_lrud) == 360 && offsetof(PsxOpenXrStats, eye_view) == 392 &&
                  offsetof(PsxOpenXrStats, submitted_pair_id) == 744 &&
                  offsetof(PsxOpenXrStats, quad_submitted) == 776 &&
                  offsetof(PsxOpenXrStats, submitted_source) == 808 &&
                  offsetof(PsxOpenXrStats, submitted_surfaces) == 840 &&
                  offsetof(PsxOpenXrStats, surface_failures) == 856,
              "statistics offsets");
// Fourteen 4-byte fields end at offset 56, so a total of 64 needs an 8-byte pointer; a target with
// 4-byte pointers does not build.
static_assert(sizeof(PsxOpenXrSurface) == 64 && offsetof(PsxOpenXrSurface, width_m) == 48 &&
                  offsetof(PsxOpenXrSurface, pixels) == 56,
              "the surface record is 64 bytes");

namespace {

// The bridge's statistics, the latest input and hands samples (with the
// hands' sequence, which runs on across shutdowns), the submitted surfaces
// with their pixel copies, the quad distance and the desktop mirror mode
// (-2 until the environment is read, once per process).
struct OpenXrState {
    PsxOpenXrStats stats{};
    PsxOpenXrInput input{};
    PsxOpenXrHands hands{};
    // Kept outside the hands record so that the memset in clear_hands cannot restart the count.
    uint64_t hands_sequence = 0;
    PsxOpenXrSurface surfaces[2] = {};
    // Bit n is set while surfaces[n] holds an uploaded picture whose pixels point into
    // surface_pixels[n].
    uint32_t surface_mask = 0;
    uint8_t *surface_pixels[2] = {};
    // Bytes allocated, not bytes in use: a smaller picture reuses the larger buffer.
    size_t surface_capacity[2] = {};
    double quad_distance = 0;
    int xr_mirror = -2;
};
OpenXrState s_xr;

// Leaves a well-formed record that says "no sample", under a new sequence number, so a reader can
// tell that the earlier poses no longer hold.
void clear_hands() {
    std::memset(&s_xr.hands, 0, sizeof s_xr.hands);
    s_xr.hands.size = sizeof(PsxOpenXrHands);
    s_xr.hands.age_ms = PSX_OPENXR_NO_SAMPLE;
    s_xr.hands.sequence = ++s_xr.hands_sequence;
}

bool finite_within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

} // namespace

extern "C" {

// Shuts down first, so the pixel buffers are freed and the counters restart at zero with each
// call. Switching off returns 1 and switching on returns 0; the stage text is set either way.
int psx_openxr_enable(int on) {
    psx_openxr_shutdown();
    std::memset(&s_xr.stats, 0, sizeof s_xr.stats);
    s_xr.stats.stage = "not_compiled";
    return on == 0 ? 1 : 0;
}

// Clears only the enabled flag in the statistics, so counters, stage and last failure stay
// readable afterwards. Repeated calls do no harm, since the freed pointers are nulled.
void psx_openxr_shutdown(void) {
    for (int i = 0; i < 2; i++) {
        std::free(s_xr.surface_pixels[i]);
        s_xr.surface_pixels[i] = nullptr;
        s_xr.surface_capacity[i] = 0;
    }
    std::memset(&s_xr.input, 0, sizeof s_xr.input);
    // The surface records still point at the freed pixels. Dropping their bits keeps
    // psx_openxr_surface_get from handing them out.
    s_xr.surface_mask = 0;
    s_xr.quad_distance = 0;
    s_xr.stats.enabled = 0;
    clear_hands();
}

void psx_openxr_reset(void) {
    // The buffers must be freed before the assignment below overwrites their pointers, or they
    // would leak. The assignment also restarts the hands sequence and puts the mirror mode back to
    // unread.
    psx_openxr_shutdown();
    s_xr = OpenXrState{};
}

int psx_openxr_session_active(const void *, int) {
    return s_xr.stats.compiled && s_xr.stats.enabled && s_xr.stats.initialized && s_xr.stats.running;
}

void psx_openxr_stats(PsxOpenXrStats *out) {
    if (out) std::memcpy(out, &s_xr.stats, sizeof s_xr.stats);
}

const char *psx_openxr_stage_text(const PsxOpenXrStats *stats) {
    return stats && stats->stage ? stats->stage : "off";
}
const char *psx_openxr_failure_text(const PsxOpenXrStats *stats) {
    return stats && stats->last_failure ? stats->last_failure : "";
}

void psx_openxr_input_snapshot(PsxOpenXrInput *out) {
    if (out) std::memcpy(out, &s_xr.input, sizeof s_xr.input);
}

// Each accepted call stores an idle sample with the next sequence number and drops the hand poses
// too. A record with the wrong size changes nothing, not even the sequence.
int psx_openxr_input(PsxOpenXrInput *io) {
    if (!io || io->size != sizeof(PsxOpenXrInput)) return 0;
    // Read before the memset wipes it. A shutdown zeroes the record, so the next sample after one
    // is number 1.
    const uint64_t sequence = s_xr.input.sequence + 1;
    std::memset(&s_xr.input, 0, sizeof s_xr.input);
    s_xr.input.size = sizeof(PsxOpenXrInput);
    s_xr.input.sequence = sequence;
    clear_hands();
    std::memcpy(io, &s_xr.input, sizeof s_xr.input);
    return 1;
}

int psx_openxr_hands(PsxOpenXrHands *io) {
    if (!io || io->size != sizeof(PsxOpenXrHands)) return 0;
    std::memcpy(io, &s_xr.hands, sizeof s_xr.hands);
    // After a reset the stored record is all zeros, so size and age are set again in the copy.
    io->size = sizeof(PsxOpenXrHands);
    io->age_ms = PSX_OPENXR_NO_SAMPLE;
    return 1;
}

// Returns the sequence number that clear_hands has just given out; samples with a lower number
// were taken before the recentering.
uint64_t psx_openxr_recenter(void) {
    clear_hands();
    return s_xr.hands_sequence;
}

// Checks the record alone, not the state of the bridge. The limit of 1024 by 1024 pixels also
// bounds the copy in psx_openxr_surface to 4 MiB.
int psx_openxr_surface_valid(const PsxOpenXrSurface *s) {
    if (!s || s->size != sizeof(PsxOpenXrSurface) || s->slot > 1 || s->width < 1 || s->width > 1024 ||
        s->height < 1 || s->height > 1024 || s->flags > 1 || !s->pixels)
        return 0;
    for (float p : s->position_m)
        if (!finite_within(p, 100.0f)) return 0;
    // The squared length of the quaternion may be off by 0.01: 0.995 squared is about 0.990 and
    // passes, 0.99 squared is about 0.980 and fails.
    double norm = 0;
    for (float q : s->orientation_xyzw) {
        if (!std::isfinite(q)) return 0;
        norm += double(q) * q;
    }
    if (std::fabs(norm - 1.0) > 0.01) return 0;
    for (float m : {s->width_m, s->height_m})
        if (!std::isfinite(m) || m < 0.001f || m > 2.0f) return 0;
    return 1;
}

int psx_openxr_surface(const PsxOpenXrSurface *s) {
    if (!psx_openxr_surface_valid(s) || !s_xr.stats.tracking || !s_xr.stats.frame_open || s_xr.quad_distance > 0) return 0;
    const unsigned slot = s->slot;
    // Four bytes per pixel without row padding: 256 by 128 pixels make 131072 bytes.
    const size_t n = size_t(s->width) * s->height * 4;
    if (s_xr.surface_capacity[slot] < n) {
        // On failure the old buffer and its capacity stay valid, and with them the picture
        // uploaded to this slot before.
        void *p = std::realloc(s_xr.surface_pixels[slot], n);
        if (!p) {
            s_xr.stats.surface_failures++;
            return 0;
        }
        s_xr.surface_pixels[slot] = static_cast<uint8_t *>(p);
        s_xr.surface_capacity[slot] = n;
    }
    std::memcpy(s_xr.surface_pixels[slot], s->pixels, n);
    s_xr.surfaces[slot] = *s;
    // The stored record must point at the bridge's copy, because the caller's pixels need to last
    // only for this call.
    s_xr.surfaces[slot].pixels = s_xr.surface_pixels[slot];
    s_xr.stats.surface_uploads++;
    s_xr.surface_mask |= 1u << slot;
    return 1;
}

// The pixels handed out belong to the bridge: the next upload to the slot may overwrite or move
// them, and a shutdown frees them.
int psx_openxr_surface_get(unsigned slot, PsxOpenXrSurface *out) {
    if (!out || slot > 1 || !(s_xr.surface_mask & (1u << slot)) || !s_xr.stats.frame_open || s_xr.quad_distance > 0) return 0;
    *out = s_xr.surfaces[slot];
    return 1;
}

int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d; }

// No runtime connection: no frame is begun, no layer or image submitted.
int psx_openxr_begin(unsigned, unsigned, double) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, PsxOpenXrCopyFn) { return 0; }
int psx_openxr_view(unsigned, const void *) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_mirror_parse(const char *v) {
    if (!v || !*v) return 1;
    // Only the first character counts here, so "0" and "01" both switch the mirror off. Unknown
    // text falls through to the left eye, as an unset value does.
    if (v[0] == '0') return 0;
    if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) return 2;
    if (!std::strcmp(v, "right") || !std::strcmp(v, "r") || !std::strcmp(v, "3")) return 3;
    return 1;
}

int xr_mirror_mode(void) {
    // The parser returns 0 to 3, so -2 cannot be mistaken for a setting. A later change of the
    // environment has no effect until a reset.
    if (s_xr.xr_mirror == -2) s_xr.xr_mirror = psx_openxr_mirror_parse(psx_env_value("PSX_VR_DESKTOP_MIRROR"));
    return s_xr.xr_mirror;
}

int xr_mirror_active(void) { return xr_mirror_mode() != 0 && s_xr.stats.running; }

} // extern "C"
