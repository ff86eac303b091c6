/*
 * Pushed pictures become RGB565 thumbnails in a circle of fixed slots, and the getters expand a
 * slot back to RGB bytes for the caller. Configure allocates one block and gives each slot its
 * share of it. A push is taken only while the block exists, recording is on and the ring is not
 * frozen; that condition is kept ready in one flag. Freezing or stopping therefore keeps the
 * pictures readable, while a reset drops them together with the switches.
 */
#include "diag/present_image_ring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_env.h"

namespace {

struct Slot {
    uint32_t tag;
    uint32_t sequence; // 1-based
    uint16_t width;
    uint8_t valid;
    uint16_t *pixels; // 120 rows of width pixels
};

// Each slot has room for the widest thumbnail, 720 x 120 = 86400 pixels, so a width above the
// maximum would run into the next slot.
constexpr size_t kSlotPixels = size_t(PRESENT_IMAGE_RING_MAX_W) * PRESENT_IMAGE_RING_HEIGHT;

// The ring's record: the slots over one block of pixels (allocated when
// the ring is configured on), the next slot, the last sequence number
// given, whether the environment was read, and the switches.
struct Ring {
    Slot slots[PRESENT_IMAGE_RING_SLOTS];
    uint16_t *block;
    int head;
    uint32_t sequence;
    int decided;
    int frozen;
    int recording;
    int accepting; // set up, recording and not frozen
};
Ring s_ring;

// Must run after each change to the block, the recording switch or the frozen switch, since the
// pushes test only the cached flag.
void refresh_accepting() { s_ring.accepting = s_ring.block && s_ring.recording && !s_ring.frozen ? 1 : 0; }

// Drops the low 3, 2 and 3 bits of the channels, so 255, 255, 255 is stored as 31, 63, 31.
uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Hands out the slot at the head, overwriting the oldest once all 600 are used: push 601 reuses
// slot 0, and sequence 2 is then the oldest held. The slot counts as valid before the caller has
// filled its pixels.
Slot &take_slot(uint32_t tag, int width) {
    Slot &s = s_ring.slots[s_ring.head];
    s_ring.head = (s_ring.head + 1) % PRESENT_IMAGE_RING_SLOTS;
    s.tag = tag;
    s.sequence = ++s_ring.sequence;
    s.width = static_cast<uint16_t>(width);
    s.valid = 1;
    return s;
}

// The smallest and largest value of a field over the valid slots (0 and 0
// when none); returns the count of valid slots.
uint32_t span_of(uint32_t Slot::*field, uint32_t *min_out, uint32_t *max_out) {
    uint32_t lo = 0, hi = 0, n = 0;
    for (const Slot &s : s_ring.slots) {
        if (!s.valid) continue;
        const uint32_t v = s.*field;
        // The first valid slot seeds both bounds; otherwise the initial 0 would stay as the
        // minimum.
        if (!n || v < lo) lo = v;
        if (!n || v > hi) hi = v;
        n++;
    }
    if (min_out) *min_out = lo;
    if (max_out) *max_out = hi;
    return n;
}

// Returns 0 with the outputs untouched when the allocation fails. A null rgb still gives the size
// and 1, and the buffer is freed here.
int copy_out(const Slot &s, uint8_t **rgb, int *width, int *height) {
    const size_t n = size_t(s.width) * PRESENT_IMAGE_RING_HEIGHT;
    uint8_t *out = static_cast<uint8_t *>(std::malloc(n * 3));
    if (!out) return 0;
    for (size_t i = 0; i < n; i++) {
        const uint16_t p = s.pixels[i];
        // Shifting back leaves the dropped low bits at zero, so stored white reads as 248, 252,
        // 248.
        out[i * 3] = static_cast<uint8_t>((p >> 11) << 3);
        out[i * 3 + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
        out[i * 3 + 2] = static_cast<uint8_t>((p & 0x1F) << 3);
    }
    if (rgb) *rgb = out;
    else std::free(out);
    if (width) *width = s.width;
    if (height) *height = PRESENT_IMAGE_RING_HEIGHT;
    return 1;
}

} // namespace

extern "C" {

int present_image_ring_configure(void) {
    if (s_ring.decided) return s_ring.block ? 1 : 0;
    // Set before the outcome is known, so a switch that is off or a failed allocation is not tried
    // again until a reset.
    s_ring.decided = 1;
    if (!psx_env_on("PSX_PRESENT_IMAGE_RING")) return 0;
    const size_t bytes = size_t(PRESENT_IMAGE_RING_SLOTS) * kSlotPixels * sizeof(uint16_t);
    s_ring.block = static_cast<uint16_t *>(std::calloc(size_t(PRESENT_IMAGE_RING_SLOTS) * kSlotPixels, sizeof(uint16_t)));
    if (!s_ring.block) {
        std::printf("quorvalen: present image ring: cannot allocate %zu bytes; the ring stays off\n", bytes);
        std::fflush(stdout);
        return 0;
    }
    for (int i = 0; i < PRESENT_IMAGE_RING_SLOTS; i++) s_ring.slots[i].pixels = s_ring.block + size_t(i) * kSlotPixels;
    std::printf("quorvalen: present image ring on: %d thumbnails %d rows high (%.1f MiB)\n", PRESENT_IMAGE_RING_SLOTS,
                PRESENT_IMAGE_RING_HEIGHT, static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::fflush(stdout);
    // Recording may have been switched on before the block existed, so the flag is worked out
    // again here.
    refresh_accepting();
    return 1;
}

void present_image_ring_set_recording(int on) {
    s_ring.recording = on ? 1 : 0;
    refresh_accepting();
}

void present_image_ring_reset(void) {
    std::free(s_ring.block);
    // Clears the recording and frozen switches too; pushes are taken again only after both a
    // configure and a new recording start.
    s_ring = Ring{};
}

int present_image_ring_thumb_w(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // Adding half the height rounds to the nearest width: 364 x 256 gives (43680 + 128) / 256 =
    // 171, where the exact value is 170.6. The product is 64-bit so that large sizes do not
    // overflow.
    const long long w = (static_cast<long long>(width) * PRESENT_IMAGE_RING_HEIGHT + height / 2) / height;
    return w < 1 ? 1 : w > PRESENT_IMAGE_RING_MAX_W ? PRESENT_IMAGE_RING_MAX_W : static_cast<int>(w);
}

int present_image_ring_accepting(void) { return s_ring.accepting; }

void present_image_ring_push(uint32_t tag, const uint8_t *rgba, int width, int stride, int bottom_up) {
    // Tested before a slot is taken, so a refused push uses up neither a slot nor a sequence
    // number.
    if (!rgba || width < 1 || width > PRESENT_IMAGE_RING_MAX_W || !s_ring.accepting) return;
    Slot &s = take_slot(tag, width);
    for (int r = 0; r < PRESENT_IMAGE_RING_HEIGHT; r++) {
        const uint8_t *src = rgba + size_t(bottom_up ? PRESENT_IMAGE_RING_HEIGHT - 1 - r : r) * size_t(stride);
        // Rows are packed at the thumbnail's own width, not at 720; copy_out relies on this to
        // read the slot as one run.
        uint16_t *dst = s.pixels + size_t(r) * size_t(width);
        for (int x = 0; x < width; x++) dst[x] = rgb565(src[x * 4], src[x * 4 + 1], src[x * 4 + 2]);
    }
}

// Averages a box of source pixels for each thumbnail pixel. Unlike the byte stride of
// present_image_ring_push, stride here counts pixels.
void present_image_ring_push_argb(uint32_t tag, const uint32_t *pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || !s_ring.accepting) return;
    const int tw = present_image_ring_thumb_w(width, height);
    Slot &s = take_slot(tag, tw);
    for (int y = 0; y < PRESENT_IMAGE_RING_HEIGHT; y++) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * height / PRESENT_IMAGE_RING_HEIGHT);
        int y1 = static_cast<int>(static_cast<long long>(y + 1) * height / PRESENT_IMAGE_RING_HEIGHT);
        // A source under 120 rows high gives empty boxes: with 60 rows, y = 0 covers 0 to 0.
        // Widening to one row, and likewise to one column below, repeats source pixels and keeps
        // the divisor n above zero.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        for (int x = 0; x < tw; x++) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * width / tw);
            int x1 = static_cast<int>(static_cast<long long>(x + 1) * width / tw);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > width) x1 = width;
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int yy = y0; yy < y1; yy++) {
                const uint32_t *row = pixels + size_t(yy) * size_t(stride);
                for (int xx = x0; xx < x1; xx++) {
                    r += row[xx] >> 16 & 0xFF;
                    g += row[xx] >> 8 & 0xFF;
                    b += row[xx] & 0xFF;
                    n++;
                }
            }
            s.pixels[size_t(y) * size_t(tw) + size_t(x)] = rgb565(static_cast<unsigned>(r / n),
                                                                  static_cast<unsigned>(g / n),
                                                                  static_cast<unsigned>(b / n));
        }
    }
}

void present_image_ring_set_frozen(int on) {
    s_ring.frozen = on ? 1 : 0;
    refresh_accepting();
}

int present_image_ring_frozen(void) { return s_ring.frozen; }

void present_image_ring_span(uint32_t *min_tag, uint32_t *max_tag, uint32_t *count) {
    const uint32_t n = span_of(&Slot::tag, min_tag, max_tag);
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t *min_seq, uint32_t *max_seq) {
    span_of(&Slot::sequence, min_seq, max_seq);
}

// Searches in slot order, not by age, so when a tag was pushed more than once the match need not
// be the newest.
int present_image_ring_get_rgb(uint32_t tag, uint8_t **rgb, int *width, int *height) {
    for (const Slot &s : s_ring.slots)
        if (s.valid && s.tag == tag) return copy_out(s, rgb, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **rgb, int *width, int *height, uint32_t *tag) {
    for (const Slot &s : s_ring.slots) {
        if (!s.valid || s.sequence != sequence) continue;
        // Written before the copy, so the tag is set even when copy_out then fails and returns 0.
        if (tag) *tag = s.tag;
        return copy_out(s, rgb, width, height);
    }
    return 0;
}

} // extern "C"
