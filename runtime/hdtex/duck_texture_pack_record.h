// The config.yaml texture pack record and what its sources share: names and
// hashes (duck_texture_names.cpp), the config.yaml reader
// (duck_texture_config.cpp), loading and the built-in calls
// (duck_texture_load.cpp), and the decode worker with preload
// (duck_texture_decode.cpp). Not for callers of the pack.
#ifndef PSX_DUCK_TEXTURE_PACK_RECORD_H
#define PSX_DUCK_TEXTURE_PACK_RECORD_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hdtex/duck_texture_pack.h"
#include "hdtex/hd_texture_pack_record.h"

namespace duck {

constexpr size_t kMaxEntries = 262144;
constexpr size_t kMaxFiles = 262144;
constexpr uint64_t kMaxScanEntries = 1048576;
constexpr int kMaxNesting = 16;
constexpr size_t kNameMax = 192;
constexpr uint64_t kMaxConfigBytes = 1048576;
constexpr size_t kMaxConfigLine = 4096;
constexpr uint32_t kMaxMatchCache = 4096;
constexpr size_t kMaxUnpinnedDecodes = 512;
constexpr size_t kMaxUploads = 8192;
constexpr size_t kMaxSources = 8192;
constexpr uint64_t kMaxUsageRecords = 8192;
constexpr size_t kMaxMatchCacheRecords = 256;
constexpr size_t kMaxMatches = 64;
constexpr size_t kMaxRawMatches = 256;
constexpr uint32_t kMaxCandidates = 4096;
constexpr uint64_t kMaxHashedBytes = 4194304;
constexpr size_t kMaxDumpHistory = 8192;
constexpr size_t kMaxQueuedDumps = 8;
constexpr uint64_t kMaxQueuedDumpBytes = 33554432;

struct Entry {
    DuckTextureKey key{};
    std::string path; // UTF-8
    bool ambiguous = false;
};

using IndexLists = std::unordered_map<uint64_t, std::vector<uint32_t>>;

// The texpage entries of one mode and sub-rectangle, by texture hash.
struct PageRecord {
    uint16_t offset_x = 0, offset_y = 0, width = 0, height = 0;
    IndexLists by_hash;
};

using SourceRef = std::shared_ptr<Source>;

// A tracked upload area: the capture it came from and the part of it that
// still holds the captured words (smaller than the capture once split).
struct Upload {
    SourceRef source;
    Rect rect;
    uint32_t splits = 0;
};

// A texture page captured for dumping, kept for the draws that follow.
struct PageSource {
    SourceRef source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct RectHash {
    Rect rect;
    uint64_t hash = 0;
    const uint16_t *vram = nullptr;
};

struct PendingCopy {
    Rect source_rect, upload_rect;
    uint32_t splits = 0;
};

// One evaluated draw and what matching answered for it.
struct MatchCache {
    HdTextureDrawQuery query{};
    uint8_t semi_transparent = 0;
    int32_t result = 0;
    std::vector<DuckTextureMatch> matches;
};

// Names already dumped, the oldest forgotten first past 8192.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

struct Dump {
    std::filesystem::path path;
    std::shared_ptr<hdtex::DecodedImage> image;
};

// Decodes and dumps share the cache's lock, condition and thread.
struct Worker {
    hdtex::DecodeCache cache; // keyed by entry number
    std::condition_variable dump_wake; // room in the dump queue, or a dump done
    uint64_t completed = 0;
    uint64_t evictions = 0;
    uint64_t pinned = 0;
    std::deque<Dump> dumps;
    uint64_t dump_bytes = 0;
    uint64_t dumped = 0;
    bool writing = false;
    std::string error; // sticky until the dump history is reset
};

// What config.yaml sets, read over the values in force. Items are the notes
// and alias lines in file order; the loader checks the aliases against the
// pack's folders.
struct ConfigItem {
    bool alias = false;
    std::string text; // the note, or the alias key
    std::string target;
};

struct ConfigFile {
    DuckTexturePackConfig config{};
    uint32_t match_cache_capacity = 256;
    uint64_t snapshot_budget = hdtex::kDefaultDecodeBudget;
    uint64_t decode_budget = hdtex::kDefaultDecodeBudget;
    std::vector<ConfigItem> items;
};

DuckTexturePackConfig default_config();
// Reads the config.yaml subset from a byte buffer; never throws for any
// input (allocation aside).
void read_config_yaml(const char *data, size_t size, ConfigFile &io);

// Decimal parse of the whole text into a 16- or 32-bit value.
bool decimal(const std::string &text, uint32_t max, uint32_t &out);
// ".png", ".jpg", ".jpeg" or ".webp" in any ASCII case.
bool image_extension(const std::string &name);
// The text's UTF-16 code units; false when it is not valid UTF-8 (each
// stray byte then stands as one low-surrogate unit).
bool utf16_units(const std::string &text, std::u16string &out);
// The name's stem through a 192-byte buffer; empty for an invalid key.
std::string stem(const DuckTextureKey &key);

// Tracking, usage records and finalisation (duck_texture_track.cpp).
SourceRef capture_source(DuckTexturePack &pack, const Rect &rect, const uint16_t *vram, uint8_t kind);
bool record_usage(DuckTexturePack &pack, Source &source, const Rect &rect, const HdTextureDrawQuery &query,
                  bool semi_transparent);
bool finalize_source(DuckTexturePack &pack, Source &source, bool keep_records);
void retire_unused(DuckTexturePack &pack);
// Starts the pack's worker when it is not running; under the cache's lock.
void start_worker(DuckTexturePack &pack);
// Writes one dump on the worker: "" or the reason it failed.
std::string write_dump(const Dump &dump);
// Held while a PNG is written, by every pack's worker.
std::mutex &png_writer_mutex();
// Debug builds: the pack's session calls all come from one thread.
void check_gpu_thread(DuckTexturePack &pack);

} // namespace duck

struct DuckTexturePack {
    std::string root;
    duck::Notes notes;
    std::string diagnostic;
    std::filesystem::path replacements_dir, dumps_dir;
    std::vector<duck::Entry> entries;
    duck::IndexLists upload_entries[3]; // texupload entries by mode, then texture hash
    std::unordered_map<uint64_t, duck::PageRecord> pages[3];
    std::unordered_map<std::string, uint32_t> names;
    DuckTexturePackConfig config = duck::default_config();
    uint64_t snapshot_budget = hdtex::kDefaultDecodeBudget;
    uint32_t match_cache_capacity = 256;
    uint64_t revision = 1;
    uint64_t ambiguous_count = 0;

