// DMA, interrupt and timer commands: the DMA controller's registers, list
// walk, hold ring and trace (core/dma_diag.h), the interrupt controller
// and exception statistics (core/exceptions_diag.h), the I_MASK and
// watched-word traces (core/memory_diag.h), the stack-domain ring
// (diag/fntrace.h), the root counters, the next-event countdowns and the
// VBlank rate.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <string>

#include "core/dma.h"
#include "core/dma_diag.h"
#include "core/exceptions_diag.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_diag.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "cdrom/cdrom.h"
#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "gpu/psx_video_timing.h"
#include "psx_cpu.h"
#include "sio/sio.h"

namespace {

using ull = unsigned long long;

bool frame_in(uint32_t frame, int lo, int hi) {
    return !(lo >= 0 && frame < static_cast<uint32_t>(lo)) && !(hi >= 0 && frame > static_cast<uint32_t>(hi));
}

uint64_t min3(uint64_t a, uint64_t b, uint64_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

const char *dma_kind_name(uint32_t k) {
    switch (k) {
    case DMA_TRACE_START: return "start";
    case DMA_TRACE_COMPLETE: return "complete";
    case DMA_TRACE_DICR: return "write";
    case DMA_TRACE_CANCEL: return "cancel";
    default: return "unknown";
    }
}

// Remaining words of the channels that move in steps (MDEC in and out,
// CD-ROM); the others finish in one go.
uint32_t remaining_words(const DmaDebugState &s, int ch) {
    const DmaAsyncRecord *r = ch == 0 ? &s.mdec_in : ch == 1 ? &s.mdec_out : ch == 3 ? &s.cdrom : nullptr;
    return r && r->active ? r->remaining : 0;
}

const char *const kSources[12] = {"vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1",
                                  "tmr2",   "sio0", "sio1",  "spu", "lightpen", "sw"};

} // namespace

void handle_dma_state(int id, const char *) {
    DmaDebugState s{};
    dma_debug_get_state(&s);
    DmaGpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    std::string ch;
    char t[320];
    for (int c = 0; c < DMA_CHANNELS; c++) {
        std::snprintf(t, sizeof t,
                      "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                      "\"remaining_words\":%u,\"cycles_accum\":%u,\"initiator_pc\":\"0x%08X\"}",
                      c ? "," : "", c, s.madr[c], s.bcr[c], s.chcr[c], (s.chcr[c] >> 24) & 1u, remaining_words(s, c),
                      s.delayed[c].pending ? s.delayed[c].cycles_left : 0u, s.initiator_pc[c]);
        ch += t;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[%s],\"gpu_ot\":{\"starts\":%llu,"
        "\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"cut\":%llu,\"nodes_last\":%u,\"nodes_max\":%u,"
        "\"words_last\":%u,\"words_max\":%u,\"nodes_total\":%llu,\"words_total\":%llu,\"active\":%u},"
        "\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%llu,\"initiator_pc\":"
        "\"0x%08X\"},\"gpu_ot_cancels\":[]}",
        id, s.dpcr, dma_get_dicr(), ch.c_str(), static_cast<ull>(ot.walks), static_cast<ull>(ot.restarts_ignored),
        static_cast<ull>(ot.walks_completed), static_cast<ull>(ot.walks_cancelled), static_cast<ull>(ot.walks_cut),
        s.walker.nodes, ot.max_nodes, s.walker.words, ot.max_words, static_cast<ull>(ot.nodes),
        static_cast<ull>(ot.words), s.walker.active, static_cast<ull>(ot.chcr_reads), static_cast<ull>(ot.chcr_polls),
        static_cast<ull>(ot.walks_cancelled), s.initiator_pc[2]);
}

void handle_dma_hold_stats(int id, const char *) {
    DmaGpuHoldStats h{};
    dma_debug_get_gpu_hold(&h, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,"
                          "\"held_cycles_max\":%llu,\"host_us\":%llu,\"host_us_max\":%llu,\"stalled\":%llu,"
                          "\"not_held\":%llu,\"render_pass\":%llu}",
                          id, static_cast<ull>(s_frame_count), static_cast<ull>(h.holds),
                          static_cast<ull>(h.cycles_total), static_cast<ull>(h.cycles_max),
                          static_cast<ull>(h.host_us_total), static_cast<ull>(h.host_us_max),
                          static_cast<ull>(h.stalled), static_cast<ull>(h.not_held), static_cast<ull>(h.render_pass));
}

void handle_dma_hold_ring(int id, const char *line) {
    const uint64_t count = static_cast<uint64_t>(clamp_int(json_get_int(line, "count", 256), 1, DMA_HOLD_RING_LEN));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    uint64_t total = 0;
    const DmaGpuHoldRecord *ring = dma_debug_get_gpu_hold(nullptr, &total);
    const uint64_t n = min3(count, total, DMA_HOLD_RING_LEN);
    DebugListing l;
    debug_listing_begin(&l, size_t(n) * 260 + 256, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                        static_cast<ull>(total));
    for (uint64_t seq = total - n; ring && seq < total; seq++) {
        const DmaGpuHoldRecord &r = ring[seq % DMA_HOLD_RING_LEN];
        if (!frame_in(r.frame, lo, hi)) continue;
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%llu,\"words\":%u,"
                                "\"nodes\":%u,\"host_us\":%llu,\"madr\":\"0x%08X\",\"still_active\":%u}",
                                static_cast<ull>(seq), static_cast<ull>(r.start_cycle), r.frame,
                                static_cast<ull>(r.cycles), r.words, r.nodes, static_cast<ull>(r.host_us), r.start,
                                r.finished ? 0u : 1u))
            break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_dma_trace_dump(int id, const char *line) {
    const uint64_t count = static_cast<uint64_t>(clamp_int(json_get_int(line, "count", 256), 1, DMA_TRACE_LEN));
    uint64_t total = 0;
    const DmaTraceRecord *ring = dma_debug_get_trace(&total);
    const uint64_t oldest = total >= DMA_TRACE_LEN ? total - DMA_TRACE_LEN : 0;
    uint64_t start = count >= total ? 0 : total - count;
    if (start < oldest) start = oldest;
    DebugListing l;
    debug_listing_begin(&l, size_t(count) * 512 + 256,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                        static_cast<ull>(total), static_cast<ull>(oldest));
    for (uint64_t seq = start; ring && seq < total; seq++) {
        const DmaTraceRecord &r = ring[seq % DMA_TRACE_LEN];
        if (r.seq != seq) continue;
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"ch\":%d,\"value\":\"0x%08X\",\"madr\":"
                                "\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr\":"
                                "\"0x%08X\",\"pc\":\"0x%08X\"}",
                                static_cast<ull>(r.seq), static_cast<ull>(r.cycle), dma_kind_name(r.kind), r.channel,
                                r.value, r.madr, r.bcr, r.chcr, r.dpcr, r.dicr, r.pc))
            break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_dma_trace_clear(int id, const char *) {
    dma_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_irq_state(int id, const char *) {
    const uint32_t st = memory_get_i_stat(), mask = memory_get_i_mask();
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":"
                          "\"0x%08X\"}",
                          id, st, mask, st & mask, sr, sr & 1u, (sr >> 10) & 1u, (sr >> 22) & 1u, dma_get_dpcr(),
                          dma_get_dicr());
}

void handle_irq_exc_stats(int id, const char *) {
    uint64_t n[PSX_EXC_SOURCES], cyc[PSX_EXC_SOURCES];
    psx_exception_source_stats(n, cyc);
    std::string src;
    char t[96];
    for (int i = 0; i < 12; i++) {
        std::snprintf(t, sizeof t, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kSources[i],
                      static_cast<ull>(i < PSX_EXC_SOURCES ? n[i] : 0), static_cast<ull>(i < PSX_EXC_SOURCES ? cyc[i] : 0));
        src += t;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
                          "\"exc_cycles\":%llu,\"src\":{%s}}",
                          id, static_cast<ull>(psx_get_cycle_count()), static_cast<ull>(s_frame_count),
                          static_cast<ull>(psx_exception_diag()->irqctx_seq), static_cast<ull>(psx_exception_diag()->exits_total),
                          static_cast<ull>(psx_exception_diag()->cycles_total), src.c_str());
}

void handle_irqctx_ring(int id, const char *line) {
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const uint64_t count = static_cast<uint64_t>(clamp_int(json_get_int(line, "count", 128), 1, PSX_IRQCTX_RING_LEN));
    const uint64_t total = psx_exception_diag()->irqctx_seq;
    const uint64_t n = min3(count, total, PSX_IRQCTX_RING_LEN);
    DebugListing l;
    debug_listing_begin(&l, size_t(n) * 800 + 512, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                        static_cast<ull>(total));
    for (uint64_t seq = total - n; seq < total; seq++) {
        const PsxIrqCtx &r = psx_exception_diag()->irqctx_ring[seq % PSX_IRQCTX_RING_LEN];
        if (!frame_in(static_cast<uint32_t>(r.frame), lo, hi)) continue;
        if (!debug_listing_item(
                &l,
                "{\"seq\":%llu,\"cycle\":%llu,\"frame\":%llu,\"vblank\":%u,\"tcb\":\"0x%08X\",\"cdrom_dma\":%llu,"
                "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
                "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
                "\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%llu}",
                static_cast<ull>(r.seq), static_cast<ull>(r.entry_cycle), static_cast<ull>(r.frame),
                static_cast<uint32_t>(r.vblank_dma >> 32), static_cast<uint32_t>(r.tcb),
                static_cast<ull>(r.cdrom_dma), static_cast<int32_t>(r.vblank_dma), static_cast<uint32_t>(r.mask_sr),
                static_cast<uint32_t>(r.i_stat), static_cast<uint32_t>(r.mask_sr >> 32),
                static_cast<uint32_t>(r.resume_epc >> 32), static_cast<uint32_t>(r.resume_epc),
                static_cast<uint32_t>(r.decision >> 8), static_cast<uint32_t>(r.decision & 0xFF),
                static_cast<uint32_t>((r.decision >> 48) & 1), static_cast<uint32_t>((r.decision >> 40) & 1),
                static_cast<uint32_t>(r.v0 >> 32), static_cast<uint32_t>(r.v0), static_cast<uint32_t>(r.v1 >> 32),
                static_cast<uint32_t>(r.v1), static_cast<uint32_t>(r.restores_sp_site >> 48),
                static_cast<uint32_t>(r.restores_sp_site), static_cast<uint32_t>((r.restores_sp_site >> 32) & 0xFFFF),
                static_cast<ull>(r.exit_cycle)))
            break;
    }
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_imask_trace(int id, const char *line) {
    const int count = json_get_int(line, "count", 64);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    uint32_t next = 0, total = 0;
    const PsxImaskTraceRecord *ring = memory_get_imask_trace(&next, &total);
    uint32_t n = count < 1 ? 1 : static_cast<uint32_t>(count);
    if (n > total) n = total;
    if (n > PSX_IMASK_TRACE_LEN) n = PSX_IMASK_TRACE_LEN;
    DebugListing l;
    debug_listing_begin(&l, 0,
                        "{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%u,\"count\":%u,"
                        "\"entries\":[",
                        id, memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(), total, n);
    for (uint32_t i = 0; ring && i < n; i++) {
        const PsxImaskTraceRecord &r = ring[(next + PSX_IMASK_TRACE_LEN - n + i) % PSX_IMASK_TRACE_LEN];
        if (only_b7c && !r.bit7_cleared) continue;
        if (!debug_listing_item(&l,
                                "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,"
                                "\"b7s\":%u,\"b7c\":%u,\"exc\":%u}",
                                r.old_mask, r.new_mask, r.func_addr, r.store_pc, r.width_bits, r.bit7_set,
                                r.bit7_cleared, r.in_exception))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_d44_ring(int id, const char *) {
    const uint64_t total = memory_diag()->store_watch_seq;
    const uint64_t n = total < PSX_STORE_WATCH_LEN ? total : PSX_STORE_WATCH_LEN;
    DebugListing l;
    debug_listing_begin(&l, 7935, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, static_cast<ull>(total));
    for (uint64_t seq = total - n; seq < total; seq++) {
        const PsxStoreWatchRecord &r = memory_diag()->store_watch[seq % PSX_STORE_WATCH_LEN];
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":"
                                "\"0x%08X\",\"dma_depth\":%d,\"dma_ch\":%u,\"dma_madr\":\"0x%08X\",\"dma_bcr\":"
                                "\"0x%08X\"}",
                                static_cast<ull>(r.seq), r.frame, r.old_value, r.new_value, r.store_pc, r.dma_depth,
                                r.dma_channel, r.dma_madr, r.dma_bcr))
            break;
    }
    debug_listing_end(&l, "}");
}

void handle_sp_ring(int id, const char *line) {
    const uint64_t count = static_cast<uint64_t>(clamp_int(json_get_int(line, "count", 64), 1, PSX_SPDOM_LEN));
    uint64_t total = 0;
    const PsxSpDomainEntry *ring = fntrace_spdom_ring(&total);
    const uint64_t n = min3(count, total, PSX_SPDOM_LEN);
    DebugListing l;
    debug_listing_begin(&l, size_t(n) * 200 + 256, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                        static_cast<ull>(total));
    for (uint64_t seq = total - n; seq < total; seq++) {
        const PsxSpDomainEntry &r = ring[seq % PSX_SPDOM_LEN];
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                                "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                                static_cast<ull>(r.seq), static_cast<ull>(r.cycle), r.frame, r.prev_sp, r.new_sp,
                                r.target, r.ra, r.thread))
            break;
    }
    debug_listing_end(&l, "}");
}

