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
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/hex_digest.h"

// The guest processor state; only pointers to it pass through here.
struct CPUState;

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

// ---- Content plan ----

// What the selected packages do to the running game, as resolve builds it.
// Plain value type; `packages` shares the catalogue's records, so a plan
// stays readable across a rescan.
struct ModResolution {
    struct Write {
        struct Field {
            uint64_t offset = 0;
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> replace;
        std::vector<Field> fields;
        std::string package;
        std::string feature;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> data;
        std::string sha256;
        std::string expected_sha256;
        std::string package;
        std::string feature;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package;
    };
    struct Plugin {
        std::string id;
        std::string package;
        std::string feature;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false;
    };
    struct Resource {
        std::string package;
        std::string feature;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        std::shared_ptr<const std::vector<uint8_t>> data;
    };
    struct Diagnostic {
        std::string message;
        std::string code;
        std::string package;
        std::string feature;
        std::string related_package;
        std::string related_feature;
    };
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint;
    std::vector<std::shared_ptr<const ModPackage>> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
};

// What a built-in resolver sees besides its own package; valid during the
// call only.
struct ModBuiltinResolverContext {
    const std::map<std::string, std::shared_ptr<const ModPackage>> &packages;
    const std::map<std::string, ModSelection> &selections;
};

// ---- Value rules ----

// Byte width of an encoding (LUI/ORI is two 4-byte instructions) and the
// largest value it can carry.
int64_t mod_encoding_width(ModValueEncoding encoding);
uint64_t mod_encoding_max(ModValueEncoding encoding);
bool parse_value_encoding(const std::string &name, ModValueEncoding *out);
bool parse_integer_predicate_op(const std::string &name, ModIntegerPredicateOp *out);

bool valid_id(const std::string &text);
inline bool valid_sha256(const std::string &text) { return is_lower_hex_sha256(text); }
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
// Whether the package lists the game, or every game ("*"), among its targets.
bool package_targets_game(const ModPackage &package, const std::string &game_id);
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

// ---- Effective selections ----

// Switches on, inside one package, every feature the given one requires,
// recursively, with the option values the requirements name. `visiting`
// holds the chain being walked and ends cycles.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection,
                                const std::string &feature_id, std::set<std::string> &visiting,
                                std::string *error = nullptr);
// Switches off every feature whose same-package requirement no longer holds,
// until nothing changes.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection);

// ---- Plan ordering and admission ----

// The text naming a contested byte range, e.g. "disc_raw:0x930-0x931".
std::string mod_position_text(ModPatchTarget target, uint64_t begin, uint64_t end);
const char *mod_target_name(ModPatchTarget target);
// Adds writes and overlays to a plan when they agree with everything the
// plan holds: an exact duplicate is dropped silently, a disagreement is
// recorded as a diagnostic and an error. Writes are indexed by position, so
// a newcomer is compared only with the writes whose guards it meets, still
// in plan order. True when the item was added.
class ModPlanAdmission {
public:
    explicit ModPlanAdmission(ModResolution &plan);
    bool admit_write(ModResolution::Write write);
    bool admit_overlay(ModResolution::Overlay overlay);

private:
    struct TargetIndex {
        std::multimap<uint64_t, size_t> by_start;
        uint64_t longest = 0;
    };
    ModResolution &plan_;
    TargetIndex index_[3];
    void index_write(size_t at);
    std::vector<size_t> writes_meeting(ModPatchTarget target, uint64_t begin, uint64_t end) const;
};

// ---- Canonical plan text ----

// Two lower-case hex digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t> &bytes);
// The text whose SHA-256 is the plan's fingerprint: the same on every
// machine for the same packages, selections, content and disc.
std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &disc_sha256);

// ---- Trusted plugin registry ----
//
// Plugins are code compiled into the program and found by id; a package only
// names them. Registration happens during start-up; the registries are sealed
// when a manager first scans, after which every registration is refused.

using ModPlainCallback = void (*)();
using ModPcmCallback = void (*)(int16_t *samples, uint32_t count);
using ModEntryCallback = void (*)(CPUState *cpu, uint32_t address);
using ModFilterCallback = int (*)(CPUState *cpu, uint32_t address);
using ModMemoryAddressCallback = uint32_t (*)(const CPUState *cpu, uint32_t address,
                                              uint32_t instruction, uint32_t effective_address);

