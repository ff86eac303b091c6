// GP0 decoding into backend calls: one case table per command family
// (polygons, lines, rectangles), the size and cull boundaries, the sprite
// forms of textured quads, the full-screen backdrop, the drawing
// environment and the transfer sizes. Expected calls follow the console's
// command formats; the precise-geometry preparation is checked only for
// where it happens, not for what it answers.
#include <gtest/gtest.h>

#include "gpu/gpu_stats.h"
#include "recording_backend.h"

namespace {

using gputest::Call;
using gputest::calls;
using gputest::gp0;

// Packs a vertex word: y in bits 16-26, x in bits 0-10, both eleven-bit two's complement. V(-1, 0)
// is 0x000007FF. Coordinates outside -1024 to 1023 wrap, so V(1024, 16) and V(-1024, 16) are the
// same word. The bits above each field stay clear, which lets a case OR junk into them.
uint32_t V(int x, int y) { return (static_cast<uint32_t>(y) & 0x7FFu) << 16 | (static_cast<uint32_t>(x) & 0x7FFu); }

// Calls other than the per-triangle precise and perspective state.
std::vector<Call> draws() {
    std::vector<Call> out;
    // The order of the remaining calls is kept, so comparing the result also checks that modulate
    // and semi arrive ahead of the draw.
    for (const Call &c : calls())
        if (c.op != "precise" && c.op != "perspective") out.push_back(c);
    return out;
}

// Full drawing area, offset (3, 5), semi-transparency mode 2.
void install_drawing() {
    gputest::install();
    // E3h puts the top left corner at (0, 0) and E4h the bottom right one at (1023, 511); E5h
    // holds x 3 in its low eleven bits and y 5 above them; 0x40 in E1h sets the two blend bits, 5
    // and 6, to 2.
    gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u | 5u << 11 | 3u, 0xE1000040u});
    // The environment words reach the backend as calls too; dropping them leaves only what the
    // command under test causes.
    calls().clear();
}

struct Case {
    const char *name;
    std::vector<uint32_t> words;
    // An empty list means the command is dropped whole: not even its modulate or semi call may be
    // seen.
    std::vector<Call> expect;
};

// The setup runs again before each case, so no page, offset or recorded call leaks from one case
// into the next. It is a plain function pointer, which a lambda can stand in for only while it
// captures nothing.
void run_cases(const Case *cases, size_t n, void (*setup)() = install_drawing) {
    for (size_t i = 0; i < n; i++) {
        const Case &c = cases[i];
        setup();
        for (uint32_t w : c.words) gpu_write_gp0(w);
        // Rejected commands are held to this as well: they must still take all their words, or the
        // next command word would be read as a leftover parameter.
        EXPECT_EQ(g_gpu.gp0_state, 0) << c.name << ": the command is complete";
        EXPECT_EQ(draws(), c.expect) << c.name;
    }
}

// Full channels of the 15-bit colour that untextured draws receive: 0xF8 in the lowest byte of a
// command word becomes 0xF8 >> 3 = 0x1F, which is RED.
constexpr int RED = 0x1F, GREEN = 0x1F << 5, BLUE = 0x1F << 10;

