// Mod packages: the records a validated manifest.toml becomes, the user's
// selection records, and the small value rules (ids, hashes, canonical
// integers, option values, semantic versions, constraints and conditions)
// that the manifest reader, the catalogue, the state file and resolution
// share. The mod runtime reaches all of it through ModPackageManager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace QuorvalenV4 {

// ---- Enums (the numbers are the stored values) ----

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModOrderDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

using ModConditions = std::map<std::string, std::string>;

// ---- Package records (members in their fixed order) ----

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version = "*";
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool implicit = false;
    bool quick = false;
    bool host_only = false;
    bool vsync_off = false;
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModOrderDirection direction = ModOrderDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

struct ModPatchField {
    int64_t offset = 0;
    std::vector<uint8_t> replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    int64_t address = 0;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> replace;
    std::string replace_from_option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    int64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    int64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    int64_t size = 0;
    ModConditions conditions;
    bool has_when_feature = false;
    std::string when_feature_package;
    std::string when_feature_feature;
    bool when_feature_enabled = true;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
    bool host_only = false;
};

struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";
    bool required = false;
    int64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;
    std::filesystem::path path;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// ---- Selection records ----

struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_set = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct ModSelection {
    bool enabled = false;
    std::string version;
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

// ---- Value rules ----

// Byte width of an encoding (LUI/ORI is two 4-byte instructions) and the
// largest value it can carry.
int64_t mod_encoding_width(ModValueEncoding encoding);
uint64_t mod_encoding_max(ModValueEncoding encoding);
bool parse_value_encoding(const std::string &name, ModValueEncoding *out);
bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp *out);

bool valid_id(const std::string &text);
bool valid_sha256(const std::string &text);
const char *mod_channel_name(ModChannel channel);
bool mod_channel_from_name(const std::string &text, ModChannel *out);
// Accepts only the exact decimal form the number prints as; *out is written
// whenever a number was read, also when the text is then refused.
bool parse_canonical_int64(const std::string &text, int64_t *out);
bool valid_option_value(const ModOption &option, const std::string &text);
// Whether (value - min) lies on the step grid, the difference taken unsigned
// so that a grid spanning the whole int64 range cannot overflow.
bool on_step_grid(int64_t value, int64_t min, int64_t step);

// ---- Semantic versions ----

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

SemanticVersion parse_semver(const std::string &text);
int compare_semver(const std::string &a, const std::string &b);
bool version_satisfies(const std::string &version, const std::string &requirement);

// ---- Lookups, feature state, option values, conditions, constraints ----

const ModFeature *find_feature(const ModPackage &package, const std::string &feature_id);
const ModOption *find_option(const ModPackage &package, const std::string &feature_id,
                             const std::string &option_id);
const ModResource *find_resource(const ModPackage &package, const std::string &feature_id,
                                 const std::string &resource_id);
bool is_feature_enabled(const ModPackage &package, const ModSelection &selection,
                        const ModFeature &feature);
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature_id, const std::string &option_id);
bool conditions_match(const ModPackage &package, const ModSelection &selection,
                      const std::string &feature_id, const ModConditions &conditions);

using ModValueSource = std::function<std::string(const std::string &option_id)>;
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint,
                          const ModValueSource &value_of, std::string *error = nullptr);
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *error = nullptr);
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failed_feature = nullptr,
                                   std::string *error = nullptr);

// ---- Patch values ----

// Hex bytes with blanks and "_" ignored; the empty text gives no bytes.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> *bytes);
// Whether every option value in [min, max] moved by the addend fits the
// encoding, without overflow and never negative.
bool option_range_fits_encoding(int64_t min, int64_t max, ModValueEncoding encoding,
                                int64_t addend);
// A LUI into some register r != 0 followed by an ORI of r into r, as two
// little-endian words at bytes[offset].
bool is_linked_lui_ori(const std::vector<uint8_t> &bytes, size_t offset);

// Removes developer-channel features and every record whose feature is one
// of them; true while at least one feature is left.
bool strip_developer_features(ModPackage &package);

// ---- File and digest helpers ----

// Largest file read_file takes; it also bounds the memory a caller can be
// made to use.
constexpr uint64_t kModMaxReadBytes = 268435456;

// Reads a whole regular file. Opened non-blocking, so a FIFO or device named
// by a download never stalls the reader; anything but a regular file is
// refused with "cannot read " + path.
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> *bytes,
               std::string *error = nullptr);
// The same with a caller's limit and message for a file above it.
bool read_file_limited(const std::filesystem::path &path, uint64_t limit,
                       const char *too_large_message, std::vector<uint8_t> *bytes,
                       std::string *error = nullptr);
// Whether a relative name from a package or archive may be used inside a
// package folder on any system packages move between.
bool safe_archive_name(const std::string &name);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string fingerprint_text(const std::string &text);
std::string fingerprint_bytes(const std::vector<uint8_t> &bytes);

// ---- The manager ----

// Package id -> version text -> package. Plans keep the shared pointers, so
// a package they use outlives a rescan.
using ModCatalog =
    std::map<std::string, std::map<std::string, std::shared_ptr<const ModPackage>>>;

// The installed version a selection chooses for an id: its `version` exactly,
// or the highest version when it names none; null when there is none.
const ModPackage *find_selected(const ModCatalog &catalog, const std::string &package_id,
                                const ModSelection &selection);

// A TOML basic string that always reads back as the same bytes.
std::string quote_toml(const std::string &text);

// File operations the legacy migration goes through, so tests can make them
// fail. rename_noreplace returns 0 or an errno value and never replaces an
// existing target.
struct ModFileOps {
    std::function<int(const std::filesystem::path &from, const std::filesystem::path &to)>
        rename_noreplace;
};
ModFileOps &mod_file_ops();
int mod_rename_noreplace(const std::filesystem::path &from, const std::filesystem::path &to);

class ModPackageManager {
public:
    using ResourceKey = std::tuple<std::string, std::string, std::string>;

    std::map<ResourceKey, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool developer_features_available = false;
    std::vector<std::string> scan_problems;
    ModCatalog catalog;
    std::vector<std::string> excluded_package_ids;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, std::filesystem::path> shared_sources;
    // Set by a failed load_state: saving then would overwrite a file the
    // user still has with whatever part of it was read.
    bool state_load_failed = false;

    explicit ModPackageManager(std::filesystem::path root_path = {});

    void set_root(std::filesystem::path root_path);
    std::filesystem::path installed_root() const;
    bool scan(std::string *error = nullptr);
    bool scan_root(const std::filesystem::path &root_folder, ModPackageOrigin origin,
                   std::string *error = nullptr);
    const ModPackage *selected_package(const std::string &package_id) const;

    bool load_state(std::string *error = nullptr);
    bool save_state(std::string *error = nullptr) const;
    std::vector<std::string> dormant_selections() const;

    void migrate_legacy_root();

    // Reads and validates one manifest.toml. On failure *error (when given)
    // becomes "<path>: <reason>" and the record must not be used.
    static bool read_manifest(const std::filesystem::path &manifest_path, ModPackage *package,
                              std::string *error = nullptr);
};

} // namespace QuorvalenV4
