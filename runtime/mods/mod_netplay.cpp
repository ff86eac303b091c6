// The title netplay profile and its queries, the title's netplay-only
// function hooks, and the netplay commits with the fingerprints peers
// compare. A title profile's commit and the commits of this player's own
// view start from the vanilla state that clearing for netplay leaves; the
// commits of a host's offered plan (mod_runtime_commit_for_netplay) and of
// a direct session (mod_runtime_commit_for_direct_netplay) change the
// local selection in place and put it and the session fingerprint back
// when they fail. The local catalogue is kept once per netplay period and
// comes back when the session ends.
#include "mods/mod_netplay.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cdrom/disc_digest.h"
#include "mods/func_override.h"
#include "mods/mod_host_frame.h"
#include "mods/mod_options.h"
#include "mods/mod_runtime_state.h"
#include "netplay/netplay.h"
#include "psx_cpu.h"

namespace QuorvalenV4 {

// The default for the pointer below, so the commits can call it without a null check; a null
// result means there is no lobby.
const PsxLobbyMatchCaps *no_lobby() { return nullptr; }
const PsxLobbyMatchCaps *(*g_mod_lobby_match_caps)(void) = no_lobby;

namespace {

// The two registration functions fill either entry or filter and leave the other null. The address
// is physical, without segment bits.
struct GameHook {
    uint32_t address;
    psx_game_netplay_entry_fn entry;
    psx_game_netplay_filter_fn filter;
};

// The title's netplay profile (read by other threads) with what the title
// set under it, which a clear starts afresh (`game`), and the session's
// plan fingerprint and the launcher's netplay views, which it keeps.
struct NetplayModState {
    // Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
    // profile contents written before it was registered.
    std::atomic<const ZUVUraNetplayProfile *> profile{nullptr};
    // Everything in here goes back to these defaults when mod_netplay_clear_for_tests assigns a
    // fresh Game; the fields outside it survive that.
    struct Game {
        int active = 0;
        int aspect = 0;
        int loading = 0;
        char identity[65] = {};
        std::vector<GameHook> hooks;
        // The offline probe switch: read on first use, again after a clear.
        int offline_probe = -1;
    };
    Game game;
    // The fingerprint peers must share for this session; empty means there is nothing to compare.
    std::string session_fp;
    bool negotiation = false;
    bool lobby_view = false;
};

NetplayModState s_np;

const ZUVUraNetplayProfile *profile() { return s_np.profile.load(std::memory_order_acquire); }

bool given(const char *text) { return text && text[0]; }
// Both or neither given, and a given text is not empty.
bool pair_ok(const char *a, const char *b) { return (a == nullptr) == (b == nullptr) && (!a || (a[0] && b[0])); }
// Registration accepts the settings package and feature only as a pair, so testing one is enough.
bool has_settings(const ZUVUraNetplayProfile &p) { return p.settings_package != nullptr; }
// Registration accepts the three loading texts only together, so one non-null text vouches for the
// other two.
bool has_loading(const ZUVUraNetplayProfile &p) { return p.loading_option != nullptr; }

// Accepts exactly 64 hex digits and writes them in lower case with a NUL. On failure lowered may
// be partly filled, so it is only usable when this returns true.
bool hex64(const char *text, char lowered[65]) {
    if (!text || std::strlen(text) != 64) return false;
    for (int i = 0; i < 64; i++) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            lowered[i] = c;
        else if (c >= 'a' && c <= 'f')
            lowered[i] = c;
        else if (c >= 'A' && c <= 'F')
            lowered[i] = static_cast<char>(c - 'A' + 'a');
        else
            return false;
    }
    lowered[64] = 0;
    return true;
}

bool offline_probe() {
    // Negative means not read yet; afterwards the cached 0 or 1 answers without asking the
    // environment again.
    if (s_np.game.offline_probe < 0) {
        const char *v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        s_np.game.offline_probe = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    return s_np.game.offline_probe != 0;
}

} // namespace

namespace modrt {

// Ends the active state and forgets the options identity, while the profile, its aspect, the
// loading choice and the hooks stay.
void netplay_profile_reset() {
    s_np.game.active = 0;
    s_np.game.identity[0] = 0;
}

void set_session_plan_fingerprint(const std::string &fingerprint) { s_np.session_fp = fingerprint; }

bool mod_runtime_verify_session_plan_fp(std::string *error) {
    return QuorvalenV4::mod_runtime_verify_session_plan_fp(error);
}

uint32_t game_netplay_hook_count() { return static_cast<uint32_t>(s_np.game.hooks.size()); }

// Runs the title's hooks for a function about to execute. Answers 1 when a filter took the call
// over, and 0 when the guest function should run as usual.
int game_netplay_function_entry(CPUState *ctx, uint32_t address) {
    if (s_np.game.hooks.empty() || !ctx) return 0;
    // The hooks belong to netplay only; the probe switch lets them run offline as well.
    if (!psx_netplay_active() && !offline_probe()) return 0;
    const uint32_t phys = address & 0x1fffffffu;
    // Relies on add_game_hook keeping the list sorted by physical address.
    auto it = std::lower_bound(s_np.game.hooks.begin(), s_np.game.hooks.end(), phys,
                               [](const GameHook &h, uint32_t a) { return h.address < a; });
    for (; it != s_np.game.hooks.end() && it->address == phys; ++it) {
        const GameHook hook = *it;
        // An entry hook only looks on: the walk goes on to the other hooks at this address
        // whatever it does.
        if (hook.entry) hook.entry(ctx, address);
        if (hook.filter && hook.filter(ctx, address)) {
            // Register 31 is the MIPS return address, so the guest continues as if the function
            // had already returned. Hooks later in the list are not run for this call.
            ctx->pc = ctx->gpr[31];
            return 1;
        }
    }
    return 0;
}

} // namespace modrt

void mod_netplay_clear_for_tests() {
    s_np.profile.store(nullptr, std::memory_order_release);
    s_np.game = NetplayModState::Game{};
    // The hooks have just been dropped, so the count that covers them must be rebuilt.
    modrt::refresh_function_entry_count();
}

} // namespace QuorvalenV4

