// Native overlay cache, autocompile and data-shard commands: thin
// wrappers over the overlay loader, its capture and autocapture, the code
// provider, the data shards and the kernel-code checks. Files go through
// the client-path helper, so a client's name stays inside the diagnostics
// output folder; the capture file keeps its fixed name.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/checksum.h"
#include "core/dirty_ram.h"
#include "core/exceptions_diag.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_client_path.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "diag/json_out.h"
#include "exec/code_provider.h"
#include "exec/data_shards.h"
#include "overlay/autocompile.h"
#include "overlay/loader_diag.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "overlay/overlay_shadow.h"

namespace {

// A service's JSON text in a buffer of the given size; output longer than
// the buffer is refused instead of sent cut.
void send_service_json(int id, const char *key, int size, int (*fill)(char *, int)) {
    char *text = static_cast<char *>(std::malloc(size_t(size)));
    if (!text) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    text[0] = '\0';
    const int n = fill(text, size);
    if (n >= size) {
        char m[64];
        std::snprintf(m, sizeof m, "%s is larger than %d bytes", key, size);
        debug_server_send_error(id, m);
    } else {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}\n", id, key, n > 0 ? text : "null");
    }
    std::free(text);
}

} // namespace

void handle_overlay_rescan(int id, const char *) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_overlay_capture_dump(int id, const char *) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%u}\n", id, overlay_capture_count());
}

void handle_overlay_native_on(int id, const char *) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char *) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_diff_on(int id, const char *) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char *) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_irq_suppress_on(int id, const char *) {
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_ratelimit(int id, const char *line) {
    int n = json_get_int(line, "n", 1);
    if (n < 1) n = 1;
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char *) {
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          static_cast<unsigned long long>(suppressed));
}

void handle_overlay_native_event_granularity(int id, const char *line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode))
        return debug_server_send_error(id, "missing mode (conservative|normal)");
    const bool conservative = std::strcmp(mode, "conservative") == 0;
    g_psx_clock.step_conservative = conservative ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          conservative ? "conservative" : "normal");
}

void handle_overlay_native_block(int id, const char *line) {
    uint32_t addr = 0;
    const int r = arg_hex(line, "addr", &addr);
    if (arg_refuse_hex(id, r, "addr")) return;
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    if (r == ARG_OK && overlay_loader_native_block_add(addr) < 0)
        return debug_server_send_error(id, "blocked list is full");
    uint32_t list[PSX_NATIVE_BLOCK_CAP];
    const int count = overlay_loader_native_block_list(list, PSX_NATIVE_BLOCK_CAP);
    DebugListing l;
    debug_listing_begin(&l, 1200, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
                        static_cast<unsigned long long>(overlay_loader_native_block_hits()));
    for (int i = 0; i < count && i < int(PSX_NATIVE_BLOCK_CAP); i++)
        if (!debug_listing_item(&l, "\"0x%08X\"", list[i])) break;
    debug_listing_end(&l, "}\n");
}

void handle_overlay_cps_probe(int id, const char *line) {
    uint32_t addr = 0;
    const int r = arg_hex(line, "addr", &addr);
    if (arg_refuse_hex(id, r, "addr")) return;
    if (r == ARG_OK) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, count = 0, found = 0;
    int32_t cand = 0, ranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &cand, &ranges, &matched, &outcome, &in_range);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%u,\"chosen_addr\":\"0x%08X\","
                          "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, pc, count, found, cand, ranges, in_range, matched, outcome);
}

void handle_overlay_candidates(int id, const char *line) {
    uint32_t pc = 0;
    const int r = arg_hex(line, "pc", &pc);
    if (arg_refuse_hex(id, r, "pc")) return;
    const int lazy = json_get_int(line, "lazy", 0);
    const int size = 65536;
    char *text = static_cast<char *>(std::malloc(size));
    if (!text) return debug_server_send_error(id, "oom");
    text[0] = '\0';
    const int n = r != ARG_OK  ? overlay_loader_dump_candidates(text, size)
                  : lazy != 0 ? overlay_loader_dump_lazy_at(pc, text, size)
                              : overlay_loader_dump_candidates_at(pc, text, size);
    if (n >= size)
        debug_server_send_error(id, "candidates are larger than 65536 bytes");
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, n > 0 ? text : "null");
    std::free(text);
}

void handle_overlay_shadow_dump(int id, const char *) {
    send_service_json(id, "shadow", 256 * 1024, overlay_loader_dump_shadow);
}

void handle_overlay_shadow_detail(int id, const char *) {
    send_service_json(id, "detail", 8192, overlay_loader_dump_shadow_detail);
}

void handle_overlay_native_ring(int id, const char *) {
    send_service_json(id, "ring", 2 * 1024 * 1024, overlay_loader_dump_native_ring);
}

