// The handlers of the command table, by family; each reads its arguments
// from the raw request line and replies through debug_server_send_*.
#ifndef PSX_DEBUG_HANDLERS_H
#define PSX_DEBUG_HANDLERS_H

// BIOS, history, capture and freeze check.
void handle_bios_info(int id, const char *line);
// The handlers in this header share the signature of DebugCommandHandler, since the command table
// stores them as that type; changing one parameter list breaks its entry. The id is sent back in
// the reply so that a client can match it to its request. There is no return value, so a failure
// reaches the client only as an error reply, and an early return must have sent one first.
void handle_bioscall_dump(int id, const char *line);
void handle_hle_dump(int id, const char *line);
void handle_guest_tty_dump(int id, const char *line);
void handle_a0_history(int id, const char *line);
void handle_c0_history(int id, const char *line);
void handle_history(int id, const char *line);
void handle_first_failure(int id, const char *line);
void handle_capture_freeze(int id, const char *line);
void handle_capture_mark(int id, const char *line);
void handle_freeze_check(int id, const char *line);

// CD-ROM, disc and loads.
void handle_cdrom_state(int id, const char *line);
void handle_cdrom_timing(int id, const char *line);
void handle_cdrom_timing_dump(int id, const char *line);
void handle_cdrom_bursts(int id, const char *line);
void handle_cdrom_instant_rate(int id, const char *line);
void handle_cd_overwrite(int id, const char *line);
void handle_cdrom_trace_dump(int id, const char *line);
void handle_cdrom_command_history(int id, const char *line);
void handle_cdrom_sector_history(int id, const char *line);
void handle_cdrom_sector_dump(int id, const char *line);
void handle_cdrom_trace_clear(int id, const char *line);
void handle_cdrom_command_history_clear(int id, const char *line);
void handle_cdrom_sector_history_clear(int id, const char *line);
void handle_dma_cdrom_history(int id, const char *line);
void handle_cd_read_log(int id, const char *line);
void handle_cd_reinsert(int id, const char *line);
void handle_disc_select(int id, const char *line);
void handle_disc_tray_log(int id, const char *line);
void handle_load_transitions(int id, const char *line);
void handle_turbo_loads(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);

// DMA, interrupts and timers.
void handle_dma_state(int id, const char *line);
void handle_dma_hold_stats(int id, const char *line);
void handle_dma_hold_ring(int id, const char *line);
void handle_dma_trace_dump(int id, const char *line);
void handle_dma_trace_clear(int id, const char *line);
void handle_irq_state(int id, const char *line);
void handle_irq_exc_stats(int id, const char *line);
void handle_irqctx_ring(int id, const char *line);
void handle_imask_trace(int id, const char *line);
void handle_d44_ring(int id, const char *line);
void handle_sp_ring(int id, const char *line);
void handle_chain_trace(int id, const char *line);
void handle_timers_state(int id, const char *line);
void handle_cycles_to_next_event(int id, const char *line);
void handle_vblank_rate(int id, const char *line);

// SIO, pads and memory cards.
void handle_sio_state(int id, const char *line);
void handle_pace_state(int id, const char *line);
void handle_sio_burst_stats(int id, const char *line);
void handle_sio_arm_audit(int id, const char *line);
void handle_sio_trace(int id, const char *line);
void handle_sio_trace_window(int id, const char *line);
void handle_sio_irq_dump(int id, const char *line);
void handle_sio_irq_window(int id, const char *line);
void handle_sio_ctrl_reg_trace(int id, const char *line);
void handle_sio_ctrl_reg_window(int id, const char *line);
void handle_sio_ctrl_reg_clear(int id, const char *line);
void handle_sio_pc_trace(int id, const char *line);
void handle_sio_pc_window(int id, const char *line);
void handle_card_handoff(int id, const char *line);
void handle_card_txn_dump(int id, const char *line);
void handle_mc_status(int id, const char *line);
void handle_card_buffer_dump(int id, const char *line);
void handle_card_trace_dump(int id, const char *line);
void handle_card_mgr_trace(int id, const char *line);
void handle_card_mgr_clear(int id, const char *line);
void handle_card_data_writes(int id, const char *line);
void handle_card_data_writes_reset(int id, const char *line);
void handle_card_read_summary(int id, const char *line);
void handle_card_read_summary_reset(int id, const char *line);

