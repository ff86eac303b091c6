/*
 * Gives the program a complete set of netplay, scheduler and lobby functions that run no session.
 * Most bodies come from expanding netplay_neutral_table.h, where the NP_ macros turn each row into
 * a definition with a fixed answer; the functions written out below have to fill their arguments
 * as well. A static object hands one of these answers to the guest scheduler at start-up.
 */
#include "netplay/netplay.h"

#include <cstdio>
#include <cstring>

#include "exec/guest_hooks.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "sio/sio.h"

namespace {

// The lobby relay host of this title; a setting of the session layer,
// which the build does not contain.
constexpr const char *kLobbyUrl = "ws://lobby.tovalin.invalid:8765";
constexpr const char *kNoLobby = "this build has no lobby client";
const unsigned char kZeroRecord[PSX_LOBBY_RECORD_BYTES] = {};

// Cuts to the buffer and always terminates; a null buffer or size 0 is skipped, so callers pass
// their arguments on unchecked.
void put(char *text, size_t size, const char *what) {
    if (text && size) std::snprintf(text, size, "%s", what);
}

} // namespace

extern "C" {

#define NP_RET(type, name, params, args, result) \
    type name params { return result; }
#define NP_VOID(name, params, args) \
    void name params {}
// Expands to nothing because the header already gives these rows a static inline body, and a
// second definition would not compile.
#define NP_INLINE(type, name, result)
// Every record getter hands out the same read-only block, so callers must not tell records apart
// by address.
#define NP_RECORD(name) \
    const void *name(void) { return kZeroRecord; }
#include "netplay/netplay_neutral_table.h"
#undef NP_RET
#undef NP_VOID
#undef NP_INLINE
#undef NP_RECORD

} // extern "C"

namespace {

// The scheduler's question after a run came back to PC 0, answered by
// the stand-in session (never: the run ends).
const PsxGuestNetplayHooks kGuestHooks = {psx_netplay_rb_recover_null_pc};
struct GuestHooksInstaller {
    // Runs during static initialisation; the table has static storage, so the registered pointer
    // stays valid.
    GuestHooksInstaller() { psx_guest_hooks_set_netplay(&kGuestHooks); }
} s_guest_hooks_installer;

} // namespace

extern "C" {

int psx_netplay_live_pad_buttons(uint16_t *buttons) {
    if (buttons) *buttons = 0xFFFF;
    return 0;
}

void psx_netplay_link_diag(char *text, size_t size) { put(text, size, "off"); }

void psx_netplay_admit_wait_info(char *text, size_t size, uint32_t *waits, uint32_t *wait_ms) {
    put(text, size, "off");
    if (waits) *waits = 0;
    if (wait_ms) *wait_ms = 0;
}

int psx_netplay_diag_snapshot(char *text, size_t size, uint32_t *frames, uint32_t *events) {
    put(text, size, "");
    if (frames) *frames = 0;
    if (events) *events = 0;
    return 0;
}

// Unlike the plain stubs, this one does real work on the serial port's pads.
int psx_netplay_release_pads(void) {
    sio_netplay_canonicalize_session_pads();
    return 0;
}

void psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src) {
    if (!dst || !src) return;
    *dst = *src;
    dst->pc = 0;
}

uint32_t np_sched_wire_for_sim(uint32_t sim_tick) { return sim_tick; }

int np_sched_on_remote_miss(uint32_t, char *tag, size_t size) {
    put(tag, size, "stub");
    return 1;
}

const char *psx_lobby_default_url(void) {
    const char *v = psx_env_value("PSX_NET_LOBBY_URL");
    return v ? v : kLobbyUrl;
}

// Accepts 0 to 7; negative seats are refused too.
int psx_lobby_seat_valid(int seat) { return seat >= 0 && seat < 8 ? 1 : 0; }

int psx_lobby_settle_session_bios(char *bios, size_t size, int *kind, char *crc, size_t crc_size) {
    // "openbios" takes 8 characters and the terminator, so 9 bytes is the smallest buffer that
    // holds it uncut.
    if (!bios || size < 9) return -1;
    std::snprintf(bios, size, "openbios");
    if (kind) *kind = 0;
    put(crc, crc_size, "");
    return 0;
}

int psx_lobby_replay_room(const char *, char *error, size_t size) {
    put(error, size, kNoLobby);
    return -1;
}

int psx_lobby_ingest_record(const char *, char *error, size_t size) {
    put(error, size, kNoLobby);
    return -1;
}

int psx_lobby_mod_xfer_failed(char *text, size_t size) {
    put(text, size, "");
    return 0;
}

int psx_lobby_json_str(const char *, const char *, char *text, size_t size) {
    put(text, size, "");
    return 0;
}

} // extern "C"
