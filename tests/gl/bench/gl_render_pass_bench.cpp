// Times render passes on the driver at hand: the GL begin and restore of
// a 320x240 rectangle at 1x and 4x (a fresh backup, and a reused one),
// and whole transactions with the guest kit's drawing program as the span:
// one pass through the GL side, and on the machine side alone one pass
// (checkpoint, span, restore) and a pair whose second eye reuses the first
// eye's checkpoint. Run under an X server (for tests,
// tests/gpu/display/with_xvfb.sh, Mesa's llvmpipe).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "../gl_window.h"
#include "core/memory_diag.h"
#include "exec/interp_spans.h"
#include "gl/gl_backend.h"
#include "gl/gl_backend_diag.h"
#include "gl/gl_present.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_render_pass_internal.h"
#include "present/temporal_blend_gl.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "guest_harness.h"
#include "host/host_window.h"
#include "platform/sdl_seam.h"
#include "gpu/psx_video_timing.h"
#include "renderpass/render_mod.h"
#include "renderpass/render_pass.h"
#include "renderpass/render_transaction.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Span {
    uint32_t entry, end;
};
int run_span(CPUState *cpu, void *user, uint32_t) {
    const Span *s = static_cast<const Span *>(user);
    cpu->gpr[31] = s->end;
    return dirty_ram_run_span(cpu, s->entry, s->end, 1000000);
}
int run_eye(CPUState *cpu, void *user, int) { return run_span(cpu, user, 0); }

// The machine side alone (the software renderer draws the span): every
// GL call succeeds at once, so a pair's second eye takes the baseline.
int yes4(int, int, int, int) { return 1; }
int yes5(int, int, int, int, int) { return 1; }
int yes7(int, int, int, int, int, int, int) { return 1; }
void end2(unsigned, int) {}
int yes1(int) { return 1; }
int yes2(int, int) { return 1; }
int zero() { return 0; }
unsigned no_leaks() { return 0; }
int one_() { return 1; }
void diag(uint64_t *out) {
    for (int i = 0; i < 13; i++) out[i] = 0;
}
void cost(uint64_t) {}
void nothing() {}
const RenderPassGlSide kMachineOnly = {yes7, yes5, yes4, yes5, end2, yes1, yes2, {zero, zero, zero, zero},
                                       no_leaks, one_, diag, cost, nothing};

// Waits for the GL work so the figure covers it.
void finish() {
    uint16_t one;
    gl_renderer_fbo_peek(0, 0, 1, 1, &one);
}