// SPU, audio and MDEC.
void handle_spu_status(int id, const char *line);
void handle_spu_voices(int id, const char *line);
void handle_spu_events(int id, const char *line);
void handle_spu_events_reset(int id, const char *line);
void handle_spu_ram(int id, const char *line);
void handle_audio_stats(int id, const char *line);
void handle_audio_events(int id, const char *line);
void handle_audio_wav(int id, const char *line);
void handle_turbo_audio_sink(int id, const char *line);
void handle_mdec_state(int id, const char *line);
void handle_mdec_trace(int id, const char *line);
void handle_mdec_trace_clear(int id, const char *line);
void handle_fmv_state(int id, const char *line);

// Input and input routes.
void handle_set_input(int id, const char *line);
void handle_press(int id, const char *line);
void handle_clear_input(int id, const char *line);
void handle_pad_status(int id, const char *line);
void handle_input_route_append(int id, const char *line);
void handle_input_route_start(int id, const char *line);
void handle_input_route_stop(int id, const char *line);
void handle_input_route_clear(int id, const char *line);
void handle_input_route_status(int id, const char *line);
void handle_host_key(int id, const char *line);
void handle_host_button(int id, const char *line);
void handle_host_mouse(int id, const char *line);
void handle_host_pause(int id, const char *line);
void handle_debug_key(int id, const char *line);

// Memory, watchpoints, frame recording and kernel events.
void handle_get_registers(int id, const char *line);
void handle_read_ram(int id, const char *line);
void handle_dump_ram(int id, const char *line);
void handle_write_ram(int id, const char *line);
void handle_mem_words(int id, const char *line);
void handle_watch(int id, const char *line);
void handle_unwatch(int id, const char *line);
void handle_record_frame(int id, const char *line);
void handle_record_frame_dump(int id, const char *line);
void handle_record_reads_dump(int id, const char *line);
void handle_set_snapshot(int id, const char *line);
void handle_get_snapshots(int id, const char *line);
void handle_read_frame_ram(int id, const char *line);
void handle_dirty_break_range(int id, const char *line);
void handle_dirty_break_state(int id, const char *line);
void handle_dirty_break_clear(int id, const char *line);
void handle_evcb_walk_stats(int id, const char *line);
void handle_evcb_walk_dump(int id, const char *line);
void handle_evcb_snapshot(int id, const char *line);
// The text translator's report.
void handle_xlate(int id, const char *line);
// GTE and precise geometry.
void handle_geom_correction(int id, const char *line);

