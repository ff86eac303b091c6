// Probe, watch and profile commands: the PC probe, the cycle watch
// (diag/debug_hooks.h, recorded at the interpreter's block entry), the
// return-address load and s3 overwrite watches, the host stack profile
// (host/shell_diag.h), the call-entry profile, the phase sampler's tables
// (diag/phase_sampler.h), the guest cycle profile (diag/guest_cycle_profile.h)
// and the starvation ring. The PC probe and the two register watches have no
// recorder in this build, so their captures stay as the commands leave them;
// the starvation ring has no writer and answers its empty shape (the
// developers' guide lists these inert commands).
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/guest_cycle_profile.h"
#include "diag/json_out.h"
#include "diag/phase_sampler.h"
#include "host/shell_diag.h"
#include "platform/host_time.h"

namespace {

constexpr int kProbeSlots = 16;
constexpr int kProbeSamples = 64;

struct PcProbeSlot {
    uint32_t pc;
    uint64_t count;
    uint32_t t0_zero, t0_nonzero, last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index,
        last_frame;
};
struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
struct PcProbe {
    PcProbeSlot slot[kProbeSlots];
    PcProbeSample sample[kProbeSamples];
    int n;
    int armed;
    uint32_t sample_max = 32;
    uint32_t sample_n;
} s_probe;

struct RegWatches {
    uint32_t ra_watch;
    int ra_valid;
    uint32_t ra_pc, ra_insn, ra_before, ra_src, ra_gpr[32];
    uint32_t s3_lo, s3_hi, s3_excl;
    int s3_valid;
    uint32_t s3_pc, s3_insn, s3_old, s3_new, s3_tgt, s3_frame;
} s_watch;

void probe_clear() {
    const uint32_t max = s_probe.sample_max;
    s_probe = PcProbe{};
    s_probe.sample_max = max;
}

void probe_add(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    if (!p || s_probe.n >= kProbeSlots) return;
    for (int i = 0; i < s_probe.n; i++)
        if (s_probe.slot[i].pc == p) return;
    s_probe.slot[s_probe.n++].pc = p;
}

const uint32_t kIntro2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154,
                            0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
const uint32_t kIntro3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590,
                            0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
const uint32_t kIntro4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                            0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
const uint32_t kIntro5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C,
                            0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};
const uint32_t kIntroOther[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                                0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};

template <size_t N> void probe_add_list(const uint32_t (&list)[N]) {
    for (uint32_t pc : list) probe_add(pc);
}

// The weight of one grouped address of the guest cycle profile.
struct GcpGroup {
    uint32_t value;
    uint64_t weight;
    uint8_t used;
};

uint32_t gcp_key(const GcpRecord &r, char k) {
    switch (k) {
    case 'b': return r.block;
    case 'r': return r.ra;
    case 'n': return r.native;
    case 'd': return r.disp;
    default: return r.fn;
    }
}

const char *gcp_key_name(char k) {
    switch (k) {
    case 'b': return "block";
    case 'r': return "ra";
    case 'n': return "native";
    case 'd': return "disp";
    default: return "fn";
    }
}

} // namespace

void handle_pc_probe_clear(int id, const char *) {
    probe_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_pc_probe_arm(int id, const char *line) {
    char pcs[512];
    size_t needed = 0;
    const bool have_pcs = json_get_str_n(line, "pcs", pcs, sizeof pcs, &needed) != nullptr;
    if (have_pcs && needed >= sizeof pcs) return debug_server_send_error(id, "pcs is longer than 511 characters");
    probe_clear();
    s_probe.sample_max = static_cast<uint32_t>(clamp_int(json_get_int(line, "n", 32), 1, kProbeSamples));
    const int intro = json_get_int(line, "vq_intro", 0);
    switch (intro) {
    case 0: break;
    case 2: probe_add_list(kIntro2); break;
    case 3: probe_add_list(kIntro3); break;
    case 4: probe_add_list(kIntro4); break;
    case 5: probe_add_list(kIntro5); break;
    default: probe_add_list(kIntroOther); break;
    }
    if (have_pcs) {
        for (char *tok = std::strtok(pcs, ", \t\n"); tok; tok = std::strtok(nullptr, ", \t\n")) {
            char *end = nullptr;
            const unsigned long long v = std::strtoull(tok, &end, 0);
            if (end == tok || *end || v > 0xFFFFFFFFull) {
                probe_clear();
                char m[96];
                std::snprintf(m, sizeof m, "pcs: '%.40s' is not a guest address", tok);
                return debug_server_send_error(id, m);
            }
            probe_add(static_cast<uint32_t>(v));
        }
    }
    if (!s_probe.n) return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or vq_intro=1..5");
    s_probe.armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"vq_intro\":%d}", id,
                          s_probe.n, s_probe.sample_max, intro);
}

