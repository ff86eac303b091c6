// GP0 primitives 20h-7Fh in their plain console form: polygons, single
// lines and rectangles are decoded, size-tested, moved by the drawing
// offset, culled against the drawing area and handed to the backend. The
// widescreen hooks and the precise-geometry preparation do not act here;
// with widescreen off they leave every primitive unchanged anyway.
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_state.h"

namespace {

// Takes the GP0 packet collected in g_gpu.gp0_cmd_buf apart and issues the matching gr_ draw
// calls. gp0_draw_primitive picks one of three decoders by opcode. Polygons and lines are
// size-tested on their raw coordinates, and only then is the drawing offset added and the box
// culled; rectangles have no size test and clamp or mask their size instead. Blend and colour
// state is set right before the draw that uses it. Textured polygons also store their texture page
// in g_gpu, where later rectangles pick it up, so packets have to be handled in order.
struct Vertex {
    int x, y, u, v;
    uint32_t colour; // 24-bit command colour
};

bool bit(uint32_t word, int n) { return (word >> n) & 1u; }

// Packs the page fields the way draw_polygon unpacks them. For x 5, y 1, blend mode 2 and colour
// mode 1 the result is 5 + 16 + 64 + 128 = 213.
uint16_t current_texpage() {
    return static_cast<uint16_t>(g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 |
                                 g_gpu.texpage_colors << 7);
}

// The palette's x is stored in steps of 16 pixels: a field of 20 means column 320, and the largest
// is 1008. The row is a plain number from 0 to 511.
uint16_t clut_x_of(uint32_t t) { return static_cast<uint16_t>(((t >> 16) & 0x3F) * 16); }
uint16_t clut_y_of(uint32_t t) { return static_cast<uint16_t>((t >> 22) & 0x1FF); }

// The drawing area drops a box that lies wholly outside; touching an edge
// keeps it (the backend clips).
bool box_outside(int min_x, int min_y, int max_x, int max_y) {
    // Both ends of the box are inclusive, unlike in span_outside.
    return max_x < g_gpu.draw_area_left || min_x > g_gpu.draw_area_right || max_y < g_gpu.draw_area_top ||
           min_y > g_gpu.draw_area_bottom;
}

bool span_outside(int x, int y, int w, int h) {
    // x + w is the first column past the span, hence the <= on the left and top sides. With the
    // area starting at 100, x = 90 and w = 10 cover 90 to 99 and are dropped.
    return x + w <= g_gpu.draw_area_left || x > g_gpu.draw_area_right || y + h <= g_gpu.draw_area_top ||
           y > g_gpu.draw_area_bottom;
}

// An empty rectangle is always outside.
bool rect_outside(int x, int y, int w, int h) { return w <= 0 || h <= 0 || span_outside(x, y, w, h); }

void setup_textured_draw(uint32_t colour24, int semi, int raw) {
    // Red sits in the low byte of the command colour, then green, then blue.
    gr_set_color_modulation(static_cast<int>(colour24 & 0xFF), static_cast<int>((colour24 >> 8) & 0xFF),
                            static_cast<int>((colour24 >> 16) & 0xFF), raw);
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
}

int triangle_rejected(const int *xs, const int *ys, int i, int j) {
    // Vertex 1 is in both halves of a quad, so i and j name the other two: 0 and 2 for the first
    // half, 2 and 3 for the second.
    const int ax[3] = {xs[i], xs[1], xs[j]}, ay[3] = {ys[i], ys[1], ys[j]};
    int min_x = ax[0], max_x = ax[0], min_y = ay[0], max_y = ay[0];
    for (int k = 1; k < 3; k++) {
        if (ax[k] < min_x) min_x = ax[k];
        if (ax[k] > max_x) max_x = ax[k];
        if (ay[k] < min_y) min_y = ay[k];
        if (ay[k] > max_y) max_y = ay[k];
    }
    // A triangle 1023 wide and 511 high is kept; one pixel more in either direction drops it.
    return max_x - min_x > 1023 || max_y - min_y > 511;
}

void draw_triangle(int opcode, const Vertex *p, int a, int b, int c, uint16_t clut_x, uint16_t clut_y,
                   uint16_t texpage) {
    const bool gouraud = opcode & 0x10, textured = opcode & 0x04;
    // Only the shaded textured call takes the raw bit as an argument. For plain textured
    // triangles, setup_textured_draw has already set it.
    const int raw = bit(g_gpu.gp0_cmd_buf[0], 24);
    if (textured && gouraud)
        gr_draw_shaded_textured_triangle(p[a].x, p[a].y, p[a].u, p[a].v, static_cast<int>(p[a].colour), p[b].x,
                                         p[b].y, p[b].u, p[b].v, static_cast<int>(p[b].colour), p[c].x, p[c].y,
                                         p[c].u, p[c].v, static_cast<int>(p[c].colour), clut_x, clut_y, texpage,
                                         raw);
    else if (textured)
        gr_draw_textured_triangle(p[a].x, p[a].y, p[a].u, p[a].v, p[b].x, p[b].y, p[b].u, p[b].v, p[c].x, p[c].y,
                                  p[c].u, p[c].v, clut_x, clut_y, texpage);
    else if (gouraud)
        gr_draw_gouraud_triangle(p[a].x, p[a].y, gpu_color15(p[a].colour), p[b].x, p[b].y, gpu_color15(p[b].colour),
                                 p[c].x, p[c].y, gpu_color15(p[c].colour));
    else
        gr_draw_flat_triangle(p[a].x, p[a].y, p[b].x, p[b].y, p[c].x, p[c].y, gpu_color15(p[a].colour));
}

// A textured quad that is an axis-aligned sprite with matching texel
// corners is drawn as one rectangle; returns false when it is not one.
bool draw_textured_sprite(const Vertex *p, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // Vertices 0 and 1 must share a row and 2 and 3 the other, with the same pairing in texels.
    // Anything rotated or skewed goes on as two triangles.
    if (!(p[0].x == p[2].x && p[1].x == p[3].x && p[0].y == p[1].y && p[2].y == p[3].y && p[0].u == p[2].u &&
          p[1].u == p[3].u && p[0].v == p[1].v && p[2].v == p[3].v))
        return false;
    const int w = p[1].x > p[0].x ? p[1].x - p[0].x : p[0].x - p[1].x;
    const int h = p[2].y > p[0].y ? p[2].y - p[0].y : p[0].y - p[2].y;
    if (w == 0 || h == 0) return false;
    // Position is put in order from the left and top, and the texel ends follow their edges. For
    // p[0] at x 100, u 0 and p[1] at x 68, u 32 this gives x = 68, w = 32, ua = 32 and ub = 0, a
    // mirrored sprite.
    const bool left0 = p[0].x <= p[1].x, top0 = p[0].y <= p[2].y;
    const int x = left0 ? p[0].x : p[1].x, y = top0 ? p[0].y : p[2].y;
    const int ua = left0 ? p[0].u : p[1].u, ub = left0 ? p[1].u : p[0].u;
    const int va = top0 ? p[0].v : p[2].v, vb = top0 ? p[2].v : p[0].v;
    // Only an unmirrored one-to-one mapping fits the plain rectangle. The mirrored example has ub
    // - ua = -32, not 32, and takes the scaled call, which keeps the direction.
    if (ub - ua == w && vb - va == h)
        gr_draw_textured_rect(x, y, w, h, ua, va, clut_x, clut_y, texpage);
    else
        gr_draw_textured_rect_scaled(x, y, w, h, ua, va, ub, vb, clut_x, clut_y, texpage);
    return true;
}

void draw_polygon(int opcode) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const bool gouraud = opcode & 0x10, quad = opcode & 0x08, textured = opcode & 0x04;
    const int n = quad ? 4 : 3;
    // Words per vertex: position, plus texture, plus colour. A shaded textured polygon has stride
    // 3, with positions at 1, 4, 7 and 10, colours one word before each and texture words one
    // after.
    const int stride = 1 + (textured ? 1 : 0) + (gouraud ? 1 : 0);
    Vertex p[4];
    int xs[4], ys[4];
    for (int k = 0; k < n; k++) {
        const int at = 1 + k * stride;
        parse_vertex(buf[at], &p[k].x, &p[k].y);
        // The first colour shares its word with the opcode, so the top byte is masked off. Without
        // shading, each vertex gets the command colour.
        p[k].colour = (gouraud ? buf[at - 1] : buf[0]) & 0xFFFFFFu;
        p[k].u = textured ? static_cast<int>(buf[at + 1] & 0xFF) : 0;
        p[k].v = textured ? static_cast<int>((buf[at + 1] >> 8) & 0xFF) : 0;
        // Copies taken before the drawing offset is added; the size test below works on these.
        xs[k] = p[k].x;
        ys[k] = p[k].y;
    }
    uint16_t clut_x = 0, clut_y = 0, texpage = 0;
    if (textured) {
        // The second texture word carries the page and loads the drawing
        // environment even when the polygon is then rejected.
        const uint32_t t0 = buf[2], t1 = buf[2 + stride];
        clut_x = clut_x_of(t0);
        clut_y = clut_y_of(t0);
        texpage = static_cast<uint16_t>((t1 >> 16) & 0x1FF);
        g_gpu.texpage_x = static_cast<int>(texpage & 0xF);
        g_gpu.texpage_y = (texpage >> 4) & 1;
        g_gpu.semi_transparency = (texpage >> 5) & 3;
        g_gpu.texpage_colors = (texpage >> 7) & 3;
    }
    const bool first_ok = !triangle_rejected(xs, ys, 0, 2);
    // The halves are judged separately, so one may be drawn without the other. The quad test comes
    // first because xs[3] and ys[3] are not filled for a triangle.
    const bool second_ok = quad && !triangle_rejected(xs, ys, 2, 3);
    if (!first_ok && !second_ok) return;

