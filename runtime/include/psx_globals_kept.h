/* The list of global names the machine and guest execution keep, each with
 * the reason it cannot live in its module's state record: the generated
 * code's interface reads or writes it by name, a signal handler touches it,
 * or a hot path measurably needs the plain load (the commit that kept it
 * gives the callgrind figure). Every other piece of mutable state lives in
 * the record of the module that owns it, reached through that module's
 * functions. One section per folder; a section names only what that
 * folder's headers declare. Nothing here is declared: the names stay
 * declared in their modules' headers. */
#ifndef PSX_GLOBALS_KEPT_H
#define PSX_GLOBALS_KEPT_H

/* ---- widescreen ------------------------------------------------------------
 * The generated code reaches the engine only through functions of the host
 * callback table, and no signal handler reads it, so nothing here is kept
 * for the generated code's interface or a signal handler. Each module's state
 * record and its accessor:
 * - widescreen.cpp: the scene predicates, the sampled view and the 2D
 *   layers' per-packet views (ws_view_layer).
 * - ws_backdrop.cpp: the evaluator, the frame's packet source range and the
 *   debug classifier (ws_backdrop_classifier, ws_backdrop_source_range).
 * - ws_bg2d.cpp: the 2D background configuration, switches, maintenance
 *   stamps and native column count (gpu_ws_bg2d_native_cols).
 * - ws_census.cpp: the census ring, its sequence and the dump folder
 *   (ws_census_next, gpu_ws_census_record, gpu_ws_census_reset).
 * - ws_cull.cpp: the aspect cone's sites, latches and counters, and angle
 *   widening's counters (ws_aspect_cone_forward, ws_aspect_cone_stats,
 *   ws_angle_stats; ws_cull_reset).
 * - ws_cull_eval.cpp: the interpreter's mark for the next backdrop value
 *   (psx_ws_backdrop_value_from_interp) and the backdrop ring.
 * - ws_hud.cpp: the automatic UI's counters (ws_auto_ui_counters).
 * - ws_prepass.cpp: the UI list (ws_ui_list), the walk's rank and nodes
 *   (gpu_ws_ot_rank, ws_ui_prepass_node), its statistics and key order.
 * - ws_site_hooks.cpp: the automatic detection's cache
 *   (ws_site_hooks_forget_detection).
 * - ws_sites.cpp: every site table and the evaluators' settings
 *   (ws_site_settings; ws_sites_reset).
 * - ws_tags.cpp: the tag tables with the primitive roles
 *   (ws_primitive_role_table), and the last sprite-tag frame
 *   (ws_last_tag_frame).
 * Kept named, as records the GPU core reads and writes field by field:
 * - ws_config (widescreen.h): the engine's configuration (mode, aspect,
 *   squeeze, switches, gates, view anchors, local viewport, census switch),
 *   written by the gpu_ws_set_ functions and put back whole by
 *   gpu_ws_reset_config. The GP0 port's live test (gpu_ws_stage_live)
 *   reads four of its fields on every command and the primitive decoders
 *   read the mode and squeeze on every drawing command, as plain loads of
 *   a named record like the GPU's own g_gpu.
 * - ws_stage_marks (ws_gpu_stage.h): the last shaded-polygon frame, the
 *   background phase and the shared-UI copy, written by the GPU core's
 *   stage on every drawing command and read by the engine.
 * - ws_bg2d_host (ws_gpu_stage.h): the 2D background host arena; the
 *   stage's view update tests its size on every drawing command while the
 *   stage is live, before anything else.
 * - ws_scene (ws_gpu_stage.h): the scene evidence. The GPU core's widescreen
 *   stage updates its off-screen history and backdrop grid on every drawing
 *   command, widescreen on or off, with plain loads and stores of a named
 *   record like the GPU's own g_gpu; a render-pass checkpoint copies it
 *   whole.
 */

