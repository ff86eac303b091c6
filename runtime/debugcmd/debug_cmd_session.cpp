// Session control, save-state, menu and pacing commands: liveness and the
// end of the process, slot requests through the same request functions the
// hotkeys use, the save-state, rewind and menu state, debug turbo, idle
// skipping, the vertical-sync query shortcut and the netplay status.
#include "debugcmd/debug_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/idle_skip.h"
#include "debugcmd/debug_cmd_out.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/vsync_hle.h"
#include "host/menu_host.h"
#include "mods/mod_runtime.h"
#include "netplay/netplay_neutral.h"
#include "savestate/game_options_persist.h"
#include "savestate/host_menus.h"
#include "savestate/rewind.h"
#include "savestate/savestate_slots.h"

namespace {

// The highest slot is itself valid, so a slot runs from 0 to 11 and twelve can be addressed.
constexpr int kLastSlot = 11;

// Gives the bare JSON words for a %s in the reply formats; every nonzero value counts as true.
const char *tf(int v) { return v ? "true" : "false"; }

} // namespace

// Reached by the bare word ping: a quoted "ping" command is answered by the
// I/O thread without waiting for the emulation thread.
void handle_ping(int id, const char *) {
    // The casts make each 64-bit counter match %llu whatever type the platform uses for it;
    // without them the variadic call could read its arguments wrongly.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
                          "\"dispatch_miss_unique\":%u,\"segment_miss_total\":%llu}",
                          id, static_cast<unsigned long long>(s_frame_count),
                          static_cast<unsigned long long>(debug_hooks()->unknown.seq), debug_hooks()->unknown.unique_count,
                          static_cast<unsigned long long>(psx_segment_miss_total()));
}

// The reply goes out first; the server then runs the host's orderly end
// (origin "tcp_quit", cards written, exit 0) once the client has it.
void handle_quit(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_request_quit();
}

// This handler and the next three only send an error that names what to use instead. They read
// nothing from the line and leave the emulation as it is.
void handle_pause(int id, const char *) {
    debug_server_send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
                                "etc.) instead of synthesizing a snapshot");
}
void handle_continue(int id, const char *) {
    debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}
void handle_step(int id, const char *) {
    debug_server_send_error(id, "step is removed; query a ring buffer over the window of interest instead of "
                                "advancing N frames synchronously");
}
void handle_run_to_frame(int id, const char *) {
    debug_server_send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame "
                                "ring buffer instead");
}
// Kept in the table for old clients: the answer says there is nothing
// behind it, so no client waits for a reply that never comes.
void handle_synth_recurse(int id, const char *) {
    debug_server_send_error(id, "synth_recurse is removed; nothing runs");
}

// Checks the slot first and then the op, so a request with both wrong hears about the slot. An ok
// reply says that the request was accepted; it goes out straight after the request function
// returns.
void handle_savestate(int id, const char *line) {
    // The default of -1 lets one test catch both an absent slot and a negative one, and both are
    // answered as missing.
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) return debug_server_send_error(id, "missing slot");
    // The message always fits its 64 bytes: the largest int gives "slot 2147483647 out of range
    // (0..11)", which is 36 characters.
    if (slot > kLastSlot) {
        char m[64];
        std::snprintf(m, sizeof m, "slot %d out of range (0..%d)", slot, kLastSlot);
        return debug_server_send_error(id, m);
    }
    char op[16];
    size_t needed = 0;
    if (!json_get_str_n(line, "op", op, sizeof op, &needed)) return debug_server_send_error(id, "missing op");
    // A text that did not fit the buffer must not match on its cut-off front, so the needed length
    // is tested before the compare. The 16 bytes hold up to 15 characters and the terminator.
    const bool save = needed < sizeof op && std::strcmp(op, "save") == 0;
    const bool load = needed < sizeof op && std::strcmp(op, "load") == 0;
    if (!save && !load) return debug_server_send_error(id, "op must be save|load");
    int r = 0;
    // In a netplay session the request goes through the netplay layer instead of straight to the
    // slots, and a guest is turned away before anything is requested. Outside a session the local
    // request functions are used.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host()) return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
        r = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        r = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    if (!r)
        return debug_server_send_error(
            id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    // The op can be printed without escaping because only the exact words save and load reach this
    // line.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_savestate_status(int id, const char *) {
    // The report is a run of JSON members for send_members. If it cannot be written, the text is
    // cut back to empty so that no half-written members reach the reply.
    char text[256];
    text[0] = '\0';
    if (savestate_status_json(text, sizeof text) <= 0) text[0] = '\0';
    send_members(id, text);
}

