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
 * - widescreen.cpp: the scene predicates, the sampled view, the 2D
 *   layers' per-packet views (ws_view_layer) and the force-2D switch.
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
 * - ws_hud.cpp: the automatic UI's counters (ws_auto_ui_counters) and
 *   the last stale packet.
 * - ws_prepass.cpp: the UI list (ws_ui_list), the walk's rank and nodes
 *   (gpu_ws_ot_rank, ws_ui_prepass_node), its statistics and key order.
 * - ws_site_hooks.cpp: the interpreter's seam and the automatic
 *   detection's cache (ws_site_hooks_forget_detection).
 * - ws_sites.cpp: every site table and the evaluators' settings
 *   (ws_site_settings; ws_sites_reset).
 * - ws_tags.cpp: the tag tables with the primitive roles
 *   (ws_primitive_role_table), and beside them the marks their clears
 *   leave: the last sprite-tag frame (ws_last_tag_frame), the GTE
 *   tracking switch and the sprite functions. Two records because the
 *   tables are over a megabyte of zeroes and the marks start non-zero: one
 *   record would be stored whole in the program file.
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
 *   (psx_crash_trace_exec_readers), the exit origin, the stop pipe and
 *   flags and the module list, constant-initialised for the handlers; its
 *   9 MB of handler buffers are a zeroed record beside it (a record with
 *   non-zero initial values is stored whole in the program file).
 * - watchdog.cpp, debug_server.cpp, debug_client_path.cpp, host_span.cpp,
 *   latency_ring.cpp, video_telemetry.cpp: one record each (the debug
 *   server's and the client writer's heap parts are fields, never
 *   destroyed, as their threads may run while the process exits).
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
 * Kept named for the hot paths, each a flag (or the seam pointer) read
 * with one plain load where the path runs:
 * - g_ram_read_watch_active (debug_server.h): the bus's RAM read path and
 *   the direct-read test of loads, on every guest load from RAM.
 * - g_parity_trace_armed (parity_trace.h): every guest store to RAM and
 *   every function entry (fntrace_record).
 * - g_card_data_writes_armed (card_read_summary.h): every guest store to
 *   RAM, through the inline card_data_writes_check.
 * - g_diag_recorders_on (diag_recorders.h): every kernel call the
 *   dispatcher takes and every GPU timeline note (inline).
 * - g_psx_diag_exec (diag_exec_seam.h): every function entry
 *   (fntrace_record), every event-ring note and cycle-profile sample.
 * Reading these five through out-of-line functions at those sites raised
 * demo-ir from 3.1 to 3.3 host instructions per guest instruction
 * (117290291 -> 125521086 host instructions over 120 frames) and game-ir's
 * interpreter figure from 69.1 to 69.2; guest-ir stayed 29.0 / 5.7.
 */

/* ---- mdec ------------------------------------------------------------------
 * Nothing kept. The device record holds the last colour decode's cycle
 * (mdec_last_color_decode); the debug server's event ring is a second
 * file-private record (mdec_debug_record, mdec_debug_copy_events), kept
 * apart so that a control reset, which re-initialises the device record,
 * neither copies nor clears it. The converters the self-check chose and
 * the decode count are a third (MdecProcess), which no reset clears. */

/* ---- hostio ----------------------------------------------------------------
 * Nothing kept: no signal handler and no generated code reaches the host's
 * input and audio, and the pad sampling and the audio pump run a few times
 * a frame (game-ir and demo-ir held with their state behind functions).
 * Each module's state record and how it is reached:
 * - audio_out.cpp: the device, fade, resync and sink bookkeeping, the ring
 *   SDL's thread pulls from and the VBlank frame's mute state
 *   (host_audio_status, host_audio_request_resync, host_audio_set_fade_in);
 *   host_audio_shutdown sets it anew.
 * - host_players.cpp: the players, the rumble count with the mod's request
 *   and the force-feedback inversion (host_player, host_players_mod_rumble).
 * - host_events.cpp: the shortcut settings, the claimed buttons and the
 *   shortcut edges (host_shortcuts_configure, host_shortcuts,
 *   host_events_p1_claimed_buttons).
 * - controller_policy.cpp: the mod's policies and mode overrides
 *   (controller_policy_callback, controller_policy_mode_override).
 * - psx_stick.cpp: the save-state input guard (pad_guard_set,
 *   pad_guard_window).
 * - psx_jogcon_ffb.cpp: the player setting and the device calls
 *   (psx_jogcon_ffb_player_enabled).
 * - mod_controller_source.cpp, mod_pad_transform.cpp, psx_keybinds.cpp,
 *   local_mouse.cpp, psx_sdl_audio.cpp: one file-private record each.
 * Apart from the records: the environment switches of audio_out.cpp and
 * psx_stick.cpp, which the environment's list of resolved switches links
 * (a record set anew must not hold one).
 */

