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
 * - ws_backdrop.cpp: the evaluator, the frame's packet source range and the
 *   debug classifier (ws_backdrop_classifier, ws_backdrop_source_range).
 * - ws_cull.cpp: the aspect cone's sites, latches and counters, and angle
 *   widening's counters (ws_aspect_cone_forward, ws_aspect_cone_stats,
 *   ws_angle_stats).
 * - ws_bg2d.cpp: the 2D background configuration, switches, maintenance
 *   stamps and native column count (gpu_ws_bg2d_native_cols).
 * - widescreen.cpp: the scene predicates, the sampled view and the 2D
 *   layers' per-packet views (ws_view_layer).
 * - ws_tags.cpp: the last sprite-tag frame (ws_last_tag_frame).
 * - ws_sites.cpp: every site table and the evaluators' settings
 *   (ws_site_settings); ws_sites_reset re-initialises the whole record.
 * - ws_census.cpp: the census ring and its sequence (ws_census_next,
 *   gpu_ws_census_record).
 * Kept named, as records the GPU core reads and writes field by field:
 * - ws_config (widescreen.h): the engine's configuration (mode, aspect,
 *   squeeze, switches, gates, view anchors, local viewport, census switch),
 *   written by the gpu_ws_set_ functions and put back whole by
 *   gpu_ws_reset_config. The GP0 port's live test (gpu_ws_stage_live)
 *   reads four of its fields on every command and the primitive decoders
 *   read the mode and squeeze on every drawing command, as plain loads of
 *   a named record like the GPU's own g_gpu.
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

/* ---- gpu -------------------------------------------------------------------
 * Nothing here is read or written by name by the generated code, and no
 * signal handler touches it. Records reached through functions:
 * - gpu_stats.cpp: the upload and read histories and the shaded-quad
 *   capture (gpu_stats_reset, with the counters, at power-on).
 * - gpu_display.cpp: the display colour table and the screen kinds
 *   (gpu_set_screen_kind, gpu_screen_reset).
 * Kept named, as records the GPU's own sources read and write field by
 * field on every command word or primitive (raster-ir 8,432,323 and game-ir
 * 69.1 / 32.6 with them, against 8,444,721 and 69.1 / 32.6 for the separate
 * names they replaced):
 * - g_gpu, g_vram (gpu_state.h): the registers and ports, re-initialised
 *   whole by a GPU reset, and VRAM.
 * - g_gpu_counters (gpu_state.h): the port's counters, bumped per word.
 * - swr::g_sw, swr::g_sw_wide (gpu_sw_internal.h): the rasteriser's state
 *   and the wide surfaces, read by the inline targets, pens and texture
 *   pages of every primitive; sw_reset re-initialises both.
 * - g_gpu_split (gpu.h): the split-screen trace and display-offset
 *   statistics, written by every draw-area and offset command and read by
 *   the widescreen engine's split test.
 * Still separate names, not yet measured as records: ws_fb_base, ws_fb_n
 * (gpu.h), the precise-geometry switch and wide-projection counters
 * (gpu_precise_tri.h), the renderer seam and triangle flag (gpu_render.h),
 * the mod seam (gpu_seams.h), g_gpu_ws_live (gpu_ws_stage.h),
 * g_psx_vram_dirty_tracking (gpu_vram_dirty.h) and g_psx_lines_per_frame
 * (psx_video_timing.h). SW_BACKEND (gpu_render.h) is a constant table.
 */

/* ---- gte -------------------------------------------------------------------
 * g_pgxp_active (gte/pgxp.h): tested by the interpreter before every
 * instruction and when it opens a pre-decoded block; reading it through
 * the out-of-line pgxp_active() instead raised the interpreter from 28.9
 * to 29.1 host instructions per guest instruction (guest-ir).
 * pgxp_detail::g_pgxp (gte/pgxp_internal.h): the precise-geometry layer's
 * one record, shared by the layer's four sources only (state, GTE side,
 * CPU side, lookups). The CPU side runs after every interpreted
 * instruction while the layer is on, so it reaches the record directly;
 * everything outside the layer goes through the pgxp_ functions. */

#endif
