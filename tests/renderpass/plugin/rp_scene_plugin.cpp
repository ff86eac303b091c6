// A mod plugin compiled into a build of tovalin for the render-pass tests:
// "rp.scene", for the rp_scene guest game. Its activation asks for
// temporal blending at the display's rate in hold mode with the flip-aware
// source, the way a mod that makes in-between frames with passes does.
// Its VBlank callback asks for one generated frame per VBlank: a pass of
// the next frame's buffer that runs the game's draw_scene again with the
// camera moved sideways (the render view offset). It prints one line with
// a hash of the machine (guest RAM and the CPU registers) and the passes'
// counters at the VBlank named by QV_RP_REPORT_VBLANK (default 240); with
// QV_RP_WANT=n it waits from there on until n generations were promoted and
// n generated presents shown, or QV_RP_WANT_SECONDS (default 150) passed
// since the first VBlank: the plan gives passes only the presents' idle
// time, which a loaded host has little of, and the line names the VBlank
// it was printed at. QV_RP_PASSES=0 leaves the passes out, for the run the
// hash is compared with (it reports at QV_RP_REPORT_VBLANK exactly);
// QV_RP_DUMP_DIR arms dumps of the first generations promoted. The full
// machine check is the transaction's own (PSX_RENDER_PASS_VERIFY), whose
// counts the line carries.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "gl/gl_render_pass.h"
#include "guest.h"
#include "present/temporal_blend_gl.h"
#include "modpkg/mod_packages.h"
#include "psx_cpu.h"
#include "renderpass/render_mod.h"

