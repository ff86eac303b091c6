/*
 * Keeps one timing record per frame attempt and exports the kept ones as raw bytes, JSON, CSV or
 * Chrome trace events. The writer calls psx_frame_trace_open, fills the pending record through the
 * setters and hands it to the ring with psx_frame_trace_commit; without an open record those
 * setters do nothing. Readers go through each_record, which copies committed records from the ring
 * and so does not see the pending one. The session label crosses threads the same way, through a
 * one-slot ring. The on switch is tested at open, so a record already open is still filled and
 * committed after tracing is switched off.
 */
#include "renderpass/frame_trace.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/json_out.h"
#include "present/seq_ring.h"
#include "psx_env.h"
#include "renderpass/render_pass_env.h"

// Each stage time is a uint32_t: 56 plus 29 stages of 4 bytes gives 172, where shed begins. A new
// stage or field moves the later offsets, and psx_frame_trace_read copies records out byte for
// byte, so its callers must change along.
static_assert(sizeof(FrameTraceRecord) == 288, "the record layout is the one handed out");
static_assert(offsetof(FrameTraceRecord, stages_us) == 56 && offsetof(FrameTraceRecord, shed) == 172 &&
                  offsetof(FrameTraceRecord, tex_bytes) == 216 && offsetof(FrameTraceRecord, eye_failed) == 232 &&
                  offsetof(FrameTraceRecord, source) == 236 && offsetof(FrameTraceRecord, note) == 240 &&
                  offsetof(FrameTraceRecord, failure) == 264,
              "field offsets");

namespace {

using QuorvalenV4::SeqRing;

// Indexed by the stage number given to psx_frame_trace_add. The names become JSON keys and CSV
// columns in this order, so moving one relabels its times, and a missing one would leave a null
// entry for the %s formats.
constexpr const char *kStageNames[PSX_FRAME_TRACE_STAGES] = {
    "guest_sim",     "pair_total",     "eye_begin_l", "eye_guest_l",   "eye_end_l",     "eye_restore_l",
    "eye_begin_r",   "eye_guest_r",    "eye_end_r",   "eye_restore_r", "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",    "xr_wait_image",  "xr_copy",     "xr_release",    "xr_end_frame",  "pose_age",
    "hud_capture",   "hud_draw",       "hud_readback", "game_env",     "game_world",    "game_text",
    "game_traverse", "game_icon",      "game_submit", "game_laser",    "game_select"};

// Entry n names the bit 1u << n, so a new flag's name must sit at its bit's place;
// psx_frame_trace_flag_names ignores bits past the end of the list.
constexpr const char *kFlagNames[] = {"published", "stale", "shed", "failed", "xr_empty", "scene",
                                      "io",        "no_telemetry", "baseline_reused", "xr_repeat"};

// The session label, read by other threads through its own one-slot ring.
struct Label {
    char runtime[128];
    uint32_t target_period_us;
    uint32_t pad;
};

// The trace's state. Every field starts at zero, so the record, rings
// included, stays out of the binary's data and its ring pages out of
// memory until records are written.
struct FrameTraceState {
    // Read by any thread.
    SeqRing<FrameTraceRecord, PSX_FRAME_TRACE_MAX_CAP> ring;
    SeqRing<Label, 1> label;
    std::atomic<int> enabled{0};
    std::atomic<int> configured{0};
    std::atomic<unsigned> cap{0}; // 0 until the environment sets one: the default
    std::atomic<uint64_t> missing{0};
    // Installed by the session; a reset keeps it.
    uint64_t (*clock)(void) = nullptr;
    // The writer's own state, started afresh by a reset.
    struct Writer {
        uint64_t opened = 0;
        uint64_t mono_high = 0;
        uint64_t last_publish_ms = 0;
        int have_publish = 0;
        int have_open = 0;
        FrameTraceRecord pending{};
        Label label{};
    };
    Writer w;
};

constinit FrameTraceState s_ft;

// Limits what is shown, not what is stored: the ring itself has PSX_FRAME_TRACE_MAX_CAP slots, and
// readers look back only this far.
unsigned capacity() {
    const unsigned cap = s_ft.cap.load(std::memory_order_relaxed);
    return cap ? cap : PSX_FRAME_TRACE_DEFAULT_CAP;
}

// Copies at most cap - 1 bytes, never cutting a UTF-8 sequence in two, so
// the JSON stays valid text.
void copy_text(char *dst, size_t cap, const char *src) {
    size_t n = 0;
    while (n + 1 < cap && src[n]) n++;
    // src[n] is the first byte left out. If it continues a sequence, the loop steps back to that
    // sequence's lead byte and leaves it out too: with cap 4, the bytes 61 62 C3 A9 78 stop at n =
    // 3 and are cut to the first 2.
    if (src[n])
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0u) == 0x80u) n--;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void add_saturating(uint32_t *field, uint64_t amount) {
    // Comparing with the room left avoids an overflow in the sum: with the field at 0xFFFFFFF0, an
    // amount of 15 or more pins it at the maximum. A pinned value therefore reads as at least that
    // much.
    if (amount >= 0xFFFFFFFFull - *field)
        *field = 0xFFFFFFFFu;
    else
        *field += uint32_t(amount);
}

