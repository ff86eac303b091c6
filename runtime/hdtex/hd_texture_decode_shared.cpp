// What the decode caches of both pack formats share: the least-recently-used
// choice of what leaves, the shared pixel references handed to the renderer,
// and the thread pool of a preload.
#include <algorithm>
#include <atomic>
#include <new>

#include "hdtex/hd_texture_pack_record.h"

namespace {

// One shared reference handed to a caller through HdTexturePixels.owner.
struct PixelsHolder {
    std::shared_ptr<const hdtex::DecodedImage> image;
};

} // namespace

namespace hdtex {

bool evict_least_recent(DecodeCache &cache, bool failed_too) {
    auto victim = cache.items.end();
    for (auto it = cache.items.begin(); it != cache.items.end(); ++it) {
        const DecodeItem &item = it->second;
        if (item.pinned || !(item.state == kReady || (failed_too && item.state == kFailed))) continue;
        if (victim == cache.items.end() || item.last_use < victim->second.last_use) victim = it;
    }
    if (victim == cache.items.end()) return false;
    cache.used -= victim->second.bytes;
    cache.items.erase(victim);
    return true;
}

uint64_t evict_decode_cache(DecodeCache &cache, uint64_t incoming) {
    uint64_t evicted = 0;
    while (cache.budget < cache.used + incoming && evict_least_recent(cache, false)) evicted++;
    return evicted;
}

bool hand_out_pixels(const std::shared_ptr<const DecodedImage> &image, HdTexturePixels *out) {
    auto *holder = new (std::nothrow) PixelsHolder;
    if (!holder) return false;
    holder->image = image;
    out->pixels = image->pixels.data();
    out->width = image->width;
    out->height = image->height;
    out->stride = image->width * 4;
    out->owner = holder;
    return true;
}

} // namespace hdtex

extern "C" void hd_texture_pixels_release(HdTexturePixels *pixels) {
    if (!pixels) return;
    delete static_cast<PixelsHolder *>(pixels->owner);
    *pixels = HdTexturePixels{};
}

namespace psx_texpreload {

int run(size_t count, int threads, const std::function<void(size_t)> &item) {
    std::atomic<size_t> next{0};
    std::atomic<int> errors{0};
    auto work = [&] {
        for (size_t i; (i = next++) < count;) {
            try {
                item(i);
            } catch (...) {
                errors++;
            }
        }
    };
    const unsigned hw = std::thread::hardware_concurrency();
    size_t helpers = 0;
    if (hw != 0 && count > 1) helpers = std::min<size_t>({hw, (size_t)std::max(threads, 1), count}) - 1;
    std::vector<std::thread> pool;
    for (size_t i = 0; i < helpers; i++) {
        // A helper that cannot be started leaves its share to the others.
        try {
            pool.emplace_back(work);
        } catch (...) {
        }
    }
    work();
    for (std::thread &t : pool) t.join();
    return errors.load();
}

} // namespace psx_texpreload
