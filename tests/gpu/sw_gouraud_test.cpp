// Gouraud triangles against a one-pixel-at-a-time rendering of the rules:
// each row's span by the fill rule in exact integer arithmetic, its ends'
// channels from their edges' single-precision fractions, each pixel's
// from its own fraction of the span, then blending and the mask bits;
// pixels outside the drawing area are left alone. Each case draws many
// random triangles over random VRAM (mask bits among it).
#include "sw_test_util.h"

#include <random>

namespace {

using namespace sw_test;

struct GouraudCase {
    const char *what;
    int size;    // vertex spread around the centre
    bool thin;   // vertices at most two columns apart: rows of one or two pixels
    int semi, mode, set_mask, check_mask;
    int area[4]; // drawing area, inclusive; all 0 for the whole of VRAM
};

struct V {
    int x, y;
    uint16_t c;
};

class SwGouraud : public SwTest {
protected:
    std::vector<uint16_t> ref;

    static int cross(const V &a, const V &b, int y) {
        return (int)ceil_div((int64_t)a.x * (b.y - a.y) + (int64_t)(b.x - a.x) * (y - a.y), b.y - a.y);
    }
    static int blend1(int b, int f, int mode) {
        const int r = mode == 0 ? (b + f) >> 1 : mode == 1 ? b + f : mode == 2 ? b - f : b + (f >> 2);
        return std::clamp(r, 0, 31);
    }
    struct Side {
        int c[3];
    };
    static Side side(const V &a, const V &b, int y) {
        const float k = (float)(y - a.y) / (float)(b.y - a.y);
        const int ca[3] = {red(a.c), green(a.c), blue(a.c)}, cb[3] = {red(b.c), green(b.c), blue(b.c)};
        Side s;
        for (int i = 0; i < 3; i++) s.c[i] = ca[i] + (int)((float)(cb[i] - ca[i]) * k);
        return s;
    }

    // VRAM against the reference, naming the first pixel that differs.
    void expect_reference() {
        if (vram == ref) return;
        size_t i = 0;
        while (vram[i] == ref[i]) i++;
        FAIL() << "first difference at (" << i % kW << ", " << i / kW << "): " << std::hex << vram[i] << " against "
               << ref[i];
    }