    int min_x = 0x7FFFFFFF, min_y = 0x7FFFFFFF, max_x = -0x7FFFFFFF, max_y = -0x7FFFFFFF;
    // The box covers all the vertices, even when one half has been rejected.
    for (int k = 0; k < n; k++) {
        p[k].x += g_gpu.draw_offset_x;
        p[k].y += g_gpu.draw_offset_y;
        if (p[k].x < min_x) min_x = p[k].x;
        if (p[k].x > max_x) max_x = p[k].x;
        if (p[k].y < min_y) min_y = p[k].y;
        if (p[k].y > max_y) max_y = p[k].y;
    }
    if (box_outside(min_x, min_y, max_x, max_y)) return;

    const int semi = bit(buf[0], 25);
    // Shaded textured polygons bring their own colours and raw bit in the draw call, so they need
    // only the blend state here.
    if (textured && !gouraud)
        setup_textured_draw(buf[0], semi, bit(buf[0], 24));
    else
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
    // In an axis-aligned quad both halves have the same bounding box, so they pass or fail the
    // size test together and one rectangle can stand for both.
    if (quad && textured && !gouraud && draw_textured_sprite(p, clut_x, clut_y, texpage)) return;
    if (first_ok) draw_triangle(opcode, p, 0, 1, 2, clut_x, clut_y, texpage);
    if (second_ok) draw_triangle(opcode, p, 2, 1, 3, clut_x, clut_y, texpage);
}

