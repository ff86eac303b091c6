// The session's record the machine asks about netplay and the rollback
// self-check; every answer is 0 while none is installed.
#include "core/netplay_seam.h"

namespace {
const PsxNetplaySeam *s_seam;
} // namespace

extern "C" {

void psx_netplay_seam_set(const PsxNetplaySeam *seam) { s_seam = seam; }

int psx_seam_netplay_active(void) { return s_seam ? s_seam->active() : 0; }
int psx_seam_lockstep(void) { return s_seam ? (s_seam->active() || s_seam->selfcheck_enabled()) : 0; }
int psx_seam_netplay_cd_bisect(void) { return s_seam ? s_seam->cd_bisect_active() : 0; }
uint32_t psx_seam_netplay_sim_tick(void) { return s_seam ? s_seam->sim_tick() : 0; }
int psx_seam_netplay_resimulating(void) { return s_seam ? s_seam->is_resimulating() : 0; }

} // extern "C"