TEST(GpuGp0Decode, PolygonFamiliesReachTheBackend) {
    // Palette word: x in units of 16, y in rows; texture page word in bits
    // 16-24 of the second texture word.
    const uint32_t clut_32_100 = (100u << 6 | 2u) << 16, page_f5 = 0xF5u << 16;
    // Vertices are expected with the offset added, so V(10, 0) arrives as (13, 5). A quad becomes
    // (P0, P1, P2) and then (P2, P1, P3). The first semi value is bit 1 of the opcode. The second
    // is the blend mode: 2 from the setup for untextured shapes, but bits 5-6 of the command's own
    // page word for textured ones, so page 0xF5 gives 3 and page 2 gives 0. The last modulate
    // value is opcode bit 0, raw texels. Shaded textured triangles get no modulate call and carry
    // 24-bit colours per vertex instead.
    const Case cases[] = {
        {"20h flat triangle",
         {0x200000F8u, V(0, 0), V(10, 0), V(0, 10)},
         {{"semi", {0, 2}}, {"flat_tri", {3, 5, 13, 5, 3, 15, RED}}}},
        {"22h semi-transparent",
         {0x220000F8u, V(0, 0), V(10, 0), V(0, 10)},
         {{"semi", {1, 2}}, {"flat_tri", {3, 5, 13, 5, 3, 15, RED}}}},
        {"25h textured raw triangle",
         {0x25102030u, V(0, 0), clut_32_100 | 0x0102u, V(32, 0), page_f5 | 0x1020u, V(0, 48), 0x3000u},
         {{"modulate", {0x30, 0x20, 0x10, 1}},
          {"semi", {0, 3}},
          {"tex_tri", {3, 5, 2, 1, 35, 5, 0x20, 0x10, 3, 53, 0, 0x30, 32, 100, 0xF5}}}},
        {"28h flat quad",
         {0x2800F800u, V(0, 0), V(10, 0), V(0, 10), V(10, 20)},
         {{"semi", {0, 2}}, {"flat_tri", {3, 5, 13, 5, 3, 15, GREEN}}, {"flat_tri", {3, 15, 13, 5, 13, 25, GREEN}}}},
        {"2Ch textured quad that is no sprite",
         {0x2C808080u, V(0, 0), 0x0000u, V(16, 0), 0x00020010u, V(0, 16), 0x1000u, V(16, 20), 0x1010u},
         {{"modulate", {0x80, 0x80, 0x80, 0}},
          {"semi", {0, 0}},
          {"tex_tri", {3, 5, 0, 0, 19, 5, 16, 0, 3, 21, 0, 16, 0, 0, 2}},
          {"tex_tri", {3, 21, 0, 16, 19, 5, 16, 0, 19, 25, 16, 16, 0, 0, 2}}}},
        {"30h shaded triangle",
         {0x300000F8u, V(0, 0), 0x0000F800u, V(8, 0), 0x00F80000u, V(0, 8)},
         {{"semi", {0, 2}}, {"gouraud_tri", {3, 5, RED, 11, 5, GREEN, 3, 13, BLUE}}}},
        {"34h shaded textured triangle, 24-bit colours",
         {0x34112233u, V(0, 0), 1u << 16 | 0x0201u, 0x00445566u, V(4, 0), 0x85u << 16 | 0x0403u, 0x00778899u,
          V(0, 4), 0x0605u},
         {{"semi", {0, 0}},
          {"shaded_tex_tri",
           {3, 5, 1, 2, 0x112233, 7, 5, 3, 4, 0x445566, 3, 9, 5, 6, 0x778899, 16, 0, 0x85, 0}}}},
        {"38h shaded quad",
         {0x380000F8u, V(0, 0), 0x0000F800u, V(8, 0), 0x00F80000u, V(0, 8), 0x00FFFFFFu, V(8, 8)},
         {{"semi", {0, 2}},
          {"gouraud_tri", {3, 5, RED, 11, 5, GREEN, 3, 13, BLUE}},
          {"gouraud_tri", {3, 13, BLUE, 11, 5, GREEN, 11, 13, 0x7FFF}}}},
        {"38h shaded quad whose words carry bits above each field",
         {0x3A0000F8u, 0xF800F800u | V(-2, -1), 0x3F00F800u, 0xF800F800u | V(6, -1), 0xFFF80000u,
          0xF800F800u | V(-2, 7), 0x30FFFFFFu, 0xF800F800u | V(6, 7)},
         {{"semi", {1, 2}},
          {"gouraud_tri", {1, 4, RED, 9, 4, GREEN, 1, 12, BLUE}},
          {"gouraud_tri", {1, 12, BLUE, 9, 4, GREEN, 9, 12, 0x7FFF}}}},
        {"2Dh textured quad whose texel words carry bits above each field",
         {0x2D808080u, 0xF800F800u | V(-2, -1), 0x00000110u, 0xF800F800u | V(6, -1), 0x00020220u,
          0xF800F800u | V(-2, 7), 0xFFFF0330u, 0xF800F800u | V(6, 7), 0xFFFF0440u},
         {{"modulate", {0x80, 0x80, 0x80, 1}},
          {"semi", {0, 0}},
          {"tex_tri", {1, 4, 0x10, 1, 9, 4, 0x20, 2, 1, 12, 0x30, 3, 0, 0, 2}},
          {"tex_tri", {1, 12, 0x30, 3, 9, 4, 0x20, 2, 9, 12, 0x40, 4, 0, 0, 2}}}},
        {"3Eh semi-transparent shaded textured quad",
         {0x3E000010u, V(0, 0), (3u << 6 | 1u) << 16, 0x20u, V(8, 0), 0x1Fu << 16 | 0x0008u, 0x30u, V(0, 8), 0x0800u,
          0x40u, V(8, 8), 0x0808u},
         {{"semi", {1, 0}},
          {"shaded_tex_tri", {3, 5, 0, 0, 0x10, 11, 5, 8, 0, 0x20, 3, 13, 0, 8, 0x30, 16, 3, 0x1F, 0}},
          {"shaded_tex_tri", {3, 13, 0, 8, 0x30, 11, 5, 8, 0, 0x20, 11, 13, 8, 8, 0x40, 16, 3, 0x1F, 0}}}},
    };
    run_cases(cases, std::size(cases));
}

TEST(GpuGp0Decode, ShadedColoursKeepEachChannelsTopFiveBits) {
    // Channels that differ in every bit, each low three bits set or clear,
    // so a bit taken from the wrong channel or place shows.
    const uint32_t channels[] = {0x00, 0x07, 0x08, 0x5A, 0xA5, 0xF8, 0xFF, 0x81};
    // The expected conversion, written out apart from the decoder: r 0x5A, g 0xA5, b 0xFF give 11,
    // 20 and 31, packed as 0x7E8B.
    auto c15 = [](uint32_t rgb) {
        return static_cast<int>((rgb & 0xFF) >> 3 | ((rgb >> 8) & 0xFF) >> 3 << 5 | ((rgb >> 16) & 0xFF) >> 3 << 10);
    };
    for (uint32_t r : channels) {
        for (uint32_t g : channels) {
            // The three colours mix r and g differently, so the vertices seldom share a value and
            // a colour given to the wrong vertex shows up. For r 0x5A and g 0xA5, c0 is 0xFFA55A.
            const uint32_t c0 = r | g << 8 | (r ^ g) << 16, c1 = g | (r ^ 0xFF) << 8 | r << 16,
                           c2 = (g ^ 0x3C) | r << 8 | g << 16;
            install_drawing();
            // The top bytes 0xFF and 0x12 sit on the second and third colour words, where no
            // opcode is expected; they must neither change the colour nor start another command.
            gp0({0x30000000u | c0, V(0, 0), 0xFF000000u | c1, V(10, 0), 0x12000000u | c2, V(0, 10)});
            EXPECT_EQ(draws(), (std::vector<Call>{{"semi", {0, 2}},
                                                  {"gouraud_tri", {3, 5, c15(c0), 13, 5, c15(c1), 3, 15, c15(c2)}}}))
                << std::hex << c0 << " " << c1 << " " << c2;
        }
    }
}

