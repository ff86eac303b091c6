// HD FMV replacement at run time: the pack loaded on the first lookup, the
// match of each picture against the movies' signatures (a tracking pass
// near the last match, else a scan of every movie over the vertical
// shifts), the movie clock between matches, and the decode cache that six
// "psx-fmv-hd" workers fill ahead of the frame shown. One mutex guards the
// cache and the output buffer; the movies are read-only while workers run.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fmvhd/fmv_hd.h"
#include "platform/image_decode.h"
#include "platform/regular_file.h"
#include "psx_env.h"

using namespace fmvhd;

namespace {

// The window of 28 leaves four of the 32 entries for frames just before the wanted one, which
// deliver falls back on while the wanted one is still decoding.
constexpr int kEntries = 32, kWorkers = 6, kAhead = 28;
// Charged for cached RGBA pixels and for decodes in progress; the copy in S.out is not counted. A
// 1920x1080 frame takes 8294400 bytes, so 32 of them (265420800) still fit into 268435456.
constexpr uint64_t kPixelBudget = 256ull << 20;
constexpr uint64_t kIndexBudget = 64ull << 20;
// Larger than kGiveUp and both accept limits, so a search that compared nothing can neither be
// accepted nor go on to further shifts.
constexpr uint32_t kNoDistance = UINT32_MAX;
// Shifts tried by the scan, added to the movie's remembered one.
constexpr int kShifts[] = {0, -8, 8, -16, 16, -4, 4};
// Limits on signature_distance, lower being more alike. Tracking accepts up to 14 because its few
// candidate frames are already plausible; a scan over whole movies needs 9 or less.
constexpr uint32_t kScanAccept = 9, kTrackAccept = 14, kGiveUp = 27, kGoodEnough = 4;

// An entry goes from requested to decoding, then to ready or failed. Requested and decoding
// entries are not evicted. A failed one keeps its movie and frame, so the same file is not decoded
// again until the entry is reused.
enum : int { kEmpty = 0, kRequested = 1, kReady = 2, kFailed = 3, kDecoding = 4 };

struct Movie {
    std::string dir;
    Index ix;
    int shift = 0; // of the last good match
};

// The stamp is renewed each time the frame is asked for and decides eviction; the request number
// is set once and decides decoding order. The bytes are what the entry holds of the pixel budget,
// 0 unless it is ready.
struct Entry {
    int movie = -1;
    uint32_t frame = 0;
    int state = kEmpty;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    uint64_t stamp = 0, bytes = 0, request = 0;
};

// match reads the current-match fields without the mutex, so lookup, tracking reset and shutdown
// have to come from one thread. Workers touch the cache, the budget and the movies' folder names.
struct State {
    int init = 0, enabled = 0;
    std::vector<Movie> movies;
    std::mutex mu;
    std::condition_variable cv;
    Entry cache[kEntries];
    bool stop = false;
    uint64_t pixel_bytes = 0, clock = 0, requests = 0;
    std::vector<std::thread> workers;
    // The frame last handed out.
    std::vector<uint8_t> out;
    int out_w = 0, out_h = 0, out_movie = -1;
    uint32_t out_frame = 0, serial = 0;
    // The current match.
    int cur_movie = -1, cur_frame = -1;
    uint64_t match_cycle = 0;
    uint32_t match_serial = 0;
    bool have_prev = false;
    FmvHdTiming prev{};
    // Diagnostics (written by the lookup under the mutex).
    int last_w = 0, last_h = 0, last_best_frame = -1;
    uint32_t last_best_dist = kNoDistance;
    FmvHdTiming last{};
    std::atomic<uint64_t> queries{0}, hd_frames{0}, misses{0};
    // Workers still running at exit are stopped before the state goes.
    ~State() {
        {
            std::lock_guard<std::mutex> lk(mu);
            stop = true;
        }
        cv.notify_all();
        // Destroying a std::thread that is still joinable ends the program, and the workers use
        // the mutex and the condition variable, which are destroyed right after this body.
        for (std::thread &t : workers)
            if (t.joinable()) t.join();
    }
};
State S;

std::vector<uint8_t> read_whole(const std::string &path) { return psx_read_regular_file(path, kMaxFileBytes); }

// ---- decode workers ---------------------------------------------------------

// The frame's bytes and the one format its name allows.
std::vector<uint8_t> read_frame_file(const std::string &dir, uint32_t frame, unsigned &format) {
    char name[64];
    std::snprintf(name, sizeof name, "/frames/%06u.jpg", frame);
    std::vector<uint8_t> bytes = read_whole(dir + name);
    format = kPsxImageJpeg;
    // The PNG is tried only when the JPEG is missing, unreadable or empty. Frame 42 is looked for
    // as /frames/000042.jpg, then /frames/000042.png.
    if (!bytes.empty()) return bytes;
    std::snprintf(name, sizeof name, "/frames/%06u.png", frame);
    format = kPsxImagePng;
    return read_whole(dir + name);
}

// Decodes one frame into RGBA within the pixel budget; false when the
// file, its size or the budget does not allow it (nothing is then held).
bool decode_frame(const std::string &dir, uint32_t frame, std::vector<uint8_t> &pixels, int &w, int &h,
                  uint64_t &reserved) {
    reserved = 0;
    unsigned format = 0;
    const std::vector<uint8_t> bytes = read_frame_file(dir, frame, format);
    const PsxImageLimits limits{format, 8192, kPixelBudget};
    unsigned found = 0;
    std::string error;
    if (!psx_image_probe(bytes.data(), bytes.size(), limits, w, h, found, error)) return false;
    // Widened before multiplying, so the product cannot overflow an int.
    const uint64_t need = (uint64_t)w * (uint64_t)h * 4;
    {
        std::lock_guard<std::mutex> lk(S.mu);
        // Checked and charged in one locked step, before the pixels are allocated; otherwise
        // several workers could each see room for the same bytes.
        if (S.pixel_bytes + need > kPixelBudget) return false;
        S.pixel_bytes += need;
    }
    // Reported before decoding, so that when the decode fails the worker still knows how much to
    // give back.
    reserved = need;
    return psx_image_decode_probed(bytes.data(), bytes.size(), w, h, pixels) == kPsxImageDecoded;
}

// The mutex must be held. Picks the lowest request number, and since deliver asks in ascending
// order, the wanted frame is decoded before those ahead of it.
Entry *next_request() {
    Entry *pick = nullptr;
    for (Entry &e : S.cache)
        if (e.state == kRequested && (!pick || e.request < pick->request)) pick = &e;
    return pick;
}

void worker_main() {
    pthread_setname_np(pthread_self(), "psx-fmv-hd");
    std::unique_lock<std::mutex> lk(S.mu);
    for (;;) {
        Entry *e = nullptr;
        // The predicate is tested before sleeping, so a request made while all workers were busy
        // is still found although its notification woke nobody. With stop set, e may be null,
        // hence the return first.
        S.cv.wait(lk, [&] { return S.stop || (e = next_request()) != nullptr; });
        if (S.stop) return;
        e->state = kDecoding;
        const int movie = e->movie;
        const uint32_t frame = e->frame;
        // Copied under the lock, since file reading and decoding run without it so that lookups
        // are not held up.
        const std::string dir = S.movies[(size_t)movie].dir;
        lk.unlock();
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        uint64_t reserved = 0;
        const bool ok = decode_frame(dir, frame, pixels, w, h, reserved);
        lk.lock();
        // The pointer stays valid across the unlocked part because the cache is a fixed array. The
        // entry is filled only if it still stands for the same decode; its charge then passes to
        // the entry.
        if (ok && !S.stop && e->movie == movie && e->frame == frame && e->state == kDecoding) {
            e->pixels = std::move(pixels);
            e->w = w;
            e->h = h;
            e->bytes = reserved;
            e->state = kReady;
        } else {
            // Covers failure, shutdown and a changed entry alike; reserved is 0 when decode_frame
            // stopped before charging.
            S.pixel_bytes -= reserved;
            if (e->movie == movie && e->frame == frame && e->state == kDecoding) e->state = kFailed;
        }
    }
}

// The mutex must be held and the entry must not be decoding. The swap releases the vector's memory
// itself, so the budget matches what is really allocated.
void free_entry(Entry &e) {
    S.pixel_bytes -= e.bytes;
    std::vector<uint8_t>().swap(e.pixels);
    e = Entry{};
}

// Call without the mutex: a waiting worker must take it again to see stop, so joining under it
// would deadlock. A worker in mid-decode finishes that frame first. Stop stays set until
// initialise or shutdown clears it.
void stop_workers() {
    {
        std::lock_guard<std::mutex> lk(S.mu);
        S.stop = true;
    }
    S.cv.notify_all();
    for (std::thread &t : S.workers)
        if (t.joinable()) t.join();
    S.workers.clear();
}

// ---- initialisation -----------------------------------------------------------

void load_pack() {
    char root[1024];
    if (!fmv_hd_pack_root(root, sizeof root)) return;
    const std::vector<uint8_t> list = read_whole(std::string(root) + "/liste.txt");
    if (list.empty()) return;
    const char *legacy_env = psx_env_value("PSX_FMV_HD_LEGACY");
    const bool legacy = legacy_env && std::strcmp(legacy_env, "1") == 0;
    uint64_t index_bytes = 0;
    for (const std::string &name : parse_list((const char *)list.data(), list.size())) {
        // Counts the movies loaded, not the names listed, so unreadable folders do not use up
        // places.
        if ((int)S.movies.size() >= kMaxMovies) break;
        Movie m;
        m.dir = std::string(root) + "/" + name;
        if (m.dir.size() >= 1024) continue;
        const std::vector<uint8_t> bytes = read_whole(m.dir + "/index.bin");
        std::string why;
        if (bytes.empty() || !parse_index(bytes.data(), bytes.size(), legacy, m.ix, why)) continue;
        // Skips only this movie; a smaller one later in the list may still fit the index budget.
        if (index_bytes + m.ix.bytes() > kIndexBudget) continue;
        index_bytes += m.ix.bytes();
        S.movies.push_back(std::move(m));
    }
}

void initialise() {
    // Set before loading, so a missing or empty pack is not looked for again on each picture, only
    // after a shutdown.
    S.init = 1;
    load_pack();
    if (S.movies.empty()) return;
    S.stop = false;
    for (Entry &e : S.cache) e = Entry{};
    try {
        // The movies must be complete by now: workers index the vector, and a later push_back
        // could move its elements under them.
        for (int i = 0; i < kWorkers; i++) S.workers.emplace_back(worker_main);
    } catch (...) {
        // If a thread cannot be started, those already running are joined before the movies go,
        // and enabled stays 0, so lookups return 0.
        stop_workers();
        S.movies.clear();
        return;
    }
    S.enabled = 1;
}

// ---- matching ---------------------------------------------------------------------

struct Best {
    int movie = -1, frame = -1, shift = 0;
    uint32_t dist = kNoDistance;
};

// The signature frames of a version 3 movie that may be compared: none
// outside its sector range, else the one whose timeline window holds the
// delivered sector.
bool timeline_window(const Index &ix, const FmvHdTiming &t, int &lo, int &hi) {
    // Without a timeline the caller's frame range stands as it is.
    if (!ix.has_timeline()) return true;
    if (t.stream_sector < ix.first_sector || t.stream_sector > ix.last_sector) return false;
    if (t.delivered_sector < 0) return false;
    const uint32_t d = (uint32_t)t.delivered_sector;
    // Needs an ascending timeline. With sectors 100, 110, 120 and 115 delivered, the first larger
    // one is 120 at index 2, so j is 1; sector 99 comes before every window and matches nothing.
    const auto it = std::upper_bound(ix.timeline.begin(), ix.timeline.end(), d);
    if (it == ix.timeline.begin()) return false;
    const int j = (int)(it - ix.timeline.begin()) - 1;
    // Narrows the caller's range instead of replacing it, so while tracking, a timeline frame
    // outside the tracked range leaves nothing to compare.
    lo = std::max(lo, j);
    hi = std::min(hi, j);
    return lo <= hi;
}

// The lowest distance of one movie over frames lo..hi and the given shifts.
Best search_movie(int m, const uint32_t *px, int w, int h, int vis, const FmvHdTiming &t, int lo, int hi,
                  const int *shifts, int nshifts, std::vector<uint8_t> &grid, Best &overall) {
    const Movie &mv = S.movies[(size_t)m];
    const Index &ix = mv.ix;
    Best b;
    b.movie = m;
    if (!timeline_window(ix, t, lo, hi)) return b;
    const size_t cells = (size_t)ix.grid_w * ix.grid_h;
    grid.resize(cells);
    for (int k = 0; k < nshifts; k++) {
        // The remembered shift is tried first. A distance above 27 there means a different
        // picture, and one of 4 or less is good enough; only values between them are worth the
        // other shifts.
        if (k > 0 && (b.dist > kGiveUp || b.dist <= kGoodEnough)) break;
        const int shift = mv.shift + shifts[k];
        if (!picture_signature(ix, px, w, h, vis, shift, grid.data())) continue;
        for (int j = lo; j <= hi; j++) {
            // Signatures lie one after another: with a 16x12 grid a frame has 192 bytes and frame
            // 5 starts at byte 960.
            const uint32_t d = signature_distance(grid.data(), ix.signatures.data() + cells * (size_t)j, cells);
            if (d < b.dist) {
                b.dist = d;
                b.frame = j;
                b.shift = shift;
            }
            // Kept across movies and whether or not the match is accepted, so the diagnostics show
            // how close a miss was.
            if (d < overall.dist) {
                overall.dist = d;
                overall.frame = j;
            }
        }
    }
    return b;
}

// An accepted movie keeps its shift for the next search, whether or not it
// wins. Only the lookup writes shifts; the debug JSON reads them locked.
void accept(const Best &b, Best &best) {
    best = b;
    std::lock_guard<std::mutex> lk(S.mu);
    S.movies[(size_t)b.movie].shift = b.shift;
}

// Takes the mutex through accept, so it must be called without it.
Best match(const uint32_t *px, int w, int h, int vis, const FmvHdTiming &t, Best &overall) {
    std::vector<uint8_t> grid;
    Best best;
    if (S.cur_movie >= 0) {
        const Index &ix = S.movies[(size_t)S.cur_movie].ix;
        // From frame 2 this searches 0 to 18; the upper end stops at the movie's last frame.
        const int lo = std::max(0, S.cur_frame - 3), hi = std::min((int)ix.frames - 1, S.cur_frame + 16);
        const int none = 0;
        const Best b = search_movie(S.cur_movie, px, w, h, vis, t, lo, hi, &none, 1, grid, overall);
        if (b.frame >= 0 && b.dist <= kTrackAccept) accept(b, best);
    }
    if (best.movie >= 0) return best;
    for (int m = 0; m < (int)S.movies.size(); m++) {
        const Best b = search_movie(m, px, w, h, vis, t, 0, (int)S.movies[(size_t)m].ix.frames - 1, kShifts,
                                    (int)(sizeof kShifts / sizeof kShifts[0]), grid, overall);
        // Strictly lower, so on equal distances the movie listed first wins.
        if (b.frame >= 0 && b.dist < best.dist && b.dist <= kScanAccept) accept(b, best);
    }
    return best;
}

// The mutex must be held. The movies keep their shifts, so the next scan starts from the last good
// ones.
void reset_match() {
    S.cur_movie = -1;
    S.cur_frame = -1;
    S.match_cycle = 0;
}

// ---- delivery ---------------------------------------------------------------------

Entry *find_entry(int movie, uint32_t frame) {
    for (Entry &e : S.cache)
        if (e.state != kEmpty && e.movie == movie && e.frame == frame) return &e;
    return nullptr;
}

void request(int movie, uint32_t frame) {
    // A frame already known in any state, failed included, is only renewed, which keeps the frames
    // of the current window from being evicted first.
    if (Entry *e = find_entry(movie, frame)) {
        e->stamp = ++S.clock;
        return;
    }
    Entry *victim = nullptr;
    for (Entry &e : S.cache) {
        if (e.state == kRequested || e.state == kDecoding) continue;
        // Takes the first empty entry, else the ready or failed one with the oldest stamp. When
        // all 32 are requested or decoding, the request is dropped and a later lookup asks again.
        if (!victim || e.state == kEmpty || (victim->state != kEmpty && e.stamp < victim->stamp)) victim = &e;
        if (victim->state == kEmpty) break;
    }
    if (!victim) return;
    free_entry(*victim);
    victim->movie = movie;
    victim->frame = frame;
    victim->state = kRequested;
    victim->stamp = ++S.clock;
    victim->request = ++S.requests;
    S.cv.notify_one();
}

// Under the mutex: asks for the wanted frame and the next ones, then hands
// out the wanted frame or the nearest earlier ready one.
int deliver(int movie, uint32_t wanted, FmvHdFrame *out) {
    const Index &ix = S.movies[(size_t)movie].ix;
    // 64-bit, so that neither the total nor the window's end wraps near the movie's end.
    const uint64_t total = (uint64_t)ix.hd_per_frame * ix.frames;
    for (uint64_t f = wanted; f < total && f < (uint64_t)wanted + kAhead; f++) request(movie, (uint32_t)f);
    // Goes back up to two signature frames. With 4 HD frames per signature frame and 42 wanted, it
    // tries 42 down to 35; the second loop condition stops at frame 0.
    const uint64_t reach = 2ull * ix.hd_per_frame;
    Entry *ready = nullptr;
    for (uint64_t back = 0; back < reach && back <= wanted; back++) {
        Entry *e = find_entry(movie, wanted - (uint32_t)back);
        if (e && e->state == kReady) {
            ready = e;
            break;
        }
    }
    if (!ready) return 0;
    // Copied out so that the caller's pixels survive the eviction of the entry. The same frame
    // again skips the copy and keeps its serial, which tells the caller that nothing changed.
    if (!(S.out_movie == movie && S.out_frame == ready->frame && !S.out.empty())) {
        S.out.assign(ready->pixels.begin(), ready->pixels.end());
        S.out_w = ready->w;
        S.out_h = ready->h;
        S.out_movie = movie;
        S.out_frame = ready->frame;
        S.serial++;
    }
    if (out) *out = FmvHdFrame{S.out.data(), S.out_w, S.out_h, S.serial};
    S.hd_frames.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

} // namespace

extern "C" int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int visible_width,
                                 const FmvHdTiming *timing, FmvHdFrame *out) {
    if (!pixels || width < 1 || height < 1 || width > 16384 || height > 16384) return 0;
    if (!S.init) initialise();
    if (!S.enabled) return 0;
    const int vis = visible_width >= 1 && visible_width < width ? visible_width : width;
    const FmvHdTiming t = timing ? *timing : FmvHdTiming{};
    S.queries.fetch_add(1, std::memory_order_relaxed);
    // A new epoch or stream, or a clock running backwards, drops the match. That forces a full
    // scan, and the next match restarts match_cycle, so the subtraction below cannot wrap.
    const bool continues = S.have_prev && S.prev.epoch == t.epoch && S.prev.stream_generation == t.stream_generation &&
                           t.guest_cycle >= S.prev.guest_cycle && t.counter >= S.prev.counter;
    if (!continues) {
        std::lock_guard<std::mutex> lk(S.mu);
        reset_match();
    }
    S.prev = t;
    S.have_prev = true;
    Best overall;
    const Best b = match(pixels, width, height, vis, t, overall);
    std::lock_guard<std::mutex> lk(S.mu);
    S.last_w = width;
    S.last_h = height;
    S.last_best_dist = overall.dist;
    S.last_best_frame = overall.frame;
    S.last = t;
    if (b.movie < 0) {
        S.misses.fetch_add(1, std::memory_order_relaxed);
        reset_match();
        return 0;
    }
    const Movie &mv = S.movies[(size_t)b.movie];
    // The movie clock restarts only for another frame or a new decode. The same picture presented
    // again keeps its start, so guest time moves on through its sub-frames.
    if (b.movie != S.cur_movie || b.frame != S.cur_frame || t.decode_serial != S.match_serial)
        S.match_cycle = t.guest_cycle;
    S.cur_movie = b.movie;
    S.cur_frame = b.frame;
    S.match_serial = t.decode_serial;
    // With 4 HD frames per signature frame, match 10 and sub-frame 2 give HD frame 42.
    const uint32_t wanted = mv.ix.hd_per_frame * (uint32_t)b.frame + sub_frame(mv.ix, t.guest_cycle - S.match_cycle);
    return deliver(b.movie, wanted, out);
}

