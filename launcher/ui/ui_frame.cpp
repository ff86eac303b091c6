/*
 * Runs the launcher's window from set-up to tear-down and returns the action it ended with. Each
 * full turn of launcher_backend_run passes frame_gate, drains the events, polls the pads, draws
 * either the screen or the preparation window, and lets frame_after_render check content and start
 * a pending job. The preparation record is a local of launcher_backend_run: FrameLoopState carries
 * it through the helpers, and s_run offers it to other code until the run returns. While a job is
 * queued a close request is only noted in close_after_preparation, and frame_gate turns it into a
 * quit once the job is done and joined.
 */
#include "launcher/ui/ui_frame.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/crash_trace.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_timing.h"
#include "launcher/launcher_util.h"
#include "launcher/launcher_view.h"
#include "launcher/ui/ui_controller.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_game.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"
#include "platform/sdl_seam.h"

namespace ui {

namespace {

// The frame loop's run: the screens' pictures, the preparation record,
// the pads the last poll found and whether a pad has taken the navigation.
struct FrameRun {
    FramePictures pictures;
    // launcher_backend_run points this at its own local record and sets it back to null on both of
    // its returns, because the record ends with the call. launch_commit_active reads null as no
    // job.
    LauncherModPreparation *launch_commit = nullptr;
    LauncherPadInfo pads[LAUNCHER_INPUT_SLOTS] = {};
    int pad_count = 0;
    // Set by the first gamepad button press outside a capture and a queued job; until then held
    // pad buttons are not fed to the toolkit's navigation.
    bool pad_nav_armed = false;
};
FrameRun s_run;

} // namespace

FramePictures &frame_pictures() { return s_run.pictures; }
LauncherModPreparation *launch_commit() { return s_run.launch_commit; }
void set_launch_commit(LauncherModPreparation *prep) { s_run.launch_commit = prep; }

bool launch_commit_active() { return s_run.launch_commit && s_run.launch_commit->job.queued; }

// The record's message is preferred and the job's error_text stands in when it is empty. The text
// is cut to leave one byte of status_text for the terminator, and the view is switched once the
// text is in place.
void show_launch_failure(LauncherModel *m, const LauncherModPreparation &p) {
    const char *text = p.message[0] ? p.message : p.job.error_text;
    const size_t n = launcher_util::utf8_fit(text, sizeof m->status_text - 1);
    std::memmove(m->status_text, text, n);
    m->status_text[n] = '\0';
    launcher_model_set_view(m, 4);
}

namespace {

void show_failure(FrameLoopState &s) { show_launch_failure(s.model, *s.prep); }

} // namespace

// Tells whether another frame runs. Without a job the loop goes on until an action or a quit is
// set. With an unfinished job it goes on even after a quit, so the window keeps drawing while the
// job works. A finished job is settled here once: clearing queued sends later calls down the first
// road.
bool frame_gate(FrameLoopState &s) {
    LauncherModel *m = s.model;
    LauncherModCommitJob &job = s.prep->job;
    const bool ending = m->action != LAUNCHER_ACTION_NONE || s.quit_requested;
    if (!job.queued) return !ending;
    if (!job.done) return true;
    // Joined before success and the messages are read, so the outcome is complete by then.
    job.join();
    job.queued = false;
    LauncherModPreparation &p = *s.prep;
    // A close asked for during the job outranks its outcome: no failure is shown and no game is
    // started from here. quit_requested is set so that settle_result sees the close as well.
    if (p.close_after_preparation || s.quit_requested) {
        s.quit_requested = true;
        return false;
    }
    bool ok = job.success;
    // A cancel counts even when the job reports success, so a launch that was called off does not
    // go ahead because the job finished first.
    if (job.cancel) {
        launcher_util::put(p.message, "Preparation canceled.");
        ok = false;
    }
    if (!ok) {
        show_failure(s);
    } else {
        m->status_text[0] = '\0';
        // Only a preparation meant to launch ends the loop with the play action; after any other
        // success the status line is cleared and the screen comes back.
        if (p.launch_when_ready) {
            m->action = LAUNCHER_ACTION_PLAY;
            return false;
        }
    }
    return !(s.quit_requested || m->action != LAUNCHER_ACTION_NONE);
}

// Unlike frame_window_close this does not look at a running setup job: without a queued
// preparation it quits at once.
void frame_close_request(FrameLoopState &s) {
    if (s.prep->job.queued) s.prep->close_after_preparation = true;
    else s.quit_requested = true;
}

void frame_window_close(FrameLoopState &s) {
    // While a setup job runs the close asks first, as Close does.
    if (s.model->job_running) launcher_model_request_action(s.model, LAUNCHER_ACTION_CLOSE);
    else s.quit_requested = true;
}

// draw_preparation_window applies this on each of its frames, so a close asked for while the job
// cannot be canceled takes effect on the first frame where cancellable() holds. Until then the job
// is left to work on.
void preparation_cancel_rule(FrameLoopState &s) {
    LauncherModCommitJob &job = s.prep->job;
    if ((s.prep->close_after_preparation || s.quit_requested) && job.cancellable()) job.cancel = true;
}

// Called on idle frames, so it has to be cheap when nothing has changed: a request is made only
// for a provider, disc and revision that have not been observed together yet.
void auto_content_check(FrameLoopState &s) {
    LauncherModel *m = s.model;
    LauncherModPreparation &p = *s.prep;
    const std::string rom = launcher_model_effective_rom_path(m);
    const RecompLauncherCModProvider *prov = m->mod_provider;
    if (p.job.queued || m->resume_mode || !prov) return;
    if (!prov->supports_preparation || !prov->commit || !prov->prepare || !prov->revision) return;
    if (rom.empty()) return;
    // This test stands before the revision is read, so a provider that failed for this disc is not
    // asked again on every frame. A different provider or disc gets past it.
    if (p.failed && p.observed && p.provider == prov && p.media_path == rom) return;
    unsigned long long revision = 0;
    // The pair is recorded with revision 0 and marked as failed, which makes the test above hold
    // on the next frame. Without that the read would be repeated and the failure view opened again
    // on each idle frame.
    if (!p.read_revision(prov, revision)) {
        p.observe(prov, rom.c_str(), 0);
        p.failed = true;
        show_failure(s);
        return;
    }
    // If revision 7 was observed and the provider still reports 7, nothing happens; when it
    // reports 8, the new value is observed and a new preparation is requested.
    if (p.observed && p.provider == prov && p.media_path == rom && p.revision == revision) return;
    if (!p.observe(prov, rom.c_str(), revision)) {
        show_failure(s);
        return;
    }
    switch (p.request(prov, rom.c_str(), false)) {
    case 1: m->status_text[0] = '\0'; break;
    case 2: break;
    default:
        // A failed check is remembered for this provider and disc.
        p.failed = true;
        show_failure(s);
        break;
    }
}

// Starting waits until the frame's interface has been built, and the flag is cleared first so that
// one request starts one job. A quit already asked for is handed to close_after_preparation, the
// flag that the preparation window and its cancel rule go by.
void start_pending_job(FrameLoopState &s) {
    LauncherModCommitJob &job = s.prep->job;
    if (!job.start_pending) return;
    job.start_pending = false;
    if (s.quit_requested) s.prep->close_after_preparation = true;
    job.start();
}

// The content check needs an idle screen because a failure in it switches the view, which would
// pull the user out of an open popup, a text field, net play or views 7 to 9. A pending job is
// started whichever branch was taken.
void frame_after_render(FrameLoopState &s, bool ui_busy) {
    LauncherModel *m = s.model;
    if (!s.prep->job.queued && m->action == LAUNCHER_ACTION_NONE) {
        if (s.quit_requested && s.prep->job.start_pending) {
            s.prep->close_after_preparation = true;
        } else if (!s.quit_requested && m->media_set && !m->job_running && m->view != LAUNCHER_VIEW_NETPLAY &&
                   (m->view < 7 || m->view > 9) && !ui_busy) {
            auto_content_check(s);
        }
    }
    start_pending_job(s);
}

// An action that was already chosen is returned unchanged. A bare quit becomes the close action,
// except in resume mode, where it becomes play after the mod commit has been tried.
int settle_result(FrameLoopState &s) {
    LauncherModel *m = s.model;
    if (s.quit_requested && m->action == LAUNCHER_ACTION_NONE) {
        if (m->resume_mode) {
            // The game resumes either way; a refused commit leaves it on
            // the plan it runs with, and is said so.
            if (!mod_commit_launch(m)) std::fprintf(stderr, "[rui] mod commit failed: %s\n", m->status_text);
            m->action = LAUNCHER_ACTION_PLAY;
        } else {
            m->action = LAUNCHER_ACTION_CLOSE;
        }
    }
    return m->action;
}

namespace {

// The list has to name each texture of FramePictures: the record is emptied afterwards, so a
// texture left out would lose its handle without being freed. Emptying it lets a later run start
// from blank pictures.
void free_pictures(FramePictures &p) {
    LauncherTexture *const all[] = {&p.boxart,      &p.pad,        &p.pad_analog,   &p.pad_digital,
                                    &p.brand,       &p.wordmark,   &p.verdict_ok,   &p.verdict_warn,
                                    &p.verdict_bad, &p.verdict_none, &p.memcard};
    for (LauncherTexture *tex : all) launcher_texture_free(tex);
    p = FramePictures{};
}

// A bare name such as "pad.tga" is looked up as "assets/img/pad.tga"; a name with a slash is
// handed to asset as it stands.
std::string img(const char *name) {
    const std::string n = name ? name : "";
    return asset(n.find('/') == std::string::npos ? ("assets/img/" + n).c_str() : n.c_str());
}

// A pad picture with its own alpha (32-bit TGA) is loaded as it is; any
// other is colour-keyed.
void load_pad_picture(LauncherTexture *tex, const std::string &path) {
    // A TGA header is 18 bytes long and byte 16 holds the bits per pixel. A missing or shorter
    // file fails the test and goes to the colour-key loader.
    unsigned char header[18] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    const size_t got = f ? std::fread(header, 1, sizeof header, f) : 0;
    if (f) std::fclose(f);
    if (got == sizeof header && header[16] == 32) launcher_texture_load(tex, path.c_str());
    else launcher_texture_load_colorkey(tex, path.c_str(), 24);
}

void load_textures(const LauncherModel *m) {
    FramePictures &pic = s_run.pictures;
    launcher_texture_load(&pic.boxart, asset("assets/img/boxart.tga").c_str());
    const LauncherSystemProfile *pr = m->platform_profile;
    // The first pad picture falls back to "pad.tga" when the profile names none; the analog and
    // digital ones have no fallback and stay blank.
    load_pad_picture(&pic.pad, img(pr && pr->pad_images[0] ? pr->pad_images[0] : "pad.tga"));
    if (pr && pr->pad_images[1]) launcher_texture_load(&pic.pad_analog, img(pr->pad_images[1]).c_str());
    if (pr && pr->pad_images[2]) launcher_texture_load(&pic.pad_digital, img(pr->pad_images[2]).c_str());
    // A profile with no brand image gets the default mark, while one that gives an empty name gets
    // no brand picture at all.
    const char *brand = !pr || !pr->brand_image ? "brand_mark.tga" : pr->brand_image;
    if (*brand) launcher_texture_load(&pic.brand, img(brand).c_str());
    launcher_texture_load(&pic.verdict_ok, asset("assets/img/verdict_ok.tga").c_str());
    launcher_texture_load(&pic.verdict_warn, asset("assets/img/verdict_warn.tga").c_str());
    launcher_texture_load(&pic.verdict_bad, asset("assets/img/verdict_bad.tga").c_str());
    launcher_texture_load(&pic.verdict_none, asset("assets/img/verdict_none.tga").c_str());
    launcher_texture_load(&pic.memcard, asset("assets/img/memcard.tga").c_str());
    if (!recomp_emoji_flags_load(asset("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Event routing, pad navigation and the clearing of held keys all go by this test, so a new kind
// of capture has to be added here to keep its input away from the toolkit.
bool capture_running(const LauncherModel *m) {
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

// The gamepads navigate through the toolkit's navigation inputs, filled
// from the launcher's own pad poll (the toolkit's backend would open pad 0
// every frame and never close it).
void feed_pad_navigation() {
    // NewFrame reads these inputs, so they are filled before it. The masks of all pads are joined,
    // which lets any connected pad navigate.
    ImGuiIO &io = ImGui::GetIO();
    uint32_t held = 0;
    for (int i = 0; i < s_run.pad_count; i++) held |= launcher_input_gamepad_button_mask(s_run.pads[i].id);
    struct Map {
        int button;
        ImGuiNavInput nav;
    };
    // Gamepad buttons: south, east, west, north, the shoulders, the D-pad.
    static const Map kMap[] = {{0, ImGuiNavInput_Activate},     {1, ImGuiNavInput_Cancel},
                               {2, ImGuiNavInput_Menu},         {3, ImGuiNavInput_Input},
                               {9, ImGuiNavInput_FocusPrev},    {10, ImGuiNavInput_FocusNext},
                               {11, ImGuiNavInput_DpadUp},      {12, ImGuiNavInput_DpadDown},
                               {13, ImGuiNavInput_DpadLeft},    {14, ImGuiNavInput_DpadRight}};
    // Each number is a bit position in the mask: D-pad up is button 11 and is tested as 1 << 11,
    // or 2048.
    for (const Map &k : kMap)
        if (held & (1u << k.button)) io.NavInputs[k.nav] = 1.0f;
}

// Turns window coordinates into logical ones: with a factor of 1.5, x = 300 becomes 200. Only the
// launcher's own event is changed; the toolkit is handed the native one.
void scale_event(QvSdlEvent &e, float w2l) {
    if (w2l == 1.0f) return;
    if (e.type == QV_SDL_EVENT_MOUSE_MOTION || e.type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN ||
        e.type == QV_SDL_EVENT_MOUSE_BUTTON_UP || e.type == QV_SDL_EVENT_MOUSE_WHEEL) {
        e.mouse.x /= w2l, e.mouse.y /= w2l;
        if (e.type == QV_SDL_EVENT_MOUSE_MOTION) e.mouse.xrel /= w2l, e.mouse.yrel /= w2l;
    }
}

// One event by the loop's rules; what the screen acts on (keys, a pad
// button) is gathered into in.
void handle_event(FrameLoopState &s, LauncherPlatform *w, QvSdlEvent &e, const void *native, LauncherFrameInput &in) {
    scale_event(e, w->window_to_logical);
    // A window's close request counts only when it names the launcher's own window; a quit event
    // always counts.
    const bool close = e.type == QV_SDL_EVENT_QUIT ||
                       (e.type == QV_SDL_EVENT_WINDOW_CLOSE_REQUESTED && e.window_id == qv_sdl_get_window_id(w->window));
    const SDL_Event *sdl = static_cast<const SDL_Event *>(native);
    // While a job is queued nothing is gathered into in, and a close is only noted for frame_gate
    // to act on when the job is done.
    if (s.prep->job.queued) {
        if (close) s.prep->close_after_preparation = true;
        ImGui_ImplSDL2_ProcessEvent(sdl);
        return;
    }
    if (close) {
        frame_window_close(s);
        return;
    }
    // A running capture takes every event; the toolkit sees none of them.
    if (capture_running(s.model)) {
        capture_event(s.model, e);
        return;
    }
    // Reached only when no capture is running, so a button pressed to be bound does not switch pad
    // navigation on.
    if (e.type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN) s_run.pad_nav_armed = true;
    ImGui_ImplSDL2_ProcessEvent(sdl);
    // The toolkit sees a press and release within one frame as no press,
    // so the keys the screen acts on are read from the events.
    if (e.type == QV_SDL_EVENT_KEY_DOWN && !e.key.repeat) {
        // The first press of a frame is kept, with 0 meaning none yet, whereas the enter, escape
        // and backspace flags are set by any fresh press in the frame.
        if (!in.key_scancode) in.key_scancode = int(e.key.scancode);
        // A hotkey is a key with the modifiers held, not a modifier alone.
        const bool modifier = e.key.scancode >= 224 && e.key.scancode <= 231;
        // If Ctrl and then F5 arrive in one frame, key_scancode holds Ctrl, while hotkey_key holds
        // F5 together with the modifiers of its own event.
        if (!in.hotkey_key && !modifier) in.hotkey_key = e.key.key, in.hotkey_mods = e.key.mod;
        if (e.key.key == QV_SDL_KEY_RETURN || e.key.key == 0x40000058u) in.enter = true;
        if (e.key.key == QV_SDL_KEY_ESCAPE) in.escape = true;
        if (e.key.key == QV_SDL_KEY_BACKSPACE) in.backspace = true;
    }
    if (e.type == QV_SDL_EVENT_MOUSE_BUTTON_DOWN && !in.mouse_button) in.mouse_button = e.mouse.button;
    // Button 0 is a real button, so a negative value marks that none was pressed yet. pad_id is
    // taken from the same event, which keeps the button and its pad together.
    if (e.type == QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN && in.pad_button < 0) {
        in.pad_button = e.gamepad_button.button;
        in.pad_id = e.which;
    }
}

// Takes the place of the whole screen while a job is queued. It only raises the job's cancel flag
// and never ends the job itself; frame_gate picks up the result.
void draw_preparation_window(FrameLoopState &s, const LauncherTheme *t) {
    preparation_cancel_rule(s);
    LauncherModPreparation &p = *s.prep;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t, kBackground));
    ImGui::Begin(launcher_i18n_text("Preparing game##launch_commit"), nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
    float progress = -1.0f;
    char text[1024];
    {
        // The progress fields are shared with the running job, so they are copied under its lock
        // and drawn from the copies after the lock is released.
        std::lock_guard<std::mutex> lock(p.job.progress_lock);
        progress = p.job.progress;
        std::memcpy(text, p.job.progress_text, sizeof text);
    }
    // The toolkit's bar has no indeterminate form here: a band sweeps
    // across the track while the fraction is unknown.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float bw = ImGui::GetContentRegionAvail().x, bh = 12.0f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, ImVec2(a.x + bw, a.y + bh), colour_u32(t, kControl), 3.0f);
    if (progress >= 0.0f && progress <= 1.0f) {
        dl->AddRectFilled(a, ImVec2(a.x + bw * progress, a.y + bh), colour_u32(t, kStrongAccent), 3.0f);
    } else {
        // With a track 400 wide the band is 120 wide and its left edge runs from 120 before the
        // track to the track's right end, once every 1.25 seconds. The clip rectangle hides the
        // parts that stick out on either side.
        const float band = bw * 0.3f;
        const float phase = float(std::fmod(ImGui::GetTime() * 0.8, 1.0));
        const float x0 = a.x - band + (bw + band) * phase;
        dl->PushClipRect(a, ImVec2(a.x + bw, a.y + bh), true);
        dl->AddRectFilled(ImVec2(x0, a.y), ImVec2(x0 + band, a.y + bh), colour_u32(t, kStrongAccent), 3.0f);
        dl->PopClipRect();
    }
    // The bar was painted straight into the draw list, which does not move the cursor; this
    // reserves its space so that the text below does not cover it.
    ImGui::Dummy(ImVec2(bw, bh));
    if (text[0]) ImGui::TextWrapped("%s", text);
    ImGui::TextWrapped("%s", launcher_i18n_text(p.close_after_preparation
                                                    ? "Closing when preparation finishes."
                                                    : "Checking and preparing your selected content. Please wait."));
    // The button goes away once it has been pressed or while the job cannot be canceled. The
    // window itself stays until frame_gate has joined the job.
    if (p.job.cancellable() && !p.job.cancel && button(launcher_i18n_text("Cancel"))) p.job.cancel = true;
    if (p.job.cancel) ImGui::TextUnformatted(launcher_i18n_text("Canceling preparation..."));
    ImGui::End();
    ImGui::PopStyleColor();
}

// Gives the debug code the centre of a logged item: a box from 10 to 30 yields 20. When the label
// is not found, x and y are left untouched.
int find_item(const char *label, float *x, float *y) {
    const LoggedItem *it = item_log_find(label);
    if (!it) return false;
    *x = (it->min.x + it->max.x) * 0.5f;
    *y = (it->min.y + it->max.y) * 0.5f;
    return true;
}

} // namespace

} // namespace ui

extern "C" int launcher_backend_run(LauncherPlatform *w, LauncherModel *m, const LauncherTheme *t) {
    using namespace ui;
    // The job works on this local record, so the loop must not end under a running job: frame_gate
    // holds it open until the job is joined, and the break in the loop is taken only when none is
    // queued.
    LauncherModPreparation prep;
    s_run.launch_commit = &prep;
    FrameLoopState s;
    s.model = m;
    s.prep = &prep;
    launcher_boot_timing_mark("rui:backend_run:begin");
    // A failed set-up returns before any picture is loaded or the loop is entered, so only the
    // shared pointer is taken back here.
    if (!launcher_frame_setup(w, t)) {
        std::fprintf(stderr, "[rui] the launcher's interface could not start on its window\n");
        s_run.launch_commit = nullptr;
        return LAUNCHER_ACTION_CLOSE;
    }
    s_run.pad_nav_armed = false;
    const char *nav_env = std::getenv("LNG_NAV_ALWAYS");
    const bool nav_always = nav_env && nav_env[0] == '1';
    set_current_theme(t);
    launcher_boot_timing_mark("rui:imgui_gl_ready");
    load_textures(m);
    launcher_boot_timing_mark("rui:textures_loaded");
    const std::string f_primary = asset("assets/fonts/LatoLatin-Regular.ttf");
    const std::string f_japanese = asset("assets/fonts/NotoSansJP-Subset.ttf");
    const std::string f_symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    const std::string f_emoji = asset("assets/fonts/OpenMoji-black-glyf.ttf");
    launcher_debug_init();
    launcher_debug_set_item_finder(find_item);
    // The moderation list lives in the per-user folder only (the program's
    // folder is often not writable, and is shared by every user of it);
    // without one the list lives for this run and a save says why.
    recomp_moderation_load(launcher_user_config_dir());
    const char *smoke_env = std::getenv("LNG_SMOKE_FRAMES");
    const long smoke = smoke_env ? std::strtol(smoke_env, nullptr, 10) : 0;
    long frames = 0;
    // Starting from 0 makes the first turn differ from the real interface scale, which gets the
    // fonts built before the first frame.
    float fonts_scale = 0.0f;
    bool presented = false;

    bool capture_was_running = false;
    while (frame_gate(s)) {
        // With LNG_SMOKE_FRAMES=3 three turns run and the fourth leaves the loop. An unset or
        // non-numeric value gives 0, which means no limit. A queued job is still waited for, with
        // the close noted.
        if (smoke > 0 && ++frames > smoke) {
            if (prep.job.queued) {
                prep.close_after_preparation = true;
            } else {
                s.quit_requested = true;
                break;
            }
        }
        // A stop signal (SIGTERM, SIGHUP, Ctrl+C) ends the launcher as a
        // close does, without asking: the choices are kept and the process
        // ends normally.
        if (psx_crash_trace_stop_requested() && !s.quit_requested) {
            if (prep.job.queued) prep.close_after_preparation = true;
            else s.quit_requested = true;
            continue;
        }
        // Made anew on each turn, so a key or button press reaches the screen for one frame only.
        LauncherFrameInput in;
        QvSdlEvent e;
        void *native = nullptr;
        // The first wait gives up after 16 ms, so that animation, pad polling and job checks go on
        // without input. The events already waiting are then taken without a pause.
        if (qv_sdl_wait_event_timeout_native(&e, &native, 16)) {
            do handle_event(s, w, e, native, in);
            while (qv_sdl_wait_event_timeout_native(&e, &native, 0));
        }
        // Refreshed after the events and before the font check, so a changed interface scale gets
        // its fonts in the same turn.
        launcher_platform_refresh_metrics(w);
        // The atlas may only be rebuilt between frames, so emoji sprites rendered while drawing
        // raise atlas_dirty and get their glyphs here, ahead of the next NewFrame.
        if (w->ui_scale != fonts_scale || emoji_registry().atlas_dirty) {
            fonts_scale = w->ui_scale;
            apply_scale(t, w->ui_scale, f_primary.c_str(), f_japanese.c_str(), f_symbols.c_str(), f_emoji.c_str());
            if (!presented) launcher_boot_timing_mark("rui:fonts_built");
        }
        // Read once so that polling, navigation and drawing agree within the turn. Drawing or the
        // step after it may queue a job, which is why the tests further down read the job's flag
        // afresh.
        const bool queued = prep.job.queued;
        if (!queued) {
            s_run.pad_count = launcher_input_poll(s_run.pads, LAUNCHER_INPUT_SLOTS, 0);
            uint32_t ids[LAUNCHER_INPUT_SLOTS];
            for (int i = 0; i < s_run.pad_count; i++) ids[i] = s_run.pads[i].id;
            launcher_model_pads_present(m, ids, s_run.pad_count);
            launcher_binds_sync_psx_pad_sources(m, s_run.pads, s_run.pad_count);
            uint32_t held = 0;
            for (int i = 0; i < s_run.pad_count; i++) held |= launcher_input_gamepad_button_mask(s_run.pads[i].id);
            screen_set_pad_buttons(held);
            launcher_model_poll_prepare_disc(m);
            controller_set_pads(s_run.pads, s_run.pad_count);
            capture_polled_step(m);
        }
        // The toolkit saw none of the releases while a capture ran: a key
        // that started it (Enter on a focused button) would stay down.
        if (capture_was_running && !capture_running(m)) ImGui::GetIO().ClearInputKeys();
        capture_was_running = capture_running(m);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // The SDL backend writes the display size in its own NewFrame, so the logical override has
        // to come after it and before ImGui::NewFrame, which uses that size.
        launcher_frame_logical_override(w);
        if (!queued && !capture_running(m) && s_run.pad_nav_armed) feed_pad_navigation();
        item_log_new_frame();
        ImGui::NewFrame();
        // Repeated on every frame because the toolkit hides the navigation highlight again when
        // the mouse is used.
        if (nav_always) GImGui->NavDisableHighlight = false;
        if (queued) draw_preparation_window(s, t);
        else draw_ui(m, t, w->logical_width, in);
        // Close (or Escape) on the screen takes the window's close road.
        if (screen_take_close_request()) frame_window_close(s);
        ImGui::Render();
        // An active item or an open popup at any level counts as busy and puts off the automatic
        // content check.
        const bool busy = ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId |
                                                                              ImGuiPopupFlags_AnyPopupLevel);
        frame_after_render(s, busy);
        launcher_gl_clear(w->pixel_width, w->pixel_height, t->colours[kBackground]);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // A debug step that is due while a job is queued is not carried out; it asks for a close
        // after the job instead.
        if (prep.job.queued) {
            if (launcher_debug_step_pending(w)) prep.close_after_preparation = true;
        } else {
            launcher_debug_step(w, m);
        }
        launcher_platform_present(w);
        if (!presented) launcher_boot_timing_mark("rui:first_swap"), presented = true;
        if (!prep.job.queued) {
            screen_after_present(m);
            // A close taken by a file picker's own frames is this loop's.
            if (launcher_frame_close_pending()) {
                launcher_frame_clear_close();
                frame_close_request(s);
            }
        }
    }

    launcher_boot_timing_mark("rui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("rui:input_closed");
    // The textures are released while the graphics set-up still stands, ahead of
    // launcher_frame_teardown.
    free_pictures(s_run.pictures);
    game_panel_unload();
    launcher_debug_set_item_finder(nullptr);
    launcher_frame_teardown();
    set_current_theme(nullptr);
    launcher_boot_timing_mark("rui:backend_closed");
    // The shared pointer stays valid while settle_result may still commit mods, and is cleared
    // just before the record goes out of scope.
    const int result = settle_result(s);
    s_run.launch_commit = nullptr;
    return result;
}
