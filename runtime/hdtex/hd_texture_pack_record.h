// The HD texture pack record and the operations its sources share: layout
// and loading (hd_texture_pack.cpp), upload tracking and the "HDT1" blob
// (hd_texture_tracking.cpp), the decode cache (hd_texture_decode.cpp) and
// matching (hd_texture_match.cpp). Not for callers of the pack.
#ifndef PSX_HD_TEXTURE_PACK_RECORD_H
#define PSX_HD_TEXTURE_PACK_RECORD_H

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hdtex/hd_texture_pack.h"

namespace hdtex {

constexpr uint32_t kVramWidth = 1024;
constexpr uint32_t kVramHeight = 512;
constexpr int kIndexColumns = 32; // 32x32-word cells over the VRAM
constexpr int kIndexRows = 16;
constexpr uint64_t kDefaultDecodeBudget = 67108864;
constexpr uint64_t kMaxImageFileBytes = 67108864;
constexpr uint32_t kMaxImageSide = 8192;
constexpr size_t kMaxQueuedDecodes = 32;

struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A still-intact piece of an upload: its place in VRAM (never wrapping) and
// where its top-left word lies in the upload's own data.
struct Fragment {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t src_x = 0, src_y = 0;
};

struct Upload {
    uint64_t serial = 0;
    uint32_t hash = 0;
    uint32_t packed_size = 0; // height << 16 | width
    Rect bounds;
    std::vector<Fragment> fragments;
    std::vector<uint16_t> cells;
};

struct EntryRecord {
    uint32_t texture_hash = 0;
    uint32_t clut_hash = 0;
    std::string image_path;
    std::string name;
    bool ambiguous = false;
};

struct DecodedImage {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
};

enum DecodeState : uint32_t { kQueued = 0, kDecoding = 1, kReady = 2, kFailed = 3 };

struct DecodeItem {
    uint32_t state = kQueued;
    std::string image_path;
    std::shared_ptr<const DecodedImage> image;
    uint64_t bytes = 0;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct DecodeCache {
    std::mutex lock;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = kDefaultDecodeBudget;
    uint64_t used = 0;
    uint64_t clock = 0;
    bool worker_started = false;
    bool stop = false;
    // Tests only: the worker takes nothing from the queue while set, so a
    // test can see the queue as the renderer left it.
    bool held_for_test = false;
};

// Shared by both pack formats' decode caches (hd_texture_decode_shared.cpp),
// all under the cache's lock. The least recently used item that is ready
// (or failed, when failed_too) and not pinned leaves; false when none does.
bool evict_least_recent(DecodeCache &cache, bool failed_too);
// Evicts ready, unpinned items, oldest use first, until `incoming` more
// bytes fit the budget or nothing is left to evict; how many left.
uint64_t evict_decode_cache(DecodeCache &cache, uint64_t incoming);
// Fills out with a new shared reference to the image (released through
// hd_texture_pixels_release); false when it cannot be made.
bool hand_out_pixels(const std::shared_ptr<const DecodedImage> &image, HdTexturePixels *out);

} // namespace hdtex

namespace psx_texpreload {
// Runs item(i) for every i below count on min(hardware threads,
// max(threads, 1)) threads, the caller's included (only the caller when the
// platform reports no hardware threads). An item that throws is counted and
// the run goes on; returns that count once every thread has joined.
int run(size_t count, int threads, const std::function<void(size_t)> &item);
} // namespace psx_texpreload

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, hdtex::EntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 0;
    uint64_t numeric_images = 0;
    uint64_t ambiguous = 0;
    uint64_t hash_list_entries = 0;
    uint64_t next_serial = 1;
    std::vector<hdtex::Upload> uploads;
    std::array<std::vector<uint64_t>, hdtex::kIndexColumns * hdtex::kIndexRows> cells;
    std::unordered_map<uint64_t, size_t> upload_map; // serial -> position in uploads
    hdtex::Rect tracked_bounds;
    hdtex::DecodeCache cache;

    HdTexturePack() = default;
    HdTexturePack(const HdTexturePack &) = delete;
    HdTexturePack &operator=(const HdTexturePack &) = delete;
    // Stops and joins the decode worker before the members go.
    ~HdTexturePack();
};

namespace hdtex {

inline uint64_t make_key(uint32_t texture_hash, uint32_t clut_hash) {
    return (uint64_t)texture_hash << 32 | clut_hash;
}

// The VRAM pieces of a rectangle that may run past the right or bottom edge,
// in the order: inside, horizontal wrap, vertical wrap, both. Empty for a
// width outside 1..1024 or a height outside 1..512.
std::vector<Fragment> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
bool overlaps(const Fragment &f, const Rect &r);
void subtract_fragment(const Fragment &f, const Rect &r, std::vector<Fragment> &out);
Rect fragment_bounds(const std::vector<Fragment> &fragments);
// Merges b into the running box a by the rule fragment_bounds uses.
void merge_bounds(Rect &a, const Rect &b);
// Grid cell of a 32x32-word tile: column + row * 32.
uint16_t upload_index_cell(uint32_t column, uint32_t row);
void upload_index_add(HdTexturePack &pack, size_t position);
void upload_index_remove(HdTexturePack &pack, Upload &upload);
std::vector<uint64_t> upload_index_collect(const HdTexturePack &pack, const std::vector<Fragment> &rects);
void upload_index_rebuild(HdTexturePack &pack);
void upload_index_clear(HdTexturePack &pack);

} // namespace hdtex

#endif
