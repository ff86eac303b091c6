/* Colour emoji in launcher text. The scanner finds emoji sequences in UTF-8
 * text; each distinct sequence is rendered once (the flag sheet for flags
 * it has, the colour emoji font through FreeType for the rest) into a
 * sprite of the registry; emoji_display rewrites text so that each sequence
 * becomes one private-use character (U+E000 + sprite index: the toolkit's
 * characters are 16 bits wide) whose glyph in the font atlas is the sprite,
 * and emoji_restore turns display text back into the sender's UTF-8. The
 * font build (apply_scale) places the sprites into the atlas through the
 * three emoji_atlas_* steps. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_EMOJI_H
#define PSX_LAUNCHER_UI_EMOJI_H

#include <imgui.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_entry.h"

extern "C" {

/* Straight-alpha RGBA, rows top to bottom without padding; the pixels
 * belong to the renderer until recomp_emoji_free. */
typedef struct RecompEmojiImage {
    int32_t width;
    int32_t height;
    uint8_t *pixels;
} RecompEmojiImage;

/* 1 with the byte position and length of the first emoji sequence at or
 * after start; 0 when there is none or a pointer is null. */
int recomp_emoji_scan(const char *text, size_t length, size_t start, size_t *out_pos, size_t *out_len);
/* One emoji sequence as an image of px rows: 1, or 0 with out zeroed. */
int recomp_emoji_render(const char *text, size_t length, int px, RecompEmojiImage *out);
void recomp_emoji_free(RecompEmojiImage *image);
/* The colour renderer, probed once per process (U+1F600 at 16 pixels):
 * "freetype" when it draws, else "none". */
int recomp_emoji_backend_available(void);
const char *recomp_emoji_backend_name(void);

/* The flag sheet: a 26 x 26 grid of cells, row the first letter, column
 * the second. 1 after loading; 0 for a null or empty path, an unreadable
 * image or a size that is not a whole multiple of 26 (at least 26) on
 * either axis, the previous sheet then staying. */
int recomp_emoji_flags_load(const char *path);
int recomp_emoji_flags_available(void);
/* Both letters (either case) and a cell with any visible pixel. */
int recomp_emoji_flags_has(char first, char second);
/* 1 when the text is exactly two regional indicators, with their
 * upper-case letters. */
int recomp_emoji_flags_code(const char *text, size_t length, char *first, char *second);
/* The cell box-averaged to px rows and the width that keeps its shape. */
int recomp_emoji_flags_render(char first, char second, int px, RecompEmojiImage *out);

} // extern "C"

namespace ui {

/* Box-averages a straight-alpha RGBA image (src_w x src_h, stride in
 * bytes) into a new dst_w x dst_h image in out, weighting colour by alpha:
 * 1, or 0 with out untouched when its pixels cannot be had. The flag sheet
 * and the font renderer share it. */
int emoji_box_scale(const uint8_t *src, int src_w, int src_h, size_t stride, int dst_w, int dst_h, RecompEmojiImage *out);

/* One distinct emoji sequence and its image. */
struct EmojiSprite {
    std::string sequence;
    uint32_t codepoint = 0; /* kEmojiSpriteBase + index */
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool ready = false;  /* the image exists */
    int atlas_rect = -1; /* the atlas's custom rectangle, -1 until the font build gives one */
};

constexpr uint32_t kEmojiSpriteBase = 0xE000;
constexpr int kEmojiMaxSprites = 1024;
constexpr uint64_t kEmojiMaxSpriteBytes = 0x7FFFFF;

/* The registry: the sprites by index, the index of each sequence, the
 * sprites' pixel size (0 or less leaves emoji as text), the bytes their
 * images hold, and whether a sprite was rendered since the last font build.
 * Re-initialising the record empties it. */
struct EmojiRegistry {
    std::vector<EmojiSprite> sprites;
    std::unordered_map<std::string, int> lookup;
    int px = 0;
    uint64_t sprite_bytes = 0;
    bool atlas_dirty = false;
};
EmojiRegistry &emoji_registry();

/* The display form of text: at most capacity - 1 bytes and a terminator. */
void emoji_display(const char *text, char *out, size_t capacity);
/* The UTF-8 a display text stands for, into a 1024-byte buffer. */
void emoji_restore(const char *text, char *out);
/* The edit callback of an input line that takes emoji: keeps the line in
 * display form with the cursor behind what was typed. Always 0. */
int emoji_input_callback(ImGuiInputTextCallbackData *data);
/* A two-letter country code as a small flag (or "[XX]" in the dim text
 * colour), the cursor left on the same line 6 units further. */
void np_draw_country_flag(const LauncherTheme *t, const char *code);

/* The font build's sprite steps, in order: re-render every sprite when the
 * pixel size changed; reserve a glyph rectangle in font for each ready
 * sprite (size is the font's pixel size); after the atlas is built, mark
 * the glyphs coloured and copy the sprites into its RGBA texture. */
void emoji_atlas_render(int px);
void emoji_atlas_reserve(ImFont *font, float size);
void emoji_atlas_place(ImFont *font);

/* Empties the registry (tests). */
void emoji_reset_for_test();
/* Forgets whether the renderer draws, so the next use asks it (tests). */
void emoji_backend_forget_for_test();
/* Drops the flag sheet and forgets the renderer's answer (tests). */
void emoji_renderers_reset_for_test();

} // namespace ui

#endif
