/* In-game text translation: VRAM uploads it may replace, through the
 * upload translator it installs in the GPU core (gpu/gpu_seams.h) once
 * translations are loaded. */
#ifndef PSX_TEXT_XLATE_H
#define PSX_TEXT_XLATE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the translations the game configuration names for its languages
 * (codes in the game's order). */
void text_xlate_init(const char *game_config_path, const char *const *language_codes, int count);
/* The language of this session (null counts as empty). */
void text_xlate_set_language(const char *language);

#ifdef __cplusplus
}
#endif

#endif
