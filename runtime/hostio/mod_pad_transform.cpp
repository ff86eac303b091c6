/*
 * Runs the mod's callback over the pad and decides which frame the caller gets.
 * mod_pad_transform_run hands the callback a filled copy of the proposal; the result is the
 * callback's frame if it passes output_valid, the untouched proposal if it declines, and the
 * neutral pad if it is invalid. Registration and removal only change s_tf, which the next run
 * reads.
 */
#include "hostio/mod_pad_transform.h"

#include <cstdio>
#include <initializer_list>

// Four 32-bit fields and one 8-byte pointer make 24, so a build with 4-byte pointers stops here.
static_assert(sizeof(ZUVUraPadTransform) == 24, "the mod interface fixes the registration at 24 bytes");

namespace {

// The mod's transform of player 1's pad: the registration, whether it is
// in force, the neutral frame owed once it goes and the invalid frames
// counted for the log.
struct TransformState {
    ZUVUraPadTransform xf = {};
    bool active = false;
    bool release = false;
    uint32_t bad_count = 0;
};
TransformState s_tf;

// Keeps the frame's type, so a neutral frame doesn't look like a change of pad.
ZUVUraPadOutput neutral_for(const ZUVUraPadFrame &f) { return {40, 0xFFFF, f.type, 128, 128, 128, 128, {0, 0, 0}}; }

// The range test on type comes before the shift. With allowed_types 10 (types 1 and 3), type 2
// gives 10 & 4 = 0 and is refused.
bool output_valid(const ZUVUraPadOutput &o) {
    if (o.struct_size != 40 || o.buttons > 0xFFFF || o.type > 3 || !(s_tf.xf.allowed_types & (1u << o.type)))
        return false;
    for (uint32_t v : {o.lx, o.ly, o.rx, o.ry, o.extra[0], o.extra[1], o.extra[2]})
        if (v > 255) return false;
    return true;
}

void remove_transform() {
    if (s_tf.active) s_tf.release = true;
    s_tf.active = false;
    s_tf.bad_count = 0;
}

} // namespace

extern "C" {

int32_t psx_mod_set_pad_transform(int player, const ZUVUraPadTransform *xf) {
    if (player != 0) return 0;
    if (!xf) {
        remove_transform();
        return 1;
    }
    const bool ok = xf->struct_size == 24 && xf->transform && xf->allowed_types >= 1 && xf->allowed_types <= 15 &&
                    xf->initial_type <= 3 && (xf->allowed_types & (1u << xf->initial_type));
    // A rejected registration leaves the transform already in force untouched.
    if (!ok) {
        std::fprintf(stderr,
                     "quorvalen: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     0u, xf->struct_size, 24u, xf->transform ? "set" : "NULL", xf->allowed_types, xf->initial_type);
        return 0;
    }
    // Copied, so the caller's struct needn't outlive the call.
    s_tf.xf = *xf;
    s_tf.active = true;
    s_tf.release = false;
    s_tf.bad_count = 0;
    return 1;
}

int mod_pad_transform_initial_type(int player) {
    return player == 0 && s_tf.active ? static_cast<int>(s_tf.xf.initial_type) : -1;
}

int32_t mod_pad_transform_run(int player, const ZUVUraPadFrame *frame, const ZUVUraPadOutput *proposal,
                              ZUVUraPadOutput *out) {
    if (player != 0 || !frame || !out) return 0;
    if (!s_tf.active) {
        if (!s_tf.release) return 0;
        s_tf.release = false;
        *out = neutral_for(*frame);
        return 1;
    }
    const ZUVUraPadOutput before =
        proposal ? *proposal
                 : ZUVUraPadOutput{40, frame->buttons, frame->type, frame->lx, frame->ly, frame->rx, frame->ry, {0, 0, 0}};
    // The callback writes to a copy, so whatever it changed before declining is dropped.
    ZUVUraPadOutput work = before;
    if (!s_tf.xf.transform(frame, &work)) {
        *out = before;
        return 1;
    }
    if (output_valid(work)) {
        *out = work;
        return 1;
    }
    ++s_tf.bad_count;
    if (pad_ext_mod_failure_logged(s_tf.bad_count))
        std::fprintf(stderr,
                     "quorvalen: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, work.struct_size, work.type, work.buttons, s_tf.bad_count);
    *out = neutral_for(*frame);
    return 1;
}

// Counts as a removal, so an active transform still gets its neutral frame after a reset.
void mod_pad_transform_reset(void) { remove_transform(); }

} // extern "C"
