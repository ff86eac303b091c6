#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

#include "stubs/mod_runtime_stub_seam.h"

// The mod runtime reads the catalogue, commits plans and runs the plan's
// plugins (mods/), but no title declares rollback support and the disc
// reader sees no mods.
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
// No title mod keeps a state digest.
extern "C" int psx_mod_netplay_has_state_digest(void) { return 0; }
extern "C" uint32_t psx_mod_netplay_state_digest(void) { return 0; }
// No mod snapshot provider is registered: captures give an empty blob, no
// cookie is expected and a blob that names providers cannot be taken in.
extern "C" int psx_mod_snapshot_ready(void) { return 1; }
extern "C" int psx_mod_snapshot_capture(uint8_t **blob, size_t *len) {
    if (blob) *blob = nullptr;
    if (len) *len = 0;
    return 1;
}
extern "C" uint32_t psx_mod_snapshot_layout_cookie(void) { return 0; }
extern "C" int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) { return cookie == 0; }
extern "C" int psx_mod_snapshot_validate(const uint8_t *, uint32_t) { return 0; }
extern "C" int psx_mod_snapshot_read(const uint8_t *, uint32_t) { return 0; }
extern "C" void psx_mod_snapshot_notify_loaded(const uint8_t *, size_t) {}

// No immediate patch is live; the count stays 0 so the interpreter skips it.
extern "C" {
uint32_t g_psx_mod_immediate_live;
uint32_t psx_mod_immediate_patch(uint32_t, uint32_t word) { return word; }
int psx_mod_immediate_select(uint32_t) { return 0; }
}

// The session operations hold no mod state: each call is recorded in
// order, and the answers are the no-mod ones (the seam can turn each
// failure on for tests).
namespace {
void note(const char *call) { mod_runtime_stub_sites().session_calls.emplace_back(call); }
} // namespace
extern "C" {
void mod_runtime_set_progress_hook(void (*)(void)) { note(__func__); }
void psx_mod_set_adaptive_backdrop_preload(int) { note(__func__); }
void psx_mod_set_draw_distance_clamp(int) { note(__func__); }
void psx_mod_immediate_reset(void) { note(__func__); }
void psx_mod_immediate_begin_session(int) { note(__func__); }
int psx_mod_immediate_session_valid(void) { return note(__func__), mod_runtime_stub_sites().fail_immediate ? 0 : 1; }
int psx_mod_netplay_aspect(void) { return note(__func__), mod_runtime_stub_sites().netplay_aspect; }
// No title registers a netplay profile, so every renderer is accepted.
int psx_mod_netplay_renderer_allowed(int) { return 1; }
int psx_mod_controller_mode_override(void) {
    return note(__func__), mod_runtime_stub_sites().controller_mode_override;
}
int psx_mod_load_acceleration(int *release_frames) {
    const ModRuntimeStubSites &m = mod_runtime_stub_sites();
    if (release_frames) *release_frames = m.load_release_frames;
    return note(__func__), m.load_acceleration;
}
}
bool QuorvalenV4::mod_runtime_savestate_scope(std::string *scope, std::string *error) {
    note(__func__);
    if (mod_runtime_stub_sites().fail_savestate_scope) {
        if (error) *error = "no content scope";
        return false;
    }
    if (scope) *scope = "stock";
    return true;
}
bool QuorvalenV4::mod_runtime_netplay_view_active() { return false; }

// No title registers a netplay profile.
extern "C" const ZUVUraNetplayProfile *psx_mod_netplay_profile(void) { return nullptr; }
// A netplay match is committed with no mods.
int QuorvalenV4::mod_runtime_commit_netplay(const std::string &game_config_path, std::string *) {
    mod_runtime_stub_sites().commits.push_back("netplay:" + game_config_path);
    return 1;
}
void QuorvalenV4::mod_runtime_set_netplay_lobby_view(bool on) { mod_runtime_stub_sites().lobby_view = on; }
void QuorvalenV4::mod_runtime_set_netplay_content_negotiation(bool on) {
    mod_runtime_stub_sites().content_negotiation = on;
}

// The sites are recorded as installed; no mod ever selects one here.
ModRuntimeStubSites &mod_runtime_stub_sites() {
    static ModRuntimeStubSites s;
    return s;
}
extern "C" int psx_mod_immediate_set_sites(const PsxModImmediateSite *sites, int count) {
    auto &kept = mod_runtime_stub_sites().immediate_sites;
    kept.assign(sites, sites + (sites && count > 0 ? count : 0));
    return static_cast<int>(kept.size());
}
extern "C" int psx_draw_distance_set_clamp_sites(const DrawDistanceClamp *sites, int count) {
    auto &kept = mod_runtime_stub_sites().clamp_sites;
    kept.assign(sites, sites + (sites && count > 0 ? count : 0));
    return static_cast<int>(kept.size());
}

// What the committed plan asks of the parts not built yet. No netplay
// plan exists, so emptying it changes nothing; the session has no netplay
// plan to match.
namespace QuorvalenV4::modrt {
void netplay_profile_reset() {}
void set_session_plan_fingerprint(const std::string &) {}
bool mod_runtime_verify_session_plan_fp(std::string *) { return true; }
} // namespace QuorvalenV4::modrt
