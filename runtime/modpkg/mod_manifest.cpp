// The manifest.toml reader: one pass over the root table in a fixed order,
// the first broken rule ends the read with one message. Manifests come from
// downloads, so the file is bounded in size and nesting before the TOML
// library sees it, and every section is bounded in entries.
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>

#include <toml.hpp>

#include "modpkg/mod_packages.h"
#include "platform/toml_text.h"

namespace QuorvalenV4 {

namespace {

using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;
using TomlArray = std::vector<TomlValue>;

// This is 4,194,304 bytes. read_manifest hands it to read_file_limited, so an oversized manifest
// is refused before its text is checked or parsed.
constexpr uint64_t kMaxManifestBytes = 4u << 20;
constexpr int kMaxManifestDepth = 64;
// It also bounds things that are not sections: the conflicts list, the choices of one option, the
// keys of one when table and, through kManifestLimits, the elements of one inline array or table.
constexpr size_t kMaxSectionEntries = 4096;
// The version gates in this reader go up to this number. A new gate with a higher number would
// refuse its key in each manifest until this constant is raised too.
constexpr int kMaxFormatVersion = 11;
constexpr size_t kMaxPatches = 65536;
// All file-overlay payloads of one package together; each is read whole.
constexpr uint64_t kMaxOverlayPayloadBytes = 256u << 20;
constexpr int64_t kMaxVerifiedMode2Bytes = 1051200000; // 450,000 sectors of 2336 bytes
// Exactly 512 MiB, the ceiling for each verified format other than psx-mode2.
constexpr int64_t kMaxVerifiedBytes = 536870912;

// A rule is broken by throwing, so no reading step has to return a status. read_manifest catches
// the exception and puts the manifest path in front of the reason.
[[noreturn]] void fail(const std::string &reason) { throw std::runtime_error(reason); }

std::string too_many(const std::string &section, size_t limit) {
    return "too many " + section + " entries (at most " + std::to_string(limit) + ")";
}

// Both the text check before parsing and section() after it take their limit from here, so the two
// cannot drift apart. A key such as "patch" gives 65536, any other name gives 4096.
size_t section_limit(const std::string &name) {
    return name == "patch" ? kMaxPatches : kMaxSectionEntries;
}

size_t manifest_header_limit(const std::string &name) { return section_limit(name); }

// The library takes time that grows with the square of an inline array's
// length, so a manifest also bounds elements per inline array or table and
// headers per array of tables.
constexpr PsxTomlLimits kManifestLimits{kMaxManifestDepth, kMaxSectionEntries, manifest_header_limit};

// The loop variable is unsigned on purpose. Where plain char is signed, a UTF-8 byte such as 0xC3
// would be negative, compare below 0x20 and make accented text count as a control byte.
bool has_control_byte(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

void refuse_control_bytes(const std::string &text, const char *key) {
    if (has_control_byte(text)) fail(std::string(key) + " must not contain control characters");
}

// ---- The three ways a key is read ----

std::string required_string(const TomlValue &t, const char *key) {
    // toml::find throws when the key is absent as well as when the type differs, so these three
    // helpers need no checks of their own. The library's message then becomes the refusal reason.
    return toml::find<std::string>(t, key);
}
int64_t required_int(const TomlValue &t, const char *key) {
    return toml::find<std::int64_t>(t, key);
}
bool required_bool(const TomlValue &t, const char *key) { return toml::find<bool>(t, key); }

// Optional: absent gives the default, present must have the right type
// (toml::find raises the library's type message).
std::string optional_string(const TomlValue &t, const char *key, const std::string &def = "") {
    return t.contains(key) ? toml::find<std::string>(t, key) : def;
}

// Lenient: absent or of another type gives the default silently.
std::string lenient_string(const TomlValue &t, const char *key, const std::string &def = "") {
    // The presence test has to come first, because at() throws for a missing key and the lenient
    // readers must not fail on one.
    if (!t.contains(key)) return def;
    const TomlValue &v = t.at(key);
    return v.is_string() ? v.as_string().str : def;
}
int64_t lenient_int(const TomlValue &t, const char *key, int64_t def) {
    if (!t.contains(key)) return def;
    const TomlValue &v = t.at(key);
    return v.is_integer() ? v.as_integer() : def;
}
bool lenient_bool(const TomlValue &t, const char *key, bool def = false) {
    if (!t.contains(key)) return def;
    const TomlValue &v = t.at(key);
    return v.is_boolean() ? v.as_boolean() : def;
}

bool url_scheme_ok(const std::string &url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// The entries of an array-of-tables section, or null when the key is absent.
const TomlArray *section(const TomlValue &root, const char *key) {
    const size_t limit = section_limit(key);
    if (!root.contains(key)) return nullptr;
    const TomlArray &entries = toml::find(root, key).as_array();
    if (entries.size() > limit) fail(too_many(key, limit));
    return &entries;
}

// Elsewhere an unrecognised key is simply not looked at. Tables passed through here are strict, so
// a misspelt optional key such as "addned" stops the read instead of quietly leaving the default
// in force.
void refuse_unknown_keys(const TomlValue &entry, std::initializer_list<const char *> allowed,
                         const std::string &what) {
    for (const auto &[key, value] : entry.as_table()) {
        (void)value;
        bool known = false;
        for (const char *a : allowed) known = known || key == a;
        if (!known) fail(what + " has unknown field: " + key);
    }
}

// Fills one ModPackage from one parsed root. It holds references to both, so they must outlive it.
// Entries are appended to the package as they pass, and later steps look up features, options and
// resources among those already appended. An object serves for a single read, since the payload
// cache and byte count build up in it.
class ManifestReader {
public:
    ManifestReader(const TomlValue &root, ModPackage &pkg) : root_(root), pkg_(pkg) {}

    // The order carries meaning. The package keys set fv_, prepare and the package path. Features
    // must exist before options, constraints, resources, patches and plugins name them, and
    // options before conditions do. Overlays look up resources and check the targets' disc hashes.
    // The host-only check needs all contributions and therefore comes last.
    void read(const std::filesystem::path &manifest_path) {
        read_package_keys(manifest_path);
        read_targets();
        read_dependencies();
        read_features();
        read_options();
        read_resources();
        read_constraints();
        read_requirements();
        read_patches();
        read_overlays();
        read_plugins();
        read_derived_discs();
        check_host_only_features();
    }

private:
    const TomlValue &root_;
    ModPackage &pkg_;
    // The version as written, kept in 64 bits so that a huge number is still seen as out of range.
    // It is set by the first statement of read_package_keys, and each gate() call depends on it.
    int64_t fv_ = 0;
    // True when the root has a "feature" key, even an empty one. read_features sets it, so steps
    // that ask for the owning feature must run after that.
    bool feature_style_ = false;
    // The hash and length of the bytes actually read from a payload file, which read_overlay
    // compares with the manifest's claim and copies into the overlay's size.
    struct Payload {
        std::string sha256;
        int64_t size;
    };
    std::map<std::filesystem::path, Payload> payloads_; // each payload file hashed once
    // Sum of the distinct payload files read so far. It is raised only after the new size was
    // found to fit, so it stays at or below kMaxOverlayPayloadBytes and the unsigned subtraction
    // in read_payload cannot wrap.
    uint64_t payload_bytes_ = 0;

    // Accepts the named version and those above it: gate(4, ...) fails for version 3 and passes
    // for 4 to 11.
    void gate(int from, const char *message) const {
        if (fv_ < from) fail(message);
    }

    // Without [[feature]] tables each entry belongs to the implicit feature that read_features
    // creates under the id "legacy". The two spellings must stay equal, or find_feature would miss
    // it. In that style a "feature" key on the entry is not read.
    std::string owning_feature(const TomlValue &entry) const {
        return feature_style_ ? required_string(entry, "feature") : std::string("legacy");
    }

    void read_package_keys(const std::filesystem::path &manifest_path) {
        // Read first because the gates rely on it, yet its range is checked only after the
        // identity keys are in the package. A manifest of an unsupported version is thus refused
        // with id, version and name already filled in.
        fv_ = required_int(root_, "format_version");
        // The stored field is 32 bits wide, so an unsupported number becomes 0 instead of being
        // narrowed. Without this test 4294967297 would be stored as 1 and look like a supported
        // version.
        pkg_.format_version = fv_ >= 1 && fv_ <= kMaxFormatVersion ? static_cast<int32_t>(fv_) : 0;
        pkg_.id = required_string(root_, "id");
        pkg_.version = required_string(root_, "version");
        pkg_.name = required_string(root_, "name");
        pkg_.author = optional_string(root_, "author");
        if (const TomlArray *links = section(root_, "author_link")) {
            for (const auto &entry : *links) {
                ModAuthorLink link;
                link.name = required_string(entry, "name");
                link.url = required_string(entry, "url");
                bool repeated = false;
                // Compares with the links already accepted, so the second of two equal names is
                // the one that fails. The section limit of 4096 keeps this pairwise search small.
                for (const auto &earlier : pkg_.author_links) repeated |= earlier.name == link.name;
                if (link.name.empty() || repeated) fail("empty or duplicate author link name");
                if (!url_scheme_ok(link.url)) fail("author link URL must use http or https");
                pkg_.author_links.push_back(std::move(link));
            }
        }
        pkg_.description = optional_string(root_, "description");
        pkg_.license = optional_string(root_, "license");
        pkg_.source_name = optional_string(root_, "source_name");
        pkg_.source_url = optional_string(root_, "source_url");
        // The scheme rule and the default name apply only when a URL is given. A source_name
        // without a URL is kept as written.
        if (!pkg_.source_url.empty()) {
            if (!url_scheme_ok(pkg_.source_url)) fail("source URL must use http or https");
            if (pkg_.source_name.empty()) pkg_.source_name = "Project page";
        }
        pkg_.resolver = optional_string(root_, "resolver", "declarative");
        pkg_.save_compatibility = optional_string(root_, "save_compatibility", "shared");
        // When the key is absent the channel keeps the value ModPackage starts with. A present key
        // of another type raises the library's message instead of the one below.
        if (root_.contains("channel") &&
            !mod_channel_from_name(required_string(root_, "channel"), &pkg_.channel))
            fail("channel must be stable, experimental or developer");
        // The base folder for each package-relative name. inside_package, the overlay files and
        // the derived disc patches all join onto it, so it has to be set before those sections are
        // read.
        pkg_.path = manifest_path.parent_path();

        // From here on values are judged, after the plain keys above were read. A manifest with
        // both a missing name and a bad id therefore reports the missing name.
        if (fv_ < 1 || fv_ > kMaxFormatVersion) fail("unsupported format_version");
        if (!valid_id(pkg_.id)) fail("invalid package id");
        if (!parse_semver(pkg_.version).valid) fail("invalid semantic version");
        refuse_control_bytes(pkg_.version, "version");
        if (pkg_.name.empty()) fail("package name is empty");
        if (pkg_.resolver != "declarative" && pkg_.resolver.rfind("builtin:", 0) != 0)
            fail("resolver must be declarative or builtin:<id>");
        if (pkg_.save_compatibility != "shared" && pkg_.save_compatibility != "isolated")
            fail("save_compatibility must be shared or isolated");

        // A value that is not a string counts as absent here. A provider id needs version 9, and
        // check_source_binding later refuses input_only resources when this field is empty.
        pkg_.prepare = lenient_string(root_, "prepare");
        if (!pkg_.prepare.empty() && (fv_ < 9 || !valid_id(pkg_.prepare)))
            fail("media preparation requires format_version 9 and a valid provider id");
    }

    void read_targets() {
        if (const TomlArray *targets = section(root_, "target")) {
            for (const auto &entry : *targets) {
                ModTarget target;
                target.game_id = required_string(entry, "game_id");
                // Both hashes are stored without a form check. read_overlays checks disc_sha256
                // later, and only for packages that have overlays.
                target.exe_sha256 = optional_string(entry, "exe_sha256");
                target.disc_sha256 = optional_string(entry, "disc_sha256");
                if (target.game_id.empty()) fail("target game_id is empty");
                pkg_.targets.push_back(std::move(target));
            }
        }
        // Testing the filled list gives the same refusal for a missing target key and for an empty
        // array.
        if (pkg_.targets.empty()) fail("package has no [[target]] entries");
    }

    void read_dependencies() {
        if (const TomlArray *deps = section(root_, "dependency")) {
            for (const auto &entry : *deps) {
                ModRequirement dep;
                dep.id = required_string(entry, "id");
                // An absent version means "*". A version of another type is an error here, unlike
                // the version of a [[requirement]], which is read leniently.
                dep.version = optional_string(entry, "version", "*");
                if (!valid_id(dep.id)) fail("invalid dependency id");
                pkg_.dependencies.push_back(std::move(dep));
            }
        }
        // This is a plain array of strings rather than an array of tables, so it does not go
        // through section() and needs its own size check. An element that is not a string makes
        // the conversion throw.
        if (root_.contains("conflicts")) {
            std::vector<std::string> conflicts = toml::find<std::vector<std::string>>(root_, "conflicts");
            if (conflicts.size() > kMaxSectionEntries)
                fail(too_many("conflicts", kMaxSectionEntries));
            for (const auto &id : conflicts)
                if (!valid_id(id)) fail("invalid conflict id");
            pkg_.conflicts = std::move(conflicts);
        }
    }

    void read_features() {
        // The presence of the key decides the style, not the number of entries. "feature = []" is
        // feature style and fails below instead of falling back to the implicit feature.
        feature_style_ = root_.contains("feature");
        if (!feature_style_) {
            // The implicit feature takes its name, author, description and channel from the
            // package, which works because read_package_keys has already run. It gives legacy
            // entries a feature that lookups can find, and implicit marks it as not declared in
            // the manifest.
            ModFeature legacy;
            legacy.id = "legacy";
            legacy.name = pkg_.name;
            legacy.author = pkg_.author;
            legacy.description = pkg_.description;
            legacy.channel = pkg_.channel;
            legacy.implicit = true;
            pkg_.features.push_back(std::move(legacy));
            return;
        }
        // The pointer can be dereferenced without a test because the key was found above, and
        // section() returns null only for an absent key.
        const TomlArray &entries = *section(root_, "feature");
        if (entries.empty()) fail("package has no [[feature]] entries");
        for (const auto &entry : entries) {
            ModFeature f;
            f.id = required_string(entry, "id");
            f.name = required_string(entry, "name");
            f.author = optional_string(entry, "author");
            f.description = optional_string(entry, "description");
            f.group = optional_string(entry, "group", "General");
            f.default_enabled = lenient_bool(entry, "default_enabled");
            f.hidden = lenient_bool(entry, "hidden");
            f.quick = lenient_bool(entry, "quick");
            // The package channel is the starting value, and a channel key on the feature replaces
            // it further down.
            f.channel = pkg_.channel;
            if (entry.contains("vsync")) {
                std::string vsync = required_string(entry, "vsync");
                // The value is read before the gate, so a vsync of the wrong type is reported as a
                // type error even in an older manifest.
                gate(11, "feature vsync requires format_version 11");
                if (vsync != "off") fail("feature vsync must be \"off\"");
                f.vsync_off = true;
            }
            if (entry.contains("channel")) {
                std::string channel = required_string(entry, "channel");
                gate(6, "per-feature channel requires format_version 6");
                if (!mod_channel_from_name(channel, &f.channel))
                    fail("channel must be stable, experimental or developer");
            }
            // pkg_.features holds only the earlier entries at this point, so an entry cannot
            // collide with itself and the second of two equal ids is refused. Moving the push_back
            // above this line would make each feature a duplicate.
            if (!valid_id(f.id) || find_feature(pkg_, f.id)) fail("invalid or duplicate feature id");
            if (f.name.empty()) fail("feature name is empty");
            pkg_.features.push_back(std::move(f));
        }
    }

    void read_options() {
        if (const TomlArray *entries = section(root_, "option")) {
            for (const auto &entry : *entries) read_option(entry);
        }
        // disabled_by is resolved only after the whole section is read, so an option may name one
        // that stands further down. Inside read_option such a forward reference would be reported
        // as unknown.
        for (const auto &o : pkg_.options) {
            if (o.disabled_by.empty()) continue;
            if (o.disabled_by == o.id) fail("option disabled_by references itself");
            // The lookup uses the option's own feature, so a boolean of the same id in another
            // feature does not count.
            const ModOption *by = find_option(pkg_, o.feature, o.disabled_by);
            if (!by || by->type != ModOptionType::boolean)
                fail("option disabled_by must name a boolean option in the same feature");
        }
    }

    void read_option(const TomlValue &entry) {
        ModOption o;
        o.feature = owning_feature(entry);
        o.id = required_string(entry, "id");
        o.label = required_string(entry, "label");
        o.description = optional_string(entry, "description");
        o.group = optional_string(entry, "group", "General");
        o.disabled_by = optional_string(entry, "disabled_by");
        std::string type = required_string(entry, "type");
        if (!find_feature(pkg_, o.feature)) fail("option references unknown feature");
        // Option ids have to be unique within their feature, not across the package: two features
        // may both have an option "speed".
        if (!valid_id(o.id) || find_option(pkg_, o.feature, o.id))
            fail("invalid or duplicate option id");
        if (type == "boolean") {
            o.type = ModOptionType::boolean;
            // The default may be written as a TOML boolean as well as the
            // text; either way it is the value written, never silently "false".
            if (entry.contains("default") && entry.at("default").is_boolean())
                o.default_value = entry.at("default").as_boolean() ? "true" : "false";
            else
                o.default_value = lenient_string(entry, "default", "false");
            refuse_control_bytes(o.default_value, "option default");
            if (o.default_value != "true" && o.default_value != "false")
                fail("boolean default must be true or false");
        } else if (type == "choice") {
            o.type = ModOptionType::choice;
            o.default_value = required_string(entry, "default");
            // toml::find throws when the choice key is missing, so a choice option without a list
            // is refused with the library's message.
            const TomlArray &choices = toml::find(entry, "choice").as_array();
            if (choices.size() > kMaxSectionEntries) fail(too_many("choice", kMaxSectionEntries));
            for (const auto &c : choices) {
                ModChoice choice;
                choice.value = required_string(c, "value");
                choice.label = required_string(c, "label");
                refuse_control_bytes(choice.value, "choice value");
                o.choices.push_back(std::move(choice));
            }
            refuse_control_bytes(o.default_value, "option default");
            // This has to follow the loop, because the default is checked against the choices
            // collected in o.
            if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
        } else if (type == "integer") {
            o.type = ModOptionType::integer;
            o.min = required_int(entry, "min");
            o.max = required_int(entry, "max");
            int64_t def = required_int(entry, "default");
            // A step that is absent or not an integer becomes 1, while min, max and default must
            // be present as integers.
            o.step = lenient_int(entry, "step", 1);
            // The bounds are inclusive, so min may equal max. The grid starts at min, not at zero:
            // with min 1, max 9 and step 2 a default of 5 is on the grid, and 4 is within the
            // bounds but off it.
            if (!(o.min <= o.max && o.min <= def && def <= o.max && on_step_grid(def, o.min, o.step)))
                fail("invalid integer bounds/default");
            // Defaults of all option types are kept as text, here as decimal digits. That lets the
            // constraint check below pass them on without asking for the type.
            o.default_value = std::to_string(def);
        } else {
            fail("unknown option type");
        }
        pkg_.options.push_back(std::move(o));
    }

    void read_constraints() {
        const TomlArray *entries = section(root_, "constraint");
        if (!entries) return;
        // The gate comes after the null test, so an older manifest without constraints is not
        // affected by it.
        gate(3, "constraints require format_version 3");
        for (const auto &entry : *entries) {
            ModConstraint c;
            c.feature = required_string(entry, "feature");
            std::string kind = required_string(entry, "kind");
            if (!find_feature(pkg_, c.feature)) fail("constraint references unknown feature");
            if (kind == "ordered_integer") {
                c.kind = ModConstraintKind::ordered_integer;
                std::string direction = required_string(entry, "direction");
                c.options = toml::find<std::vector<std::string>>(entry, "options");
                if (direction == "nondecreasing") c.direction = ModOrderDirection::nondecreasing;
                else if (direction == "nonincreasing") c.direction = ModOrderDirection::nonincreasing;
                else fail("ordered_integer direction must be nondecreasing or nonincreasing");
                if (c.options.size() < 2) fail("ordered_integer requires at least two options");
                // Each name must be an integer option of the constraint's feature and must differ
                // from the names before it. For [a, b, a] the third round finds the match at k =
                // 0.
                for (size_t i = 0; i < c.options.size(); i++) {
                    const ModOption *o = find_option(pkg_, c.feature, c.options[i]);
                    if (!o || o->type != ModOptionType::integer)
                        fail("ordered_integer must reference same-feature integer options");
                    for (size_t k = 0; k < i; k++)
                        if (c.options[k] == c.options[i])
                            fail("ordered_integer contains a duplicate option");
                }
                std::string reason;
                // constraint_satisfied asks for option values through a callback. Handing it the
                // declared defaults checks that a package satisfies its own ordering before a user
                // changes anything. The options were all resolved in the loop above, so the empty
                // string is only a fallback.
                auto defaults = [&](const std::string &id) {
                    const ModOption *o = find_option(pkg_, c.feature, id);
                    return o ? o->default_value : std::string();
                };
                if (!constraint_satisfied(pkg_, c, defaults, &reason))
                    fail("constraint defaults are invalid: " + reason);
            } else if (kind == "requires_feature") {
                c.kind = ModConstraintKind::requires_feature;
                // This kind came with version 4, on top of the gate of 3 for the section. A
                // version 3 manifest may therefore use ordered_integer only.
                gate(4, "requires_feature constraints require format_version 4");
                c.requires_feature = required_string(entry, "requires_feature");
                if (!find_feature(pkg_, c.requires_feature))
                    fail("requires_feature references unknown feature");
                c.requires_option = lenient_string(entry, "requires_option");
                c.requires_value = lenient_string(entry, "requires_value");
                // The inequality is true when exactly one of the two is empty. A value of another
                // type was read as empty, so requires_value = 5 beside a valid requires_option
                // ends here.
                if (c.requires_option.empty() != c.requires_value.empty())
                    fail("requires_feature option constraint requires both requires_option and "
                         "requires_value");
                if (!c.requires_option.empty()) {
                    // The option is looked up in the required feature, not in the feature that
                    // carries the constraint.
                    const ModOption *o = find_option(pkg_, c.requires_feature, c.requires_option);
                    if (!o) fail("requires_feature references unknown option");
                    if (!valid_option_value(*o, c.requires_value))
                        fail("requires_feature references invalid option value");
                }
            } else {
                fail("unknown constraint kind");
            }
            pkg_.constraints.push_back(std::move(c));
        }
    }

    void read_requirements() {
        const TomlArray *entries = section(root_, "requirement");
        if (!entries) return;
        // A requirement names the feature that carries it, and the implicit legacy feature cannot
        // be used for that.
        if (!feature_style_) fail("requirements require explicit [[feature]] ownership");
        gate(7, "requirements require format_version 7");
        for (const auto &entry : *entries) {
            refuse_unknown_keys(entry,
                                {"feature", "package", "requires_feature", "version", "when",
                                 "when_option", "when_value"},
                                "requirement");
            ModFeatureRequirement r;
            r.feature = required_string(entry, "feature");
            if (!find_feature(pkg_, r.feature)) fail("requirement references unknown feature");
            r.package = required_string(entry, "package");
            r.requires_feature = required_string(entry, "requires_feature");
            // Absent or not a string means "*". An explicit empty string gets past this default
            // and is refused below.
            r.version = lenient_string(entry, "version", "*");
            // Only the form of the two ids can be judged here, since the other package is not
            // consulted while this manifest is read.
            if (!valid_id(r.package) || !valid_id(r.requires_feature))
                fail("requirement references an invalid id");
            if (r.package == pkg_.id)
                fail("requirement names its own package; use a requires_feature [[constraint]] "
                     "instead");
            if (r.version.empty()) fail("requirement version is empty");
            read_conditions(entry, r.feature, r.conditions, "requirement");
            pkg_.requirements.push_back(std::move(r));
        }
    }

    // A package-relative name: safe on every system, and still inside the
    // package folder once links are followed, so a link shipped in a package
    // cannot point the reader at a file outside it.
    bool inside_package(const std::string &name) const {
        if (!safe_archive_name(name)) return false;
        std::error_code ec;
        // weakly_canonical follows links in the part of the path that exists and accepts a missing
        // tail. A name whose file is absent can still be placed, and its absence is left to the
        // code that opens it.
        std::filesystem::path folder = std::filesystem::weakly_canonical(pkg_.path, ec);
        if (ec) return false;
        std::filesystem::path joined = std::filesystem::weakly_canonical(pkg_.path / name, ec);
        if (ec) return false;
        auto f = folder.begin();
        auto j = joined.begin();
        // Compares whole path components, not text. For the folder /mods/a the path /mods/ab/x
        // fails at "a" against "ab", while a plain text prefix test would accept it.
        for (; f != folder.end(); ++f, ++j)
            if (j == joined.end() || *f != *j) return false;
        // There must be at least one component left beyond the folder, so a name that resolves to
        // the package folder itself is refused.
        return j != joined.end();
    }

    void read_resources() {
        const TomlArray *entries = section(root_, "resource");
        if (!entries) return;
        gate(5, "resources require format_version 5");
        for (const auto &entry : *entries) {
            ModResource r;
            r.feature = owning_feature(entry);
            r.id = required_string(entry, "id");
            r.label = required_string(entry, "label");
            r.description = lenient_string(entry, "description");
            r.file_patterns = lenient_string(entry, "file_patterns");
            r.file_description = lenient_string(entry, "file_description");
            r.texture_game_id = lenient_string(entry, "texture_game_id");
            r.format = lenient_string(entry, "format", "file");
            r.required = lenient_bool(entry, "required");
            read_conditions(entry, r.feature, r.conditions, "resource");
            // Conditions are read before this gate because either spelling, when_option or when,
            // can fill them. Testing the merged result covers both at once.
            if (!r.conditions.empty()) gate(10, "conditional resources require format_version 10");
            // One sign is enough to demand the full identity. A resource that gives only sha256,
            // or only format = "psx-disc", must then have both size and sha256, and required_int
            // or required_string throws for the missing one.
            bool verified = entry.contains("size") || entry.contains("sha256") ||
                            r.format == "n64-rom" || r.format == "psx-disc" || r.format == "psx-mode2";
            if (verified) {
                gate(8, "verified media requires format_version 8");
                r.size = required_int(entry, "size");
                r.sha256 = required_string(entry, "sha256");
                int64_t limit = r.format == "psx-mode2" ? kMaxVerifiedMode2Bytes : kMaxVerifiedBytes;
                bool format_ok = r.format == "file" || r.format == "n64-rom" ||
                                 r.format == "psx-disc" || r.format == "psx-mode2";
                // The size may run from 1 up to and including the limit. The format test matters
                // for entries that became verified through a size or hash key: a "directory" with
                // a size is refused here although it is a known format otherwise.
                if (r.size < 1 || r.size > limit || !valid_sha256(r.sha256) || !format_ok)
                    fail("invalid verified media identity or format");
            }
            r.shared_source = lenient_string(entry, "shared_source");
            r.input_only = lenient_bool(entry, "input_only");
            r.hidden = lenient_bool(entry, "hidden");
            r.default_path = lenient_string(entry, "default");
            // Needs all binding fields of r to be set, so it follows the reads of shared_source,
            // input_only, hidden and default.
            check_source_binding(r);
            if (!find_feature(pkg_, r.feature)) fail("resource references unknown feature");
            // Only earlier resources of the same feature are searched, so the same id may be used
            // again in another feature.
            if (!valid_id(r.id) || find_resource(pkg_, r.feature, r.id))
                fail("invalid or duplicate resource id");
            if (r.label.empty()) fail("resource label is empty");
            // Resources that are not verified get their format checked here. "directory" and
            // "folder" are both accepted, and the format is stored as written, so later code has
            // to handle both words.
            static const char *const kFormats[] = {"file", "directory", "folder",
                                                   "n64-rom", "psx-disc", "psx-mode2"};
            bool known = false;
            for (const char *f : kFormats) known |= r.format == f;
            if (!known) fail("unsupported resource format");
            // It later names a texture folder.
            if (!r.texture_game_id.empty() && !valid_id(r.texture_game_id))
                fail("resource texture_game_id must be a valid id");
            pkg_.resources.push_back(std::move(r));
        }
    }

    // The first matching case decides: a default path, then an input, then a hidden resource, then
    // a lone shared_source. The order matters because the default case also refuses input_only and
    // shared_source, so that mix does not reach the input case.
    void check_source_binding(const ModResource &r) const {
        if (!r.default_path.empty()) {
            // Despite the name this is also true for "file". What it keeps out are the ROM and
            // disc formats, which may not have a default inside the package.
            bool folder_like = r.format == "file" || r.format == "directory" || r.format == "folder";
            if (r.input_only || !r.shared_source.empty() || !folder_like ||
                !inside_package(r.default_path))
                fail("resource default must be a safe package-relative file or folder");
            // A visible resource with a default needs only the version 5 of the section. Hiding it
            // raises the need to 9.
            if (r.hidden) gate(9, "source bindings require format_version 9");
        } else if (r.input_only) {
            gate(9, "source bindings require format_version 9");
            if (!r.shared_source.empty() && !valid_id(r.shared_source))
                fail("shared_source requires an input resource and valid id");
            // An input is raw material for the provider named by the package's prepare key, so it
            // has no use in a package without one.
            if (pkg_.prepare.empty()) fail("source inputs require a trusted preparer");
        } else if (r.hidden) {
            gate(9, "source bindings require format_version 9");
            if (!r.shared_source.empty()) fail("shared_source requires an input resource and valid id");
        } else if (!r.shared_source.empty()) {
            gate(9, "source bindings require format_version 9");
            fail("shared_source requires an input resource and valid id");
        }
    }

    // Returns null both for an unknown option and for one of another type, so callers can cover
    // both with one message.
    const ModOption *integer_option(const std::string &feature, const std::string &id) const {
        const ModOption *o = find_option(pkg_, feature, id);
        return o && o->type == ModOptionType::integer ? o : nullptr;
    }

    void read_patches() {
        const TomlArray *entries = section(root_, "patch");
        if (!entries) return;
        int64_t index = 0;
        // The index counts each entry, whether or not it sets its own order. The third patch in
        // the file gets 2 as its default order.
        for (const auto &entry : *entries) read_patch(entry, index++);
    }

    // The order of steps matters: target, address and expected are set before the replacement is
    // read, because read_fields and read_replace_from measure offsets against the expected bytes
    // and check alignment and target.
    void read_patch(const TomlValue &entry, int64_t index) {
        ModPatch p;
        p.feature = owning_feature(entry);
        if (!find_feature(pkg_, p.feature)) fail("patch references unknown feature");
        std::string target = required_string(entry, "target");
        if (target == "main_exe") p.target = ModPatchTarget::main_exe;
        else if (target == "disc_raw" || target == "disc") p.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") p.target = ModPatchTarget::disc_user;
        else fail("patch target must be main_exe, disc_raw, or disc_user");
        // The executable is addressed by the key "address" and the disc by "offset", yet both end
        // up in p.address. What the number means depends on p.target.
        if (p.target == ModPatchTarget::main_exe) {
            p.address = required_int(entry, "address");
            if (p.address < 0) fail("patch address is negative");
        } else {
            p.address = required_int(entry, "offset");
            if (p.address < 0) fail("patch offset is negative");
        }
        // The expected bytes also fix the length of the patch. All three replacement forms have to
        // fit within them.
        if (!parse_hex_bytes(required_string(entry, "expected"), &p.expected) || p.expected.empty())
            fail("patch expected must be non-empty hex");
        // Each contains() adds 0 or 1, so the sum is the number of forms present. Zero and two or
        // more are both refused.
        int forms = entry.contains("replace") + entry.contains("replace_from") + entry.contains("fields");
        if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
        if (entry.contains("replace")) {
            if (!parse_hex_bytes(required_string(entry, "replace"), &p.replace) ||
                p.replace.size() != p.expected.size())
                fail("patch expected/replace must be equal-length non-empty hex");
        } else if (entry.contains("fields")) {
            read_fields(entry, p);
        } else {
            read_replace_from(toml::find(entry, "replace_from"), p);
        }

        // The length and address are moved to unsigned 64-bit for the range checks. This is sound
        // because a negative address was refused above and the length is bounded by the manifest
        // size.
        const uint64_t len = p.expected.size();
        const uint64_t address = static_cast<uint64_t>(p.address);
        if (p.target == ModPatchTarget::main_exe) {
            // The first test keeps the subtraction from wrapping. At address 4294967292 exactly 4
            // bytes remain, so a 4-byte patch ends at the top of the 32-bit space and a 5-byte
            // patch is refused.
            if (address > 4294967295u || len > 4294967296u - address)
                fail("main_exe patch exceeds 32-bit guest address space");
        } else {
            // A raw sector has 2352 bytes and its user data 2048, so the offset counts in units
            // that depend on the target.
            const uint64_t sector = p.target == ModPatchTarget::disc_raw ? 2352 : 2048;
            // Offset 2350 with 4 bytes on disc_raw gives 2350 + 4 = 2354, above 2352, and is
            // refused. Offset 2348 with 4 bytes ends exactly at the boundary and passes.
            if (address % sector + len > sector) fail("disc patch may not cross a sector boundary");
            if (address / sector > 4294967295u) fail("disc patch LBA exceeds runtime index range");
        }

        p.order = lenient_int(entry, "order", index);
        read_conditions(entry, p.feature, p.conditions, "patch");
        // when_option and when_value carry only the first entry of the conditions. Code that must
        // honour all of them has to read p.conditions.
        if (!p.conditions.empty()) {
            p.when_option = p.conditions.begin()->first;
            p.when_value = p.conditions.begin()->second;
        }
        if (entry.contains("when_integer")) read_when_integer(toml::find(entry, "when_integer"), p);
        pkg_.patches.push_back(std::move(p));
    }

    void read_replace_from(const TomlValue &table, ModPatch &p) const {
        gate(2, "replace_from requires format_version 2");
        refuse_unknown_keys(table, {"option", "encoding", "offset", "addend", "omit_when_default"},
                            "replace_from");
        p.replace_from_option = required_string(table, "option");
        std::string encoding = required_string(table, "encoding");
        // The offset counts from the start of the expected bytes, not from the patch address
        // space.
        p.replace_from_offset = lenient_int(table, "offset", 0);
        if (p.replace_from_offset < 0) fail("replace_from offset must not be negative");
        p.addend = lenient_int(table, "addend", 0);
        p.omit_when_default = lenient_bool(table, "omit_when_default");
        if (!parse_value_encoding(encoding, &p.encoding)) fail("replace_from encoding is unsupported");
        const bool mips = p.encoding == ModValueEncoding::mips_lui_ori_u32;
        // The section-like gate above asks for version 2, and these two additions raise it to 3.
        if (mips || p.omit_when_default)
            gate(3, "typed MIPS encodings and omit_when_default require format_version 3");
        const ModOption *o = integer_option(p.feature, p.replace_from_option);
        if (!o) fail("replace_from must reference a same-feature integer option");
        const uint64_t len = p.expected.size();
        const uint64_t offset = static_cast<uint64_t>(p.replace_from_offset);
        // Testing offset against len first keeps len - offset from wrapping. With 4 expected bytes
        // and offset 2 a 2-byte value fits and a 4-byte value does not.
        if (offset > len || len - offset < static_cast<uint64_t>(mod_encoding_width(p.encoding)))
            fail("replace_from value exceeds expected byte range");
        // The whole option range with the addend is tested, not just the default, so a later
        // choice within min and max cannot overflow the encoded field.
        if (!option_range_fits_encoding(o->min, o->max, p.encoding, p.addend))
            fail("replace_from option range/addend does not fit encoding");
        if (mips) {
            // LUI and ORI are two 4-byte instructions that together load one 32-bit value, hence a
            // guard of exactly 8 bytes on a 4-byte boundary. The value 0x80123456, for example, is
            // split into the halves 0x8012 and 0x3456.
            if (p.target != ModPatchTarget::main_exe || len != 8 || p.address % 4 != 0 ||
                p.replace_from_offset != 0 || p.addend != 0)
                fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction "
                     "pair at offset zero without an addend");
            if (!is_linked_lui_ori(p.expected, 0))
                fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
        }
    }

    // Reads a patch that changes only parts of its expected bytes. Each field is either literal
    // bytes or an encoded option value, and each is checked for fitting the guard and for not
    // touching a byte an earlier field claimed. The fields may come in any order.
    void read_fields(const TomlValue &entry, ModPatch &p) const {
        gate(4, "sparse patch fields require format_version 4");
        const TomlArray &fields = toml::find(entry, "fields").as_array();
        if (fields.empty()) fail("sparse patch fields must not be empty");
        const uint64_t len = p.expected.size();
        std::vector<bool> taken(len, false); // guard bytes claimed by earlier fields
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (const auto &table : fields) {
            refuse_unknown_keys(table, {"offset", "replace", "option", "encoding", "addend"},
                                "sparse patch field");
            ModPatchField f;
            f.offset = lenient_int(table, "offset", 0);
            if (f.offset < 0) fail("sparse patch field offset must not be negative");
            const bool has_replace = table.contains("replace");
            const bool has_option = table.contains("option");
            const bool has_encoding = table.contains("encoding");
            const bool has_addend = table.contains("addend");
            const uint64_t offset = static_cast<uint64_t>(f.offset);
            // Written as a subtraction after the first test, so a huge offset cannot wrap the way
            // at + n could.
            auto inside = [&](uint64_t at, uint64_t n) { return at <= len && n <= len - at; };
            ranges.clear();
            // One of the two keys is enough to enter the dynamic branch, so a field that has only
            // one of them gets the message about needing both.
            if (has_option || has_encoding) {
                if (has_replace)
                    fail("sparse patch field requires exactly one of literal replace or option encoding");
                if (!has_option || !has_encoding) fail("sparse dynamic field requires option and encoding");
                f.option = required_string(table, "option");
                std::string encoding = required_string(table, "encoding");
                f.addend = lenient_int(table, "addend", 0);
                if (!parse_value_encoding(encoding, &f.encoding))
                    fail("sparse dynamic field encoding is unsupported");
                const ModOption *o = integer_option(p.feature, f.option);
                if (!o) fail("sparse dynamic field must reference a same-feature integer option");
                if (!option_range_fits_encoding(o->min, o->max, f.encoding, f.addend))
                    fail("sparse dynamic field option range/addend does not fit encoding");
                if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
                    // Alignment is judged on the final address, not on the offset. A patch at an
                    // address ending in 2 with a field offset of 2 is aligned, while offset 0 in
                    // the same patch is not.
                    uint64_t at = static_cast<uint64_t>(p.address) + offset;
                    if (p.target != ModPatchTarget::main_exe || f.addend != 0 || at % 4 != 0 ||
                        !inside(offset, 8) || !is_linked_lui_ori(p.expected, offset))
                        fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard "
                             "without an addend");
                    // In little-endian code the immediate is the low two bytes of each
                    // instruction. A field at offset 8 claims bytes 8, 9, 12 and 13 and leaves the
                    // opcode and register bytes unclaimed.
                    ranges = {{offset, 2}, {offset + 4, 2}}; // the two immediate halves
                } else {
                    uint64_t width = static_cast<uint64_t>(mod_encoding_width(f.encoding));
                    if (!inside(offset, width)) fail("sparse patch field exceeds expected guard");
                    ranges = {{offset, width}};
                }
            } else {
                // Equal flags mean both or neither of replace and addend are present. Past this
                // test exactly one is, and the next line takes out the lone addend, so what
                // remains is a literal.
                if (has_replace == has_addend)
                    fail("sparse patch field requires exactly one of literal replace or option encoding");
                if (has_addend) fail("sparse dynamic field requires option and encoding");
                if (!parse_hex_bytes(required_string(table, "replace"), &f.replace) || f.replace.empty())
                    fail("sparse patch literal field must be non-empty hex");
                if (!inside(offset, f.replace.size())) fail("sparse patch field exceeds expected guard");
                ranges = {{offset, f.replace.size()}};
            }
            // The indexes are within taken because each range passed inside() first. A field over
            // bytes 0 to 3 followed by one at offset 2 fails at k = 2.
            for (const auto &[at, n] : ranges)
                for (uint64_t k = at; k < at + n; k++)
                    if (taken[k]) fail("sparse patch fields overlap");
            for (const auto &[at, n] : ranges)
                for (uint64_t k = at; k < at + n; k++) taken[k] = true;
            p.fields.push_back(std::move(f));
        }
    }