/* ---- postfx, savestate, mods, debugcmd ---------------------------------------
 * Nothing kept. The records and how they are reached:
 * - postfx.cpp: the stages, the wants, the live uniforms and the effect
 *   counters (pfx_count, pfx_counter); postfx_settings.cpp: the settings
 *   (pfx_settings_reset sets them anew).
 * - rewind.cpp: configuration, the session's ring and panel, the frame
 *   count and the navigation edges (psx_rewind_active).
 * - overlay_font.cpp: constant tables, reached by character
 *   (overlay_font8x8_glyph, overlay_font8_glyph).
 * - mod_immediate.cpp: sites, selectors and clamps
 *   (psx_draw_distance_clamp_live); mod_hooks.cpp: the VBlank count in the
 *   runtime's one record (mod_runtime_vblanks); func_override.cpp: the
 *   override table (func_override_clear sets it anew).
 * - debug_commands.cpp: the constant command table (debug_command_table).
 * - host_osd.cpp, host_menus.cpp, host_menus_slots.cpp, savestate_slots.cpp,
 *   savestate_sections.cpp, savestate_load.cpp, savestate_container.cpp,
 *   rewind_history.cpp: one file-private record each; their images and the
 *   VRAM mirror are allocated at their first use. savestate_slots_reset
 *   keeps the host's hooks, host_osd_reset_for_tests the test's clock.
 * - menu/psx_menu_provider.cpp, xlate/text_xlate.cpp: one record each, its
 *   mutex a field (rui_psx::lock()).
 */

/* ---- overlay ---------------------------------------------------------------
 * Each module's state is one file-private record reached through its
 * functions: the cache's settings, counts and warm-up beside its fixed
 * index tables (overlay_cache.cpp; overlay_cache_reset, which leaves the
 * tables' pages untouched), the wrappers' bad-entry mark, call-unit depth
 * and interrupt-check policy and counts (overlay_module.cpp;
 * overlay_module_reset), the shadow comparison with, in its diag record,
 * what it found (overlay_shadow.cpp; overlay_shadow_reset), the
 * native-block list and fingerprint log
 * (loader_diag.cpp), the cache root (overlay_paths.cpp) and the backend
 * (overlay_backend.cpp). Apart from those records: the callback table
 * loaded modules hold the address of, the environment switches (linked
 * into the environment module's list) and the threads' locks, conditions
 * and atomics (autocompile.cpp, overlay_capture.cpp,
 * overlay_autocapture.cpp). Kept named:
 * - g_psx_bus.overlay_flush_pending_cycles (core/memory.h, a field of the
 *   bus's record): the running native module's pending-cycle flush. The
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
 * setter). cdrom.cpp keeps, beside the controller's record, one record of
 * what a controller reset keeps (speed settings, disc roster, the
 * selection listener) and one of work buffers; cdrom_trace.cpp's rings
 * and counts are one record. */

/* ---- video -----------------------------------------------------------------
 * Nothing kept. The records and how they are reached:
 * - host_look.cpp: the projection applied, the looks and the mods' options
 *   (host_look()).
 * - video_settings.cpp: the request in force (video_request()) and the game
 *   description's own (video_title_settings()).
 * - dynres_host.cpp: the request kept across set-ups (dynres_requested,
 *   dynres_set_floor_request) beside the set-up's record.
 * - smooth60.cpp: the switch with the previous picture
 *   (psx_smooth_60fps_enabled).
 * - present_telemetry.cpp: one record (the stack profile through
 *   present_stack_profile(), the perf diagnostics, the frame report, the FPS
 *   readout and the two rings); present_telemetry_reset_for_tests
 *   re-initialises its values and empties the rings slot by slot, so a ring
 *   never written keeps its pages out of memory. stack_base's per-thread
 *   stack base stays thread_local.
 * - dynres_ctl_ports.cpp: the two controllers with their ready marks.
 * - video_settings.cpp: the applied request under its mutex and the live
 *   flags are fields of the record, set through their own roads;
 *   video_settings_reset_for_tests re-initialises the rest.
 */