void handle_pc_probe_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,"
                          "\"slots\":[",
                          id, s_probe.armed, s_probe.n, s_probe.sample_max, s_probe.sample_n);
    for (int i = 0; i < s_probe.n; i++) {
        const PcProbeSlot &p = s_probe.slot[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":"
                              "\"0x%08X\",\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\","
                              "\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\","
                              "\"last_frame\":%u}",
                              i ? "," : "", p.pc, static_cast<unsigned long long>(p.count), p.t0_zero, p.t0_nonzero,
                              p.last_t0, p.last_fp, p.last_v0, p.last_mode, p.last_depth, p.last_ot_base,
                              p.last_ot_index, p.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (uint32_t i = 0; i < s_probe.sample_n && i < kProbeSamples; i++) {
        const PcProbeSample &s = s_probe.sample[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":"
                              "\"0x%08X\",\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\","
                              "\"ot_index\":\"0x%08X\"}",
                              i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_line("]}");
}

void handle_cyc_watch(int id, const char *line) {
    uint32_t anchor = 0, end = 0;
    const int r = arg_hex(line, "pc", &anchor);
    if (r == ARG_ABSENT) return debug_server_send_error(id, "cyc_watch requires pc");
    if (arg_refuse_hex(id, r, "pc") || arg_refuse_hex(id, arg_hex(line, "end", &end), "end")) return;
    const uint32_t n = static_cast<uint32_t>(clamp_int(json_get_int(line, "n", 16), 1, DEBUG_CYC_WATCH_RING));
    debug_server_cyc_watch_arm(anchor, end, n);
    const DebugCycWatch &w = debug_hooks()->cyc_watch;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys, w.end_phys ? 1 : 0, w.max_hits);
}

void handle_cyc_watch_dump(int id, const char *) {
    const DebugCycWatch &w = debug_hooks()->cyc_watch;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,"
                          "\"entries\":[",
                          id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys, w.end_phys ? 1 : 0, w.armed,
                          w.max_hits, w.hits);
    for (uint32_t i = 0; i < w.hits && i < DEBUG_CYC_WATCH_RING; i++)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", w.ring[i].hit,
                              w.ring[i].pc, static_cast<unsigned long long>(w.ring[i].cycles));
    debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char *) {
    DebugCycWatch &w = debug_hooks()->cyc_watch;
    w.armed = 0;
    w.hits = 0;
    w.anchor_raw = w.anchor_phys = w.end_raw = w.end_phys = 0;
    w.in_region = 0;
    w.region_start = 0;
    std::memset(w.ring, 0, sizeof w.ring);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_ra_load_watch(int id, const char *line) {
    uint32_t v = 0;
    const int r = arg_hex(line, "value", &v);
    if (arg_refuse_hex(id, r, "value")) return;
    if (r == ARG_OK) {
        s_watch.ra_watch = v;
        s_watch.ra_valid = 0;
    }
    char regs[PSX_JSON_GPR_MEMBERS_BYTES];
    json_gpr_members(regs, sizeof regs, s_watch.ra_gpr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":"
                          "\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{%s}}\n",
                          id, s_watch.ra_watch, s_watch.ra_valid, s_watch.ra_pc, s_watch.ra_insn, s_watch.ra_before,
                          s_watch.ra_src, regs);
}

void handle_s3_smear_watch(int id, const char *line) {
    uint32_t lo = 0, hi = 0, excl = 0;
    const int r = arg_hex(line, "lo", &lo);
    if (arg_refuse_hex(id, r, "lo") || arg_refuse_hex(id, arg_hex(line, "hi", &hi), "hi") ||
        arg_refuse_hex(id, arg_hex(line, "excl", &excl), "excl"))
        return;
    if (r == ARG_OK) {
        s_watch.s3_lo = lo;
        s_watch.s3_hi = hi;
        s_watch.s3_excl = excl;
        s_watch.s3_valid = 0;
    }
    const RegWatches &w = s_watch;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":"
                          "\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}\n",
                          id, w.s3_lo < w.s3_hi ? "true" : "false", w.s3_lo, w.s3_hi, w.s3_excl, w.s3_valid, w.s3_pc,
                          w.s3_insn, w.s3_old, w.s3_new, w.s3_tgt, w.s3_frame);
}

