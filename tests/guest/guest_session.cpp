/*
 * Runs a guest program inside a full session by replacing some of the session's operations.
 * Opening makes the scratch folder and blank BIOS, the plan keeps the session's state in that
 * folder, running installs the replacements and enters session_run, and closing undoes the setup.
 * The replacements are plain functions and lambdas without captures, so they reach the current
 * test through file-level variables, which a second session at the same time would overwrite.
 */
#include "guest_session.h"

#include <unistd.h>

#include "config/runtime_files.h"
#include "core/dirty_ram.h"
#include "core/kernel_bless.h"
#include "gpu/gpu.h"
#include "host/session_window.h"
#include "platform/sdl_seam.h"

using namespace QuorvalenV4;

namespace {

QvGuestSession *s_cur;
std::string s_bios;
void (*s_session_vblank)(bool windowed);

// The session has set up memory on the blank BIOS, the backend, the
// devices and the window; the harness loads the program and drives it.
void run_program(CPUState *cpu) {
    // Repeats the dirty-RAM setup of qv_guest_boot, and does so before the load, which marks the
    // program's text in that tracking.
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    g_dirty_ram.text_image_lo = 0x10000u;
    g_dirty_ram.overlay_region_floor = 0x10000u;
    std::string err;
    if (!qv_guest_load_exe(cpu, qv_guest_program(s_cur->program), &err)) {
        s_cur->run.error = err;
        return;
    }
    if (s_cur->before_run) s_cur->before_run();
    s_cur->run = qv_guest_run(cpu, s_cur->frames);
}

} // namespace

bool qv_guest_session_open(QvGuestSession *s, const char *tag, std::string *err) {
    std::string tmpl = std::string("/tmp/qv_") + tag + "_XXXXXX";
    // mkdtemp fills in the X's in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) {
        *err = "cannot make " + tmpl;
        return false;
    }
    s->dir = tmpl;
    s->run = QvGuestRun{};
    s_bios = (s->dir / "bios.bin").string();
    if (!qv_guest_write_blank_bios(s_bios, err)) return false;
    host_set_prompts_headless(true);
    return true;
}

SessionPlan qv_guest_session_plan(const QvGuestSession *s, const char *title, int renderer) {
    SessionPlan plan;
    plan.window_title = title;
    plan.window_width = 640;
    plan.state_dir = s->dir.string();
    plan.renderer = renderer;
    plan.any_input_enabled = false;
    return plan;
}

int qv_guest_session_run(QvGuestSession *s, const SessionPlan &plan) {
    static const SessionOps defaults = session_default_ops();
    s_cur = s;
    SessionOps o = defaults;
    s_session_vblank = defaults.vblank_callback;
    o.resolve_bios = [](const std::string &, const char *, const char *) { return s_bios; };
    // The harness activates its own backend for the program.
    o.validate_bios = [](const std::string &) { return true; };
    o.audio_open = [](bool, int) {};
    // The session's own callback goes first so that a test's callback, set after it, is the one
    // that stays; with none given, the session's remains.
    o.vblank_callback = [](bool windowed) {
        s_session_vblank(windowed);
        void (*mine)() = windowed ? s_cur->windowed_vblank : s_cur->headless_vblank;
        if (mine) gpu_set_vblank_callback(mine);
    };
    o.run = run_program;
    CPUState cpu{};
    return session_run(plan, o, cpu);
}

void qv_guest_session_close(QvGuestSession *s) {
    session_window_close();
    qv_sdl_quit();
    host_set_prompts_headless(false);
    std::error_code ec;
    // Passing an error code keeps a failed removal from throwing; the empty check covers a session
    // whose folder was never made.
    if (!s->dir.empty()) std::filesystem::remove_all(s->dir, ec);
    s_cur = nullptr;
}