TEST(GpuGp0Decode, EachTriangleIsPreparedJustBeforeItIsDrawn) {
    install_drawing();
    // The fourth vertex is at y 20 while the third is at 16, so the quad is no upright rectangle
    // and has to go out as two triangles.
    gp0({0x2C808080u, V(0, 0), 0x0000u, V(16, 0), 0x00020010u, V(0, 16), 0x1000u, V(16, 20), 0x1010u});
    gp0({0x300000F8u, V(0, 0), 0x0000F800u, V(8, 0), 0x00F80000u, V(0, 8)});
    int triangles = 0;
    bool prepared = false;
    for (const Call &c : calls()) {
        // This needs the unfiltered calls(), since draws() removes the very entries being looked
        // for.
        if (c.op == "precise") prepared = true;
        // The "_tri" suffix matches the flat, gouraud and both textured triangle calls; everything
        // else, semi and modulate included, may stand between the preparation and the draw.
        if (c.op.find("_tri") == std::string::npos) continue;
        EXPECT_TRUE(prepared) << "triangle " << triangles << " has its precise state set since the last draw";
        // Clearing the flag after each triangle makes the second half of a quad need its own
        // preparation; one shared by both halves would fail here.
        prepared = false;
        triangles++;
    }
    // Two from the quad and one from the shaded triangle. Without the count the loop would pass on
    // a recording that held no triangles.
    EXPECT_EQ(triangles, 3);
}

TEST(GpuGp0Decode, SizeLimitsAreMeasuredBeforeTheOffsetAndPerQuadHalf) {
    // The largest spread drawn is 1023 across and 511 down: -512 to 511 passes, -512 to 512 does
    // not. A quad's halves are judged apart, so with P0 at x -1024 and P1 at 16 the first half
    // spans 1040 and goes, while (P2, P1, P3) stays. P1 and P2 belong to both halves, so a gap of
    // 512 between them, 300 against -212, drops the whole quad. Drawn positions may pass the
    // eleven-bit range: x 1023 plus the offset arrives as 1026, not wrapped.
    const Case cases[] = {
        {"x spread 1023", {0x20000000u, V(-512, 0), V(511, 0), V(0, 8)}, {{"semi", {0, 2}}, {"flat_tri", {-509, 5, 514, 5, 3, 13, 0}}}},
        {"x spread 1024", {0x20000000u, V(-512, 0), V(512, 0), V(0, 8)}, {}},
        {"y spread 511", {0x20000000u, V(0, -256), V(8, 255), V(0, 0)}, {{"semi", {0, 2}}, {"flat_tri", {3, -251, 11, 260, 3, 5, 0}}}},
        {"y spread 512", {0x20000000u, V(0, -256), V(8, 256), V(0, 0)}, {}},
        {"quad, first half too wide: only (P2, P1, P3)",
         {0x28000000u, V(-1024, 0), V(16, 0), V(16, 16), V(32, 16)},
         {{"semi", {0, 2}}, {"flat_tri", {19, 21, 19, 5, 35, 21, 0}}}},
        {"quad, second half too tall: only (P0, P1, P2)",
         {0x28000000u, V(0, 0), V(16, 0), V(0, 16), V(16, -512)},
         {{"semi", {0, 2}}, {"flat_tri", {3, 5, 19, 5, 3, 21, 0}}}},
        {"quad, both halves too wide", {0x28000000u, V(-1024, 0), V(16, 0), V(-1024, 16), V(16, 16)}, {}},
        // Shaded quads: each half keeps its own vertices' colours.
        {"shaded quad, only P2 to P3 too wide: only (P0, P1, P2)",
         {0x380000F8u, V(0, 0), 0x00F800u, V(16, 0), 0xF80000u, V(0, 16), 0xF8F8F8u, V(1024, 16)},
         {{"semi", {0, 2}}, {"gouraud_tri", {3, 5, 0x1F, 19, 5, 0x3E0, 3, 21, 0x7C00}}}},
        {"shaded quad, P2 1023 from P0, P1 and P3: both halves",
         {0x380000F8u, V(1000, 0), 0x00F800u, V(1000, 8), 0xF80000u, V(-23, 16), 0xF8F8F8u, V(1000, 16)},
         {{"semi", {0, 2}},
          {"gouraud_tri", {1003, 5, 0x1F, 1003, 13, 0x3E0, -20, 21, 0x7C00}},
          {"gouraud_tri", {-20, 21, 0x7C00, 1003, 13, 0x3E0, 1003, 21, 0x7FFF}}}},
        {"shaded quad, P1 512 below P2: neither half",
         {0x38000000u, V(0, 0), 0u, V(16, 300), 0u, V(0, -212), 0u, V(16, 16)}, {}},
        {"shaded line 1023 wide", {0x50000000u, V(0, 0), 0u, V(1023, 0)}, {{"semi", {0, 2}}, {"shaded_line", {3, 5, 0, 1026, 5, 0}}}},
        {"line 1024 wide", {0x40000000u, V(-1, 0), V(1023, 0)}, {}},
        {"line 511 tall", {0x40000000u, V(0, 0), V(0, 511)}, {{"semi", {0, 2}}, {"line", {3, 5, 3, 516, 0}}}},
        {"line 512 tall", {0x40000000u, V(0, -1), V(0, 511)}, {}},
    };
    run_cases(cases, std::size(cases));
}