using namespace QuorvalenV4;

namespace {

// Registering the same address and callbacks again succeeds without a second entry, so a hook does
// not run twice per call.
int add_game_hook(uint32_t address, psx_game_netplay_entry_fn entry, psx_game_netplay_filter_fn filter) {
    const GameHook hook{address & 0x1fffffffu, entry, filter};
    for (const GameHook &h : s_np.game.hooks)
        if (h.address == hook.address && h.entry == entry && h.filter == filter) return 1;
    s_np.game.hooks.push_back(hook);
    // Sorted for the binary search in game_netplay_function_entry, and stable so hooks at one
    // address run in the order they were registered.
    std::stable_sort(s_np.game.hooks.begin(), s_np.game.hooks.end(),
                     [](const GameHook &a, const GameHook &b) { return a.address < b.address; });
    modrt::refresh_function_entry_count();
    return 1;
}

} // namespace

extern "C" {

// Checks the profile once, so that the rest of the code can rely on its pairs and ranges. Only the
// pointer is kept, so the profile and its texts must stay alive and unchanged while it is
// registered.
int psx_mod_register_netplay_profile(const ZUVUraNetplayProfile *p) {
    if (!p || !given(p->package) || !p->version) return 0;
    const size_t vlen = std::strlen(p->version);
    // The aspects value is a mask over the three aspect codes 0 to 2, hence the limit of 7.
    if (vlen < 1 || vlen > 63 || p->aspects > 7) return 0;
    if (p->wide_aspect_id && !p->wide_aspect_id[0]) return 0;
    if (!pair_ok(p->settings_package, p->settings_feature)) return 0;
    if (!pair_ok(p->extra_identity_name, p->extra_identity_value)) return 0;
    // The extra pair names a settings option and the value that calls for the wide plugin, so it
    // has no use without both the settings package and the wide plugin's id.
    if (p->extra_identity_name && (!p->wide_aspect_id || !p->settings_package)) return 0;
    // Counts how many of the three loading texts are given; only none or all three non-empty pass.
    const int loading =
        (p->loading_package != nullptr) + (p->loading_feature != nullptr) + (p->loading_option != nullptr);
    if (loading != 0 && (loading != 3 || !p->loading_package[0] || !p->loading_feature[0] || !p->loading_option[0]))
        return 0;
    // Settings and loading exclude each other because both use the single options identity.
    if (loading && p->settings_package) return 0;
    // Registering the same profile twice is fine, but a different one is refused while the first
    // is in place.
    if (const ZUVUraNetplayProfile *current = profile()) return current == p ? 1 : 0;
    // Starts with the lowest aspect the mask allows: mask 6 gives 1, mask 4 gives 2, and 0 (no
    // restriction) gives 0.
    s_np.game.aspect = p->aspects == 0 || (p->aspects & 1u) ? 0 : (p->aspects & 2u) ? 1 : 2;
    s_np.profile.store(p, std::memory_order_release);
    return 1;
}

const ZUVUraNetplayProfile *psx_mod_netplay_profile(void) { return profile(); }

const char *psx_mod_netplay_version(const char *fallback) {
    const ZUVUraNetplayProfile *p = profile();
    return p ? p->version : fallback;
}

// Without a profile nothing limits rollback, so the answer is yes.
int psx_mod_netplay_rollback_supported(void) {
    const ZUVUraNetplayProfile *p = profile();
    return !p || p->rollback != 0;
}

// The profile's ban on save states counts only while its session is active.
int psx_mod_netplay_savestates_supported(void) {
    const ZUVUraNetplayProfile *p = profile();
    return !(s_np.game.active && p && !p->savestates);
}

// Only the exact value 1 activates, and only with a profile registered; anything else deactivates.
void psx_mod_netplay_set_active(int active) { s_np.game.active = active == 1 && profile() ? 1 : 0; }

int psx_mod_netplay_is_active(void) { return s_np.game.active; }

// Mixes the profile's version and its negotiated choices into base with an FNV-1a style hash, so
// peers that differ in one of them should end up with different session ids. Without a profile
// base is returned unchanged.
uint32_t psx_mod_netplay_session_id(uint32_t base) {
    const ZUVUraNetplayProfile *p = profile();
    if (!p) return base;
    uint32_t h = 2166136261u;
    for (const char *c = p->version; *c; c++) h = (h ^ static_cast<uint8_t>(*c)) * 16777619u;
    // The aspect counts only when the profile restricts it; otherwise peers may differ in it
    // freely.
    if (p->aspects) h = (h ^ static_cast<uint32_t>(s_np.game.aspect)) * 16777619u;
    if (has_loading(*p)) h = (h ^ static_cast<uint32_t>(s_np.game.loading)) * 16777619u;
    return base ^ h;
}

// Stores the fingerprint of the negotiated settings or loading plan, which
// psx_mod_netplay_content_identity hashes in. An empty text clears it; any other needs a profile
// that has settings or loading.
int psx_mod_netplay_set_options_identity(const char *hex) {
    if (!hex) return 0;
    if (!hex[0]) {
        s_np.game.identity[0] = 0;
        return 1;
    }
    char lowered[65];
    const ZUVUraNetplayProfile *p = profile();
    if (!hex64(hex, lowered) || !p || !(has_settings(*p) || has_loading(*p))) return 0;
    std::memcpy(s_np.game.identity, lowered, sizeof lowered);
    return 1;
}

// Builds a byte string from the seed, the profile and the negotiated choices and writes its
// fingerprint to out. Peers compare the result, so the order and width of each field must be the
// same on both sides.
int psx_mod_netplay_content_identity(const char *seed, char out[65]) {
    if (!out) return 0;
    char lowered[65] = "";
    if (given(seed) && !hex64(seed, lowered)) return 0;
    const ZUVUraNetplayProfile *p = profile();
    if (!p) {
        // Without a profile the seed itself, in lower case, is the identity; a missing seed gives
        // an empty text.
        std::memcpy(out, lowered, sizeof lowered);
        return 1;
    }
    // 30 characters, then their NUL.
    static constexpr char kTag[] = "tovalin netplay content id v1.";
    // The tag's own NUL is hashed too, so its length is fixed here at 31 bytes.
    static_assert(sizeof kTag == 31);
    std::string bytes(kTag, sizeof kTag);
    // Ends each text with a NUL so that neighbours cannot run together: "ab", "c" and "a", "bc"
    // give different bytes. A null text counts as an empty one.
    auto text = [&](const char *t) {
        bytes += t ? t : "";
        bytes.push_back('\0');
    };
    text(lowered);
    text(p->package);
    text(p->version);
    bytes.push_back(static_cast<char>(p->aspects & 0xffu));
    // Without an aspect restriction a fixed 0 is written, so the local value cannot make peers
    // differ.
    bytes.push_back(static_cast<char>(p->aspects ? s_np.game.aspect : 0));
    bytes.push_back(static_cast<char>(p->rollback != 0));
    bytes.push_back(static_cast<char>(p->savestates != 0));
    bytes.push_back(static_cast<char>(p->boot_skip != 0));
    bytes.push_back(static_cast<char>(p->requires_texture_banks != 0));
    // The branch without a wide plugin writes a lone NUL, the same as an empty text, so the field
    // is present either way.
    if (s_np.game.aspect != 0 && p->wide_aspect_id)
        text(p->wide_aspect_id);
    else
        bytes.push_back('\0');
    // These fields exist only for a profile with settings, and the block below only for one with
    // loading; registration rules out having both.
    if (has_settings(*p)) {
        text(p->settings_package);
        text(p->settings_feature);
        text(s_np.game.identity);
        text(p->wide_aspect_id);
        text(p->extra_identity_name);
        text(p->extra_identity_value);
    }
    if (has_loading(*p)) {
        bytes.push_back(static_cast<char>(s_np.game.loading));
        text(p->loading_package);
        text(p->loading_feature);
        text(p->loading_option);
        text(s_np.game.identity);
    }
    const std::string hex = fingerprint_text(bytes);
    // Takes 64 digits and the NUL, so it depends on fingerprint_text giving a 64-character text.
    std::memcpy(out, hex.c_str(), 65);
    return 1;
}

int psx_mod_netplay_set_aspect(uint32_t aspect) {
    const ZUVUraNetplayProfile *p = profile();
    // Tests the mask bit of the aspect: with mask 5, aspect 1 gives 5 >> 1 = 2, whose low bit is
    // 0, so it is refused, while aspect 2 passes. A mask of 0 refuses every aspect, as there is
    // nothing to negotiate.
    if (!p || aspect > 2 || !(p->aspects >> aspect & 1u)) return 0;
    s_np.game.aspect = static_cast<int>(aspect);
    return 1;
}

// The aspect the profile fixes for a netplay session; -1 when no profile
// restricts the aspect.
int psx_mod_netplay_aspect(void) {
    const ZUVUraNetplayProfile *p = profile();
    return p && p->aspects ? s_np.game.aspect : -1;
}

int psx_mod_netplay_has_state_digest(void) {
    const ZUVUraNetplayProfile *p = profile();
    return s_np.game.active && p && p->state_digest ? 1 : 0;
}

// Also 0 when there is no digest to take; psx_mod_netplay_has_state_digest tells that apart from a
// digest that happens to be 0.
uint32_t psx_mod_netplay_state_digest(void) {
    const ZUVUraNetplayProfile *p = profile();
    return s_np.game.active && p && p->state_digest ? static_cast<uint32_t>(p->state_digest()) : 0;
}

int psx_mod_netplay_requires_texture_banks(void) {
    const ZUVUraNetplayProfile *p = profile();
    return p && p->requires_texture_banks ? 1 : 0;
}

// Only a profile that requires texture banks restricts the renderer, and then to number 1.
int psx_mod_netplay_renderer_allowed(int renderer) {
    const ZUVUraNetplayProfile *p = profile();
    return !p || !p->requires_texture_banks || renderer == 1;
}

// True only for the exact package and feature the profile names, so title_loading_selection can
// use it to pick out everything else.
int psx_mod_netplay_loading_feature(const char *package, const char *feature) {
    const ZUVUraNetplayProfile *p = profile();
    return p && has_loading(*p) && package && feature && std::strcmp(package, p->loading_package) == 0 &&
                   std::strcmp(feature, p->loading_feature) == 0
               ? 1
               : 0;
}

void psx_mod_netplay_set_loading(int on) { s_np.game.loading = on ? 1 : 0; }

int psx_mod_netplay_loading(void) { return s_np.game.loading; }

int psx_game_register_netplay_function_entry(uint32_t address, psx_game_netplay_entry_fn entry) {
    return address && entry ? add_game_hook(address, entry, nullptr) : 0;
}

int psx_game_register_netplay_function_filter(uint32_t address, psx_game_netplay_filter_fn filter) {
    return address && filter ? add_game_hook(address, nullptr, filter) : 0;
}

} // extern "C"

