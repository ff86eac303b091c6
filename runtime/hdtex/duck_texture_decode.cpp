// Decoding a config.yaml pack's replacements off the render thread: one
// lowered worker per pack, started by the first request, fills a table of
// decodes kept within a byte budget, least recently used out first; a
// preload decodes every replacement up front into pinned decodes that never
// leave. The render thread holds the lock only for table work.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "hdtex/duck_texture_pack_record.h"
#include "hdtex/texture_image.h"
#include "platform/regular_file.h"

using hdtex::DecodeCache;
using hdtex::DecodedImage;
using hdtex::DecodeItem;

namespace duck {
namespace {

// The decoded image of the file, or null: a file of 0 bytes or above
// 64 MiB is not read, and the RGBA must fit the budget.
std::shared_ptr<DecodedImage> decode_file(const std::string &path, uint64_t budget) {
    const std::vector<uint8_t> bytes = psx_read_regular_file(path, kTextureImageMaxEncoded);
    DecodedTextureImage decoded;
    std::string error;
    if (bytes.empty() || !texture_image_decode(bytes.data(), bytes.size(), (size_t)budget, decoded, error))
        return nullptr;
    // The pixels are moved into a shared image, so a holder of the pointer keeps them alive even
    // after the table drops its entry.
    auto image = std::make_shared<DecodedImage>();
    image->pixels = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    return image;
}

// Serves queued dumps before queued decodes; on stop, writes the dumps
// still queued and abandons the decodes.
void worker_main(Worker *w) {
    // Decoding must never take time from the emulation or render threads.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 10);
    // This one lock guards the decode table, both queues and the dump state of the worker.
    DecodeCache &cache = w->cache;
    for (;;) {
        uint64_t number = 0;
        std::string path;
        uint64_t budget = 0;
        {
            std::unique_lock<std::mutex> guard(cache.lock);
            // A waiting dump wakes the worker even while decodes are held. The predicate is tested
            // under the lock, so a wake-up sent before the wait is not lost.
            cache.wake.wait(guard, [&] {
                return cache.stop || !w->dumps.empty() || (!cache.queue.empty() && !cache.held_for_test);
            });
            if (!w->dumps.empty()) {
                const Dump dump = std::move(w->dumps.front());
                w->dumps.pop_front();
                // The dump has left the queue but is not on disk yet; this flag keeps
                // duck_texture_pack_flush_dumps waiting until it is.
                w->writing = true;
                // Taking the dump freed a queue slot, so a render thread blocked on the count can
                // go on. The bytes stay charged until the write ends.
                w->dump_wake.notify_all();
                guard.unlock();
                std::string error;
                // An exception leaving a thread's function would end the whole process, so it is
                // turned into the worker's error text.
                try {
                    error = write_dump(dump);
                } catch (const std::exception &e) {
                    error = *e.what() ? e.what() : "texture dump allocation failed";
                } catch (...) {
                    error = "texture dump allocation failed";
                }
                guard.lock();
                w->writing = false;
                // Released only now, because the image occupied memory throughout the write.
                w->dump_bytes -= dump.image->pixels.size();
                // An empty error also stands for a file that already existed, so dumped counts
                // those as well.
                if (error.empty()) w->dumped++;
                else w->error = std::move(error);
                w->dump_wake.notify_all();
                continue;
            }
            // Tested only once no dump is queued, so stopping still writes the dumps but drops the
            // decodes.
            if (cache.stop) return;
            number = cache.queue.front();
            cache.queue.pop_front();
            auto it = cache.items.find(number);
            if (it == cache.items.end()) continue;
            // The state tells preload to leave this entry alone. Path and budget are copied out
            // because the decode runs without the lock.
            it->second.state = hdtex::kDecoding;
            path = it->second.image_path;
            budget = cache.budget;
        }
        std::shared_ptr<DecodedImage> image;
        try {
            image = decode_file(path, budget);
        } catch (...) {
            image = nullptr;
        }
        std::lock_guard<std::mutex> guard(cache.lock);
        // The table may have changed during the decode, so the entry is looked up again instead of
        // reusing the old iterator.
        auto it = cache.items.find(number);
        if (it == cache.items.end()) continue;
        if (image) {
            const uint64_t size = image->pixels.size();
            w->evictions += hdtex::evict_decode_cache(cache, size);
            // Checked again after evicting, since pinned images stay and the budget may have been
            // lowered during the decode. An image that does not fit falls through to the failed
            // state.
            if (cache.used + size <= cache.budget) {
                it->second.image = std::move(image);
                it->second.bytes = size;
                it->second.state = hdtex::kReady;
                it->second.last_use = ++cache.clock;
                cache.used += size;
                w->completed++;
                continue;
            }
        }
        it->second.state = hdtex::kFailed;
    }
}

} // namespace

// Both callers hold cache.lock, which protects the started flag. If the thread cannot be created
// the flag stays false, and a later call tries again.
void start_worker(DuckTexturePack &pack) {
    hdtex::DecodeCache &cache = pack.worker.cache;
    if (cache.worker_started) return;
    cache.worker = std::thread(worker_main, &pack.worker);
    cache.worker_started = true;
}

// Returns 1 when the image is ready, 0 when it is pending or should be asked for again, and -1
// when it cannot be had. Numbers start at 1 and index entries at number - 1.
int request_decode(DuckTexturePack *pack, uint64_t number) {
    if (!pack || number == 0 || number > pack->entries.size() || pack->entries[number - 1].ambiguous) return -1;
    Worker &w = pack->worker;
    DecodeCache &cache = w.cache;
    try {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.items.find(number);
        if (it != cache.items.end()) {
            // Asking counts as use, which makes a wanted entry a later candidate for eviction.
            it->second.last_use = ++cache.clock;
            return it->second.state == hdtex::kReady ? 1 : it->second.state == hdtex::kFailed ? -1 : 0;
        }
        // Comes after the lookup, so images already in the table are still reported when the
        // budget is 0.
        if (cache.budget == 0) return -1;
        // A full queue is a passing state, so the answer is 0 and no entry is added; the caller
        // can repeat the request.
        if (cache.queue.size() >= hdtex::kMaxQueuedDecodes) return 0;
        // Pinned entries are added to the limit so that a preload does not use up the places for
        // decodes on demand.
        if (cache.items.size() >= kMaxUnpinnedDecodes + w.pinned && !hdtex::evict_least_recent(cache, true)) return 0;
        // Started before the entry is added: if thread creation throws, no entry is left queued
        // with nobody to serve it.
        start_worker(*pack);
        DecodeItem item;
        item.image_path = pack->entries[number - 1].path;
        cache.items.emplace(number, std::move(item));
        cache.queue.push_back(number);
    } catch (...) {
        return -1;
    }
    cache.wake.notify_one();
    return 0;
}

// Never queues anything: an unknown, queued or decoding number gives 0, and request_decode has to
// be called for it. The output is cleared first, so it holds no stale pixels on failure.
int acquire_decoded(DuckTexturePack *pack, uint64_t number, HdTexturePixels *out) {
    if (!out) return -1;
    *out = HdTexturePixels{};
    if (!pack) return -1;
    DecodeCache &cache = pack->worker.cache;
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.items.find(number);
    if (it == cache.items.end()) return 0;
    if (it->second.state == hdtex::kFailed) return -1;
    if (it->second.state != hdtex::kReady || !it->second.image) return 0;
    if (!hdtex::hand_out_pixels(it->second.image, out)) return -1;
    it->second.last_use = ++cache.clock;
    return 1;
}

namespace {

enum ItemStatus : uint8_t { kNotStarted = 0, kDecoded = 1, kFailedItem = 2, kOverCap = 3 };

// During the parallel phase each task touches only the item at its own index, so items need no
// lock. The results enter the table afterwards.
struct PreloadItem {
    uint64_t number = 0;
    std::string path;
    std::shared_ptr<DecodedImage> image;
    uint8_t status = kNotStarted;
};

// Takes `needed` bytes from what the cap leaves, or nothing.
bool reserve(std::atomic<uint64_t> &reserved, uint64_t remaining, uint64_t needed) {
    // Compares by subtraction because current + needed could overflow. With 100 remaining and 40
    // needed, it succeeds while current is at most 60. A failed exchange reloads current, and the
    // test runs again.
    uint64_t current = reserved.load();
    do {
        if (needed > remaining || remaining - needed < current) return false;
    } while (!reserved.compare_exchange_weak(current, current + needed));
    return true;
}

void preload_item(PreloadItem &item, uint64_t decode_budget, uint64_t remaining, std::atomic<uint64_t> &reserved) {
    // Assumed failed until the end, so an early return or an exception leaves the right status.
    item.status = kFailedItem;
    const std::vector<uint8_t> bytes = psx_read_regular_file(item.path, kTextureImageMaxEncoded);
    TextureImageProbe probe;
    std::string error;
    // The probe yields the dimensions without a full decode, so the cap is charged before the
    // pixel memory is allocated.
    if (bytes.empty() || !texture_image_probe(bytes.data(), bytes.size(), (size_t)decode_budget, probe, error)) return;
    // Four bytes a pixel, multiplied in 64 bits: 1024 by 512 needs 2097152 bytes.
    const uint64_t needed = (uint64_t)probe.width * probe.height * 4;
    if (!reserve(reserved, remaining, needed)) {
        item.status = kOverCap;
        return;
    }
    DecodedTextureImage decoded;
    if (!texture_image_decode(bytes.data(), bytes.size(), (size_t)needed, decoded, error) ||
        decoded.rgba.size() != needed) {
        // Gives the reservation back so that other items can still use the room.
        reserved -= needed;
        return;
    }
    auto image = std::make_shared<DecodedImage>();
    image->pixels = std::move(decoded.rgba);
    image->width = decoded.width;
    image->height = decoded.height;
    item.image = std::move(image);
    item.status = kDecoded;
}

} // namespace

// Runs in three steps: list what is not pinned yet under the lock, decode in parallel without it,
// then insert under the lock. Returns 1 when every candidate is pinned, 0 when some are not, and
// -1 on an error or too small a cap.
int preload(DuckTexturePack *pack, uint64_t cap, int threads, HdTexturePreloadStats *stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    if (!pack) return -1;
    HdTexturePreloadStats s{};
    Worker &w = pack->worker;
    DecodeCache &cache = w.cache;
    int rc = -1;
    try {
        std::vector<PreloadItem> items;
        uint64_t pinned_bytes = 0, decode_budget = 0;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            decode_budget = cache.budget;
            for (const auto &it : cache.items)
                if (it.second.pinned) pinned_bytes += it.second.bytes;
            for (size_t i = 0; i < pack->entries.size(); i++) {
                if (pack->entries[i].ambiguous) continue;
                s.candidates++;
                auto it = cache.items.find(i + 1);
                if (it != cache.items.end() && it->second.pinned) s.preloaded++;
                else items.push_back(PreloadItem{i + 1, pack->entries[i].path, nullptr, kNotStarted});
            }
        }
        s.preloaded_bytes = pinned_bytes;
        // The cap covers images pinned by earlier calls too. Nothing is evicted to meet it; the
        // unpinned candidates are just reported as failed.
        if (cap < pinned_bytes) {
            s.failed = s.candidates - s.preloaded;
            if (stats) *stats = s;
            return -1;
        }
        const uint64_t remaining = cap - pinned_bytes;
        std::atomic<uint64_t> reserved{0};
        s.worker_errors = psx_texpreload::run(items.size(), threads, [&](size_t i) {
            preload_item(items[i], decode_budget, remaining, reserved);
        });
        std::lock_guard<std::mutex> guard(cache.lock);
        for (PreloadItem &item : items) {
            if (item.status == kOverCap) s.over_cap++;
            if (item.status != kDecoded) continue;
            auto it = cache.items.find(item.number);
            if (it != cache.items.end()) {
                const DecodeItem &old = it->second;
                // A request may have arrived during the decoding. A queued or decoding entry
                // belongs to the worker, which will write its result there, so the preloaded copy
                // is dropped.
                if (old.pinned || old.state == hdtex::kQueued || old.state == hdtex::kDecoding) continue;
                // The replaced entry's bytes go off before the new ones are added, so used remains
                // the sum of the table.
                cache.used -= old.bytes;
            }
            DecodeItem &d = cache.items[item.number];
            d.state = hdtex::kReady;
            // Pinned bytes count towards used but are not checked against the budget here; cap is
            // their limit.
            d.pinned = true;
            d.image_path = item.path;
            d.bytes = item.image->pixels.size();
            d.image = std::move(item.image);
            d.last_use = ++cache.clock;
            cache.used += d.bytes;
            w.pinned++;
            s.preloaded++;
            s.preloaded_bytes += d.bytes;
        }
        rc = s.preloaded == s.candidates ? 1 : 0;
    } catch (...) {
        rc = -1;
    }
    s.failed = s.candidates - s.preloaded - s.over_cap;
    if (stats) *stats = s;
    return rc;
}

} // namespace duck

// The worker uses members of this object, so it must end before they are destroyed. Stop is set
// under the lock so the worker cannot miss it between testing its condition and sleeping. The join
// lasts until the queued dumps are written.
DuckTexturePack::~DuckTexturePack() {
    hdtex::DecodeCache &cache = worker.cache;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.stop = true;
    }
    cache.wake.notify_all();
    if (cache.worker.joinable()) cache.worker.join();
}

extern "C" void duck_texture_pack_set_decode_budget(DuckTexturePack *pack, uint64_t bytes) {
    if (!pack) return;
    std::lock_guard<std::mutex> guard(pack->worker.cache.lock);
    pack->worker.cache.budget = bytes;
    // Passes 0 because no new image is coming in; this only brings the table down to the new
    // budget.
    pack->worker.evictions += hdtex::evict_decode_cache(pack->worker.cache, 0);
}
