// Draw batching: the two queues never both hold vertices, the LLE policy
// isolates semi-transparent textured primitives, a full queue flushes at
// 8,190 vertices, sampling modes split a batch only under check-mask, and
// option setters and mask bits flush only when their value changes what
// is queued.
#include "gl/gl_internal.h"
#include "gl/gl_options.h"
#include "gl_fixture.h"

namespace {

using GlBatch = GlTest;
using namespace glr;

constexpr uint16_t kPage15 = 8 | 1 << 4 | 2 << 7;

uint64_t site_count(int half, int code) {
    int32_t codes[128];
    uint64_t counts[128];
    const int n = gl_renderer_batch_sites(half, codes, counts, 128);
    for (int i = 0; i < n; i++)
        if (codes[i] == code) return counts[i];
    return 0;
}

uint64_t reason(int r) {
    uint64_t out[9];
    gl_renderer_batch_diag(out);
    return out[1 + r];
}

void textured_tri(int x, int y) { GL_BACKEND.draw_textured_triangle(x, y, 0, 0, x + 8, y, 8, 0, x, y + 8, 0, 8, 0, 480, kPage15); }

TEST_F(GlBatch, NeverTwoBatchesHoldVertices) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(2), 1);
    uint32_t s = 12345;
    for (int i = 0; i < 600; i++) {
        s = s * 1103515245u + 12345u;
        const int kind = static_cast<int>((s >> 16) % 6), x = static_cast<int>((s >> 8) % 900), y = static_cast<int>(s % 400);
        GL_BACKEND.set_semi_transparency((s >> 20) & 1, (s >> 21) & 3);
        switch (kind) {
        case 0: GL_BACKEND.draw_flat_triangle(x, y, x + 9, y, x, y + 9, 0x1234); break;
        case 1: GL_BACKEND.draw_gouraud_triangle(x, y, 1, x + 9, y, 2, x, y + 9, 3); break;
        case 2: textured_tri(x, y); break;
        case 3: GL_BACKEND.draw_textured_rect(x, y, 16, 16, 0, 0, 0, 480, kPage15); break;
        case 4: GL_BACKEND.draw_line(x, y, x + 20, y + 5, 0x7FFF); break;
        default: GL_BACKEND.draw_flat_rect(x, y, 12, 7, 0x0F0F); break;
        }
        ASSERT_FALSE(G.fb_n > 0 && G.tb_n > 0) << "after primitive " << i << " of kind " << kind;
    }
}

// Opaque triangles share a batch; a semi-transparent one breaks it (reason
// 0) and is drawn alone (site 5060); two in a row take one flush each.
TEST_F(GlBatch, ASemiTransparentTexturedTriangleIsIsolated) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    for (int i = 0; i < 4; i++) textured_tri(10 * i, 10);
    EXPECT_EQ(G.tb_n, 12) << "opaque triangles with one key share the batch";
    const uint64_t r0 = reason(0), isolated = site_count(0, 5060), flushes = G.batch_total;
    GL_BACKEND.set_semi_transparency(1, 1);
    textured_tri(100, 10);
    EXPECT_EQ(reason(0) - r0, 1u);
    EXPECT_EQ(site_count(0, 5060) - isolated, 1u);
    EXPECT_EQ(G.tb_n, 0);
    textured_tri(120, 10);
    EXPECT_EQ(G.batch_total - flushes, 3u);
    EXPECT_EQ(site_count(0, 5060) - isolated, 2u);
}

TEST_F(GlBatch, TheTwoThousandSevenHundredThirtyFirstTriangleFlushesAFullBatch) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    for (int i = 0; i < 2730; i++) textured_tri(i % 1000, (i / 1000) * 10);
    EXPECT_EQ(G.tb_n, 8190);
    const uint64_t r6 = reason(6);
    textured_tri(0, 100);
    EXPECT_EQ(reason(6) - r6, 1u);
    EXPECT_EQ(G.tb_n, 3);
}

// The sampling mode of a 3D primitive is part of the key only while
// check-mask is on; each vertex carries its own otherwise.
TEST_F(GlBatch, ASamplingChangeBreaksOnlyUnderCheckMask) {
    ASSERT_EQ(start(1), 1);
    for (int check = 0; check < 2; check++) {
        GL_BACKEND.set_mask_bits(0, check);
        const uint64_t r3 = reason(3);
        for (int filter = 0; filter < 2; filter++) {
            GL_BACKEND.set_texture_filter(filter);
            GL_BACKEND.set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
            textured_tri(40 * filter, 50);
        }
        EXPECT_EQ(reason(3) - r3, static_cast<uint64_t>(check)) << "check-mask " << check;
        GL_BACKEND.set_texture_filter(0);
    }
}

// Set-mask alone leaves both kinds of batch pending; so does an option set
// to the value it has.
TEST_F(GlBatch, UnchangedStateFlushesNothing) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(1), 1);
    const uint64_t check_site = site_count(0, 5379), dither_sites = site_count(0, 5363) + site_count(1, 5363);
    GL_BACKEND.draw_flat_triangle(0, 0, 9, 0, 0, 9, 0x1F);
    GL_BACKEND.set_mask_bits(1, 0);
    EXPECT_EQ(G.fb_n, 3);
    gl_renderer_set_dithering(gl_renderer_dithering());
    EXPECT_EQ(G.fb_n, 3);
    textured_tri(20, 20);
    GL_BACKEND.set_mask_bits(0, 0);
    gl_renderer_set_dithering(gl_renderer_dithering());
    EXPECT_EQ(G.tb_n, 3);
    GL_BACKEND.set_mask_bits(0, 1);
    EXPECT_EQ(G.tb_n, 0) << "check-mask changes what a queued draw tests";
    EXPECT_EQ(site_count(0, 5379) - check_site, 1u);
    gl_renderer_set_dithering(gl_renderer_dithering() == 1 ? 2 : 1);
    EXPECT_EQ(site_count(0, 5363) + site_count(1, 5363) - dither_sites, 0u) << "nothing was queued";
}

TEST_F(GlBatch, BatchSitesAnswerNothingWithoutRoom) {
    ASSERT_EQ(start(1), 1);
    const uint64_t before = site_count(0, 4661);
    textured_tri(0, 0);
    GL_BACKEND.draw_flat_triangle(0, 0, 9, 0, 0, 9, 0x1F);
    EXPECT_EQ(site_count(0, 4661) - before, 1u) << "an untextured primitive flushed the textured batch";
    int32_t code = -7;
    uint64_t count = 99;
    EXPECT_EQ(gl_renderer_batch_sites(0, &code, &count, 0), 0);
    EXPECT_EQ(code, -7);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(gl_renderer_batch_sites(0, &code, &count, 1), 1);
    EXPECT_NE(code, 0);
}

} // namespace