// ---- netplay commits and fingerprints ----

namespace QuorvalenV4 {

using modrt::RuntimeMods;

namespace {

RuntimeMods &M() { return modrt::state(); }

// Always returns false, so a failing check can store its reason and leave in one statement.
bool fail_with(std::string *error, const std::string &text) {
    if (error) *error = text;
    return false;
}

// Resolves any catalogue, often a reduced copy, for the running game and the given disc digest
// without changing the runtime's state.
ModResolution resolve_with(const ModPackageManager &catalogue, const std::string &measured_digest) {
    const RuntimeMods &mods = M();
    return catalogue.resolve(mods.game_id, mods.disc_content_sha256, measured_digest, false);
}
ModResolution resolve_with(const ModPackageManager &catalogue) {
    return resolve_with(catalogue, M().measured_disc_digest);
}

void save_offline_catalogue(const ModPackageManager &local) {
    modrt::OfflineCatalogue &saved = modrt::offline_manager_before_netplay();
    // The first save of a netplay period wins. A later commit may start from a catalogue already
    // changed for the session, and saving that would lose the player's own selection.
    if (saved.saved) return;
    saved.manager = local;
    saved.saved = true;
}

// A disc measured for a plan is kept only once that plan passes its checks,
// so a refused commit or query leaves the runtime's disc and digest as
// they were.
void keep_disc(const std::string &disc_path, const std::string &digest) {
    RuntimeMods &mods = M();
    mods.stock_disc_path = disc_path;
    mods.measured_disc_digest = digest;
}

// The catalogue with only the profile's loading feature left selected.
ModPackageManager title_loading_selection(const ModPackageManager &catalogue) {
    // Works on a copy, so the player's selection is untouched. Other packages are switched off
    // whole, while the loading package keeps its enabled state and loses only its other features.
    ModPackageManager work = catalogue;
    const ZUVUraNetplayProfile *p = profile();
    for (auto &[id, selection] : work.selections) {
        if (!selection.enabled) continue;
        if (!p || !has_loading(*p) || id != p->loading_package) {
            selection.enabled = false;
            continue;
        }
        if (const ModPackage *package = work.selected_package(id))
            for (const ModFeature &f : package->features)
                if (!psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str()))
                    work.set_feature_enabled(id, f.id, false);
    }
    return work;
}

// The SHA-256 text of the settings feature with the negotiated values.
constexpr char kSettingsTag[] = "tovalin netplay opts v1\n";
static_assert(sizeof kSettingsTag - 1 == 24);

// Produces the fingerprint of the settings feature in out, from the host's offer if there is one
// and from the local option values otherwise. A profile without settings succeeds with an empty
// out.
bool prepare_profile_settings(const ZUVUraNetplayProfile &p, const PsxLobbyMatchCaps *caps, std::string &out,
                              std::string *error) {
    const RuntimeMods &mods = M();
    out.clear();
    if (!mods.initialised) return fail_with(error, "Title netplay settings catalog is not initialized");
    if (!has_settings(p)) return true;
    const ModPackage *package = mods.catalogue.selected_package(p.settings_package);
    if (!package || !find_feature(*package, p.settings_feature))
        return fail_with(error, "Title netplay settings feature is not installed");
    // A sorted map, so the option lines below come out in the same order on each machine, however
    // the package lists its options.
    std::map<std::string, std::string> values;
    const bool offered = caps && caps->valid && !caps->offers.empty();
    // With nothing offered this player's own settings define the identity, as when hosting.
    if (!offered) {
        for (const ModOption &o : package->options)
            if (o.feature == p.settings_feature)
                values[o.id] = mods.catalogue.feature_option_value(p.settings_package, p.settings_feature, o.id);
    } else {
        if (caps->offers.size() != 1)
            return fail_with(error, "Title netplay profile accepts only its declared settings package");
        const PsxLobbyMatchCaps::Offer &offer = caps->offers[0];
        if (offer.id != package->id || offer.version != package->version)
            return fail_with(error, "Title netplay profile accepts only its declared settings package");
        std::string name;
        // Looks at the token before the first comma only; any comma means a second feature, which
        // the next check refuses.
        feat_token_split(offer.features.substr(0, offer.features.find(',')), &name, nullptr);
        if (name != p.settings_feature || offer.features.find(',') != std::string::npos)
            return fail_with(error, "Title netplay profile accepts only its declared settings feature");
        // A copy, so the host's option values never reach this player's catalogue.
        ModPackageManager work = mods.catalogue;
        work.set_feature_enabled(p.settings_package, p.settings_feature, true);
        // Options start from their defaults, so one the offer leaves out counts as the default and
        // not as whatever this player had chosen.
        for (const ModOption &o : package->options)
            if (o.feature == p.settings_feature)
                work.set_feature_option(p.settings_package, p.settings_feature, o.id, o.default_value);
        if (!feat_csv_apply_options(work, p.settings_package, p.settings_feature, offer.features, error)) return false;
        for (const ModOption &o : package->options)
            if (o.feature == p.settings_feature)
                values[o.id] = work.feature_option_value(p.settings_package, p.settings_feature, o.id);
    }
    // Hashes the tag, the package id, its version and the feature on a line each, then one
    // id=value line per option. Changing this layout changes the fingerprint, and peers would no
    // longer match.
    std::string text(kSettingsTag);
    text += package->id + "\n" + package->version + "\n" + p.settings_feature + "\n";
    for (const auto &[id, value] : values) text += id + "=" + value + "\n";
    out = fingerprint_text(text);
    return true;
}

bool offers_packages(const PsxLobbyMatchCaps *caps) { return caps && caps->valid && !caps->offers.empty(); }

// The profile commit after clearing; false with the reason.
bool commit_title_profile(const ZUVUraNetplayProfile &p, const std::string &disc_path, std::string *error) {
    // The checks come first and the plan is stored near the end. A failure can still leave the
    // identity or loading choice set, which the caller undoes by clearing again.
    RuntimeMods &mods = M();
    const PsxLobbyMatchCaps *caps = g_mod_lobby_match_caps();
    if (!mods.initialised || !mod_plugin_registered(p.package))
        return fail_with(error, "Title netplay simulation plugin is not registered");
    std::string identity;
    bool loading_on = false;
    std::string measured;
    bool measured_disc = false;
    ModPackageManager work;
    if (has_loading(p)) {
        // The loading feature is negotiated on this copy, which replaces the catalogue only once
        // the commit has succeeded.
        work = title_loading_selection(mods.catalogue);
        if (caps && caps->valid && caps->offers.size() == 1) {
            const PsxLobbyMatchCaps::Offer &offer = caps->offers[0];
            // The features text must be the loading feature's bare name, so an offer with options
            // or further features is refused.
            if (offer.id != p.loading_package || offer.features != p.loading_feature)
                return fail_with(error, "Unsupported mod in the title netplay loading plan");
            std::string why;
            if (!work.select_version(offer.id, offer.version, &why) ||
                !work.set_feature_enabled(p.loading_package, p.loading_feature, true, &why))
                return fail_with(error, why.empty() ? "Unsupported mod in the title netplay loading plan" : why);
        } else if (caps && caps->valid && caps->offers.size() > 1) {
            return fail_with(error, "Unsupported mod in the title netplay loading plan");
        } else {
            // No offer means the original disc loading, even if this player had the feature on.
            work.set_feature_enabled(p.loading_package, p.loading_feature, false);
        }
        loading_on = work.feature_enabled(p.loading_package, p.loading_feature);
        // The digest stays in a local variable until keep_disc stores it after the last check.
        if (!modrt::measured_disc_digest(disc_path, measured, error)) return false;
        measured_disc = true;
        const ModResolution plan = resolve_with(work, measured);
        // The loading choice must not change game content: no writes, overlays, derived discs or
        // resources. When it is on, the plan has to be exactly the one registered loading plugin;
        // when it is off, no plugin at all.
        const bool native = plan.ok && plan.writes.empty() && plan.overlays.empty() && plan.derived_discs.empty() &&
                            plan.resources.empty() &&
                            (loading_on ? plan.plugins.size() == 1 && plan.plugins[0].id == p.loading_option &&
                                              mod_plugin_registered(p.loading_option)
                                        : plan.plugins.empty());
        if (!native) return fail_with(error, "Title loading option must resolve to its native plugin");
        // Both machines must resolve the offered feature to the same plan, which shows in equal
        // fingerprints.
        if (caps && caps->valid && caps->offers.size() == 1 && plan.fingerprint != caps->plan_fingerprint)
            return fail_with(error, "Title loading option differs from the host's verified plan");
        identity = plan.fingerprint;
    } else {
        if (!prepare_profile_settings(p, caps, identity, error)) return false;
        // Compared only when the host offered something; otherwise there is no host fingerprint to
        // hold the local one against.
        if (has_settings(p) && offers_packages(caps) && identity != caps->plan_fingerprint)
            return fail_with(error, "Title netplay settings fingerprint does not match the host offer");
    }
    // The wide plugin is needed for any aspect other than 0, or when the settings option named by
    // the extra pair holds the extra value.
    bool renderer = s_np.game.aspect != 0;
    if (!renderer && p.extra_identity_name && has_settings(p))
        renderer = mods.catalogue.feature_option_value(p.settings_package, p.settings_feature, p.extra_identity_name) ==
                   p.extra_identity_value;
    // A profile without a wide plugin id cannot ask for one, whatever the aspect.
    renderer = renderer && p.wide_aspect_id;
    if (renderer && !mod_plugin_registered(p.wide_aspect_id))
        return fail_with(error, "Title netplay renderer plugin is not registered");
    // A profile with neither settings nor loading has no way to honour a package offer, so it
    // refuses one instead of ignoring it.
    if (!has_settings(p) && !has_loading(p) && offers_packages(caps))
        return fail_with(error, "Title netplay profile does not accept package mod plans");
    // Must come before the content identity below, which hashes the stored value. An empty
    // identity just clears it.
    if (!psx_mod_netplay_set_options_identity(identity.c_str()))
        return fail_with(error, "Title netplay settings identity is invalid");
    // Also needed before the content identity, since the loading choice is one of its bytes.
    if (has_loading(p)) psx_mod_netplay_set_loading(loading_on ? 1 : 0);
    // The plan is put together by hand from the simulation plugin and perhaps the wide one, not
    // resolved from packages, so it holds no writes or overlays.
    ModResolution plan;
    plan.ok = true;
    // Without a negotiated identity the version text stands as the fingerprint; otherwise the
    // content identity replaces it.
    plan.fingerprint = p.version;
    if (!identity.empty()) {
        char out[65];
        if (!psx_mod_netplay_content_identity(identity.c_str(), out))
            return fail_with(error, "Title netplay settings identity is invalid");
        plan.fingerprint = out;
    }
    ModResolution::Plugin simulation;
    simulation.id = p.package;
    if (has_settings(p)) simulation.package = p.settings_package, simulation.feature = p.settings_feature;
    plan.plugins.push_back(simulation);
    if (renderer) {
        ModResolution::Plugin wide;
        wide.id = p.wide_aspect_id;
        plan.plugins.push_back(wide);
    }
    // Every check has passed by now, so from here on the session's state is stored without a way
    // to fail.
    mods.committed = std::move(plan);
    if (measured_disc)
        keep_disc(disc_path, measured);
    else
        mods.stock_disc_path = disc_path;
    mods.plan_committed = true;
    reset_live_option_overrides();
    if (has_loading(p)) {
        // Has to come before the next line, which overwrites the player's catalogue with the
        // negotiated one.
        save_offline_catalogue(mods.catalogue);
        mods.catalogue = work;
        // Stores the loading plan's own fingerprint, not the content identity, because
        // mod_runtime_verify_session_plan_fp resolves the same reduced selection and compares
        // against that.
        s_np.session_fp = identity;
        std::printf("quorvalen: title netplay loading = %s\n", loading_on ? "resident assets" : "original disc loader");
    } else {
        s_np.session_fp.clear();
    }
    s_np.game.active = 1;
    std::printf("quorvalen: title netplay profile %s (%s)\n", p.version, p.package);
    return true;
}

// Keeps the features that change only this player's view; without_host_only
// drops the host-only ones too.
void commit_netplay_own_features(const std::string &disc_path, bool without_host_only, std::string *error) {
    // Starts from the vanilla state, so each early return below leaves a session without mods.
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods &mods = M();
    if (!mods.initialised) return;
    // The disc is measured again only for a new path. If measuring fails the digest becomes empty,
    // so the old disc's digest is not used for the new one.
    if (disc_path != mods.stock_disc_path.string()) {
        mods.stock_disc_path = disc_path;
        std::string digest;
        mods.measured_disc_digest = disc_content_sha256(disc_path, digest, nullptr) ? digest : std::string();
    }
    ModResolution plan = resolve_with(mods.catalogue);
    if (!plan.ok) return;
    std::vector<std::string> kept = mod_runtime_netplay_view_features(plan);
    if (without_host_only)
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const std::string &key) {
                                      // Keys have the form package/feature, so "pack/view" splits
                                      // into "pack" and "view".
                                      const size_t slash = key.find('/');
                                      return mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1));
                                  }),
                   kept.end());
    // The reduction is done on a copy; the catalogue keeps the player's full selection for after
    // the session.
    ModPackageManager reduced = mods.catalogue;
    for (auto &[id, selection] : reduced.selections) {
        const ModPackage *package = reduced.selected_package(id);
        if (!package || !selection.enabled) continue;
        bool any = false;
        for (const ModFeature &f : package->features) {
            const bool keep = std::find(kept.begin(), kept.end(), id + "/" + f.id) != kept.end();
            any = any || keep;
            if (!keep) reduced.set_feature_enabled(id, f.id, false);
        }
        // A package left with no kept feature is switched off whole.
        if (!any) selection.enabled = false;
    }
    std::string why;
    if (modrt::install_plan(mods, resolve_with(reduced), false, false, &why)) {
        // Marks the plan as this player's own view. The save-state handler in mod_main_writes.cpp
        // skips such a plan, and mod_runtime_snapshot_package_active does not report its packages.
        mods.own_features_netplay = true;
        for (const std::string &key : kept)
            std::printf("quorvalen: netplay keeps %s for this player's own view only\n", key.c_str());
        if (error) error->clear();
        return;
    }
    std::fprintf(stderr, "quorvalen: netplay own-view mods unavailable (%s)\n", why.c_str());
    // A failed install may have left something behind, so the session goes back to vanilla.
    mod_runtime_clear_for_netplay(nullptr);
}

} // namespace