// A CSV field: quoted, every quote doubled; line breaks stay inside.
void csv_quote(char *dst, const char *src) {
    // dst must hold twice the source length plus 3 bytes: every character may be a quote, and the
    // two outer quotes and the terminator come on top.
    size_t len = 0;
    dst[len++] = '"';
    for (const char *s = src; *s; s++) {
        if (*s == '"') dst[len++] = '"';
        dst[len++] = *s;
    }
    dst[len++] = '"';
    dst[len] = '\0';
}

// Text built with snprintf semantics: the buffer holds what fits, the
// length counts everything.
struct Text {
    char *buf;
    size_t size;
    size_t len;
};

__attribute__((format(printf, 2, 3))) void put(Text &t, const char *fmt, ...) {
    // Once the text outgrows the buffer, room is 0 and vsnprintf only measures, so len goes on
    // counting: with size 10 and len 12 nothing more is written. A null buffer takes the same way
    // from the start.
    const size_t room = t.buf && t.len < t.size ? t.size - t.len : 0;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(room ? t.buf + t.len : nullptr, room, fmt, ap);
    va_end(ap);
    if (n > 0) t.len += size_t(n);
}

int text_length(const Text &t) { return t.len > size_t(INT_MAX) ? INT_MAX : int(t.len); }

// A null out is accepted and only measures, so a caller can ask for the length first and then come
// back with a buffer one byte larger. A non-null buffer of size 0 is refused, as it cannot even
// hold the terminator.
bool text_begin(Text &t, char *out, int size) {
    if (size < 0 || (out && size == 0)) return false;
    t.buf = out;
    t.size = out ? size_t(size) : 0;
    t.len = 0;
    if (out) out[0] = '\0';
    return true;
}

Label label_now() {
    Label l{};
    const uint64_t total = s_ft.label.total();
    if (total == 0 || !s_ft.label.get(total - 1, &l)) l = Label{};
    l.runtime[sizeof l.runtime - 1] = '\0';
    return l;
}

// Calls f for each record of the newest n (max 0: all kept), oldest first;
// a record overwritten while the walk runs is skipped.
template <typename F> unsigned each_record(unsigned max, F f) {
    // Sequence numbers start at 1 and ring places at 0, hence seq - 1 below. With 100 committed
    // and a capacity of 64, seq runs from 37 to 100, places 36 to 99. The r.seq test drops a place
    // that meanwhile holds another record.
    const uint64_t committed = s_ft.ring.total();
    uint64_t n = std::min<uint64_t>(committed, capacity());
    if (max && max < n) n = max;
    unsigned done = 0;
    FrameTraceRecord r;
    for (uint64_t seq = committed - n + 1; seq <= committed && done < n; seq++) {
        if (!s_ft.ring.get(seq - 1, &r) || r.seq != seq) continue;
        f(r);
        done++;
    }
    return done;
}

} // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void) {
    s_ft.configured.store(1, std::memory_order_relaxed);
    s_ft.enabled.store(psx_env_parse_on_off(std::getenv("PSX_FRAME_TRACE")) == 1 ? 1 : 0, std::memory_order_relaxed);
    int64_t cap = 0;
    if (QuorvalenV4::render_pass_env::integer("PSX_FRAME_TRACE_CAP", 64, PSX_FRAME_TRACE_MAX_CAP, &cap)) {
        // Rounded up to a power of two: 100 becomes 128. When the variable is not accepted, the
        // capacity set before stays, or the default.
        unsigned p = 64;
        while (p < cap) p <<= 1;
        s_ft.cap.store(p, std::memory_order_relaxed);
    }
}

static void configure_once() {
    if (!s_ft.configured.load(std::memory_order_relaxed)) psx_frame_trace_configure_from_env();
}

int psx_frame_trace_enabled(void) {
    configure_once();
    return s_ft.enabled.load(std::memory_order_relaxed);
}

