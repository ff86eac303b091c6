// The launcher's mod provider table: queries that copy the catalogue and
// the selection into the launcher's fixed records, and the change
// procedure that every launcher and in-game menu change goes through.
#include "mods/mod_provider.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <system_error>
#include <vector>

#include "config/disc_verify.h"
#include "config/launch_timing.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_launcher_records.h"
#include "mods/mod_netplay.h"
#include "mods/mod_options.h"
#include "mods/mod_runtime_state.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

// Fills the launcher's fixed-size records from the mod catalogue and takes the launcher's changes
// back into it. The q_ functions only read: they find an entry by index or id, and a get answers 1
// with a filled record or 0. Most c_ functions run through change(), which applies, saves and
// resolves again, so the diagnostics that the queries show follow the last successful change.
// Failure text goes to last_error, which q_error() hands out. s_provider joins these functions
// into one table, and the extern "C" functions at the end reach the same procedures without it.
void mod_copy_text(char *dst, size_t capacity, const std::string &text) {
    if (!dst || capacity == 0) return;
    // One byte is kept for the NUL. Example: "a" followed by the bytes C3 A9 is 3 bytes long; with
    // capacity 3, n starts at 2, text[2] is the continuation byte A9, so n drops to 1 and only "a"
    // is copied.
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // A cut lands on the first byte of a character, never after a lead
    // byte or inside its continuation bytes.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

namespace {

using modrt::RuntimeMods;
RuntimeMods &M() { return modrt::state(); }
const ModPackageManager &catalogue() { return M().catalogue; }

// N comes from the array itself, so the capacity cannot disagree with the field. A plain pointer
// does not compile here.
template <size_t N>
void put(char (&dst)[N], const std::string &text) {
    mod_copy_text(dst, N, text);
}

// The catalogue id at index in byte order, or null.
const std::string *package_id_at(int index) {
    // Tested before the cast below, which would turn a negative index into a huge one.
    if (index < 0) return nullptr;
    const ModCatalog &catalog = catalogue().catalog;
    if (static_cast<size_t>(index) >= catalog.size()) return nullptr;
    auto it = catalog.begin();
    std::advance(it, index);
    return &it->first;
}

const ModPackage *selected(const char *package_id) {
    return package_id ? catalogue().selected_package(package_id) : nullptr;
}

// Implicitly enabled features count as use too. The queries do not report a package in use as
// removable, except for its versions that are not selected.
bool package_in_use(const ModPackage &package) {
    const ModPackageManager &c = catalogue();
    for (const ModFeature &f : package.features)
        if (c.feature_enabled(package.id, f.id) || c.feature_implicitly_enabled(package.id, f.id)) return true;
    return false;
}

void put_links(RecompLauncherCModAuthorLink (&links)[8], int32_t &count, const ModPackage &package) {
    count = 0;
    for (const ModAuthorLink &l : package.author_links) {
        // The record has room for eight links; further ones are dropped. This bound has to stay
        // equal to the array size in the signature.
        if (count == 8) break;
        put(links[count].name, l.name);
        put(links[count].url, l.url);
        count++;
    }
}

// The value stored for a package-level option, else its default.
std::string package_option_value(const ModPackage &package, const std::string &option_id,
                                 const std::string &fallback) {
    const ModSelection &s = mod_selection_or_empty(catalogue().selections, package.id);
    auto it = s.values.find(option_id);
    return it != s.values.end() ? it->second : fallback;
}

// disabled_by names a boolean of the option's own feature; the option is
// disabled while that one reads exactly "true".
bool option_disabled(const ModPackage &package, const ModOption &option, bool feature_values) {
    if (option.disabled_by.empty()) return false;
    for (const ModOption &o : package.options) {
        // The feature must match as well as the id, because options of different features may
        // share an id. If nothing matches, the option stays enabled.
        if (o.feature != option.feature || o.id != option.disabled_by) continue;
        // The controlling option is read from the same level, package or feature, as the value
        // shown for the option it controls.
        const std::string value = feature_values ? catalogue().feature_option_value(package.id, o.feature, o.id)
                                                 : package_option_value(package, o.id, o.default_value);
        return value == "true";
    }
    return false;
}

void fill_option(const ModPackage &package, const ModOption &o, const std::string &value, bool feature_values,
                 RecompLauncherCModOption *out) {
    *out = RecompLauncherCModOption{};
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group.empty() ? std::string("General") : o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    out->type = static_cast<int32_t>(o.type);
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    // The number of indexes that fill_choice() accepts for this option.
    out->choice_count = static_cast<int32_t>(o.choices.size());
    out->disabled = option_disabled(package, o, feature_values) ? 1 : 0;
}

int fill_choice(const ModOption *o, int index, RecompLauncherCModChoice *out) {
    if (!o || !out || index < 0 || static_cast<size_t>(index) >= o->choices.size()) return 0;
    *out = RecompLauncherCModChoice{};
    put(out->value, o->choices[static_cast<size_t>(index)].value);
    put(out->label, o->choices[static_cast<size_t>(index)].label);
    return 1;
}

// ---- the listed features ----

struct Listed {
    // Both pointers lead into the catalogue and own nothing, so a Listed must not be kept across a
    // change.
    const ModPackage *package;
    const ModFeature *feature;
};

// Package ids in byte order, each selected package's features in manifest
// order. A netplay lobby of a title whose profile names a loading feature
// lists only that feature.
std::vector<Listed> listed_features() {
    std::vector<Listed> out;
    const ModPackageManager &c = catalogue();
    const ZUVUraNetplayProfile *profile = psx_mod_netplay_profile();
    const bool loading_only = mod_runtime_netplay_lobby_view() && profile && profile->loading_option;
    for (const auto &entry : c.catalog) {
        const ModPackage *package = c.selected_package(entry.first);
        // A package without a selected version contributes no features.
        if (!package) continue;
        for (const ModFeature &f : package->features)
            if (!loading_only || psx_mod_netplay_loading_feature(package->id.c_str(), f.id.c_str()))
                out.push_back({package, &f});
    }
    return out;
}

// Whether a diagnostic names (package, feature) as either subject; the
// other subject comes back.
bool names_feature(const ModResolution::Diagnostic &d, const char *package, const char *feature,
                   const std::string **other_package, const std::string **other_feature) {
    // Returning at the first matching side means that a diagnostic with the feature on both sides
    // is counted once.
    if (d.package == package && d.feature == feature) {
        *other_package = &d.related_package;
        *other_feature = &d.related_feature;
        return true;
    }
    if (d.related_package == package && d.related_feature == feature) {
        *other_package = &d.package;
        *other_feature = &d.feature;
        return true;
    }
    return false;
}

// The resources of the feature the launcher lists: not hidden and active
// under the current option values, in manifest order.
std::vector<const ModResource *> listed_resources(const ModPackage &package, const char *feature) {
    // Count and get both build their list here, so their indexes agree. Setting an option can make
    // a resource active or inactive and shift them, so the launcher has to count again after a
    // change.
    std::vector<const ModResource *> out;
    for (const ModResource &r : package.resources)
        if (r.feature == feature && !r.hidden && catalogue().feature_resource_active(package.id, feature, r.id))
            out.push_back(&r);
    return out;
}

// ---- queries ----

int q_package_count(void *) { return static_cast<int>(catalogue().catalog.size()); }

// The index runs over the whole catalogue, but the record describes the selected version. An index
// below q_package_count() therefore still gives 0 when that package has none selected.
int q_package_get(void *, int index, RecompLauncherCModPackage *out) {
    const std::string *id = out ? package_id_at(index) : nullptr;
    const ModPackage *package = id ? catalogue().selected_package(*id) : nullptr;
    if (!package) return 0;
    *out = RecompLauncherCModPackage{};
    put(out->id, package->id);
    put(out->version, package->version);
    put(out->name, package->name);
    put(out->author, package->author);
    put_links(out->links, out->link_count, *package);
    put(out->description, package->description);
    put(out->license, package->license);
    put(out->source_name, package->source_name);
    put(out->source_url, package->source_url);
    // Only features enabled explicitly set this flag. package_in_use() also counts the implicit
    // ones, so a package can show 0 here and still not be removable.
    for (const ModFeature &f : package->features)
        if (catalogue().feature_enabled(package->id, f.id)) out->has_enabled_feature = 1;
    out->option_count = static_cast<int32_t>(package->options.size());
    out->removable = !package_in_use(*package) && package->origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

int q_option_get(void *, const char *package_id, int index, RecompLauncherCModOption *out) {
    const ModPackage *package = out ? selected(package_id) : nullptr;
    // The index runs over the options of all the package's features together, unlike in
    // q_feature_option_get().
    if (!package || index < 0 || static_cast<size_t>(index) >= package->options.size()) return 0;
    const ModOption &o = package->options[static_cast<size_t>(index)];
    fill_option(*package, o, package_option_value(*package, o.id, o.default_value), false, out);
    return 1;
}

int q_choice_get(void *, const char *package_id, const char *option_id, int index, RecompLauncherCModChoice *out) {
    const ModPackage *package = selected(package_id);
    if (!package || !option_id) return 0;
    // The first option with the id is used whatever its feature; q_feature_choice_get() matches
    // the feature too.
    for (const ModOption &o : package->options)
        if (o.id == option_id) return fill_choice(&o, index, out);
    return 0;
}

// Counts the versions in the catalogue, selected or not; an unknown package has 0.
int q_version_count(void *, const char *package_id) {
    if (!package_id) return 0;
    auto it = catalogue().catalog.find(package_id);
    return it == catalogue().catalog.end() ? 0 : static_cast<int>(it->second.size());
}

int q_version_get(void *, const char *package_id, int index, RecompLauncherCModVersion *out) {
    if (!package_id || !out || index < 0) return 0;
    auto it = catalogue().catalog.find(package_id);
    if (it == catalogue().catalog.end() || static_cast<size_t>(index) >= it->second.size()) return 0;
    auto version = it->second.begin();
    std::advance(version, index);
    const ModPackage *current = catalogue().selected_package(package_id);
    // current may be null. is_selected is then false, which also guards the *current further down.
    const bool is_selected = current && current->version == version->first;
    *out = RecompLauncherCModVersion{};
    put(out->version, version->first);
    out->selected = is_selected ? 1 : 0;
    // The selected version of a package in use is never removable; any other version is when it
    // was installed. With 1.0 and 1.1 installed, and 1.1 selected and in use, only 1.0 is.
    out->removable =
        is_selected && package_in_use(*current) ? 0 : version->second->origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

// The pointer leads into last_error, so the text has to be read or copied before the next call
// that sets or clears it.
const char *q_error(void *) { return M().last_error.c_str(); }

int q_feature_count(void *) { return static_cast<int>(listed_features().size()); }

int q_feature_get(void *, int index, RecompLauncherCModFeature *out) {
    if (!out || index < 0) return 0;
    // Built anew for each call, so an index means the same feature only as long as the selection
    // and the lobby view stay as they were.
    const std::vector<Listed> listed = listed_features();
    if (static_cast<size_t>(index) >= listed.size()) return 0;
    const ModPackage &p = *listed[static_cast<size_t>(index)].package;
    const ModFeature &f = *listed[static_cast<size_t>(index)].feature;
    const ModPackageManager &c = catalogue();
    *out = RecompLauncherCModFeature{};
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->package_version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    put(out->author, f.author.empty() ? p.author : f.author);
    put_links(out->links, out->link_count, p);
    put(out->description, f.description);
    put(out->source_name, p.source_name);
    put(out->source_url, p.source_url);
    put(out->group, f.group);
    // The record carries only the first diagnostic that names the feature; q_diagnostic_get()
    // reaches the others. op and of are filled because names_feature() requires them, and are not
    // used here.
    for (const ModResolution::Diagnostic &d : M().last_resolved.diagnostics) {
        const std::string *op = nullptr, *of = nullptr;
        if (!names_feature(d, p.id.c_str(), f.id.c_str(), &op, &of)) continue;
        put(out->diagnostic, d.message);
        out->has_diagnostic = 1;
        break;
    }
    out->enabled = c.feature_enabled(p.id, f.id) ? 1 : 0;
    // Counts by the same test as q_feature_option_get(), so this is the range of its index.
    for (const ModOption &o : p.options)
        if (o.feature == f.id) out->option_count++;
    out->hidden = f.hidden ? 1 : 0;
    out->channel = static_cast<int32_t>(f.channel);
    out->quick = c.quick_visible(p.id, f.id) ? 1 : 0;
    // The manifest's declaration shows at once, the other half only after the mod has forced vsync
    // off during this run.
    out->vsync_forced_off = f.vsync_off || mod_vsync_forced_off(p.id, f.id) ? 1 : 0;
    return 1;
}

int q_feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                         RecompLauncherCModOption *out) {
    const ModPackage *package = out && feature_id ? selected(package_id) : nullptr;
    if (!package || index < 0) return 0;
    int at = 0;
    for (const ModOption &o : package->options) {
        if (o.feature != feature_id) continue;
        // at counts only options of this feature. With options A (hud), B (map) and C (hud), index
        // 1 of hud passes A as 0, skips B without counting it and stops at C.
        if (at++ != index) continue;
        fill_option(*package, o, catalogue().feature_option_value(package->id, feature_id, o.id), true, out);
        return 1;
    }
    return 0;
}

int q_feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id, int index,
                         RecompLauncherCModChoice *out) {
    const ModPackage *package = feature_id && option_id ? selected(package_id) : nullptr;
    if (!package) return 0;
    for (const ModOption &o : package->options)
        if (o.feature == feature_id && o.id == option_id) return fill_choice(&o, index, out);
    return 0;
}

int q_diagnostic_count(void *, const char *package_id, const char *feature_id) {
    if (!package_id || !feature_id) return 0;
    int count = 0;
    for (const ModResolution::Diagnostic &d : M().last_resolved.diagnostics) {
        const std::string *op = nullptr, *of = nullptr;
        // The same test as in q_diagnostic_get(), so the indexes from 0 to count - 1 are the valid
        // ones there.
        if (names_feature(d, package_id, feature_id, &op, &of)) count++;
    }
    return count;
}

int q_diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                     RecompLauncherCModDiagnostic *out) {
    if (!package_id || !feature_id || !out || index < 0) return 0;
    int at = 0;
    for (const ModResolution::Diagnostic &d : M().last_resolved.diagnostics) {
        const std::string *op = nullptr, *of = nullptr;
        // The order of the two tests matters: at++ is reached only when the diagnostic names the
        // feature, so others do not use up an index.
        if (!names_feature(d, package_id, feature_id, &op, &of) || at++ != index) continue;
        *out = RecompLauncherCModDiagnostic{};
        out->severity = 2;
        put(out->code, d.code);
        put(out->message, d.message);
        // The other side of the diagnostic, whichever side the asked feature stands on: if A
        // conflicts with B, asking for A gives B and asking for B gives A.
        put(out->other_package, *op);
        put(out->other_feature, *of);
        return 1;
    }
    return 0;
}

int q_feature_resource_count(void *, const char *package_id, const char *feature_id) {
    const ModPackage *package = feature_id ? selected(package_id) : nullptr;
    return package ? static_cast<int>(listed_resources(*package, feature_id).size()) : 0;
}

int q_feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                           RecompLauncherCModResource *out) {
    const ModPackage *package = out && feature_id ? selected(package_id) : nullptr;
    if (!package || index < 0) return 0;
    const std::vector<const ModResource *> listed = listed_resources(*package, feature_id);
    if (static_cast<size_t>(index) >= listed.size()) return 0;
    const ModResource &r = *listed[static_cast<size_t>(index)];
    const fs::path path = catalogue().feature_resource_path(package->id, feature_id, r.id);
    *out = RecompLauncherCModResource{};
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path.string());
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    put(out->format, r.format);
    std::string status;
    bool ready = false;
    // A resource with a texture game id is judged by the pack check, which also supplies the
    // status text. Any other only has to exist as the kind of entry its format asks for.
    if (!r.texture_game_id.empty()) {
        ready = modrt::texture_pack_check(r.texture_game_id, path, status, false);
    } else {
        // The error_code overloads answer false instead of throwing when the path cannot be
        // examined, so no exception reaches the launcher from here.
        std::error_code ec;
        const bool folder = r.format == "directory" || r.format == "folder";
        ready = !path.empty() && (folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec));
        status = path.empty() ? "Not selected" : ready ? "Selected" : "Selected path is missing";
    }
    out->ready = ready ? 1 : 0;
    put(out->status, status);
    return 1;
}

