// A corpus of random triangles of every kind, sprites and flat
// rectangles, drawn by the
// rasteriser and by a plain one-pixel-at-a-time rendering of the rules
// written here: exact rational edges, single-precision attribute
// fractions, texel fetch, modulation, blending and mask bits. Both VRAM
// pictures must agree bit for bit, whatever the rasteriser does to go
// fast.
#include "sw_test_util.h"

#include "gpu/gpu_sw_internal.h"

#include <algorithm>
#include <cstring>
#include <random>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace sw_test;

enum Kind { kFlat, kGouraud, kTextured, kShaded, kSprite, kRect };

struct Vert {
    int x, y, u, v;
    int c;   // 15-bit (Gouraud, flat) or 24-bit (shaded textured)
    float q; // perspective weight
};

struct Tri {
    Kind kind;
    Vert v[3];
    uint16_t texpage, clut_x, clut_y;
    int semi, mode, set_mask, check_mask, raw, persp;
    int mod_r, mod_g, mod_b;
    uint32_t window;
};

struct Ref {
    std::vector<uint16_t> &vram;
    int clip_x1 = 0, clip_y1 = 0, clip_x2 = kW - 1, clip_y2 = kH - 1; // the draw area, inclusive
    uint16_t &at(int x, int y) { return vram[(size_t)(y & 511) * kW + (x & 1023)]; }

    uint16_t fetch(const Tri &t, int u, int v) {
        const int mx = t.window & 31, my = (t.window >> 5) & 31, ox = (t.window >> 10) & 31, oy = (t.window >> 15) & 31;
        u = (u & ~(mx * 8)) | ((ox & mx) * 8);
        v = (v & ~(my * 8)) | ((oy & my) * 8);
        const int bx = (t.texpage & 15) * 64, row = (v + 256 * ((t.texpage >> 4) & 1)) & 511;
        const int depth = (t.texpage >> 7) & 3;
        if (depth >= 2) return at(bx + u, row);
        if (depth == 1) return at(t.clut_x + ((at(bx + u / 2, row) >> (8 * (u & 1))) & 0xFF), t.clut_y);
        return at(t.clut_x + ((at(bx + u / 4, row) >> (4 * (u & 3))) & 0xF), t.clut_y);
    }

    static int blend1(int b, int f, int mode) {
        int r = mode == 0 ? (b + f) >> 1 : mode == 1 ? b + f : mode == 2 ? b - f : b + (f >> 2);
        return r < 0 ? 0 : r > 31 ? 31 : r;
    }
    static uint16_t blend(uint16_t b, uint16_t f, int mode) {
        return rgb15(blend1(red(b), red(f), mode), blend1(green(b), green(f), mode), blend1(blue(b), blue(f), mode));
    }
    static int mod1(int c, int m) { return std::min(31, (c * m) >> 4); }

    static int cross(const Vert &a, const Vert &b, int y) {
        const int64_t n = (int64_t)a.x * (b.y - a.y) + (int64_t)(b.x - a.x) * (y - a.y), d = b.y - a.y;
        return (int)(n >= 0 ? (n + d - 1) / d : -((-n) / d));
    }

    struct Side {
        int c[3];
        float cf[3], u, v, q, uq, vq;
    };
    static Side lerp(const Tri &t, const Vert &a, const Vert &b, float k) {
        Side s{};
        const int ca[3] = {a.c & 31, (a.c >> 5) & 31, (a.c >> 10) & 31}, cb[3] = {b.c & 31, (b.c >> 5) & 31, (b.c >> 10) & 31};
        const float fa[3] = {(float)((a.c >> 3) & 31), (float)((a.c >> 11) & 31), (float)((a.c >> 19) & 31)};
        const float fb[3] = {(float)((b.c >> 3) & 31), (float)((b.c >> 11) & 31), (float)((b.c >> 19) & 31)};
        for (int i = 0; i < 3; i++) {
            s.c[i] = ca[i] + (int)((float)(cb[i] - ca[i]) * k);
            s.cf[i] = fa[i] + (fb[i] - fa[i]) * k;
        }
        s.u = (float)a.u + ((float)b.u - (float)a.u) * k;
        s.v = (float)a.v + ((float)b.v - (float)a.v) * k;
        if (t.persp) {
            const float auq = (float)a.u * a.q, buq = (float)b.u * b.q, avq = (float)a.v * a.q, bvq = (float)b.v * b.q;
            s.q = a.q + (b.q - a.q) * k;
            s.uq = auq + (buq - auq) * k;
            s.vq = avq + (bvq - avq) * k;
        }
        return s;
    }

