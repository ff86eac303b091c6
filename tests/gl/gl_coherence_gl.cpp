// VRAM coherence of the OpenGL backend, checked against the software
// rasteriser: random streams of transfers, fills, copies and word writes
// give the same VRAM word for word; the upload list coalesces as it
// should; uploads, packs and readbacks lose nothing and read only what is
// dirty; and the diagnostic reads keep their bounds.
#include <cstring>

#include "gl/gl_internal.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "support/test_support.h"

namespace {

// The coherence ring records while the recorders are on, as the debug
// server, its only reader, switches them on.
class GlCoherence : public GlTest {
protected:
    qvtest::RecordersOn recorders;
};

// The software reference: SW_BACKEND on its own VRAM, the rasteriser
// rebound to it for each operation and back to the backend's after.
struct Reference {
    std::vector<uint16_t> vram = std::vector<uint16_t>(kW * kH, 0);
    uint16_t *gl_vram;
    template <typename F> void run(F &&op) {
        sw_rebind_vram(vram.data());
        op(SW_BACKEND);
        sw_rebind_vram(gl_vram);
    }
};

// Runs one operation on both sides.
template <typename F> void both(Reference &ref, F &&op) {
    ref.run(op);
    op(GL_BACKEND);
}

uint32_t next(uint32_t &s) {
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

void expect_equal_vram(const std::vector<uint16_t> &gl, const std::vector<uint16_t> &ref, const char *what) {
    int first = -1;
    size_t count = 0;
    for (size_t i = 0; i < gl.size(); i++)
        if (gl[i] != ref[i]) {
            if (first < 0) first = static_cast<int>(i);
            count++;
        }
    EXPECT_EQ(count, 0u) << what << ": first at (" << first % kW << ", " << first / kW << ") gl "
                         << (first >= 0 ? gl[first] : 0) << " sw " << (first >= 0 ? ref[first] : 0);
}

struct OracleCase {
    int scale, dual;
};

class GlOracle : public GlTest, public testing::WithParamInterface<OracleCase> {};

// Transfers, fills, copies (overlapping, crossing the edges, under both
// mask bits) and word writes through GL_BACKEND and SW_BACKEND.
TEST_P(GlOracle, RandomStreamsLeaveTheSameVramAsTheSoftwareRasteriser) {
    const OracleCase c = GetParam();
    gl_renderer_set_cpu_auth_dual(c.dual);
    ASSERT_EQ(start(c.scale), 1);
    Reference ref;
    ref.gl_vram = vram.data();
    const std::vector<uint16_t> start_words = random_words(kW * kH, 7u + c.scale);
    both(ref, [&](const GpuBackendOps &b) { b.vram_transfer_in(0, 0, kW, kH, start_words.data()); });
    uint32_t s = 0x5EED0000u + static_cast<uint32_t>(c.scale * 2 + c.dual);
    std::vector<uint16_t> words;
    for (int op = 0; op < 240; op++) {
        const uint32_t kind = next(s) % 16;
        // Mostly small rectangles, some large, anywhere (edge-crossing ones
        // included).
        const int x = static_cast<int>(next(s) % kW), y = static_cast<int>(next(s) % kH);
        const int big = next(s) % 8 == 0;
        const int w = 1 + static_cast<int>(next(s) % (big ? 700 : 64));
        const int h = 1 + static_cast<int>(next(s) % (big ? 400 : 48));
        if (kind < 4) {
            words = random_words(static_cast<size_t>(w) * h, next(s));
            both(ref, [&](const GpuBackendOps &b) { b.vram_transfer_in(x, y, w, h, words.data()); });
        } else if (kind < 7) {
            const uint16_t colour = static_cast<uint16_t>(next(s) & 0x7FFF);
            both(ref, [&](const GpuBackendOps &b) { b.fill_rect(x, y, w, h, colour); });
        } else if (kind < 11) {
            // Near the source half the time, so copies overlap.
            const bool near = next(s) % 2;
            const int dx = near ? (x + static_cast<int>(next(s) % 9) - 4) & 1023 : static_cast<int>(next(s) % kW);
            const int dy = near ? (y + static_cast<int>(next(s) % 9) - 4) & 511 : static_cast<int>(next(s) % kH);
            both(ref, [&](const GpuBackendOps &b) { b.copy_rect(x, y, dx, dy, w, h); });
        } else if (kind < 13) {
            const int set = next(s) % 2, check = next(s) % 2;
            both(ref, [&](const GpuBackendOps &b) { b.set_mask_bits(set, check); });
        } else if (kind < 15) {
            const uint16_t value = static_cast<uint16_t>(next(s));
            both(ref, [&](const GpuBackendOps &b) { b.vram_write(x, y, value); });
        } else {
            uint16_t a = 0, b = 0;
            ref.run([&](const GpuBackendOps &t) { a = t.vram_read(x, y); });
            b = GL_BACKEND.vram_read(x, y);
            ASSERT_EQ(b, a) << "read at " << x << "," << y << " after op " << op;
        }
    }
    gl_renderer_sync_cpu();
    expect_equal_vram(vram, ref.vram, "CPU copy");
    // The GL surfaces hold the same words.
    uint32_t mismatches = 99;
    int32_t bbox[4];
    EXPECT_EQ(gl_renderer_vram_diff(&mismatches, bbox, nullptr, nullptr), 1);
    EXPECT_EQ(mismatches, 0u) << bbox[0] << "," << bbox[1] << " - " << bbox[2] << "," << bbox[3];
}

INSTANTIATE_TEST_SUITE_P(Modes, GlOracle,
                         testing::Values(OracleCase{1, 0}, OracleCase{2, 0}, OracleCase{4, 0}, OracleCase{1, 1},
                                         OracleCase{2, 1}, OracleCase{4, 1}),
                         [](const testing::TestParamInfo<OracleCase> &i) {
                             return std::string(i.param.dual ? "dual_" : "gpu_") + std::to_string(i.param.scale) + "x";
                         });

struct CopyCase {
    const char *what;
    int sx, sy, dx, dy, w, h, set, check;
};

class GlCopy : public GlTest, public testing::WithParamInterface<CopyCase> {};

// Copies go row after row and wrap at the edges as the software copy does.
TEST_P(GlCopy, ACopyMatchesTheSoftwareCopy) {
    glr::GlContext &G = glr::gl_context();
    const CopyCase &c = GetParam();
    ASSERT_EQ(start(2), 1);
    Reference ref;
    ref.gl_vram = vram.data();
    std::vector<uint16_t> words = random_words(kW * kH, 99);
    // Some pixels carry the mask bit.
    for (size_t i = 0; i < words.size(); i += 3) words[i] &= 0x7FFF;
    both(ref, [&](const GpuBackendOps &b) { b.vram_transfer_in(0, 0, kW, kH, words.data()); });
    both(ref, [&](const GpuBackendOps &b) { b.set_mask_bits(c.set, c.check); });
    // The copy scratch takes its room at the first copy, the size the
    // surface's scale asks for.
    EXPECT_EQ(G.scratch_w * G.scratch_h, 1);
    both(ref, [&](const GpuBackendOps &b) { b.copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h); });
    EXPECT_EQ(G.scratch_w, 2048);
    EXPECT_EQ(G.scratch_h, 1024);
    gl_renderer_sync_cpu();
    expect_equal_vram(vram, ref.vram, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlCopy,
    testing::Values(CopyCase{"shifted right by one", 100, 100, 101, 100, 50, 20, 0, 0},
                    CopyCase{"shifted down by one", 100, 100, 100, 101, 50, 20, 0, 0},
                    CopyCase{"shifted up by three", 100, 100, 102, 97, 50, 20, 0, 0},
                    CopyCase{"across the right edge", 10, 10, 1000, 40, 100, 30, 0, 0},
                    CopyCase{"from across the bottom edge", 500, 490, 20, 20, 64, 40, 0, 0},
                    CopyCase{"into the corner", 0, 0, 1010, 500, 40, 30, 0, 0},
                    CopyCase{"taller than VRAM", 0, 7, 3, 0, 16, 600, 0, 0},
                    CopyCase{"whole width", 0, 0, 0, 300, 1024, 100, 0, 0},
                    CopyCase{"with mask check", 300, 300, 200, 200, 128, 64, 0, 1},
                    CopyCase{"with mask set", 300, 300, 200, 200, 128, 64, 1, 0},
                    CopyCase{"with both, overlapping", 300, 300, 302, 301, 128, 64, 1, 1}),
    [](const testing::TestParamInfo<CopyCase> &i) {
        std::string name;
        for (const char *c = i.param.what; *c; c++)
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) name += *c;
            else if (*c == ' ') name += '_';
        return name;
    });

// White-box view of the pending upload list.
std::vector<std::vector<int>> up_list() {
    glr::GlContext &G = glr::gl_context();
    std::vector<std::vector<int>> out;
    for (int i = 0; i < G.up_nrects; i++)
        out.push_back({G.up_rects[i][0], G.up_rects[i][1], G.up_rects[i][2], G.up_rects[i][3]});
    return out;
}

TEST_F(GlCoherence, TheUploadListCoalescesWrites) {
    glr::GlContext &G = glr::gl_context();
    using R = std::vector<std::vector<int>>;
    struct Case {
        const char *what;
        R adds, expect;
    } cases[] = {
        {"inside a pending one", {{0, 0, 9, 9}, {2, 2, 3, 3}}, {{0, 0, 9, 9}}},
        {"covering a pending one", {{2, 2, 3, 3}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
        {"beside with the same rows", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},
        {"below with the same columns", {{0, 0, 9, 9}, {0, 10, 9, 12}}, {{0, 0, 9, 12}}},
        {"a diagonal neighbour", {{0, 0, 9, 9}, {10, 10, 19, 19}}, {{0, 0, 9, 9}, {10, 10, 19, 19}}},
        {"clipped at the edges", {{1000, 500, 1100, 600}}, {{1000, 500, 1023, 511}}},
        {"empty", {{5, 5, 4, 9}}, {}},
    };
    for (const Case &c : cases) {
        G.up_nrects = 0;
        for (const auto &a : c.adds) glr::up_add(a[0], a[1], a[2], a[3]);
        EXPECT_EQ(up_list(), c.expect) << c.what;
    }
    // Without a pipeline the 17th rectangle folds the list into one box.
    G.up_nrects = 0;
    for (int i = 0; i < 17; i++) glr::up_add(i * 20, i * 10, i * 20 + 5, i * 10 + 5);
    EXPECT_EQ(up_list(), (R{{0, 0, 325, 165}}));
    // A transfer at x 1000, 100 wide, takes the same rows at both ends.
    G.up_nrects = 0;
    GL_BACKEND.init(vram.data());
    std::vector<uint16_t> words(100 * 4, 0x1111);
    GL_BACKEND.vram_transfer_in(1000, 10, 100, 4, words.data());
    EXPECT_EQ(up_list(), (R{{1000, 10, 1023, 13}, {0, 10, 75, 13}}));
}

TEST_F(GlCoherence, TheSeventeenthRectangleFlushesAUsableList) {
    ASSERT_EQ(start(1), 1);
    gl_renderer_flush_cpu_uploads();
    for (int i = 0; i < 17; i++) GL_BACKEND.vram_write(i * 3, i * 2, static_cast<uint16_t>(i + 1));
    EXPECT_EQ(glr::gl_context().up_nrects, 1);
    uint16_t px = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(15 * 3, 15 * 2, 1, 1, &px), 1);
    EXPECT_EQ(px, 16);
}

TEST_F(GlCoherence, ATransferWrappingAtColumn1000ReachesBothEnds) {
    ASSERT_EQ(start(2), 1);
    std::vector<uint16_t> words = random_words(100 * 6, 5);
    GL_BACKEND.vram_transfer_in(1000, 200, 100, 6, words.data());
    std::vector<uint16_t> right(24 * 6), left(76 * 6);
    ASSERT_EQ(gl_renderer_fbo_peek(1000, 200, 24, 6, right.data()), 1);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 200, 76, 6, left.data()), 1);
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 100; i++) {
            const uint16_t got = i < 24 ? right[j * 24 + i] : left[j * 76 + i - 24];
            ASSERT_EQ(got, words[j * 100 + i]) << i << "," << j;
        }
}