void handle_snapshot_status(int id, const char *) {
    // The address is read once and used both for the printed pc and for the safe test, so the two
    // fields of one reply speak of the same place.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
                          "\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, tf(psx_mod_function_entry_active()), psx_snapshot_host_call_depth(),
                          psx_irq_resume_context_snapshot_site(), pc,
                          tf(psx_irq_resume_context_snapshot_safe_at(pc)));
}

void handle_rewind_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%d}", id,
                          tf(psx_rewind_enabled()), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()),
                          psx_rewind_snap_count());
}

void handle_overlay_status(int id, const char *) {
    // The three values start at 0, so the reply has defined contents even for one the menu leaves
    // untouched.
    int open = 0, slot = 0, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
                          "\"rewind_open\":%s,\"rewind_blocked\":%s}",
                          id, tf(open), slot, tf(unavailable), tf(psx_rewind_is_open()),
                          tf(psx_rewind_title_blocked()));
}

// Publishes the picture of the save-state or rewind panel. The checks run from cheap to costly:
// both fields present, then a known panel name, then a usable path, and only then is the picture
// asked for.
void handle_overlay_image(int id, const char *line) {
    char panel[32];
    size_t needed = 0;
    const bool have_panel = json_get_str_n(line, "panel", panel, sizeof panel, &needed) != nullptr;
    // The probe only shows that a path was given, and its contents are dropped. client_path reads
    // the name again into the full-size buffer.
    char probe[8];
    if (!have_panel || !json_get_str(line, "path", probe, sizeof probe))
        return debug_server_send_error(id, "panel and path required");
    const bool saves = needed < sizeof panel && std::strcmp(panel, "save_states") == 0;
    const bool rewind = needed < sizeof panel && std::strcmp(panel, "rewind") == 0;
    if (!saves && !rewind) return debug_server_send_error(id, "panel must be save_states or rewind");
    char path[512];
    if (!client_path(id, line, "path", "", path)) return;
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    // The pixels stay with the menu that supplied them: this handler only borrows the pointer and
    // does not free it.
    const int shown = saves ? psx_savestate_menu_overlay_image(&pixels, &w, &h) : psx_rewind_overlay_image(&pixels, &w, &h);
    // Each side must lie in 1..2048, so at most 4194304 pixels go on to the writer. A size outside
    // that gets the same answer as a closed panel.
    if (!shown || !pixels || w < 1 || w > 2048 || h < 1 || h > 2048)
        return debug_server_send_error(id, "overlay is not open");
    // A false result ends the handler without a second reply; the error text for a failed
    // allocation is handed to publish_argb for that purpose.
    if (publish_argb(id, path, pixels, w, h, static_cast<size_t>(w), "overlay allocation failed"))
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_turbo(int id, const char *line) {
    // Takes "enabled" first and falls back to "on" when that is absent or negative, so {"on":1}
    // works as well as {"enabled":1}.
    int v = json_get_int(line, "enabled", -1);
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return debug_server_send_error(id, "missing enabled");
    // Any positive number is stored as 1, so 5 turns turbo on and reads back as 1 here and in
    // handle_turbo_state.
    debug_hooks()->input.turbo_enabled = v ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_hooks()->input.turbo_enabled);
}

void handle_turbo_state(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_hooks()->input.turbo_enabled);
}

void handle_idle_skip(int id, const char *line) {
    // Only 0 and 1 change the setting; an absent or other value makes this a plain query. The
    // change comes before the reads below, so the reply shows the new setting.
    const int v = json_get_int(line, "enable", -1);
    if (v == 0 || v == 1) psx_idle_skip_set_enabled(v);
    const PsxIdleSkipStats *st = psx_idle_skip_stats();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, psx_idle_skip_setting(), static_cast<unsigned long long>(st->count),
                          static_cast<unsigned long long>(st->cycles), st->last_pc, st->last_quantum);
}

void handle_vsync_query_hle(int id, const char *line) {
    // The three switches are independent: each is applied only when its field is 0 or 1, so a
    // client can change one and leave the others alone. With none given the command just reports.
    const int on = json_get_int(line, "enable", -1), horizon = json_get_int(line, "horizon", -1),
              extra = json_get_int(line, "extra", -1);
    if (on == 0 || on == 1) psx_vsync_query_hle_set_enabled(on);
    if (horizon == 0 || horizon == 1) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra == 0 || extra == 1) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    char text[512];
    if (psx_vsync_query_hle_stats_json(text, sizeof text) <= 0) text[0] = '\0';
    send_members(id, text);
}

