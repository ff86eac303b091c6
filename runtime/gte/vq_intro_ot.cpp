// The intro's ordering-table notes: the last accepted address of either
// kind, the last per tag, and the sibling hint.
#include "gte/vq_intro_ot.h"

namespace {

// Remembers addresses noted for the intro and hands back the preferred one. Notes outside the
// accepted window are dropped, so a stored 0 means nothing was noted. Nothing here clears an
// address once it is stored.
constexpr uint32_t kTagCode = 0x45444F43u; // "CODE"
constexpr uint32_t kTagGlow = 0x574F4C47u; // "GLOW"
constexpr uint32_t kTagBox = 0x5F584F42u;  // "BOX_"

struct IntroOt {
    uint32_t wood_batch_ot = 0;
    uint32_t wood_batch_ot_code = 0, wood_batch_ot_glow = 0, wood_batch_ot_box = 0;
    uint32_t sibling_ot_hint = 0;
};
IntroOt s_ot;

// Word-aligned addresses in one 32 KiB window: 0x800F0004 passes, 0x800F0002 and 0x000F0004 do
// not.
bool accepted(uint32_t a) { return a >= 0x800F0000u && a <= 0x800F7FFFu && (a & 3u) == 0; }

} // namespace

extern "C" {

void psx_vq_note_wood_batch_ot(uint32_t address) {
    if (accepted(address))
        s_ot.wood_batch_ot = address;
}

void psx_vq_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address))
        return;
    // An unknown tag still updates this general address.
    s_ot.wood_batch_ot = address;
    if (tag == kTagCode)
        s_ot.wood_batch_ot_code = address;
    else if (tag == kTagGlow)
        s_ot.wood_batch_ot_glow = address;
    else if (tag == kTagBox)
        s_ot.wood_batch_ot_box = address;
}

// Code beats glow, glow beats box, and the general address comes last. Once a code address exists,
// later untagged notes no longer change the answer.
uint32_t psx_vq_wood_batch_ot(void) {
    if (s_ot.wood_batch_ot_code)
        return s_ot.wood_batch_ot_code;
    if (s_ot.wood_batch_ot_glow)
        return s_ot.wood_batch_ot_glow;
    if (s_ot.wood_batch_ot_box)
        return s_ot.wood_batch_ot_box;
    return s_ot.wood_batch_ot;
}

void psx_vq_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address))
        s_ot.sibling_ot_hint = address;
}

uint32_t psx_vq_sibling_ot_hint(void) { return s_ot.sibling_ot_hint; }

} // extern "C"
