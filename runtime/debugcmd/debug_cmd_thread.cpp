// Thread, restore, saved-register and probe trace commands. None of these
// traces has a recorder in this build (their hooks are empty, and the
// scheduler keeps no context ring), so the listings answer the empty
// shapes after checking their arguments, the statistics report the
// capacities, and the clears succeed (the developers' guide lists these
// inert commands).
#include "debugcmd/debug_handlers.h"

#include <initializer_list>

#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_server.h"

namespace {

constexpr unsigned kSregRing = 262144u;

void ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Every base-0 bound of a listing is read, so a bad one is refused.
bool numbers_ok(int id, const char *line, std::initializer_list<const char *> keys) {
    uint64_t v = 0;
    for (const char *k : keys)
        if (arg_refuse_num(id, arg_u64(line, k, &v), k)) return false;
    return true;
}

bool hex_ok(int id, const char *line, std::initializer_list<const char *> keys) {
    uint32_t v = 0;
    for (const char *k : keys)
        if (arg_refuse_hex(id, arg_hex(line, k, &v), k)) return false;
    return true;
}

} // namespace

void handle_thread_trace_clear(int id, const char *) { ok(id); }
void handle_restore_trace_clear(int id, const char *) { ok(id); }
void handle_sreg_trace_clear(int id, const char *) { ok(id); }
void handle_probe_clear(int id, const char *) { ok(id); }

void handle_sreg_trace_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":%u}", id, kSregRing);
}

void handle_thread_trace(int id, const char *line) {
    if (!numbers_ok(id, line, {"seq_lo", "frame_lo", "frame_hi", "kind", "current_tcb", "target_tcb", "tcb"})) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}", id);
}

void handle_thread_ctx_ring(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n", id);
}

void handle_restore_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_restore_trace_window(int id, const char *line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}", id,
        byte_seq);
}

void handle_sreg_trace_dump(int id, const char *line) {
    if (!numbers_ok(id, line, {"seq_lo", "frame_lo", "frame_hi"}) || !hex_ok(id, line, {"tcb", "func_lo", "func_hi"}))
        return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_sreg_trace_find(int id, const char *line) {
    if (!numbers_ok(id, line, {"frame_lo", "frame_hi"}) || !hex_ok(id, line, {"tcb"})) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_probe_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}\n");
}