/* ---- present ---------------------------------------------------------------
 * Nothing kept. One file-private record each: present_thread_gl.cpp (the
 * present thread's GL side), present_shot.cpp (the screenshot queue, its
 * mutex a field), host_overlay.cpp (the overlay's and HUD's callbacks),
 * temporal_blend_gl.cpp (interp_state_reset), frame_pacer.cpp (the fast
 * forward switch). Apart from their records: host_overlay.cpp's per-thread
 * in-callback marks (thread_local: a callback replacing itself must not
 * wait for its own draw) and temporal_blend_gl.cpp's clock, a seam
 * (interp_set_clock) a test installs and keeps across the reset.
 */

/* ---- gpu -------------------------------------------------------------------
 * Nothing here is read or written by name by the generated code, and no
 * signal handler touches it. Records reached through functions:
 * - gpu_stats.cpp: the upload and read histories and the shaded-quad
 *   capture (gpu_stats_reset, with the counters, at power-on).
 * - gpu_display.cpp: the VBlank present callback and the deferred
 *   presents, the display colour table and the screen kinds
 *   (gpu_set_screen_kind, gpu_screen_reset).
 * - gpu.cpp: the power-on video mode and the forced-VBlank switch, which a
 *   GPU reset keeps.
 * - gpu_render.cpp: the renderer seam's table, kind and per-call state.
 * - gpu_precise_tri.cpp: the texture correction and the projective state.
 * - gpu_snapshot.cpp: the render-pass checkpoint.
 * - gpu_ws_stage.cpp: the margin clears and the checkpoint's scene.
 * - gpu_vram_dirty.cpp, gpu_vram_commands.cpp, gpu_sw_vram.cpp,
 *   psx_video_timing.cpp: the dirty rows, the upload hook and rectangle,
 *   the copy scratch, the video standard.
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
 * everything outside the layer goes through the pgxp_ functions;
 * pgxp_reset re-initialises the record and its rings.
 * File-private records with a whole reset: the projection enhancements
 * (gte_projection.cpp, gte_projection_reset), the far-test statistics and
 * dome probe (gte_diag.cpp, gte_diag_reset) and the NCLIP module
 * (gte_nclip.cpp, gte_nclip_reset). The precision timeline's cache,
 * sources, speculation, sandbox and checkpoint are one record
 * (gte_precision.cpp), the intro's ordering-table notes another
 * (vq_intro_ot.cpp); the projection divide's seeds are a table built at
 * compile time. The post-effect projection's seqlock stays apart from the
 * projection's record: the present thread reads it while the guest writes
 * it. */