// Puts the runtime into the vanilla netplay state: hooks, disc additions, writes, overlays and the
// committed plan all go. The catalogue, the saved offline copy and the session fingerprint stay,
// since the commits and mod_runtime_end_netplay still need them.
bool mod_runtime_clear_for_netplay(std::string *error) {
    mod_reset_plugin_sessions();
    s_np.game.active = 0;
    s_np.game.loading = 0;
    s_np.game.identity[0] = 0;
    RuntimeMods &mods = M();
    if (mods.initialised) {
        modrt::clear_function_entry_hooks();
        modrt::clear_plugin_disc_additions(mods);
        mods.committed = ModResolution();
        // An empty plan counts as committed here: the session has settled on running without mods.
        mods.plan_committed = true;
        reset_live_option_overrides();
        modrt::clear_function_replacements();
        mods.last_resolved = ModResolution();
        mods.raw_writes.clear();
        mods.user_writes.clear();
        mods.raw_overlays.clear();
        mods.user_overlays.clear();
        mods.derived_disc_path.clear();
        // Pending together with the empty plan above makes update_boot_watch switch the watch off,
        // as it needs writes to wait for.
        mods.main_writes = modrt::MainWrites::pending;
        modrt::update_boot_watch(mods);
        mods.disc_patching_enabled = false;
        mods.disc_plan_rejected = false;
        mods.own_features_netplay = false;
        mods.last_error.clear();
        func_override_reset_package_armed();
        std::printf("quorvalen: mods cleared for netplay (vanilla session)\n");
    }
    if (error) error->clear();
    return true;
}