void handle_game_options(int id, const char *) {
    // Room for 32 fields and a 1023-byte path, every byte escaped.
    std::vector<char> text(20480);
    // Unlike the status commands that go through send_members, a failed report is an error here,
    // because the text is placed whole as the value of "go" and an empty one would break the JSON.
    if (game_options_debug_json(text.data(), text.size()) <= 0)
        return debug_server_send_error(id, "game options report does not fit");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, text.data());
}

// Runs at most one menu operation and then reports the menu and tray state in every case. A
// refused or unknown op therefore still gets the full state, with ok set to false.
void handle_runtime_menu(int id, const char *line) {
    char op[32] = "";
    size_t needed = 0;
    // An absent op becomes the empty text, which matches no operation and is treated like
    // "status": nothing changes and ok stays true.
    if (!json_get_str_n(line, "op", op, sizeof op, &needed)) op[0] = '\0';
    int ok = 1;
    // An op of 32 characters or more was cut to fit, so it is refused before the compares could
    // match its shortened form.
    if (needed >= sizeof op)
        ok = 0;
    else if (std::strcmp(op, "open") == 0)
        ok = psx_runtime_menu_open() ? 1 : 0;
    else if (std::strcmp(op, "close") == 0)
        psx_runtime_menu_close();
    else if (std::strcmp(op, "select") == 0)
        ok = psx_runtime_menu_select_disc(json_get_int(line, "n", 0)) ? 1 : 0;
    else if (std::strcmp(op, "insert") == 0)
        ok = psx_runtime_menu_insert() ? 1 : 0;
    else if (std::strcmp(op, "input") == 0)
        psx_runtime_menu_input(json_get_int(line, "button", -1), 0);
    else if (op[0] && std::strcmp(op, "status") != 0)
        ok = 0;
    // The tray log is a ring and events is its running total, so the newest entry sits at (events
    // - 1) modulo the ring size. With one event that is entry 0. The test for zero events keeps
    // the subtraction from wrapping, and last_result is then 0.
    const DiscTrayLogEntry *log = nullptr;
    const uint64_t events = psx_disc_tray_log(&log);
    const uint32_t last = events && log ? log[(events - 1) % PSX_DISC_TRAY_LOG_SIZE].result : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
                          "\"last_result\":%u}",
                          id, tf(ok), tf(psx_runtime_menu_is_open()), psx_runtime_menu_selected_disc(),
                          psx_disc_tray_mounted_disc(), static_cast<unsigned long long>(events), last);
}

void handle_menu_host(int id, const char *) {
    char text[768];
    if (psx_debug_menu_host_json(text, sizeof text) <= 0) text[0] = '\0';
    send_members(id, text);
}

void handle_netplay_status(int id, const char *) {
    // Both texts start empty, so a call that leaves them alone shows up below as "off".
    char arch[32] = "", stall[64] = "";
    uint32_t max_players = 0, players = 0, tick = 0, lead = 0;
    psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    const int desync = psx_netplay_input_desync();
    const uint32_t desync_tick = 0;
    const uint64_t local_hash = 0, remote_hash = 0;
    // The escaped texts are kept in named strings because the c_str() pointers given to snprintf
    // must stay valid through the call.
    const std::string a = json_escaped(arch[0] ? arch : "off"), s = json_escaped(stall[0] ? stall : "off");
    char text[768];
    const int n =
        std::snprintf(text, sizeof text,
                      "\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\",\"max_players\":%u,"
                      "\"players\":%u,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\",\"remote_lead\":%u,"
                      "\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%llu,\"remote_hash\":%llu",
                      psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), a.c_str(),
                      max_players, players, tick, psx_netplay_resolved_through(), s.c_str(), lead, desync,
                      desync_tick, static_cast<unsigned long long>(local_hash),
                      static_cast<unsigned long long>(remote_hash));
    // snprintf returns the length it wanted to write, so a result of 768 or more means the text
    // was cut. That is refused, as cut members would make the reply invalid JSON.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text)
        return debug_server_send_error(id, "netplay status does not fit");
    send_members(id, text);
}