// Boxes at the edges of the small drawing area, (100, 100) to (200, 150)
// inclusive, as drawn: a box touching an edge is drawn, one a pixel
// beyond it is not.
struct EdgeBox {
    // Opposite corners as vertex positions, so x1 and y1 are themselves touched and not one past
    // the end.
    int x0, y0, x1, y1;
    bool drawn;
};
// Two boxes for each edge in the order left, right, top, bottom: the first touches the edge, the
// second lies one pixel further out. The other axis stays inside the area, so one edge alone
// decides each row.
const EdgeBox kEdgeBoxes[] = {
    {90, 120, 100, 130, true},  {89, 120, 99, 130, false},  {200, 120, 210, 130, true},
    {201, 120, 211, 130, false}, {150, 90, 160, 100, true},  {150, 89, 160, 99, false},
    {150, 150, 160, 160, true},  {150, 151, 160, 161, false},
};

void install_small_area() {
    gputest::install();
    // Only the area is set. A test that sends boxes without an E5h word of its own relies on the
    // offset being zero after gputest::install().
    gp0({0xE3000000u | 100u << 10 | 100u, 0xE4000000u | 150u << 10 | 200u});
    calls().clear();
}

TEST(GpuGp0Decode, PrimitivesTouchingTheDrawingAreaEdgeAreKept) {
    // Drawing area (100, 100) to (200, 150), inclusive; the triangle of a
    // box's three corners.
    for (const EdgeBox &b : kEdgeBoxes) {
        install_small_area();
        // The three corners span exactly the box, so a cull by bounding box sees the table's
        // numbers. For the first row only the vertex (100, 120) touches the area, and that is
        // enough.
        gp0({0x20000000u, V(b.x0, b.y0), V(b.x1, b.y0), V(b.x0, b.y1)});
        EXPECT_EQ(gputest::calls_named("flat_tri").size(), b.drawn ? 1u : 0u) << b.x0 << "," << b.y0;
        // A line along the same box follows the same rule.
        calls().clear();
        // The line runs along the diagonal, from (x0, y0) to (x1, y1), which gives it the same
        // bounding box as the triangle.
        gp0({0x40000000u, V(b.x0, b.y0), V(b.x1, b.y1)});
        EXPECT_EQ(gputest::calls_named("line").size(), b.drawn ? 1u : 0u) << b.x0 << "," << b.y0;
    }
    // The cull sees the offset position.
    install_small_area();
    // As sent, the triangle spans x 80 to 90 and would be culled; the offset of 10 moves it to 90
    // to 100, where it just touches the left edge.
    gp0({0xE5000000u | 10u, 0x20000000u, V(80, 120), V(90, 120), V(80, 130)});
    EXPECT_EQ(gputest::calls_named("flat_tri"), (std::vector<Call>{{"flat_tri", {90, 120, 100, 120, 90, 130, 0}}}));
}