struct ModFunctionEntryHook {
    uint32_t address = 0;
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
};

struct ModInstructionHook {
    uint32_t address = 0;
    uint32_t instruction = 0;
    ModEntryCallback callback = nullptr;
    ModMemoryAddressCallback memory_address = nullptr;
};

bool mod_register_savestate_plugin(const std::string &id, ModPlainCallback callback);
bool mod_register_activation_plugin(const std::string &id, ModPlainCallback callback);
bool mod_register_session_reset_plugin(const std::string &id, ModPlainCallback callback);
bool mod_register_vblank_plugin(const std::string &id, ModPlainCallback callback);
bool mod_register_pcm_plugin(const std::string &id, ModPcmCallback callback);
bool mod_register_guest_function_plugin(const std::string &id, uint32_t address,
                                        ModEntryCallback function);
bool mod_register_function_entry_plugin(const std::string &id, uint32_t address,
                                        ModEntryCallback hook);
bool mod_register_function_filter_plugin(const std::string &id, uint32_t address,
                                         ModFilterCallback filter);
bool mod_register_instruction_plugin(const std::string &id, uint32_t address,
                                     uint32_t instruction, ModEntryCallback hook);
bool mod_register_memory_address_plugin(const std::string &id, uint32_t address,
                                        uint32_t instruction, ModMemoryAddressCallback hook);
bool mod_register_function_override_marker(const std::string &id);

bool mod_plugin_registered(const std::string &id);
// Whether any plugin compiled into the program runs while the game runs (a
// VBlank callback or a hook on guest code), where it could ask for render
// passes.
bool mod_plugins_run_during_frames();
ModPcmCallback mod_pcm_callback(const std::string &id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id);
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);
void mod_invoke_savestate_plugin(const std::string &id);
void mod_reset_plugin_sessions();

using ModBuiltinResolver = std::function<bool(
    const ModPackage &package, const ModSelection &selection,
    const ModBuiltinResolverContext &context, std::vector<ModResolution::Write> &writes,
    std::vector<std::string> &errors)>;
bool mod_register_builtin_resolver(const std::string &name, ModBuiltinResolver resolver);
const ModBuiltinResolver *mod_find_builtin_resolver(const std::string &name);

// Media preparers: compiled-in code that makes a package's output resources
// from the user's inputs.
struct ModPrepareContext {
    const ModPackage *package = nullptr;
    std::string feature;
    std::filesystem::path disc_path;
    std::filesystem::path imports_dir;
    std::filesystem::path base_dir;
    std::map<std::string, std::filesystem::path> inputs;
    std::function<bool(float fraction, const std::string &text)> progress;
};
using ModMediaPreparerFunction =
    std::function<bool(const ModPrepareContext &context,
                       std::map<std::string, std::filesystem::path> &outputs, std::string &error)>;
struct ModMediaPreparer {
    ModMediaPreparerFunction primary;
    ModMediaPreparerFunction secondary;
};
bool mod_register_media_preparer(const std::string &id, ModMediaPreparerFunction primary,
                                 ModMediaPreparerFunction secondary);
const ModMediaPreparer *mod_find_media_preparer(const std::string &id);

// Closes every registry to further registrations (the first scan does it).
void mod_seal_registries();
// Test-only: empty a registry and open all of them again.
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();
// Test-only: the registries as the program's start-up registrations left
// them (kept before the first seal, clear or restore), open again.
void mod_keep_startup_registries_for_tests();
void mod_restore_startup_registries_for_tests();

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
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool mod_valid_utf8(const std::string &text);
// Whether a relative name from a package or archive may be used inside a
// package folder on any system packages move between.
bool safe_archive_name(const std::string &name);
// The same test, giving the name's components after lexical normalisation
// (separator runs collapsed, "." dropped, ".." cancelling its folder).
bool mod_normalise_archive_name(const std::string &name, std::vector<std::string> *components);
// The key under which two valid UTF-8 names are one file's name: folded to
// lower case, precomposed letters decomposed.
std::string mod_archive_name_key(const std::string &name);

