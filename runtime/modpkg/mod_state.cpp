// The selection state file state.toml in the mods root: read whole into the
// manager's three maps, and written back through the publish helper so a
// reader only ever sees the previous file or the new one.
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <toml.hpp>

#include "modpkg/mod_packages.h"
#include "platform/publish_file.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// 16 × 1,048,576 = 16,777,216 bytes. load_state hands this cap to the file read, so an oversized
// file is refused before it is parsed.
constexpr uint64_t kMaxStateBytes = 16u << 20;

// Throwing lets the nested readers give up from any depth; load_state catches it and turns the
// reason into its own refusal, prefixed with the file's path.
[[noreturn]] void fail(const std::string &reason) { throw std::runtime_error(reason); }

// A string, boolean or integer value as its text.
std::optional<std::string> scalar_text(const TomlValue &v) {
    // Floats, dates, arrays and tables fall through to nullopt. The type is not remembered: an
    // integer 5 becomes "5", state_text writes it back as a quoted string, and the next load reads
    // the same text.
    if (v.is_string()) return v.as_string().str;
    if (v.is_boolean()) return std::string(v.as_boolean() ? "true" : "false");
    if (v.is_integer()) return std::to_string(v.as_integer());
    return std::nullopt;
}

// The message comes from the caller so that the error says whether a package or a feature was at
// fault. An absent table gives an empty map, which matches state_text leaving out empty tables; a
// "values" that is no table makes as_table throw.
std::map<std::string, std::string> read_values(const TomlValue &entry, const char *message) {
    std::map<std::string, std::string> values;
    if (!entry.contains("values")) return values;
    for (const auto &[key, value] : toml::find(entry, "values").as_table()) {
        std::optional<std::string> text = scalar_text(value);
        if (!text) fail(message);
        values[key] = *text;
    }
    return values;
}

// Entries go straight into the manager's maps, so a throw part-way leaves the ones already read in
// place. load_state then sets state_load_failed, and that flag keeps save_state from writing the
// partial set over the file.
void read_state(const TomlValue &root, ModPackageManager &m) {
    // A missing or non-integer version makes find throw, so a file without it is refused rather
    // than taken for an old one.
    const int64_t format_version = toml::find<std::int64_t>(root, "format_version");
    if (format_version != 1 && format_version != 2) fail("unsupported state format_version");
    // Lenient on purpose of type: an entry that is not a boolean is skipped and the load goes on,
    // while a bad entry under "sources" refuses the whole file.
    if (root.contains("quick_mods"))
        for (const auto &[key, value] : toml::find(root, "quick_mods").as_table())
            if (value.is_boolean()) m.quick_mods[key] = value.as_boolean();
    if (root.contains("sources"))
        for (const auto &[key, value] : toml::find(root, "sources").as_table()) {
            if (!valid_id(key) || !value.is_string()) fail("invalid shared source binding");
            m.shared_sources[key] = fs::path(value.as_string().str);
        }
    if (root.contains("package"))
        for (const auto &entry : toml::find(root, "package").as_array()) {
            // The id is mandatory, but "enabled" and "version" are optional: when absent or of
            // another type, they keep the defaults a new ModSelection has.
            std::string id = toml::find<std::string>(entry, "id");
            if (!valid_id(id)) fail("invalid state package id");
            ModSelection selection;
            const TomlValue &table = entry;
            if (table.contains("enabled") && table.at("enabled").is_boolean())
                selection.enabled = table.at("enabled").as_boolean();
            if (table.contains("version") && table.at("version").is_string())
                selection.version = table.at("version").as_string().str;
            selection.values = read_values(entry, "state option values must be scalar");
            // This replaces the whole selection, features included, so packages have to be read
            // before the feature tables below add to them. When two package tables share an id,
            // the later one wins.
            m.selections[id] = std::move(selection);
        }
    // Feature tables in a version 1 file are ignored, even when present.
    if (format_version == 2 && root.contains("feature"))
        for (const auto &entry : toml::find(root, "feature").as_array()) {
            std::string package_id = toml::find<std::string>(entry, "package_id");
            std::string id = toml::find<std::string>(entry, "id");
            if (!valid_id(package_id) || !valid_id(id)) fail("invalid state feature identity");
            ModFeatureSelection feature;
            // Stricter than the package switch: a missing or non-boolean value throws here and the
            // load is refused.
            feature.enabled = toml::find<bool>(entry, "enabled");
            // Marks the switch as an explicit choice, so state_text writes it as it is instead of
            // asking the package for its default.
            feature.enabled_set = true;
            feature.values = read_values(entry, "state feature option values must be scalar");
            if (entry.contains("resources"))
                for (const auto &[key, value] : toml::find(entry, "resources").as_table()) {
                    if (!valid_id(key)) fail("invalid state feature resource id");
                    if (!value.is_string()) fail("state feature resource paths must be strings");
                    feature.resources[key] = value.as_string().str;
                }
            // operator[] creates a default selection when the file has a feature but no package
            // table for this id. The next save then writes a package table for it too.
            m.selections[package_id].features[id] = std::move(feature);
        }
}

