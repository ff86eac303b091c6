// The Start diagnostics: lines that follow the Start button from the host
// sample to the serial port, to compare an offline run with an online one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay/netplay_frame.h"
#include "platform/host_time.h"
#include "psx_env.h"

namespace {

// A switch on exactly "1", read through the shared cache (so a reset of the
// environment switches makes the next use read it again) with its banner,
// printed when a read finds it on.
struct Switch {
    PsxEnvSwitch env;
    const char *banner; // null for none
    bool flush;
};

// What the last printed line of a slot showed; sim and start mean nothing until seen is set.
struct SlotNote {
    bool seen;
    uint32_t sim;
    int start;
};
// What the lines counted since their switch was read.
struct StartCounts {
    uint32_t bisect_samples = 0;
    uint32_t consumer_frame = 0, consumer_lines = 0;
    SlotNote notes[2] = {};
};
// The switches with the lines' counts.
struct StartDiagState {
    Switch bisect = {
        PSX_ENV_SWITCH("PSX_START_BISECT", 0),
        "quorvalen: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
        "hold Start 1s offline + online; compare streams)\n",
        true};
    Switch no_gc = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", 0),
                    "quorvalen: start-bisect NO GameControllerUpdate in admit spin\n", false};
    Switch no_tiphold = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_TIPHOLD_CAPTURE", 0),
                         "quorvalen: start-bisect NO TipHold capture refresh\n", false};
    Switch no_catchup = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_CATCHUP", 0),
                         "quorvalen: start-bisect NO catch-up budget\n", false};
    Switch no_replay = {PSX_ENV_SWITCH("PSX_START_BISECT_NO_REPLAY_PRODUCE", 0),
                        "quorvalen: start-bisect NO Replay tip produce\n", false};
    Switch spin = {PSX_ENV_SWITCH("PSX_START_BISECT_SPIN", 0), nullptr, false};
    Switch consumer = {
        PSX_ENV_SWITCH("PSX_START_CONSUMER", 0),
        "quorvalen: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; "
        "hold Start offline + online; compare game-visible timelines)\n",
        true};
    StartCounts counts;
};

// Constant initialisation makes the switches usable from other files' static constructors,
// whatever order those run in.
constinit StartDiagState s_sd;

long exactly_one(const char *v) { return v && std::strcmp(v, "1") == 0; }

// Answers a switch and, on the call that reads the environment, also resets its counts and prints
// its banner. Every user goes through here, so a banner comes out before the lines it announces.
int on(Switch &s) {
    // Must be taken before psx_env_parsed, which resolves the switch; afterwards a fresh read
    // could not be told from a cached one.
    const bool read_now = !s.env.resolved;
    const int state = int(psx_env_parsed(&s.env, exactly_one));
    if (read_now) {
        // A switch read again starts its lines' numbering over.
        if (&s == &s_sd.bisect) s_sd.counts.bisect_samples = 0;
        // Switches are told apart by address; only this one and the bisect switch own counts.
        // Forgetting the slot notes makes the next sample of each slot print as a first one.
        if (&s == &s_sd.consumer) {
            s_sd.counts.consumer_frame = s_sd.counts.consumer_lines = 0;
            for (SlotNote &n : s_sd.counts.notes) n = SlotNote{};
        }
        if (state && s.banner) {
            std::fputs(s.banner, stdout);
            if (s.flush) std::fflush(stdout);
        }
    }
    return state;
}

// Three-way text: -1 gives "-", 0 gives "0", and any positive value "1".
const char *sample(int v) { return v < 0 ? "-" : v ? "1" : "0"; }

} // namespace

extern "C" {

int psx_start_bisect_enabled(void) { return on(s_sd.bisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return on(s_sd.no_gc); }
int psx_start_bisect_no_tiphold_capture(void) { return on(s_sd.no_tiphold); }
int psx_start_bisect_no_catchup(void) { return on(s_sd.no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return on(s_sd.no_replay); }
int psx_start_bisect_spin_log(void) { return on(s_sd.spin); }
int psx_start_consumer_enabled(void) { return on(s_sd.consumer); }

// Prints a line for every call while the switch is on, with no filtering of repeats; n numbers the
// lines from 1. The latch, tip_hold and resim values are printed raw, so a negative one shows as a
// number.
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl_start, int cap_start, int deb_start,
                          int sio_start, int latch, int tip_hold, int resim) {
    if (!on(s_sd.bisect)) return;
    s_sd.counts.bisect_samples++;
    std::printf("quorvalen: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                "tip_hold=%d resim=%d\n",
                s_sd.counts.bisect_samples, "offline", path ? path : "?", unsigned(psx_host_mono_ms()), sim,
                sample(sdl_start), sample(cap_start), sample(deb_start), sample(sio_start), latch, tip_hold, resim);
    // Flushed line by line, so output sent to a file or pipe is complete up to the last sample if
    // the run ends abruptly.
    std::fflush(stdout);
}

// The switch is asked before the increment, so a fresh read zeroes the counter first and this call
// returns 1.
uint32_t psx_start_consumer_offline_frame(void) { return on(s_sd.consumer) ? ++s_sd.counts.consumer_frame : 0; }

// Does not consult the switch, so gating on psx_start_consumer_enabled is left to the caller. That
// call also performs the reset of the notes used here.
void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons) {
    if (slot < 0 || slot > 1) return;
    SlotNote &n = s_sd.counts.notes[slot];
    // Active low: 0xFFF7 has bit 3 clear and gives 1, while 0xFFFF gives 0.
    const int start = (buttons & 0x0008u) == 0;
    // Repeats within one tick are dropped, but a held button still prints once per new tick, and a
    // change inside a tick prints too.
    if (n.seen && n.sim == sim && n.start == start) return;
    // The first sample has nothing to compare with and shows no edge; later changes get one mark
    // for a press and another for a release.
    const char *edge = !n.seen || n.start == start ? "-" : start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    s_sd.counts.consumer_lines++;
    std::printf("quorvalen: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                "resim=%d\n",
                s_sd.counts.consumer_lines, "offline", sim, slot, start, edge, buttons, unsigned(psx_host_mono_ms()),
                0);
    // Stored only after printing, because the edge is worked out from the previous note.
    n.seen = true;
    n.sim = sim;
    n.start = start;
}

} // extern "C"
