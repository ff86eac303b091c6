// Test setup of the widescreen engine: its start state, a wide frame on a
// 320-pixel display with the gate open, and GPU packets placed in guest
// RAM as the GP0 path sees them (source address, words, count).
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "mdec/mdec.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_site_hooks.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_sites.h"
#include "widescreen/ws_tags.h"

namespace wstest {

// Off, 4:3, no switches, gates, predicates, anchors, tags or sites, and
// no movie playing.
inline void reset() {
    gpu_ws_reset_config();
    ws_sites_reset();
    ws_cull_reset();
    ws_site_hooks_forget_detection();
    *ws_backdrop_classifier() = WsBackdropClassifier{};
    gpu_ws_set_sprite_tags(nullptr, 0, 0);
    gpu_ws_set_gte_sxy_tracking(0);
    ws_clear_scene_predicates();
    ws_clear_packet_tags();
    ws_reset_frame_state();
    ws_reset_fmv_scene_caches();
    gpu_ws_set_margin_override(-1);
    gpu_ws_census_reset();
    gpu_ws_set_auto_ui_squash(0);
    ws_stage_marks.shared_ui_copy = -1;
    ws_bg2d_host.size = ws_bg2d_host.base = ws_bg2d_host.generation = ws_bg2d_host.packet_marker = 0;
    g_gpu_split.left_age = g_gpu_split.right_age = 255;
    mdec_set_last_color_decode(MDEC_NO_COLOR_DECODE); // no movie playing
}

// hres1 = 1 with the power-on range: a 320-pixel display.
inline void display_320() { gpu_write_gp1(0x08000001u); }

// A display of width w (a multiple of 4 from 256 up) in the 320 dot clock.
inline void display_width(int w) {
    display_320();
    const uint32_t x1 = 0x200, x2 = x1 + 8u * static_cast<uint32_t>(w - 2);
    gpu_write_gp1(0x06000000u | (x2 << 12) | x1);
}

// A wide frame in the mode at num:den on a 320-pixel display; full 2D
// keeps the gate open without scene evidence.
inline void wide(int mode, int num = 16, int den = 9) {
    display_320();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(num, den, 0, 0, mode);
}

// Writes a packet (link word, then the command words) at link and makes
// it the GP0 path's current packet.
inline void place_packet(uint32_t link, const std::vector<uint32_t> &words) {
    psx_write_word_raw(link, 0x00FFFFFFu);
    for (size_t i = 0; i < words.size(); i++) psx_write_word_raw(link + 4 + 4 * static_cast<uint32_t>(i), words[i]);
    for (size_t i = 0; i < words.size() && i < 16; i++) g_gpu.gp0_cmd_buf[i] = words[i];
    g_gpu.gp0_words_needed = static_cast<int>(words.size());
    g_gpu.gp0_cmd_source_addr = link + 4;
}

// Tags the packet at link as a sprite (no content check), with the anchor
// word at anchor_addr.
inline void sprite_tag(uint32_t link, int16_t anchor = 0, uint32_t anchor_addr = 0x000F0000u) {
    psx_write_word_raw(anchor_addr, static_cast<uint16_t>(anchor));
    ws_config.anchor_addr = anchor_addr;
    psx_ws_sprite_tag(link);
}

} // namespace wstest
