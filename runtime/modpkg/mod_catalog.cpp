// The package catalogue under the mods root (bundled and installed package
// versions), the choice of a selected version, and the migration of the
// legacy "packages" folder into "installed".
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <vector>

#include "modpkg/mod_packages.h"
#include "platform/publish_file.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

ModPackageManager::ModPackageManager(fs::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(fs::path root_path) {
    root = std::move(root_path);
    catalog.clear();
    selections.clear();
    shared_sources.clear();
    generated_resource_defaults.clear();
}

fs::path ModPackageManager::installed_root() const { return root / "installed"; }

bool ModPackageManager::scan(std::string *error) {
    // Compiled-in plugins have registered by now; nothing may add code to a
    // session once packages can name it.
    mod_seal_registries();
    // Versions a removal renamed aside but could not finish deleting.
    std::error_code ec;
    fs::remove_all(trash_root(), ec);
    if (fs::is_directory(staging_root(), ec)) mod_clean_staging(staging_root());
    catalog.clear();
    scan_problems.clear();
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error)) return false;
    return scan_root(root / "installed", ModPackageOrigin::installed, error);
}

namespace {

bool is_folder(const fs::directory_entry &entry) {
    std::error_code ec;
    return entry.is_directory(ec); // follows links
}

bool exists_any(const fs::path &path) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

} // namespace

bool ModPackageManager::scan_root(const fs::path &root_folder, ModPackageOrigin origin,
                                  std::string *error) {
    std::error_code ec;
    fs::file_status st = fs::status(root_folder, ec);
    if (ec || !fs::exists(st)) return true;

    std::error_code shared;
    fs::directory_iterator ids(root_folder, shared);
    for (; !shared && ids != fs::directory_iterator(); ids.increment(shared)) {
        if (!is_folder(*ids)) continue;
        const fs::path id_folder = ids->path();
        fs::directory_iterator versions(id_folder, shared);
        for (; !shared && versions != fs::directory_iterator(); versions.increment(shared)) {
            if (!is_folder(*versions)) continue;
            const fs::path manifest = versions->path() / "manifest.toml";
            if (!exists_any(manifest)) continue;
            auto package = std::make_shared<ModPackage>();
            std::string message;
            // The reader's message already begins with the manifest path.
            if (!read_manifest(manifest, package.get(), &message)) {
                scan_problems.push_back(message);
                continue;
            }
            if (package->id != id_folder.filename().string() ||
                package->version != versions->path().filename().string()) {
                scan_problems.push_back(manifest.string() +
                                        ": package path does not match manifest id/version");
                continue;
            }
            bool excluded = false;
            for (const auto &id : excluded_package_ids) excluded |= id == package->id;
            if (excluded) continue;
            if (!developer_features_available && !strip_developer_features(*package)) continue;
            package->origin = origin;
            const std::string id = package->id;
            const std::string version = package->version;
            catalog[id][version] = std::move(package);
        }
    }
    if (shared) {
        if (error) *error = "cannot scan packages: " + shared.message();
        return false;
    }
    return true;
}

std::shared_ptr<const ModPackage> find_selected_shared(const ModCatalog &catalog,
                                                       const std::string &package_id,
                                                       const ModSelection &selection) {
    auto it = catalog.find(package_id);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        auto v = it->second.find(selection.version);
        return v == it->second.end() ? nullptr : v->second;
    }
    const std::shared_ptr<const ModPackage> *best = nullptr;
    for (const auto &[version, package] : it->second)
        if (!best || compare_semver(version, (*best)->version) > 0) best = &package;
    return *best;
}

const ModPackage *find_selected(const ModCatalog &catalog, const std::string &package_id,
                                const ModSelection &selection) {
    return find_selected_shared(catalog, package_id, selection).get();
}

const ModSelection &mod_selection_or_empty(const std::map<std::string, ModSelection> &selections,
                                           const std::string &package_id) {
    static const ModSelection kNone;
    auto it = selections.find(package_id);
    return it == selections.end() ? kNone : it->second;
}

const ModPackage *ModPackageManager::selected_package(const std::string &package_id) const {
    return find_selected(catalog, package_id, mod_selection_or_empty(selections, package_id));
}

std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> out;
    for (const auto &[id, selection] : selections) {
        (void)selection;
        auto it = catalog.find(id);
        if (it == catalog.end() || it->second.empty()) out.push_back(id);
    }
    return out;
}

// ---- Legacy catalogue migration ----

int mod_rename_noreplace(const fs::path &from, const fs::path &to) {
    return psx_rename_no_replace(from.c_str(), to.c_str());
}

ModFileOps &mod_file_ops() {
    static ModFileOps ops{mod_rename_noreplace};
    return ops;
}