    void read_when_integer(const TomlValue &table, ModPatch &p) const {
        gate(4, "when_integer requires format_version 4");
        refuse_unknown_keys(table, {"option", "op", "value"}, "when_integer");
        p.when_integer_option = required_string(table, "option");
        std::string op = required_string(table, "op");
        p.when_integer_value = required_int(table, "value");
        const ModOption *o = integer_option(p.feature, p.when_integer_option);
        if (!o) fail("when_integer must reference a same-feature integer option");
        if (!parse_integer_predicate_op(op, &p.when_integer_op))
            fail("when_integer op must be eq, ne, lt, le, gt, or ge");
        // Both ends of the option's range are allowed as the comparison value.
        if (p.when_integer_value < o->min || p.when_integer_value > o->max)
            fail("when_integer value is outside option bounds");
        bool equality = p.when_integer_op == ModIntegerPredicateOp::eq ||
                        p.when_integer_op == ModIntegerPredicateOp::ne;
        // Only eq and ne need a selectable value. With min 0 and step 5, "lt 7" still separates 5
        // from 10, but "eq 7" could not be met by any setting.
        if (equality && !on_step_grid(p.when_integer_value, o->min, o->step))
            fail("when_integer equality value is not selectable");
        p.has_when_integer = true;
    }

    void read_overlays() {
        const TomlArray *entries = section(root_, "overlay");
        if (!entries) return;
        if (!feature_style_) fail("disc overlays require explicit [[feature]] ownership");
        int64_t index = 0;
        for (const auto &entry : *entries) read_overlay(entry, index++);
        // This is where the optional disc_sha256 of a target becomes mandatory. Targets have been
        // read by now, and a single one without a valid hash refuses the package.
        if (!pkg_.overlays.empty())
            for (const auto &t : pkg_.targets)
                if (!valid_sha256(t.disc_sha256))
                    fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
    }