namespace {

// The rp_scene results block's values (see the program).
constexpr unsigned kDraw = 0, kNextY = 1, kNextPan = 2;
constexpr int32_t kShift = 40; // the render view's sideways step

struct Scene {
    uint32_t draw, y;
    int32_t pan;
};

uint64_t s_vblanks = 0, s_generated = 0;
bool s_reported = false, s_dump_armed = false;
std::chrono::steady_clock::time_point s_first_vblank;

uint64_t fnv(uint64_t h, const void *data, size_t n) {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

uint64_t machine_hash(const CPUState *cpu) {
    uint64_t h = 14695981039346656037ull;
    h = fnv(h, memory_get_ram_ptr(), memory_get_ram_bytes());
    h = fnv(h, cpu->gpr, sizeof cpu->gpr);
    return fnv(h, &cpu->pc, sizeof cpu->pc);
}

uint32_t results_word(unsigned index) {
    const uint8_t *ram = memory_get_ram_ptr();
    uint32_t v = 0;
    std::memcpy(&v, ram + QV_GUEST_RESULTS_PHYS + offsetof(QvGuestResults, values) + 4u * index, 4);
    return v;
}

bool env_off(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] == '0';
}

// The game's routine again, under the moved camera, stopping where its
// return lands (an address past the program that is never run).
int draw_again(CPUState *cpu, void *user, uint32_t) {
    const Scene *s = static_cast<const Scene *>(user);
    psx_mod_render_view_offset(kShift, 0, 0);
    cpu->gpr[4] = s->y;
    cpu->gpr[5] = uint32_t(s->pan);
    cpu->gpr[31] = s->draw + 0x10000u;
    return psx_mod_run_guest_span(cpu, s->draw, s->draw + 0x10000u);
}

void report(const CPUState *cpu) {
    RenderPassStats st{};
    render_pass_get_stats(&st);
    uint64_t gen[10] = {}, plan[12] = {};
    gl_renderer_pass_diag(gen);
    gl_renderer_pass_plan_diag(plan);
    std::fprintf(stderr,
                 "rp-plugin: vblank %llu: machine hash %016llx; passes %llu (generated %llu, aborted %llu, "
                 "leaks %llu), plans %llu, promotions %llu, generated presents %llu, verified %llu (mismatches "
                 "%llu), budget %llu%%\n",
                 (unsigned long long)s_vblanks, (unsigned long long)machine_hash(cpu),
                 (unsigned long long)st.passes, (unsigned long long)s_generated, (unsigned long long)st.aborted,
                 (unsigned long long)st.vram_leaks, (unsigned long long)st.plans, (unsigned long long)gen[4],
                 (unsigned long long)gen[5], (unsigned long long)st.verify_checks,
                 (unsigned long long)st.verify_mismatch, (unsigned long long)plan[10]);
    std::fprintf(stderr,
                 "rp-plugin: plan words: plans %llu present %llu us idle %llu us pass %llu us budget in %llu us "
                 "estimate %llu us budget %llu us result %llu found %llu; wanted %llu refused %llu status refused "
                 "%llu begin refused %llu, last failure %s\n",
                 (unsigned long long)plan[0], (unsigned long long)plan[1], (unsigned long long)plan[2],
                 (unsigned long long)plan[3], (unsigned long long)plan[4], (unsigned long long)plan[5],
                 (unsigned long long)plan[6], (unsigned long long)plan[7], (unsigned long long)plan[8],
                 (unsigned long long)st.wanted, (unsigned long long)st.refused, (unsigned long long)st.status_refused,
                 (unsigned long long)st.begin_refused, st.last_failure.reason ? st.last_failure.reason : "none");
    int en = 0, sus = 0, val = 0;
    double hz = 0, thz = 0;
    uint64_t blended = 0;
    gl_renderer_interpolation_diag(&en, &sus, &val, &hz, &thz, &blended);
    std::fprintf(stderr,
                 "rp-plugin: blending on %d suspended %d valid %d target %.1f presents %llu; generations unmatched "
                 "%llu early %llu expired %llu late %llu\n",
                 en, sus, val, thz, (unsigned long long)blended, (unsigned long long)gen[0], (unsigned long long)gen[1],
                 (unsigned long long)gen[3], (unsigned long long)gen[8]);
    std::fflush(stderr);
}

uint64_t env_count(const char *name, uint64_t fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// At or after the first VBlank it may report at: the counts asked for are
// reached, or the time for them is up.
bool report_due(bool passes) {
    if (s_vblanks < env_count("QV_RP_REPORT_VBLANK", 240)) return false;
    const uint64_t want = env_count("QV_RP_WANT", 0);
    if (!passes || want == 0) return true;
    uint64_t gen[10] = {};
    gl_renderer_pass_diag(gen);
    if (gen[4] >= want && gen[5] >= want) return true;
    const auto waited = std::chrono::steady_clock::now() - s_first_vblank;
    return waited >= std::chrono::seconds(env_count("QV_RP_WANT_SECONDS", 150));
}

void on_vblank() {
    if (s_vblanks++ == 0) s_first_vblank = std::chrono::steady_clock::now();
    CPUState *cpu = debug_cpu_ptr;
    if (!cpu || s_reported) return;
    const bool passes = !env_off("QV_RP_PASSES");
    const uint32_t draw = results_word(kDraw);
    if (draw && passes) {
        if (!s_dump_armed) {
            s_dump_armed = true;
            if (const char *dir = std::getenv("QV_RP_DUMP_DIR")) gl_renderer_pass_dump_arm(dir, 4);
        }
        Scene scene{draw, results_word(kNextY), int32_t(results_word(kNextPan))};
        const RenderPassFrameRequest req{sizeof(RenderPassFrameRequest), 1, 0, 0, uint16_t(scene.y), 320, 240};
        s_generated += psx_mod_render_pass_frame(cpu, &req, draw_again, &scene);
    }
    if (report_due(passes)) {
        s_reported = true;
        report(cpu);
    }
}

void on_activation() {
    // Blending at the display's rate, holding each real frame and showing
    // the generations between; the generation is matched to the flip that
    // shows its buffer.
    if (!psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 0))
        std::fprintf(stderr, "rp-plugin: the render-pass rate was refused\n");
}

const bool s_registered = psx_mod_register_activation_plugin("rp.scene", on_activation) &&
                          psx_mod_register_vblank_plugin("rp.scene", on_vblank);

} // namespace