    // The pixels of a box with v[0] its corner and v[1].x, v[1].y its
    // size, inside the draw area (within VRAM) and not kept by the mask
    // check: f(pixel, column, row within the box).
    template <class F> void box(const Tri &t, F &&f) {
        for (int j = 0; j < t.v[1].y; j++)
            for (int i = 0; i < t.v[1].x; i++) {
                const int x = t.v[0].x + i, y = t.v[0].y + j;
                if (x < clip_x1 || x > clip_x2 || y < clip_y1 || y > clip_y2) continue;
                uint16_t &d = at(x, y);
                if (t.check_mask && (d & 0x8000)) continue;
                f(d, i, j);
            }
    }

    // A sprite: v[0] is also the texel origin.
    void sprite(const Tri &t) {
        box(t, [&](uint16_t &d, int i, int j) {
            const uint16_t tx = fetch(t, (t.v[0].u + i) & 255, (t.v[0].v + j) & 255);
            if (!tx) return;
            uint16_t src = t.raw ? (uint16_t)(tx & 0x7FFF)
                                 : rgb15(mod1(red(tx), t.mod_r >> 3), mod1(green(tx), t.mod_g >> 3),
                                         mod1(blue(tx), t.mod_b >> 3));
            if (t.semi && (tx & 0x8000)) src = blend(d, src, t.mode);
            d = (uint16_t)(src | (tx & 0x8000) | (t.set_mask ? 0x8000 : 0));
        });
    }

    // A flat rectangle in v[0]'s colour.
    void rect(const Tri &t) {
        box(t, [&](uint16_t &d, int, int) {
            uint16_t c = (uint16_t)(t.v[0].c & 0x7FFF);
            if (t.semi) c = blend(d, c, t.mode);
            d = (uint16_t)(c | (t.set_mask ? 0x8000 : 0));
        });
    }

    void draw(const Tri &t) {
        if (t.kind == kSprite) return sprite(t);
        if (t.kind == kRect) return rect(t);
        Vert p[3] = {t.v[0], t.v[1], t.v[2]};
        if (t.kind == kTextured || t.kind == kShaded) {
            const int64_t a = (int64_t)(p[2].y - p[0].y) * (p[1].x - p[0].x) - (int64_t)(p[2].x - p[0].x) * (p[1].y - p[0].y);
            if (a == 0) return;
        }
        std::sort(p, p + 3, [](const Vert &a, const Vert &b) { return a.y < b.y; });
        for (int y = std::max(p[0].y, clip_y1); y < std::min(p[2].y, clip_y2 + 1); y++) {
            const int xl = cross(p[0], p[2], y);
            const bool upper = y < p[1].y;
            const int xs = upper ? cross(p[0], p[1], y) : cross(p[1], p[2], y);
            if (xl == xs) continue;
            const Side sl = lerp(t, p[0], p[2], (float)(y - p[0].y) / (float)(p[2].y - p[0].y));
            const Side ss = upper ? lerp(t, p[0], p[1], (float)(y - p[0].y) / (float)(p[1].y - p[0].y))
                                  : lerp(t, p[1], p[2], (float)(y - p[1].y) / (float)(p[2].y - p[1].y));
            const Side &L = xl < xs ? sl : ss, &R = xl < xs ? ss : sl;
            const int left = std::min(xl, xs), right = std::max(xl, xs);
            for (int x = std::max(left, clip_x1); x < std::min(right, clip_x2 + 1); x++) plot(t, x, y, L, R, left, right);
        }
    }