// ---- the change procedure ----

// Applies a change; on success writes state.toml and rebuilds the plan the
// launcher's diagnostics come from (only once a disc was measured).
int change(const std::function<bool(std::string &why)> &apply) {
    RuntimeMods &mods = M();
    std::string why;
    // save_state() runs only after the change was applied, and a failed save counts as a failed
    // change. In both cases last_resolved keeps the previous diagnostics.
    if (!apply(why) || !mods.catalogue.save_state(&why)) {
        mods.last_error = why;
        return 0;
    }
    // Resolving needs the measured digests. Without a disc an empty resolution takes the place of
    // the old one, so no outdated diagnostics stay on show.
    if (!mods.stock_disc_path.empty())
        mods.last_resolved =
            mods.catalogue.resolve(mods.game_id, mods.disc_content_sha256, mods.measured_disc_digest, true);
    else
        mods.last_resolved = ModResolution();
    mods.last_error.clear();
    return 1;
}

// False for a null package, so such calls go on to the manager's feature functions.
bool implicit_feature(const ModPackage *package, const char *feature_id) {
    const ModFeature *f = package ? find_feature(*package, feature_id) : nullptr;
    return f && f->implicit;
}

int c_install(void *, const char *archive) {
    if (!archive) return 0;
    return change([&](std::string &why) {
        ModPackageManager &c = M().catalogue;
        std::string id, version;
        // The order is needed: the archive is installed, the scan brings it into the catalogue,
        // and only then can its version be selected. && stops at the first step that fails, with
        // that step's reason in why.
        return c.install_archive(fs::path(archive), &id, &version, &why) && c.scan(&why) &&
               c.select_version(id, version, &why);
    });
}

