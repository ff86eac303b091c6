/*
 * Keeps the newest execution events in a fixed ring and turns them into JSON. A sequence number
 * that only a clear sets back picks the slot of each event, and event_ring_get uses it to tell
 * held events from overwritten ones; both dumps read through that check and share one item format.
 * The guest execution record installed here tells the recorder which mode the guest was in.
 */
#include "diag/event_ring.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_client_path.h"
#include "diag/debug_server.h"
#include "diag/diag_exec_seam.h"
#include "diag/diag_recorders.h"
#include "diag/json_out.h"
#include "platform/zero_pages.h"

extern "C" {
const PsxDiagExecSeam *g_psx_diag_exec;
void psx_diag_exec_install(const PsxDiagExecSeam *seam) { g_psx_diag_exec = seam; }
}

namespace {

// The ring's record: the events and the count taken.
struct EventRing {
    PsxEventRecord ring[EVENT_RING_LEN];
    uint64_t seq;
};
EventRing s_ev;

// Indexed by the EVENT_RING_ kind values, so a new kind needs its name at the same position.
const char *const kKindNames[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                  "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",        "DEQ"};
const char *const kModeNames[] = {"UNKNOWN", "STATIC", "NATIVE_OVERLAY", "INTERP"};

#define EVENT_FMT                                                                                                     \
    "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"ovl\":"      \
    "\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}"
// The order must follow the conversions of EVENT_FMT exactly. The argument is expanded many times,
// so pass a plain record without side effects.
#define EVENT_ARGS(r)                                                                                                 \
    (unsigned long long)(r).seq, (unsigned long long)(r).cycle, event_ring_kind_name((r).kind),                       \
        event_ring_mode_name((r).mode_detail & 0xFFu), (r).pc, (r).func, (r).ovl, (r).istat, (r).imask,               \
        (unsigned)((r).mode_detail >> 8), (r).aux

} // namespace

extern "C" {

void event_ring_record_on(int kind, int detail, uint32_t aux) {
    const uint64_t seq = s_ev.seq++;
    // The mask acts as a remainder because the length is a power of two: sequence 65537 lands in
    // slot 1, over sequence 1.
    PsxEventRecord &r = s_ev.ring[seq & (EVENT_RING_LEN - 1)];
    const PsxDiagExecSeam *x = g_psx_diag_exec;
    const uint32_t ovl = x && x->overlay_inprogress ? x->overlay_inprogress() : 0;
    unsigned mode = EVENT_RING_MODE_STATIC;
    // A native overlay in progress wins over an active interpreter; with neither, or with no
    // record installed, the mode stays STATIC.
    if (ovl) mode = EVENT_RING_MODE_NATIVE_OVERLAY;
    else if (x && x->interp_active && x->interp_active()) mode = EVENT_RING_MODE_INTERP;
    r.cycle = psx_get_cycle_count();
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ovl = ovl;
    r.istat = memory_get_i_stat();
    r.imask = memory_get_i_mask();
    r.aux = aux;
    r.kind = static_cast<uint16_t>(kind);
    // Mode 3 with detail 0x12 is stored as 0x1203.
    r.mode_detail = static_cast<uint16_t>(mode | (static_cast<unsigned>(detail & 0xFF) << 8));
    r.seq = seq; // last: a reader that sees the sequence sees the fields
}

void event_ring_clear(void) {
    psx_zero_pages(&s_ev, sizeof s_ev);
}

uint64_t event_ring_total(void) { return s_ev.seq; }

int event_ring_get(uint64_t seq, PsxEventRecord *out) {
    // The first test keeps the subtraction from wrapping. With 65540 events taken, sequence 4 is
    // the oldest held and 3 is refused. After a clear, slot 0 already carries stamp 0, so only
    // this test refuses sequence 0.
    if (seq >= s_ev.seq || s_ev.seq - seq > EVENT_RING_LEN) return 0;
    const PsxEventRecord &r = s_ev.ring[seq & (EVENT_RING_LEN - 1)];
    if (r.seq != seq) return 0;
    if (out) *out = r;
    return 1;
}

const char *event_ring_kind_name(unsigned kind) {
    return kind < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind] : "NONE";
}

const char *event_ring_mode_name(unsigned mode) {
    return mode < sizeof kModeNames / sizeof kModeNames[0] ? kModeNames[mode] : "UNKNOWN";
}

int event_ring_dump_file(const char *path) {
    const uint64_t total = s_ev.seq;
    const uint64_t held = total < EVENT_RING_LEN ? total : EVENT_RING_LEN;
    std::string text = "[";
    char item[512];
    int written = 0;
    for (uint64_t seq = total - held; seq < total; seq++) {
        PsxEventRecord r;
        if (!event_ring_get(seq, &r)) continue;
        const int n = std::snprintf(item, sizeof item, "%s" EVENT_FMT, written ? ",\n" : "", EVENT_ARGS(r));
        if (n > 0 && static_cast<size_t>(n) < sizeof item) text.append(item, static_cast<size_t>(n));
        written++;
    }
    text += "]\n";
    char err[256];
    // The whole text is built in memory before it is handed over, so a failure here comes before
    // any count is returned.
    if (!debug_client_path_publish(path ? path : "event_ring.json", text.data(), text.size(), err, sizeof err)) {
        std::fprintf(stderr, "quorvalen: event ring: %s\n", err);
        return -1;
    }
    return written;
}

int event_ring_dump_json(char *buf, int size, int count) {
    if (count <= 0) count = 256;
    const uint64_t total = s_ev.seq;
    const uint64_t want = static_cast<uint64_t>(count);
    // A count above the ring's length is harmless: the loop then starts at overwritten sequences,
    // which event_ring_get refuses one by one until the held ones begin.
    const uint64_t first = total > want ? total - want : 0;
    PsxJsonOut o;
    psx_json_begin(&o, buf, size, 3);
    psx_json_put(&o, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(total));
    int n = 0;
    for (uint64_t seq = first; seq < total; seq++) {
        if (psx_json_room(&o) < 600) break;
        PsxEventRecord r;
        if (!event_ring_get(seq, &r)) continue;
        if (!psx_json_put_item(&o, "%s" EVENT_FMT, n ? "," : "", EVENT_ARGS(r))) break;
        n++;
    }
    psx_json_put_tail(&o, "]}");
    return psx_json_end(&o);
}

} // extern "C"
