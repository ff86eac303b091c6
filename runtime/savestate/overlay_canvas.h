/* Drawing into the small ARGB8888 images of the host overlays (the rewind
 * panel, the save-state menu): clipped rectangles, frames, the pad's
 * button glyphs and nearest-neighbour thumbnails. Pixels outside the
 * image are skipped. */
#ifndef PSX_OVERLAY_CANVAS_H
#define PSX_OVERLAY_CANVAS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayCanvas {
    uint32_t *pixels;
    int width, height;
} OverlayCanvas;

void overlay_canvas_fill(const OverlayCanvas *cv, int x, int y, int w, int h, uint32_t color);
/* A frame t pixels thick around (outside) the w x h rectangle at (x, y). */
void overlay_canvas_frame(const OverlayCanvas *cv, int x, int y, int w, int h, int t, uint32_t color);
/* The button glyphs, each within 18 x 16 pixels from (x, y): the d-pad's
 * plus, the cross's two strokes, the circle's ring (its hole in inside). */
void overlay_canvas_dpad(const OverlayCanvas *cv, int x, int y, uint32_t color);
void overlay_canvas_cross(const OverlayCanvas *cv, int x, int y, uint32_t color);
void overlay_canvas_circle(const OverlayCanvas *cv, int x, int y, uint32_t ring, uint32_t inside);
/* An sw x sh image scaled by nearest neighbour to w x h at (x, y). */
void overlay_canvas_thumb(const OverlayCanvas *cv, const uint32_t *src, int sw, int sh, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
