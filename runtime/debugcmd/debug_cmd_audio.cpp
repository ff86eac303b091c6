// SPU, audio and MDEC commands: the SPU's registers, voices, events and
// RAM (spu/spu_diag.h, spu/spu.h), the audio trace's taps and events
// (spu/audio_trace.h), the host output and the turbo-load sink
// (hostio/audio_out.h), and the MDEC's state and event trace
// (mdec/mdec.h). Failures of the sound commands use the key "err".
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/exceptions_diag.h"
#include "debugcmd/debug_cmd_args.h"
#include "debugcmd/debug_cmd_text.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "host/host_vblank.h"
#include "hostio/audio_out.h"
#include "mdec/mdec.h"
#include "sio/sio.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_diag.h"
#include "video/host_look.h"

namespace {

using ull = unsigned long long;

void send_err(int id, const char *what) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, what); }

// Kind 0 and kinds past the table read "?". The bound 5 is the table's last index and must move
// with it when a kind is added.
const char *spu_kind_name(unsigned k) {
    static const char *const n[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return k <= 5 ? n[k] : "?";
}

// Same scheme with 10 as the last index, so a kind of 11 is not looked up past the table.
const char *audio_kind_name(unsigned k) {
    static const char *const n[] = {"?",      "REG",   "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                    "UNMUTE", "CD_PUSH", "DMA",  "XA_ZERO", "SINK_DROP"};
    return k <= 10 ? n[k] : "?";
}

const char *mdec_kind_name(uint32_t k) {
    static const char *const n[] = {"unknown",       "reset",       "ctrl_write",    "cmd_begin",
                                    "cmd_done",      "decode_done", "dma_in_start",  "dma_in_end",
                                    "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
    return k <= 11 ? n[k] : "unknown";
}

// A base-0 number given as text or as a bare integer; def when absent.
int64_t arg_signed(const char *line, const char *key, int64_t def) {
    // Unlike the readers of debug_cmd_args.h, this one takes a sign and reports no error: text
    // that does not start with a number becomes def.
    char t[32];
    if (!json_get_str(line, key, t, sizeof t)) return def;
    char *end = nullptr;
    const long long v = std::strtoll(t, &end, 0);
    // end stays at t when strtoll found no number. Base 0 reads 0x10 as 16 and 010 as 8, and text
    // after the number is ignored: 12abc is 12.
    return end != t ? v : def;
}

} // namespace

// Joins two snapshots: ctrl to cd_underflow_frames come from spu_debug_info, pmon onward from
// spu_get_global_state.
void handle_spu_status(int id, const char *) {
    SpuDebugInfo i{};
    spu_debug_info(&i);
    SpuGlobalDebug g{};
    spu_get_global_state(&g);
    // The arguments must keep the order of the format. irq_flag is the low half of irq_state, and
    // reverb_on is bit 7 of the control register, so a spucnt of 0xC080 gives 1.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%u,\"peak\":%u,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,\"irq_addr\":"
        "\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\","
        "\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, i.spucnt, i.active_mask, i.main_vol_l, i.main_vol_r, i.cd_vol_l, i.cd_vol_r, i.key_on_count,
        static_cast<ull>(i.render_frames), static_cast<ull>(i.nonzero_frames), i.last_peak, i.peak, i.cd_frame_count,
        static_cast<ull>(i.cd_push_frames), static_cast<ull>(i.cd_overflow_frames),
        static_cast<ull>(i.cd_underflow_frames), g.pmon, g.non, g.eon, g.endx_latch, g.irq_state & 0xFFFFu,
        g.irq_address, (g.spucnt >> 7) & 1u, g.reverb_base, g.rev_cur, g.capture_pos, g.noise_lfsr, g.sweep_l_mask,
        g.sweep_r_mask, g.main_sweep);
}

// Reads the global registers once, then each of the 24 voices by its own call, and joins their
// JSON objects for one reply.
void handle_spu_voices(int id, const char *) {
    SpuGlobalDebug g{};
    spu_get_global_state(&g);
    std::string v;
    for (unsigned n = 0; n < 24; n++) {
        SpuVoiceDebug s{};
        spu_get_voice_state(n, &s);
        // snprintf cuts what does not fit, which would leave an unclosed object in the array, so a
        // member added below must still fit here.
        char b[640];
        // The comma goes before each voice but the first. start and repeat count 8-byte units, so
        // 0x0200 prints as 0x01000, while cur_addr and repeat_addr are printed unscaled. Two words
        // are packed: index_flags 0x0503 gives flags 0x03 and sample_idx 5, and env_pitch has the
        // envelope in its low half and the phase above it.
        std::snprintf(b, sizeof b,
                      "%s{\"v\":%u,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                      "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                      "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,"
                      "\"phase\":%u,\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                      n ? "," : "", n, s.active, s.vol_l, s.vol_r, s.pitch, s.start * 8u, s.repeat * 8u, s.adsr_lo,
                      s.adsr_hi, s.cur_addr, s.repeat_addr, s.index_flags & 0xFFu, s.index_flags >> 8,
                      s.env_pitch & 0xFFFFu, s.env_pitch >> 16, s.env_phase, s.cur_vol_l, s.cur_vol_r);
        v += b;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\","
                          "\"kon\":\"0x%06X\",\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":"
                          "\"0x%06X\",\"endx\":\"0x%06X\",\"active_mask\":\"0x%06X\",\"voices\":[%s]}",
                          id, g.spucnt, g.main_vol_l_reg, g.main_vol_r_reg, g.kon_latch, g.koff_latch, g.pmon, g.non,
                          g.eon, g.endx_latch, g.active_mask, v.c_str());
}

void handle_spu_events(int id, const char *line) {
    // Clamped as an int before the cast: -5 becomes 1, where casting first would ask for a huge
    // vector.
    const unsigned count = static_cast<unsigned>(clamp_int(json_get_int(line, "count", 256), 1, 4096));
    std::vector<SpuEvent> ev(count);
    const unsigned n = spu_event_get(ev.data(), count);
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                        static_cast<ull>(spu_event_total()), n);
    for (unsigned i = 0; i < n; i++) {
        const SpuEvent &e = ev[i];
        // The low byte of kind is the event and the bits above it the voice: 0x0501 prints as
        // KEYON with v 5. adsr has adsr_lo in its low half. A zero return ends the loop, so the
        // list can be shorter than the count already given in the header.
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":"
                                "\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\","
                                "\"vol_r\":\"0x%04X\"}",
                                static_cast<ull>(e.seq), e.frame, spu_kind_name(e.kind & 0xFFu), e.kind >> 8u, e.pitch,
                                e.value, e.adsr & 0xFFFFu, e.adsr >> 16, e.vol_l, e.vol_r))
            break;
    }
    // Runs after an early break too, so the JSON object is closed either way.
    debug_listing_end(&l, "}");
}