void handle_stack_profile(int id, const char *) {
    std::vector<char> buf(24576);
    const int n = stack_profile_json(buf.data(), static_cast<int>(buf.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, n > 0 ? buf.data() : "null");
}

void handle_ce_profile(int id, const char *) {
    std::vector<char> buf(49152);
    const int n = ce_profile_json(buf.data(), static_cast<int>(buf.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, n > 0 ? buf.data() : "null");
}

void handle_phase_profile(int id, const char *line) {
    const int window = clamp_int(json_get_int(line, "window", 10), 1, 62);
    const uint64_t now = psx_host_mono_ms() / 1000;
    const PhaseBucket *b = phase_sampler_buckets();
    uint32_t samples = 0, interp = 0, native = 0, statics = 0, gpu = 0, exc = 0;
    for (uint64_t s = now >= uint64_t(window) ? now - window : 0; s < now; s++) {
        const PhaseBucket &k = b[s & (PHASE_SAMPLER_SECONDS - 1)];
        if (k.sec != s) continue;
        samples += k.total;
        interp += k.interp;
        native += k.native;
        statics += k.statics;
        gpu += k.gpu;
        exc += k.exc;
    }
    const uint32_t known = native + interp + statics + gpu;
    const uint32_t other = samples > known ? samples - known : 0;
    const auto share = [samples](uint32_t c) { return samples ? double(c) / samples : 0.0; };
    const PhaseTotals t = phase_sampler_totals();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,"
                          "\"interp_share\":%.4f,\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,"
                          "\"static_share\":%.4f,\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,"
                          "\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,\"samples_total\":%llu,"
                          "\"interp_total\":%llu}",
                          id, window, samples, interp, share(interp), native, share(native), statics, share(statics),
                          gpu, share(gpu), other, share(other), exc, share(exc),
                          static_cast<unsigned long long>(t.samples_all), static_cast<unsigned long long>(t.interp_all));
}

void handle_phase_hot(int id, const char *line) {
    const int top = clamp_int(json_get_int(line, "top", 20), 1, 64);
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    const int which = set[0] == 's' ? 1 : 0;
    const PhaseHotTable *t = phase_sampler_hot(which);
    const PhaseTotals tot = phase_sampler_totals();
    const uint64_t total = which ? tot.static_total : tot.native_total;
    int idx[64];
    int n = 0;
    // Insertion keeps earlier slots ahead of later ones with equal counts.
    for (int s = 0; s < int(PHASE_HOT_SLOTS); s++) {
        if (!t->addr[s]) continue;
        if (n == top && t->cnt[s] <= t->cnt[idx[n - 1]]) continue;
        int at = n < top ? n : top - 1;
        while (at > 0 && t->cnt[idx[at - 1]] < t->cnt[s]) {
            if (at < top) idx[at] = idx[at - 1];
            at--;
        }
        idx[at] = s;
        if (n < top) n++;
    }
    DebugListing l;
    debug_listing_begin(&l, 4000, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,"
                                  "\"hash_drops\":%llu,\"top\":[",
                        id, which ? "static" : "native", static_cast<unsigned long long>(total),
                        static_cast<unsigned long long>(t->drops));
    for (int i = 0; i < n; i++)
        if (!debug_listing_item(&l, "{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", t->addr[idx[i]],
                                static_cast<unsigned long long>(t->cnt[idx[i]]),
                                total ? double(t->cnt[idx[i]]) / double(total) : 0.0))
            break;
    debug_listing_end(&l, "}");
}

void handle_gcp_ring(int id, const char *line) {
    const uint64_t total = guest_cycle_profile_total(), oldest = guest_cycle_profile_oldest();
    GcpRecord first{}, last{};
    const bool ends = total && guest_cycle_profile_get(oldest, &first) && guest_cycle_profile_get(total - 1, &last);
    if (!ends) first = last = GcpRecord{};
    const int flo = json_get_int(line, "frame_lo", 0), fhi = json_get_int(line, "frame_hi", -1);
    const uint64_t frame_lo = flo < 0 ? 0 : uint64_t(flo), frame_hi = fhi < 0 ? 0xFFFFFFFFull : uint64_t(fhi);
    char common[320];
    std::snprintf(common, sizeof common,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), static_cast<unsigned long long>(total),
                  guest_cycle_profile_capacity(), first.frame, last.frame,
                  static_cast<unsigned long long>(first.cycle), static_cast<unsigned long long>(last.cycle));
    char path[512], err[320];
    if (!debug_client_path_arg(line, "path", "", path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    if (path[0]) {
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(path, frame_lo, frame_hi, &rows, &weight, err, sizeof err))
            return debug_server_send_error(id, err);
        return debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", common,
                                     static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weight));
    }
    char key[16];
    if (!json_get_str(line, "key", key, sizeof key) || !key[0]) return debug_server_send_fmt("{%s}", common);
    const int top = clamp_int(json_get_int(line, "top", 32), 1, 256);
    constexpr uint32_t kSlots = 16384;
    GcpGroup *g = static_cast<GcpGroup *>(std::calloc(kSlots, sizeof *g));
    if (!g) return debug_server_send_error(id, "oom");
    uint64_t rows = 0, weight = 0, drops = 0;
    for (uint64_t s = oldest; s < total; s++) {
        GcpRecord r;
        if (!guest_cycle_profile_get(s, &r) || r.frame < frame_lo || r.frame > frame_hi) continue;
        rows++;
        weight += r.weight;
        const uint32_t v = gcp_key(r, key[0]);
        const uint32_t h = (v / 4) * 0x9E3779B1u;
        bool placed = false;
        for (uint32_t p = 0; p < 64 && !placed; p++) {
            GcpGroup &e = g[(h + p) & (kSlots - 1)];
            if (!e.used) e = GcpGroup{v, 0, 1};
            if (e.value == v) {
                e.weight += r.weight;
                placed = true;
            }
        }
        if (!placed) drops += r.weight;
    }
    DebugListing l;
    debug_listing_begin(&l, size_t(top) * 96 + 1024,
                        "{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", common,
                        gcp_key_name(key[0]), static_cast<unsigned long long>(rows),
                        static_cast<unsigned long long>(weight), static_cast<unsigned long long>(drops));
    for (int i = 0; i < top; i++) {
        int best = -1;
        for (uint32_t s = 0; s < kSlots; s++)
            if (g[s].used && (best < 0 || g[s].weight > g[best].weight)) best = int(s);
        if (best < 0) break;
        if (!debug_listing_item(&l, "{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", g[best].value,
                                static_cast<unsigned long long>(g[best].weight),
                                weight ? double(g[best].weight) / double(weight) : 0.0))
            break;
        g[best].used = 0;
    }
    std::free(g);
    debug_listing_end(&l, "}");
}

void handle_starv_ring(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}", id);
}