    void read_overlay(const TomlValue &entry, int64_t index) {
        ModOverlay ov;
        ov.feature = required_string(entry, "feature");
        if (!find_feature(pkg_, ov.feature)) fail("overlay references unknown feature");
        std::string target = required_string(entry, "target");
        if (target == "disc_raw") ov.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") ov.target = ModPatchTarget::disc_user;
        else fail("overlay target must be disc_raw or disc_user");
        ov.offset = required_int(entry, "offset");
        if (ov.offset < 0) fail("overlay offset is negative");
        const bool from_file = entry.contains("file");
        // The two flags are equal when both keys are present or both are missing, so this one test
        // refuses either case.
        if (from_file == entry.contains("resource")) fail("overlay requires exactly one file or resource");
        if (from_file) {
            std::string name = required_string(entry, "file");
            if (!inside_package(name)) fail("overlay file path is unsafe");
            ov.file = pkg_.path / name;
        } else {
            gate(10, "resource overlays require format_version 10");
            ov.resource = required_string(entry, "resource");
            const ModResource *r = find_resource(pkg_, ov.feature, ov.resource);
            // Only a verified resource has a positive size, since r.size is filled in that branch
            // of read_resources alone. The slice check below needs that size.
            if (!r || r->size < 1 || r->format != "file" || r->input_only || !valid_sha256(r->sha256))
                fail("overlay requires a verified same-feature file resource");
            ov.resource_offset = lenient_int(entry, "resource_offset", 0);
            ov.size = required_int(entry, "size");
            // The tests run in an order that keeps the subtraction from going negative. For a
            // resource of 100 bytes and an offset of 40, a size of 60 passes and 61 is refused.
            if (ov.resource_offset < 0 || ov.size < 1 || ov.resource_offset > r->size ||
                ov.size > r->size - ov.resource_offset)
                fail("overlay resource slice is out of bounds");
        }
        ov.sha256 = required_string(entry, "sha256");
        ov.expected_sha256 = optional_string(entry, "expected_sha256");
        if (!valid_sha256(ov.sha256)) fail("overlay hashes must be lowercase SHA-256");
        if (!ov.expected_sha256.empty() && !valid_sha256(ov.expected_sha256))
            fail("overlay hashes must be lowercase SHA-256");
        // For a file overlay the hash of the bytes being replaced is optional. For a resource
        // overlay it must be given.
        if (!from_file && ov.expected_sha256.empty()) fail("resource overlay requires expected_sha256");
        if (from_file) {
            // Only file overlays can be compared with their checksum here. For a resource the
            // user's file is not read at this point, so its sha256 is checked for form alone. The
            // overlay size comes from the bytes read, not from the manifest.
            const Payload &payload = read_payload(ov.file);
            if (payload.size == 0) fail("overlay payload is empty");
            if (payload.sha256 != ov.sha256) fail("overlay payload checksum failed");
            ov.size = payload.size;
        }
        ov.order = lenient_int(entry, "order", index);
        read_conditions(entry, ov.feature, ov.conditions, "overlay");
        if (entry.contains("when_feature")) {
            const TomlValue &when = toml::find(entry, "when_feature");
            gate(4, "overlay when_feature requires format_version 4");
            refuse_unknown_keys(when, {"package", "feature", "enabled"}, "overlay when_feature");
            ov.when_feature_package = required_string(when, "package");
            ov.when_feature_feature = required_string(when, "feature");
            ov.when_feature_enabled = required_bool(when, "enabled");
            // The ids are checked for form only. The named package is not looked up here.
            if (!valid_id(ov.when_feature_package) || !valid_id(ov.when_feature_feature))
                fail("overlay when_feature references an invalid id");
            ov.has_when_feature = true;
        }
        pkg_.overlays.push_back(std::move(ov));
    }