void handle_spu_events_reset(int id, const char *) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Without addr the dump starts at 0, the preset that arg_hex leaves alone when the key is absent.
void handle_spu_ram(int id, const char *line) {
    uint32_t addr = 0;
    const int r = arg_hex(line, "addr", &addr);
    if (r == ARG_BAD) return send_err(id, "addr is not a hexadecimal address");
    // The upper bound is the size of the buffer below; raised alone, it would let the read run
    // past that buffer.
    const unsigned len = static_cast<unsigned>(clamp_int(json_get_int(line, "len", 16), 1, 4096));
    uint8_t bytes[4096];
    // 0x7FFFF is the last byte of the 512 KiB SPU RAM. An address past it, such as 0x80000, is
    // answered with ok, len 0 and empty hex.
    const unsigned n = addr > 0x7FFFFu ? 0 : spu_ram_peek(addr, bytes, len);
    // len is the count spu_ram_peek returned, not the one asked for. The string from hex_upper
    // lives until this statement ends, so its pointer holds for the call.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, addr, n,
                          hex_upper(bytes, n).c_str());
}

// The audio trace's taps and counters, the host output's ring and the
// SPU's output queue.
void handle_audio_stats(int id, const char *) {
    AudioTraceStats t{};
    audio_trace_get_stats(&t);
    // Preset so that the reply prints defined values whatever psx_audio_out_stats fills in.
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, rate = 0;
    const int active = psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate);
    // Named by tap index: the order must match the arrays of AudioTraceStats and
    // audio_trace_tap_rate, which the loop reads with the same index.
    static const char *const kTaps[3] = {"spu_out", "cd_in", "host"};
    char taps[3][256];
    // Each tap is made a complete JSON object here, because the reply puts the three in its array
    // as plain text.
    for (unsigned i = 0; i < 3; i++)
        std::snprintf(taps[i], sizeof taps[i],
                      "{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%d}",
                      kTaps[i], static_cast<unsigned long long>(t.frames[i]),
                      static_cast<unsigned long long>(t.nonzero_frames[i]),
                      static_cast<unsigned long long>(t.loud_frames[i]), t.peak[i], audio_trace_tap_rate(i));
    // The reply has two members called underruns: the outer one is the audio trace's count, the
    // one inside "out" is the host output's.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"taps\":[%s,%s,%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
        "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
        "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
        "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},"
        "\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        id, taps[0], taps[1], taps[2], static_cast<unsigned long long>(t.pump_calls),
        static_cast<unsigned long long>(t.pump_skips), static_cast<unsigned long long>(t.underruns), t.queue_hiwater,
        t.queue_lowater, static_cast<unsigned long long>(t.mute_events),
        static_cast<unsigned long long>(t.unmute_events), static_cast<unsigned long long>(t.events), active,
        legacy ? "legacy-push" : "bridge-pull", rate, fill, target, static_cast<unsigned long long>(underruns),
        static_cast<unsigned long long>(overflows), correction, spu_output_available(),
        static_cast<unsigned long long>(spu_output_overflow_drops()));
}

