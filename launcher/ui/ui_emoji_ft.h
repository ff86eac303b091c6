/* The colour emoji renderer of this platform: FreeType and HarfBuzz on the
 * system's Noto Color Emoji font. A sequence is shaped and must become one
 * glyph (so a flag or a joined family is one picture, never its parts);
 * the glyph's colour bitmap of the chosen strike is turned into straight
 * alpha and box-scaled to the asked height. The emoji front
 * (recomp_emoji_render) calls it. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_EMOJI_FT_H
#define PSX_LAUNCHER_UI_EMOJI_FT_H

#include <stddef.h>

#include "launcher/ui/ui_emoji.h"

extern "C" {

/* 1 with an image px rows tall (width and height 1..1024), or 0 with out
 * zeroed: no font, a sequence that does not shape to a single glyph, or a
 * glyph without a colour bitmap. */
int recomp_emoji_render_freetype(const char *text, size_t length, int px, RecompEmojiImage *out);
/* "freetype" once the font has opened, else "none" (the font missing is
 * said in one "[rui]" line). */
const char *recomp_emoji_freetype_name(void);

} // extern "C"

namespace ui {

/* The font file the renderer opens from its next use on; the front asks
 * again whether it draws (tests). */
void emoji_ft_set_font_for_test(const char *path);

} // namespace ui

#endif