    // Returns the cached hash and size or reads the file once. The reference stays valid while
    // more payloads are added, because std::map does not move its elements.
    const Payload &read_payload(const std::filesystem::path &file) {
        std::error_code ec;
        // The resolved path is the key, so two overlays that reach one file by different spellings
        // or through a link share an entry, and its bytes count once against the budget. If the
        // path cannot be resolved, the plain path serves as key.
        std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
        if (ec) key = file;
        auto it = payloads_.find(key);
        if (it != payloads_.end()) return it->second;
        // Refuse a payload over the package's budget before reading it.
        auto size = std::filesystem::file_size(file, ec);
        // When the size cannot be read or the path is not a regular file, this early check is
        // skipped and read_file supplies the reason.
        if (!ec && std::filesystem::is_regular_file(file, ec) &&
            size > kMaxOverlayPayloadBytes - payload_bytes_)
            fail("overlay payloads are too large (at most 268435456 bytes in all)");
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!read_file(file, &bytes, &reason)) fail(reason);
        // Checked again on the bytes actually read, because the early check may have been skipped
        // or the file may have grown since.
        if (bytes.size() > kMaxOverlayPayloadBytes - payload_bytes_)
            fail("overlay payloads are too large (at most 268435456 bytes in all)");
        payload_bytes_ += bytes.size();
        Payload payload{fingerprint_bytes(bytes), static_cast<int64_t>(bytes.size())};
        return payloads_.emplace(key, std::move(payload)).first->second;
    }