/* ---- gl --------------------------------------------------------------------
 * The OpenGL backend's state is one context record, glr::GlContext
 * (gl/gl_internal.h, defined in gl_context.cpp): programs, textures,
 * framebuffers, buffers, the draw-state mirrors and options, coherence, the
 * draw batches, the HD cache, depth, the hi-res windows, the wide surfaces,
 * the render pass's rectangle and the present gamma (gl_present_gamma).
 * Entry points take it once (GlContext &G = gl_context()) and use it from
 * there. gl_context_reset() sets it to its first values (tests, between
 * cases).
 * The render thread's recording and replay state is its own record,
 * glr::GlRenderThread (gl/gl_rt_internal.h, gl_rt()); its modules keep
 * file-private records beside it (the frame-generation planner's in
 * gl_rt_fg.cpp, the replay's timing and statistics in gl_rt_exec.cpp, the
 * lifecycle's present thread and deferred peek in gl_rt_life.cpp) and the
 * ring keeps its own (gl_rt_ring.cpp, rt_reset). gl_rt_reset sets them all
 * anew; gl_context_reset calls it, and re-initialises the temporal
 * blending's record (present/temporal_blend_gl.cpp, interp_state_reset).
 * The OpenXR bridge's native-surface rectangle is file-private to
 * gl_render_pass_xr.cpp.
 * Per-context objects of other modules are parts of the context record,
 * forgotten with it: the present paths' programs, hold copy and textures
 * (GlPresentObjects), the pass-generated frames' captures
 * (GlPassGenObjects), the HD FMV texture (GlFmvHdObjects), the banks'
 * textures, the hi-res copy scratch and the option uniforms. Every other
 * module keeps one file-private record: gl_present.cpp (settings, counters,
 * the probe ring allocated when armed, the screenshot burst), the render
 * pass's transaction, eye pairs, XR pass and generation modules, the
 * OpenXR bridge, post effects, depth, dynamic resolution, the wide
 * surfaces, the banks and the render ring (its lock and condition
 * variables are fields). Environment switches (PsxEnvSwitch) stay out of
 * the records that are re-initialised, in a small record of their own or
 * alone: the environment's cache links each by its address.
 * hdtex/gpu_hd_textures.cpp and fmvhd/fmv_hd.cpp keep one record each;
 * hdtex/duck_texture_dump.cpp's PNG writer mutex is a function-local
 * static others lock through png_writer_mutex().
 * Kept named:
 * - glr::g_gl_context (gl/gl_internal.h): the context record's one
 *   instance, behind the inline gl_context(), so the draw paths reach its
 *   fields at fixed addresses. With an out-of-line accessor the backend's
 *   own instructions for the synthetic 3000-primitive frame at 1x
 *   (qv_gl_raster_bench under callgrind, collected in draw_bench_frame,
 *   the backend's object only) rose from 8,877,166 (separate names) to
 *   9,907,792; with the named instance they are 8,735,343.
 * - the GL entry points (the p_gl* lists of gl/gl_internal.h and
 *   p_glBindFramebuffer_raw): looked up once per process through the SDL
 *   seam and called by name from every source, as the GL API itself is.
 * - GL_BACKEND (gl/gl_backend.h) and GL_RT_BACKEND (gl/gl_render_thread.h):
 *   constant renderer tables, as SW_BACKEND is.
 */

/* ---- launcher -------------------------------------------------------------
 * Nothing kept. The records and how they are reached:
 * - ui/ui_emoji.cpp: the sprite registry (emoji_registry(), emptied by
 *   re-initialising it) and the flag sheet with the renderer probe.
 * - ui/ui_screen.cpp: the screen's state across frames, with the layout the
 *   Dashboard publishes for its panels (dashboard_layout()).
 * - ui/ui_frame.cpp: the frame loop's run: the screens' pictures
 *   (frame_pictures()), the live preparation record (launch_commit,
 *   set_launch_commit) and the pads of the last poll.
 * - ui/ui_theme.cpp: the theme in use (current_theme, set_current_theme),
 *   the asset folder override, the content containers' heights and the URL
 *   opener.
 * - ui/ui_settings.cpp: the Settings view's column decision
 *   (settings_two_columns()); ui/ui_shader_presets.cpp: the presets of the
 *   last scan (shader_presets()) and the folder opener.
 * The constant tables (the panel registry, the console profiles, the
 * PlayStation pad spec and map-all order) are file-private and reached
 * through launcher_panels_all, launcher_profile_psx/_snes,
 * rui_psx_pad_spec and launcher_psx_bind_order.
 * Every other launcher and interface module keeps what it carries from
 * call to call or frame to frame in one file-private record (the views'
 * fields and pickers, the scripted driver, the preparation job with its
 * lock and worker, the binding files, the formatted labels).
 * Kept apart, each said at its definition: the once-per-process warnings'
 * std::once_flag (launcher_media.cpp, launcher_model.cpp) and the user
 * configuration folder's per-thread answer buffer (launcher_media.cpp). */

/* ---- platform --------------------------------------------------------------
 * Nothing kept. The SDL seam's surfaces, GL look-up filters, virtual pads
 * and relative-mouse window, the overlay loader's open-library list with
 * its lock, the fatal hooks, the resolved environment switches and the
 * folder locks are each one file-private record of their module. The
 * program's base path is read once and is read-only after. */

