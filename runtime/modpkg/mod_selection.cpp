// Changing and asking about the user's selection: legacy-style packages on
// and off, versions, option values, features with their requirements, the
// quick-mods list, the paths resources stand for, and removing an installed
// version. Setters work on a copy and store it only when every check passes.
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "config/launch_timing.h"
#include "modpkg/mod_packages.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// Returns false so that a setter can fail in one statement. The text is copied into the string, so
// a message built on the spot may be passed, and callers that want no message may pass a null
// error.
bool refuse(std::string *error, const char *message) {
    if (error) *error = message;
    return false;
}

// Exactly one feature, and that one implicit. A package with no features, or with an implicit one
// beside others, does not count and is handled per feature.
bool legacy_style(const ModPackage &package) {
    return package.features.size() == 1 && package.features[0].implicit;
}

// The two spellings mean the same. Every other format, an empty one included, makes right_kind ask
// for a regular file.
bool folder_format(const std::string &format) { return format == "directory" || format == "folder"; }

// Whether the path names what the format asks for; a failed query is "no".
bool right_kind(const fs::path &path, const std::string &format) {
    // The error_code overload keeps a missing or unreadable path from throwing. The query follows
    // links, so a link to a file counts as a file.
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec) return false;
    return folder_format(format) ? fs::is_directory(st) : fs::is_regular_file(st);
}

} // namespace

// ---- Setters ----

bool ModPackageManager::set_enabled(const std::string &package_id, bool on, std::string *error) {
    // Two separate refusals: the first is for an id with no catalog entry, the second for an id
    // that is there while the lookup still yields no package.
    if (!catalog.count(package_id)) return refuse(error, "package is not installed");
    const ModPackage *package = selected_package(package_id);
    if (!package) return refuse(error, "package/version is not installed");
    if (!legacy_style(*package))
        return refuse(error, "feature-style packages must be enabled per feature");
    // Creates the entry when the package had none, which is why it comes after all the checks.
    // This changes memory only; nothing is written to disk here.
    selections[package_id].enabled = on;
    return true;
}

// Changes the version alone. Option values, feature switches and resource paths already stored for
// the package stay in its selection and are from then on read against the new version.
bool ModPackageManager::select_version(const std::string &package_id, const std::string &version,
                                       std::string *error) {
    auto it = catalog.find(package_id);
    if (it == catalog.end() || !it->second.count(version))
        return refuse(error, "package version is not installed");
    selections[package_id].version = version;
    return true;
}