// Such a package has one implicit feature, and state_text keeps the package-level switch and
// values for it.
bool is_legacy_style(const ModPackage &package) {
    return package.features.size() == 1 && package.features[0].implicit;
}

} // namespace

std::string quote_toml(const std::string &text) { return psx_toml_quote(text, true); }

// The maps are emptied before the file is looked at, so after a refusal no selection from an
// earlier load survives. A missing file counts as a successful load of an empty state.
bool ModPackageManager::load_state(std::string *error) {
    selections.clear();
    quick_mods.clear();
    shared_sources.clear();
    const fs::path path = root / "state.toml";
    const std::string shown = path.string();
    // Each refusal goes through here because the flag has two effects: state_changed reports true
    // and save_state declines to write until a later load succeeds.
    auto refuse = [&](const std::string &reason) {
        state_load_failed = true;
        if (error) *error = shown + ": " + reason;
        return false;
    };
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone is not taken for a
    // missing file and goes on to the read below.
    fs::file_status st = fs::symlink_status(path, ec);
    // A missing file can be reported through ec as well as through the type, so that one code
    // passes on to the test below. Others, such as permission denied, refuse the load.
    if (ec && ec != std::errc::no_such_file_or_directory) return refuse("cannot read state: " + ec.message());
    stored_state_text.clear();
    if (st.type() == fs::file_type::not_found) {
        state_load_failed = false;
        // With empty maps this is just the format_version line. Taking it as the baseline means a
        // fresh folder does not count as changed until something is selected.
        stored_state_text = state_text();
        return true;
    }
    try {
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!read_file_limited(path, kMaxStateBytes, "state file is too large", &bytes, &reason))
            return refuse(reason);
        std::string text(bytes.begin(), bytes.end());
        bytes = {};
        reason = psx_toml_text_problem(text);
        if (!reason.empty()) return refuse(reason);
        std::istringstream stream(std::move(text));
        // The path goes in as the source name, so syntax errors can point at the file. Comments
        // are dropped here, and state_text builds its document from the maps alone, so
        // hand-written comments and unknown keys do not survive a save.
        const TomlValue root_table =
            toml::parse<toml::discard_comments, std::map, std::vector>(stream, shown);
        read_state(root_table, *this);
    } catch (const std::bad_alloc &) {
        // This handler has to stand before the general one, which would also match bad_alloc and
        // report its bare what() text.
        return refuse("out of memory while reading the state");
    } catch (const std::exception &e) {
        return refuse(e.what());
    }
    state_load_failed = false;
    // The baseline is the re-rendered state, not the file's bytes, so different spacing or a
    // version 1 header does not by itself make the state look changed.
    stored_state_text = state_text();
    return true;
}

// The comparison renders the state anew on each call. Since state_text also consults the catalog,
// a change there can alter the result with the selections untouched.
bool ModPackageManager::state_changed() const { return state_load_failed || state_text() != stored_state_text; }