void draw_single_line(int opcode) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const bool shaded = opcode & 0x10;
    int x0, y0, x1, y1;
    parse_vertex(buf[1], &x0, &y0);
    // A shaded line has its second colour in word 2, which moves the second position to word 3.
    parse_vertex(buf[shaded ? 3 : 2], &x1, &y1);
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    if (dx > 1023 || dy > 511) return;
    x0 += g_gpu.draw_offset_x;
    x1 += g_gpu.draw_offset_x;
    y0 += g_gpu.draw_offset_y;
    y1 += g_gpu.draw_offset_y;
    if (box_outside(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1)) return;
    gr_set_semi_transparency(bit(buf[0], 25), g_gpu.semi_transparency);
    if (shaded)
        gr_draw_shaded_line(x0, y0, gpu_color15(buf[0]), x1, y1, gpu_color15(buf[2]));
    else
        gr_draw_line(x0, y0, x1, y1, gpu_color15(buf[0]));
}

void draw_rectangle(int opcode) {
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const bool textured = opcode & 0x04;
    // Bits 3 and 4 of the opcode: 60h gives 0, 68h gives 1, 70h gives 2 and 78h gives 3.
    const int size_code = (opcode >> 3) & 3; // 0 variable, 1 dot, 2 8x8, 3 16x16
    const uint32_t t = textured ? buf[2] : 0;
    const uint16_t colour = gpu_color15(buf[0]);
    const int semi = bit(buf[0], 25), raw = bit(buf[0], 24);
    int x, y, w, h;
    parse_vertex(buf[1], &x, &y);
    if (size_code == 0) {
        // The size word comes after the texture word when there is one.
        const uint32_t s = buf[textured ? 3 : 2];
        if (textured) {
            // Oversized values wrap when textured and saturate when flat. A height of 600 becomes
            // 88 here but 511 in the flat branch, and a width of 1024 becomes 0 here but 1023
            // there.
            w = static_cast<int>(s & 0x3FF);
            h = static_cast<int>((s >> 16) & 0x1FF);
        } else {
            w = (s & 0xFC00u) ? 1023 : static_cast<int>(s & 0x3FF);
            h = static_cast<int>(s >> 16);
            if (h > 511) h = 511;
        }
    } else {
        w = h = size_code == 1 ? 1 : (size_code == 2 ? 8 : 16);
    }
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;

    switch (size_code) {
    case 0:
        // A textured rectangle of texel width 0 still reaches the backend
        // when it is not culled.
        if (textured ? (h < 1 || span_outside(x, y, w, h)) : rect_outside(x, y, w, h)) return;
        break;
    case 1:
        // A plain dot is tested as a point; a textured one goes to the
        // backend, which clips it.
        if (!textured && box_outside(x, y, x, y)) return;
        break;
    case 2:
        if (rect_outside(x, y, w, h)) return;
        break;
    default:
        // A flat 16x16 rectangle is passed on without a cull test here.
        if (textured && rect_outside(x, y, w, h)) return;
        break;
    }
    if (textured) {
        setup_textured_draw(buf[0], semi, raw);
        // The packet has no page of its own, so the page fields currently held in g_gpu are used.
        gr_draw_textured_rect(x, y, w, h, static_cast<int>(t & 0xFF), static_cast<int>((t >> 8) & 0xFF),
                              clut_x_of(t), clut_y_of(t), current_texpage());
    } else {
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gr_draw_flat_rect(x, y, w, h, colour);
    }
}

} // namespace

void gp0_draw_primitive(int opcode) {
    // Only upper bounds are tested; the caller has to pass an opcode from 20h to 7Fh, as anything
    // lower would be decoded as a polygon.
    if (opcode < 0x40)
        draw_polygon(opcode);
    else if (opcode < 0x60)
        draw_single_line(opcode);
    else
        draw_rectangle(opcode);
}
