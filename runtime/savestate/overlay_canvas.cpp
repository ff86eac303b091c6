/*
 * Rasterises the overlays' simple shapes into a caller's pixel array. Lines and thumbnails, like
 * rectangles and discs, end in one bounds-checked store, so a shape may hang over an edge. Pixels
 * are replaced, not blended, so later calls cover earlier ones.
 */
#include "savestate/overlay_canvas.h"

#include <cstdlib>

namespace {

void put(const OverlayCanvas *cv, int x, int y, uint32_t c) {
    if (x >= 0 && x < cv->width && y >= 0 && y < cv->height) cv->pixels[y * cv->width + x] = c;
}

// A 2 x 2 pen along the line from (x0, y0) to (x1, y1).
void line2(const OverlayCanvas *cv, int x0, int y0, int x1, int y1, uint32_t c) {
    // Bresenham's error form: dx is positive and dy negative, and a diagonal step takes both
    // branches below. The cross's strokes have err 0 throughout and so move by (1, 1) each time.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        overlay_canvas_fill(cv, x0 - 1, y0 - 1, 2, 2, c);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void disc(const OverlayCanvas *cv, int cx, int cy, int r2, uint32_t c) {
    // The loop reaches 8 pixels from the centre, so r2 has an effect up to 64 along the axes.
    for (int dy = -8; dy <= 8; dy++)
        for (int dx = -8; dx <= 8; dx++)
            if (dx * dx + dy * dy <= r2) put(cv, cx + dx, cy + dy, c);
}

} // namespace

extern "C" void overlay_canvas_fill(const OverlayCanvas *cv, int x0, int y0, int w, int h, uint32_t c) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) put(cv, x, y, c);
}

extern "C" void overlay_canvas_frame(const OverlayCanvas *cv, int x, int y, int w, int h, int t, uint32_t c) {
    // The top and bottom strips include the corners.
    overlay_canvas_fill(cv, x - t, y - t, w + 2 * t, t, c);
    overlay_canvas_fill(cv, x - t, y + h, w + 2 * t, t, c);
    overlay_canvas_fill(cv, x - t, y, t, h, c);
    overlay_canvas_fill(cv, x + w, y, t, h, c);
}

extern "C" void overlay_canvas_dpad(const OverlayCanvas *cv, int x, int y, uint32_t c) {
    overlay_canvas_fill(cv, x + 7, y, 5, 15, c);
    overlay_canvas_fill(cv, x + 2, y + 5, 15, 5, c);
}

extern "C" void overlay_canvas_cross(const OverlayCanvas *cv, int x, int y, uint32_t c) {
    line2(cv, x + 4, y + 2, x + 14, y + 12, c);
    line2(cv, x + 14, y + 2, x + 4, y + 12, c);
}

extern "C" void overlay_canvas_circle(const OverlayCanvas *cv, int x, int y, uint32_t ring, uint32_t inside) {
    // Radius 8, then a hole of radius 5 over it; the order matters.
    disc(cv, x + 9, y + 7, 64, ring);
    disc(cv, x + 9, y + 7, 25, inside);
}

extern "C" void overlay_canvas_thumb(const OverlayCanvas *cv, const uint32_t *src, int sw, int sh, int x, int y, int w,
                                     int h) {
    // Integer division keeps indices in range: column 135 of 136 reads 127 of 128.
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) put(cv, x + c, y + r, src[(r * sh / h) * sw + c * sw / w]);
}
