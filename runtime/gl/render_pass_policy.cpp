/*
 * Plans the extra render passes between two real frames, picks which captures to show and keeps a
 * pass from leaving traces in the guest's state. Measured pass costs go through the cost functions
 * into an estimate, which together with a budget limits how many phases a plan gets; the selection
 * functions later turn a present's phase into one or two captures and a blend weight. During a
 * pass, stores are performed or sorted into drop classes, and VRAM writes outside the pass's own
 * rectangle are saved in a journal that the rollback restores. All state lives in the caller's
 * structures.
 */
#include "gl/render_pass_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Target presents closer to the window start than this are the frame the
// window begins with, not an in-between one.
constexpr double kMinPhase = 1.0 / 64.0;
// Size of the array on the stack that the walk fills; the walk stops when it is full.
constexpr uint32_t kMaxCandidates = 64;
// A walk over presents the window start's rounding hides (a period tiny
// beside the anchor) stops here instead of spinning.
constexpr uint32_t kMaxWalk = 4096;

// Slot masks are 32 bits wide, and a shift by 32 or more would be undefined.
constexpr uint32_t kMaxSlots = 32;

// Blends closer than one step in 256 to a capture show that capture.
constexpr float kBlendEdge = 1.0f / 256.0f;

// For 5, 9, 2 the inner values are 5 and min(9, 2) = 2, and the larger one, 5, is the median.
double median3(const double v[3]) {
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

bool sane_ticks(double t) { return std::isfinite(t) && t >= 0.0; }

// Writes byte by byte, so the result is little-endian on any host, and stops at the end of the
// memory: with 2 bytes available a 4-byte store writes only its low two.
void put_le(uint8_t *dst, uint32_t avail, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width && i < avail; i++) dst[i] = uint8_t(value >> (8 * i));
}

bool inside(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

} // namespace