// Decodes one raw DEFLATE stream to exactly `expected` bytes; false for any
// stream that is malformed or decodes to another size.
bool inflate_deflate(const uint8_t *data, size_t size, size_t expected, std::vector<uint8_t> *out);
// A little-endian 32-bit field, as ISO9660 and ZIP records store them.
inline uint32_t mod_le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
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
std::shared_ptr<const ModPackage> find_selected_shared(const ModCatalog &catalog,
                                                       const std::string &package_id,
                                                       const ModSelection &selection);

// The id's selection in a map, or the empty selection.
const ModSelection &mod_selection_or_empty(const std::map<std::string, ModSelection> &selections,
                                           const std::string &package_id);

// The path a resource stands for under a selection: the user's choice, else
// the package's own default (only inside the package folder), else the
// generated default. Never throws; trouble gives an empty path.
std::filesystem::path effective_resource_path(const ModPackage &package,
                                              const ModSelection &selection,
                                              const std::string &feature_id,
                                              const std::string &resource_id,
                                              const std::filesystem::path &generated_default);
// The resource's `default` inside the package folder, of the right kind, and
// still inside the folder once links are resolved; empty otherwise.
std::filesystem::path package_default_path(const ModPackage &package, const ModResource &resource);

// A TOML basic string that always reads back as the same bytes (psx_toml_quote
// with tabs kept as they are).
std::string quote_toml(const std::string &text);