    void read_plugins() {
        const TomlArray *entries = section(root_, "plugin");
        if (!entries) return;
        if (!feature_style_) fail("plugins require explicit [[feature]] ownership");
        gate(5, "plugins require format_version 5");
        int64_t index = 0;
        for (const auto &entry : *entries) {
            ModPlugin pl;
            pl.feature = required_string(entry, "feature");
            if (!find_feature(pkg_, pl.feature)) fail("plugin references unknown feature");
            // Only a name: resolution refuses an id that no compiled-in plugin has.
            pl.id = required_string(entry, "id");
            if (!valid_id(pl.id)) fail("invalid plugin id");
            // The index advances for each entry, even one that sets its own order. If the second
            // plugin has order = 10, the third still defaults to 2.
            pl.order = lenient_int(entry, "order", index++);
            // The chain sets at most one of the four flags. An absent value or one that is not a
            // string leaves them all as they were, and an unknown word is refused.
            std::string netplay = lenient_string(entry, "netplay");
            if (netplay == "local_view") pl.local_view = true;
            else if (netplay == "input") pl.input = true;
            else if (netplay == "host_output") pl.host_output = true;
            else if (netplay == "host_only") {
                gate(11, "plugin netplay = \"host_only\" requires format_version 11");
                pl.host_only = true;
            } else if (!netplay.empty())
                fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
            read_conditions(entry, pl.feature, pl.conditions, "plugin");
            pkg_.plugins.push_back(std::move(pl));
        }
    }