class GlIdentity : public GlTest, public testing::WithParamInterface<int> {};

// Words uploaded, drawn at the scale, packed and read back come out as
// they went in, mask bits included.
TEST_P(GlIdentity, UploadPackAndReadbackAreTheIdentity) {
    ASSERT_EQ(start(GetParam()), 1);
    const std::vector<uint16_t> words = random_words(kW * kH, 31);
    GL_BACKEND.vram_transfer_in(0, 0, kW, kH, words.data());
    std::vector<uint16_t> peek(kW * kH);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, kH, peek.data()), 1);
    EXPECT_TRUE(peek == words);
    // A whole-VRAM copy onto itself is GL work the CPU copy then lacks:
    // the readback restores what the CPU copy lost.
    GL_BACKEND.copy_rect(0, 0, 0, 0, kW, kH);
    std::fill(vram.begin(), vram.end(), 0);
    gl_renderer_sync_cpu();
    EXPECT_TRUE(vram == words);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlIdentity, testing::Values(1, 2, 4));

TEST_F(GlCoherence, OneEnsureReadsOnlyTheDirtyBox) {
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.fill_rect(100, 50, 20, 10, 0x001F);
    GL_BACKEND.fill_rect(130, 40, 5, 5, 0x03E0);
    const uint64_t before = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    const uint64_t after = gl_renderer_coh_total();
    GlCoherenceEvent e{};
    std::vector<int> ensures;
    for (uint64_t n = before; n < after; n++) {
        ASSERT_EQ(gl_renderer_coh_get(n, &e), 1);
        if (e.kind == 7) ensures.insert(ensures.end(), {e.x0, e.y0, e.x1, e.y1});
    }
    EXPECT_EQ(ensures, (std::vector<int>{100, 40, 134, 59}));
    EXPECT_EQ(vram[55 * kW + 110], 0x001F);
    EXPECT_EQ(vram[42 * kW + 132], 0x03E0);
    // Nothing dirty: nothing read, nothing recorded.
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_renderer_coh_total(), after);
}

