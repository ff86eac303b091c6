/*
 * Turns a host pad record into one that compares equal between runs by pinning near-centre stick
 * bytes and unknown types, and stores a record into the emulated serial port, splitting a NeGcon's
 * four bytes into twist and buttons.
 */
#include "netplay/psx_net_pad.h"

#include "sio/sio.h"

namespace {

constexpr uint8_t kCentre = 0x80;

// Both ends of the range count as centred: 0x69 and 0x97 become 0x80, 0x68 and 0x98 stay.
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

extern "C" void psx_pad_apply_to_sio(int slot, const PsxNetPad *pad) {
    if (!pad || slot != 0) return;
    if (sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) sio_set_pad_config_capable(slot, 0);
    sio_set_pad_state_slot(slot, pad->buttons);
    if (pad->type == 3) {
        sio_set_pad_sticks(slot, pad->sticks[0], 128, 128, 128);
        sio_set_pad_negcon(slot, pad->sticks[2], pad->sticks[3], pad->sticks[1]);
    } else {
        sio_set_pad_sticks(slot, pad->sticks[0], pad->sticks[1], pad->sticks[2], pad->sticks[3]);
        // Zeroes the analog buttons an earlier NeGcon record may have left in the slot.
        sio_set_pad_negcon(slot, 0, 0, 0);
    }
    sio_request_pad_type(slot, pad->type > 3 ? 0 : pad->type);
}