std::string ModPackageManager::state_text() const {
    std::string doc = "format_version = 2\n";
    // In TOML a header such as [package.values] belongs to the latest [[package]] element, so this
    // has to run right after that element's plain keys. Any plain key written after it would land
    // in the subtable.
    auto value_lines = [&](const char *header, const std::map<std::string, std::string> &values) {
        if (values.empty()) return;
        doc += std::string(header) + "\n";
        for (const auto &[key, value] : values) doc += quote_toml(key) + " = " + quote_toml(value) + "\n";
    };
    if (!quick_mods.empty()) {
        doc += "\n[quick_mods]\n";
        // Keys are quoted like values; a bare key with a dot in it would be read as a nested
        // table.
        for (const auto &[key, on] : quick_mods) doc += quote_toml(key) + (on ? " = true\n" : " = false\n");
    }
    if (!shared_sources.empty()) {
        doc += "\n[sources]\n";
        for (const auto &[key, path] : shared_sources)
            doc += quote_toml(key) + " = " + quote_toml(path.string()) + "\n";
    }
    for (const auto &[id, selection] : selections) {
        doc += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) doc += "version = " + quote_toml(selection.version) + "\n";
        // Only a package known to be feature-style has no use for the
        // package-level switch; a dormant one keeps it for when it returns.
        const ModPackage *package = find_selected(catalog, id, selection);
        if (!package || is_legacy_style(*package)) {
            doc += selection.enabled ? "enabled = true\n" : "enabled = false\n";
            value_lines("[package.values]", selection.values);
        }
    }
    for (const auto &[id, selection] : selections) {
        const ModPackage *package = find_selected(catalog, id, selection);
        for (const auto &[feature_id, feature] : selection.features) {
            // Without an explicit choice the package's default is written: enabled false,
            // enabled_set false and default_enabled true give "enabled = true". If the package or
            // feature is not found, the stored value stands. Reading the file back sets
            // enabled_set, so the default is fixed from then on.
            bool enabled = feature.enabled;
            if (!feature.enabled_set && package)
                if (const ModFeature *f = find_feature(*package, feature_id)) enabled = f->default_enabled;
            doc += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
                   (enabled ? "\nenabled = true\n" : "\nenabled = false\n");
            value_lines("[feature.values]", feature.values);
            value_lines("[feature.resources]", feature.resources);
        }
    }
    return doc;
}

// A const method that still updates stored_state_text, which therefore has to stay mutable. It is
// updated only after a successful publish, so a failed save leaves state_changed as it was.
bool ModPackageManager::save_state(std::string *error) const {
    auto refuse = [&](const std::string &message) {
        if (error) *error = message;
        return false;
    };
    // After a failed load the maps may be empty or partial, and writing them would destroy the
    // selections still in the file.
    if (state_load_failed) return refuse("state was not loaded; not overwriting it");
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return refuse("cannot create mods directory: " + ec.message());
    // Rendered once, so the published bytes and the new baseline are the same text.
    const std::string doc = state_text();

    const fs::path path = root / "state.toml";
    const std::string target = path.string();
    char err[1024] = {0};
    if (psx_publish_file(target.c_str(), doc.data(), doc.size(), err, sizeof err)) {
        stored_state_text = doc;
        return true;
    }
    // The helper says "<what> <target>: <system text>"; keep the system text.
    const std::string message = err;
    // With the message "cannot write /mods/state.toml: disk full" and what set to "cannot write",
    // the result is "disk full", reported as "cannot finish /mods/state.toml: disk full".
    auto system_text = [&](const char *what) -> std::optional<std::string> {
        const std::string head = std::string(what) + " " + target + ": ";
        // rfind with position 0 tests the start of the message and nowhere else.
        if (message.rfind(head, 0) != 0) return std::nullopt;
        return message.substr(head.size());
    };
    if (auto text = system_text("cannot create temporary file for"))
        return refuse("cannot write " + target + ": " + *text);
    if (auto text = system_text("cannot write")) return refuse("cannot finish " + target + ": " + *text);
    if (auto text = system_text("cannot replace")) return refuse("cannot publish state: " + *text);
    // A message with none of the three known beginnings is passed on whole.
    return refuse("cannot publish state: " + message);
}

} // namespace QuorvalenV4