int psx_frame_trace_set_enabled(int on) {
    // Reading the environment first marks it as done, so a later configure_once cannot overwrite
    // this explicit choice.
    configure_once();
    s_ft.enabled.store(on != 0, std::memory_order_relaxed);
    return on != 0;
}

void psx_frame_trace_set_clock(uint64_t (*clock_ms)(void)) { s_ft.clock = clock_ms; }

void psx_frame_trace_reset(void) {
    s_ft.ring.reset();
    s_ft.label.reset();
    s_ft.missing.store(0, std::memory_order_relaxed);
    // opened starts again together with the ring, which keeps seq equal to ring place plus 1 as
    // each_record expects. A record still open is discarded, while the clock and the on switch
    // stay.
    s_ft.w = FrameTraceState::Writer{};
}

void psx_frame_trace_session(const char *runtime, unsigned target_period_us) {
    if (!s_ft.enabled.load(std::memory_order_relaxed)) return;
    s_ft.w.label.target_period_us = target_period_us;
    if (runtime && std::strcmp(runtime, s_ft.w.label.runtime) != 0)
        copy_text(s_ft.w.label.runtime, sizeof s_ft.w.label.runtime, runtime);
    s_ft.label.commit(s_ft.w.label);
}

int psx_frame_trace_open(void) {
    configure_once();
    // An open while a record is still open returns 0 and leaves that record untouched, so each
    // record is committed before the next one gets its number.
    if (!s_ft.enabled.load(std::memory_order_relaxed) || s_ft.w.have_open) return 0;
    std::memset(&s_ft.w.pending, 0, sizeof s_ft.w.pending);
    s_ft.w.pending.seq = ++s_ft.w.opened;
    s_ft.w.pending.eye_failed = -1;
    const uint64_t now = s_ft.clock ? s_ft.clock() : 0;
    // Not earlier than the previous open: a clock going from 100 back to 90 yields 100 again, so
    // the unsigned age taken in psx_frame_trace_commit cannot wrap.
    s_ft.w.pending.open_ms = std::max(now, s_ft.w.mono_high);
    s_ft.w.mono_high = s_ft.w.pending.open_ms;
    s_ft.w.have_open = 1;
    return 1;
}

void psx_frame_trace_add(unsigned stage, uint64_t microseconds) {
    if (!s_ft.w.have_open || stage >= PSX_FRAME_TRACE_STAGES) return;
    add_saturating(&s_ft.w.pending.stages_us[stage], microseconds);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!s_ft.w.have_open) return;
    s_ft.w.pending.guest_frame = guest_frame;
    s_ft.w.pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, int shed, unsigned shed_ms) {
    if (!s_ft.w.have_open) return;
    s_ft.w.pending.attempt = attempt;
    s_ft.w.pending.shed = uint32_t(shed);
    s_ft.w.pending.shed_ms = shed_ms;
    if (shed) s_ft.w.pending.flags |= PSX_FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int ok, uint64_t pair_id, int eye_failed, const char *failure) {
    if (!s_ft.w.have_open) return;
    s_ft.w.pending.pair_id = pair_id;
    s_ft.w.pending.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    if (ok) {
        s_ft.w.pending.flags |= PSX_FRAME_TRACE_PUBLISHED;
        s_ft.w.pending.source = 1;
        return;
    }
    // Every result that is not ok counts as stale; failed is added only when a reason is given, so
    // a frame can be stale without having failed.
    s_ft.w.pending.flags |= PSX_FRAME_TRACE_STALE;
    if (failure && *failure) {
        s_ft.w.pending.flags |= PSX_FRAME_TRACE_FAILED;
        copy_text(s_ft.w.pending.failure, sizeof s_ft.w.pending.failure, failure);
    }
}

void psx_frame_trace_source(int source) {
    // The first non-zero source stays. A later ok result still overwrites it with 1, since
    // psx_frame_trace_result assigns without looking.
    if (s_ft.w.have_open && s_ft.w.pending.source == 0) s_ft.w.pending.source = uint8_t(source);
}

