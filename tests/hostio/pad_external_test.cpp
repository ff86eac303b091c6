// The pad resolve chain against a fake host, and the store of a resolved
// pad into the serial port.
#include "hostio/pad_external.h"

#include <gtest/gtest.h>

#include "sio/sio.h"

namespace {

// A host whose answers the test sets; it records what the chain asked.
struct FakeHost {
    // The plain values are read when a callback runs, so changing them affects a table that
    // already exists. The flags source, transform and host_pad are different: they decide which
    // callbacks table() installs.
    bool guarded = false;
    bool local = true;
    PsxNetPad capture = {0xFFFF, {128, 128, 128, 128}, 1, 1};
    bool source = false, release = false, source_connected = true;
    ZUVUraControllerState source_state = {28, 0xFFFF, 128, 128, 128, 128, 1};
    bool transform = false;
    // The transform callback's return value; 0 makes the chain ignore result even though the fake
    // still writes it.
    int transform_answer = 1;
    ZUVUraPadOutput result = {40, 0xFFFF, 1, 128, 128, 128, 128, {0, 0, 0}};
    ZUVUraPadFrame seen_frame{};
    ZUVUraPadOutput seen_current{};
    bool host_pad = false;
    // fold_valid starts at -1, which tells "never folded" apart from a fold with valid 0.
    int mouse_resets = 0, mouse_folds = 0, fold_valid = -1;

