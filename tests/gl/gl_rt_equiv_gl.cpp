// The render thread changes nothing that is drawn: long random GP0 streams
// through the GPU core, once with GL_BACKEND and once with the render
// thread recording (GL_RT_BACKEND, then the replay), leave bit-identical
// VRAM at 1x, on the upscaled and the wide surfaces, and identical presents (what each
// present drew, with a full-screen overlay that changes every frame).
#include <cstdlib>
#include <cstring>
#include <random>

#include "gl/gl_render_thread.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "support/test_support.h"

namespace {

// Sends one seeded stream of random GPU commands through the core twice, one run after the other,
// and compares what the two runs leave behind. run() starts the renderer, seeds the generator,
// uploads random texture data, then issues twelve frames of commands, readbacks and presents and
// gathers the results in an Outcome for the test body to compare. The random choices come from the
// fixture's single generator, so both runs have to consume it in the same order: one extra draw in
// either run shifts all later commands. The overlay pixels and present counter are file-level
// because the overlay callbacks take no context argument.
uint32_t V(int x, int y) { return (static_cast<uint32_t>(y) & 0x7FFu) << 16 | (static_cast<uint32_t>(x) & 0x7FFu); }

// The overlay of each present: a 4x4 menu image whose colour follows the
// frame, so that a payload carrying the wrong frame's image shows.
uint32_t g_menu[16];
// Hands out a pointer to the shared pixels, not a copy: a consumer that reads them after the next
// set_menu_frame() sees the next frame's colour.
int menu_image(const uint32_t **px, int *w, int *h) {
    *px = g_menu, *w = 4, *h = 4;
    return 1;
}
int needs_present() { return 1; }
// The owner hears of every present (on the main thread): an overlay that
// asked for frames may stop asking, and the unchanged picture is skipped again.
int g_present_done = 0;
void present_done() { g_present_done++; }
// Frame 0 gives 0xFF000000, frame 1 0xFF2F1B37, frame 2 0xFF5E366E. From frame 6 the product no
// longer fits in 24 bits; the mask keeps the overflow out of the alpha byte.
void set_menu_frame(int f) {
    for (uint32_t &p : g_menu) p = 0xFF000000u | (static_cast<uint32_t>(f) * 0x2F1B37u & 0xFFFFFFu);
}

struct Outcome {
    std::vector<uint32_t> wide[2];
    std::vector<uint16_t> vram;
    std::vector<uint32_t> hires;
    std::vector<GlPresentProbe> presents;
    int present_done = 0;
};

class GlRtEquivalence : public GlTest, public testing::WithParamInterface<int> {
  protected:
    std::mt19937 rng;
    // Both ends are inclusive. The order in which two picks inside one argument list run is up to
    // the compiler, which does no harm here because the runs are compared only with each other.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    // Goes slightly past the left and top edges on purpose; V() keeps 11 bits, so x = -40 is sent
    // as 0x7D8.
    uint32_t vtx() { return V(pick(-40, 720), pick(-20, 500)); }
    uint32_t colour() { return static_cast<uint32_t>(pick(0, 0xFFFFFF)); }
    uint32_t uv(uint32_t high) { return high << 16 | static_cast<uint32_t>(pick(0, 255)) << 8 | pick(0, 255); }
    // Palette rows 256 to 511 lie in the half that run() fills with random data. Row 300 with
    // column unit 5 gives 300 << 6 | 5 = 0x4B05.
    uint32_t clut() { return static_cast<uint32_t>(pick(256, 511)) << 6 | static_cast<uint32_t>(pick(0, 63)); }
    // Bit 4 is set in all results, which selects the lower half of VRAM, where the random texels
    // are. The depth field stops at 2, the last defined one.
    uint32_t page() { return static_cast<uint32_t>(pick(0, 15) | 1 << 4 | pick(0, 3) << 5 | pick(0, 2) << 7); }