// Commits the registered profile. Without one it succeeds with a vanilla session, and a failed
// commit is cleared again so no half-set profile remains.
bool mod_runtime_commit_netplay(const std::string &disc_path, std::string *error) {
    mod_runtime_clear_for_netplay(nullptr);
    const ZUVUraNetplayProfile *p = profile();
    if (!p) return true;
    if (commit_title_profile(*p, disc_path, error)) return true;
    mod_runtime_clear_for_netplay(nullptr);
    return false;
}

bool mod_runtime_commit_netplay_view(const std::string &disc_path, std::string *error) {
    if (profile()) return mod_runtime_commit_netplay(disc_path, error);
    commit_netplay_own_features(disc_path, false, error);
    // Succeeds even when the own-view features could not be installed, since the session can still
    // run vanilla.
    return true;
}

// Commits this player's own selection for a session without a lobby offer and records its
// fingerprint for the peers to compare.
bool mod_runtime_commit_for_direct_netplay(const std::string &disc_path, std::string *error) {
    if (profile()) return mod_runtime_commit_netplay(disc_path, error);
    RuntimeMods &mods = M();
    // Without an initialised runtime there are no mods, and the empty fingerprint passes
    // verification.
    if (!mods.initialised) {
        s_np.session_fp.clear();
        return true;
    }
    // Copied before the commit, both for putting back on failure and as the offline catalogue to
    // return to after the session.
    const ModPackageManager local = mods.catalogue;
    const std::string session = s_np.session_fp;
    s_np.session_fp.clear();
    // Returns false so that each failure can undo and leave in one statement.
    auto restore = [&] {
        mods.catalogue = local;
        s_np.session_fp = session;
        return false;
    };
    if (!mod_runtime_commit(disc_path, error, false)) return restore();
    const std::string fp = mod_runtime_plan_fingerprint_portable(disc_path, nullptr);
    // A usable fingerprint has 64 characters; an empty one means the plan did not resolve or a
    // resource is not ready.
    if (fp.size() != 64) {
        fail_with(error, "LAN mods did not produce a verified content fingerprint.");
        return restore();
    }
    s_np.session_fp = fp;
    save_offline_catalogue(local);
    return true;
}