    // Builds the callback table for the current flags. An optional step is switched off by leaving
    // its callback null, so a test that changes source, transform or host_pad has to call this
    // again.
    PadExternalHost table() {
        PadExternalHost h{};
        // The table points back at this object, which must therefore stay alive and in place while
        // the table is used.
        h.user = this;
        h.guard_active = [](void *u) { return self(u).guarded ? 1 : 0; };
        h.capture_local = [](void *u, int, PsxNetPad *out, int guarded) {
            FakeHost &f = self(u);
            if (!f.local) return 0;
            *out = f.capture;
            if (guarded) { // capture honours the guard: neutral, type kept
                out->buttons = 0xFFFF;
                for (uint8_t &s : out->sticks) s = 128;
            }
            return 1;
        };
        if (source) {
            h.source_sample = [](void *u, int, ZUVUraControllerState *st, int *rel) {
                *st = self(u).source_state;
                *rel = self(u).release ? 1 : 0;
                return 1;
            };
            h.source_release = [](void *, int, PsxNetPad *out) { *out = {0xFFFF, {128, 128, 128, 128}, 1, 1}; };
            // Copies sticks, type and connection but leaves the buttons alone, so a test can see
            // how the chain itself merges them.
            h.source_resolve = [](void *u, int, const ZUVUraControllerState *st, int, PsxNetPad *out) {
                out->sticks[0] = static_cast<uint8_t>(st->lx);
                out->sticks[1] = static_cast<uint8_t>(st->ly);
                out->sticks[2] = static_cast<uint8_t>(st->rx);
                out->sticks[3] = static_cast<uint8_t>(st->ry);
                out->type = static_cast<uint8_t>(st->analog);
                out->valid = self(u).source_connected ? 1 : 0;
            };
        }
        h.mouse_reset = [](void *u) { self(u).mouse_resets++; };
        h.mouse_fold = [](void *u, int valid, int, uint16_t, uint8_t *, uint8_t *) {
            self(u).mouse_folds++;
            self(u).fold_valid = valid;
        };
        // Distinct nonzero values make it visible whether the extras reached the transform's frame
        // or were held back.
        h.host_extras = [](void *, int, uint32_t *caps, uint32_t *l2, uint32_t *r2) {
            *caps = 7;
            *l2 = 200;
            *r2 = 100;
        };
        if (transform)
            h.pad_transform = [](void *u, int, const ZUVUraPadFrame *frame, const ZUVUraPadOutput *current,
                                 ZUVUraPadOutput *out) {
                FakeHost &f = self(u);
                f.seen_frame = *frame;
                f.seen_current = *current;
                *out = f.result;
                return f.transform_answer;
            };
        if (host_pad)
            h.host_pad = [](void *, int, uint16_t *b, uint8_t s[4]) {
                *b = 0xFFBF;
                s[0] = 10, s[1] = 20, s[2] = 30, s[3] = 40;
                return 1;
            };
        return h;
    }
    static FakeHost &self(void *u) { return *static_cast<FakeHost *>(u); }
};

TEST(PadResolve, NoLocalPadProducesNothingAndReleasesTheMouse) {
    FakeHost f;
    f.local = false;
    const PadExternalHost h = f.table();
    PsxNetPad out{};
    EXPECT_EQ(pad_ext_resolve(&h, 0, &out), 0);
    // The mouse is let go even though no pad comes out, so its state does not linger while there
    // is no input.
    EXPECT_EQ(f.mouse_resets, 1);
    EXPECT_EQ(f.mouse_folds, 0);
}

TEST(PadResolve, AGuardedPadStaysNeutralButKeepsItsType) {
    FakeHost f;
    f.guarded = true;
    f.transform = true;
    f.capture = {0xBFFF, {0, 0, 255, 255}, 1, 1};
    // Active low, 0x0000 holds every button down, so any leak past the guard would show in the
    // result.
    f.result = {40, 0x0000, 1, 0, 0, 0, 0, {0, 0, 0}}; // the transform presses everything
    const PadExternalHost h = f.table();
    PsxNetPad out{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.type, 1);
    for (uint8_t s : out.sticks) EXPECT_EQ(s, 128);
    // The fake reports 200 for this trigger, so the zero comes from the chain and not from the
    // host.
    EXPECT_EQ(f.seen_frame.l2, 0u) << "no trigger reaches a guarded transform";
    EXPECT_EQ(f.mouse_resets, 1) << "guarded input resets the mouse instead of folding it";
    EXPECT_EQ(f.mouse_folds, 0);
}

TEST(PadResolve, AReleasedSourceHandsThePortBackNeutralOnce) {
    FakeHost f;
    f.source = true;
    f.release = true;
    PadExternalHost h = f.table();
    PsxNetPad out{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.valid, 1);
    EXPECT_EQ(f.mouse_resets, 1);
    // The next VBlank has no source: the local capture drives the pad.
    f.source = false;
    f.capture = {0xFFFE, {128, 128, 128, 128}, 0, 1};
    // The new table has no source callbacks, which is how this fake expresses that the source is
    // gone.
    h = f.table();
    ASSERT_EQ(pad_ext_resolve(&h, 0, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFE);
    EXPECT_EQ(f.mouse_folds, 1);
}

TEST(PadResolve, ADisconnectedSourceKeepsItsValuesButIsUnplugged) {
    FakeHost f;
    f.source = true;
    f.source_connected = false;
    f.source_state = {28, 0xFFEF, 1, 2, 3, 4, 1};
    f.capture = {0xFFFB, {128, 128, 128, 128}, 1, 1};
    const PadExternalHost h = f.table();
    PsxNetPad out{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &out), 1);
    // With active-low buttons, AND merges the presses: 0xFFEF and 0xFFFB give 0xFFEB, with both
    // buttons down.
    EXPECT_EQ(out.buttons, 0xFFEF & 0xFFFB) << "a press on either side counts";
    EXPECT_EQ(out.valid, 0);
    EXPECT_EQ(out.sticks[0], 1);
    EXPECT_EQ(out.sticks[3], 4);
    // The mouse fold still runs for the unplugged pad, but it is told that the pad is not valid.
    EXPECT_EQ(f.fold_valid, 0);
}

TEST(PadResolve, TransformsSeeTheRealSticksOfADigitalPadAndMapNegconValues) {
    FakeHost f;
    f.transform = true;
    f.host_pad = true;
    // The captured pad is digital with centred sticks, while host_pad supplies 10, 20, 30, 40 and
    // 0xFFBF. The frame must carry the second set and the current output the first.
    f.capture = {0xFFFF, {128, 128, 128, 128}, 0, 1};
    // Type 3 is the NeGcon: lx holds the twist and the three extras its analog values. The 1, 2
    // and 3 in the other stick fields must not appear in the pad.
    f.result = {40, 0xFFF0, 3, 77, 1, 2, 3, {11, 22, 33}};
    const PadExternalHost h = f.table();
    PsxNetPad out{};
    ASSERT_EQ(pad_ext_resolve(&h, 0, &out), 1);
    EXPECT_EQ(f.seen_frame.lx, 10u);
    EXPECT_EQ(f.seen_frame.ry, 40u);
    EXPECT_EQ(f.seen_frame.buttons, 0xFFBFu);
    EXPECT_EQ(f.seen_frame.flags, 7u);
    EXPECT_EQ(f.seen_frame.l2, 200u);
    EXPECT_EQ(f.seen_current.lx, 128u) << "current describes the digital pad itself";
    EXPECT_EQ(f.seen_current.type, 0u);
    EXPECT_EQ(out.buttons, 0xFFF0);
    EXPECT_EQ(out.type, 3);
    const uint8_t negcon[4] = {77, 33, 11, 22}; // twist, then (third, first, second)
    for (int i = 0; i < 4; i++) EXPECT_EQ(out.sticks[i], negcon[i]) << i;
    EXPECT_EQ(f.mouse_resets, 1) << "a NeGcon skips the mouse fold";
    EXPECT_EQ(f.mouse_folds, 0);

    // The result still describes a NeGcon, so getting the capture's buttons proves that the answer
    // of 0 discards it.
    f.transform_answer = 0;
    f.capture = {0xFFFD, {128, 128, 128, 128}, 1, 1};
    const PadExternalHost h2 = f.table();
    ASSERT_EQ(pad_ext_resolve(&h2, 0, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFD) << "no transform output leaves the capture";
}

TEST(PadResolve, TheLiveConditionsAreAllZero) {
    PadLiveConditions c{};
    EXPECT_EQ(pad_ext_live(&c), 1);
    // One condition that is set is enough to stop live input.
    c.host_ui_capture_active = 1;
    EXPECT_EQ(pad_ext_live(&c), 0);
    // Missing conditions count as not live.
    EXPECT_EQ(pad_ext_live(nullptr), 0);
}

TEST(PadResolve, ANegconReachesTheSerialPortInItsByteOrder) {
    sio_init();
    // The resolved pad stores twist, third, first, second. Storing it in the port undoes that
    // order, so 10, 20, 30, 40 gives a twist of 10 and values of 30, 40, 20.
    const PsxNetPad negcon = {0xFFDF, {10, 20, 30, 40}, 3, 1};
    psx_pad_apply_to_sio(0, &negcon);
    uint8_t sticks[4], values[3];
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, values);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFDF);
    EXPECT_EQ(sticks[0], 10);
    // Only the twist uses a stick axis; the next one reads as centred and not as the 20 stored
    // beside it.
    EXPECT_EQ(sticks[1], 128);
    EXPECT_EQ(values[0], 30);
    EXPECT_EQ(values[1], 40);
    EXPECT_EQ(values[2], 20);

    const PsxNetPad analog = {0xFFFE, {1, 2, 3, 4}, 1, 1};
    psx_pad_apply_to_sio(0, &analog);
    sio_get_pad_sticks(0, sticks);
    sio_get_pad_negcon(0, values);
    EXPECT_EQ(sticks[3], 4);
    // Storing another pad type clears the NeGcon values, so the earlier 30 does not survive.
    EXPECT_EQ(values[0], 0);
    psx_pad_apply_to_sio(1, &negcon);
    psx_pad_apply_to_sio(0, nullptr);
    // Neither the store for player 1 nor the null pad touches slot 0, which keeps the analog pad's
    // 0xFFFE.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
}

} // namespace
