// The manifest.toml reader: one pass over the root table in a fixed order,
// the first broken rule ends the read with one message. Manifests come from
// downloads, so the file is bounded in size and nesting before the TOML
// library sees it, and every section is bounded in entries.
#include <new>
#include <sstream>
#include <stdexcept>

#include <toml.hpp>

#include "modpkg/mod_packages.h"

namespace QuorvalenV4 {

namespace {

using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;
using TomlArray = std::vector<TomlValue>;

constexpr uint64_t kMaxManifestBytes = 4u << 20;
constexpr int kMaxManifestDepth = 64;
constexpr size_t kMaxSectionEntries = 4096;
constexpr int kMaxFormatVersion = 11;

[[noreturn]] void fail(const std::string &reason) { throw std::runtime_error(reason); }

// Nesting of arrays, inline tables and dotted keys, counted on the raw text
// outside strings and comments. The TOML library recurses per level, so a
// hostile file must be refused before it is parsed.
bool nesting_within(const std::string &text, int limit) {
    struct Open {
        char kind;
        int key_dots;
        bool header;
    };
    std::vector<Open> open;
    int depth = 0;
    int key_dots = 0;    // dots of the key being read
    int pending_dots = 0; // dots of the key whose value is being read
    bool in_key = true;
    size_t i = 0;
    const size_t n = text.size();
    auto skip_string = [&](char quote) {
        bool multi = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
        i += multi ? 3 : 1;
        while (i < n) {
            char c = text[i];
            if (quote == '"' && c == '\\') {
                i += 2;
                continue;
            }
            if (c == quote) {
                if (!multi) {
                    i++;
                    return;
                }
                if (i + 2 < n && text[i + 1] == quote && text[i + 2] == quote) {
                    i += 3;
                    while (i < n && text[i] == quote) i++; // up to two quotes may end the body
                    return;
                }
            }
            if (c == '\n' && !multi) return;
            i++;
        }
    };
    while (i < n) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            skip_string(c);
            continue;
        }
        if (c == '#') {
            while (i < n && text[i] != '\n') i++;
            continue;
        }
        if (c == '\n' && open.empty()) {
            in_key = true;
            key_dots = pending_dots = 0;
        } else if (c == '.' && in_key) {
            key_dots++;
        } else if (c == '=') {
            in_key = false;
            pending_dots = key_dots;
            key_dots = 0;
        } else if (c == '[' || c == '{') {
            // A bracket read where a key is expected opens a table header,
            // whose dotted name keeps counting as key dots.
            bool header = c == '[' && in_key && (open.empty() || open.back().header);
            Open o{c, header ? 0 : pending_dots, header};
            depth += o.key_dots + 1;
            pending_dots = 0;
            if (!header) key_dots = 0;
            in_key = header || c == '{';
            open.push_back(o);
        } else if (c == ']' || c == '}') {
            if (!open.empty()) {
                depth -= open.back().key_dots + 1;
                open.pop_back();
            }
            in_key = !open.empty() && open.back().header;
        } else if (c == ',' && !open.empty()) {
            in_key = open.back().kind == '{';
            key_dots = pending_dots = 0;
        }
        if (depth + key_dots > limit) return false;
        i++;
    }
    return true;
}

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
    return toml::find<std::string>(t, key);
}
int64_t required_int(const TomlValue &t, const char *key) {
    return toml::find<std::int64_t>(t, key);
}

// Optional: absent gives the default, present must have the right type
// (toml::find raises the library's type message).
std::string optional_string(const TomlValue &t, const char *key, const std::string &def = "") {
    return t.contains(key) ? toml::find<std::string>(t, key) : def;
}