int c_remove(void *, const char *package_id, const char *version) {
    if (!package_id || !version) return 0;
    return change([&](std::string &why) { return M().catalogue.remove_version(package_id, version, &why); });
}

int c_enable(void *, const char *package_id, int enabled) {
    if (!package_id) return 0;
    return change([&](std::string &why) { return M().catalogue.set_enabled(package_id, enabled != 0, &why); });
}

int c_select(void *, const char *package_id, const char *version) {
    if (!package_id || !version) return 0;
    return change([&](std::string &why) { return M().catalogue.select_version(package_id, version, &why); });
}

int c_set_option(void *, const char *package_id, const char *option_id, const char *value) {
    if (!package_id || !option_id || !value) return 0;
    return change([&](std::string &why) { return M().catalogue.set_option(package_id, option_id, value, &why); });
}

int c_feature_enable(void *, const char *package_id, const char *feature_id, int enabled) {
    if (!package_id || !feature_id) return 0;
    return change([&](std::string &why) {
        ModPackageManager &c = M().catalogue;
        const ModPackage *package = c.selected_package(package_id);
        // Checked only when switching on, so a feature whose textures fail the check can still be
        // switched off.
        if (enabled && package && !modrt::texture_install_check(*package, feature_id, why, false)) return false;
        // An implicit feature is switched through its package, not by a setting of its own.
        if (implicit_feature(package, feature_id)) return c.set_enabled(package_id, enabled != 0, &why);
        return c.set_feature_enabled(package_id, feature_id, enabled != 0, &why);
    });
}

