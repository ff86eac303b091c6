// Parity, device, MMIO and read trace commands: the parity and device
// traces (diag/parity_trace.h) are listed from their rings; the MMIO write
// and read traces have no recorder in this build (their hooks are empty),
// so their listings answer the empty shapes while the read trace's
// address ranges are kept for the day a recorder reads them (the
// developers' guide lists these inert commands).
#include "debugcmd/debug_handlers.h"

#include <cstdlib>

#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/parity_trace.h"

namespace {

constexpr unsigned kMmioRing = 262144u;
constexpr int kReadRanges = 8;

struct ReadRanges {
    uint32_t lo[kReadRanges] = {0x1F801800u, 0x1F801070u};
    uint32_t hi[kReadRanges] = {0x1F801804u, 0x1F801078u};
    int count = 2;
} s_rtrace;

} // namespace

void debug_cmd_rtrace_reset(void) { s_rtrace = ReadRanges{}; }

namespace {

// reset non-zero resets; arm 0 or 1 arms or disarms; other values leave it.
void apply_ctl(const char *line, int (*reset)(), void (*arm)(int)) {
    if (json_get_int(line, "reset", 0) != 0) reset();
    const int a = json_get_int(line, "arm", -1);
    if (a == 0 || a == 1) arm(a);
}

int device_reset() {
    device_trace_reset();
    return 1;
}

bool same_run(const ParityRecord &a, const ParityRecord &b) {
    if (a.kind != 0 || b.kind != 0 || a.epc != b.epc || a.state != b.state) return false;
    for (int i = 0; i < PARITY_WATCH_MAX; i++)
        if (a.w[i] != b.w[i]) return false;
    return true;
}

void mmio_listing(int id, const char *line) {
    uint32_t a = 0;
    if (arg_refuse_hex(id, arg_hex(line, "addr", &a), "addr")) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

} // namespace

void handle_parity_ctl(int id, const char *line) {
    apply_ctl(line, parity_trace_reset, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          static_cast<unsigned long long>(parity_trace_total()));
}

void handle_devtrace_ctl(int id, const char *line) {
    apply_ctl(line, device_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          static_cast<unsigned long long>(device_trace_total()));
}

void handle_parity_dump(int id, const char *line) {
    const uint32_t count = static_cast<uint32_t>(clamp_int(json_get_int(line, "count", 131072), 1, PARITY_RING_LEN));
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    ParityRecord *r = static_cast<ParityRecord *>(std::malloc(size_t(count) * sizeof *r));
    if (!r) return debug_server_send_error(id, "oom");
    const uint32_t n = parity_trace_get(r, count);
    DebugListing l;
    debug_listing_begin(&l, 12580864,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
                        id, static_cast<unsigned long long>(parity_trace_total()), parity_trace_is_armed(),
                        parity_trace_is_frozen(), n);
    unsigned emitted = 0;
    uint32_t reps = 1;
    for (uint32_t i = 0; i < n; i++) {
        // A run of equal dispatches is printed once, as its last record.
        if (transitions && i + 1 < n && same_run(r[i], r[i + 1])) {
            reps++;
            continue;
        }
        const ParityRecord &e = r[i];
        if (!debug_listing_item(
                &l,
                "{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":"
                "\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":"
                "\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],\"wwpc\":["
                "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],\"wwcy\":[%llu,%llu,%llu,%llu,"
                "%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\","
                "\"0x%08X\",\"0x%08X\"]}",
                static_cast<unsigned long long>(e.seq), e.frame, static_cast<unsigned long long>(e.cycle), reps,
                parity_kind_str(e.kind), e.cur_tcb, e.pc, e.ra, e.sp, e.epc, e.state, e.target, e.w[0], e.w[1],
                e.w[2], e.w[3], e.w[4], e.w[5], e.wwpc[0], e.wwpc[1], e.wwpc[2], e.wwpc[3], e.wwpc[4], e.wwpc[5],
                static_cast<unsigned long long>(e.wwcy[0]), static_cast<unsigned long long>(e.wwcy[1]),
                static_cast<unsigned long long>(e.wwcy[2]), static_cast<unsigned long long>(e.wwcy[3]),
                static_cast<unsigned long long>(e.wwcy[4]), static_cast<unsigned long long>(e.wwcy[5]), e.wwf[0],
                e.wwf[1], e.wwf[2], e.wwf[3], e.wwf[4], e.wwf[5], e.wwt[0], e.wwt[1], e.wwt[2], e.wwt[3], e.wwt[4],
                e.wwt[5]))
            break;
        emitted++;
        reps = 1;
    }
    std::free(r);
    debug_listing_end(&l, ",\"emitted\":%u}\n", emitted);
}

void handle_devtrace_dump(int id, const char *line) {
    uint64_t cyc_lo = 0, cyc_hi = ~0ull;
    if (arg_refuse_num(id, arg_u64(line, "cyc_lo", &cyc_lo), "cyc_lo") ||
        arg_refuse_num(id, arg_u64(line, "cyc_hi", &cyc_hi), "cyc_hi"))
        return;
    const uint32_t count = static_cast<uint32_t>(clamp_int(json_get_int(line, "count", 65536), 1, DEVICE_TRACE_LEN));
    const int src = json_get_int(line, "src", -1);
    DeviceTraceRecord *r = static_cast<DeviceTraceRecord *>(std::malloc(size_t(count) * sizeof *r));
    if (!r) return debug_server_send_error(id, "oom");
    const uint32_t n = device_trace_get(r, count);
    DebugListing l;
    debug_listing_begin(&l, 12582656, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[",
                        id, static_cast<unsigned long long>(device_trace_total()), device_trace_is_armed(), n);
    unsigned emitted = 0;
    for (uint32_t i = 0; i < n; i++) {
        const DeviceTraceRecord &e = r[i];
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != uint32_t(src))) continue;
        if (!debug_listing_item(&l, "{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                                static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                                e.frame, e.source, device_source_str(e.source), e.detail))
            break;
        emitted++;
    }
    std::free(r);
    debug_listing_end(&l, ",\"emitted\":%u}\n", emitted);
}

void handle_mmio_clear(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
void handle_rtrace_clear(int id, const char *) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
void handle_mmio_dump(int id, const char *line) { mmio_listing(id, line); }
void handle_rtrace_dump(int id, const char *line) { mmio_listing(id, line); }

void handle_rtrace_stats(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}", id,
        kMmioRing, s_rtrace.count);
}

void handle_rtrace_ranges(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_rtrace.count);
    for (int i = 0; i < s_rtrace.count; i++) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_rtrace.lo[i], s_rtrace.hi[i]);
    }
    debug_server_send_line("]}");
}

void handle_rtrace_arm(int id, const char *line) {
    if (s_rtrace.count >= kReadRanges) return debug_server_send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    const int rlo = arg_hex(line, "lo", &lo);
    if (rlo == ARG_ABSENT) return debug_server_send_error(id, "missing lo");
    if (arg_refuse_hex(id, rlo, "lo")) return;
    const int rhi = arg_hex(line, "hi", &hi);
    if (rhi == ARG_ABSENT) return debug_server_send_error(id, "missing hi");
    if (arg_refuse_hex(id, rhi, "hi")) return;
    const int slot = s_rtrace.count++;
    s_rtrace.lo[slot] = lo & 0x1FFFFFFFu;
    s_rtrace.hi[slot] = hi & 0x1FFFFFFFu;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                          s_rtrace.lo[slot], s_rtrace.hi[slot]);
}