extern "C" {

// Writes the phases in rising order as 16.16 fractions of the window and returns their number. The
// count in found is taken before cost and budget cut it, so a caller can see how many presents
// there were. The array needs room for the smaller of phase_limit and RENDER_PASS_PLAN_MAX.
int render_pass_plan_phases(const RenderPassPlan *plan, int32_t *phases, uint32_t *found) {
    if (found) *found = 0;
    if (!plan || !phases || plan->phase_limit == 0) return 0;
    const double period = plan->target_period, start = plan->window_start, length = plan->window_length;
    // Written as negated comparisons so that NaN is refused as well.
    if (!std::isfinite(length) || !(length > 0.0) || !std::isfinite(period) || !(period > 0.0)) return 0;
    if (!std::isfinite(plan->anchor) || !std::isfinite(start)) return 0;
    const double end = start + length;

    // The first target present strictly after the window start.
    double g = plan->anchor;
    // With anchor 0, period 10 and start 25 this gives (2 + 1) * 10 = 30. A start of exactly 20
    // also gives 30, since the present must lie after it. An anchor already past the start is used
    // as it is.
    if (g <= start) g = plan->anchor + (std::floor((start - plan->anchor) / period) + 1.0) * period;
    if (!(g < end)) return 0;

    // Presents are counted from the first rather than summed, so that a
    // present falling on the window's end is not brought inside it by
    // rounding.
    double cand[kMaxCandidates];
    uint32_t n = 0;
    const double first = g;
    for (uint32_t k = 0; g < end && n < kMaxCandidates && k < kMaxWalk; g = first + double(++k) * period) {
        const double phase = (g - start) / length;
        if (phase >= 1.0) break;
        if (phase >= kMinPhase) cand[n++] = phase;
    }
    if (n == 0) return 0;
    if (found) *found = n;

    uint32_t count = std::min({n, RENDER_PASS_PLAN_MAX, plan->phase_limit});
    const double est = plan->cost_estimate, budget = plan->budget;
    // A negative budget means no limit. Otherwise a budget of 25 at an estimated cost of 10 pays
    // for 2 passes.
    if (!(budget < 0.0)) {
        double affordable;
        if (est > 0.0)
            affordable = std::max(std::floor(budget / est), 0.0);
        else
            affordable = budget > 0.0 ? 1.0 : 0.0;
        // Compared as doubles first, so a huge or infinite quotient is never converted to an
        // integer; NaN ends up as no pass.
        if (!(affordable >= double(count))) count = affordable > 0.0 ? uint32_t(affordable) : 0;
    }
    // Without an estimate one pass is planned, so that its cost is measured.
    if (!(est > 0.0)) count = std::min(count, 1u);
    if (count == 0) return 0;

    int written = 0;
    uint32_t prev = UINT32_MAX;
    for (uint32_t i = 0; i < count; i++) {
        // When fewer passes are affordable than there are presents, takes the middle of equal
        // shares: 5 presents and 2 passes give floor(1.25) = 1 and floor(3.75) = 3.
        uint32_t idx = count == n ? i : uint32_t(std::floor((i + 0.5) * n / count));
        if (idx > n - 1) idx = n - 1;
        if (idx == prev) continue;
        prev = idx;
        const double q = std::floor(cand[idx] * 65536.0 + 0.5);
        // Rounding must not reach 0 or 65536, which are the real frames at the ends of the window.
        phases[written++] = int32_t(std::clamp(q, 1.0, 65535.0));
    }
    return written;
}

// Time the passes already use counts as available along with the idle time: idle 6, pass 4 and
// fraction 0.5 give 5, capped at the window. A NaN for idle or pass counts as 0, because fmax
// returns its other argument.
double render_pass_budget(double idle, double pass, double window, double fraction) {
    if (!(window > 0.0) || !(fraction > 0.0)) return 0.0;
    return std::fmin(window, (std::fmax(idle, 0.0) + std::fmax(pass, 0.0)) * std::fmin(fraction, 1.0));
}

// The first three samples give a median, which one outlier cannot spoil; after that each sample
// moves the estimate by a quarter.
void render_pass_cost_add(RenderPassCost *cost, double ticks, int allocated) {
    if (!cost || !sane_ticks(ticks)) return;
    // A pass that created GL objects costs more than the passes after it.
    if (allocated && cost->alloc_skips <= 7) {
        // At most eight allocating passes in a row are skipped; the ninth counts, so that constant
        // allocation cannot keep the cost unknown.
        cost->alloc_skips++;
        return;
    }
    cost->alloc_skips = 0;
    cost->plans_since_rewarm = 0;
    if (cost->samples >= 3) {
        // An estimate of 100 and a sample of 140 give 110.
        cost->estimate = cost->estimate > 0.0 ? 0.75 * cost->estimate + 0.25 * ticks : ticks;
        return;
    }
    cost->first[cost->samples++] = ticks;
    if (cost->samples < 3) return;
    cost->estimate = median3(cost->first);
    const double before = cost->estimate_before_rewarm;
    if (before > 0.0) {
        // A rewarm that found the same cost again waits longer next time.
        if (cost->estimate > 0.75 * before) {
            const uint32_t iv = cost->rewarm_interval;
            // Grows 60, 120, 240, 480, 960 and then stays there.
            cost->rewarm_interval = iv == 0 ? 60u : (iv >= 480u ? 960u : iv * 2u);
        } else {
            // The cost fell by at least a quarter, so the default interval of 30 plans applies
            // again.
            cost->rewarm_interval = 0;
        }
        cost->estimate_before_rewarm = 0.0;
    }
}

// Returns 0 until three samples are in, also during a rewarm, and the planner then tries a single
// pass.
double render_pass_cost_estimate(const RenderPassCost *cost) {
    return cost && cost->samples >= 3 ? cost->estimate : 0.0;
}

// Each counted sample resets the counter, so it fills up only while plans bring no measurement, as
// when the estimate exceeds the budget and no pass runs. Dropping the samples then lets one pass
// through to measure the cost anew. Returns 1 when that happens.
int render_pass_cost_note_plan(RenderPassCost *cost) {
    if (!cost || cost->samples < 3) return 0;
    cost->plans_since_rewarm++;
    const uint32_t interval = cost->rewarm_interval ? cost->rewarm_interval : 30u;
    if (cost->plans_since_rewarm < interval) return 0;
    cost->estimate_before_rewarm = cost->estimate;
    cost->samples = 0;
    cost->alloc_skips = 0;
    cost->plans_since_rewarm = 0;
    return 1;
}

double render_pass_ema(double old, double sample) {
    if (!sane_ticks(sample)) return old;
    return old > 0.0 ? 0.75 * old + 0.25 * sample : sample;
}

// Needs phases in rising order. Equal a and b mean one capture without a blend; before the first
// or after the last phase the nearest capture is shown.
int render_pass_select(const uint32_t *phases, uint32_t count, double phase, uint32_t *a, uint32_t *b, float *t) {
    if (!phases || count == 0 || !a || !b || !t) return 0;
    const double p = phase * 65536.0;
    *a = *b = 0;
    *t = 0.0f;
    if (!(p > double(phases[0]))) return 1;
    uint32_t i = 0;
    while (i + 1 < count && p >= double(phases[i + 1])) i++;
    *a = *b = i;
    if (i + 1 == count) return 1;
    const double u = phases[i], v = phases[i + 1];
    // Equal neighbours would divide by zero below.
    if (u >= v) return 1;
    // Captures at 16384 and 49152 with a phase of 0.5 give (32768 - 16384) / 32768 = 0.5.
    const float w = float((p - u) / (v - u));
    if (w <= kBlendEdge) return 1;
    if (w >= 1.0f - kBlendEdge) {
        *a = *b = i + 1;
        return 1;
    }
    *b = i + 1;
    *t = w;
    return 1;
}

int render_pass_gen_select(const uint32_t *phases, uint32_t count, double phase, uint32_t *a, uint32_t *b,
                           float *t) {
    // Without this limit the last capture would go on being shown however late the present is.
    if (std::isnan(phase) || phase > 4.0) return 0;
    return render_pass_select(phases, count, phase, a, b, t);
}

int render_pass_gen_select_mode(const uint32_t *phases, uint32_t count, double phase, int hold, uint32_t *a,
                                uint32_t *b, float *t) {
    if (!render_pass_gen_select(phases, count, phase, a, b, t)) return 0;
    // Hold shows the earlier capture unblended, except that a phase within 1/256 of the later one
    // has already been moved to it.
    if (hold) {
        *b = *a;
        *t = 0.0f;
    }
    return 1;
}

// Takes the lowest slot without valid content, else the one with the smallest order, but never the
// current one. With current 0, all three slots valid and orders 9, 4, 7 it returns 1. The result
// is -1 when no slot qualifies.
int render_pass_generation_write(int current, uint32_t valid_mask, const uint64_t *order, uint32_t count) {
    const int n = int(std::min(count, kMaxSlots));
    for (int i = 0; i < n; i++)
        if (i != current && !(valid_mask >> i & 1u)) return i;
    if (!order) return -1;
    int best = -1;
    for (int i = 0; i < n; i++)
        if (i != current && (best < 0 || order[i] < order[best])) best = i;
    return best;
}

int render_pass_generation_oldest(uint32_t mask, const uint64_t *order, uint32_t count) {
    if (!order) return -1;
    const int n = int(std::min(count, kMaxSlots));
    int best = -1;
    for (int i = 0; i < n; i++)
        if ((mask >> i & 1u) && (best < 0 || order[i] < order[best])) best = i;
    return best;
}

int render_pass_gen_flip_matches(int flip_shown, int slot_x, int slot_y, int slot_path, int slot_w, int slot_h,
                                 int cur_x, int cur_y, int cur_path, int cur_w, int cur_h) {
    if (slot_path != cur_path || slot_w != cur_w || slot_h != cur_h) return 0;
    const bool same_origin = slot_x == cur_x && slot_y == cur_y;
    // A shown flip needs a slot with a different origin, no flip one with the same origin.
    return same_origin != (flip_shown != 0) ? 1 : 0;
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle, uint32_t vblank_cycles) {
    // The first test keeps a pair from the future from wrapping around in the unsigned
    // subtraction.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <= 24u * uint64_t(vblank_cycles) ? 1 : 0;
}

// Returns -1 for a write that may go through, otherwise the class under which it is dropped.
int render_pass_mmio_class(uint32_t p, uint32_t value, uint32_t width) {
    if (p == 0x1F801810u) return width == 4 ? -1 : PSX_RP_DROP_GPU;
    if (p == 0x1F801814u) {
        // Only the DMA direction and the information query: neither changes
        // what the real frame shows once the pass is gone.
        const uint32_t cmd = value >> 24;
        return width == 4 && (cmd == 0x04u || cmd == 0x10u) ? -1 : PSX_RP_DROP_GPU;
    }
    if (inside(p, 0x1F801070u, 0x1F801077u)) return -1;
    // This range and the next lie inside the wider DMA range below, so they must be tested first:
    // 0x1F8010A8 goes through, 0x1F801088 is dropped.
    if (inside(p, 0x1F8010A0u, 0x1F8010AFu)) return -1;
    if (inside(p, 0x1F8010E0u, 0x1F8010F7u)) return -1;
    if (inside(p, 0x1F801080u, 0x1F8010FFu)) return PSX_RP_DROP_DMA;
    if (inside(p, 0x1F801C00u, 0x1F801FFFu)) return PSX_RP_DROP_SPU;
    if (inside(p, 0x1F801800u, 0x1F801803u)) return PSX_RP_DROP_CDROM;
    if (inside(p, 0x1F801100u, 0x1F80112Fu)) return PSX_RP_DROP_TIMERS;
    return PSX_RP_DROP_OTHER;
}

// Returns -1 once the store is dealt with, otherwise its drop class.
int render_pass_store_to(const PsxRenderPassStoreCtx *t, uint32_t address, uint32_t value, uint32_t width) {
    if (!t || (width != 1 && width != 2 && width != 4)) return PSX_RP_DROP_OTHER;
    if (address > 0xBFFFFFFFu) return PSX_RP_DROP_OTHER;
    // The store went to the instruction cache; the bus has done it.
    if (t->isolated) return -1;
    uint32_t p = address;
    // Folds the RAM mirrors, which needs a power of two as size: with 2 MiB, 0x80201234 becomes
    // 0x1234. The next step removes the segment bits from other addresses.
    if ((p & 0x1F800000u) == 0 && t->ram_size) p &= t->ram_size - 1u;
    p &= 0x1FFFFFFFu;
    if (p < t->ram_size) {
        if (t->ram) put_le(t->ram + p, t->ram_size - p, value, width);
        return -1;
    }
    if (p <= 0x1F7FFFFFu) return PSX_RP_DROP_OTHER;
    if (p >= 0x1F800000u && p - 0x1F800000u < t->scratchpad_size) {
        const uint32_t off = p - 0x1F800000u;
        if (t->scratchpad) put_le(t->scratchpad + off, t->scratchpad_size - off, value, width);
        return -1;
    }
    if (!inside(p, 0x1F801000u, 0x1F803FFFu)) return PSX_RP_DROP_OTHER;
    const int cls = render_pass_mmio_class(p, value, width);
    if (cls >= 0) return cls;
    if (!t->mmio_write) return PSX_RP_DROP_OTHER;
    t->mmio_write(p, value, width);
    return -1;
}

// Clips the rectangle in place. On RENDER_PASS_VRAM_JOURNAL the caller has to save the returned
// rectangle, which may have grown to the whole VRAM, before it writes.
int render_pass_vram_policy(const RenderPassJournal *j, int pass_x, int pass_y, int pass_w, int pass_h, int vram_w,
                            int vram_h, int journal_allowed, int *x, int *y, int *w, int *h) {
    if (!x || !y || !w || !h) return RENDER_PASS_VRAM_REFUSE;
    if (*w <= 0 || *h <= 0) return RENDER_PASS_VRAM_ALLOW;
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (int64_t(*x) + *w > vram_w) *w = vram_w - *x;
    if (int64_t(*y) + *h > vram_h) *h = vram_h - *y;
    if (*w <= 0 || *h <= 0) return RENDER_PASS_VRAM_ALLOW;
    auto within = [&](int rx, int ry, int rw, int rh) {
        return *x >= rx && *y >= ry && int64_t(*x) + *w <= int64_t(rx) + rw && int64_t(*y) + *h <= int64_t(ry) + rh;
    };
    if (within(pass_x, pass_y, pass_w, pass_h)) return RENDER_PASS_VRAM_ALLOW;
    if (!journal_allowed || !j) return RENDER_PASS_VRAM_REFUSE;
    if (j->count <= 0) return RENDER_PASS_VRAM_JOURNAL;
    const int n = std::min<int>(j->count, RENDER_PASS_JOURNAL_ENTRIES);
    // An area inside one saved entry needs no second copy, as the rollback already restores it.
    for (int i = 0; i < n; i++)
        if (within(j->x[i], j->y[i], j->w[i], j->h[i])) return RENDER_PASS_VRAM_ALLOW;
    if (j->count >= RENDER_PASS_JOURNAL_ENTRIES) return RENDER_PASS_VRAM_REFUSE;
    if (j->count == RENDER_PASS_JOURNAL_ENTRIES - 1) {
        // The last entry saves everything, so every later write lies in it.
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return RENDER_PASS_VRAM_JOURNAL;
}

// The rectangle must also end within the height of the VRAM, as it does after the clipping in
// render_pass_vram_policy. Returns the entry's index, or -1 with the count unchanged.
int render_pass_journal_add(RenderPassJournal *j, const uint16_t *vram, int pitch, int x, int y, int w, int h) {
    if (!j || !vram || w <= 0 || h <= 0 || x < 0 || y < 0 || int64_t(x) + w > pitch) return -1;
    if (j->count < 0 || j->count >= RENDER_PASS_JOURNAL_ENTRIES) return -1;
    const int i = j->count;
    const int64_t words = int64_t(w) * h;
    if (j->capacity[i] < words) {
        void *grown = std::realloc(j->saved[i], size_t(words) * sizeof(uint16_t));
        if (!grown) return -1;
        j->saved[i] = static_cast<uint16_t *>(grown);
        j->capacity[i] = words;
    }
    for (int row = 0; row < h; row++)
        std::memcpy(j->saved[i] + int64_t(row) * w, vram + (int64_t(y) + row) * pitch + x, size_t(w) * 2);
    j->x[i] = x;
    j->y[i] = y;
    j->w[i] = w;
    j->h[i] = h;
    // Raised last, so the rollback never sees a half-filled entry.
    j->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal *j, uint16_t *vram, int pitch) {
    if (!j) return;
    if (vram) {
        // Newest first: where entries overlap, the later one may hold pixels the pass had already
        // written, so the older one must be restored last.
        for (int i = std::min<int>(j->count, RENDER_PASS_JOURNAL_ENTRIES) - 1; i >= 0; i--) {
            const int w = j->w[i];
            for (int row = 0; row < j->h[i]; row++)
                std::memcpy(vram + (int64_t(j->y[i]) + row) * pitch + j->x[i], j->saved[i] + int64_t(row) * w,
                            size_t(w) * 2);
        }
    }
    // The buffers stay allocated for the next pass.
    j->count = 0;
}

void render_pass_journal_free(RenderPassJournal *j) {
    if (!j) return;
    for (int i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; i++) {
        std::free(j->saved[i]);
        j->saved[i] = nullptr;
        // A capacity of 0 makes the next add allocate again, so the journal stays usable.
        j->capacity[i] = 0;
    }
    j->count = 0;
}

} // extern "C"