    void read_derived_discs() {
        const TomlArray *entries = section(root_, "derived_disc");
        if (!entries) return;
        // Derived discs exist only in legacy style, which is also why their conditions can be
        // looked up under the fixed feature id "legacy" below.
        if (feature_style_)
            fail("derived_disc is a legacy conversion artifact and may not be used by feature-style "
                 "packages");
        for (const auto &entry : *entries) {
            ModDerivedDisc d;
            d.kind = lenient_string(entry, "kind", "vcdiff");
            std::string name = required_string(entry, "patch");
            d.patch_sha256 = required_string(entry, "patch_sha256");
            d.output_size = required_int(entry, "output_size");
            d.output_sha256 = required_string(entry, "output_sha256");
            if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
            if (!safe_archive_name(name)) fail("derived_disc patch path is unsafe");
            if (!valid_sha256(d.patch_sha256) || !valid_sha256(d.output_sha256))
                fail("derived_disc hashes must be lowercase SHA-256");
            if (d.output_size < 1) fail("derived_disc output_size must be positive");
            read_conditions(entry, "legacy", d.conditions, "derived_disc");
            // As with patches, these two fields mirror only the first condition, and the full set
            // stays in d.conditions.
            if (!d.conditions.empty()) {
                d.when_option = d.conditions.begin()->first;
                d.when_value = d.conditions.begin()->second;
            }
            d.patch = pkg_.path / name;
            std::error_code ec;
            // Only the presence of the patch file is checked. Its bytes are not read here, so
            // patch_sha256 has been checked for form but not compared with the file.
            if (!std::filesystem::is_regular_file(d.patch, ec))
                fail("derived_disc patch asset is missing: " + name);
            // Runs after the existence check so that a missing file is reported as missing. It
            // then refuses a file that is reached through a link leading out of the package.
            if (!inside_package(name)) fail("derived_disc patch path is unsafe");
            pkg_.derived_discs.push_back(std::move(d));
        }
    }