/* ---- core (devices, ram, seams) ---------------------------------------------
 * Records reached through functions:
 * - bios_image.cpp: the active image's descriptor and kernel tables
 *   (psx_bios_image_state), copied whole when a backend activates.
 * - idle_skip.cpp: the switches, the host's hooks, the statistics and the
 *   detector (psx_idle_skip_set_enabled, psx_idle_skip_stats,
 *   psx_idle_note_suppress); psx_idle_skip_reset sets it anew.
 * - netplay_seam.cpp, mod_seam.cpp, render_pass_seam.cpp: the hook tables
 *   the layers above install (psx_seam_netplay_active, psx_mod_seam,
 *   psx_render_pass_seam) and the render pass's dropped-store counts
 *   (psx_render_pass_dropped_writes).
 * - check_polls: the urgent-poll flag (psx_check_poll_set_urgent).
 * - psx_devices.cpp: the kept events' self-check switch
 *   (psx_devices_event_check_set); mod_memory.cpp: the render passes' page
 *   journal (render_pass_mod_pages); psx_icache.cpp: the model switch;
 *   dirty_ram.cpp: the pages' watch bytes (psx_ram_page_watch_range,
 *   psx_ram_page_watch_table).
 * - File-private records, one per module: dma.cpp the controller (its
 *   saved registers the record's base; the ports and observers, which
 *   dma_init keeps) and the recorders; exceptions.cpp delivery's state
 *   beside g_psx_exc (the installed observers, polls and guest execution's
 *   answers a part the resets keep) and its counters; memory.cpp the
 *   memories and registers; psx_cycles.cpp the frozen, uncharged and
 *   replayed windows; psx_devices.cpp the table, the synced cycle, the
 *   kept events and the periodic hooks; interrupts.cpp the VBlank timing,
 *   the Cause word and the audio pump, and its counters; dirty_ram.cpp the
 *   page bits and watches, the reference text and its checks' counts;
 *   psx_icache.cpp the shadow tags; guest_tty.cpp the console's ring.
 *   The environment switches (PsxEnvSwitch) stay apart, each with its
 *   reason: the environment's reset list holds their addresses.
 * Kept named for the generated code's interface: the inline bodies of
 * exec/psx_generated.h read them by name, so modules compiled and cached
 * earlier resolve them by symbol:
 * - g_psx_icache_tv, g_psx_icache_gen (psx_icache.h): the tag test before
 *   every generated instruction and the all-hit marks of fetch runs.
 * - g_psx_bus_observed, g_psx_bus_replaying (bus_observer.h): the road
 *   tests of generated loads, stores and batched cycle charges.
 * - g_psx_ram_store_watch (psx_ram_pages.h): the in-place store's page test.
 * - g_psx_ram_mask (psx_ram_geometry.h): every generated RAM access; its
 *   address is also a slot of the host table a BIOS module is given. The
 *   RAM size is the mask plus one (the inline psx_ram_size), so it keeps
 *   no name of its own.
 * Kept named for the hot paths, each read with plain loads where the path
 * runs:
 * - g_dma_move (dma.h): the running transfer; the bus's store road and the
 *   direct-read test of every interpreted load read its depth.
 * - g_dirty_ram (dirty_ram.h): the code generation, the text layout and
 *   the executed-page bits, read by the interpreter's page tests and the
 *   overlay loader's lazy-entry memo.
 * - g_psx_dev_events_known (psx_devices.h): marked by the inline
 *   psx_devices_event_changed on every device register access.
 * - g_psx_render_pass_active (render_pass_seam.h): tested by the bus on
 *   every device read and store road and by the interpreter's fast test.
 * g_dma_move and g_dirty_ram each replace several names with one record;
 * with them guest-ir stays 27.9 / 5.7 and game-ir 67.9 / 31.2. These four
 * have not been measured behind out-of-line functions.
 */