    // What the game put into VRAM and what draws did with it; touched only
    // on the thread that runs the GPU backend.
    std::vector<duck::Upload> uploads;
    std::vector<duck::PageSource> page_sources;
    std::deque<duck::SourceRef> sources; // capture order
    std::vector<duck::PendingCopy> pending_copies;
    bool copy_pending = false;
    std::vector<duck::Upload> upload_scratch; // the rebuilt list of an invalidation
    std::deque<duck::RectHash> rect_hashes;
    std::deque<duck::MatchCache> match_cache;
    std::shared_ptr<duck::DumpHistory> dump_history = std::make_shared<duck::DumpHistory>();
    uint64_t snapshot_bytes = 0;
    uint64_t usage_record_count = 0;
    std::string last_error;
    std::string dump_error;
    bool budget_noted = false;
    uint32_t draw_counter = 0; // wraps; only its step of 256 is read
    std::chrono::steady_clock::time_point next_checkpoint{};
#ifndef NDEBUG
    std::thread::id gpu_thread{};
#endif

    duck::Worker worker;

    DuckTexturePack() = default;
    DuckTexturePack(const DuckTexturePack &) = delete;
    DuckTexturePack &operator=(const DuckTexturePack &) = delete;
    // Stops and joins the worker before the tables go.
    ~DuckTexturePack();
};

#endif
