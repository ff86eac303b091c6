/* The mod C interface for guest access: how plugins and generated game
 * code read and write guest memory, patch guest code, take memory from the
 * mod regions, expose debug commands and counters, and reach the
 * widescreen engine, the display and HD textures.
 *
 * Writes reach only memory a mod is granted: session RAM (through its
 * mirrors), the scratchpad, and the used parts of the mod and GPU-DMA
 * memory; anything else (the ROM, I/O, unmapped space, a range crossing a
 * region's end) is refused and counted as "mod.write.refused". While
 * host-output hooks run in own-features netplay mode reads peek and
 * every change is dropped, and a host_output plugin cannot write guest
 * memory at all in that mode. */
#ifndef PSX_MOD_GUEST_ACCESS_H
#define PSX_MOD_GUEST_ACCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word store that also tells the code tracker the instruction changed. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
/* Zeroed blocks that live for the process; guest address or 0. */
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

/* Debug commands (at most 16; names up to 63 bytes). Registering a name
 * again replaces its callback. run: the callback's result, or -1 when the
 * name is not registered; the output is always NUL-terminated. */
typedef int (*psx_mod_command_fn)(const char *arguments, char *output, uint32_t output_size);
int psx_mod_register_command(const char *name, psx_mod_command_fn callback);
int psx_mod_run_command(const char *name, const char *arguments, char *output, int size);

/* Counters (at most 128 names; the name pointer is kept, not copied).
 * Amounts for new names past the table go to the overflow sum. */
void psx_mod_counter_add(const char *name, uint32_t amount);
int psx_mod_counters_snapshot(const char **names, uint64_t *totals, uint64_t *stamps, int max, uint64_t *overflow);
/* Forgets every command and counter, as at process start. */
void psx_mod_guest_access_reset(void);

/* Widescreen, GTE and display forwarders. */
int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int on, int anchor);
int psx_mod_tag_hud_primitive(uint32_t packet, int anchor);
int psx_mod_anchor_hud_primitive(uint32_t packet, int anchor);
int psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor);
int psx_mod_set_gte_sxy_tracking(int on);
int psx_mod_gte_sxy_recent(int x, int y);
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius_factor);
int psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_feedback_rect(uint32_t packet);
int psx_mod_display_width(void);
int psx_mod_display_height(void);
int psx_mod_game_started(void);
/* HD textures: dumping switched (0 without an active pack); the active
 * pack reloaded (0 on failure, with one line on standard error). */
int psx_mod_set_hd_texture_dump(int on);
int psx_mod_reload_hd_texture_pack(void);

#ifdef __cplusplus
}
#endif

#endif