TEST_F(GlCoherence, UnderDualRasterNothingIsEverReadBack) {
    gl_renderer_set_cpu_auth_dual(1);
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.fill_rect(100, 50, 20, 10, 0x001F);
    EXPECT_EQ(vram[55 * kW + 110], 0x001F);
    const uint64_t before = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    GlCoherenceEvent e{};
    for (uint64_t n = before; n < gl_renderer_coh_total(); n++) {
        ASSERT_EQ(gl_renderer_coh_get(n, &e), 1);
        EXPECT_NE(e.kind, 7);
    }
    int32_t dirty = -1;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
}

TEST_F(GlCoherence, AFillWrapsAndRecordsItsUnwrappedSize) {
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.fill_rect(1000, 8, 100, 2, 0x7FFF);
    GlCoherenceEvent e{};
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(std::string(gl_renderer_coh_kind_name(e.kind)), "fill");
    EXPECT_EQ(e.x0, 1000);
    EXPECT_EQ(e.x1, 1099);
    uint16_t px[3] = {};
    ASSERT_EQ(gl_renderer_fbo_peek(1023, 8, 1, 1, &px[0]), 1);
    ASSERT_EQ(gl_renderer_fbo_peek(75, 8, 1, 1, &px[1]), 1);
    ASSERT_EQ(gl_renderer_fbo_peek(76, 8, 1, 1, &px[2]), 1);
    EXPECT_EQ(px[0], 0x7FFF);
    EXPECT_EQ(px[1], 0x7FFF);
    EXPECT_EQ(px[2], 0);
}