// Works as handle_spu_events does, over the audio trace and up to 8192 entries.
void handle_audio_events(int id, const char *line) {
    const unsigned count = static_cast<unsigned>(clamp_int(json_get_int(line, "count", 256), 1, 8192));
    std::vector<AudioTraceEvent> ev(count);
    const unsigned n = audio_trace_events_get(ev.data(), count);
    DebugListing l;
    debug_listing_begin(&l, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                        static_cast<ull>(audio_trace_events_total()), n);
    for (unsigned i = 0; i < n; i++) {
        const AudioTraceEvent &e = ev[i];
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                                static_cast<ull>(e.number), static_cast<ull>(e.spu_frames), e.frame,
                                audio_kind_name(e.type), e.a, e.b))
            break;
    }
    debug_listing_end(&l, "}");
}

// The trace counts frames but keeps no samples, so the dump fails; the
// name is still checked as every client name is, and nothing is written.
void handle_audio_wav(int id, const char *line) {
    char path[512], err[256];
    if (!debug_client_path_arg(line, "path", "", path, sizeof path, err, sizeof err)) return send_err(id, err);
    if (!path[0]) return send_err(id, "missing path");
    const int tap = json_get_int(line, "tap", 0);
    const int64_t count = arg_signed(line, "count", 0);
    // Comes before the dump call, so a path refused here never reaches it.
    if (!debug_client_path_check(path, err, sizeof err)) return send_err(id, err);
    // A negative tap goes straight to the failure value, as the cast would make it a huge index. A
    // count outside 1 to 0xFFFFFFFE is passed as 0, like an absent one, so 0x100000005 is not cut
    // down to 5.
    const int64_t frames = tap < 0 ? -1
                                   : audio_trace_dump_wav(static_cast<unsigned>(tap), path,
                                                          count > 0 && count < 0xFFFFFFFFll
                                                              ? static_cast<uint32_t>(count)
                                                              : 0u);
    if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
    // A negative tap has already returned above, so the casts to unsigned keep its value.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          static_cast<long long>(frames), static_cast<unsigned>(audio_trace_tap_rate(tap)),
                          static_cast<ull>(audio_trace_tap_total(static_cast<unsigned>(tap))));
}

// Sets the switch when n is 0 or 1. Without n, or with another value, nothing changes and the
// command only reports the state.
void handle_turbo_audio_sink(int id, const char *line) {
    const int n = json_get_int(line, "n", -1);
    if (n == 0 || n == 1) host_frame().turbo_audio_sink_enabled = n;
    // enabled is the switch as it stands after the change; active and the discarded frames come
    // from the host audio status, so active can differ from enabled.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
                          host_frame().turbo_audio_sink_enabled, host_audio_status()->sink_active,
                          static_cast<ull>(host_audio_status()->sink_frames));
}

