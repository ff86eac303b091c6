// The typed readers shared by the configuration files' readers: each takes
// the table it reads from and the key, returns the value (or the stated
// default when the key is absent) and throws with the message of its rule.
// toml11's find() raises its own key-not-found and type errors; its find_or()
// would silently give the default for a value of the wrong type, so every
// reader here tests presence first and then reads strictly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

namespace QuorvalenV4 {

// The one converter of hexadecimal strings of every configuration reader:
// as std::stoul with base 16 into 32 bits ("0x" optional, trailing text
// ignored, "-1" is 0xFFFFFFFF). Throws naming field when no digit is found
// or the value needs more than 32 bits.
uint32_t parse_hex(const std::string &text, const std::string &field);

// A TOML integer or float at key as double; toml11's errors otherwise.
double toml_number(const toml::value &table, const char *key);

namespace toml_readers {

std::string lower(std::string s);
[[noreturn]] void fail(const std::string &message);

// The document of the configuration file at file, through the checked
// parser: a syntax error throws "TOML syntax error in FILE: ...", text
// that is not UTF-8 or a file that cannot be read throws a message that
// names the file.
toml::value read_toml_file(const std::string &file);

bool has(const toml::value &t, const char *key);
std::string read_string(const toml::value &t, const char *key, const std::string &def = {});
bool read_bool(const toml::value &t, const char *key, bool def);
// A value of another TOML type gives the default too, silently.
bool read_lenient_bool(const toml::value &t, const char *key, bool def);
// The TOML integer's low 32 bits.
int32_t read_int(const toml::value &t, const char *key, int32_t def);
int32_t read_lenient_int(const toml::value &t, const char *key, int32_t def);
int64_t read_wide(const toml::value &t, const char *key, int64_t def);

// Hex strings through parse_hex with the field name "table.key".
uint32_t read_hex(const toml::value &t, const char *table, const char *key, uint32_t def = 0);
uint32_t required_hex(const toml::value &t, const char *table, const char *key);
std::vector<uint32_t> read_hex_list(const toml::value &t, const char *table, const char *key);

// fold: each element to ASCII lower case.
std::vector<std::string> read_string_list(const toml::value &t, const char *key, bool fold = false);

// Required; resolved against root (absolute paths stay).
std::filesystem::path read_path(const toml::value &t, const char *key, const std::filesystem::path &root);
std::vector<std::filesystem::path> read_path_list(const toml::value &t, const char *key,
                                                  const std::filesystem::path &root);

// [game] digests: at least one, each 64 hexadecimal characters, stored in
// lower case.
std::vector<std::string> read_hash_list(const toml::value &t, const char *key);
// [widescreen.bg2d] counts: 1 to 0xFFFFFFFF.
uint32_t read_positive_count(const toml::value &t, const char *key, uint32_t def);

// [widescreen.cull.aspect_cone]: required arrays of exactly three elements
// (the count is tested first, then each element in order), and general
// register numbers 0 to 31. file names the configuration in messages.
std::array<int32_t, 3> read_three_ints(const toml::value &t, const char *key, const std::string &file);
std::array<uint32_t, 3> read_three_hex(const toml::value &t, const char *key, const std::string &file);
int32_t read_register(const toml::value &t, const char *key, int32_t def, const std::string &file);

} // namespace toml_readers
} // namespace QuorvalenV4