TEST(GpuGp0Decode, QuadsAreCulledByTheBoxOfTheirFourVerticesAtTheOffsetPosition) {
    // Drawing area (100, 100) to (200, 150) and a drawing offset of
    // (10, -20); a quad's corners are the box's, given where they are drawn.
    auto drawn = [] {
        // Rectangle calls count as drawn too, because an upright textured quad may leave the
        // decoder as a sprite. The answer is only whether something was drawn, not how many halves
        // were.
        for (const Call &c : calls())
            if (c.op == "flat_tri" || c.op == "gouraud_tri" || c.op == "tex_tri" || c.op == "shaded_tex_tri" ||
                c.op == "tex_rect" || c.op == "tex_rect_scaled" || c.op == "flat_rect")
                return true;
        return false;
    };
    constexpr int kOx = 10, kOy = -20;
    // The quad with its vertices drawn at xs, ys, sent whole.
    auto send = [](uint32_t opcode, const int xs[4], const int ys[4]) {
        install_small_area();
        // The negative offset has to be cut to its eleven-bit field before shifting: -20 becomes
        // 0x7EC. Unmasked, its sign bits would run into the opcode.
        gp0({0xE5000000u | (static_cast<uint32_t>(kOy) & 0x7FFu) << 11 | static_cast<uint32_t>(kOx)});
        calls().clear();
        // Bit 4 of the opcode adds a colour per vertex and bit 2 a texture word, so 28h takes 5
        // words, 2Ch and 38h take 9 and 8, and 3Ch takes 12.
        const bool gouraud = opcode & 0x10, textured = opcode & 0x04;
        std::vector<uint32_t> words;
        for (int k = 0; k < 4; k++) {
            // The first colour shares its word with the opcode; later colour words exist only for
            // shaded quads.
            if (k == 0 || gouraud) words.push_back(k == 0 ? opcode << 24 | 0x808080u : 0x808080u);
            // Taking the offset off here means the tables can give positions as drawn; the decoder
            // adds it back.
            words.push_back(V(xs[k] - kOx, ys[k] - kOy));
            // Texels run from (0, 0) to (8, 8) in step with the corners. The upper halves stay
            // zero, so palette and page are both 0.
            if (textured) words.push_back(static_cast<uint32_t>(k & 1) * 8u | static_cast<uint32_t>(k >> 1) * 0x800u);
        }
        for (uint32_t w : words) gpu_write_gp0(w);
    };
    // Quads whose box reaches the area only through one half's own vertex:
    // the box is both halves' together.
    struct Spread {
        const char *name;
        int xs[4], ys[4];
        bool drawn;
    };
    // In the first row P0, P1 and P2 span 50 to 90 and miss the area; only P3 at (120, 120)
    // stretches the common box into it. The third row is the reverse, with P0 as the one that
    // reaches in. In the last row y gets to 120 but x stops at 95, so one axis outside is enough
    // to cull.
    const Spread spreads[] = {
        {"the fourth vertex alone reaches in", {50, 90, 50, 120}, {50, 50, 90, 120}, true},
        {"the fourth vertex alone reaches back in", {250, 300, 250, 150}, {200, 200, 250, 120}, true},
        {"the first vertex alone reaches in", {120, 60, 50, 90}, {120, 50, 90, 90}, true},
        {"the fourth vertex stops short", {50, 90, 50, 95}, {50, 50, 90, 120}, false},
    };
    for (uint32_t opcode : {0x28u, 0x2Cu, 0x38u, 0x3Cu}) {
        for (const EdgeBox &b : kEdgeBoxes) {
            const int xs[4] = {b.x0, b.x1, b.x0, b.x1}, ys[4] = {b.y0, b.y0, b.y1, b.y1};
            send(opcode, xs, ys);
            EXPECT_EQ(drawn(), b.drawn) << std::hex << opcode << std::dec << " at " << b.x0 << "," << b.y0;
        }
        for (const Spread &q : spreads) {
            send(opcode, q.xs, q.ys);
            EXPECT_EQ(drawn(), q.drawn) << std::hex << opcode << std::dec << ": " << q.name;
        }
    }
}

TEST(GpuGp0Decode, TexturedPolygonLoadsItsPageEvenWhenRejected) {
    install_drawing();
    // Page word 0x1B5: x 5, y 1, blend 1, 8-bit; the triangle is 1024 wide.
    gp0({0x24808080u, V(-512, 0), 0u, V(512, 0), 0x1B5u << 16, V(0, 8), 0u});
    // Uses calls(), not draws(), so a precise or perspective call for the dropped triangle would
    // fail as well.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(g_gpu.texpage_x, 5);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 1);
    EXPECT_EQ(g_gpu.texpage_colors, 3);
    // The low nine status bits mirror the page word, so a program reading GPUSTAT sees the new
    // page although nothing was drawn.
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x1B5u);
}

TEST(GpuGp0Decode, AxisAlignedTexturedQuadsAreSprites) {
    struct Sprite {
        const char *name;
        int x0, x1, y0, y2;     // P0 = (x0, y0), P1 = (x1, y0), P2 = (x0, y2), P3 = (x1, y2)
        int u0, u1, v0, v2;     // texel corners in the same order
        // Only the calls after modulate and semi, which are the same for every row and are added
        // in the loop.
        std::vector<Call> expect;
    };
    // The result follows position, not vertex order: with x from 16 to 0 and u from 16 to 0 the
    // left edge still has u 0, so it is a plain tex_rect. Mirrored texels leave u 16 on the left
    // and need tex_rect_scaled, which takes both texel corners, here 16 to 0. Twice the texels is
    // scaled too: 32 x 16 texels on 16 x 8 pixels. A quad with no height is not made a rectangle,
    // and both its flat triangles are still sent.
    const Sprite sprites[] = {
        {"texels match the pixels", 0, 16, 0, 16, 0, 16, 0, 16, {{"tex_rect", {3, 5, 16, 16, 0, 0, 0, 0, 7}}}},
        {"mirrored in u", 0, 16, 0, 16, 16, 0, 0, 16, {{"tex_rect_scaled", {3, 5, 16, 16, 16, 0, 0, 16, 0, 0, 7}}}},
        {"mirrored in v", 0, 16, 0, 16, 0, 16, 16, 0, {{"tex_rect_scaled", {3, 5, 16, 16, 0, 16, 16, 0, 0, 0, 7}}}},
        {"vertices right to left", 16, 0, 0, 16, 16, 0, 0, 16, {{"tex_rect", {3, 5, 16, 16, 0, 0, 0, 0, 7}}}},
        {"vertices bottom to top", 0, 16, 16, 0, 0, 16, 16, 0, {{"tex_rect", {3, 5, 16, 16, 0, 0, 0, 0, 7}}}},
        {"twice the texels", 0, 16, 0, 8, 0, 32, 0, 16, {{"tex_rect_scaled", {3, 5, 16, 8, 0, 0, 32, 16, 0, 0, 7}}}},
        {"no height: triangles", 0, 16, 0, 0, 0, 16, 0, 0,
         {{"tex_tri", {3, 5, 0, 0, 19, 5, 16, 0, 3, 5, 0, 0, 0, 0, 7}},
          {"tex_tri", {3, 5, 0, 0, 19, 5, 16, 0, 19, 5, 16, 0, 0, 0, 7}}}},
    };
    for (const Sprite &s : sprites) {
        install_drawing();
        const uint32_t t = 7u << 16;
        // The page, 7, travels in the second texture word only; the palette half of the first is
        // zero, hence the 0, 0, 7 that ends each expected draw.
        gp0({0x2C808080u, V(s.x0, s.y0), static_cast<uint32_t>(s.v0 << 8 | s.u0), V(s.x1, s.y0),
             t | static_cast<uint32_t>(s.v0 << 8 | s.u1), V(s.x0, s.y2), static_cast<uint32_t>(s.v2 << 8 | s.u0),
             V(s.x1, s.y2), static_cast<uint32_t>(s.v2 << 8 | s.u1)});
        std::vector<Call> expect = {{"modulate", {0x80, 0x80, 0x80, 0}}, {"semi", {0, 0}}};
        expect.insert(expect.end(), s.expect.begin(), s.expect.end());
        EXPECT_EQ(draws(), expect) << s.name;
    }
    // Texel corners that do not line up with the vertices: triangles.
    install_drawing();
    // The third corner has u 1 where the first has u 0, so u changes down the left edge, which no
    // rectangle call can express.
    gp0({0x2C808080u, V(0, 0), 0x0000u, V(16, 0), 0x0010u, V(0, 16), 0x1001u, V(16, 16), 0x1010u});
    EXPECT_EQ(gputest::calls_named("tex_tri").size(), 2u);
    EXPECT_TRUE(gputest::calls_named("tex_rect").empty());
}