// For legacy-style packages only, whose values sit directly in the selection; set_feature_option
// stores values under a feature instead.
bool ModPackageManager::set_option(const std::string &package_id, const std::string &option_id,
                                   const std::string &value, std::string *error) {
    const ModPackage *package = selected_package(package_id);
    if (!package) return refuse(error, "package/version is not installed");
    if (!legacy_style(*package))
        return refuse(error, "feature-style package options must name a feature");
    const ModOption *option = nullptr;
    // The id alone is not enough to match: the option must also belong to the feature named
    // "legacy". The first match wins, and the pointer refers into the package's own list.
    for (const ModOption &o : package->options)
        if (o.feature == "legacy" && o.id == option_id) {
            option = &o;
            break;
        }
    if (!option) return refuse(error, "unknown package option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
}

namespace {

// Last step of the feature setters. The candidate arrives by value and replaces the stored
// selection as a whole, so when a constraint fails the stored one keeps its old content.
bool store_if_constraints_hold(std::map<std::string, ModSelection> &selections,
                               const ModPackage &package, const std::string &package_id,
                               const std::string &feature_id, ModSelection candidate,
                               std::string *error) {
    std::string failed, message;
    if (!package_constraints_satisfied(package, candidate, &failed, &message)) {
        // Names the feature the check blamed, or the one the caller was changing when the check
        // gave none. With package "a" and failing feature "b" the text starts "a/b: ".
        if (error) *error = package_id + "/" + (failed.empty() ? feature_id : failed) + ": " + message;
        return false;
    }
    selections[package_id] = std::move(candidate);
    return true;
}

} // namespace

// Switches one feature in a copy of the selection, brings the features tied to it into line, then
// checks the constraints on the result. The order matters, because the constraints have to see the
// final combination and not a halfway one.
bool ModPackageManager::set_feature_enabled(const std::string &package_id,
                                            const std::string &feature_id, bool on,
                                            std::string *error) {
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    if (!feature || feature->implicit) return refuse(error, "unknown package feature");
    ModSelection candidate = selections[package_id];
    // Requirements are applied to the candidate before the feature itself is switched on. If one
    // cannot be met, the return drops the candidate along with whatever had already been changed
    // in it.
    if (on) {
        std::set<std::string> visiting;
        std::string message;
        if (!apply_feature_requirements(*package, candidate, feature_id, visiting, &message)) {
            if (error) *error = message;
            return false;
        }
    }
    ModFeatureSelection &entry = candidate.features[feature_id];
    entry.enabled = on;
    // Set for on and off alike, so that a feature the user turned off can be told from one never
    // touched, where enabled alone would look the same.
    entry.enabled_set = true;
    // Has to run after enabled became false, since it works from the candidate's present state.
    // Turning a feature on takes the requirements path above instead.
    if (!on) cascade_unsatisfied_feature_requirements(*package, candidate);
    return store_if_constraints_hold(selections, *package, package_id, feature_id,
                                     std::move(candidate), error);
}

bool ModPackageManager::set_feature_option(const std::string &package_id,
                                           const std::string &feature_id,
                                           const std::string &option_id, const std::string &value,
                                           std::string *error) {
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModOption *option = feature ? find_option(*package, feature_id, option_id) : nullptr;
    // A non-null option implies a non-null feature, because the option is looked up only when the
    // feature was found. That makes reading feature->implicit valid here.
    if (!option || feature->implicit) return refuse(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid feature option value");
    ModSelection candidate = selections[package_id];
    candidate.features[feature_id].values[option_id] = value;
    // A new value can break what other features require just as switching a feature off can, so
    // the same cascade runs before the constraints are checked.
    cascade_unsatisfied_feature_requirements(*package, candidate);
    return store_if_constraints_hold(selections, *package, package_id, feature_id,
                                     std::move(candidate), error);
}

// Unlike the other setters here, this one saves at once, and success means that the state was
// written.
bool ModPackageManager::set_quick_visible(const std::string &package_id,
                                          const std::string &feature_id, bool visible,
                                          std::string *error) {
    if (!selected_feature(package_id, feature_id)) {
        if (error) *error = "unknown feature: " + package_id + "/" + feature_id;
        return false;
    }
    // Copy for rolling back. If saving fails the whole map is put back, so memory does not show a
    // choice the caller was told had failed.
    std::map<std::string, bool> kept = quick_mods;
    quick_mods[package_id + "/" + feature_id] = visible;
    if (save_state(error)) return true;
    quick_mods = std::move(kept);
    return false;
}

// ---- Queries ----

const ModFeature *ModPackageManager::selected_feature(const std::string &package_id,
                                                      const std::string &feature_id) const {
    const ModPackage *package = selected_package(package_id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

// A stored choice wins even when it is false; without one the feature's own quick flag decides.
// The key "package/feature" must be built just as in set_quick_visible, or stored choices would
// not be found.
bool ModPackageManager::quick_visible(const std::string &package_id,
                                      const std::string &feature_id) const {
    const ModFeature *feature = selected_feature(package_id, feature_id);
    if (!feature) return false;
    auto it = quick_mods.find(package_id + "/" + feature_id);
    return it != quick_mods.end() ? it->second : feature->quick;
}

// Reads the value under the stored selection. A package without an entry is treated as having an
// empty selection, and looking it up adds nothing to the map.
std::string ModPackageManager::feature_option_value(const std::string &package_id,
                                                    const std::string &feature_id,
                                                    const std::string &option_id) const {
    const ModPackage *package = selected_package(package_id);
    if (!package) return {};
    return effective_option_value(*package, mod_selection_or_empty(selections, package_id),
                                  feature_id, option_id);
}

// Same lookup, but the values come from the plan's selections, which can differ from the stored
// ones. The package itself is still found through the manager.
std::string ModPackageManager::feature_option_value(const ModResolution &plan,
                                                    const std::string &package_id,
                                                    const std::string &feature_id,
                                                    const std::string &option_id) const {
    const ModPackage *package = selected_package(package_id);
    if (!package) return {};
    return effective_option_value(*package, mod_selection_or_empty(plan.selections, package_id),
                                  feature_id, option_id);
}

// Tests the resource's conditions against the stored selection and answers false for an unknown
// package or resource. It does not itself ask whether the feature is switched on.
bool ModPackageManager::feature_resource_active(const std::string &package_id,
                                                const std::string &feature_id,
                                                const std::string &resource_id) const {
    const ModPackage *package = selected_package(package_id);
    const ModResource *resource = package ? find_resource(*package, feature_id, resource_id) : nullptr;
    return resource && conditions_match(*package, mod_selection_or_empty(selections, package_id),
                                        feature_id, resource->conditions);
}

// ---- Resource paths ----

bool ModPackageManager::set_feature_resource_path(const std::string &package_id,
                                                  const std::string &feature_id,
                                                  const std::string &resource_id,
                                                  const fs::path &path, std::string *error) {
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModResource *resource =
        feature ? find_resource(*package, feature_id, resource_id) : nullptr;
    // A resource is looked up only under a feature that was found, so feature is non-null once
    // resource is.
    if (!resource || feature->implicit) return refuse(error, "unknown feature resource");
    if (path.empty()) return refuse(error, "resource path is empty");
    // The text goes into state.toml and must come back as the same path.
    const std::string text = path.string();
    bool control = false;
    // The unsigned char matters: where plain char is signed, bytes of 0x80 and up would be
    // negative and so below 0x20. The two bytes C3 A9 of an accented letter would then be refused
    // as control characters. Tab, newline and DEL are the kind meant here.
    for (unsigned char c : text) control |= c < 0x20 || c == 0x7F;
    if (control || !mod_valid_utf8(text))
        return refuse(error, "resource path must be UTF-8 text without control characters");
    // The path must exist with the right kind at the moment it is set. Later lookups return the
    // stored path without asking the disk again.
    if (!right_kind(path, resource->format))
        return refuse(error, folder_format(resource->format) ? "selected resource path is not a directory"
                                                             : "selected resource path is not a file");
    // A shared resource is stored once under its source name, so one call serves every resource,
    // in whichever package, that names the same source. Other paths belong to this package and
    // feature alone.
    if (!resource->shared_source.empty())
        shared_sources[resource->shared_source] = path;
    else
        selections[package_id].features[feature_id].resources[resource_id] = text;
    return true;
}

bool ModPackageManager::clear_feature_resource_path(const std::string &package_id,
                                                    const std::string &feature_id,
                                                    const std::string &resource_id,
                                                    std::string *error) {
    const ModPackage *package = selected_package(package_id);
    const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModResource *resource =
        feature ? find_resource(*package, feature_id, resource_id) : nullptr;
    // Only an unknown or implicit target is refused. Clearing a path that was never set succeeds.
    if (!resource || feature->implicit) return refuse(error, "unknown feature resource");
    // A shared resource keeps its path under the source it shares, so that
    // binding goes too; otherwise the path would still be found there.
    if (!resource->shared_source.empty()) shared_sources.erase(resource->shared_source);
    auto selection = selections.find(package_id);
    // Uses find rather than operator[] so that clearing does not leave empty entries behind. Once
    // the chosen path is gone, effective_resource_path falls back to the defaults.
    if (selection != selections.end()) {
        auto chosen = selection->second.features.find(feature_id);
        if (chosen != selection->second.features.end()) chosen->second.resources.erase(resource_id);
    }
    return true;
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string &package_id,
                                                               const std::string &feature_id,
                                                               const std::string &resource_id,
                                                               const fs::path &relative_path,
                                                               std::string *error) {
    const ModPackage *package = selected_package(package_id);
    const ModResource *resource = package ? find_resource(*package, feature_id, resource_id) : nullptr;
    // A shared resource is refused because its path is looked up by source. Rooted paths are
    // refused because joining one to root would replace root instead of extending it.
    if (!resource || !resource->shared_source.empty() || relative_path.empty() ||
        relative_path.has_root_name() || relative_path.has_root_directory())
        return refuse(error, "invalid generated resource default");
    // Checks part by part: "gen/a.bin" passes, while "../a", "gen/../a" and "./a" are refused. So
    // is "gen/", because its trailing slash yields an empty last part.
    for (const fs::path &part : relative_path)
        if (part.empty() || part == "." || part == "..")
            return refuse(error, "generated resource default must stay relative to mods root");
    std::error_code ec;
    // Making a path absolute does not need the file to exist, so a default can be registered
    // before its content has been made.
    fs::path absolute = fs::absolute(root / relative_path, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    generated_resource_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
}

// An empty path means that none was registered, and callers pass it on as "no default".
fs::path ModPackageManager::generated_resource_default(const std::string &package_id,
                                                       const std::string &feature_id,
                                                       const std::string &resource_id) const {
    auto it = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// Resources without a shared source depend on their own package's selection. For a shared one the
// explicit binding comes first, then the first path found among the installed packages that use
// the same source.
fs::path ModPackageManager::feature_resource_path(const std::string &package_id,
                                                  const std::string &feature_id,
                                                  const std::string &resource_id) const {
    const ModPackage *package = selected_package(package_id);
    if (!package) return {};
    const ModResource *resource = find_resource(*package, feature_id, resource_id);
    if (!resource || resource->shared_source.empty())
        return effective_resource_path(*package, mod_selection_or_empty(selections, package_id),
                                       feature_id, resource_id,
                                       generated_resource_default(package_id, feature_id, resource_id));
    auto bound = shared_sources.find(resource->shared_source);
    if (bound != shared_sources.end()) return bound->second;
    for (const auto &[id, versions] : catalog) {
        // Packages without a stored selection are passed over, so their defaults do not supply a
        // shared path. The asking package is part of this search too, under the same condition.
        auto stored = selections.find(id);
        if (stored == selections.end()) continue;
        // Null when the stored selection matches no installed version; such a package cannot
        // supply a path.
        const ModPackage *other = find_selected(catalog, id, stored->second);
        if (!other) continue;
        for (const ModResource &r : other->resources) {
            if (r.shared_source != resource->shared_source) continue;
            // Calls the free function and not feature_resource_path. The free function never looks
            // at shared_source, so the search cannot call itself again.
            fs::path found = effective_resource_path(*other, stored->second, r.feature, r.id,
                                                     generated_resource_default(id, r.feature, r.id));
            if (!found.empty()) return found;
        }
    }
    return {};
}

// Order of precedence: the path the user chose, then the file the package ships, then the
// generated default. An empty result means that there is nothing to use.
fs::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                 const std::string &feature_id, const std::string &resource_id,
                                 const fs::path &generated_default) {
    const ModFeature *feature = find_feature(package, feature_id);
    if (!feature || feature->implicit) return {};
    auto entry = selection.features.find(feature_id);
    if (entry != selection.features.end()) {
        auto chosen = entry->second.resources.find(resource_id);
        // Paths are byte strings here, so any stored text converts.
        if (chosen != entry->second.resources.end() && !chosen->second.empty())
            return fs::path(chosen->second);
    }
    const ModResource *resource = find_resource(package, feature_id, resource_id);
    // Once the package declares a default its answer is final. If that file is missing or lies
    // outside the package the result is empty, and the generated default is not tried.
    if (resource && !resource->default_path.empty() && !package.path.empty())
        return package_default_path(package, *resource);
    return generated_default;
}

// Resolves a default shipped with the package and accepts it only when it exists in the right kind
// and really lies inside the package folder, links followed.
fs::path package_default_path(const ModPackage &package, const ModResource &resource) {
    const fs::path candidate = package.path / resource.default_path;
    if (!right_kind(candidate, resource.format)) return {};
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return {};
    // The folder is resolved too. If package.path itself ran through a link, comparing a resolved
    // file with an unresolved folder would make an inside file look as if it were outside.
    const fs::path folder = fs::canonical(package.path, ec);
    if (ec) return {};
    const fs::path inside = real.lexically_relative(folder);
    // For folder /m/a, the file /m/a/data/x gives "data/x" and passes, while /m/b/x gives "../b/x"
    // and is refused. The first part is compared whole, so a name like "..data" is still inside.
    if (inside.empty() || (inside.has_root_name() && inside.has_root_directory()) ||
        *inside.begin() == "..")
        return {};
    return candidate;
}

// ---- Resource preparation ----

namespace {

// Lets the nested loops of prepare_resources give up from any depth. Its single catch turns the
// text into the caller's error.
struct PrepareFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

// Lists each enabled feature of the packages that name a preparer and target this game. The
// pointers refer into packages the catalog holds, so the list must not outlive a change to the
// catalog.
std::vector<std::pair<const ModPackage *, const ModFeature *>>
ModPackageManager::features_to_prepare(const std::string &game_id,
                                       const std::map<std::string, ModSelection> &effective) const {
    std::vector<std::pair<const ModPackage *, const ModFeature *>> out;
    for (const auto &[id, versions] : catalog) {
        const ModPackage *p = selected_package(id);
        if (!p || p->prepare.empty() || !package_targets_game(*p, game_id)) continue;
        const ModSelection &s = mod_selection_or_empty(effective, id);
        // Judged by the effective selections the caller passes, so a feature that is on only
        // because another package requires it is prepared as well.
        for (const ModFeature &f : p->features)
            if (is_feature_enabled(*p, s, f)) out.emplace_back(p, &f);
    }
    return out;
}

// Runs the preparer for each listed feature and records its outputs as resource paths. It is all
// or nothing for the selections: results gather in a copy that replaces the stored map at the end,
// so an error or a cancel halfway leaves the user's choices alone.
bool ModPackageManager::prepare_resources(const std::string &game_id, const fs::path &disc_path,
                                          const fs::path &imports_dir, std::string *error,
                                          bool use_secondary,
                                          const std::function<bool(float, const std::string &)> &progress) {
    try {
        // Taken once before the loop. Conditions are judged against this snapshot throughout, so
        // outputs recorded for one feature do not change what applies to the next.
        const auto effective = effective_selections();
        std::map<std::string, ModSelection> working = selections;
        for (const auto &[p, feature] : features_to_prepare(game_id, effective)) {
            const std::string &id = p->id;
            const ModFeature &f = *feature;
            const ModSelection &s = mod_selection_or_empty(effective, id);
            {
                const ModMediaPreparer *preparer = mod_find_media_preparer(p->prepare);
                if (!preparer) throw PrepareFailure(p->name + ": media preparer is not installed");
                // The callback is optional; returning false cancels the whole run, including
                // features already done.
                if (progress && !progress(-1.0f, "Preparing " + f.name))
                    throw PrepareFailure("Preparation canceled.");
                ModPrepareContext context;
                context.package = p;
                context.feature = f.id;
                context.disc_path = disc_path;
                context.imports_dir = imports_dir;
                context.base_dir = root.parent_path();
                context.progress = progress;
                for (const ModResource &r : p->resources) {
                    // Collects what the preparer reads: input-only resources of this feature whose
                    // conditions hold. Resources ruled out by their conditions are not asked for,
                    // even when marked required.
                    if (r.feature != f.id || !r.input_only || !conditions_match(*p, s, f.id, r.conditions))
                        continue;
                    // Looks in the stored selections, not in the working copy, so an output made
                    // earlier in this run is not picked up as an input here.
                    fs::path input = feature_resource_path(id, f.id, r.id);
                    if (input.empty() && r.required) throw PrepareFailure(p->name + ": select " + r.label);
                    // An optional input without a path is still entered, as an empty path, so the
                    // preparer must test for empty and not just for a missing key.
                    context.inputs[r.id] = input;
                }
                std::map<std::string, fs::path> outputs;
                std::string message;
                bool made = false;
                {
                    // The inner braces end the timing scope right after the preparer returns,
                    // which keeps the output checks out of the measured time. The record is marked
                    // as succeeded only when the preparer reports success.
                    HostLaunchTimingScope stage(HostLaunchStage::media_provider, p->id.c_str(), f.id.c_str());
                    const ModMediaPreparerFunction &run = use_secondary ? preparer->secondary : preparer->primary;
                    // An unset function is not called and counts as a failure, for example when
                    // use_secondary is asked of a preparer that has no secondary one.
                    made = run && run(context, outputs, message);
                    if (made) stage.record().succeeded = 1;
                }
                if (!made) throw PrepareFailure(p->name + ": " + message);
                for (const auto &[resource_id, path] : outputs) {
                    const ModResource *r = find_resource(*p, f.id, resource_id);
                    // An output must name a resource of this feature that is not an input,
                    // declares a sha256 and applies under the present conditions. One id that does
                    // not fit fails the whole run.
                    if (!r || r->input_only || r->sha256.empty() || !conditions_match(*p, s, f.id, r->conditions))
                        throw PrepareFailure("preparer returned an undeclared or unverified output");
                    working[id].features[f.id].resources[resource_id] = path.string();
                }
                // The check in the other direction: each required output that applies must have
                // been returned. Optional ones may be left out without an error.
                for (const ModResource &r : p->resources)
                    if (r.feature == f.id && !r.input_only && r.required &&
                        conditions_match(*p, s, f.id, r.conditions) && !outputs.count(r.id))
                        throw PrepareFailure(p->name + ": preparer omitted " + r.label);
            }
        }
        // The last point at which the caller can cancel; past it the new paths take effect
        // together.
        if (progress && !progress(-1.0f, "Verifying prepared content"))
            throw PrepareFailure("Preparation canceled.");
        selections = std::move(working);
        return true;
    } catch (const std::exception &e) {
        // Also reached by standard exceptions from the preparer, the progress callback or the file
        // system calls, so these come back as a plain failure with their text.
        if (error) *error = e.what();
        return false;
    }
}

// ---- Removal ----

fs::path ModPackageManager::trash_root() const { return root / ".trash"; }

namespace {

bool package_active(const ModPackage &package, const ModSelection &selection) {
    for (const ModFeature &feature : package.features)
        if (is_feature_enabled(package, selection, feature)) return true;
    return false;
}

} // namespace

// Checks first that nothing active needs the version, then moves its folder into the trash, and
// only then changes the catalog and the selection. A refusal or a failed move leaves both as they
// were.
bool ModPackageManager::remove_version(const std::string &package_id, const std::string &version,
                                       std::string *error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    const auto effective = effective_selections(&implicit);

    const ModSelection &own = mod_selection_or_empty(effective, package_id);
    const ModPackage *selected = find_selected(catalog, package_id, own);
    // Only the version in use is protected here. Another installed version of the same package, or
    // the selected one with all features off, goes on to the checks below.
    if (selected && selected->version == version && package_active(*selected, own)) {
        // Looks for the package and feature that pulled this one in, so the message can name what
        // to turn off. Without such an entry the user enabled it directly and gets the general
        // message.
        for (const auto &entry : implicit)
            if (entry.package == package_id) {
                if (error)
                    *error = "cannot remove a version required by " + entry.required_by_package + "/" +
                             entry.required_by_feature;
                return false;
            }
        return refuse(error, "cannot remove an active package version");
    }
    for (const auto &[id, versions] : catalog) {
        if (id == package_id) continue;
        const ModSelection &theirs = mod_selection_or_empty(effective, id);
        const ModPackage *other = find_selected(catalog, id, theirs);
        if (!other || !package_active(*other, theirs)) continue;
        // Refuses whenever an active package's requirement accepts this version, even if another
        // installed one would do. If the requirement accepts both 1.2 and 1.3, neither can be
        // removed while that package is active.
        for (const ModRequirement &dep : other->dependencies)
            if (dep.id == package_id && version_satisfies(version, dep.version)) {
                if (error) *error = "cannot remove a version required by " + id;
                return false;
            }
    }
    auto entry = catalog.find(package_id);
    if (entry == catalog.end() || !entry->second.count(version))
        return refuse(error, "package version is not installed");
    // Holding a reference of its own keeps the package and its strings alive after the catalog
    // entry is erased further down.
    const std::shared_ptr<const ModPackage> package = entry->second.at(version);
    if (package->origin == ModPackageOrigin::bundled)
        return refuse(error, "cannot remove a bundled package; it ships with the game");

    // Renamed aside first: after a failure here the folder is whole and the
    // entry stays; after success the package is gone from its place at once,
    // and a half-deleted tree is never seen as a package.
    std::error_code ec;
    // A link in place of the folder would move the package outside the
    // mods folder.
    const fs::file_type trash = fs::symlink_status(trash_root(), ec).type();
    // A missing trash folder is normal and is created below. The query does not follow links, so a
    // link shows up as a link and is refused even when it points to a folder.
    if (trash != fs::file_type::not_found && trash != fs::file_type::directory)
        return refuse(error, ("cannot remove package version: " + trash_root().string() + " is not a folder").c_str());
    // Asking about a folder that does not exist can leave an error in ec, which must not be taken
    // for a failure of the next step.
    ec.clear();
    fs::create_directories(trash_root(), ec);
    int rc = ec ? ec.value() : 0;
    if (!rc) {
        // Tries numbered names until one is free. If "a-1.0-0" is still there from an earlier
        // removal, the rename reports that it exists and "a-1.0-1" is tried. Any other error ends
        // the loop and is reported.
        for (int attempt = 0;; attempt++) {
            const fs::path aside =
                trash_root() / (package_id + "-" + version + "-" + std::to_string(attempt));
            rc = mod_file_ops().rename_noreplace(package->path, aside);
            if (rc != EEXIST && rc != ENOTEMPTY) {
                if (!rc) {
                    entry->second.erase(version);
                    // Drops the id together with its last version, so that finding an id in the
                    // catalog keeps meaning that some version is installed.
                    if (entry->second.empty()) catalog.erase(entry);
                    // The error is ignored on purpose: the package has already left its place, so
                    // leftovers in the trash do not make the removal fail.
                    fs::remove_all(aside, ec); // what is left goes at the next scan
                }
                break;
            }
        }
    }
    if (rc) {
        if (error) *error = std::string("cannot remove package version: ") + std::strerror(rc);
        return false;
    }
    // A selection naming the removed version would select nothing and refuse
    // every later plan; it falls to the newest version left instead.
    auto stored = selections.find(package_id);
    // Clears the version alone. Feature switches, option values and paths stay stored for
    // whichever version is picked next.
    if (stored != selections.end() && stored->second.version == version) stored->second.version.clear();
    return true;
}

} // namespace QuorvalenV4
