/* In-game text translation: translation tables (the *.toml files of the
 * game data folder's "translations"), the replacement of the game's
 * Shift-JIS text at guest function entry, and VRAM patches. The host calls
 * init after game.toml and set_language per session; the translator then
 * installs its function-entry hook (diag/fntrace.h) and its upload
 * translator (gpu/gpu_seams.h) while it has work for them. */
#ifndef PSX_TEXT_XLATE_H
#define PSX_TEXT_XLATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Selects the language (PSX_LANG, else default_language, else the one
 * held) and the folder base_folder/translations, reads PSX_XLATE_CAPTURE
 * and loads the tables. Either argument may be null. */
void text_xlate_init(const char *base_folder, const char *default_language);
/* The language of this session (null counts as empty; PSX_LANG wins);
 * the tables are reloaded when it differs from the one held. */
void text_xlate_set_language(const char *language);

/* A guest function entry at pc: argument registers that point at a
 * translated record are redirected to its translation, untranslated
 * records are captured, and every 512th call applies the RAM patches. */
void text_xlate_on_dispatch(struct CPUState *ctx, uint32_t pc);
/* A committed CPU-to-VRAM upload of the rectangle: the VRAM patches it
 * covers whole are applied. Returns the number applied. */
int text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