TEST_F(GlCoherence, PeekAndDiffKeepTheirBounds) {
    ASSERT_EQ(start(1), 1);
    std::vector<uint16_t> out(32 * 16);
    struct Case {
        int x, y, w, h, ok;
    } cases[] = {{1000, 500, 24, 12, 1}, {1000, 500, 25, 12, 0}, {1000, 500, 24, 13, 0},
                 {-1, 0, 4, 4, 0},       {0, 0, 0, 4, 0},        {0, 0, 4, -1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, out.data()), c.ok) << c.x << "," << c.y << " " << c.w;

    uint32_t count = 99;
    int32_t bbox[4];
    uint64_t xy[8];
    int32_t values[8];
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, xy, values), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::vector<int>(bbox, bbox + 4), (std::vector<int>{1024, 512, -1, -1}));
    // 2000 words changed behind the backend's back: samples at mismatches
    // 1, 978 and 1955.
    for (int i = 0; i < 2000; i++) vram[200 * kW + i] = 0x4321;
    EXPECT_EQ(gl_renderer_vram_diff(&count, bbox, xy, values), 4);
    EXPECT_EQ(count, 2000u);
    EXPECT_EQ(std::vector<int>(bbox, bbox + 4), (std::vector<int>{0, 200, 1023, 201}));
    EXPECT_EQ(xy[0], (200ull << 32) | 0);
    EXPECT_EQ(xy[1], (200ull << 32) | 977);
    EXPECT_EQ(xy[2], (201ull << 32) | (1954 - 1024));
    EXPECT_EQ(values[0], static_cast<int32_t>(0x43210000u));
}

TEST_F(GlCoherence, TheRingRefusesOverwrittenAndFutureRecords) {
    GL_BACKEND.init(vram.data());
    const uint16_t word = 1;
    for (int i = 0; i < 65537; i++) GL_BACKEND.vram_transfer_in(i & 1023, 0, 1, 1, &word);
    const uint64_t total = gl_renderer_coh_total();
    ASSERT_EQ(total, 65537u);
    GlCoherenceEvent e{};
    EXPECT_EQ(gl_renderer_coh_get(total, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(0, &e), 0);
    ASSERT_EQ(gl_renderer_coh_get(1, &e), 1);
    EXPECT_EQ(e.kind, 9);
    EXPECT_EQ(e.x0, 1);
    EXPECT_EQ(std::string(gl_renderer_coh_kind_name(42)), "?");
    // Counters of parts not built read 0.
    uint64_t batch[9];
    gl_renderer_batch_diag(batch);
    for (uint64_t v : batch) EXPECT_EQ(v, 0u);
    int32_t codes[4];
    uint64_t counts[4];
    EXPECT_EQ(gl_renderer_batch_sites(0, codes, counts, 0), 0);
    EXPECT_EQ(gl_renderer_pres_total(), 0u);
}

} // namespace

