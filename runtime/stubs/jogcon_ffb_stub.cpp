#include "hostio/psx_jogcon_ffb.h"

// No haptic device is ever opened until force feedback lands: the backend
// plays and stops nothing.
int g_jogcon_ffb = 0;

namespace {
void no_play(void *, const PsxJogconFfb *, uint32_t) {}
void no_stop(void *) {}
} // namespace

extern "C" int32_t psx_jogcon_haptic_open(PsxJogconHaptic *h, QvSdlGamepad *) {
    if (h) *h = PsxJogconHaptic{nullptr, -1, -1};
    return 0;
}
extern "C" void psx_jogcon_haptic_close(PsxJogconHaptic *h) {
    if (h) *h = PsxJogconHaptic{nullptr, -1, -1};
}
extern "C" PsxJogconFfbBackend *psx_jogcon_haptic_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device) {
    if (out) *out = PsxJogconFfbBackend{device, no_play, no_stop};
    return out;
}