TEST(GpuGp0Decode, FullScreenQuadIsOneBackdropRectangle) {
    // A 320 x 240 picture.
    const auto setup = [] {
        install_drawing();
        gpu_write_gp1(0x08000001u);
    };
    // The picture is compared without the offset: the first quad is drawn from (3, 5) and still
    // counts as covering. The rectangle keeps the quad's full size instead of being cut to the
    // picture: x from -8 to 330 is 338 wide and starts at -8 + 3 = -5. Ending at 319 rather than
    // 320 is enough to fall back to two triangles.
    const Case cases[] = {
        {"covers the picture",
         {0x2A0000F8u, V(0, 0), V(320, 0), V(0, 240), V(320, 240)},
         {{"semi", {1, 2}}, {"flat_rect", {3, 5, 320, 240, RED}}}},
        {"reaches past every edge",
         {0x280000F8u, V(-8, -8), V(330, -8), V(-8, 250), V(330, 250)},
         {{"semi", {0, 2}}, {"flat_rect", {-5, -3, 338, 258, RED}}}},
        {"one column short: triangles",
         {0x280000F8u, V(0, 0), V(319, 0), V(0, 240), V(319, 240)},
         {{"semi", {0, 2}}, {"flat_tri", {3, 5, 322, 5, 3, 245, RED}}, {"flat_tri", {3, 245, 322, 5, 322, 245, RED}}}},
    };
    for (const Case &c : cases) {
        setup();
        for (uint32_t w : c.words) gpu_write_gp0(w);
        EXPECT_EQ(draws(), c.expect) << c.name;
    }
}

TEST(GpuGp0Decode, LineFamiliesReachTheBackend) {
    // End points are passed on in the order sent, so the 42h line runs from (13, 25) up to (3, 5).
    // In the last two rows the offset decides: x -4 lands on -1 and is culled, -3 lands on 0 and
    // is kept.
    const Case cases[] = {
        {"40h line", {0x400000F8u, V(0, 0), V(10, 20)}, {{"semi", {0, 2}}, {"line", {3, 5, 13, 25, RED}}}},
        {"42h semi-transparent line", {0x42F80000u, V(10, 20), V(0, 0)}, {{"semi", {1, 2}}, {"line", {13, 25, 3, 5, BLUE}}}},
        {"50h shaded line",
         {0x500000F8u, V(0, 0), 0x00F80000u, V(5, 5)},
         {{"semi", {0, 2}}, {"shaded_line", {3, 5, RED, 8, 10, BLUE}}}},
        {"line left of the drawing area", {0x40000000u, V(-20, 0), V(-4, 0)}, {}},
        {"line ending on the left edge", {0x40000000u, V(-20, 0), V(-3, 0)}, {{"semi", {0, 2}}, {"line", {-17, 5, 0, 5, 0}}}},
    };
    run_cases(cases, std::size(cases));
}