// File operations the legacy migration goes through, so tests can make them
// fail. rename_noreplace returns 0 or an errno value and never replaces an
// existing target.
struct ModFileOps {
    std::function<int(const std::filesystem::path &from, const std::filesystem::path &to)>
        rename_noreplace;
};
ModFileOps &mod_file_ops();
// Removes install-* folders an interrupted install left, under the staging
// lock that installs hold.
void mod_clean_staging(const std::filesystem::path &staging_root);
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
    // The selection as state.toml held it when last read or written, in
    // this manager's own form ("" when it could not be read): a commit
    // writes the file only when the selection now reads otherwise, so a
    // run that changed nothing leaves the user's file (and a read-only
    // folder) alone.
    mutable std::string stored_state_text;

    explicit ModPackageManager(std::filesystem::path root_path = {});

    void set_root(std::filesystem::path root_path);
    std::filesystem::path installed_root() const;
    bool scan(std::string *error = nullptr);
    bool scan_root(const std::filesystem::path &root_folder, ModPackageOrigin origin,
                   std::string *error = nullptr);
    const ModPackage *selected_package(const std::string &package_id) const;

    bool load_state(std::string *error = nullptr);
    bool save_state(std::string *error = nullptr) const;
    // The selection as save_state would write it.
    std::string state_text() const;
    // Whether the selection differs from what state.toml was last read or
    // written as (a missing file reads as the empty selection).
    bool state_changed() const;
    std::vector<std::string> dormant_selections() const;

    void migrate_legacy_root();

    // The stored selections with every feature that an enabled feature of
    // another package requires switched on. Entries are appended to the
    // lists given.
    std::map<std::string, ModSelection>
    effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit = nullptr,
                         std::vector<ModResolution::Diagnostic> *diagnostics = nullptr,
                         std::vector<std::string> *errors = nullptr) const;
    bool feature_implicitly_enabled(const std::string &package_id,
                                    const std::string &feature_id) const;
    bool feature_enabled(const std::string &package_id, const std::string &feature_id) const;
    // The features switched on in the effective selections whose package
    // targets the game and makes its resources with a preparer, in
    // catalogue and manifest order.
    std::vector<std::pair<const ModPackage *, const ModFeature *>>
    features_to_prepare(const std::string &game_id,
                        const std::map<std::string, ModSelection> &effective) const;

    // Selection operations: each refusal leaves the selection as it was.
    bool set_enabled(const std::string &package_id, bool on, std::string *error = nullptr);
    bool select_version(const std::string &package_id, const std::string &version,
                        std::string *error = nullptr);
    bool set_option(const std::string &package_id, const std::string &option_id,
                    const std::string &value, std::string *error = nullptr);
    bool set_feature_enabled(const std::string &package_id, const std::string &feature_id, bool on,
                             std::string *error = nullptr);
    bool set_feature_option(const std::string &package_id, const std::string &feature_id,
                            const std::string &option_id, const std::string &value,
                            std::string *error = nullptr);
    // Saves the state file; the quick-mods list is restored when that fails.
    bool set_quick_visible(const std::string &package_id, const std::string &feature_id,
                           bool visible, std::string *error = nullptr);
    const ModFeature *selected_feature(const std::string &package_id,
                                       const std::string &feature_id) const;
    bool quick_visible(const std::string &package_id, const std::string &feature_id) const;
    std::string feature_option_value(const std::string &package_id, const std::string &feature_id,
                                     const std::string &option_id) const;
    std::string feature_option_value(const ModResolution &plan, const std::string &package_id,
                                     const std::string &feature_id,
                                     const std::string &option_id) const;
    bool feature_resource_active(const std::string &package_id, const std::string &feature_id,
                                 const std::string &resource_id) const;

    // Resource paths.
    bool set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                   const std::string &resource_id,
                                   const std::filesystem::path &path, std::string *error = nullptr);
    // Forgets the chosen path, including a path bound to a shared source.
    bool clear_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                     const std::string &resource_id, std::string *error = nullptr);
    bool set_generated_feature_resource_default(const std::string &package_id,
                                                const std::string &feature_id,
                                                const std::string &resource_id,
                                                const std::filesystem::path &relative_path,
                                                std::string *error = nullptr);
    std::filesystem::path generated_resource_default(const std::string &package_id,
                                                     const std::string &feature_id,
                                                     const std::string &resource_id) const;
    std::filesystem::path feature_resource_path(const std::string &package_id,
                                                const std::string &feature_id,
                                                const std::string &resource_id) const;

    // Deletes one installed version that nothing in force uses. The folder
    // is first renamed into the trash under the root, so a failure leaves it
    // whole; the trash is emptied then, or by the next scan.
    bool remove_version(const std::string &package_id, const std::string &version,
                        std::string *error = nullptr);
    std::filesystem::path trash_root() const;

    // Installs a ZIP archive (stored and DEFLATE entries) as a new package
    // version: extracted into a private staging folder, validated, then
    // published with one rename that never replaces an existing version.
    bool install_archive(const std::filesystem::path &archive, std::string *id = nullptr,
                         std::string *version = nullptr, std::string *error = nullptr);
    std::filesystem::path staging_root() const;

    // Runs the preparer of every selected, targeted package once per enabled
    // feature and records what they made as the chosen resource paths, all
    // at once: a failure or a cancel changes no selection.
    bool prepare_resources(const std::string &game_id, const std::filesystem::path &disc_path,
                           const std::filesystem::path &imports_dir, std::string *error = nullptr,
                           bool use_secondary = false,
                           const std::function<bool(float, const std::string &)> &progress = {});

    // The content plan of the selection for one game, executable and disc.
    // Never fails as a whole: refusals are in the plan's errors. With
    // `preview` set, media that a preparer makes are not needed.
    ModResolution resolve(const std::string &game_id, const std::string &exe_sha256,
                          const std::string &disc_sha256, bool preview = false) const;

    // Reads and validates one manifest.toml. On failure *error (when given)
    // becomes "<path>: <reason>" and the record must not be used.
    static bool read_manifest(const std::filesystem::path &manifest_path, ModPackage *package,
                              std::string *error = nullptr);
};

} // namespace QuorvalenV4

// C entry points for compiled-in plugin modules; 0 when refused. The id is
// copied.
extern "C" {
int psx_mod_register_activation_plugin(const char *id, void (*callback)(void));
int psx_mod_register_session_reset_plugin(const char *id, void (*callback)(void));
int psx_mod_register_vblank_plugin(const char *id, void (*callback)(void));
int psx_mod_register_pcm_plugin(const char *id, void (*callback)(int16_t *samples, uint32_t count));
int psx_mod_register_savestate_plugin(const char *id, void (*callback)(void));
}
