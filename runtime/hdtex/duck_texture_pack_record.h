// The config.yaml texture pack record and what its sources share: names and
// hashes (duck_texture_names.cpp), the config.yaml reader
// (duck_texture_config.cpp), loading and the built-in calls
// (duck_texture_load.cpp), and the decode worker with preload
// (duck_texture_decode.cpp). Not for callers of the pack.
#ifndef PSX_DUCK_TEXTURE_PACK_RECORD_H
#define PSX_DUCK_TEXTURE_PACK_RECORD_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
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

struct Worker {
    hdtex::DecodeCache cache; // keyed by entry number
    uint64_t completed = 0;
    uint64_t evictions = 0;
    uint64_t pinned = 0;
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

} // namespace duck

struct DuckTexturePack {
    std::string root;
    duck::Notes notes;
    std::string diagnostic;
    std::filesystem::path replacements_dir, dumps_dir;
    std::vector<duck::Entry> entries;
    duck::IndexLists uploads[3];
    std::unordered_map<uint64_t, duck::PageRecord> pages[3];
    std::unordered_map<std::string, uint32_t> names;
    DuckTexturePackConfig config = duck::default_config();
    uint64_t snapshot_budget = hdtex::kDefaultDecodeBudget;
    uint32_t match_cache_capacity = 256;
    uint64_t revision = 1;
    uint64_t ambiguous_count = 0;
    duck::Worker worker;

    DuckTexturePack() = default;
    DuckTexturePack(const DuckTexturePack &) = delete;
    DuckTexturePack &operator=(const DuckTexturePack &) = delete;
    // Stops and joins the worker before the tables go.
    ~DuckTexturePack();
};

#endif
