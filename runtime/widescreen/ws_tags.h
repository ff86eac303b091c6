/* Primitive tags of the widescreen engine: mods, guest hooks and the GTE
 * mark GPU packets of the game's ordering table (by the guest address of
 * the packet's link word) as HUD items, backdrops, masks or world geometry
 * for the current frame; the GP0 path and the backends look the packet
 * they draw up here. A tag lives while the frame is at most 2 past the one
 * it was written in; tables that keep a content hash of the command words
 * ignore a reused address whose contents changed. */
#ifndef PSX_WS_TAGS_H
#define PSX_WS_TAGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mod-facing tag calls; packet is 4-aligned, the command words follow it. */
void gpu_ws_tag_hud_prim(uint32_t packet, int anchor);
void gpu_ws_tag_hud_prim_projected(uint32_t packet, int anchor);
void gpu_ws_tag_screen_prim(uint32_t packet, int32_t anchor);
void gpu_ws_tag_tiled_strip(uint32_t packet, int32_t anchor, int32_t period, int32_t width);
void gpu_ws_tag_stretched_prim(uint32_t packet, int32_t x0, int32_t x1, int32_t a, int32_t b);
void gpu_ws_tag_background_prim(uint32_t packet);
void gpu_ws_tag_black_reveal_rect(uint32_t packet);
void gpu_ws_tag_repeat_rect(uint32_t packet, int32_t count);
void gpu_ws_tag_feedback_rect(uint32_t packet);
void gpu_ws_tag_screen_mask_quad(uint32_t packet);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t packet, float radius);
/* Role tags; the HUD one answers -1 for a negative side (and a refusal),
 * else the slot index with its low byte replaced by the side. */
int gpu_ws_tag_hud_primitive(uint32_t packet, int hud);
int gpu_ws_tag_world_primitive(uint32_t packet, int world);
int gpu_ws_set_gte_sxy_tracking(int on);
int gpu_ws_gte_sxy_recent(int32_t x, int32_t y);

/* Guest functions whose first argument is a sprite packet to tag with the
 * anchor word (physical addresses); whether pc is one of them. */
void gpu_ws_set_sprite_tags(const uint32_t *funcs, int count, uint32_t anchor_addr);
int gpu_ws_sprite_tag_func(uint32_t pc);

/* Stretch range {x0, x1, a, b} of the current packet's screen tag; 0 when
 * it has none. */
int ws_screen_tag_stretch(int32_t out[4]);
/* The current packet's command words (at most 12) and their content hash. */
int ws_current_packet_hash(uint32_t *words, uint64_t *hash);
/* Command words of the packet whose first word is at address: 0 when
 * unreadable, not a drawing command or longer than 12 words. */
int ws_hud_command_words(uint32_t address, uint32_t out[12]);
uint64_t ws_content_hash(const uint32_t *words, uint32_t count);

/* The last frame a sprite tag was written; the setter puts it back (the
 * GPU reset's far past). */
int32_t ws_last_tag_frame(void);
void ws_set_last_tag_frame(int32_t frame);

/* Reads of the other tables (native-wide adaptation). */
int ws_background_tagged(int *kind);
/* Whether background tags were ever written, and the frame of the last. */
int ws_background_tags_frame(int32_t *frame);
int ws_reveal_clear_tagged(void);
int ws_screen_mask_tagged(void);
int ws_radial_screen_mask_tagged(float *radius);
int ws_repeat_rect_tagged(int *count);
int ws_feedback_rect_tagged(void);
/* The role entry of the current packet's link word: hud (-1, 0 or 1) and
 * world; 0 when none is live. */
int ws_primitive_role(int *hud, int *world);

#ifdef __cplusplus
}
#endif

#endif