void handle_overlay_fp_dump(int id, const char *line) {
    char path[512], err[320];
    if (!debug_client_path_arg(line, "path", "overlay_fp.json", path, sizeof path, err, sizeof err))
        return debug_server_send_error(id, err);
    const uint32_t n = overlay_loader_write_fp_file_to(path, debug_client_path_publish);
    if (n == 0xFFFFFFFFu) {
        char m[600];
        std::snprintf(m, sizeof m, "cannot write %s", path);
        return debug_server_send_error(id, m);
    }
    char file[1100];
    json_escape_string(file, sizeof file, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%u}\n", id, file, n);
}

void handle_overlay_static_entries(int id, const char *) {
    debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void handle_overlay_loader_status(int id, const char *) {
    int active = 0, regions = 0, copied = 0, found = 0;
    int32_t valid = 0;
    char cache_dir[512], game_id[64];
    uint32_t checked[8], last_crc = 0;
    overlay_loader_get_status(&active, &valid, &regions, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                              checked, 8, &copied, &last_crc, &found);
    char dir[767], msg[511], gid[200];
    json_escape_string(dir, sizeof dir, cache_dir);
    json_escape_string(msg, sizeof msg, overlay_loader_last_msg());
    json_escape_string(gid, sizeof gid, game_id);
    char list[8 * 13 + 16] = "";
    size_t at = 0;
    for (int i = 0; i < copied; i++)
        at += static_cast<size_t>(
            std::snprintf(list + at, sizeof list - at, "%s\"0x%08X\"", i ? "," : "", checked[i]));
    int32_t loads = 0, modules2 = 0;
    uint64_t inval = 0, no_manifest = 0, native = 0, interp = 0, stale = 0;
    uint32_t wpc = 0, waddr = 0, wsize = 0, reval = 0;
    overlay_loader_get_counters(&loads, &inval, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wsize,
                                &modules2, &reval);
    int32_t r0_valid = 0, r0_fn_lo = 0, r0_fn_hi = 0;
    uint32_t r0_writes = 0, r0_crc = 0, reval_attempts = 0, reval_miss = 0, reval_crc = 0;
    overlay_loader_get_reload_debug(&r0_valid, &r0_writes, &r0_fn_lo, &r0_fn_hi, &r0_crc, &reval_attempts,
                                    &reval_miss, &reval_crc);
    PsxDeliveryDiag irq{};
    psx_interrupt_delivery_diag(&irq);
    uint64_t ci[6] = {};
    overlay_loader_get_ci_skip_diag(&ci[0], &ci[1], &ci[2], &ci[3], &ci[4], &ci[5]);
    int32_t warm_loaded = 0, warm_pending = 0;
    overlay_image_warm_counts(&warm_loaded, &warm_pending);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"%s%s%s,\"regions\":%d,"
        "\"loads\":%d,\"invalidations\":%llu,\"revalidations\":%u,\"unregistered_funcs\":%llu,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u,\"r0_valid\":%d,"
        "\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":%d,\"r0_fn_hi\":%d,\"r0_crc_live\":\"0x%08X\","
        "\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,"
        "\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,\"lazy_manifest_overflow\":%d,"
        "\"candidate_overflow\":%llu,\"pair_aliases\":%llu,\"segment_alias_interp\":%llu,\"segment_native\":%llu,"
        "\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,"
        "\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%u,"
        "\"image_warm_loaded\":%d,\"image_warm_pending\":%d}\n",
        id, active, valid, regions, last_crc, found, dir, gid, msg, copied ? ",\"checked\":[" : "", list,
        copied ? "]" : "", modules2, loads, static_cast<unsigned long long>(inval), reval,
        static_cast<unsigned long long>(no_manifest), static_cast<unsigned long long>(native),
        static_cast<unsigned long long>(interp), static_cast<unsigned long long>(stale), wpc, waddr, wsize,
        r0_valid, r0_writes, r0_fn_lo, r0_fn_hi, r0_crc, reval_attempts, reval_miss, reval_crc,
        static_cast<unsigned long long>(overlay_loader_gen_fastpath()), overlay_loader_range_link_count(),
        overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
        overlay_loader_lazy_manifest_overflow(), static_cast<unsigned long long>(overlay_loader_candidate_overflow()),
        static_cast<unsigned long long>(overlay_loader_pair_aliases()),
        static_cast<unsigned long long>(overlay_loader_segment_alias_interp()),
        static_cast<unsigned long long>(overlay_loader_segment_native()),
        static_cast<unsigned long long>(irq.need_defer), static_cast<unsigned long long>(irq.need_irq),
        static_cast<unsigned long long>(irq.skip_none), static_cast<unsigned long long>(irq.skip_sr),
        static_cast<unsigned long long>(irq.skip_cooldown), static_cast<unsigned long long>(irq.skip_nested),
        static_cast<unsigned long long>(ci[0]), static_cast<unsigned long long>(ci[1]),
        static_cast<unsigned long long>(ci[2]), static_cast<unsigned long long>(ci[3]),
        static_cast<unsigned long long>(ci[4]), static_cast<unsigned long long>(ci[5]),
        overlay_loader_call_unit_depth(), warm_loaded, warm_pending);
}