    void plot(const Tri &t, int x, int y, const Side &L, const Side &R, int left, int right) {
        uint16_t &d = at(x, y);
        if (t.check_mask && (d & 0x8000)) return;
        const float f = (float)(x - left) / (float)(right - left);
        const uint16_t set = t.set_mask ? 0x8000 : 0;
        if (t.kind == kFlat || t.kind == kGouraud) {
            uint16_t c = (uint16_t)(t.v[0].c & 0x7FFF);
            if (t.kind == kGouraud) {
                int ch[3];
                for (int i = 0; i < 3; i++)
                    ch[i] = std::clamp(L.c[i] + (int)((float)(R.c[i] - L.c[i]) * f), 0, 31);
                c = rgb15(ch[0], ch[1], ch[2]);
            }
            if (t.semi) c = blend(d, c, t.mode);
            d = (uint16_t)(c | set);
            return;
        }
        float u = L.u + (R.u - L.u) * f, v = L.v + (R.v - L.v) * f;
        if (t.persp) {
            const float q = L.q + (R.q - L.q) * f;
            if (q > 1e-12f) {
                u = (L.uq + (R.uq - L.uq) * f) / q;
                v = (L.vq + (R.vq - L.vq) * f) / q;
            }
        }
        const uint16_t tx = fetch(t, (int)u & 255, (int)v & 255);
        if (!tx) return;
        uint16_t src;
        if (t.raw) {
            src = tx & 0x7FFF;
        } else if (t.kind == kShaded) {
            int m[3];
            for (int i = 0; i < 3; i++) m[i] = std::clamp((int)(L.cf[i] + (R.cf[i] - L.cf[i]) * f), 0, 31);
            src = rgb15(mod1(red(tx), m[0]), mod1(green(tx), m[1]), mod1(blue(tx), m[2]));
        } else {
            src = rgb15(mod1(red(tx), t.mod_r >> 3), mod1(green(tx), t.mod_g >> 3), mod1(blue(tx), t.mod_b >> 3));
        }
        if (t.semi && (tx & 0x8000)) src = blend(d, src, t.mode);
        d = (uint16_t)(src | (tx & 0x8000) | set);
    }
};

void draw_with_rasteriser(const Tri &t) {
    sw_set_semi_transparency(t.semi, t.mode);
    sw_set_mask_bits(t.set_mask, t.check_mask);
    sw_set_texture_window(t.window);
    const Vert *v = t.v;
    switch (t.kind) {
    case kFlat:
        sw_draw_flat_triangle(v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y, (uint16_t)v[0].c);
        break;
    case kGouraud:
        sw_draw_gouraud_triangle(v[0].x, v[0].y, (uint16_t)v[0].c, v[1].x, v[1].y, (uint16_t)v[1].c, v[2].x, v[2].y,
                                 (uint16_t)v[2].c);
        break;
    case kTextured:
        sw_set_color_modulation(t.mod_r, t.mod_g, t.mod_b, t.raw);
        if (t.persp) sw_set_perspective_triangle(1, v[0].q, v[1].q, v[2].q);
        sw_draw_textured_triangle(v[0].x, v[0].y, v[0].u, v[0].v, v[1].x, v[1].y, v[1].u, v[1].v, v[2].x, v[2].y,
                                  v[2].u, v[2].v, t.clut_x, t.clut_y, t.texpage);
        break;
    case kSprite:
        sw_set_color_modulation(t.mod_r, t.mod_g, t.mod_b, t.raw);
        sw_draw_textured_rect(v[0].x, v[0].y, v[1].x, v[1].y, v[0].u, v[0].v, t.clut_x, t.clut_y, t.texpage);
        break;
    case kRect:
        sw_draw_flat_rect(v[0].x, v[0].y, v[1].x, v[1].y, (uint16_t)v[0].c);
        break;
    case kShaded:
        if (t.persp) sw_set_perspective_triangle(1, v[0].q, v[1].q, v[2].q);
        sw_draw_shaded_textured_triangle(v[0].x, v[0].y, v[0].u, v[0].v, v[0].c, v[1].x, v[1].y, v[1].u, v[1].v,
                                         v[1].c, v[2].x, v[2].y, v[2].u, v[2].v, v[2].c, t.clut_x, t.clut_y,
                                         t.texpage, t.raw);
        break;
    }
}