    void reference(const GouraudCase &c, V p[3], const int area[4]) {
        std::sort(p, p + 3, [](const V &a, const V &b) { return a.y < b.y; });
        for (int y = std::max(p[0].y, area[1]); y < std::min(p[2].y, area[3] + 1); y++) {
            const bool upper = y < p[1].y;
            const int xl = cross(p[0], p[2], y), xs = upper ? cross(p[0], p[1], y) : cross(p[1], p[2], y);
            if (xl == xs) continue;
            const Side sl = side(p[0], p[2], y), ss = upper ? side(p[0], p[1], y) : side(p[1], p[2], y);
            const Side &L = xl < xs ? sl : ss, &R = xl < xs ? ss : sl;
            const int left = std::min(xl, xs), right = std::max(xl, xs);
            for (int x = std::max(left, area[0]); x < std::min(right, area[2] + 1); x++) {
                uint16_t &d = ref[(size_t)y * kW + x];
                if (c.check_mask && (d & 0x8000)) continue;
                const float f = (float)(x - left) / (float)(right - left);
                int ch[3];
                for (int i = 0; i < 3; i++) ch[i] = L.c[i] + (int)((float)(R.c[i] - L.c[i]) * f);
                uint16_t s = rgb15(ch[0], ch[1], ch[2]);
                if (c.semi)
                    s = rgb15(blend1(red(d), ch[0], c.mode), blend1(green(d), ch[1], c.mode),
                              blend1(blue(d), ch[2], c.mode));
                d = (uint16_t)(s | (c.set_mask ? 0x8000 : 0));
            }
        }
    }
};

TEST_F(SwGouraud, TrianglesMatchThePerPixelRules) {
    const GouraudCase cases[] = {
        {"opaque", 20, false, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"opaque, thin", 20, true, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"mask bit set", 20, false, 0, 0, 1, 0, {0, 0, 0, 0}},
        {"mask bit set, thin", 20, true, 0, 0, 1, 0, {0, 0, 0, 0}},
        {"mask bit checked, thin", 20, true, 0, 0, 0, 1, {0, 0, 0, 0}},
        {"mask set and checked", 20, false, 0, 0, 1, 1, {0, 0, 0, 0}},
        {"average", 20, false, 1, 0, 0, 0, {0, 0, 0, 0}},
        {"add, thin", 20, true, 1, 1, 0, 0, {0, 0, 0, 0}},
        {"subtract", 20, false, 1, 2, 0, 0, {0, 0, 0, 0}},
        {"add a quarter, thin, mask set", 20, true, 1, 3, 1, 0, {0, 0, 0, 0}},
        {"blended, mask checked, thin", 20, true, 1, 1, 0, 1, {0, 0, 0, 0}},
        {"large", 120, false, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"large, blended", 120, false, 1, 0, 1, 1, {0, 0, 0, 0}},
        // Centres within a few pixels of the area's sides: spans cut to one
        // pixel at either end, rows cut at the top and bottom.
        {"cut by a small area", 12, false, 0, 0, 0, 0, {150, 60, 170, 80}},
        {"cut by a small area, thin", 12, true, 0, 0, 1, 0, {150, 60, 170, 80}},
        {"cut by a small area, blended", 12, false, 1, 1, 0, 0, {150, 60, 170, 80}},
        {"one column of area", 12, false, 0, 0, 0, 0, {160, 40, 160, 100}},
        {"one column of area, blended", 12, false, 1, 2, 0, 1, {160, 40, 160, 100}},
        {"at VRAM's right edge", 12, false, 0, 0, 0, 0, {1000, 0, 1023, 511}},
        {"at VRAM's right edge, blended", 12, false, 1, 3, 0, 0, {1000, 0, 1023, 511}},
    };
    std::mt19937 rng(20270103);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (const GouraudCase &c : cases) {
        for (uint16_t &p : vram) p = (uint16_t)rng();
        ref = vram;
        const bool whole = !c.area[0] && !c.area[1] && !c.area[2] && !c.area[3];
        const int area[4] = {c.area[0], c.area[1], whole ? 1023 : c.area[2], whole ? 511 : c.area[3]};
        sw_set_draw_area(area[0], area[1], area[2], area[3]);
        sw_set_semi_transparency(c.semi, c.mode);
        sw_set_mask_bits(c.set_mask, c.check_mask);
        for (int n = 0; n < 300; n++) {
            SCOPED_TRACE(testing::Message() << c.what << ", triangle " << n);
            const bool near_side = n % 2 == 0 && !whole;
            const int cx = whole ? pick(30, 990) : near_side ? (n % 4 ? area[0] : area[2]) + pick(-3, 3)
                                                             : pick(area[0], area[2]);
            const int cy = whole ? pick(30, 480) : pick(area[1] - 5, area[3] + 5);
            V p[3];
            for (V &v : p) {
                v.x = c.thin ? cx + pick(0, 2) : cx + pick(-c.size, c.size);
                v.y = cy + pick(-c.size, c.size);
                v.c = (uint16_t)pick(0, 0x7FFF);
            }
            sw_draw_gouraud_triangle(p[0].x, p[0].y, p[0].c, p[1].x, p[1].y, p[1].c, p[2].x, p[2].y, p[2].c);
            reference(c, p, area);
            expect_reference();
            if (HasFatalFailure()) return;
        }
    }
}

// Vertices far outside VRAM: an edge's x comes from a fixed-point sum for
// edges of up to 65536 rows with every column within 2^29 of 0, and from
// the exact walk past either limit. Each reach is drawn at its limits and
// past them. The first triangle's long edge, of 65537 rows and one column
// to the left, is one whose sum would end a column left of its exact x on
// its last row, 300.
TEST_F(SwGouraud, FarVerticesKeepThePerPixelRules) {
    const GouraudCase opaque{"far", 0, false, 0, 0, 0, 0, {0, 0, 0, 0}};
    const int area[4] = {0, 0, 1023, 511};
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
    struct Reach {
        const char *what;
        int rows, cols; // the long edge's rows, the farthest column
    };
    const Reach reaches[] = {
        {"at both limits", 65536, 1 << 29},
        {"rows past the limit", 65537, 1 << 29},
        {"columns past the limit", 65536, (1 << 29) + 1},
        {"far past both", 300000, (1 << 29) + 4096},
    };
    std::mt19937 rng(20270105);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto check = [&](V p[3]) {
        sw_draw_gouraud_triangle(p[0].x, p[0].y, p[0].c, p[1].x, p[1].y, p[1].c, p[2].x, p[2].y, p[2].c);
        reference(opaque, p, area);
        expect_reference();
    };
    // Through each build of the rasteriser: each has its own walk.
    for_each_build([&] {
        for (uint16_t &p : vram) p = (uint16_t)rng();
        ref = vram;
        {
            SCOPED_TRACE("a long edge of 65537 rows and one column");
            V p[3] = {{500, 300 - 65536, 0x1234}, {499, 301, 0x7FFF}, {700, 301, 0x001F}};
            check(p);
            if (HasFatalFailure()) return;
        }
        for (const Reach &r : reaches) {
            for (int n = 0; n < 40; n++) {
                SCOPED_TRACE(testing::Message() << r.what << ", triangle " << n);
                // One vertex within VRAM, the long edge's ends rows apart with
                // it between them, and one of them at the farthest column.
                V p[3];
                p[0] = {pick(0, 1023), pick(0, 511), (uint16_t)pick(0, 0x7FFF)};
                p[1].y = p[0].y - pick(0, r.rows);
                p[2].y = p[1].y + r.rows;
                p[1].x = n % 2 ? (n % 4 == 1 ? r.cols : -r.cols) : pick(-r.cols, r.cols);
                p[2].x = pick(-r.cols, r.cols);
                p[1].c = (uint16_t)pick(0, 0x7FFF);
                p[2].c = (uint16_t)pick(0, 0x7FFF);
                check(p);
                if (HasFatalFailure()) return;
            }
        }
    });
}

} // namespace