TEST(GpuGp0Decode, RectangleFamiliesReachTheBackend) {
    // Current page 0x153 (x 3, y 1, blend 2, 15-bit) from E1h; palette at
    // (32, 4); texel corner (0x20, 0x10).
    const auto setup = [] {
        install_drawing();
        // Rectangle commands carry no page word, so the page at the end of each tex_rect and the
        // blend mode in semi both come from here.
        gp0({0xE1000153u});
        calls().clear();
    };
    const uint32_t t = (4u << 6 | 2u) << 16 | 0x1020u;
    const Call mod = {"modulate", {0x80, 0x80, 0x80, 0}};
    const Call semi = {"semi", {0, 2}};
    // A rectangle's right edge is exclusive: 16 wide from x -19 + 3 = -16 ends at 0 and is
    // dropped, from -15 it covers column 0 and is kept. Oversized flat widths become 1023, while a
    // textured width field of 1024 arrives as 0 and is still sent. Culling depends on the command:
    // 68h, 70h, 74h and 7Ch drop a shape outside the area, but 6Ch and 78h pass it on, so clipping
    // those is left to the backend.
    const Case cases[] = {
        {"60h", {0x600000F8u, V(0, 0), 0x00200010u}, {semi, {"flat_rect", {3, 5, 16, 32, RED}}}},
        {"62h semi-transparent", {0x620000F8u, V(0, 0), 0x00200010u}, {{"semi", {1, 2}}, {"flat_rect", {3, 5, 16, 32, RED}}}},
        {"60h width field 1024 draws 1023", {0x60000000u, V(0, 0), 0x00010400u}, {semi, {"flat_rect", {3, 5, 1023, 1, 0}}}},
        {"60h high width bits draw 1023", {0x60000000u, V(0, 0), 0x00018001u}, {semi, {"flat_rect", {3, 5, 1023, 1, 0}}}},
        {"60h height above 511 draws 511", {0x60000000u, V(0, 0), 600u << 16 | 8u}, {semi, {"flat_rect", {3, 5, 8, 511, 0}}}},
        {"60h width 0", {0x60000000u, V(0, 0), 0x00010000u}, {}},
        {"60h ending on the left edge", {0x60000000u, V(-19, 0), 0x00010010u}, {}},
        {"60h overlapping the left edge", {0x60000000u, V(-18, 0), 0x00010010u}, {semi, {"flat_rect", {-15, 5, 16, 1, 0}}}},
        {"64h", {0x64808080u, V(0, 0), t, 0x00080010u}, {mod, semi, {"tex_rect", {3, 5, 16, 8, 0x20, 0x10, 32, 4, 0x153}}}},
        {"65h raw", {0x65808080u, V(0, 0), t, 0x00080010u},
         {{"modulate", {0x80, 0x80, 0x80, 1}}, semi, {"tex_rect", {3, 5, 16, 8, 0x20, 0x10, 32, 4, 0x153}}}},
        {"64h width field 1024 has no texels", {0x64808080u, V(0, 0), t, 0x00080400u},
         {mod, semi, {"tex_rect", {3, 5, 0, 8, 0x20, 0x10, 32, 4, 0x153}}}},
        {"64h height 0", {0x64808080u, V(0, 0), t, 0x00000010u}, {}},
        {"68h dot", {0x680000F8u, V(1, 2)}, {semi, {"flat_rect", {4, 7, 1, 1, RED}}}},
        {"68h dot outside is dropped", {0x680000F8u, V(-4, 2)}, {}},
        {"6Ch textured dot outside reaches the backend", {0x6C808080u, V(-4, 2), t},
         {mod, semi, {"tex_rect", {-1, 7, 1, 1, 0x20, 0x10, 32, 4, 0x153}}}},
        {"70h", {0x700000F8u, V(1, 2)}, {semi, {"flat_rect", {4, 7, 8, 8, RED}}}},
        {"70h overlapping the left edge", {0x700000F8u, V(-10, 2)}, {semi, {"flat_rect", {-7, 7, 8, 8, RED}}}},
        {"70h ending on the left edge", {0x700000F8u, V(-11, 2)}, {}},
        {"74h", {0x74808080u, V(1, 2), t}, {mod, semi, {"tex_rect", {4, 7, 8, 8, 0x20, 0x10, 32, 4, 0x153}}}},
        {"74h outside", {0x74808080u, V(-11, 2), t}, {}},
        {"78h", {0x780000F8u, V(1, 2)}, {semi, {"flat_rect", {4, 7, 16, 16, RED}}}},
        {"78h outside reaches the backend", {0x780000F8u, V(-40, 2)}, {semi, {"flat_rect", {-37, 7, 16, 16, RED}}}},
        {"7Ch", {0x7C808080u, V(1, 2), t}, {mod, semi, {"tex_rect", {4, 7, 16, 16, 0x20, 0x10, 32, 4, 0x153}}}},
        {"7Ch outside", {0x7C808080u, V(-19, 2), t}, {}},
    };
    run_cases(cases, std::size(cases), setup);
}

TEST(GpuGp0Decode, DrawingOffsetFieldsAreSignedElevenBits) {
    struct Case {
        uint32_t x_field, y_field;
        int x, y;
    };
    // Bit 10 is the sign: 0x3FF is 1023, 0x400 is -1024 and 0x7FF is -1. The first and third rows
    // swap the extremes between x and y, so a sign bit leaking into the neighbouring field shows.
    const Case cases[] = {
        {0x3FF, 0x7FF, 1023, -1}, {0x400, 0x400, -1024, -1024}, {0x7FF, 0x3FF, -1, 1023}, {0, 0, 0, 0}, {1, 2, 1, 2},
    };
    for (const Case &c : cases) {
        gputest::install();
        // Bits 22-23 are not part of the offset.
        gp0({0xE5C00000u | c.y_field << 11 | c.x_field});
        EXPECT_EQ(g_gpu.draw_offset_x, c.x) << c.x_field;
        EXPECT_EQ(g_gpu.draw_offset_y, c.y) << c.y_field;
        EXPECT_EQ(calls(), (std::vector<Call>{{"offset", {c.x, c.y}}}));
        GpuDrawArea a;
        // The reported drawing area must carry the same signed offset as the state and the backend
        // call.
        gpu_get_draw_area(&a);
        EXPECT_EQ(a.offset_x, c.x);
        EXPECT_EQ(a.offset_y, c.y);
    }
}