extern "C" void gpu_fmv_hd_reset_tracking(void) {
    if (!S.enabled) return;
    std::lock_guard<std::mutex> lk(S.mu);
    reset_match();
}

extern "C" void gpu_fmv_hd_shutdown(void) {
    // Before the lock and before the movies are cleared, since workers need both. The serial is
    // not reset, so frames after a new start do not repeat earlier numbers.
    stop_workers();
    std::lock_guard<std::mutex> lk(S.mu);
    for (Entry &e : S.cache) free_entry(e);
    S.movies.clear();
    std::vector<uint8_t>().swap(S.out);
    S.out_w = S.out_h = 0;
    S.out_movie = -1;
    S.pixel_bytes = 0;
    S.init = S.enabled = 0;
    S.stop = false;
    S.have_prev = false;
    reset_match();
}

// Reads atomics without the mutex, so the three values may come from slightly different moments.
extern "C" void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses) {
    if (hd_frames) *hd_frames = S.hd_frames.load(std::memory_order_relaxed);
    if (queries) *queries = S.queries.load(std::memory_order_relaxed);
    if (misses) *misses = S.misses.load(std::memory_order_relaxed);
}

extern "C" int gpu_fmv_hd_debug_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::lock_guard<std::mutex> lk(S.mu);
    const int dy = S.cur_movie >= 0 ? S.movies[(size_t)S.cur_movie].shift : 0;
    const int n = std::snprintf(
        buf, size,
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        S.init, S.enabled, (int)S.movies.size(), (unsigned long long)S.queries.load(),
        (unsigned long long)S.hd_frames.load(), (unsigned long long)S.misses.load(), S.last_w, S.last_h,
        S.last_best_dist, S.last_best_frame, S.cur_movie, dy, (unsigned long long)S.last.guest_cycle,
        (unsigned long long)S.last.epoch, (unsigned long long)S.last.stream_generation, S.last.stream_sector,
        S.last.delivered_sector, S.last.decode_serial);
    // snprintf returns the length the whole text needs, so n equal to size already means that the
    // last character was cut off.
    if (n < 0 || (size_t)n >= size) {
        buf[0] = 0;
        return 0;
    }
    return n;
}