// Every run of dirty pages from the start page on becomes one file named
// by its checksum inside the client's folder (below the output folder).
void handle_overlay_dump(int id, const char *line) {
    uint32_t lo = 0x98000;
    if (arg_refuse_num(id, arg_u32(line, "lo", &lo), "lo")) return;
    char dir[512], err[320];
    if (!debug_client_path_arg(line, "dir", "overlays", dir, sizeof dir, err, sizeof err))
        return debug_server_send_error(id, err);
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32u;
    const uint32_t ram_pages = PSX_RAM_BUFFER_BYTES / 4096u;
    const auto dirty = [](uint32_t p) { return (dirty_ram_get_bitmap_word(p / 32) >> (p % 32)) & 1u; };
    // The folder is checked once, before any page is looked at, so a name
    // that leaves the output folder writes nothing.
    char probe[600];
    std::snprintf(probe, sizeof probe, "%s/x", dir);
    if (!debug_client_path_check(probe, err, sizeof err)) return debug_server_send_error(id, err);
    DebugListing l;
    debug_listing_begin(&l, 65536, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    for (uint32_t p = lo >> 12; ram && p < pages && p < ram_pages;) {
        if (!dirty(p)) {
            p++;
            continue;
        }
        uint32_t end = p;
        while (end < pages && end < ram_pages && dirty(end)) end++;
        const uint32_t size = (end - p) * 4096u;
        const uint32_t crc = crc32_compute(ram + size_t(p) * 4096u, size);
        char name[600];
        std::snprintf(name, sizeof name, "%s/%08X.bin", dir, crc);
        // Listed first, so no file is written that the reply leaves out;
        // a region whose file could not be written says so instead.
        if (!debug_listing_item(&l, "{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%08X.bin\"}",
                                p * 4096u, size, crc, crc))
            break;
        if (!debug_client_path_publish(name, ram + size_t(p) * 4096u, size, err, sizeof err)) {
            std::fprintf(stderr, "quorvalen: overlay_dump: %s\n", err);
            debug_listing_take_back(&l);
            debug_listing_item(&l, "{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"written\":false}",
                               p * 4096u, size, crc);
        }
        p = end;
    }
    debug_listing_end(&l, "}\n");
}

// Only the active code provider's own request: the runtime compiler's jobs.
void handle_autocompile_run(int id, const char *) {
    const CodeProvider *p = code_provider_active();
    const int started = p && p->request ? p->request() : 0;
    char name[128];
    json_escape_string(name, sizeof name, p && p->name ? p->name : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

void handle_autocompile_status(int id, const char *) {
    uint32_t enabled = 0, triggers = 0, backoff = 0, futile = 0, armed = 0, pending = 0, attempts = 0, ppending = 0,
             pattempts = 0;
    uint64_t last = 0;
    int32_t write_state = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &last);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&armed, &write_state, &pending, &attempts, &ppending, &pattempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096];
    const int n = autocompile_status_json(compile, sizeof compile);
    char gate[128];
    json_escape_string(gate, sizeof gate, overlay_autocapture_gate_name());
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%u,\"triggers\":%u,\"last_pressure\":%llu,"
        "\"futile_skips\":%u,\"backoff_mult\":%u,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,"
        "\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%u,\"write_state\":%d,\"write_job_pending\":%u,"
        "\"write_job_attempts\":%u,\"provider_pending\":%u,\"provider_attempts\":%u},\"compile\":%s}\n",
        id, enabled, triggers, static_cast<unsigned long long>(last), futile, backoff,
        static_cast<unsigned long long>(overlay_autocapture_last_insns_delta()), enabled && since > 30000 ? 1 : 0,
        gate, static_cast<unsigned long long>(since), armed, write_state, pending, attempts, ppending, pattempts,
        n > 0 && n < int(sizeof compile) ? compile : "null");
}

void handle_data_shards(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[1024];
    const int n = ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, n > 0 ? "," : "", n > 0 ? stats : "");
}

void handle_kernel_bless(int id, const char *) {
    uint64_t s[8] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, static_cast<unsigned long long>(s[0]), static_cast<unsigned long long>(s[1]),
                          static_cast<unsigned long long>(s[2]), static_cast<unsigned long long>(s[3]),
                          static_cast<unsigned long long>(s[4]), static_cast<unsigned long long>(s[5]),
                          static_cast<unsigned long long>(s[6]), static_cast<unsigned long long>(s[7]));
}
