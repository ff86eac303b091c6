#include "host/netplay_glue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/crash_trace.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu_sw_renderer.h"
#include "host/host_main.h"
#include "host/menu_host.h"
#include "host/present_cadence.h"
#include "host/session_window.h"
#include "host/sw_present.h"
#include "hostio/host_io.h"
#include "hostio/psx_keybinds.h"
#include "savestate/savestate.h"
#include "sio/memcard.h"

namespace {
NetplayGlue s_glue;
} // namespace

NetplayGlue &netplay_glue(void) { return s_glue; }

namespace {

// SDL's gamepad Start button, and Start in the active-low pad word.
constexpr int kGamepadStart = 6;
constexpr int32_t kPadStartBit = 1 << 3;

} // namespace

extern "C" {

int netplay_aspect_code(int num, int den) {
    if (num <= 0 || den <= 0) return 0;
    const long long n = num, d = den;
    if (n * 9 == d * 21) return 2;
    if (d * 16 == n * 9) return 1;
    return 0;
}

int netplay_commit_route(int has_profile, int negotiation, int lobby_match_valid) {
    if (has_profile) return 0;
    if (!negotiation) return 1;
    return lobby_match_valid ? 2 : 3;
}

int netplay_admit_stall_parse(const char *text) {
    if (!text || !*text) return 20000;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 2000 || v > 600000) return 20000;
    return int(v);
}

int netplay_admit_stall_ms(void) {
    int &ms = s_glue.admit_stall_ms;
    if (ms == 0) ms = netplay_admit_stall_parse(std::getenv("PSX_NET_ADMIT_STALL_MS"));
    return ms;
}

const char *netplay_soft_exit_reason(const char *reason, uint32_t boot_mismatch_since_ms) {
    if (reason && std::strcmp(reason, "netplay_peer_disconnect") == 0 && boot_mismatch_since_ms != 0)
        return "netplay_boot_mismatch";
    return reason;
}

const char *netplay_start_failure(int code, const PsxNetplayConfig *cfg) {
    char *why = s_glue.start_failure;
    // This build carries no netplay library: no socket was opened, so
    // there is no stage and no system error to report.
    netplay_start_failure_text(code, 0, cfg ? cfg->bind : "", cfg ? cfg->peer : "", 0, 0, "", why,
                               sizeof s_glue.start_failure);
    std::fprintf(stderr, "quorvalen: netplay start failed (%d) \xE2\x80\x94 %s (slot=%d bind=%s peer=%s)\n", code, why,
                 cfg ? cfg->slot : 0, cfg ? cfg->bind : "", cfg ? cfg->peer : "");
    return why;
}

void netplay_soft_exit(const char *reason) {
    // No rollback engine here: no boot-digest mismatch is ever pending.
    reason = netplay_soft_exit_reason(reason, 0);
    netplay_glue().exit_reason_text = netplay_exit_reason_text(reason);
    psx_crash_trace_set_exit_origin(reason);
    if (present_cadence().netplay_vsync_forced_off) {
        present_cadence().netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    if (!netplay_glue().from_lobby) {
        if (netplay_glue().exit_reason_text) std::fprintf(stderr, "quorvalen: %s\n", netplay_glue().exit_reason_text);
        QuorvalenV4::host_shell_ports().end_process(reason);
        return;
    }
    std::printf("quorvalen: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason ? reason : "");
    std::fflush(stdout);
    psx_request_return_to_lobby();
}

void netplay_barrier_admit(int) {
    if (!psx_netplay_active()) return;
}

void netplay_hold_last_present_tick(void) {
    if (!psx_netplay_active()) return;
}

void netplay_note_present(void) {
    // Present-gap timing is kept only during netplay, which never runs here.
}

int netplay_sdl_start_held(int player) {
    if (player != 0) return 0;
    const QuorvalenV4::HostShellPorts &p = QuorvalenV4::host_shell_ports();
    switch (p.player1_device_kind()) {
    case 2:
        return p.gamepad_button(kGamepadStart) ? 1 : 0;
    case 1: {
        uint8_t keys[QV_SDL_SCANCODE_COUNT];
        for (int i = 0; i < QV_SDL_SCANCODE_COUNT; i++) keys[i] = p.key_held(i) ? 1 : 0;
        const int32_t word = psx_keybinds_pad_word(keys, 1);
        return word >= 0 && (word & kPadStartBit) == 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

void psx_frontend_netplay_force_sw_gpu(void) {
    sw_set_faithful_authority(1);
    if (sw_present().netplay_sw_gpu_locked) {
        sw_present().netplay_sim_native_scale = 1;
        return;
    }
    sw_present().netplay_sim_native_scale = 1;
    if (ensure_sw_sdl_present() == 0) {
        sw_present().netplay_sw_gpu_locked = 1;
        std::fputs("quorvalen: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n", stderr);
    } else {
        std::fputs("quorvalen: netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 "
                   "will retry)\n",
                   stderr);
    }
    std::fflush(stderr);
}

void teardown_game_session_keep_lobby(void) {
    // 1. VSync forced off for the match comes back.
    if (present_cadence().netplay_vsync_forced_off) {
        present_cadence().netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    // 2-3. Netplay, rewind, cards, audio and player 1's devices.
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    host_audio_shutdown();
    host_players_close();
    // 4. The in-game menu leaves with its renderer.
    QuorvalenV4::menu_host_teardown();
    // 5. The window and its present objects.
    QuorvalenV4::session_window_close();
    // 6. Presentation flags of the match.
    sw_present().netplay_sw_gpu_locked = sw_present().netplay_gl_present = sw_present().netplay_sim_native_scale = 0;
    sw_set_faithful_authority(0);
    // 7. The lobby client is compiled out: nothing to mark not ready.
    psx_clear_return_to_lobby();
}

} // extern "C"