// What a corpus draws besides the plain random mix.
struct Corpus {
    const char *name;
    bool own_texels; // pages and palettes anywhere, primitives drawn over them
    bool slivers;    // triangles one or two pixels across, or one row high
    bool edges;      // primitives across VRAM's left and right edges
};

Tri random_tri(std::mt19937 &rng, const Corpus &c) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tri t{};
    t.kind = (Kind)pick(0, 5);
    const int size = pick(0, 3) == 0 ? 120 : 24;
    int cx = pick(-10, 300), cy = pick(-10, 250);
    const int bu = pick(0, 255), bv = pick(0, 255);
    t.texpage = (uint16_t)(pick(0, 15) | 1 << 4 | pick(0, 3) << 7);
    t.clut_x = (uint16_t)(16 * pick(0, 63));
    t.clut_y = (uint16_t)pick(256, 511);
    if (c.own_texels) {
        // The page, or the palette, under the primitive: rows it draws feed
        // its own fetches.
        t.texpage = (uint16_t)(pick(0, 15) | pick(0, 1) << 4 | pick(0, 3) << 7);
        t.clut_y = (uint16_t)pick(0, 511);
        if (pick(0, 1)) {
            cx = (t.texpage & 15) * 64 + pick(0, 100);
            cy = ((t.texpage >> 4) & 1) * 256 + pick(0, 255);
        } else {
            cx = t.clut_x + pick(-20, 120);
            cy = t.clut_y + pick(-10, 10);
        }
    }
    if (c.edges) cx = pick(0, 1) ? pick(1000, 1040) : pick(-20, 20);
    for (Vert &v : t.v) {
        v.x = cx + pick(-size, size);
        v.y = cy + pick(-size, size);
        v.u = pick(0, 3) == 0 ? pick(0, 255) : std::clamp(bu + pick(-40, 40), 0, 255);
        v.v = pick(0, 3) == 0 ? pick(0, 255) : std::clamp(bv + pick(-40, 40), 0, 255);
        v.c = t.kind == kShaded ? pick(0, 0xFFFFFF) : pick(0, 0xFFFF);
        v.q = (float)pick(1, 400) / 100.0f;
    }
    if (c.slivers && t.kind != kSprite && t.kind != kRect) {
        if (pick(0, 1)) {
            for (Vert &v : t.v) v.x = cx + pick(0, 2); // tall and thin
        } else {
            const int y = cy + pick(0, 1);
            for (Vert &v : t.v) v.y = y + pick(0, 1); // one or two rows
        }
    }
    t.semi = c.own_texels || c.slivers ? pick(0, 1) : pick(0, 3) == 0;
    t.mode = pick(0, 3);
    t.set_mask = pick(0, 7) == 0;
    t.check_mask = pick(0, 7) == 0;
    t.raw = pick(0, 7) == 0;
    t.persp = (t.kind == kTextured || t.kind == kShaded) && pick(0, 4) == 0;
    if (t.kind == kRect) {
        t.v[1].x = pick(1, 100);
        t.v[1].y = pick(1, 40);
    }
    if (t.kind == kSprite) {
        t.v[1].x = pick(1, 100);
        t.v[1].y = pick(1, 40);
        if (pick(0, 3) == 0) {
            // A sprite over its own texels, a few columns to their
            // right: each pixel reads one its row has just written.
            const int page = pick(0, 14);
            t.texpage = (uint16_t)(page | 1 << 4 | 2 << 7);
            t.v[0].u = pick(0, 100);
            t.v[0].v = pick(0, 200);
            t.v[0].x = page * 64 + t.v[0].u + pick(1, 3);
            t.v[0].y = 256 + t.v[0].v;
        }
    }
    t.mod_r = pick(0, 255);
    t.mod_g = pick(0, 255);
    t.mod_b = pick(0, 255);
    t.window = pick(0, 5) == 0 ? (uint32_t)pick(0, 0xFFFFF) : 0;
    return t;
}