namespace {

TEST_F(GlCoherence, RestagingAfterAStateLoadRebuildsEveryCopyFromTheCpu) {
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.fill_rect(64, 64, 32, 32, 0x7C00);
    const std::vector<uint16_t> loaded = random_words(kW * kH, 1234);
    vram = loaded; // same buffer, new contents, as a state load leaves it
    gl_renderer_restage_vram_after_savestate();
    uint32_t mismatches = 99;
    EXPECT_EQ(gl_renderer_vram_diff(&mismatches, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mismatches, 0u);
    gl_renderer_sync_cpu();
    EXPECT_TRUE(vram == loaded);
}

// A 24-bit display of 320 x 240 at the VRAM origin: its band is 480 words
// by 240 rows.
void show_depth24(bool on) {
    gpu_write_gp1(0x06000000u | (3168u << 12) | 608u);
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x08000001u | (on ? 0x10u : 0u));
}

TEST_F(GlCoherence, AMovieFrameStaysOffTheSurfacesAndItsBandIsBlackenedAfter) {
    ASSERT_EQ(start(1), 1);
    gl_renderer_flush_cpu_uploads();
    show_depth24(true);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.depth24, 1);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.picture_height, 240);
    // A frame into the band is kept in the CPU copy only; a small transfer
    // beside it still goes up.
    const std::vector<uint16_t> frame(480 * 240, 0x1234), small(8 * 8, 0x4321);
    GL_BACKEND.vram_transfer_in(0, 0, 480, 240, frame.data());
    GL_BACKEND.vram_transfer_in(600, 300, 8, 8, small.data());
    EXPECT_EQ(vram[100 * kW + 100], 0x1234);
    uint16_t px = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(100, 100, 1, 1, &px), 1);
    EXPECT_EQ(px, 0);
    ASSERT_EQ(gl_renderer_fbo_peek(603, 303, 1, 1, &px), 1);
    EXPECT_EQ(px, 0x4321);
    // Readers see the CPU copy and nothing is read back while it shows.
    EXPECT_EQ(GL_BACKEND.vram_read(100, 100), 0x1234);
    // Back to 15 bits: the band is black on the GL side.
    show_depth24(false);
    gl_renderer_flush_cpu_uploads();
    GL_BACKEND.fill_rect(900, 500, 16, 1, 0);
    ASSERT_EQ(gl_renderer_fbo_peek(479, 239, 1, 1, &px), 1);
    EXPECT_EQ(px, 0);
    ASSERT_EQ(gl_renderer_fbo_peek(603, 303, 1, 1, &px), 1);
    EXPECT_EQ(px, 0x4321);
}

} // namespace

// A pack with nothing waiting touches nothing: the rectangle it last
// packed, or any stale one, stays out of the native copy.
TEST_F(GlCoherence, APackWithNothingDirtyLeavesTheNativeCopyAlone) {
    glr::GlContext &G = glr::gl_context();
    ASSERT_EQ(start(2), 1);
    GL_BACKEND.set_draw_area(0, 0, kW - 1, kH - 1);
    GL_BACKEND.set_draw_offset(0, 0);
    GL_BACKEND.draw_flat_triangle(10, 10, 500, 40, 200, 400, 0x7C1F);
    glr::flush_draw_batches(9001, 9002);
    glr::pack_flush();
    auto raw = [&G] {
        std::vector<uint16_t> r(size_t(kW) * kH);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, G.raw_fbo);
        glr::p_glReadPixels(0, 0, kW, kH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, r.data());
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return r;
    };
    const std::vector<uint16_t> before = raw();
    // The upscaled surface changes behind the backend's back; a stale
    // rectangle covering everything is left marked invalid.
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, G.hr_fbo);
    glr::p_glDisable(GL_SCISSOR_TEST);
    glr::p_glClearColor(1, 1, 1, 1);
    glr::p_glClear(GL_COLOR_BUFFER_BIT);
    glr::p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    G.pack_dirty = glr::VramDirtyRect{0, 0, kW - 1, kH - 1, 0};
    glr::pack_flush();
    EXPECT_TRUE(raw() == before) << "nothing was packed";
    EXPECT_EQ(G.pack_dirty.valid, 0);
}
