// The subset of YAML a pack's config.yaml uses: one "Key: value" a line,
// comments, quoted values, and one nested block of aliases. Every problem
// becomes a note; a bad value leaves the setting as it was.
#include <cstring>

#include "hdtex/duck_texture_pack_record.h"

namespace duck {

// The value initialisation zeroes each setting not named here, so a missing key in the file means
// off or 0, except for the six values below.
DuckTexturePackConfig default_config() {
    DuckTexturePackConfig c{};
    c.dump_texture_width_threshold = 16;
    c.dump_texture_height_threshold = 16;
    c.dump_vram_write_width_threshold = 128;
    c.dump_vram_write_height_threshold = 128;
    c.dump_vram_write_force_alpha_channel = 1;
    c.reduce_palette_range = 1;
    return c;
}

namespace {

// Matching outer quotes are removed first and their content is returned untouched, so '#' survives
// inside them. An unquoted value ends at the first " #": "16 # wide" gives "16", while "a#b" stays
// whole because no space precedes the '#'.
std::string unquote(const std::string &raw) {
    std::string t = trim(raw);
    if (t.size() >= 2 && (t[0] == '\'' || t[0] == '"') && t.back() == t[0]) return t.substr(1, t.size() - 2);
    const size_t comment = t.find(" #");
    if (comment != std::string::npos) t = trim(t.substr(0, comment));
    return t;
}

// Pairs an option name with a pointer to the member it sets, so one loop in top_level can store
// any setting of this type.
struct U16Key {
    const char *name;
    uint16_t DuckTexturePackConfig::*field;
};
struct BoolKey {
    const char *name;
    uint8_t DuckTexturePackConfig::*field;
};

// Names are compared exactly, case included. A new 16-bit option needs only a row here.
const U16Key kU16Keys[] = {
    {"MaxVRAMWriteSplits", &DuckTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &DuckTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &DuckTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &DuckTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &DuckTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &DuckTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &DuckTexturePackConfig::dump_vram_write_height_threshold},
};
const BoolKey kBoolKeys[] = {
    {"DumpTexturePages", &DuckTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &DuckTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &DuckTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &DuckTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &DuckTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &DuckTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &DuckTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &DuckTexturePackConfig::replacement_scale_linear_filter},
};

// The false flag marks the item as a note rather than an alias. Notes and aliases share one list
// and so keep the order of the file.
void add_note(ConfigFile &io, std::string text) { io.items.push_back(ConfigItem{false, std::move(text), {}}); }

// Takes its own copy of the word to lower the ASCII letters in place. An unknown word returns
// false with out untouched, which keeps the earlier setting.
bool boolean(std::string v, uint8_t &out) {
    for (char &c : v)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (v == "true" || v == "1" || v == "yes" || v == "on") return out = 1, true;
    if (v == "false" || v == "0" || v == "no" || v == "off") return out = 0, true;
    return false;
}

// Looks through the two tables, then the cache limits; the first match ends the search. Settings
// are written straight into io, so when a key is repeated the last valid value wins.
void top_level(ConfigFile &io, const std::string &key, const std::string &value) {
    for (const U16Key &k : kU16Keys) {
        if (key != k.name) continue;
        uint32_t v = 0;
        if (decimal(value, 65535, v)) io.config.*k.field = (uint16_t)v;
        else add_note(io, "invalid config.yaml integer: " + key);
        return;
    }
    for (const BoolKey &k : kBoolKeys) {
        if (key != k.name) continue;
        if (!boolean(value, io.config.*k.field)) add_note(io, "invalid config.yaml boolean: " + key);
        return;
    }
    const bool entries = key == "MaxHashCacheEntries";
    if (entries || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
        uint32_t v = 0;
        if (!decimal(value, 0xFFFFFFFFu, v)) return add_note(io, "invalid config.yaml cache limit: " + key);
        // Large limits are clamped, not refused. Budgets are given in megabytes: 100 becomes 64,
        // and 64 << 20 is 67108864 bytes. The cast comes before the shift so that it is done in 64
        // bits.
        if (entries) io.match_cache_capacity = v > kMaxMatchCache ? kMaxMatchCache : v;
        else (key == "MaxHashCacheVRAMUsageMB" ? io.snapshot_budget : io.decode_budget) = (uint64_t)(v > 64 ? 64 : v) << 20;
        return;
    }
    add_note(io, "unsupported config.yaml option: " + key);
}

// The line starting at `at`, without its line feed; `at` moves past it.
bool next_line(const char *data, size_t size, size_t &at, std::string &line) {
    // A last line without a line feed is still returned, and a final line feed does not produce an
    // extra empty line. A carriage return stays in the text.
    if (at >= size) return false;
    const void *lf = std::memchr(data + at, '\n', size - at);
    const size_t end = lf ? (size_t)(static_cast<const char *>(lf) - data) : size;
    line.assign(data + at, end - at);
    at = lf ? end + 1 : size;
    return true;
}

} // namespace

// Applies the file in one pass over whatever io already holds. Null data changes nothing, and a
// bad line adds a note without stopping the lines after it.
void read_config_yaml(const char *data, size_t size, ConfigFile &io) {
    if (!data) return;
    size_t at = 0;
    bool aliases = false;
    std::string raw;
    while (next_line(data, size, at, raw)) {
        const std::string line = trim(raw);
        // Blank and comment lines are skipped before the nesting test, so they do not end the
        // Aliases block.
        if (line.empty() || line[0] == '#') continue;
        if (raw.size() > kMaxConfigLine) {
            add_note(io, "oversized config.yaml line");
            continue;
        }
        // Only the first colon separates, so a value may hold further colons.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            add_note(io, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(line.substr(0, colon));
        const std::string value = unquote(line.substr(colon + 1));
        // Indentation has to be read from raw, because trim has already removed it from line.
        const bool nested = raw[0] == ' ' || raw[0] == '\t';
        if (!nested) {
            // Each unindented key opens or closes the alias block, which is how the end of the
            // block is noticed.
            aliases = key == "Aliases";
            if (!aliases) top_level(io, key, value);
            continue;
        }
        if (!aliases) {
            add_note(io, "unsupported nested config.yaml option: " + key);
            continue;
        }
        std::string target = value;
        if (value == "|" || value == "|-" || value == ">" || value == ">-") {
            std::string next;
            const bool have = next_line(data, size, at, next);
            const size_t first = have ? next.find_first_not_of(" \t") : std::string::npos;
            // The body line needs at least four leading spaces or tabs. It has been consumed even
            // when it is refused, so it is not parsed again as an entry.
            if (!have || first == std::string::npos || first < 4) {
                add_note(io, "unsupported alias block");
                continue;
            }
            // Block text is only trimmed: quotes and " #" remain part of the target, unlike in an
            // inline value.
            target = trim(next);
        }
        io.items.push_back(ConfigItem{true, key, target});
    }
}

} // namespace duck