TEST(SwCorpus, RandomPrimitivesMatchThePerPixelRules) {
    for_each_build([] {
        const Corpus corpora[] = {
            {"the plain mix", false, false, false},
            {"over their own textures and palettes", true, false, false},
            {"slivers", false, true, false},
            {"across VRAM's edges", false, false, true},
        };
        for (const Corpus &c : corpora) {
            std::mt19937 rng(20261231);
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            std::vector<uint16_t> vram((size_t)kW * kH), ref_vram;
            // Texture pages and palettes live in the lower half; triangles draw
            // in the upper half (some cross into it), so fetches see changing
            // data. Primitives drawn over their own texels see all of VRAM
            // random.
            for (size_t i = c.own_texels ? 0 : (size_t)kW * 256; i < vram.size(); i++)
                vram[i] = (uint16_t)pick(0, 0xFFFF);
            for (size_t i = (size_t)kW * 256; i < vram.size(); i += 7) vram[i] = 0; // transparent texels
            ref_vram = vram;
            sw_init(vram.data());
            Ref ref{ref_vram};

            for (int n = 0; n < 4000; n++) {
                const Tri t = random_tri(rng, c);
                draw_with_rasteriser(t);
                ref.draw(t);
                if (vram != ref_vram) {
                    size_t i = 0;
                    while (vram[i] == ref_vram[i]) i++;
                    FAIL() << c.name << ": primitive " << n << " kind " << t.kind << " first difference at (" << i % kW
                           << ", " << i / kW << "): " << std::hex << vram[i] << " against " << ref_vram[i];
                }
            }
            sw_init(nullptr);
        }
    });
}


// Primitives over VRAM's last rows and columns, VRAM the last bytes before
// a page that may be neither read nor written: eight-pixel groups near the
// surface's end must stay within it (a group that reads or writes past it
// stops the test), and the picture matches the per-pixel rules.
TEST(SwCorpus, PrimitivesAtVramsEndTouchNothingPastIt) {
    const size_t bytes = (size_t)kW * kH * sizeof(uint16_t), page = (size_t)sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char *>(map) + bytes, page, PROT_NONE), 0);
    uint16_t *const vram = static_cast<uint16_t *>(map);
    for_each_build([&] {
        std::mt19937 rng(20270104);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (size_t i = 0; i < (size_t)kW * kH; i++) vram[i] = i % 7 ? (uint16_t)pick(0, 0xFFFF) : 0;
        std::vector<uint16_t> ref_vram(vram, vram + (size_t)kW * kH);
        sw_init(vram);
        Ref ref{ref_vram};
        const Corpus edges{"at VRAM's end", false, false, true};
        for (int n = 0; n < 3000; n++) {
            Tri t = random_tri(rng, edges);
            // Moved down so that its lowest row is near VRAM's last (a
            // triangle's bottom vertex row is not drawn; a rectangle's and a
            // sprite's second vertex is their size).
            const bool box = t.kind == kSprite || t.kind == kRect;
            const int low = box ? t.v[0].y + t.v[1].y : std::max({t.v[0].y, t.v[1].y, t.v[2].y});
            const int dy = kH + pick(-6, 4) - low;
            for (int k = 0; k < (box ? 1 : 3); k++) t.v[k].y += dy;
            // The draw area's right edge at VRAM's, or eight pixels before
            // it; half the triangles reach about that edge.
            const int right = pick(0, 1) ? kW - 1 : kW - 8;
            sw_set_draw_area(0, 0, right, kH - 1);
            ref.clip_x2 = right;
            if (!box && pick(0, 1)) {
                const int dx = right + pick(-2, 2) - std::max({t.v[0].x, t.v[1].x, t.v[2].x});
                for (Vert &v : t.v) v.x += dx;
            }
            draw_with_rasteriser(t);
            ref.draw(t);
            if (!std::equal(ref_vram.begin(), ref_vram.end(), vram)) {
                size_t i = 0;
                while (vram[i] == ref_vram[i]) i++;
                FAIL() << "primitive " << n << " kind " << t.kind << " first difference at (" << i % kW << ", "
                       << i / kW << "): " << std::hex << vram[i] << " against " << ref_vram[i];
            }
        }
        sw_init(nullptr);
    });
    munmap(map, bytes + page);
}