// Lenient: absent or of another type gives the default silently.
std::string lenient_string(const TomlValue &t, const char *key, const std::string &def = "") {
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
const TomlArray *section(const TomlValue &root, const char *key, size_t limit = kMaxSectionEntries) {
    if (!root.contains(key)) return nullptr;
    const TomlArray &entries = toml::find(root, key).as_array();
    if (entries.size() > limit)
        fail(std::string("too many ") + key + " entries (at most " + std::to_string(limit) + ")");
    return &entries;
}

void refuse_unknown_keys(const TomlValue &entry, std::initializer_list<const char *> allowed,
                         const std::string &what) {
    for (const auto &[key, value] : entry.as_table()) {
        (void)value;
        bool known = false;
        for (const char *a : allowed) known = known || key == a;
        if (!known) fail(what + " has unknown field: " + key);
    }
}

class ManifestReader {
public:
    ManifestReader(const TomlValue &root, ModPackage &pkg) : root_(root), pkg_(pkg) {}

    void read(const std::filesystem::path &manifest_path) {
        read_package_keys(manifest_path);
        read_targets();
        read_dependencies();
        read_features();
        read_options();
        read_constraints();
        read_requirements();
    }

private:
    const TomlValue &root_;
    ModPackage &pkg_;
    int64_t fv_ = 0;
    bool feature_style_ = false;

    void gate(int from, const char *message) const {
        if (fv_ < from) fail(message);
    }

    std::string owning_feature(const TomlValue &entry) const {
        return feature_style_ ? required_string(entry, "feature") : std::string("legacy");
    }

    void read_package_keys(const std::filesystem::path &manifest_path) {
        fv_ = required_int(root_, "format_version");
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
        if (!pkg_.source_url.empty()) {
            if (!url_scheme_ok(pkg_.source_url)) fail("source URL must use http or https");
            if (pkg_.source_name.empty()) pkg_.source_name = "Project page";
        }
        pkg_.resolver = optional_string(root_, "resolver", "declarative");
        pkg_.save_compatibility = optional_string(root_, "save_compatibility", "shared");
        if (root_.contains("channel") &&
            !mod_channel_from_name(required_string(root_, "channel"), &pkg_.channel))
            fail("channel must be stable, experimental or developer");
        pkg_.path = manifest_path.parent_path();

        if (fv_ < 1 || fv_ > kMaxFormatVersion) fail("unsupported format_version");
        if (!valid_id(pkg_.id)) fail("invalid package id");
        if (!parse_semver(pkg_.version).valid) fail("invalid semantic version");
        refuse_control_bytes(pkg_.version, "version");
        if (pkg_.name.empty()) fail("package name is empty");
        if (pkg_.resolver != "declarative" && pkg_.resolver.rfind("builtin:", 0) != 0)
            fail("resolver must be declarative or builtin:<id>");
        if (pkg_.save_compatibility != "shared" && pkg_.save_compatibility != "isolated")
            fail("save_compatibility must be shared or isolated");

        pkg_.prepare = lenient_string(root_, "prepare");
        if (!pkg_.prepare.empty() && (fv_ < 9 || !valid_id(pkg_.prepare)))
            fail("media preparation requires format_version 9 and a valid provider id");
    }

    void read_targets() {
        if (const TomlArray *targets = section(root_, "target")) {
            for (const auto &entry : *targets) {
                ModTarget target;
                target.game_id = required_string(entry, "game_id");
                target.exe_sha256 = optional_string(entry, "exe_sha256");
                target.disc_sha256 = optional_string(entry, "disc_sha256");
                if (target.game_id.empty()) fail("target game_id is empty");
                pkg_.targets.push_back(std::move(target));
            }
        }
        if (pkg_.targets.empty()) fail("package has no [[target]] entries");
    }

    void read_dependencies() {
        if (const TomlArray *deps = section(root_, "dependency")) {
            for (const auto &entry : *deps) {
                ModRequirement dep;
                dep.id = required_string(entry, "id");
                dep.version = optional_string(entry, "version", "*");
                if (!valid_id(dep.id)) fail("invalid dependency id");
                pkg_.dependencies.push_back(std::move(dep));
            }
        }
        if (root_.contains("conflicts")) {
            std::vector<std::string> conflicts = toml::find<std::vector<std::string>>(root_, "conflicts");
            if (conflicts.size() > kMaxSectionEntries)
                fail("too many conflicts entries (at most 4096)");
            for (const auto &id : conflicts)
                if (!valid_id(id)) fail("invalid conflict id");
            pkg_.conflicts = std::move(conflicts);
        }
    }

    void read_features() {
        feature_style_ = root_.contains("feature");
        if (!feature_style_) {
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
            f.channel = pkg_.channel;
            if (entry.contains("vsync")) {
                std::string vsync = required_string(entry, "vsync");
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
            if (!valid_id(f.id) || find_feature(pkg_, f.id)) fail("invalid or duplicate feature id");
            if (f.name.empty()) fail("feature name is empty");
            pkg_.features.push_back(std::move(f));
        }
    }

    void read_options() {
        if (const TomlArray *entries = section(root_, "option")) {
            for (const auto &entry : *entries) read_option(entry);
        }
        for (const auto &o : pkg_.options) {
            if (o.disabled_by.empty()) continue;
            if (o.disabled_by == o.id) fail("option disabled_by references itself");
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
        if (!valid_id(o.id) || find_option(pkg_, o.feature, o.id))
            fail("invalid or duplicate option id");
        if (type == "boolean") {
            o.type = ModOptionType::boolean;
            o.default_value = lenient_string(entry, "default", "false");
            refuse_control_bytes(o.default_value, "option default");
            if (o.default_value != "true" && o.default_value != "false")
                fail("boolean default must be true or false");
        } else if (type == "choice") {
            o.type = ModOptionType::choice;
            o.default_value = required_string(entry, "default");
            const TomlArray &choices = toml::find(entry, "choice").as_array();
            if (choices.size() > kMaxSectionEntries) fail("too many choice entries (at most 4096)");
            for (const auto &c : choices) {
                ModChoice choice;
                choice.value = required_string(c, "value");
                choice.label = required_string(c, "label");
                refuse_control_bytes(choice.value, "choice value");
                o.choices.push_back(std::move(choice));
            }
            refuse_control_bytes(o.default_value, "option default");
            if (!valid_option_value(o, o.default_value)) fail("choice default is not declared");
        } else if (type == "integer") {
            o.type = ModOptionType::integer;
            o.min = required_int(entry, "min");
            o.max = required_int(entry, "max");
            int64_t def = required_int(entry, "default");
            o.step = lenient_int(entry, "step", 1);
            if (!(o.min <= o.max && o.min <= def && def <= o.max && on_step_grid(def, o.min, o.step)))
                fail("invalid integer bounds/default");
            o.default_value = std::to_string(def);
        } else {
            fail("unknown option type");
        }
        pkg_.options.push_back(std::move(o));
    }

    void read_constraints() {
        const TomlArray *entries = section(root_, "constraint");
        if (!entries) return;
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
                for (size_t i = 0; i < c.options.size(); i++) {
                    const ModOption *o = find_option(pkg_, c.feature, c.options[i]);
                    if (!o || o->type != ModOptionType::integer)
                        fail("ordered_integer must reference same-feature integer options");
                    for (size_t k = 0; k < i; k++)
                        if (c.options[k] == c.options[i])
                            fail("ordered_integer contains a duplicate option");
                }
                std::string reason;
                auto defaults = [&](const std::string &id) {
                    const ModOption *o = find_option(pkg_, c.feature, id);
                    return o ? o->default_value : std::string();
                };
                if (!constraint_satisfied(pkg_, c, defaults, &reason))
                    fail("constraint defaults are invalid: " + reason);
            } else if (kind == "requires_feature") {
                c.kind = ModConstraintKind::requires_feature;
                gate(4, "requires_feature constraints require format_version 4");
                c.requires_feature = required_string(entry, "requires_feature");
                if (!find_feature(pkg_, c.requires_feature))
                    fail("requires_feature references unknown feature");
                c.requires_option = lenient_string(entry, "requires_option");
                c.requires_value = lenient_string(entry, "requires_value");
                if (c.requires_option.empty() != c.requires_value.empty())
                    fail("requires_feature option constraint requires both requires_option and "
                         "requires_value");
                if (!c.requires_option.empty()) {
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
            r.version = lenient_string(entry, "version", "*");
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
                std::string text = toml::get<std::string>(value);
                auto it = conditions.find(key);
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

bool ModPackageManager::read_manifest(const std::filesystem::path &manifest_path,
                                      ModPackage *package, std::string *error) {
    const std::string shown = manifest_path.string();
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
        if (!nesting_within(text, kMaxManifestDepth)) return refuse("manifest nesting is too deep");
        std::istringstream stream(std::move(text));
        const TomlValue root = toml::parse<toml::discard_comments, std::map, std::vector>(stream, shown);
        *package = ModPackage{};
        ManifestReader(root, *package).read(manifest_path);
        return true;
    } catch (const std::bad_alloc &) {
        return refuse("out of memory while reading the manifest");
    } catch (const std::exception &e) {
        return refuse(e.what());
    }
}

} // namespace QuorvalenV4