/* ---- core ------------------------------------------------------------------
 * Diag records reached through one accessor each:
 * - memory.cpp: the bus counters, the store watch and the I_MASK write
 *   trace (memory_diag; memory_init sets it anew).
 * - exceptions.cpp: the delivery counters and the interrupt-context ring
 *   (psx_exception_diag).
 * - interrupts.cpp: the VBlank raise count and the dispatch count
 *   (interrupts_diag).
 * - timers.cpp: the interrupts fired per timer, in the counters' record
 *   (timers_get_debug; timers_init sets it anew).
 * Kept named for the generated code's interface, as records:
 * - g_psx_clock (core/psx_cycles.h): guest time (committed count, batch and
 *   its limit, device deadline, deferral depth, accumulator, load-delay
 *   switch, cycle scale, frozen windows, the sampler and the service
 *   count). The inline charge, step and RAM-load timing bodies that every
 *   generated routine and the interpreter compile in read and write its
 *   fields on every guest instruction, as the separate names they replaced
 *   were. The state loader's timing mark is behind functions
 *   (psx_cycles_mark_timing_restored); MULT's latency table is a constant
 *   each unit carries.
 * - g_psx_exc (core/exceptions.h): delivery's state (the handler flag,
 *   the busy bits, the attention word, the quiet-check count, nesting,
 *   cooldown, the escape and resume latches). The inline quiet test of
 *   every control transfer in generated code and the interpreter
 *   (exec/psx_exception_calls.h, exec/psx_generated.h) reads the attention
 *   word and the quiet count as plain loads.
 * - g_psx_bus (core/memory.h): the bus's RAM and scratchpad pointers,
 *   I_STAT and I_MASK, the shadow comparison's I/O watch, the host-store
 *   depth, the last-store tracking, the overlay flush and the mod arenas.
 *   The RAM and scratchpad roads of every guest load and store, inline in
 *   the interpreter and every generated routine, load the pointers and
 *   test the interrupt registers as plain loads.
 * - g_mmio_access_count, g_guest_store_count (core/memory_diag.h): bumped
 *   by the generated routines' in-place stores and the interpreter's
 *   poll rounds, read by the idle-loop skip and render passes as proof of
 *   progress.
 * - g_psx_exec (core/exceptions.h): guest execution's state delivery saves
 *   and restores (dispatch depth, call bail, execution phase, dirty
 *   dispatch and precise-slice flags). The generated routines' bail test
 *   reads the call bail after every call, and the dispatch depth's address
 *   is a slot of the host table a BIOS module is given.
 */

/* ---- host, config, codegen -------------------------------------------------
 * Nothing kept: no signal handler touches the host shell's state (the
 * crash handlers own the signals and the VBlank answers their stop
 * requests), no generated code reads it, and the frame loop reads it a
 * few times a VBlank. The records and how they are reached:
 * - frame_session.cpp: the frame loop's per-session record
 *   (host_frame_session()), whose parts are the VBlank frame's settings
 *   and run state (host_frame()), the present cadence (present_cadence()),
 *   the software present (sw_present()) and the window (host_window());
 *   the session's window close sets it anew (host_frame_session_teardown).
 * - modal_loops.cpp: the menus' state shared with the hotkeys
 *   (modal_loops()).
 * - bios_launcher.cpp, launcher_disc_services.cpp: the launcher services'
 *   inputs and findings (bios_launcher(), launcher_disc_services()).
 * - netplay_glue.cpp: the lobby flags (netplay_glue()).
 * - controller_map.cpp: the maps in force (controller_maps(); a load sets
 *   them anew).
 * - session.cpp, session_apply.cpp: the sessions of the process and their
 *   baselines (session_reset_for_tests, session_mod_state_reset_for_tests).
 * - savestate_frontend.cpp: the FMV timeline epoch (fmv_timeline_epoch);
 *   bios_resolve.cpp: the prompts' game name (picker_game_name).
 * - config/disc_verify.cpp: the disc expectations (disc_expectations());
 *   config/runtime_files.cpp: the launcher's side-car paths
 *   (launcher_side_files()).
 * - menu_host.cpp: the menu host's record (host_shell_ports(),
 *   video_boot(); menu_host_reset_for_tests sets it anew and keeps the
 *   ports); host_main.cpp, host_hooks.cpp, bios_resolve.cpp, shell_diag.cpp,
 *   modal_loops.cpp (modal_loops()), savestate_frontend.cpp: one
 *   file-private record each; session_apply.cpp: one record built at its
 *   first use (host_runtime_config()); the session's hidden OpenGL window,
 *   the software blend's previous picture and the frame timings' reference
 *   are in the session's record.
 * - codegen/codegen_generate.cpp, toolchain.cpp (toolchain_state()),
 *   toolchain_download.cpp, config/runtime_files.cpp: one record each.
 * Per thread, apart from the records: config/launch_timing.cpp's open scope
 * and codegen/toolchain_download.cpp's refusal flag.
 * Constant tables are defined in their headers (kPsxKbControls,
 * k_psx_ir_presets, kRendererWords, kVsyncWords, kBundledBiosRel) or
 * reached by a function (codegen_game_config()). */

