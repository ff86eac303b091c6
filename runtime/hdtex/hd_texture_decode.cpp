// The decode cache of an HD pack: on-demand decodes on one low-priority
// worker into a byte budget with least-recently-used eviction, pinned
// images from a parallel preload, and shared pixel references that outlive
// eviction. The renderer only ever takes the lock for a map look-up.
#include <atomic>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "hdtex/hd_texture_pack_record.h"
#include "platform/image_decode.h"
#include "platform/regular_file.h"

using namespace hdtex;

namespace {

// The whole file when it holds 1 byte to 64 MiB, else empty. The open never
// blocks on a FIFO put in place of an image.
std::vector<uint8_t> read_image_file(const std::string &path) { return psx_read_regular_file(path, kMaxImageFileBytes); }

// Reads the declared size before anything is allocated for the pixels: a
// tiny file may declare a huge image. The pack's files are PNGs; sides are
// 1..8192 and the RGBA bytes must fit the budget.
bool probe_image(const std::vector<uint8_t> &bytes, uint64_t budget, int *w, int *h) {
    const PsxImageLimits limits{kPsxImagePng, kMaxImageSide, budget};
    unsigned format = 0;
    std::string error;
    return psx_image_probe(bytes.data(), bytes.size(), limits, *w, *h, format, error);
}

// Decodes to RGBA; null unless the result has the probed size.
std::shared_ptr<DecodedImage> decode_image(const std::vector<uint8_t> &bytes, int w, int h) {
    std::shared_ptr<DecodedImage> image;
    try {
        image = std::make_shared<DecodedImage>();
    } catch (...) {
        return nullptr;
    }
    if (psx_image_decode_probed(bytes.data(), bytes.size(), w, h, image->pixels) != kPsxImageDecoded) return nullptr;
    image->width = (uint32_t)w;
    image->height = (uint32_t)h;
    return image;
}

// Runs until stop is set and holds the raw cache pointer throughout, so the cache must outlive the
// thread. The lock covers taking a key and storing its result, but not the file read or the decode
// between them.
void decode_worker(DecodeCache *cache) {
    // Decoding must never take time from the emulation or render threads.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 10);
    for (;;) {
        uint64_t key = 0;
        std::string path;
        uint64_t budget = 0;
        {
            std::unique_lock<std::mutex> guard(cache->lock);
            // Stop wins over both a filled queue and held_for_test, so keys still queued at
            // shutdown are left undecoded.
            cache->wake.wait(guard, [&] { return cache->stop || (!cache->queue.empty() && !cache->held_for_test); });
            if (cache->stop) return;
            key = cache->queue.front();
            cache->queue.pop_front();
            auto it = cache->items.find(key);
            // A queued key may no longer have an item; there is then nothing to decode for.
            if (it == cache->items.end()) continue;
            it->second.state = kDecoding;
            path = it->second.image_path;
            // Copied with the path so that both can be used after the lock is dropped.
            budget = cache->budget;
        }
        std::shared_ptr<DecodedImage> image;
        try {
            const std::vector<uint8_t> bytes = read_image_file(path);
            int w = 0, h = 0;
            if (probe_image(bytes, budget, &w, &h)) image = decode_image(bytes, w, h);
        } catch (...) {
            image = nullptr;
        }
        std::lock_guard<std::mutex> guard(cache->lock);
        // Looked up again because the map was unlocked during the decode and the item may be gone,
        // in which case the pixels are dropped.
        auto it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        const uint64_t size = image ? image->pixels.size() : 0;
        // Tested against the current budget, not the copy taken earlier, because set_decode_budget
        // may have lowered it during the decode.
        if (image && size <= cache->budget) {
            evict_decode_cache(*cache, size);
            // Eviction may not have made enough room, so the sum is checked before the bytes are
            // charged to used.
            if (cache->budget >= cache->used + size) {
                it->second.image = std::move(image);
                it->second.bytes = size;
                it->second.last_use = ++cache->clock;
                it->second.state = kReady;
                cache->used += size;
                continue;
            }
        }
        // Reached when the read, probe or decode failed and also when the image found no room. The
        // failed item stays in the map, so later requests answer -1 instead of queueing the file
        // again.
        it->second.state = kFailed;
    }
}

// An ambiguous key is treated like an absent one. The pointer refers into the pack's entry map and
// holds only while that entry stays there.
const EntryRecord *usable_entry(const HdTexturePack *pack, uint64_t key) {
    auto it = pack->entries.find(key);
    if (it == pack->entries.end() || it->second.ambiguous) return nullptr;
    return &it->second;
}

} // namespace

