#include "video/smooth60.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>


namespace {

constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// A channel sum above this is a strong change of one sample...
constexpr int kBigChange = 320;
// ...and a mean change above this, with three quarters of the samples
// changed strongly, is a scene cut.
constexpr int kCutMean = 360;

struct Smooth60State {
    std::vector<uint32_t> previous; // the last picture as staged (unblended)
    uint64_t last_hash = 0;
    uint32_t width = 0, height = 0;
    bool valid = false;
    bool repeat_seen = false; // the previous VBlank repeated the one before
    bool announced = false;
    int enabled = 0; // the user's (or a mod's) switch
    // Out of memory once: off until the next session.
    bool alloc_failed = false;
    size_t alloc_limit = 0;
};

Smooth60State s_smooth;

size_t stride_for(size_t n) { return n <= 8191 ? 1 : n >> 12; }

void invalidate() {
    Smooth60State &s = s_smooth;
    s.previous.clear();
    s.last_hash = 0;
    s.width = s.height = 0;
    s.valid = false;
    s.repeat_seen = false;
}

// Keeps p as the previous picture; false when it could not be held.
bool keep_previous(const uint32_t *p, size_t n) {
    std::vector<uint32_t> &prev = s_smooth.previous;
    try {
        if (s_smooth.alloc_limit && n > s_smooth.alloc_limit && n > prev.capacity()) throw std::bad_alloc();
        prev.resize(n);
    } catch (const std::bad_alloc &) {
        s_smooth.alloc_failed = true;
        invalidate();
        // Release what was held: the previous picture may be large.
        std::vector<uint32_t>().swap(s_smooth.previous);
        std::fprintf(stderr, "quorvalen: 60 FPS smoothing off for this session (out of memory for a %zu-pixel "
                             "picture)\n",
                     n);
        return false;
    }
    std::memcpy(prev.data(), p, n * sizeof *p);
    return true;
}

int channel_delta(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int x = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        d += x < 0 ? -x : x;
    }
    return d;
}

bool scene_cut(const uint32_t *p, const uint32_t *old, size_t n) {
    const size_t s = stride_for(n);
    uint64_t k = 0, big = 0, sum = 0;
    for (size_t i = 0; i < n; i += s) {
        const int d = channel_delta(p[i], old[i]);
        k++;
        if (d > kBigChange) big++;
        sum += uint64_t(d);
    }
    return k > 0 && 4 * big > 3 * k && sum > uint64_t(kCutMean) * k;
}

} // namespace

extern "C" {

uint64_t smooth_60_hash(const uint32_t *p, size_t n) {
    const size_t s = stride_for(n);
    uint64_t h = kHashStart;
    for (size_t i = 0; i < n; i += s) h = (h ^ p[i]) * kFnvPrime;
    return (uint64_t(n) ^ h) * kFnvPrime;
}

void smooth_60_present(uint32_t *p, uint32_t w, uint32_t h, int may) {
    Smooth60State &st = s_smooth;
    if (!may || !p || !s_smooth.enabled || s_smooth.alloc_failed) {
        if (st.valid) invalidate();
        return;
    }
    const size_t n = size_t(w) * h;
    if (n == 0) {
        invalidate();
        return;
    }
    const uint64_t hash = smooth_60_hash(p, n);
    if (!st.valid || st.width != w || st.height != h) {
        if (!keep_previous(p, n)) return;
        st.last_hash = hash;
        st.width = w;
        st.height = h;
        st.valid = true;
        st.repeat_seen = false;
        return;
    }
    uint32_t *old = st.previous.data();
    if (hash == st.last_hash && std::memcmp(p, old, n * sizeof *p) == 0) {
        st.repeat_seen = true;
        return;
    }
    // A picture shown only once, or a cut, goes out unchanged.
    if (!st.repeat_seen || scene_cut(p, old, n)) {
        st.repeat_seen = false;
        st.last_hash = hash;
        std::memcpy(old, p, n * sizeof *p);
        return;
    }
    st.repeat_seen = false;
    st.last_hash = hash;
    if (!st.announced) {
        std::printf("quorvalen: 60 FPS smoothing active (guest timing preserved)\n");
        std::fflush(stdout);
        st.announced = true;
    }
    for (size_t i = 0; i < n; i++) {
        const uint32_t cur = p[i], prev = old[i];
        old[i] = cur;
        p[i] = (((cur >> 1) & 0x7F7F7Fu) + ((prev >> 1) & 0x7F7F7Fu)) | 0xFF000000u;
    }
}

void smooth60_note_picture(uint32_t *pixels, int width, int height, int may_interpolate) {
    if (width < 0 || height < 0) width = height = 0;
    smooth_60_present(pixels, uint32_t(width), uint32_t(height), may_interpolate);
}

int psx_smooth_60fps_enabled(void) { return s_smooth.enabled; }

int psx_smooth_60fps_set(int on) {
    s_smooth.enabled = on != 0;
    return s_smooth.enabled;
}

void smooth_60_session_reset(void) {
    invalidate();
    s_smooth.alloc_failed = false;
}

void smooth_60_set_alloc_limit_for_tests(size_t pixels) {
    s_smooth.alloc_limit = pixels;
    // The next picture must allocate.
    invalidate();
    std::vector<uint32_t>().swap(s_smooth.previous);
}
int smooth_60_valid(void) { return s_smooth.valid ? 1 : 0; }

} // extern "C"