    // Sorts the features by what they contribute and marks those that have nothing but host_only
    // plugins. A feature with one host_only and one input plugin lands in both sets and is
    // refused. Options and constraints do not count as contributions.
    void check_host_only_features() {
        std::set<std::string> host_only, other;
        for (const auto &pl : pkg_.plugins) (pl.host_only ? host_only : other).insert(pl.feature);
        for (const auto &p : pkg_.patches) other.insert(p.feature);
        for (const auto &o : pkg_.overlays) other.insert(o.feature);
        for (const auto &r : pkg_.resources) other.insert(r.feature);
        for (const auto &r : pkg_.requirements) other.insert(r.feature);
        for (auto &f : pkg_.features) {
            // A feature without any host_only plugin keeps its flag unset, including a feature
            // that contributes nothing at all.
            if (!host_only.count(f.id)) continue;
            if (other.count(f.id))
                fail("feature " + f.id +
                     ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only "
                     "plugins");
            f.host_only = true;
        }
    }

    // Merges the two spellings of a condition, the when_option and when_value pair and the when
    // table, into one set, then checks each against the options of the given feature. Options must
    // have been read by then. An entry without conditions leaves the set empty.
    void read_conditions(const TomlValue &entry, const std::string &feature,
                         ModConditions &conditions, const std::string &context) const {
        std::string when_option = optional_string(entry, "when_option");
        std::string when_value = optional_string(entry, "when_value");
        if (when_option.empty() != when_value.empty())
            fail(context + " condition requires both when_option and when_value");
        if (!when_option.empty()) conditions[when_option] = when_value;
        if (entry.contains("when")) {
            const auto &when = toml::find(entry, "when").as_table();
            if (when.size() > kMaxSectionEntries) fail(context + " has too many conditions");
            for (const auto &[key, value] : when) {
                // Values must be TOML strings, also for boolean and integer options: when = { fast
                // = "true" } works, while a bare true throws.
                std::string text = toml::get<std::string>(value);
                auto it = conditions.find(key);
                // Naming an option in both spellings is fine when the values agree. when_option
                // "mode" with "a" beside when = { mode = "a" } passes, and with "b" it is a
                // conflict.
                if (it != conditions.end() && it->second != text)
                    fail(context + " has conflicting conditions for " + key);
                conditions[key] = text;
            }
        }
        for (const auto &[option_id, value] : conditions) {
            const ModOption *o = find_option(pkg_, feature, option_id);
            if (!o) fail(context + " references unknown option");
            if (!valid_option_value(*o, value)) fail(context + " condition has invalid option value");
        }
    }
};

} // namespace