    // Each case sends a complete command, parameters included; a missing word would make the core
    // take the next command as a parameter. Polygons get three of the fifteen numbers and
    // rectangles two.
    void command() {
        switch (pick(0, 14)) {
        case 0: gp0({0xE1000000u | static_cast<uint32_t>(pick(0, 0x7FF))}); break;
        case 1: gp0({0xE2000000u | (pick(0, 3) == 0 ? static_cast<uint32_t>(pick(0, 0xFFFFF)) : 0u)}); break;
        case 2: {
            // The right edge is at least x0 + 100 and the bottom at least y0, so the drawing area
            // is never inverted and later primitives have somewhere to land.
            const int x0 = pick(0, 300), y0 = pick(0, 200);
            gp0({0xE3000000u | static_cast<uint32_t>(y0) << 10 | static_cast<uint32_t>(x0),
                 0xE4000000u | static_cast<uint32_t>(pick(y0, 511)) << 10 | static_cast<uint32_t>(pick(x0 + 100, 1023))});
            break;
        }
        case 3: gp0({0xE5000000u | static_cast<uint32_t>(pick(0, 40)) << 11 | static_cast<uint32_t>(pick(0, 40))}); break;
        case 4: // a mask check makes every upload pixel a VRAM read: now and then only
            gp0({0xE6000000u | static_cast<uint32_t>(pick(0, 1) | (pick(0, 40) == 0 ? 2 : 0))});
            break;
        case 5:
        case 6:
        case 7: polygon(); break;
        case 8: line(); break;
        case 9:
        case 10: rect(); break;
        case 11: gp0({0x02000000u | colour(), V(pick(0, 63) * 16, pick(0, 400)), V(pick(1, 40) * 16, pick(1, 100))}); break;
        // Source and destination are picked independently and may overlap. The largest values, 900
        // + 100 and 480 + 30, stay inside the 1024x512 VRAM.
        case 12: gp0({0x80000000u, V(pick(0, 900), pick(0, 480)), V(pick(0, 900), pick(0, 480)), V(pick(1, 100), pick(1, 30))}); break;
        case 13: wide(); break;
        default: upload(); break;
        }
    }
    void polygon() {
        const uint32_t op = 0x20u | static_cast<uint32_t>(pick(0, 31));
        const bool textured = op & 4, quad = op & 8, shaded = op & 16;
        gpu_write_gp0(op << 24 | colour());
        // The first colour travels in the command word, so a shaded polygon adds colours from the
        // second vertex on. Op 0x3C, a shaded textured quad, takes 1 + 4 + 3 + 4 = 12 words. The
        // palette rides on the first texture coordinate and the page on the second.
        for (int v = 0; v < (quad ? 4 : 3); v++) {
            if (shaded && v > 0) gpu_write_gp0(colour());
            const int base_x = pick(0, 600), base_y = pick(0, 400);
            gpu_write_gp0(V(base_x + pick(0, 120), base_y + pick(0, 90)));
            if (textured) gpu_write_gp0(uv(v == 0 ? clut() : v == 1 ? page() : 0));
        }
    }
    void line() {
        // Yields 0x50, 0x40 or 0x42. The polyline bit, 0x08, is never set, since a polyline would
        // also need a terminator word.
        const uint32_t op = pick(0, 1) ? 0x50u : 0x40u | (pick(0, 1) ? 2u : 0u);
        gpu_write_gp0(op << 24 | colour());
        gpu_write_gp0(vtx());
        if (op & 0x10) gpu_write_gp0(colour());
        gpu_write_gp0(vtx());
    }
    void rect() {
        const uint32_t op = 0x60u | static_cast<uint32_t>(pick(0, 31));
        gpu_write_gp0(op << 24 | colour());
        gpu_write_gp0(V(pick(0, 700), pick(0, 460)));
        if (op & 4) gpu_write_gp0(uv(clut()));
        // Only size code 0 carries a size word; the other three codes mean fixed sizes, and an
        // extra word would be read as a new command.
        if (((op >> 3) & 3) == 0) gpu_write_gp0(V(pick(1, 120), pick(1, 80)));
    }
    // The wide surfaces of two frame-buffer bases: selected, left, cleared.
    void wide() {
        const int base = pick(0, 1) * 320;
        switch (pick(0, 3)) {
        case 0:
        case 1: gr_wide_set_target(base); break;
        case 2: gr_wide_disable_target(); break;
        default: gr_wide_clear_margins(base, pick(0, 200), pick(1, 100), static_cast<uint16_t>(pick(0, 0x7FFF)), pick(1, 3)); break;
        }
    }
    void upload() {
        const int w = pick(1, 24), h = pick(1, 24);
        gp0({0xA0000000u, V(pick(0, 1000), pick(0, 500)), V(w, h)});
        // Two pixels go in a word and an odd count is rounded up: 5x5 = 25 pixels need 13 words.
        for (int i = 0; i < (w * h + 1) / 2; i++) gpu_write_gp0(rng());
    }
    // A VRAM-to-CPU read in the middle of a frame: the render thread is
    // taken and the rest of the frame runs immediately.
    void readback(uint64_t *sum) {
        // 16x4 pixels are 32 words. Multiplying by 31 before adding makes the sum depend on the
        // order of the words too.
        gp0({0xC0000000u, V(pick(0, 900), pick(0, 400)), V(16, 4)});
        for (int i = 0; i < 32; i++) *sum = *sum * 31 + gpu_read_gpuread();
    }