/* ---- diag ------------------------------------------------------------------
 * Each module's state record and how it is reached:
 * - debug_hooks.cpp: the input overrides and routes, watchpoints, the
 *   dirty-range break, the cycle watch, the frame records, the capture
 *   mark, FMV quiet and the unknown-dispatch and kernel-call logs, one
 *   DebugHooksState the debug commands reach through debug_hooks() and
 *   debug_hooks_reset() sets anew.
 * - fntrace.cpp: the dispatch tail, stack-domain log, function-entry ring,
 *   arm list, game start and segment misses (fntrace_disp_tail,
 *   fntrace_spdom_ring, fntrace_set_text_hook, fntrace_reset).
 * - parity_trace.cpp: the parity trace's configuration, run and rings, and
 *   the device-event trace's (device_trace_is_armed).
 * - present_image_ring.cpp: the slots and switches
 *   (present_image_ring_accepting).
 * - crash_trace.cpp: guest execution's readers
 *   (psx_crash_trace_exec_readers).
 * Kept named for the generated code's interface:
 * - s_frame_count, g_debug_current_func_addr (debug_server.h): their
 *   addresses are slots of the host table a BIOS module is given.
 * - g_debug_last_store_pc, g_psx_last_fn_entry (debug_server.h): stored
 *   by the inline bodies of exec/psx_generated.h on every store and
 *   function entry of generated code.
 * Kept named for the signal handlers:
 * - g_psx_fatal_reason (crash_trace.h): set by the crash handler, read by
 *   the freeze watchdog's thread.
 * - debug_cpu_ptr (debug_server.h): the registered CPU, whose registers
 *   the crash report reads inside the crash handler.
 */

/* ---- mdec ------------------------------------------------------------------
 * Nothing kept. The device record holds the last colour decode's cycle
 * (mdec_last_color_decode); the debug server's event ring is a second
 * file-private record (mdec_debug_record, mdec_debug_copy_events), kept
 * apart so that a control reset, which re-initialises the device record,
 * neither copies nor clears it. */

/* ---- overlay ---------------------------------------------------------------
 * The fingerprint log, the bad-entry mark and statistics, the call-unit
 * depth and the warm-load counts are file-private records of their modules
 * (overlay_take_native_bad_entry, overlay_loader_call_unit_depth and its
 * setter, overlay_image_warm_counts). Kept named:
 * - g_overlay_flush_pending_cycles (overlay/overlay_module.h, defined with
 *   the memory bus): the running native module's pending-cycle flush. The
 *   bus calls it before every hooked store and device access, and dirty
 *   RAM's store-road flag folds its null test in with the other arming
 *   flags; overlay_flush_enter/leave/escape and a render-pass checkpoint
 *   save and put it back.
 * - g_overlay_candidate_live (overlay/overlay_loader.h): whether any
 *   overlay entry is known, folded inline into the interpreter's "a native
 *   runner could take this transfer" test on every transfer. Reading it
 *   through an out-of-line function raised the interpreter's game loop from
 *   69.1 to 69.2 host instructions per guest instruction (game-ir). */

/* ---- regional --------------------------------------------------------------
 * Nothing kept: the hand-off's catalog, choice and pending backend are one
 * record (regional::state()), main thread only. */

/* ---- cdrom -----------------------------------------------------------------
 * Nothing kept in the headers: the disc content plan a mod installs is
 * file-private to the image facade (cdrom_disc_content_seam and its
 * setter). */

/* ---- gte -------------------------------------------------------------------
 * g_pgxp_active (gte/pgxp.h): tested by the interpreter before every
 * instruction and when it opens a pre-decoded block; reading it through
 * the out-of-line pgxp_active() instead raised the interpreter from 28.9
 * to 29.1 host instructions per guest instruction (guest-ir).
 * pgxp_detail::g_pgxp (gte/pgxp_internal.h): the precise-geometry layer's
 * one record, shared by the layer's four sources only (state, GTE side,
 * CPU side, lookups). The CPU side runs after every interpreted
 * instruction while the layer is on, so it reaches the record directly;
 * everything outside the layer goes through the pgxp_ functions;
 * pgxp_reset re-initialises the record and its rings.
 * File-private records with a whole reset: the projection enhancements
 * (gte_projection.cpp, gte_projection_reset), the far-test statistics and
 * dome probe (gte_diag.cpp, gte_diag_reset) and the NCLIP module
 * (gte_nclip.cpp, gte_nclip_reset). */

#endif