void psx_frame_trace_draw(unsigned eye, unsigned prims, unsigned tex_prims) {
    if (!s_ft.w.have_open || eye > 1) return;
    if (eye == 0) {
        s_ft.w.pending.prims_l = prims;
        s_ft.w.pending.tex_prims_l = tex_prims;
    } else {
        s_ft.w.pending.prims_r = prims;
        s_ft.w.pending.tex_prims_r = tex_prims;
    }
    // The counts without a suffix are those of the last eye reported, not a sum: 100 for the left
    // and then 120 for the right leaves 120.
    s_ft.w.pending.prims = prims;
    s_ft.w.pending.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(unsigned eye, unsigned cycles) {
    if (!s_ft.w.have_open || eye > 1) return;
    (eye == 0 ? s_ft.w.pending.cycles_l : s_ft.w.pending.cycles_r) = cycles;
}

void psx_frame_trace_gpu(uint64_t tex_bytes, unsigned leaks) {
    if (!s_ft.w.have_open) return;
    s_ft.w.pending.tex_bytes += tex_bytes;
    add_saturating(&s_ft.w.pending.vram_leaks, leaks);
}

void psx_frame_trace_xr_cadence(unsigned delta_us, int fresh) {
    if (!s_ft.w.have_open) return;
    s_ft.w.pending.xr_display_delta_us = delta_us;
    s_ft.w.pending.xr_submit_fresh = fresh ? 1 : 0;
    if (!fresh) s_ft.w.pending.flags |= PSX_FRAME_TRACE_XR_REPEAT;
}

void psx_frame_trace_flag(unsigned bits) {
    if (s_ft.w.have_open) s_ft.w.pending.flags |= bits;
}

void psx_frame_trace_note(const char *text) {
    if (s_ft.w.have_open && text) copy_text(s_ft.w.pending.note, sizeof s_ft.w.pending.note, text);
}

void psx_frame_trace_io(const char *text) {
    if (!s_ft.w.have_open) return;
    // Shares the note field with psx_frame_trace_note, so whichever text comes last is kept; a
    // null text sets only the flag.
    s_ft.w.pending.flags |= PSX_FRAME_TRACE_IO;
    if (text) copy_text(s_ft.w.pending.note, sizeof s_ft.w.pending.note, text);
}

void psx_frame_trace_commit(void) {
    if (!s_ft.w.have_open) return;
    FrameTraceRecord &r = s_ft.w.pending;
    bool timed = false;
    for (uint32_t us : r.stages_us) timed = timed || us != 0;
    // A shed frame may well have no times, so only an unshed one without any counts as missing
    // telemetry.
    if (!timed && !(r.flags & PSX_FRAME_TRACE_SHED)) {
        s_ft.missing.fetch_add(1, std::memory_order_relaxed);
        r.flags |= PSX_FRAME_TRACE_NO_TELEMETRY;
    }
    // Age of the last published pair in milliseconds, from open to open: published at 1000 and
    // stale at 1050 gives 50. Before the first publish it stays 0 from the memset in open, the
    // same value a fresh pair gets.
    if (r.flags & PSX_FRAME_TRACE_PUBLISHED) {
        s_ft.w.have_publish = 1;
        s_ft.w.last_publish_ms = r.open_ms;
        r.pair_age_ms = 0;
    } else if (s_ft.w.have_publish) {
        r.pair_age_ms = r.open_ms - s_ft.w.last_publish_ms;
    }
    s_ft.ring.commit(r);
    s_ft.w.have_open = 0;
}

unsigned psx_frame_trace_capacity(void) { return capacity(); }
uint64_t psx_frame_trace_committed(void) { return s_ft.ring.total(); }

uint64_t psx_frame_trace_dropped(void) {
    // 300 committed with a capacity of 256 counts 44 as dropped, whether or not the ring still
    // holds them.
    const uint64_t committed = s_ft.ring.total(), cap = capacity();
    return committed > cap ? committed - cap : 0;
}

uint64_t psx_frame_trace_missing(void) { return s_ft.missing.load(std::memory_order_relaxed); }

unsigned psx_frame_trace_read(void *buf, unsigned max) {
    // buf must have room for max records of 288 bytes. A max of 0 returns nothing here, while for
    // the text exports it means every kept record.
    if (!buf || max == 0) return 0;
    unsigned char *out = static_cast<unsigned char *>(buf);
    return each_record(max, [&out](const FrameTraceRecord &r) {
        std::memcpy(out, &r, sizeof r);
        out += sizeof r;
    });
}

const char *psx_frame_trace_stage_name(unsigned i) { return i < PSX_FRAME_TRACE_STAGES ? kStageNames[i] : "?"; }

const char *psx_frame_trace_flag_names(unsigned flags, char *out, int len) {
    if (!out || len <= 0) return "";
    out[0] = '\0';
    size_t used = 0;
    for (unsigned bit = 0; bit < std::size(kFlagNames); bit++) {
        if (!(flags & (1u << bit))) continue;
        if (used + 1 >= size_t(len)) break;
        const int n = std::snprintf(out + used, size_t(len) - used, "%s%s", used ? "|" : "", kFlagNames[bit]);
        if (n < 0) break;
        // snprintf returns the full length even when it cuts, so used is pinned to the
        // terminator's place and the next round stops. Flags 3 with len 12 gives "published|s".
        used = std::min(used + size_t(n), size_t(len) - 1);
    }
    return out;
}

int psx_frame_trace_to_json(char *out, int size, unsigned max) {
    Text t;
    if (!text_begin(t, out, size)) return 0;
    const Label label = label_now();
    char runtime[256];
    json_escape_string(runtime, 256, label.runtime);
    put(t,
        "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
        "\"target_period_us\":%u,\"records\":[",
        s_ft.enabled.load(std::memory_order_relaxed), psx_frame_trace_capacity(),
        static_cast<unsigned long long>(psx_frame_trace_committed()),
        static_cast<unsigned long long>(psx_frame_trace_dropped()),
        static_cast<unsigned long long>(psx_frame_trace_missing()), runtime, label.target_period_us);
    bool first = true;
    each_record(max, [&](const FrameTraceRecord &r) {
        char failure[56], note[56];
        json_escape_string(failure, 56, r.failure);
        json_escape_string(note, 56, r.note);
        put(t,
            "%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
            "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
            "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
            "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
            "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
            first ? "" : ",", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
            static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
            static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
            static_cast<unsigned long long>(r.pair_age_ms), unsigned(r.source), r.eye_failed, r.shed, r.shed_ms,
            r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r,
            r.vram_leaks, static_cast<unsigned long long>(r.tex_bytes), r.flags, r.xr_display_delta_us,
            unsigned(r.xr_submit_fresh), failure, note);
        for (unsigned i = 0; i < PSX_FRAME_TRACE_STAGES; i++)
            put(t, "%s\"%s\":%u", i ? "," : "", kStageNames[i], r.stages_us[i]);
        put(t, "}}");
        first = false;
    });
    put(t, "]}");
    return text_length(t);
}

int psx_frame_trace_to_csv(char *out, int size, unsigned max) {
    Text t;
    if (!text_begin(t, out, size)) return 0;
    // The column list must keep step with the row format below, and the stage names with the loop
    // over stages_us. The column streak_ms carries shed_ms.
    put(t, "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
           "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
           "xr_display_delta_us,xr_submit_fresh");
    for (const char *name : kStageNames) put(t, ",%s", name);
    put(t, ",failure,note\n");
    each_record(max, [&](const FrameTraceRecord &r) {
        // All ten flag names together take 75 characters, 9 separators and the terminator, 85
        // bytes, so 96 does not cut them.
        char flags[96], failure[2 * PSX_FRAME_TRACE_TEXT + 3], note[2 * PSX_FRAME_TRACE_TEXT + 3];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        csv_quote(failure, r.failure);
        csv_quote(note, r.note);
        put(t, "%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
            static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.open_ms),
            static_cast<unsigned long long>(r.guest_frame), static_cast<unsigned long long>(r.guest_cycle),
            static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id),
            static_cast<unsigned long long>(r.pair_age_ms), unsigned(r.source), r.eye_failed, flags, r.shed,
            r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l,
            r.cycles_r, r.vram_leaks, static_cast<unsigned long long>(r.tex_bytes), r.xr_display_delta_us,
            unsigned(r.xr_submit_fresh));
        for (uint32_t us : r.stages_us) put(t, ",%u", us);
        put(t, ",%s,%s\n", failure, note);
    });
    return text_length(t);
}

int psx_frame_trace_to_chrome_json(char *out, int size, unsigned max) {
    Text t;
    if (!text_begin(t, out, size)) return 0;
    put(t, "{\"traceEvents\":[");
    bool first = true;
    each_record(max, [&](const FrameTraceRecord &r) {
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        // Stages are laid end to end from the open time, in index order.
        uint64_t ts = r.open_ms * 1000u;
        for (unsigned i = 0; i < PSX_FRAME_TRACE_STAGES; i++) {
            const uint64_t dur = r.stages_us[i];
            if (!dur) continue;
            put(t,
                "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
                "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                first ? "" : ",", kStageNames[i], static_cast<unsigned long long>(ts),
                static_cast<unsigned long long>(dur), static_cast<unsigned long long>(r.seq),
                static_cast<unsigned long long>(r.attempt), static_cast<unsigned long long>(r.pair_id), flags);
            first = false;
            // A record opened at 5 ms with stages of 200 and 300 microseconds gives events at 5000
            // and 5200; stages without time were skipped and shift nothing.
            ts += dur;
        }
    });
    put(t, "]}");
    return text_length(t);
}

} // extern "C"