/* ---- exec (interpreter) ----------------------------------------------------
 * dirty_ram_interp, interp_spans and fallback_interp. Each module's
 * record and how it is reached:
 * - dirty_ram_interp.cpp: the dispatch's own state (recursion latch, entry
 *   poll, chain target, asynchronous RFE resume PC;
 *   dirty_ram_async_rfe_resume_pc) and its diagnostic record: run and
 *   hand-off counters, the last unsupported stop, the first PC-0 run, the
 *   per-PC table, the hot-site rings and the instruction log with its
 *   freeze point (dirty_ram_diag(), dirty_ram_pc_stat).
 * - interp_spans.cpp: the active span and its last failure
 *   (dirty_ram_span_get/set, dirty_ram_span_last_failure), the slices'
 *   switches (psx_precise_slice_enabled) and what they did
 *   (psx_slice_stats()).
 * - fallback_interp.cpp: the site hooks (interp_site_hooks), the pending
 *   load, the chain epoch and deadline, the code-forget count, the effect
 *   records' serial, the wait loop's last round, the last dispatch-loop
 *   call's ending (interp_nl_exit_code) and the wait-loop switch with its
 *   count (interp_set_poll_skip, interp_poll_rounds_skipped), one record;
 *   beside it the decoded-block cache (emptied when the site hooks
 *   change) and the register-use memo, filled at compile time.
 * g_precise_mode, g_dirty_interp_active and g_exec_phase are the core's
 * (core/exceptions.h).
 * Kept named, as one record:
 * - g_interp (fallback_interp.h): the instruction count, the interrupt
 *   pump's accounting, the last refusal and the dispatched and executed
 *   bitmaps. The block loop adds to the count on every block and transfer
 *   and marks executed words, the quiet transfer check (inline in
 *   dirty_ram_interp.h) updates the pump's fields on every taken transfer,
 *   and the dispatch and chain loops test the refusal after every block;
 *   these span three sources, so they are plain loads and stores of a named
 *   record. With the record: game-ir's 60-frame interpreter run
 *   1,210,113,685 host instructions against 1,210,100,796 for the twelve
 *   separate names, guest-ir's interpreter 27.9 both.

/* ---- exec (dispatch, kernel, generated-code interface) ---------------------
 * Records reached through their module's functions, each re-initialised
 * whole by one reset:
 * - psx_bios_backend.cpp: the registry and the active backend
 *   (psx_bios_registry, psx_bios_active; psx_bios_registry_reset).
 * - psx_scheduler.cpp: the run's escape, flags, lobby request, pending
 *   switch and the switch ring (psx_scheduler_state;
 *   psx_scheduler_reset).
 * - traps.cpp: the crash text, the bail ledger, the tripwire, the PC-0
 *   reason and the unknown-dispatch count (psx_pc0_reason,
 *   psx_unknown_dispatch_count; traps_reset).
 * - exec_diag.cpp: the crossing probe's rings, settings, watch list and
 *   trip, the call/return watch and the interpreter's hot spot
 *   (dirty_ram_xprobe, callret_watch; exec_diag_reset).
 * - lockstep.cpp: the recording, the replay, the shadow runs, the block
 *   and function checks with their windows, divergences and counts, and
 *   the recording suppressions (ls_blocks_checked, ls_suppress_depth,
 *   ls_set_dirty_observe; ls_reset).
 * Kept named for the generated code's interface (the inline bodies of
 * exec/psx_generated.h that generated routines compile in):
 * - g_psx_last_fn_entry (psx_generated.h, also declared by the debug
 *   server): stored by psx_gen_enter at every routine entry.
 * - g_psx_gen_loop_bits (psx_generated.h): a constant pair the quiet-loop
 *   checks load from memory rather than build as immediates.
 * The bail flag and the dispatch depth the inline bodies and the loaded
 * modules' tables use are delivery's (core/exceptions.h).
 * Kept named for the hot paths, as records read field by field with plain
 * loads (guest-ir 27.9 / 5.7, game-ir 67.9 / 31.2 with them, the same as
 * with the 15 separate names they replaced):
 * - g_psx_dispatch (psx_dispatch_loop.h): the loop's HLE and override
 *   links, tested for every PC the loop runs (the override also at every
 *   call the interpreter hands on), its static-hit and segment-miss
 *   counters bumped per routine and the bail counts. A loaded BIOS module
 *   and the overlay table are given field addresses.
 * - g_psx_mod_counts (guest_hooks.h): the mod runtime's six counts, each
 *   tested first at its link site (the dispatch loop every PC, the
 *   interpreter every instruction and transfer).
 * - g_ls (lockstep.h): the recorder's mode and replay flag, tested by the
 *   interpreter on its plain-road check and at every call it hands on.
 * - g_ds_recording (data_shards.h): folded into the interpreter's
 *   plain-road check with the lockstep mode; not yet measured behind a
 *   function.
 */

