// The pad resolve chain. It keeps nothing between VBlanks: every sample is
// taken afresh from the host's callbacks, and what persists goes to the
// serial port and to the mod source and transform modules.
#include "hostio/pad_external.h"

namespace {

// Buttons are active-low, so 0xFFFF is nothing pressed. valid and type are both 0 here, so code
// that copies this over a live pad must restore them.
constexpr PsxNetPad kNeutral = {0xFFFF, {128, 128, 128, 128}, 0, 0};

void set_sticks(PsxNetPad *p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    p->sticks[0] = static_cast<uint8_t>(a);
    p->sticks[1] = static_cast<uint8_t>(b);
    p->sticks[2] = static_cast<uint8_t>(c);
    p->sticks[3] = static_cast<uint8_t>(d);
}

// A mod transform's say; guarded input stays neutral whatever it says.
void transform(const PadExternalHost *host, int slot, bool guarded, bool sourced, PsxNetPad *out) {
    ZUVUraPadFrame frame = {44, static_cast<uint32_t>(slot), out->buttons, out->sticks[0], out->sticks[1],
                            out->sticks[2], out->sticks[3], out->type, 0, 0, 0};
    const ZUVUraPadOutput current = {40, out->buttons, out->type, out->sticks[0], out->sticks[1], out->sticks[2],
                                     out->sticks[3], {0, 0, 0}};
    // A digital pad's transform still sees the real sticks.
    uint16_t b;
    uint8_t s[4];
    // Only a local, unguarded pad is read again: a sourced pad isn't the host's, and guarded input
    // must not reach the mod. current keeps out's values, so the raw reading goes into the frame
    // alone.
    if (out->type == 0 && !guarded && !sourced && host->host_pad && host->host_pad(host->user, slot, &b, s)) {
        frame.buttons = b;
        frame.lx = s[0], frame.ly = s[1], frame.rx = s[2], frame.ry = s[3];
    }
    if (host->host_extras) host->host_extras(host->user, slot, &frame.flags, &frame.l2, &frame.r2);
    // Set after host_extras, which gets a pointer to flags and could overwrite it.
    if (sourced) frame.flags |= PAD_EXT_FLAG_SOURCED;
    ZUVUraPadOutput result = {40, 0xFFFF, out->type, 128, 128, 128, 128, {0, 0, 0}};
    if (guarded) {
        // host_extras may have just filled these, so they are cleared before the mod sees them.
        frame.l2 = frame.r2 = 0;
        if (host->pad_transform(host->user, slot, &frame, &current, &result)) {
            const uint8_t valid = out->valid;
            *out = kNeutral;
            out->valid = valid;
            out->type = static_cast<uint8_t>(result.type);
            // Type 3 uses its last three bytes for extras, which rest at 0 and not at 128.
            if (out->type == 3) set_sticks(out, 128, 0, 0, 0);
        }
        return;
    }
    if (!host->pad_transform(host->user, slot, &frame, &current, &result)) return;
    out->buttons = static_cast<uint16_t>(result.buttons);
    out->type = static_cast<uint8_t>(result.type);
    if (out->type == 0) set_sticks(out, 128, 128, 128, 128);
    else if (out->type == 3) set_sticks(out, result.lx, result.extra[2], result.extra[0], result.extra[1]);
    else set_sticks(out, result.lx, result.ly, result.rx, result.ry);
}

} // namespace

extern "C" int pad_ext_resolve(const PadExternalHost *host, int slot, PsxNetPad *out) {
    // These three callbacks are required; the others are tested before use and may be null.
    if (!host || !out || !host->capture_local || !host->mouse_reset || !host->mouse_fold) return 0;
    const bool guarded = host->guard_active && host->guard_active(host->user) != 0;
    bool sourced = false;
    ZUVUraControllerState state = {28, 0xFFFF, 128, 128, 128, 128, 1};
    int release = 0;
    if (host->source_sample && host->source_release && host->source_resolve &&
        host->source_sample(host->user, slot, &state, &release)) {
        // The release goes out as source_release leaves it: neither local input nor the transform
        // is applied.
        if (release) {
            host->source_release(host->user, slot, out);
            if (slot == 0) host->mouse_reset(host->user);
            return 1;
        }
        // A press on either side counts.
        PsxNetPad local = kNeutral;
        const int have_local = host->capture_local(host->user, slot, &local, guarded);
        // Active-low words combine with AND: 0xFFFE from the source and 0xFFFD locally give
        // 0xFFFC, both pressed. Without local input, 0xFFFF leaves the source's word as it is.
        out->buttons = static_cast<uint16_t>(state.buttons & (have_local ? local.buttons : 0xFFFFu));
        host->source_resolve(host->user, slot, &state, guarded, out);
        sourced = true;
    } else if (!host->capture_local(host->user, slot, out, guarded)) {
        if (slot == 0) host->mouse_reset(host->user);
        return 0;
    }
    if (host->pad_transform) transform(host, slot, guarded, sourced, out);
    if (slot == 0) {
        // Type 3 keeps extras in sticks 2 and 3, so folding the mouse in there would corrupt them.
        if (guarded || out->type == 3) host->mouse_reset(host->user);
        else host->mouse_fold(host->user, out->valid, out->type, out->buttons, &out->sticks[2], &out->sticks[3]);
    }
    return 1;
}

extern "C" int pad_ext_live(const PadLiveConditions *c) {
    if (!c) return 0;
    const int32_t *f = &c->slot_condition;
    // Walks the struct as an array, so the eleven conditions must stay adjacent int32_t fields
    // from slot_condition on.
    for (int i = 0; i < 11; i++)
        if (f[i] != 0) return 0;
    return 1;
}