namespace {

// A version already at its place in the current layout: its manifest reads
// and names this id and version. Anything else there (an empty folder left
// by an interrupted copy, a broken manifest) does not replace the legacy copy.
bool complete_copy(const fs::path &folder, const std::string &id, const std::string &version) {
    ModPackage package;
    return ModPackageManager::read_manifest(folder / "manifest.toml", &package, nullptr) &&
           package.id == id && package.version == version;
}

// Copies a version folder under a temporary name beside the target, links as
// links, then renames it into place without replacing anything; a failure
// leaves nothing at the target.
bool copy_into_place(const fs::path &from, const fs::path &to) {
    const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".migrating");
    std::error_code ec;
    fs::remove_all(temporary, ec);
    ec.clear();
    fs::copy(from, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec && mod_file_ops().rename_noreplace(temporary, to) == 0) return true;
    fs::remove_all(temporary, ec);
    return false;
}

// Whether every file and link below `legacy` is at the same place below
// `copy` with the same content: only then is the legacy copy redundant.
bool nothing_more_than(const fs::path &legacy, const fs::path &copy) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(legacy, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path there = copy / it->path().lexically_relative(legacy);
        const fs::file_type type = it->symlink_status(ec).type();
        if (ec) return false;
        if (fs::symlink_status(there, ec).type() != type || ec) return false;
        if (type == fs::file_type::directory) continue;
        if (type == fs::file_type::symlink) {
            if (fs::read_symlink(it->path(), ec) != fs::read_symlink(there, ec) || ec) return false;
            continue;
        }
        if (type != fs::file_type::regular) return false;
        std::vector<uint8_t> a, b;
        if (!read_file_limited(it->path(), UINT64_MAX, "", &a) || !read_file_limited(there, UINT64_MAX, "", &b) ||
            a != b)
            return false;
    }
    return !ec;
}

// A free name beside the legacy root for what is kept of it.
fs::path kept_name(const fs::path &legacy) {
    for (int n = 1;; n++) {
        fs::path kept = legacy.parent_path() / (legacy.filename().string() + ".kept" + (n > 1 ? "-" + std::to_string(n) : ""));
        if (!exists_any(kept)) return kept;
    }
}

} // namespace

void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    std::error_code ec;
    fs::file_status st = fs::status(legacy, ec);
    if (ec || !fs::exists(st)) return;

    const fs::path installed = installed_root();
    uint64_t failures = 0;
    std::error_code shared;
    fs::directory_iterator ids(legacy, shared);
    for (; !shared && ids != fs::directory_iterator(); ids.increment(shared)) {
        if (!is_folder(*ids)) continue;
        const std::string id = ids->path().filename().string();
        fs::directory_iterator versions(ids->path(), shared);
        for (; !shared && versions != fs::directory_iterator(); versions.increment(shared)) {
            if (!is_folder(*versions)) continue;
            const fs::path from = versions->path();
            const std::string version = from.filename().string();
            std::error_code op;
            const fs::path bundled_copy = root / "bundled" / id / version;
            const fs::path installed_copy = installed / id / version;
            const bool in_bundled = exists_any(bundled_copy);
            if (in_bundled || exists_any(installed_copy)) {
                const fs::path &copy = in_bundled ? bundled_copy : installed_copy;
                // A legacy copy holding anything the current one lacks is
                // kept with the rest of the legacy root, never deleted.
                if (!complete_copy(copy, id, version))
                    failures++;
                else if (nothing_more_than(from, copy))
                    fs::remove_all(from, op);
                continue;
            }
            fs::create_directories(installed / id, op);
            if (op) {
                failures++;
                continue;
            }
            if (mod_file_ops().rename_noreplace(from, installed_copy) == 0) continue;
            if (copy_into_place(from, installed_copy)) fs::remove_all(from, op);
            else failures++;
        }
    }
    if (failures == 0 && !shared) {
        // Id folders the migration emptied go; anything else left (a
        // version kept above, a stray file beside the id folders) is moved
        // aside whole, under a name the problem line gives.
        for (fs::directory_iterator it(legacy, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code op;
            if (it->is_directory(op) && !it->is_symlink(op) && fs::is_empty(it->path(), op)) fs::remove(it->path(), op);
        }
        ec.clear();
        if (fs::is_empty(legacy, ec) && !ec) {
            fs::remove(legacy, ec);
            return;
        }
        const fs::path kept = kept_name(legacy);
        if (mod_file_ops().rename_noreplace(legacy, kept) == 0) {
            scan_problems.push_back(legacy.string() + ": what was not migrated to " + installed.string() +
                                    " was kept in " + kept.string());
            return;
        }
    }
    scan_problems.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                            " package version(s) to " + installed.string() +
                            "; the old catalog was left in place");
}

} // namespace QuorvalenV4