    // The seed depends on the scale and not on threaded, so both runs of a scale see the same
    // stream. Checks in here are EXPECT because gtest's ASSERT cannot be used in a function that
    // returns a value.
    Outcome run(int scale, bool threaded, uint64_t *readback_sum) {
        Outcome out;
        rng.seed(20270101u + static_cast<uint32_t>(scale));
        EXPECT_EQ(start(scale), 1);
        gr_set_backend(1);
        gpu_reset_state(1);
        static const PresentOverlaySources sources = {nullptr, nullptr, nullptr, nullptr,
                                                      menu_image, needs_present, present_done, nullptr};
        g_present_done = 0;
        present_set_overlay_sources(&sources);
        // Texture pages and palettes in the lower half.
        gp0({0xA0000000u, V(0, 256), V(1024, 256)});
        for (int i = 0; i < 1024 * 256 / 2; i++) gpu_write_gp0(rng());
        gr_wide_configure(480, 80);
        if (threaded) {
            EXPECT_EQ(gl_renderer_render_thread_start(1), 1);
        }
        EXPECT_EQ(gr_current_backend() == &GL_RT_BACKEND, threaded);
        // The probe total is not assumed to start at zero; remembering it limits the collection
        // below to this run's presents.
        const uint64_t probes0 = gl_renderer_present_probe_total();
        int wide_presents = 0;
        for (int frame = 0; frame < 12; frame++) {
            for (int n = 0; n < 220; n++) command();
            if (frame % 4 == 2) readback(readback_sum);
            for (int n = 0; n < 60; n++) command();
            set_menu_frame(frame);
            // A wide present needs the base's surface: the recorder answers
            // from its mirrors what the replay will find.
            const bool wide_shown = frame % 3 == 1 && gl_renderer_present_wide_fbo(pick(0, 1) * 320, 0, 240, 0);
            // On frames 1, 4, 7 and 10 a wide present is tried, and a refusal falls back to a
            // plain one that consumes more picks. A recorder that answered differently from the
            // direct backend would therefore also shift the rest of the stream.
            wide_presents += wide_shown;
            if (!wide_shown) gl_renderer_present_vram(pick(0, 64), pick(0, 16), 320 + pick(0, 1) * 320, 240, 0, 0);
            gl_renderer_render_thread_frame_boundary();
        }
        EXPECT_GT(wide_presents, 0);
        out.vram.resize(kW * kH);
        // The surfaces are read before the render thread is stopped, so the threaded run fetches
        // them while the recording backend is still in use.
        gr_vram_transfer_out(0, 0, kW, kH, out.vram.data());
        out.hires.resize(static_cast<size_t>(kW * scale) * kH * scale);
        gl_renderer_capture_display_hires(out.hires.data(), kW * scale * 4, 0, 0, kW, kH);
        for (int i = 0; i < 2; i++) {
            out.wide[i].assign(static_cast<size_t>(480 * scale) * 512 * scale, 0);
            int w = 0, h = 0;
            gr_wide_dump_full(out.wide[i].data(), static_cast<int>(out.wide[i].size()), &w, &h, 320 * i);
        }
        for (uint64_t s = probes0; s < gl_renderer_present_probe_total(); s++) {
            GlPresentProbe p{};
            gl_renderer_present_probe_get(s, &p);
            p.frame = p.ticks = 0;
            p.gl_error = 0;
            out.presents.push_back(p);
        }
        if (threaded) {
            char json[2048];
            gl_renderer_render_thread_json(json, sizeof json);
            EXPECT_NE(std::string(json).find("\"presents_stale\":0,"), std::string::npos) << json;
            gl_renderer_render_thread_stop();
        }
        out.present_done = g_present_done;
        present_set_overlay_sources(nullptr);
        gl_renderer_shutdown();
        return out;
    }
};

TEST_P(GlRtEquivalence, RecordedAndReplayedFramesEqualImmediateOnes) {
    const qvtest::RecordersOn recorders; // the presents' records are kept only then
    setenv("PSX_GL_PRESENT_PROBE", "1", 1);
    psx_env_reset_all();
    const int S = GetParam();
    uint64_t sum_direct = 0, sum_threaded = 0;
    const Outcome a = run(S, false, &sum_direct);
    const Outcome b = run(S, true, &sum_threaded);
    unsetenv("PSX_GL_PRESENT_PROBE");
    EXPECT_EQ(sum_direct, sum_threaded) << "reads in the middle of a frame";
    // Differences are counted first so that a mismatch gives one line with a total instead of one
    // failure for each pixel.
    size_t diff = 0;
    for (size_t i = 0; i < a.vram.size(); i++) diff += a.vram[i] != b.vram[i];
    EXPECT_EQ(diff, 0u) << "1x VRAM words that differ";
    diff = 0;
    for (size_t i = 0; i < a.hires.size(); i++) diff += a.hires[i] != b.hires[i];
    EXPECT_EQ(diff, 0u) << "upscaled pixels that differ";
    for (int k = 0; k < 2; k++) {
        diff = 0;
        for (size_t i = 0; i < a.wide[k].size(); i++) diff += a.wide[k][i] != b.wide[k][i];
        EXPECT_EQ(diff, 0u) << "wide surface pixels that differ, base " << 320 * k;
    }
    // Has to be an ASSERT: the loop below indexes b.presents with a's size.
    ASSERT_EQ(a.presents.size(), b.presents.size());
    EXPECT_GE(a.presents.size(), 10u);
    EXPECT_EQ(a.present_done, static_cast<int>(a.presents.size()));
    EXPECT_EQ(b.present_done, a.present_done) << "recorded presents tell the overlays' owner too";
    for (size_t i = 0; i < a.presents.size(); i++) {
        const GlPresentProbe &p = a.presents[i], &q = b.presents[i];
        EXPECT_EQ(p.kind, q.kind) << i;
        EXPECT_EQ(0, std::memcmp(p.src, q.src, sizeof p.src)) << i;
        EXPECT_EQ(0, std::memcmp(p.dst, q.dst, sizeof p.dst)) << i;
        EXPECT_EQ(0, std::memcmp(p.dst_rgb, q.dst_rgb, 3)) << "present " << i << " showed another overlay";
        EXPECT_EQ(0, std::memcmp(p.src_rgb, q.src_rgb, 3)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlRtEquivalence, testing::Values(1, 2));

} // namespace