// Returns true with the package filled, or false with a reason. The package is reset only once the
// text has parsed, so an earlier failure leaves the caller's object as it was. A rule broken after
// that leaves it partly filled, and the return value has to be checked before its content is used.
bool ModPackageManager::read_manifest(const std::filesystem::path &manifest_path,
                                      ModPackage *package, std::string *error) {
    const std::string shown = manifest_path.string();
    // Returns false so that each failure path can be written as one return statement. The error
    // pointer may be null, in which case the reason is dropped.
    auto refuse = [&](const std::string &reason) {
        if (error) *error = shown + ": " + reason;
        return false;
    };
    try {
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!read_file_limited(manifest_path, kMaxManifestBytes, "manifest is too large", &bytes,
                               &reason))
            return refuse(reason);
        std::string text(bytes.begin(), bytes.end());
        bytes = {};
        // Must run before the parse, since the nesting and length limits are there to bound the
        // work the library is given. An empty result means no problem was found.
        reason = psx_toml_text_problem(text, kManifestLimits);
        if (!reason.empty()) return refuse(reason);
        std::istringstream stream(std::move(text));
        const TomlValue root = toml::parse<toml::discard_comments, std::map, std::vector>(stream, shown);
        *package = ModPackage{};
        // The reader keeps references to root and the package and lives only for this statement,
        // so both outlast it.
        ManifestReader(root, *package).read(manifest_path);
        return true;
    } catch (const std::bad_alloc &) {
        // bad_alloc is itself a std::exception, so its handler has to stand first. Otherwise the
        // reason would be the library's bare text for it.
        return refuse("out of memory while reading the manifest");
    } catch (const std::exception &e) {
        // Reasons from fail() and the toml library's own messages about syntax, types and missing
        // keys all arrive here, so callers see one form of error.
        return refuse(e.what());
    }
}

} // namespace QuorvalenV4