// Rebuilds the local selection to match the host's offers and commits it. A profile, a missing
// lobby offer and an empty offer list each take their own path first.
bool mod_runtime_commit_for_netplay(const std::string &disc_path, std::string *error) {
    if (profile()) return mod_runtime_commit_netplay(disc_path, error);
    const PsxLobbyMatchCaps *caps = g_mod_lobby_match_caps();
    if (!caps || !caps->valid) return mod_runtime_commit_for_direct_netplay(disc_path, error);
    if (caps->offers.empty()) {
        s_np.session_fp.clear();
        // The host plays without mods, so only features of this player's own view may stay, and
        // the host-only ones go too.
        commit_netplay_own_features(disc_path, true, error);
        return true;
    }
    if (caps->plan_fingerprint.empty()) return fail_with(error, "Netplay mod plan is missing its fingerprint.");
    RuntimeMods &mods = M();
    const ModPackageManager local = mods.catalogue;
    const std::string session = s_np.session_fp;
    // Holds the host's fingerprint from before the commit; restore puts the old one back on every
    // failure after this point.
    s_np.session_fp = caps->plan_fingerprint;
    auto restore = [&](const std::string &why) {
        mods.catalogue = local;
        s_np.session_fp = session;
        // An empty reason leaves the error text that mod_runtime_commit has already written.
        if (!why.empty() && error) *error = why;
        return false;
    };
    // A reference, so the steps below change the real catalogue and each failure has to go through
    // restore.
    ModPackageManager &c = mods.catalogue;
    // Versions come first because the feature lookups below work on whichever version is selected.
    for (const PsxLobbyMatchCaps::Offer &offer : caps->offers) {
        if (offer.version.empty()) continue;
        std::string why;
        if (!c.select_version(offer.id, offer.version, &why))
            return restore(why.empty() ? offer.id + " " + offer.version + " is not installed" : why);
    }
    auto offer_of = [&](const std::string &id) -> const PsxLobbyMatchCaps::Offer * {
        for (const PsxLobbyMatchCaps::Offer &o : caps->offers)
            if (o.id == id) return &o;
        return nullptr;
    };
    for (auto &[id, selection] : c.selections) {
        const ModPackage *package = c.selected_package(id);
        if (!package || !selection.enabled) continue;
        const PsxLobbyMatchCaps::Offer *offer = offer_of(id);
        // A package whose single feature is implicit is switched as a whole: off when the host
        // does not offer it, otherwise left as it is.
        if (package->features.size() == 1 && package->features[0].implicit) {
            if (!offer) selection.enabled = false;
            continue;
        }
        for (const ModFeature &f : package->features) {
            // Host-only features keep this player's own setting and are not matched to the offer.
            if (f.host_only) continue;
            // Turns off what the host does not run as well as turning on what it does, so an extra
            // local feature does not change the plan.
            c.set_feature_enabled(id, f.id, offer && feat_csv_wants(offer->features, f.id));
        }
    }
    // The loop above handled only enabled packages, so this one also enables offered packages and
    // features this player had off.
    for (const PsxLobbyMatchCaps::Offer &offer : caps->offers) {
        std::string why;
        const ModPackage *package = c.selected_package(offer.id);
        if (!package) {
            if (!c.set_enabled(offer.id, true, &why) || !(package = c.selected_package(offer.id)))
                return restore(offer.id + " is not installed");
        }
        std::string list = offer.features;
        size_t at = 0;
        // Walks the comma-separated tokens: "a,b" gives a and then b, and the walk ends at the
        // token with no comma after it. Empty names are skipped, but an unknown one fails the
        // commit.
        while (!list.empty()) {
            const size_t comma = list.find(',', at);
            std::string name;
            feat_token_split(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at), &name,
                             nullptr);
            if (!name.empty()) {
                if (!find_feature(*package, name)) return restore(offer.id + ": unknown netplay feature " + name);
                if (!c.set_feature_enabled(offer.id, name, true, &why)) return restore(why);
                // Gets the whole list, not just the current token, and finds this feature's
                // options in it.
                if (!feat_csv_apply_options(c, offer.id, name, list, &why)) return restore(why);
            }
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    if (!mod_runtime_commit(disc_path, error, false)) return restore("");
    // Saved only after success, from the copy made before the offers were applied.
    save_offline_catalogue(local);
    return true;
}

// Chooses the commit for a match: the title's profile, the own view when content is not
// negotiated, the host's plan with a valid offer, or the direct commit.
bool mod_runtime_commit_netplay_match(const std::string &disc_path, int aspect_num, int aspect_den,
                                      std::string *error) {
    const PsxLobbyMatchCaps *caps = g_mod_lobby_match_caps();
    if (psx_mod_netplay_profile()) {
        int num = aspect_num, den = aspect_den;
        // The host's sides replace the local ones, so both peers work out the same aspect code.
        if (caps && caps->valid) num = caps->aspect_width, den = caps->aspect_height;
        uint32_t code = 0;
        // Peer-supplied sides: compared widened, so no product overflows.
        const int64_t w = num, h = den;
        // Cross-multiplied to compare exactly: 1920 by 1080 gives 1080 * 16 = 17280 = 1920 * 9, so
        // code 1, and 2520 by 1080 gives 2520 * 9 = 22680 = 1080 * 21, so code 2. Any other shape
        // is 0.
        if (w > 0 && h > 0) code = w * 9 == h * 21 ? 2u : h * 16 == w * 9 ? 1u : 0u;
        // An aspect the profile does not allow falls back to 0; if 0 is not allowed either, the
        // aspect set before stays.
        if (!psx_mod_netplay_set_aspect(code)) psx_mod_netplay_set_aspect(0);
        return mod_runtime_commit_netplay(disc_path, error);
    }
    if (!s_np.negotiation) return mod_runtime_commit_netplay_view(disc_path, error);
    if (caps && caps->valid) return mod_runtime_commit_for_netplay(disc_path, error);
    return mod_runtime_commit_for_direct_netplay(disc_path, error);
}

// Ends an active title session and brings the offline catalogue back if a commit saved one. With
// nothing saved the catalogue was not replaced, so there is nothing more to restore.
void mod_runtime_end_netplay() {
    if (s_np.game.active) mod_runtime_clear_for_netplay(nullptr);
    modrt::OfflineCatalogue &saved = modrt::offline_manager_before_netplay();
    if (!saved.saved) return;
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods &mods = M();
    mods.catalogue = saved.manager;
    // Drops the copy and its flag, so the next netplay period saves afresh.
    saved.manager = ModPackageManager();
    saved.saved = false;
    s_np.session_fp.clear();
    // Clearing emptied the last resolution, so it is worked out again for the restored selection.
    mods.last_resolved = resolve_with(mods.catalogue);
}

void mod_runtime_set_session_plan_fp(const std::string &fingerprint) { s_np.session_fp = fingerprint; }

const std::string &mod_runtime_session_plan_fp() { return s_np.session_fp; }

bool mod_runtime_verify_session_plan_fp(std::string *error) {
    // An empty session fingerprint means no plan was agreed, so there is nothing to verify.
    if (s_np.session_fp.empty()) return true;
    const std::string local = mod_runtime_plan_fingerprint_portable();
    if (!local.empty() && local == s_np.session_fp) return true;
    std::string text = "this machine resolves the session's mods differently from the host";
    // The first 16 characters are enough to tell the two apart in a message.
    if (!local.empty()) text += " (host " + s_np.session_fp.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
    return fail_with(error, text);
}

// Resolves the current selection without committing it and returns its fingerprint, or an empty
// text when that fails. With a loading profile it measures the given disc and looks at the loading
// feature only, as commit_title_profile does.
std::string mod_runtime_plan_fingerprint_portable(const std::string &disc_path, std::string *error) {
    RuntimeMods &mods = M();
    if (!mods.initialised) return {};
    const ZUVUraNetplayProfile *p = profile();
    const bool loading = p && has_loading(*p);
    std::string measured = mods.measured_disc_digest;
    if (loading && !modrt::measured_disc_digest(disc_path, measured, error)) return {};
    const ModResolution plan =
        resolve_with(loading ? title_loading_selection(mods.catalogue) : mods.catalogue, measured);
    if (!plan.ok) return {};
    // A resource must be loaded and carry a 64-character digest, or the fingerprint would stand
    // for content this machine does not have.
    for (const ModResolution::Resource &r : plan.resources)
        if (!r.data || r.data->empty() || r.sha256.size() != 64) return {};
    if (loading) keep_disc(disc_path, measured);
    return plan.fingerprint;
}

std::string mod_runtime_plan_fingerprint_portable() {
    return mod_runtime_plan_fingerprint_portable(M().stock_disc_path.string(), nullptr);
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps &caps, std::string &out, std::string *error) {
    const ZUVUraNetplayProfile *p = profile();
    // Exactly one package must be offered, since a profile has a single settings package.
    if (!p || !has_settings(*p) || !caps.valid || caps.offers.size() != 1)
        return fail_with(error, "Title netplay settings offer is missing");
    return prepare_profile_settings(*p, &caps, out, error);
}

// Lists, as sorted package/feature keys, the features whose whole effect stays with this player.
// Plugins are judged first, and the patches afterwards overrule them.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan) {
    std::map<std::string, bool> kept;
    for (const ModResolution::Plugin &p : plan.plugins) {
        const std::string key = p.package + "/" + p.feature;
        const auto it = kept.find(key);
        if (it == kept.end()) {
            // The first plugin of a feature decides on its own: any one of the four flags is
            // enough to keep it.
            kept[key] = p.local_view || p.input || p.host_output || p.host_only;
        } else if (p.local_view || p.input) {
            // A view or input plugin keeps the feature even if an earlier plugin had ruled it out.
            it->second = true;
        } else if (!p.host_output) {
            // A plugin with none of the other flags must be host-only to leave the verdict
            // standing. A host-only plugin followed by an unflagged one turns true into false,
            // while a plugin that only writes host output changes nothing.
            it->second = it->second && p.host_only;
        }
    }
    // Writes and overlays change the game itself, so their features are dropped whatever their
    // plugins said.
    for (const auto &w : plan.writes) kept[w.package + "/" + w.feature] = false;
    for (const auto &o : plan.overlays) kept[o.package + "/" + o.feature] = false;
    for (const auto &d : plan.derived_discs) kept[d.package + "/"] = false; // a derived disc names no feature
    std::vector<std::string> out;
    for (const auto &[key, keep] : kept)
        if (keep) out.push_back(key);
    return out;
}

