/* In-game text translation: VRAM uploads it may replace. */
#ifndef PSX_TEXT_XLATE_H
#define PSX_TEXT_XLATE_H

#ifdef __cplusplus
extern "C" {
#endif

int text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