TEST(GpuGp0Decode, EnvironmentKeepsOnlyItsFields) {
    gputest::install();
    // E1h rectangle flips (bits 12-13) and high bits are not kept; E2h keeps
    // twenty bits; E3h/E4h ten bits per coordinate.
    gp0({0xE1FFF800u, 0xE2FFFFFFu, 0xE3FFFFFFu, 0xE4F00000u | 3u << 10 | 7u, 0xE6FFFFFCu});
    // Bit 11 of the E1h word appears as status bit 15. The mask looks at bits 0-12 and 15 and
    // leaves 13 and 14 out.
    EXPECT_EQ(gpu_read_gpustat() & 0x9FFFu, 0x8000u) << "only the texture-disable bit of 0xFFF800";
    EXPECT_EQ(g_gpu.texture_window_value, 0xFFFFFu);
    GpuDrawArea a;
    gpu_get_draw_area(&a);
    // The left edge, 1023, lies beyond the right one, 7. The corners are kept as written, neither
    // swapped nor clamped.
    EXPECT_EQ((std::vector<int>{a.left, a.top, a.right, a.bottom}), (std::vector<int>{1023, 1023, 7, 3}));
    EXPECT_EQ(g_gpu.set_mask_bit, 0);
    EXPECT_EQ(g_gpu.check_mask_bit, 0);
    // Each corner word reports the whole area at once, so the call for E3h still shows the old
    // bottom right corner, (0, 0).
    EXPECT_EQ(calls(), (std::vector<Call>{{"dither", {0}},
                                          {"window", {0xFFFFF}},
                                          {"draw_area", {1023, 1023, 0, 0}},
                                          {"draw_area", {1023, 1023, 7, 3}},
                                          {"mask", {0, 0}}}));
}

TEST(GpuGp0Decode, TransferSizesOfZeroMeanTheWholeAxis) {
    struct Case {
        uint32_t pos, size;
        int x, y, w, h;
    };
    // Positions wrap to ten bits of x and nine of y: 0xFC10 becomes 16 and 0xFE00 becomes 0. Sizes
    // wrap the same way, but a result of 0 stands for the full 1024 or 512, which is why 0x400 and
    // 0 mean the same width.
    const Case cases[] = {
        {0x00000000u, 0x00000000u, 0, 0, 1024, 512},  {0x00000000u, 0x02000400u, 0, 0, 1024, 512},
        {0xFE00FC10u, 0x00010001u, 16, 0, 1, 1},      {0x01FF03FFu, 0x01FF03FFu, 1023, 511, 1023, 511},
        {0x00100020u, 0x00300000u, 32, 16, 1024, 48}, {0x00100020u, 0x00000005u, 32, 16, 5, 512},
    };
    for (const Case &c : cases) {
        gputest::install();
        gp0({0xA0000000u, c.pos, c.size});
        EXPECT_EQ((std::vector<int>{g_gpu.vram_write_x, g_gpu.vram_write_y, g_gpu.vram_write_w, g_gpu.vram_write_h}),
                  (std::vector<int>{c.x, c.y, c.w, c.h}));
        // A word holds two pixels and an odd total rounds up: 1 x 1 needs one word, 1023 x 511 =
        // 522753 pixels need 261377.
        EXPECT_EQ(g_gpu.vram_write_remaining, static_cast<uint32_t>(c.w * c.h + 1) / 2);
        // Ends the upload that is still waiting for pixels; otherwise the C0h words that follow
        // would be taken as its data.
        gpu_write_gp1(0x01000000u);

        gp0({0xC0000000u, c.pos, c.size});
        EXPECT_EQ((std::vector<int>{g_gpu.vram_read_x, g_gpu.vram_read_y, g_gpu.vram_read_w, g_gpu.vram_read_h}),
                  (std::vector<int>{c.x, c.y, c.w, c.h}));
        // Bit 27 of the status says a VRAM read is ready to be fetched through GPUREAD.
        EXPECT_EQ(gpu_read_gpustat() >> 27 & 1u, 1u);
    }
    // A whole-VRAM upload takes 262144 words and commits the command's
    // rectangle; a whole-VRAM read ends after as many GPUREAD words.
    gputest::install();
    gp0({0xA0000000u, 0u, 0u});
    // The two pixels of each word differ, so swapped halves would show when the data is read back
    // below.
    for (int i = 0; i < 1024 * 512 / 2; i++) gpu_write_gp0(0x00020001u);
    EXPECT_EQ(gputest::calls_named("transfer_in"), (std::vector<Call>{{"transfer_in", {0, 0, 1024, 512}}}));
    EXPECT_EQ(g_gpu.gp0_state, 0);
    // C1h has to start a read just as C0h does. There is no new install, because the read returns
    // what the upload above stored.
    gp0({0xC1000000u, 0u, 0u});
    // Stops one word short, so the ready bit can be seen still set before the last read and clear
    // straight after it.
    for (int i = 0; i < 1024 * 512 / 2 - 1; i++) gpu_read_gpuread();
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1u, 1u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00020001u);
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1u, 0u);
}

} // namespace
