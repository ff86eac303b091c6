#include "netplay/psx_net_pad.h"

namespace {

constexpr uint8_t kCentre = 0x80;

uint8_t snap(uint8_t v) { return v >= PSX_NET_PAD_DEAD_LO && v <= PSX_NET_PAD_DEAD_HI ? kCentre : v; }

} // namespace

extern "C" void psx_netplay_normalize_pad(PsxNetPad *pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->type > 3) pad->type = 0;
    switch (pad->type) {
    case 0:
        for (uint8_t &s : pad->sticks) s = kCentre;
        break;
    case 3:
        // A NeGcon's other three bytes are its analog buttons, which have
        // no centre.
        pad->sticks[0] = snap(pad->sticks[0]);
        break;
    default:
        for (uint8_t &s : pad->sticks) s = snap(s);
        break;
    }
}
