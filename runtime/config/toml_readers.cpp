/*
 * Turns values of a parsed TOML tree into checked C++ values. The tree comes from read_toml_file;
 * the readers then look up one key at a time and share no state, so they can run in any order.
 * Readers that take a default return it for an absent key, while the path, three-value,
 * required_hex and toml_number readers expect the key to exist. Hex text goes through parse_hex,
 * and a rejected value leaves as an exception that names the field, except in the two lenient
 * readers.
 */
#include "config/toml_readers.h"

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "config/runtime_files.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace toml_readers {

// The cast to unsigned char matters: std::tolower has undefined behaviour for a negative char,
// which a non-ASCII UTF-8 byte can be.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void fail(const std::string &message) { throw std::runtime_error(message); }

toml::value read_toml_file(const std::string &file) {
    try {
        return psx_toml_parse_checked(file);
    } catch (const toml::syntax_error &e) {
        // The syntax error gets its own handler because it does not derive from
        // std::runtime_error. What fail throws here is not caught by the handler below, so the
        // file name is added once.
        fail(fmt::format("TOML syntax error in {}: {}", file, e.what()));
    } catch (const std::runtime_error &e) {
        // Text that is not UTF-8, or a file that cannot be read; the
        // message names the file.
        fail(e.what());
    }
}

bool has(const toml::value &t, const char *key) { return t.contains(key); }

std::string read_string(const toml::value &t, const char *key, const std::string &def) {
    return has(t, key) ? toml::find<std::string>(t, key) : def;
}

bool read_bool(const toml::value &t, const char *key, bool def) { return has(t, key) ? toml::find<bool>(t, key) : def; }

int64_t read_wide(const toml::value &t, const char *key, int64_t def) {
    return has(t, key) ? toml::find<int64_t>(t, key) : def;
}

int32_t read_int(const toml::value &t, const char *key, int32_t def) {
    return static_cast<int32_t>(read_wide(t, key, def));
}

static std::string field_name(const char *table, const char *key) { return std::string(table) + "." + key; }

// The value must be a TOML string such as "0x1F"; a bare integer is a type error. The table name
// serves only the error message.
uint32_t read_hex(const toml::value &t, const char *table, const char *key, uint32_t def) {
    return has(t, key) ? parse_hex(toml::find<std::string>(t, key), field_name(table, key)) : def;
}

// There is no presence check, so an absent key throws from toml::find instead of falling back.
uint32_t required_hex(const toml::value &t, const char *table, const char *key) {
    return parse_hex(toml::find<std::string>(t, key), field_name(table, key));
}

// An absent key and an empty array both give an empty list. With fold set the entries are
// lower-cased.
std::vector<std::string> read_string_list(const toml::value &t, const char *key, bool fold) {
    std::vector<std::string> out;
    if (!has(t, key)) return out;
    for (const toml::value &e : toml::find(t, key).as_array())
        out.push_back(fold ? lower(e.as_string()) : e.as_string().str);
    return out;
}

std::vector<uint32_t> read_hex_list(const toml::value &t, const char *table, const char *key) {
    std::vector<uint32_t> out;
    if (!has(t, key)) return out;
    const std::string field = field_name(table, key);
    for (const toml::value &e : toml::find(t, key).as_array()) out.push_back(parse_hex(e.as_string(), field));
    return out;
}

// Call this only once the key is known to be present; a relative path is resolved by host_resolve
// against root.
fs::path read_path(const toml::value &t, const char *key, const fs::path &root) {
    return host_resolve(root, toml::find<std::string>(t, key));
}

std::vector<fs::path> read_path_list(const toml::value &t, const char *key, const fs::path &root) {
    std::vector<fs::path> out;
    for (const toml::value &e : toml::find(t, key).as_array()) out.push_back(host_resolve(root, e.as_string().str));
    return out;
}

