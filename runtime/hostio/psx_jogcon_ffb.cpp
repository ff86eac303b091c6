// JogCon force feedback: a player's haptic device with its two effects, the
// SDL play and stop, and the player setting. Every SDL failure leaves less
// feedback, never an error: an effect that could not be made keeps id -1
// and play skips it.
#include "hostio/psx_jogcon_ffb.h"

#include <cstdio>

#include "hostio/host_players.h"

namespace {

// Used only when the effects are created; each later play replaces it with the duration it is
// given.
constexpr uint32_t kEffectLengthMs = 120;

// Filled by position, so the order must follow the fields of PsxJogconHapticOps.
const PsxJogconHapticOps kSeamOps = {qv_sdl_open_haptic_from_gamepad, qv_sdl_close_haptic,
                                     qv_sdl_get_haptic_features,      qv_sdl_create_haptic_effect,
                                     qv_sdl_update_haptic_effect,     qv_sdl_run_haptic_effect,
                                     qv_sdl_stop_haptic_effect,       qv_sdl_stop_haptic_effects};
// The module's state: the player setting and the calls the device goes
// through (the seam's and SDL's unless a test installed its own).
struct JogconState {
    int enabled = 0;
    const PsxJogconHapticOps *ops = &kSeamOps;
    // Null selects the SDL backend.
    PsxJogconBackendMaker maker = nullptr;
};
JogconState s_jogcon;

QvSdlHapticEffect constant_effect(uint32_t length_ms, int16_t level) {
    QvSdlHapticEffect e{};
    e.type = QV_SDL_HAPTIC_CONSTANT;
    e.direction[0] = 1;
    e.length_ms = length_ms;
    e.level = level;
    return e;
}

// Both sides get the same full saturation and coefficient, so the pull is equal either way from
// the centre. The coefficient is a signed 16-bit field, so strength keeps its value only up to
// 32767.
QvSdlHapticEffect spring_effect(uint32_t length_ms, uint16_t strength) {
    QvSdlHapticEffect e{};
    e.type = QV_SDL_HAPTIC_SPRING;
    e.length_ms = length_ms;
    e.right_sat[0] = e.left_sat[0] = 0xFFFF;
    e.right_coeff[0] = e.left_coeff[0] = static_cast<int16_t>(strength);
    return e;
}

// A non-zero amount rewrites the effect and runs it once; zero stops it.
void play_effect(QvSdlHaptic *device, int32_t id, const QvSdlHapticEffect &e, bool on) {
    if (id < 0) return;
    if (!on) {
        s_jogcon.ops->stop(device, id);
        return;
    }
    // If the update fails the effect is not run, since the device would otherwise play the
    // previous level. It runs for a single iteration, so a force with a finite duration ends by
    // itself unless another play renews it.
    if (s_jogcon.ops->update(device, id, &e)) s_jogcon.ops->run(device, id, 1);
}

void ffb_play(void *user, const PsxJogconFfb *command, uint32_t duration_ms) {
    auto *h = static_cast<PsxJogconHaptic *>(user);
    if (!h || !h->device || !command) return;
    // The two effects are handled separately: a command with constant 0 and spring 500 stops the
    // first and runs the second.
    play_effect(h->device, h->constant_effect, constant_effect(duration_ms, command->constant), command->constant != 0);
    play_effect(h->device, h->spring_effect, spring_effect(duration_ms, command->spring), command->spring != 0);
}

void ffb_stop(void *user) {
    auto *h = static_cast<PsxJogconHaptic *>(user);
    if (h && h->device) s_jogcon.ops->stop_all(h->device);
}

} // namespace

// The handle is reset before anything can fail, so a return of 0 always leaves it closed. It must
// not still hold an open device, which would be lost by that reset.
extern "C" int32_t psx_jogcon_haptic_open(PsxJogconHaptic *h, QvSdlGamepad *pad) {
    if (!h) return 0;
    *h = PsxJogconHaptic{nullptr, -1, -1};
    if (!pad) return 0;
    QvSdlHaptic *device = s_jogcon.ops->open(pad);
    if (!device) return 0;
    const uint32_t features = s_jogcon.ops->features(device);
    int32_t constant = -1, spring = -1;
    // Effects are created at level 0 only if the device reports the feature; play fills in the
    // real strength later.
    if (features & QV_SDL_HAPTIC_CONSTANT) {
        const QvSdlHapticEffect e = constant_effect(kEffectLengthMs, 0);
        constant = s_jogcon.ops->create(device, &e);
    }
    if (features & QV_SDL_HAPTIC_SPRING) {
        const QvSdlHapticEffect e = spring_effect(kEffectLengthMs, 0);
        spring = s_jogcon.ops->create(device, &e);
    }
    // One effect is enough to keep the device. With neither, it has to be closed here because the
    // handle never receives it.
    if (constant < 0 && spring < 0) {
        s_jogcon.ops->close(device);
        return 0;
    }
    *h = PsxJogconHaptic{device, constant < 0 ? -1 : constant, spring < 0 ? -1 : spring};
    return 1;
}

extern "C" void psx_jogcon_haptic_close(PsxJogconHaptic *h) {
    if (!h) return;
    // Playback is stopped before the device goes away. The reset below makes a second close do
    // nothing.
    if (h->device) {
        s_jogcon.ops->stop_all(h->device);
        s_jogcon.ops->close(h->device);
    }
    *h = PsxJogconHaptic{nullptr, -1, -1};
}

// The table stores the pointer, not a copy, so the haptic record must outlive the backend. A null
// out is returned as null.
extern "C" PsxJogconFfbBackend *psx_jogcon_haptic_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device) {
    if (out) *out = PsxJogconFfbBackend{device, ffb_play, ffb_stop};
    return out;
}

extern "C" void psx_jogcon_set_backend_maker(PsxJogconBackendMaker maker) { s_jogcon.maker = maker; }

extern "C" PsxJogconFfbBackend *psx_jogcon_player_backend(PsxJogconFfbBackend *out, PsxJogconHaptic *device) {
    return s_jogcon.maker ? s_jogcon.maker(out, device) : psx_jogcon_haptic_backend(out, device);
}

// Takes effect for devices that are already open too, so swap the table only while none is, or a
// device would be closed through different calls than opened it.
extern "C" void psx_jogcon_set_haptic_ops(const PsxJogconHapticOps *ops) { s_jogcon.ops = ops ? ops : &kSeamOps; }

extern "C" void psx_jogcon_ffb_set_player_enabled(int32_t enabled) {
    const int on = enabled != 0;
    // An unchanged setting returns early, with no log line and no stop.
    if (on == s_jogcon.enabled) return;
    s_jogcon.enabled = on;
    if (!on) {
        PlayerInput &p = *host_player(0);
        if (p.jogcon_ffb_active) {
            // Zeroed first so that stop is null if the maker fills nothing in. Going through the
            // player backend lets an installed maker receive the stop as well.
            PsxJogconFfbBackend backend{};
            psx_jogcon_player_backend(&backend, &p.jogcon_haptic);
            if (backend.stop) backend.stop(backend.user);
        }
        // The remembered levels are cleared even if nothing was playing. The haptic device itself
        // stays open.
        p.jogcon_effect_constant = 0;
        p.jogcon_effect_spring = 0;
        p.jogcon_ffb_active = 0;
    }
    std::printf("quorvalen: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", on ? "on" : "off");
}

extern "C" int psx_jogcon_ffb_player_enabled(void) { return s_jogcon.enabled != 0; }