// Small textured triangles, whose rows of one to six pixels the
// rasteriser may draw in groups gathered across rows: every page depth,
// raw and modulated texels, each blend mode, the mask bits, the draw area
// cutting each side, and triangles over their own texels or palette
// (whose rows must see what the rows above them wrote), against the
// per-pixel rules.
TEST(SwCorpus, SmallTexturedTrianglesMatchThePerPixelRules) {
    for_each_build([] {
        struct Shape {
            const char *what;
            Pt p[3];
        };
        const Shape shapes[] = {
            {"one column", {{0, 0}, {1, 0}, {0, 6}}},        {"two columns", {{0, 0}, {2, 0}, {1, 7}}},
            {"narrowing from four", {{0, 0}, {4, 0}, {1, 5}}}, {"widening to six", {{3, 0}, {0, 6}, {6, 6}}},
            {"leaning", {{0, 0}, {5, 2}, {2, 7}}},            {"kite", {{2, 0}, {6, 3}, {0, 5}}},
            {"two rows", {{0, 0}, {6, 1}, {1, 2}}},          {"a single pixel", {{0, 0}, {1, 0}, {0, 1}}},
        };
        struct Pen {
            const char *what;
            int semi, mode, set_mask, check_mask;
        };
        const Pen pens[] = {
            {"opaque", 0, 0, 0, 0},   {"average", 1, 0, 0, 0},  {"add", 1, 1, 0, 0},
            {"subtract", 1, 2, 0, 0}, {"add a quarter", 1, 3, 0, 0}, {"mask set", 0, 0, 1, 0},
            {"mask checked", 0, 0, 0, 1}, {"blended, set and checked", 1, 1, 1, 1},
        };
        // Draw area sides cut 2 pixels into the triangle's box at (ox, oy).
        enum Clip { kNone, kLeft, kRight, kTop, kBottom, kClips };
        std::mt19937 rng(20270103);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        std::vector<uint16_t> vram((size_t)kW * kH);
        for (uint16_t &p : vram) p = (uint16_t)pick(0, 0xFFFF);
        for (size_t i = 0; i < vram.size(); i += 5) vram[i] = 0; // transparent texels
        std::vector<uint16_t> ref_vram = vram;
        sw_init(vram.data());
        Ref ref{ref_vram};
        int n = 0;
        auto draw = [&](const Tri &t, int clip, int ox, int oy, const char *what) {
            int a[4] = {0, 0, kW - 1, kH - 1};
            if (clip == kLeft) a[0] = ox + 2;
            if (clip == kRight) a[2] = ox + 2;
            if (clip == kTop) a[1] = oy + 2;
            if (clip == kBottom) a[3] = oy + 2;
            sw_set_draw_area(a[0], a[1], a[2], a[3]);
            ref.clip_x1 = a[0], ref.clip_y1 = a[1], ref.clip_x2 = a[2], ref.clip_y2 = a[3];
            draw_with_rasteriser(t);
            ref.draw(t);
            n++;
            if (vram == ref_vram) return true;
            size_t i = 0;
            while (vram[i] == ref_vram[i]) i++;
            ADD_FAILURE() << what << ", draw " << n << " kind " << t.kind << " depth " << ((t.texpage >> 7) & 3)
                          << " raw " << t.raw << " clip " << clip << ": first difference at (" << i % kW << ", "
                          << i / kW << "): " << std::hex << vram[i] << " against " << ref_vram[i];
            return false;
        };
        for (const Shape &sh : shapes)
            for (int depth = 0; depth < 3; depth++)
                for (int kind = kTextured; kind <= kShaded; kind++)
                    for (int raw = 0; raw < 2; raw++)
                        for (const Pen &pen : pens)
                            for (int clip = 0; clip < kClips; clip++) {
                                Tri t{};
                                t.kind = (Kind)kind;
                                t.texpage = (uint16_t)(pick(0, 15) | 1 << 4 | depth << 7);
                                t.clut_x = (uint16_t)(16 * pick(0, 63));
                                t.clut_y = (uint16_t)pick(256, 511);
                                const int ox = pick(0, 1000), oy = pick(0, 240);
                                for (int k = 0; k < 3; k++) {
                                    t.v[k].x = ox + sh.p[k].x;
                                    t.v[k].y = oy + sh.p[k].y;
                                    t.v[k].u = pick(0, 255);
                                    t.v[k].v = pick(0, 255);
                                    t.v[k].c = pick(0, 0xFFFFFF);
                                }
                                t.semi = pen.semi, t.mode = pen.mode;
                                t.set_mask = pen.set_mask, t.check_mask = pen.check_mask;
                                t.raw = raw;
                                t.mod_r = pick(0, 255), t.mod_g = pick(0, 255), t.mod_b = pick(0, 255);
                                if (!draw(t, clip, ox, oy, sh.what)) return;
                            }

        // Over its own texels: on a 15-bit page each pixel reads the one above
        // it or the one left of it, or (4-bit) the palette lies in the
        // triangle's second row; pixels must see what the pixels drawn before
        // them wrote.
        enum Feed { kAbove, kLeftOf, kPalette, kFeeds };
        for (const Shape &sh : shapes)
            for (int kind = kTextured; kind <= kShaded; kind++)
                for (int feed = 0; feed < kFeeds; feed++)
                    for (const Pen &pen : pens) {
                        Tri t{};
                        t.kind = (Kind)kind;
                        const int page = pick(0, 14), ox = page * 64 + pick(1, 50), oy = pick(1, 200);
                        t.texpage = (uint16_t)(page | (feed == kPalette ? 0 : 2) << 7);
                        t.clut_x = (uint16_t)(ox & ~15);
                        t.clut_y = (uint16_t)(oy + 1);
                        for (int k = 0; k < 3; k++) {
                            t.v[k].x = ox + sh.p[k].x;
                            t.v[k].y = oy + sh.p[k].y;
                            t.v[k].u = feed == kPalette ? pick(0, 255) : t.v[k].x - page * 64 - (feed == kLeftOf);
                            t.v[k].v = feed == kPalette ? pick(0, 255) : t.v[k].y - (feed == kAbove);
                            t.v[k].c = pick(0, 0xFFFFFF);
                        }
                        t.semi = pen.semi, t.mode = pen.mode;
                        t.set_mask = pen.set_mask, t.check_mask = pen.check_mask;
                        t.mod_r = 100, t.mod_g = 60, t.mod_b = 200;
                        if (!draw(t, kNone, ox, oy, sh.what)) return;
                    }
        sw_set_draw_area(0, 0, kW - 1, kH - 1);
        sw_set_mask_bits(0, 0);
        sw_set_semi_transparency(0, 0);
        sw_init(nullptr);
    });
}
} // namespace
