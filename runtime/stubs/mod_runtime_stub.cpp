#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

#include "stubs/mod_runtime_stub_seam.h"

// The session operations hold no mod state: each call is recorded in
// order, and the answers are the no-mod ones (the seam can turn each
// failure on for tests).
namespace {
void note(const char *call) { mod_runtime_stub_sites().session_calls.emplace_back(call); }
} // namespace
extern "C" {
void mod_runtime_set_progress_hook(void (*)(void)) { note(__func__); }
void psx_mod_set_adaptive_backdrop_preload(int) { note(__func__); }
int psx_mod_load_acceleration(int *release_frames) {
    const ModRuntimeStubSites &m = mod_runtime_stub_sites();
    if (release_frames) *release_frames = m.load_release_frames;
    return note(__func__), m.load_acceleration;
}
}

ModRuntimeStubSites &mod_runtime_stub_sites() {
    static ModRuntimeStubSites s;
    return s;
}