// Answers 1 when the pixels are ready, 0 when the caller should ask again later, and -1 when no
// image will come from this request.
extern "C" int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_hash, uint32_t clut_hash) {
    if (!pack) return -1;
    const uint64_t key = make_key(texture_hash, clut_hash);
    const EntryRecord *entry = usable_entry(pack, key);
    if (!entry) return -1;
    DecodeCache &cache = pack->cache;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.items.find(key);
        if (it != cache.items.end()) {
            if (it->second.state == kReady) {
                it->second.last_use = ++cache.clock;
                return 1;
            }
            return it->second.state == kFailed ? -1 : 0;
        }
        if (cache.budget == 0) return -1;
        // No item is recorded when the queue is full, so the same key can be queued by a later
        // request.
        if (cache.queue.size() >= kMaxQueuedDecodes) return 0;
        DecodeItem item;
        item.image_path = entry->image_path;
        cache.items.emplace(key, std::move(item));
        cache.queue.push_back(key);
        // The thread starts with the first queued decode, so a pack that never gets this far has
        // no worker. The flag is tested under the lock, which keeps two callers from starting two
        // threads.
        if (!cache.worker_started) {
            cache.worker = std::thread(decode_worker, &cache);
            cache.worker_started = true;
        }
    }
    cache.wake.notify_all();
    return 0;
}

// Never queues anything: a key nobody requested gives 0, just like one still being decoded.
extern "C" int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_hash, uint32_t clut_hash,
                                               HdTexturePixels *out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!pack) return -1;
    DecodeCache &cache = pack->cache;
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.items.find(make_key(texture_hash, clut_hash));
    if (it == cache.items.end()) return 0;
    if (it->second.state == kFailed) return -1;
    if (it->second.state != kReady || !it->second.image) return 0;
    if (!hand_out_pixels(it->second.image, out)) return -1;
    it->second.last_use = ++cache.clock;
    return 1;
}

// Shrinking the budget evicts at once, with no incoming image to make room for. A budget of 0
// makes requests for keys without an item answer -1.
extern "C" void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> guard(pack->cache.lock);
    pack->cache.budget = bytes;
    evict_decode_cache(pack->cache, 0);
}

namespace {

// Failed is the starting status, so a job that never finishes is counted as failed.
enum JobStatus : uint8_t { kJobFailed, kJobOverCap, kJobLoaded };

struct PreloadJob {
    uint64_t key = 0;
    std::string path;
    std::shared_ptr<DecodedImage> image;
    uint8_t status = kJobFailed;
};

// Jobs run in parallel, each touching only its own element of jobs; reserved is the one field they
// all modify, hence atomic.
struct PreloadRun {
    std::vector<PreloadJob> jobs;
    uint64_t remaining_budget = 0;
    uint64_t decode_budget = 0;
    int worker_errors = 0;
    std::atomic<uint64_t> reserved{0};
};

// Comparing with limit - bytes avoids overflow in a sum. With limit 100 and 70 reserved, 40 is
// refused because 70 > 60, while 30 fits exactly. A failed exchange reloads current, so the limit
// is tested afresh each round.
bool reserve(std::atomic<uint64_t> &reserved, uint64_t limit, uint64_t bytes) {
    uint64_t current = reserved.load();
    do {
        if (bytes > limit || current > limit - bytes) return false;
    } while (!reserved.compare_exchange_weak(current, current + bytes));
    return true;
}

void preload_one(PreloadRun &run, PreloadJob &job) {
    job.status = kJobFailed;
    const std::vector<uint8_t> bytes = read_image_file(job.path);
    int w = 0, h = 0;
    if (!probe_image(bytes, run.decode_budget, &w, &h)) return;
    const uint64_t size = (uint64_t)w * (uint64_t)h * 4;
    // Space is claimed before decoding, so parallel jobs cannot together exceed the limit. A 1024
    // by 512 image claims 2,097,152 bytes.
    if (!reserve(run.reserved, run.remaining_budget, size)) {
        job.status = kJobOverCap;
        return;
    }
    job.image = decode_image(bytes, w, h);
    if (!job.image) {
        // Gives the claim back for jobs that have yet to reserve.
        run.reserved -= size;
        return;
    }
    job.status = kJobLoaded;
}

} // namespace