int c_feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                         const char *value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    return change([&](std::string &why) {
        ModPackageManager &c = M().catalogue;
        const ModPackage *package = c.selected_package(package_id);
        // Options of an implicit feature are set at package level. This returns before the texture
        // check below, which covers the other features only.
        if (implicit_feature(package, feature_id)) return c.set_option(package_id, option_id, value, &why);
        // Only setting "replacements" to exactly "true" is checked. Each texture resource of the
        // feature must pass at the path it has now, and the first failure refuses the change
        // before the option is set. The root found here is discarded;
        // c_feature_resource_set_path() is the one that stores it.
        if (package && std::strcmp(option_id, "replacements") == 0 && std::strcmp(value, "true") == 0) {
            for (const ModResource &r : package->resources) {
                if (r.feature != feature_id || r.texture_game_id.empty()) continue;
                const std::string path = c.feature_resource_path(package_id, feature_id, r.id).string();
                char root[4096] = "", message[1024] = "";
                if (!gpu_hd_textures_validate_install(path.c_str(), r.texture_game_id.c_str(), root, sizeof root,
                                                      message, sizeof message)) {
                    why = message;
                    return false;
                }
            }
        }
        return c.set_feature_option(package_id, feature_id, option_id, value, &why);
    });
}

int c_feature_resource_set_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                                const char *path) {
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    return change([&](std::string &why) {
        ModPackageManager &c = M().catalogue;
        std::string stored = path;
        // The path ends up in state.toml, and TOML text has to be UTF-8. Refusing here leaves the
        // catalogue untouched.
        if (!mod_valid_utf8(stored)) {
            why = "the chosen path is not valid UTF-8";
            return false;
        }
        const ModPackage *package = c.selected_package(package_id);
        // An empty path needs no validation, since it only clears the choice.
        if (package && !stored.empty()) {
            for (const ModResource &r : package->resources) {
                if (r.feature != feature_id || r.id != resource_id || r.texture_game_id.empty()) continue;
                // Results of earlier pack checks are dropped, so they are not used for the newly
                // chosen folder. This happens even if validation then refuses the path.
                modrt::clear_texture_pack_checks();
                // With replacements "false" the folder is stored as chosen, without validation;
                // c_feature_set_option() validates it when replacements are turned on. Any other
                // value, an empty one included, means validating now.
                if (c.feature_option_value(package_id, feature_id, "replacements") == "false") continue;
                char root[4096] = "", message[1024] = "";
                if (!gpu_hd_textures_validate_install(stored.c_str(), r.texture_game_id.c_str(), root, sizeof root,
                                                      message, sizeof message)) {
                    why = message;
                    return false;
                }
                // From here on the root reported by the validator is used, so the stored path can
                // differ from the folder that was picked.
                stored = root;
            }
        }
        if (!stored.empty())
            return c.set_feature_resource_path(package_id, feature_id, resource_id, fs::path(stored), &why);
        // An empty path clears the choice.
        return c.clear_feature_resource_path(package_id, feature_id, resource_id, &why);
    });
}