// Function-entry trace, call/return watch and the function and call-focus rings.
void handle_fn_stats(int id, const char *line);
void handle_fn_clear(int id, const char *line);
void handle_fn_disable(int id, const char *line);
void handle_fn_filter(int id, const char *line);
void handle_fn_entry_dump(int id, const char *line);
void handle_fn_exit_dump(int id, const char *line);
void handle_fn_entry_tail(int id, const char *line);
void handle_fntrace_clear(int id, const char *line);
void handle_fntrace_arm_clear(int id, const char *line);
void handle_fntrace_arm(int id, const char *line);
void handle_fntrace_armed(int id, const char *line);
void handle_fntrace_dump(int id, const char *line);
void handle_call_focus_reset(int id, const char *line);
void handle_call_focus_stats(int id, const char *line);
void handle_call_focus_dump(int id, const char *line);
void handle_callret_watch(int id, const char *line);
// Thread, restore, saved-register and probe traces.
void handle_thread_trace_clear(int id, const char *line);
void handle_restore_trace_clear(int id, const char *line);
void handle_sreg_trace_clear(int id, const char *line);
void handle_probe_clear(int id, const char *line);
void handle_sreg_trace_stats(int id, const char *line);
void handle_thread_trace(int id, const char *line);
void handle_thread_ctx_ring(int id, const char *line);
void handle_restore_trace(int id, const char *line);
void handle_restore_trace_window(int id, const char *line);
void handle_sreg_trace_dump(int id, const char *line);
void handle_sreg_trace_find(int id, const char *line);
void handle_probe_trace(int id, const char *line);
// Probes, watches and profiles.
void handle_pc_probe_clear(int id, const char *line);
void handle_pc_probe_arm(int id, const char *line);
void handle_pc_probe_dump(int id, const char *line);
void handle_cyc_watch(int id, const char *line);
void handle_cyc_watch_dump(int id, const char *line);
void handle_cyc_watch_clear(int id, const char *line);
void handle_ra_load_watch(int id, const char *line);
void handle_s3_smear_watch(int id, const char *line);
void handle_stack_profile(int id, const char *line);
void handle_ce_profile(int id, const char *line);
void handle_phase_profile(int id, const char *line);
void handle_phase_hot(int id, const char *line);
void handle_gcp_ring(int id, const char *line);
void handle_starv_ring(int id, const char *line);
// Parity, device, MMIO and read traces.
void handle_parity_ctl(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);
void handle_parity_dump(int id, const char *line);
void handle_devtrace_dump(int id, const char *line);
void handle_mmio_clear(int id, const char *line);
void handle_rtrace_clear(int id, const char *line);
void handle_mmio_dump(int id, const char *line);
void handle_rtrace_dump(int id, const char *line);
void handle_rtrace_stats(int id, const char *line);
void handle_rtrace_ranges(int id, const char *line);
void handle_rtrace_arm(int id, const char *line);
// Write traces.
void handle_wtrace_range(int id, const char *line);
// Adds a range after the live ones and answers with its slot number. Both "lo" and "hi" are
// required hex values, and the 65th live range is refused with "max ranges reached". Equal bounds
// are stored as given here, whereas handle_wtrace_range takes them as a request to clear.
void handle_wtrace_arm(int id, const char *line);
// Removes the range numbered by "slot". A missing, negative or out-of-range slot answers "invalid
// slot" and changes nothing. Slot numbers are positions, not lasting handles, so list the ranges
// again after each removal.
void handle_wtrace_disarm(int id, const char *line);
// Takes no arguments, empties the main trace's list and answers ok even when it was already empty.
// The preset is dropped as well.
void handle_wtrace_disarm_all(int id, const char *line);
// Lists the live ranges with slot, lo and hi, in slot order. The bounds are the masked physical
// ones, so they can differ in the top three bits from those the client sent. An empty list answers
// count 0.
void handle_wtrace_ranges(int id, const char *line);
/* The main write trace's ranges back to their preset (tests). */
void debug_cmd_wtrace_reset(void);
/* The MMIO read trace's ranges back to their preset (tests). */
void debug_cmd_rtrace_reset(void);
// Answers ok and leaves the armed ranges as they are; use handle_wtrace_disarm_all to empty the
// list.
void handle_wtrace_reset(int id, const char *line);
// Answers ok whatever the line holds, as no argument is read.
void handle_wtrace_boot_reset(int id, const char *line);
void handle_wtrace_trans_reset(int id, const char *line);
void handle_wtrace_all_reset(int id, const char *line);
// The one statistics reply whose "ranges" value can change while running: it reads 22 from the
// preset, 23 after one arm, and 0 after everything is disarmed.
void handle_wtrace_stats(int id, const char *line);
// Carries "stored" and "full" where the main trace's statistics have "oldest_seq", so a client
// cannot read both replies with one set of names. Its range count stays 1, since no command here
// changes it.
void handle_wtrace_boot_stats(int id, const char *line);
// Has the main trace's sequence members plus the two environment members, and no "stored" or
// "full". Arming a range with handle_wtrace_arm does not raise its range count, which belongs to
// another list.
void handle_wtrace_trans_stats(int id, const char *line);
// Reports no "ranges" member at all, unlike the other three statistics replies.
void handle_wtrace_all_stats(int id, const char *line);
// Accepts addr_lo, addr_hi, pc_lo and pc_hi in hex and seq_lo as a 64-bit number, each optional.
// Only the two pc bounds appear in the reply; without them it shows 0x00000000 and 0xFFFFFFFF. A
// malformed filter answers with an error and no entries member.
void handle_wtrace_dump(int id, const char *line);
// Takes the address and sequence filters but does not look at pc_lo or pc_hi. The reply counts
// with "stored" where the main dump says "available".
void handle_wtrace_boot_dump(int id, const char *line);
// Takes addr_lo, addr_hi and seq_lo, all optional. The reply has the main dump's members without
// the two pc bounds.
void handle_wtrace_trans_dump(int id, const char *line);
// Must keep the same arguments and reply members as the transition dump, because it is answered by
// that handler; a change to one changes both.
void handle_wtrace_all_dump(int id, const char *line);
// Takes the boot dump's filters and adds "distinct" and "overflow" to the reply. It has no
// "emitted" member, so a client should measure the entries list itself.
void handle_wtrace_boot_summary(int id, const char *line);
// Native overlay cache, autocompile and data shards.
void handle_overlay_rescan(int id, const char *line);
void handle_overlay_capture_dump(int id, const char *line);
void handle_overlay_native_on(int id, const char *line);
void handle_overlay_native_off(int id, const char *line);
void handle_overlay_diff_on(int id, const char *line);
void handle_overlay_diff_off(int id, const char *line);
void handle_overlay_irq_suppress_on(int id, const char *line);
void handle_overlay_irq_ratelimit(int id, const char *line);
void handle_overlay_irq_suppress_off(int id, const char *line);
void handle_overlay_native_event_granularity(int id, const char *line);
void handle_overlay_native_block(int id, const char *line);
void handle_overlay_cps_probe(int id, const char *line);
void handle_overlay_candidates(int id, const char *line);
void handle_overlay_shadow_dump(int id, const char *line);
void handle_overlay_shadow_detail(int id, const char *line);
void handle_overlay_native_ring(int id, const char *line);
void handle_overlay_fp_dump(int id, const char *line);
void handle_overlay_static_entries(int id, const char *line);
void handle_overlay_loader_status(int id, const char *line);
void handle_overlay_dump(int id, const char *line);
void handle_autocompile_run(int id, const char *line);
void handle_autocompile_status(int id, const char *line);
void handle_data_shards(int id, const char *line);
void handle_kernel_bless(int id, const char *line);
// Dirty-RAM interpreter, dispatch records, event ring and segment misses.
void handle_dirty_ram_stats(int id, const char *line);
void handle_dirty_ram_unsupported(int id, const char *line);
void handle_dirty_block_log(int id, const char *line);
void handle_dirty_flow_log(int id, const char *line);
void handle_dirty_insn_log(int id, const char *line);
void handle_dirty_block_dump_file(int id, const char *line);
void handle_dirty_insn_dump_file(int id, const char *line);
void handle_dirty_insn_gate(int id, const char *line);
void handle_insn_freeze(int id, const char *line);
void handle_insn_freeze_target(int id, const char *line);
void handle_insn_freeze_status(int id, const char *line);
void handle_insn_freeze_snapshot(int id, const char *line);
void handle_xprobe(int id, const char *line);
void handle_xprobe_arm(int id, const char *line);
void handle_xprobe_watch(int id, const char *line);
void handle_lockstep(int id, const char *line);
void handle_lockstep_func(int id, const char *line);
void handle_dispatch_stats(int id, const char *line);
void handle_dispatch_check(int id, const char *line);
void handle_dispatch_tail(int id, const char *line);
void handle_unknown_dispatch_log(int id, const char *line);
void handle_disp_ring(int id, const char *line);
void handle_event_ring_clear(int id, const char *line);
void handle_event_ring_tail(int id, const char *line);
void handle_event_ring_dump(int id, const char *line);
void handle_segment_misses(int id, const char *line);
// Mods, function overrides and launch timings.
void handle_mod_counters(int id, const char *line);
void handle_mod_cmd(int id, const char *line);
void handle_resident_status(int id, const char *line);
void handle_resident_events(int id, const char *line);
void handle_func_override(int id, const char *line);
void handle_host_launch_timings(int id, const char *line);