/* ---- renderpass, netplay, framegen, mods, modpkg (file-private records) ----
 * Nothing kept: no signal handler and no generated code reads these
 * modules' state by name. Each module's state is one file-private record;
 * the part a reset starts afresh is a sub-record re-initialised whole:
 * - renderpass: render_transaction.cpp (the checkpoint and its buffers, the
 *   pass in flight; render_transaction_session_reset starts `session`
 *   afresh), render_mod.cpp (the pairs; render_mod_session_reset),
 *   frame_trace.cpp (the rings, read by any thread, and the writer;
 *   psx_frame_trace_reset; every field starts at zero so the rings stay in
 *   .bss), render_pass.cpp (the shedding policy and the once-said notes).
 * - netplay: psx_selfcheck.cpp (psx_selfcheck_init starts the run afresh,
 *   keeping the ports and snapshot hook installed before it),
 *   netplay_state_digest.cpp (the scratch buffers, counts and switch),
 *   netplay_start_diag.cpp (the switches and their lines' counts).
 * - framegen: fg_gen.cpp (fg_gen, fg_rt_ops), fg_join.cpp (the pacing and
 *   triangle scratch), fg_tick.cpp (fg_tick_ops), fg_tick_gl.cpp and
 *   fg_reproj_gl.cpp (one record each already).
 * - mods: mod_runtime.cpp (RuntimeMods with the offline catalogue and the
 *   hidden-features choice, behind modrt::state()), mod_hooks.cpp (the hook
 *   tables, cleared whole, and the nesting counts), mod_netplay.cpp (the
 *   title's profile, atomic for other threads, and what a clear starts
 *   afresh), mod_guest_access.cpp (the commands and counters with the lock
 *   that guards them), func_override.cpp (the table and the registered
 *   override plugins, constant-initialised for static registration),
 *   mod_function_replacements.cpp, mod_snapshot.cpp, mod_texture_banks.cpp
 *   (the bank table starts at zero, out of memory until used),
 *   mod_resident.cpp, mod_builtin.cpp, mod_options.cpp (one accessor).
 * - modpkg: mod_plugins.cpp (the registries and their start-up copy, one
 *   accessor).
 * The function-entry, instruction and replacement hooks are reached only
 * after the dispatch's and interpreter's tests of g_psx_mod_counts (exec's
 * section), which did not change.
 * Still separate names, declared in the folders' headers: the host's seams
 * g_progress_hook (mods/mod_runtime_state.h), g_mod_lobby_match_caps
 * (mods/mod_netplay.h) and g_mod_options_netplay_active (mods/mod_options.h).
 */

/* ---- sio -------------------------------------------------------------------
 * Nothing kept. sio.cpp: the port's record (with the presenter's card
 * wait), its diag record, and the host's pad settings, a small record the
 * port's power-on keeps (sio_set_legacy_cfg, sio_set_multitap_analog).
 * memcard.cpp: the cards' record on the emulation thread and the writer
 * thread's own (guarded by its mutex). */

#endif