bool mod_runtime_feature_host_only(const std::string &package_id, const std::string &feature_id) {
    const RuntimeMods &mods = M();
    if (!mods.initialised) return false;
    // An unknown package or feature gives null and so counts as not host-only.
    const ModFeature *f = mods.catalogue.selected_feature(package_id, feature_id);
    return f && f->host_only;
}

// True when the own-view plan of this netplay session contains an input plugin; other committed
// plans do not count.
bool mod_runtime_netplay_input_active() {
    const RuntimeMods &mods = M();
    if (!mods.own_features_netplay || !mods.committed.ok) return false;
    for (const ModResolution::Plugin &p : mods.committed.plugins)
        if (p.input) return true;
    return false;
}

// Needs at least one plugin, because an own-view commit can also succeed with an empty plan.
bool mod_runtime_netplay_view_active() {
    const RuntimeMods &mods = M();
    return mods.own_features_netplay && mods.committed.ok && !mods.committed.plugins.empty();
}

void mod_runtime_set_netplay_lobby_view(bool on) { s_np.lobby_view = on; }
bool mod_runtime_netplay_lobby_view() { return s_np.lobby_view; }

// Read by mod_runtime_commit_netplay_match: while off, a match without a title profile keeps only
// this player's own view.
void mod_runtime_set_netplay_content_negotiation(bool on) { s_np.negotiation = on; }
bool mod_runtime_netplay_content_negotiation() { return s_np.negotiation; }

} // namespace QuorvalenV4