int run(int scale, int rounds) {
    const std::string bios =
        (std::filesystem::temp_directory_path() / ("qv_rpb_bios_" + std::to_string(getpid()) + ".bin")).string();
    std::string err;
    if (!qv_guest_write_blank_bios(bios, &err)) return std::fprintf(stderr, "%s\n", err.c_str()), 1;
    CPUState cpu{};
    qv_guest_boot(bios, &cpu);
    char werr[256];
    QvSdlWindow *w = open_gl_test_window(werr, sizeof werr);
    if (!w) return std::fprintf(stderr, "no window: %s\n", werr), 1;
    GL_BACKEND.set_scale(scale);
    if (!gl_renderer_init_context(w)) return 1;
    gr_set_backend(1);
    gr_init(gpu_get_vram());
    gl_renderer_restage_vram_after_savestate();
    render_pass_session_reset();
    if (!qv_guest_load_exe(&cpu, qv_guest_program("gpu_draw"), &err)) return std::fprintf(stderr, "%s\n", err.c_str()), 1;
    Span span{cpu.pc, cpu.pc + 0x10000u};
    if (!qv_guest_run(&cpu, 60).finished) return 1;

    double fresh = 0, reused = 0, one = 0, pair = 0;
    for (int r = 0; r < rounds; r++) {
        auto t0 = Clock::now();
        gl_renderer_local_pair_begin(64, 32, 320, 240, 0);
        gl_renderer_stereo_end(1, 0);
        finish();
        fresh += ms_since(t0);
        t0 = Clock::now();
        gl_renderer_local_pair_begin(64, 32, 320, 240, 1);
        gl_renderer_stereo_end(1, 0);
        finish();
        reused += ms_since(t0);
        RenderPassRequest req{16, 0, 0, 0, 64, 64};
        t0 = Clock::now();
        render_transaction(&cpu, &req, run_span, &span, RENDER_PASS_KIND_PAIR_FIRST);
        finish();
        one += ms_since(t0);
    }
    // A stereo pair through the mod call, both eyes drawing the span; the
    // machine moves between pairs, as between frames.
    double stereo = 0;
    int published = 0;
    const RenderPairRequest pair_req{16, 1, 0, 0, 64, 64};
    for (int r = 0; r < rounds; r++) {
        g_guest_store_count++;
        auto t0 = Clock::now();
        published += psx_mod_render_stereo(&cpu, &pair_req, run_eye, &span);
        finish();
        stereo += ms_since(t0);
    }
    RenderStereoStats st{};
    render_stereo_get_stats(&st);
    std::printf("%dx: stereo pair over the span: last %.3f ms, average %.3f ms against a %.3f ms budget (%u cycles "
                "per frame); %d of %d published, %llu shed, %llu failed (%s); %.3f ms per call\n",
                scale, st.last_pair_ms, st.avg_pair_ms, st.budget_ms, g_psx_vblank_cycles, published, rounds,
                static_cast<unsigned long long>(st.shed), static_cast<unsigned long long>(st.failed),
                st.last_failed_reason ? st.last_failed_reason : "none", stereo / rounds);
    // A generated frame: the generation pass's capture of the 320x240
    // picture at its phase (begin, the picture at begin, end with the
    // phase capture, restore), then its present at that phase.
    gl_renderer_set_interpolation(1, 60, 120, 60, 2);
    gl_renderer_set_interpolation_source(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    double capture = 0, present = 0;
    int captured = 0, presented = 0;
    for (int r = 0; r < rounds; r++) {
        auto t0 = Clock::now();
        if (gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0)) {
            gl_renderer_pass_end(32768, 1);
            captured++;
        }
        finish();
        capture += ms_since(t0);
        glr::InterpPassView v{};
        glr::interp_pass_view(&v);
        glr::pass_gen_note_flip(0, 0, 0, v.w, v.h);
        const uint64_t now = glr::interp_clock_now();
        const double period = v.freq / 60.0;
        glr::pass_gen_promote(double(now), period);
        t0 = Clock::now();
        presented += glr::pass_gen_present(now + uint64_t(period / 2));
        finish();
        present += ms_since(t0);
    }
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    std::printf("%dx: generated frame 320x240: capture pass %.3f ms (%d of %d), present %.3f ms (%d presented)\n",
                scale, capture / rounds, captured, rounds, present / rounds, presented);
    gr_set_backend(0);
    render_pass_set_gl_side(&kMachineOnly);
    double machine = 0;
    for (int r = 0; r < rounds; r++) {
        RenderPassRequest req{16, 0, 0, 0, 64, 64};
        // The machine moves between frames: each first eye takes a full
        // checkpoint.
        g_guest_store_count++;
        auto t0 = Clock::now();
        render_transaction(&cpu, &req, run_span, &span, RENDER_PASS_KIND_EYE_LEFT);
        machine += ms_since(t0);
        g_guest_store_count++;
        t0 = Clock::now();
        render_transaction(&cpu, &req, run_span, &span, RENDER_PASS_KIND_EYE_LEFT);
        render_transaction(&cpu, &req, run_span, &span, RENDER_PASS_KIND_EYE_RIGHT);
        pair += ms_since(t0);
    }
    render_pass_set_gl_side(nullptr);
    RenderPassEyeStats e{};
    render_pass_eye_stats(&e);
    std::printf("%dx: GL begin+restore 320x240 %.3f ms fresh, %.3f ms reused; GL pass %.3f ms; machine-only pass "
                "%.3f ms, pair %.3f ms (mean of %d; checkpoints %llu taken, %llu reused)\n",
                scale, fresh / rounds, reused / rounds, one / rounds, machine / rounds, pair / rounds, rounds,
                static_cast<unsigned long long>(e.checkpoint_saves),
                static_cast<unsigned long long>(e.checkpoint_reuses));
    gl_renderer_shutdown();
    psx_window_destroy();
    std::filesystem::remove(bios);
    return 0;
}

} // namespace

int main() {
    if (!qv_sdl_init(QV_SDL_INIT_VIDEO)) return std::fprintf(stderr, "no display: %s\n", qv_sdl_get_error()), 1;
    int rc = 0;
    for (int scale : {1, 4}) rc |= run(scale, 20);
    qv_sdl_quit();
    return rc;
}
