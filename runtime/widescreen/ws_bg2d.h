/* 2D background layers in native-wide mode. A 2D game streams its tile
 * maps a column of 16-pixel tiles at a time into ring buffers in guest RAM
 * and draws only the columns a 4:3 screen needs; these hooks, called at
 * the guest sites named in game.toml [widescreen.bg2d] (generated code and
 * the interpreter pass the game's value and use the answer), make the
 * game stream and draw the extra columns each side of each layer shows.
 * The per-layer wide view follows the camera and the layer's map; a
 * host-side arena may supply the background packets instead; the
 * game-specific streamer can refill every ring from the scratchpad's map
 * and tile pointers once per frame. Every hook answers the game's value
 * while widening is inactive. Main thread only. */
#ifndef PSX_WS_BG2D_H
#define PSX_WS_BG2D_H

#include <stdint.h>

#include "widescreen/ws_gpu_stage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration as stored, in gpu_ws_set_bg2d's order (widescreen.h):
 * seven code sites, layer base, ring base, map-size and layer-stride
 * addresses, ring columns, layer count, layer stride, init function and
 * packet cap. */
void gpu_ws_bg2d_config(uint32_t out[GPU_WS_BG2D_PARAMS]);
/* Columns the game streams natively (the last value the cols hooks saw). */
int32_t gpu_ws_bg2d_native_cols(void);
/* A layer may add its parent layer's scroll (default on). */
void gpu_ws_bg2d_set_parent_links(int on);
/* The host arena (size below 32 or an unaligned base turns it off). */
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);

/* Column hooks: the game's value in, the widened one out. */
uint32_t psx_ws_bg2d_startcol(uint32_t col, uint32_t mask);
uint32_t psx_ws_zett_bg_startcol(uint32_t col);
uint32_t psx_ws_bg2d_cols(uint32_t n);
uint32_t psx_ws_zett_bg_cols(uint32_t n);
uint32_t psx_ws_bg2d_startx(uint32_t x);
uint32_t psx_ws_zett_bg_startx(uint32_t x);
uint32_t psx_ws_bg2d_stream_left(uint32_t x);
uint32_t psx_ws_zett_bg_stream_left(uint32_t x);
uint32_t psx_ws_bg2d_stream_right(uint32_t x);
uint32_t psx_ws_zett_bg_stream_right(uint32_t x);
uint32_t psx_ws_bg2d_undercap(uint32_t count, uint32_t cap);
uint32_t psx_ws_zett_bg_undercap(uint32_t count);
uint32_t psx_ws_zett_bg_bufbase(uint32_t addr);

/* Layer brackets around a layer's packets, and a layer's view (the five
 * view fields; returns the display width, 0 while not widened). */
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t packet, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int index, uint32_t packet);
int gpu_ws_bg2d_get_view(int layer, WsView *out);
/* The view of layer (-1: no layer) as the hooks use it. */
void ws_bg2d_layer_view(WsView *out, int layer);
/* Samples the wide view from the guest camera and stores it. */
void ws_view_sample(void);

/* The game-specific streamer's maintenance: clear the side margins once
 * per frame, refill every ring, and the debug server's switches and
 * checks (validate returns the entries compared, mismatches in *out). */
void psx_ws_zett_bg_stage_init(void);
void psx_ws_zett_bg_refill_all(void);
void gpu_ws_zett_set_freshfix(int on);
int gpu_ws_zett_freshfix_get(void);
int32_t gpu_ws_zett_refill_cols(void);
int32_t gpu_ws_zett_validate(int32_t *mismatches);

/* A background phase value: 48 to 63 end the frame's backdrop phase. */
void ws_bg_phase_note(int phase);

#ifdef __cplusplus
}
#endif

#endif
