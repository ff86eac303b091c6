#include "mods/mod_runtime.h"

#include "stubs/mod_runtime_stub_seam.h"

// No mod is loaded and no title declares rollback support until the mod
// runtime lands.
extern "C" {
uint32_t g_psx_mod_guest_functions;
}
extern "C" int psx_mod_dispatch_guest_function(struct CPUState *, uint32_t) { return 0; }
extern "C" void mod_runtime_function_entry_context_save(PsxModEntryContext *out) { *out = PsxModEntryContext{}; }
extern "C" void mod_runtime_function_entry_context_restore(const PsxModEntryContext *) {}
extern "C" int psx_mod_host_output_scope(void) { return 0; }
extern "C" int psx_mod_netplay_rollback_supported(void) { return 0; }
extern "C" int psx_mod_function_entry_active(void) { return 0; }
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
extern "C" void mod_runtime_on_vblank(void) {}
extern "C" int mod_texture_packet_bank(uint32_t, const uint32_t *, int) { return 0; }
extern "C" int mod_texture_packet_precision(uint32_t, float *, float *) { return 0; }

// No mod hooks are installed; the counts stay 0 so callers skip them.
extern "C" {
uint32_t g_psx_mod_function_entry_hooks;
uint32_t g_psx_mod_instruction_hooks;
uint32_t g_psx_mod_immediate_live;
int psx_mod_function_entry(struct CPUState *, uint32_t) { return 0; }
int psx_mod_try_function_replacement(struct CPUState *, uint32_t) { return 0; }
void psx_mod_instruction(struct CPUState *, uint32_t) {}
uint32_t psx_mod_immediate_patch(uint32_t, uint32_t word) { return word; }
uint32_t psx_mod_memory_address(struct CPUState *, uint32_t, uint32_t, uint32_t address) { return address; }
int psx_mod_immediate_select(uint32_t) { return 0; }
}
extern "C" uint32_t mod_runtime_disc_extent_start(void) { return 0; }
extern "C" uint32_t mod_runtime_disc_sector_count(uint32_t base_sector_count) { return base_sector_count; }
extern "C" int mod_runtime_read_disc_extent(uint32_t, int, uint8_t *, uint32_t) { return 0; }
extern "C" void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t *, int) {}
extern "C" int mod_runtime_cdda_track_count(void) { return 0; }
extern "C" uint32_t mod_runtime_cdda_track_start(int) { return 0; }
extern "C" int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, uint32_t *) { return 0; }

// Without the mod runtime there is no catalogue to offer, and a session
// has no mod state to clear.
bool QuorvalenV4::mod_runtime_initialize(const std::string &, const std::string &, std::string &error) {
    error = "the mod runtime is not part of this build";
    return false;
}
void QuorvalenV4::mod_runtime_set_hide_hidden_features(bool) {}
bool QuorvalenV4::mod_runtime_session_reset(bool, std::string &) { return true; }
// No content plan supplies a disc of its own: the stock disc is mounted.
std::filesystem::path QuorvalenV4::mod_runtime_effective_disc_path() { return {}; }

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
