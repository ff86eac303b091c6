// The mod runtime's record, its initialisation on the mods folder and the
// commit of a content plan. A commit resolves the selection, checks what
// the plan needs from the user's files and prepares it; only when all of
// that held does it swap the plan in, in steps that cannot fail, and build
// the sector indexes of its disc writes and overlays. A failure anywhere
// before the swap leaves the plan in force as it was.
#include "mods/mod_runtime_state.h"

#include <cctype>
#include <cstdio>
#include <system_error>
#include <utility>

#include "cdrom/disc_digest.h"
#include "config/disc_verify.h"
#include "config/launch_timing.h"
#include "core/mod_memory.h"
#include "mods/mod_disc.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_resident.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {
namespace modrt {

namespace {

// The calling thread's progress callback: per thread, as preparation runs
// on the launcher's job threads.
thread_local const ModPrepareProgress *t_progress = nullptr;

// The runtime's record with the local catalogue a netplay plan replaced
// and the launcher's choice to hide hidden features (kept by a reset).
struct ModRuntime {
    RuntimeMods mods;
    OfflineCatalogue offline;
    bool hide_hidden_features = false;
};
ModRuntime &runtime() {
    static ModRuntime r;
    return r;
}

// Stores the text as the runtime's last error and hands it to the caller.
bool fail(RuntimeMods &mods, std::string *error, std::string text) {
    mods.last_error = std::move(text);
    if (error) *error = mods.last_error;
    return false;
}

void clear_disc_lists(RuntimeMods &mods) {
    mods.disc_extents.clear();
    mods.directory_patches.clear();
    mods.extent_bodies.clear();
    mods.audio_tracks.clear();
    mods.extent_start = 0;
}

void clear_indexes(RuntimeMods &mods) {
    mods.raw_writes.clear();
    mods.user_writes.clear();
    mods.raw_overlays.clear();
    mods.user_overlays.clear();
}

// Names a folder after the game id: letters, digits, '_' and '-' kept,
// every other byte '_'.
std::string folder_name_for(const std::string &game_id) {
    std::string out;
    for (unsigned char c : game_id) {
        const bool keep = (c < 0x80 && std::isalnum(c)) || c == '_' || c == '-';
        out.push_back(keep ? static_cast<char>(c) : '_');
    }
    return out.empty() ? "game" : out;
}

// A texture-pack plugin whose "pack" folder the user has not chosen gets
// one under the mods folder, named for the game, with its two subfolders.
void default_texture_pack_folders(RuntimeMods &mods) {
    ModPackageManager &catalogue = mods.catalogue;
    const fs::path relative = fs::path("texture-packs") / folder_name_for(mods.game_id);
    for (const auto &[id, selection] : catalogue.selections) {
        const ModPackage *package = catalogue.selected_package(id);
        if (!package || !package_targets_game(*package, mods.game_id)) continue;
        for (const ModPlugin &plugin : package->plugins) {
            if (plugin.id != "psx.hd-textures") continue;
            if (!catalogue.feature_resource_path(id, plugin.feature, "pack").empty()) continue;
            bool has_pack = false;
            for (const ModResource &r : package->resources)
                if (r.feature == plugin.feature && r.id == "pack" && (r.format == "directory" || r.format == "folder")) {
                    has_pack = true;
                    break;
                }
            if (!has_pack) continue;
            std::string why;
            if (!catalogue.set_generated_feature_resource_default(id, plugin.feature, "pack", relative, &why)) {
                std::fprintf(stderr, "quorvalen: texture pack folder: %s\n", why.c_str());
                continue;
            }
            const fs::path folder = catalogue.feature_resource_path(id, plugin.feature, "pack");
            std::error_code ec;
            fs::create_directories(folder / "replacements", ec);
            if (!ec) fs::create_directories(folder / "dumps", ec);
            if (ec) std::fprintf(stderr, "quorvalen: texture pack folder: %s\n", ec.message().c_str());
        }
    }
}

} // namespace

void clear_plugin_disc_additions(RuntimeMods &mods) { clear_disc_lists(mods); }

RuntimeMods &state() { return runtime().mods; }

OfflineCatalogue &offline_manager_before_netplay() { return runtime().offline; }

void (*g_progress_hook)(void) = nullptr;

const ModPrepareProgress *active_prepare_progress() { return t_progress; }

PrepareProgressScope::PrepareProgressScope(const ModPrepareProgress *progress) : saved_(t_progress) {
    t_progress = progress;
}

PrepareProgressScope::~PrepareProgressScope() { t_progress = saved_; }

bool preparation_continues(float fraction, const std::string &text, std::string *error) {
    const ModPrepareProgress *progress = t_progress;
    if (!progress || !*progress || (*progress)(fraction, text)) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

bool measured_disc_digest(const fs::path &image, std::string &hex, std::string *error) {
    HostLaunchTimingScope scope(HostLaunchStage::disc_hash, nullptr, nullptr);
    if (!image.empty()) counter_add("startup.disc_hash", 1);
    const bool ok = disc_content_sha256(image, hex, error);
    if (ok) scope.record().succeeded = 1;
    return ok;
}

bool install_plan(RuntimeMods &mods, ModResolution plan, bool persist, bool strict, std::string *error) {
    // The launcher lists what this plan said, whatever follows.
    mods.last_resolved = plan;
    for (const ModResolution::ImplicitFeature &f : plan.implicit_features)
        std::printf("quorvalen: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                    f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    if (!plan.ok) {
        std::string text;
        for (const std::string &e : plan.errors) text += (text.empty() ? "" : "\n") + e;
        return fail(mods, error, std::move(text));
    }
    // Texture packs checked again, never from the cache.
    for (const ModResolution::Plugin &p : plan.plugins) {
        if (p.id != "psx.hd-textures") continue;
        const ModPackage *package = mods.catalogue.selected_package(p.package);
        if (!package) continue;
        std::string why;
        if (!texture_install_check(*package, p.feature, why, true)) return fail(mods, error, why);
    }
    // A netplay plan must be verifiable by every peer.
    if (strict) {
        for (const ModResolution::Resource &r : plan.resources) {
            uint64_t size = r.data ? r.data->size() : 0;
            if (size == 0 || r.sha256.size() != 64)
                return fail(mods, error,
                            r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " +
                                r.id);
        }
        std::string why;
        if (!mod_runtime_verify_session_plan_fp(&why)) return fail(mods, error, why);
    }
    // Overlays replace exactly the stock bytes they were made for.
    {
        HostLaunchTimingScope scope(HostLaunchStage::overlay_verify, nullptr, nullptr);
        for (const ModResolution::Overlay &o : plan.overlays) {
            if (o.expected_sha256.empty()) continue;
            std::string hex, why;
            if (!sha256_disc_range(mods.stock_disc_path, o.target, o.offset, o.data.size(), hex, &why) ||
                hex != o.expected_sha256)
                return fail(mods, error,
                            why.empty() ? o.package + "/" + o.feature + ": stock overlay range checksum failed" : why);
        }
        scope.record().succeeded = 1;
    }
    // The derived disc, built or found in the cache.
    fs::path derived;
    {
        HostLaunchTimingScope scope(HostLaunchStage::derived_disc, nullptr, nullptr);
        std::string why;
        if (!materialize_derived_disc(mods, plan, derived, &why)) return fail(mods, error, why);
        scope.record().succeeded = 1;
    }
    // Disc writes whose guards the disc does not hold fail the commit, not
    // the game at the sector's first read.
    {
        std::string why;
        if (!check_disc_write_guards(derived.empty() ? mods.stock_disc_path : derived, plan, &why))
            return fail(mods, error, why);
    }
    // The last chance to cancel: after this only the selection is written.
    {
        std::string why;
        if (!preparation_continues(1.0f, "Content ready", &why)) return fail(mods, error, why);
    }
    // The selection is written back only when it changed since it was read:
    // a launch that changed nothing writes nothing beside the program (which
    // may sit in a folder the user cannot write) and keeps a hand-written
    // state.toml as the user wrote it.
    if (persist) {
        HostLaunchTimingScope scope(HostLaunchStage::save_state, nullptr, nullptr);
        std::string why;
        if (mods.catalogue.state_changed() && !mods.catalogue.save_state(&why)) return fail(mods, error, why);
        scope.record().succeeded = 1;
    }
    // From here nothing can fail.
    reset_disc_request_provider();
    clear_function_entry_hooks();
    clear_disc_lists(mods);
    mods.committed = std::move(plan);
    mods.plan_committed = true;
    reset_live_options();
    clear_function_replacements();
    // Sector indexes, in plan order so each sector's list ascends.
    {
        HostLaunchTimingScope scope(HostLaunchStage::build_disc_index, nullptr, nullptr);
        index_committed_disc_plan(mods);
        scope.record().succeeded = 1;
    }
    // The plan's derived disc; its main-executable writes wait for the
    // boot dispatch.
    mods.derived_disc_path = std::move(derived);
    mods.main_writes = MainWrites::pending;
    update_boot_watch(mods);
    mods.last_error.clear();
    return true;
}

int provider_commit(void *, const char *disc_path) {
    HostLaunchTimingScope scope(HostLaunchStage::provider_commit, nullptr, nullptr);
    // The launcher draws this job's progress itself: no reports.
    const ModPrepareProgress none;
    PrepareProgressScope quiet(&none);
    std::string error;
    RuntimeMods &mods = state();
    if (!mod_runtime_commit(disc_path ? fs::path(disc_path) : fs::path(), &error, true)) {
        mods.last_error = error;
        return 0;
    }
    mods.last_error.clear();
    scope.record().succeeded = 1;
    return 1;
}

} // namespace modrt

using modrt::RuntimeMods;

void mod_runtime_reset_for_tests() {
    modrt::state() = RuntimeMods();
    modrt::offline_manager_before_netplay() = modrt::OfflineCatalogue();
    modrt::set_session_plan_fingerprint("");
    modrt::reset_disc_callbacks();
    modrt::reset_disc_request_provider();
    modrt::netplay_profile_reset();
    modrt::clear_function_entry_hooks();
    modrt::clear_function_replacements();
    modrt::clear_texture_pack_checks();
    modrt::reset_live_options();
    modrt::update_boot_watch(modrt::state());
    resident::reset_for_tests();
    psx_mod_guest_access_reset();
    psx_mod_immediate_reset();
    mod_texture_banks_reset_session();
    psx_mod_memory_reset_session();
    mod_restore_startup_registries_for_tests();
}

bool mod_runtime_initialize(const fs::path &mods_root, const std::string &game_id, uint32_t boot_address,
                            const fs::path &disc_path, std::string *error) {
    RuntimeMods &mods = modrt::state();
    // Nothing of an earlier run or netplay session survives.
    modrt::reset_disc_callbacks();
    modrt::netplay_profile_reset();
    modrt::OfflineCatalogue &offline = modrt::offline_manager_before_netplay();
    if (offline.saved) {
        offline.saved = false;
        offline.manager = ModPackageManager();
    }
    modrt::set_session_plan_fingerprint("");
    // No plan, no hooks, no disc changes and no catalogue until the scan.
    mods.catalogue.set_root({});
    modrt::clear_function_entry_hooks();
    modrt::clear_disc_lists(mods);
    modrt::clear_function_replacements();
    mods.committed = ModResolution();
    mods.plan_committed = false;
    modrt::reset_live_options();
    mods.last_resolved = ModResolution();
    modrt::clear_indexes(mods);
    mods.game_id.clear();
    mods.last_error.clear();
    mods.disc_content_sha256.clear();
    mods.measured_disc_digest.clear();
    mods.stock_disc_path.clear();
    mods.derived_disc_path.clear();
    mods.boot_address = 0;
    mods.initialised = false;
    mods.main_writes = modrt::MainWrites::pending;
    modrt::update_boot_watch(mods);
    mods.disc_patching_enabled = false;
    mods.disc_plan_rejected = false;
    // The catalogue of this mods folder and the selection stored in it.
    mods.catalogue.set_root(mods_root);
    mods.catalogue.excluded_package_ids.clear();
    mods.game_id = game_id;
    mods.boot_address = boot_address & 0x1fffffffu;
    if (!mods.catalogue.scan(&mods.last_error) || !mods.catalogue.load_state(&mods.last_error)) {
        if (error) *error = mods.last_error;
        return false;
    }
    // What the scan set aside is said once, at start-up.
    for (const std::string &problem : mods.catalogue.scan_problems)
        std::fprintf(stderr, "quorvalen: mod manifest ignored: %s\n", problem.c_str());
    for (const std::string &id : mods.catalogue.dormant_selections())
        std::printf("quorvalen: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    // A disc that cannot be hashed only leaves its digest empty. The first
    // commit on the same disc takes the digest from here rather than read
    // the whole image again.
    modrt::default_texture_pack_folders(mods);
    if (modrt::measured_disc_digest(disc_path, mods.disc_content_sha256, nullptr)) {
        mods.stock_disc_path = disc_path;
        mods.measured_disc_digest = mods.disc_content_sha256;
    } else {
        mods.disc_content_sha256.clear();
    }
    mods.initialised = true;
    return true;
}

fs::path mod_runtime_root() { return modrt::state().catalogue.root; }

const std::string &mod_runtime_fingerprint() { return modrt::state().committed.fingerprint; }

size_t mod_runtime_committed_package_count() { return modrt::state().committed.packages.size(); }

const fs::path &mod_runtime_effective_disc_path() { return modrt::state().derived_disc_path; }

void mod_runtime_set_hide_hidden_features(bool hide) { modrt::runtime().hide_hidden_features = hide; }

bool mod_runtime_hide_hidden_features() { return modrt::runtime().hide_hidden_features; }

bool mod_runtime_commit(const fs::path &disc_path, std::string *error, bool persist) {
    HostLaunchTimingScope scope(HostLaunchStage::commit, nullptr, nullptr);
    RuntimeMods &mods = modrt::state();
    // The program names no required disc, so any disc passes here.
    std::string why;
    if (!required_disc_content_matches(disc_path, {}, &why, {})) return modrt::fail(mods, error, why);
    // A local commit ends own-features netplay; an uninitialised runtime
    // has nothing to commit.
    mods.own_features_netplay = false;
    if (!mods.initialised) return scope.record().succeeded = 1, true;
    if (!modrt::preparation_continues(-1.0f, "Checking selected content", &why)) return modrt::fail(mods, error, why);
    // The disc is measured once for initialisation, a launcher commit and
    // the launch on the same disc; a netplay commit measures afresh. A disc
    // that cannot be read leaves the digest empty, so no package naming the
    // disc's digest applies, and the launch goes on.
    if (!persist || disc_path != mods.stock_disc_path) {
        std::string digest;
        if (!modrt::measured_disc_digest(disc_path, digest, nullptr)) digest.clear();
        mods.stock_disc_path = disc_path;
        mods.measured_disc_digest = digest;
    }
    // Resources prepared, then the selection resolved into the plan.
    if (!mod_runtime_prepare_resources(disc_path, &why)) return modrt::fail(mods, error, why);
    ModResolution plan;
    {
        HostLaunchTimingScope resolving(HostLaunchStage::resolve, nullptr, nullptr);
        plan = mods.catalogue.resolve(mods.game_id, mods.disc_content_sha256, mods.measured_disc_digest, false);
        resolving.record().succeeded = 1;
    }
    const bool ok = modrt::install_plan(mods, std::move(plan), persist, !persist, error);
    if (ok) scope.record().succeeded = 1;
    return ok;
}

bool mod_runtime_prepare_for_launcher(const fs::path &disc_path, std::string *error,
                                      const ModPrepareProgress &progress) {
    modrt::PrepareProgressScope reporting(&progress);
    return mod_runtime_commit(disc_path, error, true);
}

bool mod_runtime_try_prepare_cached(const fs::path &) { return false; }

} // namespace QuorvalenV4

extern "C" void mod_runtime_set_progress_hook(void (*hook)(void)) { QuorvalenV4::modrt::g_progress_hook = hook; }