// No chain recorder exists: the walk of linked lists is counted in
// dma_state's gpu_ot instead.
void handle_chain_trace(int id, const char *line) {
    (void)json_get_int(line, "count", 200);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_timers_state(int id, const char *) {
    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], remainders[3];
    timers_get_snapshot(counters, modes, targets, toggles, remainders);
    std::string t;
    char b[200];
    for (int i = 0; i < 3; i++) {
        uint64_t irqs = 0;
        timers_get_debug(i, nullptr, nullptr, nullptr, &irqs);
        std::snprintf(b, sizeof b,
                      "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%u,\"frac\":%u,"
                      "\"irqs\":%llu}",
                      i ? "," : "", i, counters[i], modes[i], targets[i], toggles[i], remainders[i],
                      static_cast<ull>(irqs));
        t += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"timers\":[%s]}", id, t.c_str());
}

void handle_cycles_to_next_event(int id, const char *) {
    const uint32_t mask = memory_get_i_mask();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, memory_get_i_stat(), mask, cycles_to_next_event(), timers_cycles_to_irq(mask),
                          cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_vblank_rate(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
        "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%d,\"video_standard\":\"%s\","
        "\"vblank_cycles\":%u,\"hblank_cycles\":%u,\"lines_per_frame\":%u,"
        "\"video_standard_changes\":%d,\"frame\":%llu}",
        id, static_cast<ull>(interrupts_diag()->vblank_raises), static_cast<ull>(psx_exception_diag()->vblank_deliveries),
        static_cast<ull>(gpu_pollhack_vblank_count()), g_gpu_split.doff_min_last, g_gpu_split.doff_max_last,
        g_gpu_split.doff_cnt_last, psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
        g_psx_lines_per_frame, psx_video_timing_generation(), static_cast<ull>(s_frame_count));
}