void handle_mdec_state(int id, const char *) {
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
        s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
        s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
        s.dma_in_words, s.dma_out_words, s.dma_read_underflows, static_cast<ull>(mdec_debug_get_event_total()));
}

void handle_mdec_trace(int id, const char *line) {
    const uint64_t total = mdec_debug_get_event_total();
    // The default window is the last 256 events: a total of 1000 gives 744 to 1000. With a total
    // of 100 the test gives 0, where the unsigned subtraction would wrap.
    uint64_t lo = total >= 256 ? total - 256 : 0, hi = total;
    // An absent bound keeps its default, since arg_u64 writes only on success. A malformed one is
    // answered by arg_refuse_num and ends the command before any listing begins.
    if (arg_refuse_num(id, arg_u64(line, "seq_lo", &lo), "seq_lo")) return;
    if (arg_refuse_num(id, arg_u64(line, "seq_hi", &hi), "seq_hi")) return;
    if (hi > total) hi = total;
    // The trace holds at most the last MDEC_TRACE_EVENTS events, so a seq_lo older than that is
    // moved up to the oldest one left.
    const uint64_t oldest = total >= MDEC_TRACE_EVENTS ? total - MDEC_TRACE_EVENTS : 0;
    if (lo < oldest) lo = oldest;
    const unsigned count = static_cast<unsigned>(clamp_int(json_get_int(line, "count", 256), 1, 4096));
    std::vector<MdecTraceEvent> ev(count);
    // The limits can leave lo at or above hi, as seq_lo 900 with seq_hi 800 does; then nothing is
    // copied and the listing is empty.
    const uint32_t c = lo < hi ? mdec_debug_copy_events(lo, hi, ev.data(), count) : 0;
    DebugListing l;
    // seq_lo and seq_hi are answered as limited above, not as asked, so the client sees which
    // window was used.
    debug_listing_begin(&l, 0,
                        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                        "\"entries\":[",
                        id, static_cast<ull>(total), static_cast<ull>(oldest), static_cast<ull>(lo),
                        static_cast<ull>(hi));
    for (uint32_t i = 0; i < c; i++) {
        const MdecTraceEvent &e = ev[i];
        if (!debug_listing_item(&l,
                                "{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":%u,\"command\":\"0x%08X\","
                                "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
                                "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
                                static_cast<ull>(e.seq), e.frame, mdec_kind_name(e.kind), e.value, e.command,
                                e.input_count, e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks,
                                e.blocks, e.stop_reason, e.underruns))
            break;
    }
    // The entry count goes in the tail because the loop can stop early, so it is known only now.
    debug_listing_end(&l, ",\"emitted\":%d}", l.items);
}

void handle_mdec_trace_clear(int id, const char *) {
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_fmv_state(int id, const char *) {
    int auto_skip = 0, no_xa_hold = 0;
    uint32_t table = 0, movie = 0;
    const char *path = nullptr;
    debug_get_fmv_config(&auto_skip, &table, &movie, &no_xa_hold, &path);
    char esc[1024];
    // Escaped because a backslash or a quote in the path would break the JSON text; a null path is
    // shown as (null).
    json_escape_string(esc, sizeof esc, path ? path : "(null)");
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    // mdec_decode_count comes from a call of its own, the macroblocks and DMA words from the
    // snapshot s.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,"
                          "\"fmv_skip_no_xa_hold\":%d,\"fmv_skip_total_table\":%u,\"fmv_skip_movie_id\":\"0x%08X\","
                          "\"mdec_decode_count\":%u,\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,"
                          "\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,"
                          "\"pad1\":\"0x%04X\"}",
                          id, esc, auto_skip, no_xa_hold, table, movie, mdec_get_decode_count(), s.decode_macroblocks,
                          s.dma_out_words, cdrom_xa_stream_active(),
                          static_cast<ull>(cdrom_get_dataready_fires()), static_cast<ull>(psx_exception_diag()->cdrom_deliveries),
                          sio_get_pad_buttons());
}