// Works in three steps: list the jobs under the lock, decode them without it, then store the
// results under it again. Lookups are therefore not blocked while files are decoded.
extern "C" int hd_texture_pack_preload(HdTexturePack *pack, uint64_t budget_bytes, int threads,
                                       HdTexturePreloadStats *stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    if (!pack) return -1;
    HdTexturePreloadStats s{};
    try {
        DecodeCache &cache = pack->cache;
        PreloadRun run;
        uint64_t pinned_bytes = 0;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            for (const auto &item : cache.items)
                if (item.second.pinned) pinned_bytes += item.second.bytes;
            for (const auto &entry : pack->entries) {
                if (entry.second.ambiguous) continue;
                s.candidates++;
                auto it = cache.items.find(entry.first);
                // Images pinned by an earlier preload count as loaded, and their bytes count
                // against budget_bytes.
                if (it != cache.items.end() && it->second.pinned) {
                    s.preloaded++;
                    continue;
                }
                run.jobs.push_back(PreloadJob{entry.first, entry.second.image_path, nullptr, kJobFailed});
            }
            run.decode_budget = cache.budget;
        }
        s.preloaded_bytes = pinned_bytes;
        // Must come before the subtraction below, which is unsigned and would wrap.
        if (budget_bytes < pinned_bytes) {
            s.failed = s.candidates - s.preloaded;
            if (stats) *stats = s;
            return -1;
        }
        run.remaining_budget = budget_bytes - pinned_bytes;
        run.worker_errors = psx_texpreload::run(run.jobs.size(), threads,
                                                [&run](size_t i) { preload_one(run, run.jobs[i]); });

        std::lock_guard<std::mutex> guard(cache.lock);
        for (PreloadJob &job : run.jobs) {
            if (job.status == kJobOverCap) {
                s.over_cap++;
                continue;
            }
            if (job.status != kJobLoaded) continue;
            auto it = cache.items.find(job.key);
            if (it != cache.items.end()) {
                const DecodeItem &old = it->second;
                // The worker still has to store its result in a queued or decoding item, so that
                // item is left alone and lands in the failed count.
                if (old.pinned || old.state == kQueued || old.state == kDecoding) continue;
                // Pinned bytes are not charged to used, so an image that becomes pinned gives its
                // share back to the decode budget.
                if (old.state == kReady) cache.used -= old.bytes;
            }
            DecodeItem &item = cache.items[job.key];
            item.state = kReady;
            item.pinned = true;
            item.image_path = job.path;
            // The size has to be read before the next line moves the image out of the job.
            item.bytes = job.image->pixels.size();
            item.image = std::move(job.image);
            item.last_use = ++cache.clock;
            s.preloaded++;
            s.preloaded_bytes += item.bytes;
        }
        s.worker_errors = run.worker_errors;
        // Whatever is neither loaded nor over the cap: 10 candidates with 6 loaded and 3 over the
        // cap leave 1 failed.
        s.failed = s.candidates - s.preloaded - s.over_cap;
        if (stats) *stats = s;
        // A pack with no candidates also gives 1, since 0 equals 0.
        return s.preloaded == s.candidates ? 1 : 0;
    } catch (...) {
        s.failed = s.candidates - s.preloaded - s.over_cap;
        if (stats) *stats = s;
        return -1;
    }
}