// Does not go through change(): nothing is resolved again and save_state() is not called here.
// Success leaves an older last_error in place.
int c_feature_set_quick(void *, const char *package_id, const char *feature_id, int visible) {
    if (!package_id || !feature_id) return 0;
    std::string why;
    if (M().catalogue.set_quick_visible(package_id, feature_id, visible != 0, &why)) return 1;
    M().last_error = why;
    return 0;
}

// The launcher's netplay launch: the title profile's plan, the vanilla
// plan when the peers do not negotiate content, else the host's offer.
int c_commit_netplay(void *, const char *media_path) {
    // Times the whole commit. succeeded is set only just before the successful return, so a
    // failing path does not mark the record.
    HostLaunchTimingScope scope(HostLaunchStage::provider_netplay_commit, nullptr, nullptr);
    const std::string disc = media_path ? media_path : "";
    std::string why;
    // The disc is compared before any plan is touched. If it does not match, none of the commits
    // runs and why goes to last_error.
    bool ok = required_disc_content_matches(disc, {}, &why, {});
    if (ok) {
        if (psx_mod_netplay_profile())
            ok = mod_runtime_commit_netplay(disc, &why);
        else if (!mod_runtime_netplay_content_negotiation())
            ok = mod_runtime_clear_for_netplay(&why);
        else
            ok = mod_runtime_commit_for_netplay(disc, &why);
    }
    if (!ok) {
        M().last_error = why;
        return 0;
    }
    M().last_error.clear();
    scope.record().succeeded = 1;
    return 1;
}