// Session control, save states, menus and pacing.
void handle_ping(int id, const char *line);
void handle_quit(int id, const char *line);
void handle_pause(int id, const char *line);
void handle_continue(int id, const char *line);
void handle_step(int id, const char *line);
void handle_run_to_frame(int id, const char *line);
void handle_synth_recurse(int id, const char *line);
void handle_savestate(int id, const char *line);
void handle_savestate_status(int id, const char *line);
void handle_snapshot_status(int id, const char *line);
void handle_rewind_status(int id, const char *line);
void handle_overlay_status(int id, const char *line);
void handle_overlay_image(int id, const char *line);
void handle_turbo(int id, const char *line);
void handle_turbo_state(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_vsync_query_hle(int id, const char *line);
void handle_game_options(int id, const char *line);
// The resolved settings, row by row: value and origin.
void handle_settings(int id, const char *line);
void handle_runtime_menu(int id, const char *line);
void handle_menu_host(int id, const char *line);
void handle_netplay_status(int id, const char *line);
// GPU state, VRAM and frame records.
void handle_frame(int id, const char *line);
void handle_display_timing(int id, const char *line);
void handle_gpu_ring_stats(int id, const char *line);
void handle_gpu_opcodes(int id, const char *line);
void handle_capture_quads(int id, const char *line);
void handle_get_quads(int id, const char *line);
void handle_vram_peek(int id, const char *line);
void handle_gpu_state(int id, const char *line);
void handle_get_frame(int id, const char *line);
void handle_frame_range(int id, const char *line);
void handle_frame_timeseries(int id, const char *line);
void handle_frame_fingerprint(int id, const char *line);
void handle_gp1_dump(int id, const char *line);
void handle_gpu_frame_dump(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
// Screenshots, the display ring and the present rings.
void handle_screenshot(int id, const char *line);
void handle_screenshot_file(int id, const char *line);
void handle_wide_shot(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_screenshot_wide_hires(int id, const char *line);
void handle_present_shot(int id, const char *line);
void handle_present_shot_seq(int id, const char *line);
void handle_host_osd_shot(int id, const char *line);
void handle_display_ring_stats(int id, const char *line);
void handle_display_ring_get(int id, const char *line);
void handle_display_ring_aux(int id, const char *line);
void handle_present_ring(int id, const char *line);
void handle_present_image_ring_stats(int id, const char *line);
void handle_present_image_ring_get(int id, const char *line);
// Video settings, dynamic resolution, HD textures and enhancements.
void handle_dithering(int id, const char *line);
void handle_texture_filter(int id, const char *line);
void handle_accurate_blending(int id, const char *line);
void handle_texture_lod(int id, const char *line);
void handle_fmv_chroma(int id, const char *line);
void handle_post_aa(int id, const char *line);
void handle_post_shader(int id, const char *line);
void handle_bloom(int id, const char *line);
void handle_scanline(int id, const char *line);
void handle_frame_gen(int id, const char *line);
void handle_fmv_hd(int id, const char *line);
void handle_dynres(int id, const char *line);
void handle_dynres_force(int id, const char *line);
void handle_window_size(int id, const char *line);
void handle_hd_uploads(int id, const char *line);
void handle_video_info(int id, const char *line);
void handle_video_set(int id, const char *line);
void handle_dynres_check(int id, const char *line);
void handle_hd_textures(int id, const char *line);
// The OpenGL backend, render passes, stereo and OpenXR.
void handle_gl_texwin_batch(int id, const char *line);
void handle_gl_wide_fast(int id, const char *line);
void handle_gl_ws_ablate(int id, const char *line);
void handle_render_pass_refuse(int id, const char *line);
void handle_render_pass_dump(int id, const char *line);
void handle_stereo_dump(int id, const char *line);
void handle_gl_interp(int id, const char *line);
void handle_gl_fbo_peek(int id, const char *line);
void handle_gl_vram_diff(int id, const char *line);
void handle_gl_coh_ring(int id, const char *line);
void handle_gl_present_ring(int id, const char *line);
void handle_openxr_input(int id, const char *line);
void handle_openxr_stats(int id, const char *line);
void handle_openxr_control(int id, const char *line);
void handle_openxr_views(int id, const char *line);
void handle_openxr_hands(int id, const char *line);
void handle_stereo_stats(int id, const char *line);
void handle_render_pass_stats(int id, const char *line);
void handle_frame_trace(int id, const char *line);
// Widescreen.
void handle_ws_aspect(int id, const char *line);
// Takes "num" and "den", or "adaptive" for an aspect that is not fixed. For instance 21 and 9 are
// accepted, while 5 and 4 are refused as narrower than 4:3. With adaptive set, the terms may be
// left out but must not be negative. The reply repeats the request with adaptive reduced to 0 or
// 1.
void handle_display_aspect(int id, const char *line);
// Takes "on" and "projection_correction", each optional and independent. Sending neither is the
// way to poll the mode, the extra width and the counters for corrected vertices, nclip rescues and
// oversize triangles.
void handle_ws_nw(int id, const char *line);
// Takes a required "value": 0 or more forces that margin, -1 clears the override, and anything
// lower is refused. Forcing 0 and clearing are therefore different requests.
void handle_ws_margin(int id, const char *line);
// Takes a required "tag_rects", so this command cannot be used to read the setting without writing
// it. A negative value is answered as if it were missing.
void handle_ws_hud_mode(int id, const char *line);
// Takes "on", "num" and "den". There is no query form: sending the command without arguments turns
// the expansion on. To switch it off, send "on" as 0.
void handle_ws_dome(int id, const char *line);
// Takes optional "on" and "thr"; a threshold without "on" has no effect. The reply lists up to 48
// return addresses with their count and largest depth, the most frequent first.
void handle_ws_dome_probe(int id, const char *line);
// Takes an optional "t", which may be negative, and answers with the threshold in force and the
// depth statistics. Leaving it out reads them without changing the threshold.
void handle_ws_far_threshold(int id, const char *line);
// Takes an optional "m": -2 is adaptive, any other negative is whole-row, 0 is off and a positive
// value widens by that much, up to 0x7FFF. The reply gives the stored number together with its
// mode name.
void handle_ws_backdrop_margin(int id, const char *line);
// Takes "on", "pct", "thresh" and "mode", all optional. The reply holds the values in force and a
// nested "dbg" object with the renderer's counters. "on" and "pct" are stored exactly as sent, so
// an "on" of 3 reads back as 3.
void handle_ws_backdrop_stretch(int id, const char *line);
// Takes "mode" and "pct" as numbers and "lo", "hi" and "clut" as hex text, all optional. A mode
// also starts the stretch, so a client that only wants to move the address bounds should leave it
// out. The clut keeps its low 16 bits: 0x12345 reads back as 2345.
void handle_ws_dbg_stretch(int id, const char *line);
// Takes no arguments and resets nothing, so the difference between two replies gives the activity
// in between. The current frame is included so that the last-tag and last-hit frames can be read
// as ages.
void handle_ws_tag_stats(int id, const char *line);
// Takes a required "address" in hex, in any segment, since only its physical part is used for the
// look-up: 0x80123456 and 0x00123456 find the same site. An address that is not configured is an
// error, not a row of zero counters.
void handle_ws_aspect_cone_site(int id, const char *line);
// Takes no arguments. A ring report that could not be produced leads to a reply built from an
// empty text, while the error reply is kept for a failed allocation.
void handle_ws_backdrop_ring(int id, const char *line);
// Takes no arguments and replies in the manner of the backdrop ring, with room for eight times as
// much text.
void handle_ws_ui_groups(int id, const char *line);
// Has two forms. With "action" set to on or off it switches the census and answers with its
// sequence number. Otherwise "start" and "end" are required and the rows go to the file named by
// "out", which may not contain a slash. Taking the sequence number before and after a scene gives
// the bounds for a dump.
void handle_ws_census(int id, const char *line);
// Takes an optional "path", "base_x" and "alpha". With alpha non-zero the picture shows the alpha
// channel as grey in place of the colours. The error about no wide surface also covers one larger
// than 4194304 pixels.
void handle_wide_full(int id, const char *line);
// Takes no arguments. Each entry of "tex" and "flat" is a pair, the site code and then its count,
// in the order the renderer gives them; unlike the dome probe's list it is not sorted here.
void handle_batch_sites(int id, const char *line);
// Takes an optional "on" and "validate". A validation runs only when "validate" is above 0, so
// read "validate_bad" together with the request: -1 says that none ran, and 0 says that one ran
// without counting a bad entry.
void handle_zett_freshfix(int id, const char *line);
// GTE, PGXP and geometry correction (beyond geom_correction above).
void handle_gte_state(int id, const char *line);
void handle_pgxp(int id, const char *line);
void handle_pgxp_shadow(int id, const char *line);
void handle_pgxp_tri_ring(int id, const char *line);
void handle_pgxp_store_ring(int id, const char *line);
void handle_pgxp_miss_ring(int id, const char *line);
void handle_nclip_stats(int id, const char *line);
void handle_gte_latch_dump(int id, const char *line);
void handle_gte_frame_stats(int id, const char *line);
void handle_gte_intpl_dump(int id, const char *line);
void handle_gte_ring_dump(int id, const char *line);
// Host timing and renderer performance.
void handle_perf(int id, const char *line);
void handle_latency(int id, const char *line);
void handle_render_thread(int id, const char *line);
void handle_vk_perf(int id, const char *line);
void handle_frame_wall_ring(int id, const char *line);
void handle_host_span_ring(int id, const char *line);
void handle_gpu_timeline(int id, const char *line);
void handle_frame_perf(int id, const char *line);
void handle_host_profile(int id, const char *line);

#endif