std::vector<std::string> read_hash_list(const toml::value &t, const char *key) {
    std::vector<std::string> out;
    if (!has(t, key)) return out;
    const toml::array &a = toml::find(t, key).as_array();
    // An absent key is accepted above but an empty array is not, so an empty result always means
    // the key was not given.
    if (a.empty()) fail(fmt::format("game.{} must not be empty", key));
    for (const toml::value &e : a) {
        const std::string &h = e.as_string();
        bool ok = h.size() == 64;
        for (char c : h) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (!ok) fail(fmt::format("game.{} requires 64 hexadecimal characters per hash", key));
        // Lower-casing makes two spellings of the same hash equal as strings.
        out.push_back(lower(h));
    }
    return out;
}

uint32_t read_positive_count(const toml::value &t, const char *key, uint32_t def) {
    if (!has(t, key)) return def;
    int64_t v = toml::find<int64_t>(t, key);
    // The check runs on the 64-bit value before narrowing: 4294967295 passes, while 0 and
    // 4294967296 fail rather than wrap.
    if (v < 1 || v > 0xFFFFFFFFll) fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return static_cast<uint32_t>(v);
}

// Unlike read_bool, a value of the wrong type yields the default instead of an exception.
bool read_lenient_bool(const toml::value &t, const char *key, bool def) {
    if (!has(t, key)) return def;
    const toml::value &v = t.at(key);
    return v.is_boolean() ? v.as_boolean() : def;
}

int32_t read_lenient_int(const toml::value &t, const char *key, int32_t def) {
    if (!has(t, key)) return def;
    const toml::value &v = t.at(key);
    return v.is_integer() ? static_cast<int32_t>(v.as_integer()) : def;
}

namespace {

// The returned reference points into t, so t must outlive its use.
const toml::array &three(const toml::value &t, const char *key, const std::string &file) {
    const toml::array &a = toml::find(t, key).as_array();
    if (a.size() != 3)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key));
    return a;
}

} // namespace

std::array<int32_t, 3> read_three_ints(const toml::value &t, const char *key, const std::string &file) {
    const toml::array &a = three(t, key, file);
    std::array<int32_t, 3> out{};
    for (size_t i = 0; i < 3; i++) {
        out[i] = static_cast<int32_t>(a[i].as_integer());
        if (out[i] < 0)
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", file, key));
    }
    return out;
}

std::array<uint32_t, 3> read_three_hex(const toml::value &t, const char *key, const std::string &file) {
    const toml::array &a = three(t, key, file);
    const std::string field = std::string("widescreen.cull.aspect_cone.") + key;
    std::array<uint32_t, 3> out{};
    for (size_t i = 0; i < 3; i++) out[i] = parse_hex(a[i].as_string(), field);
    return out;
}

int32_t read_register(const toml::value &t, const char *key, int32_t def, const std::string &file) {
    const int32_t r = read_int(t, key, def);
    // The default passes through the same check, so it too must lie in 0 to 31.
    if (r < 0 || r > 31)
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", file, key));
    return r;
}

} // namespace toml_readers

// Leading white space, a sign and a 0x prefix are accepted, and reading stops at the first
// character that is no hex digit: "12 KB" gives 0x12. Only text without a leading digit, or a
// magnitude above 32 bits, throws.
uint32_t parse_hex(const std::string &text, const std::string &field) {
    // std::stoul(text, nullptr, 16) as it behaves with a 32-bit unsigned long.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix counts only when a digit follows it: a bare "0x" reads as 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    bool overflow = false;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); i++, digits++) {
        char ch = text[i];
        int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::tolower(ch) - 'a' + 10;
        value = value * 16 + static_cast<uint64_t>(d);
        // Masking keeps the next multiplication by 16 within 64 bits however long the text is, and
        // the flag stays set, so later digits cannot hide the overflow. Leading zeros are harmless
        // because the value is tested, not the digit count.
        if (value > 0xFFFFFFFFull) overflow = true, value &= 0xFFFFFFFFull;
    }
    if (digits == 0 || overflow)
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' (stoul)", field, text));
    // A minus sign wraps modulo 2^32, as strtoul does: "-10" is read as 0x10 and returned as
    // 0xFFFFFFF0.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

// Accepts both 1 and 1.0, since as_floating alone throws on a TOML integer. The key must be
// present.
double toml_number(const toml::value &table, const char *key) {
    const toml::value &v = toml::find(table, key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

} // namespace QuorvalenV4