// Filled by position, so the entries must keep the order of the struct's members; a new member in
// the middle of the struct needs its entry at the same place here. The q_ and c_ functions ignore
// their first argument and work on the shared runtime state.
RecompLauncherCModProvider s_provider = {
    nullptr,
    q_package_count,
    q_package_get,
    q_option_get,
    q_choice_get,
    q_version_count,
    q_version_get,
    c_install,
    c_remove,
    c_enable,
    c_select,
    c_set_option,
    modrt::provider_commit,
    q_error,
    q_feature_count,
    q_feature_get,
    q_feature_option_get,
    q_feature_choice_get,
    c_feature_enable,
    c_feature_set_option,
    q_diagnostic_count,
    q_diagnostic_get,
    nullptr,
    nullptr,
    c_commit_netplay,
    q_feature_resource_count,
    q_feature_resource_get,
    c_feature_resource_set_path,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    c_feature_set_quick,
    nullptr,
};

} // namespace

// Hands out the same static table on each call, so the caller must not free it and the pointer
// stays valid. The flag is brought up to date only by calling this again.
const RecompLauncherCModProvider *mod_runtime_launcher_provider() {
    // The launcher may read the table from its own threads: the flag is
    // written only when the host changed it, before the launcher runs.
    const int32_t hide = mod_runtime_hide_hidden_features() ? 1 : 0;
    if (s_provider.hide_hidden_features != hide) s_provider.hide_hidden_features = hide;
    return &s_provider;
}

} // namespace QuorvalenV4

using namespace QuorvalenV4;

// Takes the same path as the launcher's own switch, so state.toml is written and the diagnostics
// are rebuilt. The null stands for the table's context argument, which c_feature_enable() ignores.
extern "C" int psx_mod_feature_enable(const char *package_id, const char *feature_id, int enabled) {
    return c_feature_enable(nullptr, package_id, feature_id, enabled);
}

// On 0 the reason is in last_error, as for a change made in the launcher.
extern "C" int psx_mod_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                          const char *value) {
    return c_feature_set_option(nullptr, package_id, feature_id, option_id, value);
}

extern "C" int psx_mod_save_selection(void) {
    RuntimeMods &mods = M();
    // Without an initialised runtime there is no selection to write, so nothing is saved.
    if (!mods.initialised) return 0;
    std::string why;
    // Writes the selection as it stands, without resolving again. A failure is printed and does
    // not go to last_error, so q_error() will not show it.
    if (mods.catalogue.save_state(&why)) return 1;
    std::fprintf(stderr, "quorvalen: mods: could not save state.toml: %s\n", why.c_str());
    return 0;
}
