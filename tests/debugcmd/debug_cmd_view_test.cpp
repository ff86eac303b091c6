// The GPU, picture, video, OpenGL, widescreen, GTE, timing and session
// command families over loopback: switches answer the value read back and
// leave it at -1, bad settings are refused with their text and change
// nothing, the sentinels of the widescreen tweaks leave their values, the
// NCLIP statistics answer from before their reset, the timing rings clamp
// their windows, and every name of these families reaches its own handler.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/idle_skip.h"
#include "debugcmd/debug_cmd_fixture.h"
#include "diag/debug_hooks.h"
#include "diag/diag_recorders.h"
#include "diag/gpu_timeline.h"
#include "diag/host_span.h"
#include "gl/gl_backend_diag.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "gte/gte_nclip.h"
#include "present/present_shot.h"
#include "savestate/game_options_persist.h"
#include "savestate/savestate.h"
#include "video/video_settings.h"
#include "widescreen/ws_sites.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Adds only a request builder to the shared fixture, so each case below spells out a command name
// and its arguments and leaves the envelope to cmd.
class DebugCmdView : public qvtest::DebugCommands {
protected:
    // Splices args in as raw JSON members, without braces and without escaping, so the caller
    // supplies valid text such as "enabled":5. cmd("turbo", ...) with that argument gives
    // {"cmd":"turbo","id":7,"enabled":5}; with no args the comma is left out too, as a trailing
    // one would break the JSON. The id is fixed at 7, which the handler case compares with the id
    // in the reply.
    static std::string cmd(const std::string &name, const std::string &args = "") {
        return R"({"cmd":")" + name + R"(","id":7)" + (args.empty() ? "" : "," + args) + "}";
    }
};

// The names these families answer, as the command table holds them.
const std::vector<std::string> kNames = {
    "frame", "display_timing", "gpu_ring_stats", "gpu_opcodes", "capture_quads", "get_quads", "vram_peek",
    "gpu_state", "get_frame", "frame_range", "frame_timeseries", "frame_fingerprint", "gp1_dump", "gpu_frame_dump",
    "dump_buffer", "screenshot", "screenshot_file", "screenshot_hires", "screenshot_wide_hires", "wide_shot",
    "present_shot", "present_shot_seq", "host_osd_shot", "display_ring_stats", "display_ring_get",
    "display_ring_aux", "present_ring", "present_image_ring_stats", "present_image_ring_get", "dithering",
    "texture_filter", "accurate_blending", "texture_lod", "fmv_chroma", "post_aa", "post_shader", "bloom",
    "scanline", "frame_gen", "fmv_hd", "dynres", "dynres_force", "window_size", "hd_uploads", "video_info",
    "video_set", "dynres_check", "hd_textures", "gl_texwin_batch", "gl_wide_fast", "gl_ws_ablate",
    "render_pass_refuse", "render_pass_dump", "stereo_dump", "gl_interp", "gl_fbo_peek", "gl_vram_diff",
    "gl_coh_ring", "gl_present_ring", "openxr_input", "openxr_stats", "openxr_control", "openxr_views",
    "openxr_hands", "stereo_stats", "render_pass_stats", "frame_trace", "ws_aspect", "display_aspect", "ws_nw",
    "ws_margin", "ws_hud_mode", "ws_dome", "ws_dome_probe", "ws_far_threshold", "ws_backdrop_margin",
    "ws_backdrop_stretch", "ws_dbg_stretch", "ws_tag_stats", "ws_aspect_cone_site", "ws_backdrop_ring",
    "ws_ui_groups", "ws_census", "wide_full", "batch_sites", "zett_freshfix", "gte_state", "pgxp",
    "geom_correction", "pgxp_shadow", "pgxp_tri_ring", "pgxp_store_ring", "pgxp_miss_ring", "nclip_stats",
    "gte_latch_dump", "gte_frame_stats", "gte_intpl_dump", "gte_ring_dump", "perf", "latency", "render_thread",
    "vk_perf", "frame_wall_ring", "host_span_ring", "gpu_timeline", "frame_perf", "host_profile", "ping", "pause",
    "continue", "step", "run_to_frame", "savestate", "savestate_status", "snapshot_status", "rewind_status",
    "overlay_status", "overlay_image", "turbo", "turbo_state", "idle_skip", "vsync_query_hle", "game_options",
    "runtime_menu", "menu_host", "netplay_status"};
// ping is named bare: a quoted "ping" is answered by the I/O thread.

TEST_F(DebugCmdView, EveryNameOfTheseFamiliesReachesItsOwnHandler) {
    // quit ends the process and synth_recurse answers nothing; both are
    // proved elsewhere. The rest answer one JSON object with their id that
    // is not the placeholder's.
    std::set<DebugCommandHandler> handlers;
    // Each name is first looked up in the table directly and then sent over the connection without
    // arguments. A command that needs arguments may well answer an error here; that still passes,
    // because the case proves routing and not the result of the command.
    for (const std::string &n : kNames) {
        SCOPED_TRACE(n);
        const DebugCommandHandler h = debug_command_find(n.c_str());
        // ASSERT ends the whole case at the first unknown name, since a null handler in the set
        // would spoil the count at the end. The trace set above tells which name it was.
        ASSERT_NE(h, nullptr);
        handlers.insert(h);
        const json j = q(n == "ping" ? std::string("ping") : cmd(n));
        ASSERT_TRUE(j.is_object());
        // The bare ping carries no id, so its reply is recognised by a field of its own and the
        // two checks below are skipped for it.
        if (n == "ping") {
            EXPECT_TRUE(j["segment_miss_total"].is_number()) << j.dump();
            continue;
        }
        EXPECT_EQ(j["id"], 7);
        // The empty default lets a reply without an error field pass; only the placeholder's exact
        // text fails.
        EXPECT_NE(j.value("error", std::string()), "not built");
    }
    // The set drops duplicates, so its size equals the list's only when every name found a
    // different handler. A name entered twice in kNames would fail here as well.
    EXPECT_EQ(handlers.size(), kNames.size()) << "no two names share a handler";
    EXPECT_NE(debug_command_find("quit"), nullptr);
    EXPECT_NE(debug_command_find("synth_recurse"), nullptr);
}

TEST_F(DebugCmdView, SwitchesLeaveAtMinusOneAndAnswerTheValueReadBack) {
    // key serves twice: it is the argument in the request and the field of the reply that holds
    // the value. A command whose two names differ can't be put in this table.
    struct Switch {
        std::string name, key;
        int value;
    };
    // Each row goes through the same four requests: set the value, ask with no argument, send -1,
    // send 0. The last one leaves every switch of the table at 0.
    for (const Switch &s : std::vector<Switch>{{"dithering", "mode", 1},
                                               {"texture_filter", "mode", 1},
                                               {"accurate_blending", "on", 1},
                                               {"fmv_chroma", "on", 1},
                                               {"post_aa", "mode", 2},
                                               {"gl_texwin_batch", "on", 0},
                                               {"gl_wide_fast", "on", 1},
                                               {"gl_ws_ablate", "mode", 1}}) {
        SCOPED_TRACE(s.name);
        const json set = q(cmd(s.name, "\"" + s.key + "\":" + std::to_string(s.value)));
        ASSERT_EQ(set["ok"], true) << set.dump();
        // The value to compare with comes from the reply, not from s.value. The following requests
        // must agree with what the command says it holds now, even if that is not the value asked
        // for.
        const int now = set[s.key].get<int>();
        EXPECT_EQ(q(cmd(s.name))[s.key], now) << "no argument reads back";
        EXPECT_EQ(q(cmd(s.name, "\"" + s.key + "\":-1"))[s.key], now) << "-1 leaves it";
        // Zero has to act as a real setting, distinct from both a missing argument and -1. For
        // gl_texwin_batch, whose row already sets 0, this repeats the same value.
        EXPECT_EQ(q(cmd(s.name, "\"" + s.key + "\":0"))[s.key], 0);
    }
    // These rows depend on their order, since each reads what earlier ones left. Sending aniso 8
    // alone shows mode 1 from the row before, and the refused scanline strength shows the 40 set
    // just above it. The turbo rows go from a missing argument, through 5 reported as 1, to the
    // alternative key on, and turbo_state then confirms the 0.
    run({
        {cmd("texture_lod", R"("mode":1,"aniso":4)"), [](const json &) {}},
        {cmd("texture_lod", R"("aniso":8)"),
         [](const json &j) {
             EXPECT_EQ(j["aniso"], 8);
             EXPECT_EQ(j["mode"], 1) << "the mode left at -1 keeps its value";
         }},
        {cmd("scanline", R"("on":1,"pct":40)"), [](const json &j) { EXPECT_EQ(j["strength_pct"], 40); }},
        {cmd("scanline", R"("pct":101)"),
         [](const json &j) {
             EXPECT_EQ(j["strength_pct"], 40) << "out of range keeps the strength";
             // The rejected strength does not disturb the rest of the command's state: the switch
             // is still the 1 from the row before, although this request did not send on.
             EXPECT_EQ(j["scanlines"], 1);
         }},
        {cmd("scanline", R"("pct":0)"), [](const json &j) { EXPECT_EQ(j["strength_pct"], 0); }},
        {cmd("bloom", R"("strength":3)"),
         [](const json &j) { EXPECT_TRUE(j["strength"].is_number()) << "3 is outside 0..2 and is ignored"; }},
        {cmd("turbo"), [](const json &j) { EXPECT_EQ(j["error"], "missing enabled"); }},
        {cmd("turbo", R"("enabled":5)"), [](const json &j) { EXPECT_EQ(j["enabled"], 1); }},
        {cmd("turbo", R"("on":0)"), [](const json &j) { EXPECT_EQ(j["enabled"], 0) << "on stands in for enabled"; }},
        {cmd("turbo_state"), [](const json &j) { EXPECT_EQ(j["enabled"], 0); }},
    });
    // Idle skipping is a setting of the process and not of this case, so its value is kept here
    // and put back below. The checks between are EXPECT and not ASSERT, so a failed one still
    // reaches the restore.
    const int idle = psx_idle_skip_setting();
    EXPECT_EQ(q(cmd("idle_skip", R"("enable":2)"))["enabled"], idle) << "2 changes nothing";
    EXPECT_EQ(q(cmd("idle_skip", R"("enable":1)"))["enabled"], 1);
    EXPECT_EQ(q(cmd("idle_skip", R"("enable":0)"))["enabled"], 0);
    psx_idle_skip_set_enabled(idle);
}

TEST_F(DebugCmdView, BadVideoSettingsAreRefusedAndTheRunningSettingsStay) {
    // Taken before the first refused request. Without it the comparison at the end could not tell
    // an unchanged setting from one that happens to hold a usual value.
    PsxHostVideoSettings before{};
    psx_video_current(&before);
    const std::string ir = "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)";
    const std::string ss = "invalid supersample (1000..4000 thousandths)";
    // The values sit just past the limits named in the texts: 0 lies between the valid -1 and 1,
    // -3 is one below -2, 8641 one above 8640, and 999 and 4001 are one off either end of the
    // supersample range. An unknown key counts as no setting at all. The row with 720 and 999
    // pairs a valid resolution with a bad supersample and must be refused as a whole.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "video_set needs internal_resolution and/or supersample"},
        {R"("unknown":3)", "video_set needs internal_resolution and/or supersample"},
        {R"("internal_resolution":0)", ir},
        {R"("internal_resolution":-3)", ir},
        {R"("internal_resolution":8641)", ir},
        {R"("internal_resolution":720,"supersample":999)", ss},
        {R"("supersample":4001)", ss},
    };
    for (const auto &[args, text] : refused) EXPECT_EQ(error_of(cmd("video_set", args)), text) << args;
    PsxHostVideoSettings after{};
    psx_video_current(&after);
    // This is what shows that a half-valid request applies nothing: had 720 been stored before 999
    // was checked, the resolution would differ here.
    EXPECT_EQ(after.internal_resolution, before.internal_resolution);
    EXPECT_EQ(after.supersample_milli, before.supersample_milli);

    // Scales and windows outside their ranges, and a forced level without
    // dynamic resolution.
    EXPECT_EQ(error_of(cmd("dynres_force")), "need scale (0 releases)");
    // Zero is the value that releases the forced scale, so a negative one is treated like a
    // missing one rather than as a release.
    EXPECT_EQ(error_of(cmd("dynres_force", R"("scale":-1)")), "need scale (0 releases)");
    // The third pair fails on its width alone, 63 against a minimum of 64, while 600 is fine: one
    // bad side is enough to refuse the window.
    for (const char *wh : {R"("w":0,"h":0)", R"("w":100000,"h":100000)", R"("w":63,"h":600)"})
        EXPECT_EQ(error_of(cmd("window_size", wh)), "need a window and 64<=w,h<=16384") << wh;
    EXPECT_EQ(error_of(cmd("dynres_check")), "need seq");
    // A well-formed sequence gets past the argument check above and is refused one stage later, by
    // the renderer.
    EXPECT_EQ(error_of(cmd("dynres_check", R"("seq":"2,4,1")")), "runtime scale steps are not available")
        << "no OpenGL surfaces in this process";
    EXPECT_EQ(error_of(cmd("hd_textures", R"("dump":2)")), "replacements and dump must be 0 or 1");
    // Reloading needs a configured pack, so a valid argument still ends in an error that tells the
    // user what to do.
    EXPECT_EQ(error_of(cmd("hd_textures", R"("reload":1)")),
              "no texture pack is configured; enable the mod and click Play");

    // A preset is loaded only from the presets folder.
    for (const char *p : {"../x.glslp", "/etc/x.glslp", "a/../../x.glslp", "", "c:\\\\x.glslp"})
        EXPECT_EQ(error_of(cmd("post_shader", std::string(R"("path":")") + p + "\"")),
                  "post_shader loads only presets inside the presets folder")
            << p;
}

TEST_F(DebugCmdView, SaveStateRequestsAreCheckedBeforeAnythingIsQueued) {
    // A negative slot counts as missing, while 12, the first past the last valid slot 11, gets the
    // range text. The op must match exactly: neither a capital letter nor a word that merely
    // starts with save will do. The status row stands after all the refused requests, so its
    // pending 0 proves that none of them was queued. The overlay rows likewise walk through the
    // checks in turn: missing arguments, an unknown panel, then a known panel that is not open.
    run({
        {cmd("savestate", R"("op":"save")"), [](const json &j) { EXPECT_EQ(j["error"], "missing slot"); }},
        {cmd("savestate", R"("slot":-1,"op":"save")"), [](const json &j) { EXPECT_EQ(j["error"], "missing slot"); }},
        {cmd("savestate", R"("slot":12,"op":"load")"),
         [](const json &j) { EXPECT_EQ(j["error"], "slot 12 out of range (0..11)"); }},
        {cmd("savestate", R"("slot":3)"), [](const json &j) { EXPECT_EQ(j["error"], "missing op"); }},
        {cmd("savestate", R"("slot":3,"op":"Save")"),
         [](const json &j) { EXPECT_EQ(j["error"], "op must be save|load"); }},
        {cmd("savestate", R"("slot":3,"op":"saveload")"),
         [](const json &j) { EXPECT_EQ(j["error"], "op must be save|load"); }},
        {cmd("savestate_status"), [](const json &j) { EXPECT_EQ(j["pending"], 0) << j.dump(); }},
        {cmd("overlay_image"), [](const json &j) { EXPECT_EQ(j["error"], "panel and path required"); }},
        {cmd("overlay_image", R"("panel":"menu","path":"o.png")"),
         [](const json &j) { EXPECT_EQ(j["error"], "panel must be save_states or rewind"); }},
        {cmd("overlay_image", R"("panel":"rewind","path":"o.png")"),
         [](const json &j) { EXPECT_EQ(j["error"], "overlay is not open"); }},
        {cmd("runtime_menu", R"("op":"dance")"),
         [](const json &j) {
             // An unknown op is refused, yet the reply still carries the menu's state, which shows
             // that nothing opened and no tray event was counted.
             EXPECT_EQ(j["ok"], false);
             EXPECT_EQ(j["open"], false);
             EXPECT_EQ(j["tray_events"], 0);
         }},
        {cmd("runtime_menu", R"("op":"status")"), [](const json &j) { EXPECT_EQ(j["ok"], true); }},
        {cmd("netplay_status"),
         [](const json &j) {
             // With no session running the reply still has every field, so a client can read them
             // without first asking whether netplay is on.
             EXPECT_EQ(j["active"], 0);
             EXPECT_EQ(j["architecture"], "off");
             EXPECT_EQ(j["stall"], "off");
         }},
        {cmd("pause"), [](const json &j) { EXPECT_NE(j["error"].get<std::string>().find("pause is removed"), std::string::npos); }},
        {cmd("rewind_status"), [](const json &j) { EXPECT_EQ(j["enabled"], false); }},
    });
    EXPECT_FALSE(fs::exists(out.file("o.png"))) << "no overlay, no file";
    // synth_recurse is kept for old clients and answers that nothing runs.
    EXPECT_EQ(raw(cmd("synth_recurse")), "{\"id\":7,\"ok\":false,\"error\":\"synth_recurse is removed; nothing runs\"}\n");
}

// No presenter takes the request: after its wait present_shot answers that
// nothing was written and withdraws the request, so no present writes it
// later.
TEST_F(DebugCmdView, APresentShotNoPresentTakesAnswersNeverAndIsWithdrawn) {
    // A steady clock is used because a change of the system time during the wait would falsify the
    // measured span.
    const auto t0 = std::chrono::steady_clock::now();
    const json j = q(cmd("present_shot", R"("path":"still.png")"));
    // The reply may come only after the command has really waited for a present. This bound makes
    // the case take about two seconds or more; a shorter wait in the handler needs a smaller bound
    // here.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
    EXPECT_EQ(j["ok"], false);
    EXPECT_NE(j.value("error", "").find("still.png was not written and the request is withdrawn"), std::string::npos)
        << j.dump();
    // Asks for the pending request the way a presenter would. A request left behind would be
    // handed out here, and in a running program the next present would write a file whose client
    // had already been told it was not written.
    char taken[PRESENT_SHOT_PATH_MAX];
    EXPECT_EQ(present_shot_take(taken, sizeof taken), 0) << "nothing is left pending";
    EXPECT_FALSE(fs::exists(out.file("still.png")));
}

TEST_F(DebugCmdView, WidescreenSentinelsLeaveTheirValues) {
    // The software renderer at power-on: no wide surface an earlier
    // machine drew to.
    gr_set_backend(0);
    // The reset follows the choice of backend and comes before any request, since the wide_full
    // row at the end expects that no wide surface exists.
    sw_reset();
    gpu_init();
    // Written straight into the shared settings and not through a command, so the first row proves
    // that a request without m reports the stored value and leaves it alone.
    ws_site_settings()->backdrop_margin = 3;
    // The order matters, as with 900, which the bare ws_far_threshold must still find. The same
    // number can mean different things: -1 is a mode for ws_backdrop_margin and clears the
    // override for ws_margin, while -2 is a mode for the first and refused by the second. In
    // display_aspect, 5:4 is 1.25 and so narrower than 4:3, whereas 100:9 is wide enough but has a
    // term above 99.
    run({
        {cmd("ws_backdrop_margin"),
         [](const json &j) {
             // Any change to the default margin leaves this row alone, as 3 was set just above. A
             // positive margin reports widen-cols; the next three rows cover -2, -1 and 0, which
             // each have a mode name of their own.
             EXPECT_EQ(j["margin"], 3);
             EXPECT_EQ(j["mode"], "widen-cols");
         }},
        {cmd("ws_backdrop_margin", R"("m":-2)"), [](const json &j) { EXPECT_EQ(j["mode"], "adaptive"); }},
        {cmd("ws_backdrop_margin", R"("m":-1)"), [](const json &j) { EXPECT_EQ(j["mode"], "whole-row"); }},
        {cmd("ws_backdrop_margin", R"("m":0)"), [](const json &j) { EXPECT_EQ(j["mode"], "off"); }},
        {cmd("ws_far_threshold", R"("t":900)"), [](const json &j) { EXPECT_EQ(j["threshold"], 900); }},
        {cmd("ws_far_threshold"), [](const json &j) { EXPECT_EQ(j["threshold"], 900) << "no t leaves it"; }},
        {cmd("ws_aspect", R"("num":0,"den":3)"),
         [](const json &j) { EXPECT_EQ(j["error"], "need num>0 den>0 (4 3 = squash off)"); }},
        {cmd("ws_aspect", R"("num":4,"den":3)"), [](const json &j) { EXPECT_EQ(j["num"], 4); }},
        {cmd("display_aspect", R"("num":5,"den":4)"),
         [](const json &j) { EXPECT_EQ(j["error"], "invalid display aspect (4:3 or wider, terms 1..99)"); }},
        {cmd("display_aspect", R"("num":100,"den":9)"),
         [](const json &j) { EXPECT_EQ(j["error"], "invalid display aspect (4:3 or wider, terms 1..99)"); }},
        {cmd("ws_margin"), [](const json &j) { EXPECT_EQ(j["error"], "missing value (>=0 to force, -1 to clear)"); }},
        {cmd("ws_margin", R"("value":-2)"),
         [](const json &j) { EXPECT_EQ(j["error"], "missing value (>=0 to force, -1 to clear)"); }},
        {cmd("ws_margin", R"("value":-1)"), [](const json &j) { EXPECT_EQ(j["override"], -1); }},
        {cmd("ws_hud_mode"), [](const json &j) { EXPECT_EQ(j["error"], "missing tag_rects (0|1)"); }},
        {cmd("ws_census", R"("action":"on")"), [](const json &j) { EXPECT_EQ(j["on"], 1); }},
        {cmd("ws_census", R"("action":"off")"), [](const json &j) { EXPECT_EQ(j["on"], 0); }},
        {cmd("ws_census"), [](const json &j) { EXPECT_EQ(j["error"], "missing start/end (or action on|off)"); }},
        {cmd("ws_census", R"("start":0,"end":5,"out":"../c.csv")"),
         [](const json &j) { EXPECT_EQ(j["error"], "census dump: cannot open file"); }},
        {cmd("zett_freshfix"),
         [](const json &j) {
             EXPECT_EQ(j["validate_total"], 0);
             EXPECT_EQ(j["validate_bad"], -1);
         }},
        {cmd("ws_dome_probe"), [](const json &j) { EXPECT_TRUE(j["funcs"].is_array()); }},
        {cmd("ws_aspect_cone_site"), [](const json &j) { EXPECT_EQ(j["error"], "missing address"); }},
        {cmd("ws_aspect_cone_site", R"("address":"0x80012345")"),
         [](const json &j) { EXPECT_EQ(j["error"], "aspect-cone site not configured"); }},
        {cmd("ws_dbg_stretch", R"("lo":"0xA0001000","clut":"0x12345")"),
         [](const json &j) {
             // 0xA0001000 is the uncached mirror of physical 0x00001000 on the console, so
             // dropping the segment bits leaves 00001000.
             EXPECT_EQ(j["lo"], "00001000") << "masked to the physical address";
             // Only the low 16 bits are kept: 0x12345 loses its leading 1 and reads back as 2345.
             EXPECT_EQ(j["clut"], "2345");
         }},
        {cmd("wide_full"),
         [](const json &j) { EXPECT_EQ(j["error"], "no wide surface (SW backend? native-wide engaged?)"); }},
    });
    // Looks in the parent of the output folder, which is where ../c.csv would have landed had the
    // census dump followed it.
    EXPECT_FALSE(fs::exists(out.path().parent_path() / "c.csv"));
}

TEST_F(DebugCmdView, NclipStatisticsAnswerFromBeforeTheirReset) {
    // The exact-sign switch is put back as it was (on at power-on): later
    // cases read the precise sign through it.
    const int exact_was = gte_nclip_exact_enabled();
    // Counts left by earlier cases would add sites and break the exact checks below, so the
    // statistics start empty.
    gte_nclip_stats_reset();
    // Starting from off makes the later change visible: the request that sends exact 1 must still
    // answer 0.
    gte_nclip_exact_set_enabled(0);
    // Precise NCLIP decisions counted at one site.
    for (int i = 0; i < 3; i++) gte_nclip_exact_sign(5, 0x80012340u);
    // One request both resets and switches, and its reply describes the state before either took
    // effect. A client can therefore read and clear in one step without losing counts between two
    // requests.
    const json before = q(cmd("nclip_stats", R"("reset":1,"exact":1)"));
    EXPECT_EQ(before["exact"], 0) << "the switch acts after the reply";
    // ASSERT, because the next lines index the first site. The three calls used the same address,
    // so they must be merged into one entry and not listed three times.
    ASSERT_EQ(before["sites"].size(), 1u) << before.dump();
    EXPECT_EQ(before["sites"][0][0], "0x80012340");
    EXPECT_EQ(before["sites"][0][1], 3) << "the counts from before the reset";
    // Only this second request can show the effects of the first: the switch is now on, and the
    // counters and the site list are empty.
    const json after = q(cmd("nclip_stats"));
    EXPECT_EQ(after["exact"], 1);
    EXPECT_EQ(after["hits"], 0);
    EXPECT_EQ(after["fallbacks"], 0);
    EXPECT_TRUE(after["sites"].empty());
    // The first request turned the switch on, whatever it was before, so the saved value is put
    // back explicitly.
    gte_nclip_exact_set_enabled(exact_was);
}

TEST_F(DebugCmdView, TimingRingsClampTheirWindows) {
    // The frame counter is a global that the loop below overwrites to stamp its events, so it is
    // saved first and restored before any command is sent.
    const uint64_t saved = s_frame_count;
    // The total may already hold events of earlier cases, so the check below is made relative to
    // this start.
    const uint64_t base = gpu_timeline_total();
    // Both ends are included, which gives 21 events, one per frame from 100 to 120.
    for (uint32_t f = 100; f <= 120; f++) {
        s_frame_count = f;
        gpu_timeline_note_on(GPU_TIMELINE_VBLANK, f, 0);
    }
    s_frame_count = saved;
    // The first request has its ends reversed and gets an error, not an empty list. The second
    // names no window and gets the default one. The last shows that both ends are included: 118 to
    // 119 gives two events, one for each frame.
    run({
        {cmd("gpu_timeline", R"("from":10,"to":5)"), [](const json &j) { EXPECT_EQ(j["error"], "to < from"); }},
        {cmd("gpu_timeline"),
         [&](const json &j) {
             EXPECT_EQ(j["total"], base + 21);
             // The window ends at the newest recorded event, frame 120, although the frame counter
             // itself has already been put back.
             EXPECT_EQ(j["frames"][1], 120);
             ASSERT_EQ(j["events"].size(), 8u) << "the last eight frames";
             // Eight frames ending at 120 start at 120 - 8 + 1 = 113.
             EXPECT_EQ(j["events"][0][2], 113);
             EXPECT_EQ(j["events"][0][3], gpu_timeline_kind_name(GPU_TIMELINE_VBLANK));
             EXPECT_EQ(j["truncated"], false);
         }},
        {cmd("gpu_timeline", R"("from":118,"to":119)"), [](const json &j) { EXPECT_EQ(j["events"].size(), 2u); }},
    });
    // The number recorded so far is also the sequence number the next span will get, which makes
    // the index below predictable whatever earlier cases recorded.
    const uint64_t spans = host_span_total();
    // Start, length and the last argument all vary with i, so a reply shows which of the five
    // spans it came from.
    for (uint32_t i = 0; i < 5; i++) host_span_record(HOST_SPAN_MOD_WORK, 1000 + i, 60 + i, i);
    // The first request asks for a single span by its number. The second asks for none and may get
    // one at most, so a count of 0 must not turn into the whole ring. The frame_perf error holds
    // only as long as no frame has been noted, and latency lists its frames only when raw is set.
    run({
        {cmd("host_span_ring", "\"from\":" + std::to_string(spans + 3) + ",\"n\":1"),
         [&](const json &j) {
             ASSERT_EQ(j["events"].size(), 1u);
             EXPECT_EQ(j["events"][0][0], spans + 3);
             EXPECT_EQ(j["events"][0][1], host_span_kind_name(HOST_SPAN_MOD_WORK));
             // The span numbered spans + 3 was recorded with i = 3, so its length is 60 + 3 = 63.
             EXPECT_EQ(j["events"][0][3], 63);
         }},
        {cmd("host_span_ring", R"("n":0)"), [](const json &j) { EXPECT_LE(j["events"].size(), 1u); }},
        {cmd("frame_wall_ring", R"("from":0)"),
         [](const json &j) {
             EXPECT_EQ(j["stride"], 6);
             EXPECT_EQ(j["from"], j["oldest"]) << "a start below the oldest kept stamp starts there";
         }},
        {cmd("frame_perf"),
         [](const json &j) {
             EXPECT_EQ(j["error"], "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
         }},
        {cmd("latency", R"("raw":0)"), [](const json &j) { EXPECT_FALSE(j.contains("frames")); }},
        {cmd("latency", R"("raw":1)"), [](const json &j) { EXPECT_TRUE(j["frames"].is_array()); }},
        {cmd("vk_perf"), [](const json &j) { EXPECT_TRUE(j["vk_perf"].empty()); }},
        {cmd("host_profile", R"("top":0)"), [](const json &j) { EXPECT_EQ(j["supported"], 0); }},
    });
}

// The frames the host frame loop notes, averaged over all frames and per
// kind; the first note only starts the counting.
TEST_F(DebugCmdView, FramePerfAveragesTheNotedFramesPerKind) {
    // Times are in microseconds: total, emulation and present, followed by a flag that is 1 for a
    // wide frame. The huge 999000 in the first entry would show up in every average and in the
    // maximum if that note were counted.
    const GlFramePerf frames[] = {
        {999000, 1, 1, 0}, {10000, 6000, 1000, 0}, {20000, 14000, 2000, 0}, {30000, 22000, 3000, 0}, {40000, 8000, 500, 1},
    };
    for (const GlFramePerf &f : frames) gl_renderer_perf_note_frame(&f);
    run({{cmd("frame_perf"), [](const json &j) {
              ASSERT_EQ(j["ok"], true) << j.dump();
              // Five notes give four samples, three of them 4:3 and one wide.
              EXPECT_EQ(j["samples"], 4);
              EXPECT_EQ(j["wide_frames"], 1);
              EXPECT_EQ(j["frames_4_3"], 3);
              // (10 + 20 + 30 + 40) / 4 = 25 ms. The maximum below is 40 and not 999, which again
              // shows that the first note was left out.
              EXPECT_DOUBLE_EQ(j["all"]["total_ms_avg"].get<double>(), 25.0);
              EXPECT_DOUBLE_EQ(j["all"]["total_ms_max"].get<double>(), 40.0);
              // (6 + 14 + 22 + 8) / 4 = 12.5 ms.
              EXPECT_DOUBLE_EQ(j["all"]["emu_cpu_ms_avg"].get<double>(), 12.5);
              // (1 + 2 + 3 + 0.5) / 4 = 1.625 ms; the half millisecond shows that fractions
              // survive the conversion from microseconds.
              EXPECT_DOUBLE_EQ(j["all"]["present_wall_ms_avg"].get<double>(), 1.625);
              EXPECT_EQ(j["a4_3"]["n"], 3);
              // Without the wide frame the averages are (10 + 20 + 30) / 3 = 20 and (6 + 14 + 22)
              // / 3 = 14 ms.
              EXPECT_DOUBLE_EQ(j["a4_3"]["total_ms_avg"].get<double>(), 20.0);
              EXPECT_DOUBLE_EQ(j["a4_3"]["emu_cpu_ms_avg"].get<double>(), 14.0);
              // A single wide frame is its own average, so its 40 and 8 ms must come back
              // unchanged, with nothing mixed in from the 4:3 frames.
              EXPECT_EQ(j["wide_16_9"]["n"], 1);
              EXPECT_DOUBLE_EQ(j["wide_16_9"]["total_ms_avg"].get<double>(), 40.0);
              EXPECT_DOUBLE_EQ(j["wide_16_9"]["emu_cpu_ms_avg"].get<double>(), 8.0);
              EXPECT_EQ(j["all"]["scene_gpu_ms_avg"], 0) << "no GPU timer queries are collected";
          }}});
}

TEST_F(DebugCmdView, FrameRecordsAndRingsKeepTheirShapesAndBounds) {
    // Frame ranges include both ends: 10 to 210 is 201 frames and refused, 10 to 209 is exactly
    // the 200 allowed. A negative start counts as missing, while an end before the start gives an
    // empty series and no error. The pgxp rows at the end form a chain: the text "2.5" sets the
    // tolerance, then unparsable text and a key hidden inside another string must both leave it at
    // 2.5, before a plain 3 replaces it.
    run({
        {cmd("get_frame"), [](const json &j) { EXPECT_EQ(j["error"], "missing frame"); }},
        {cmd("get_frame", "\"frame\":" + std::to_string(debug_hooks()->frames.history_count)),
         [](const json &j) { EXPECT_EQ(j["error"], "frame not in buffer"); }},
        {cmd("frame_range", R"("start":10,"end":210)"),
         [](const json &j) { EXPECT_EQ(j["error"], "max 200 frames per request"); }},
        {cmd("frame_range", R"("start":10,"end":209)"), [](const json &j) { EXPECT_EQ(j["frames"].size(), 200u); }},
        {cmd("frame_timeseries", R"("start":5,"end":4)"), [](const json &j) { EXPECT_TRUE(j["ts"].empty()); }},
        {cmd("frame_range", R"("start":-1,"end":4)"), [](const json &j) { EXPECT_EQ(j["error"], "missing start/end"); }},
        {cmd("frame_fingerprint", R"("count":0)"), [](const json &j) { EXPECT_LE(j["entries"].size(), 1u); }},
        {cmd("gpu_frame_dump"), [](const json &j) { EXPECT_EQ(j["error"], "missing frame"); }},
        {cmd("gpu_frame_dump", R"("frame":3)"), [](const json &j) { EXPECT_EQ(j["count"], 0); }},
        {cmd("gpu_ring_stats"), [](const json &j) { EXPECT_EQ(j["capacity"], 0); }},
        {cmd("get_quads"), [](const json &j) { EXPECT_TRUE(j["quads"].is_array()); }},
        {cmd("display_ring_get", R"("frame":70)"), [](const json &j) { EXPECT_EQ(j["error"], "missing path"); }},
        {cmd("display_ring_get", R"("path":"d.png")"), [](const json &j) { EXPECT_EQ(j["error"], "missing frame"); }},
        {cmd("display_ring_aux", R"("frame":1,"path":"../d.bin")"),
         [](const json &j) { EXPECT_NE(j["error"].get<std::string>().find("inside the output folder"), std::string::npos); }},
        {cmd("present_image_ring_get", R"("path":"p.png")"),
         [](const json &j) { EXPECT_EQ(j["error"], "need frame or sequence and path"); }},
        {cmd("present_image_ring_get", R"("sequence":5,"path":"p.png")"),
         [](const json &j) {
             // A sequence alone satisfies the argument check that the row above failed, so the
             // request gets as far as the lookup in the ring.
             EXPECT_EQ(j["error"], "image not in presented-image ring") << "fetched by sequence";
         }},
        {cmd("host_osd_shot"), [](const json &j) { EXPECT_EQ(j["error"], "need path"); }},
        {cmd("render_pass_refuse"), [](const json &j) { EXPECT_EQ(j["on"], 1); }},
        {cmd("render_pass_refuse", R"("on":0)"), [](const json &j) { EXPECT_EQ(j["on"], 0); }},
        {cmd("render_pass_dump", R"("count":0)"), [](const json &j) { EXPECT_EQ(j["error"], "missing path"); }},
        {cmd("render_pass_dump", R"("count":0,"path":"passes")"), [](const json &j) { EXPECT_EQ(j["count"], 0); }},
        {cmd("render_pass_dump", R"("path":"/tmp/x")"), [](const json &j) { EXPECT_EQ(j["ok"], false); }},
        {cmd("stereo_dump", R"("count":101,"path":"pairs")"),
         [](const json &j) { EXPECT_EQ(j["error"], "count must be 1..100"); }},
        {cmd("gl_vram_diff"), [](const json &j) { EXPECT_EQ(j["error"], "GL pipeline inactive"); }},
        {cmd("gl_coh_ring", R"("frame_min":4000000)"), [](const json &j) { EXPECT_TRUE(j["events"].empty()); }},
        {cmd("openxr_control", R"("enable":1)"),
         [](const json &j) { EXPECT_EQ(j["error"], "OpenXR enable refused (not compiled or rendering)"); }},
        {cmd("openxr_hands"),
         [](const json &j) {
             EXPECT_EQ(j["origin_valid"], 0) << "the bridge's zero snapshot";
             // This is the largest 32-bit unsigned value, so a snapshot that was never filled
             // reads as endlessly old and not as fresh.
             EXPECT_EQ(j["age_ms"], 4294967295u);
             EXPECT_EQ(j["pose"].size(), 2u);
         }},
        {cmd("openxr_stats"), [](const json &j) { EXPECT_EQ(j["compiled"], 0); }},
        {cmd("frame_trace", R"("format":"csvish")"),
         [](const json &j) {
             ASSERT_EQ(j["ok"], true) << j.dump();
             EXPECT_EQ(j["format"], "csvish") << "any other format is the plain export";
         }},
        {cmd("gte_intpl_dump", R"("offset":-5)"), [](const json &j) { EXPECT_EQ(j["offset"], 0); }},
        {cmd("pgxp_shadow", R"("space":"gpr","index":32,"count":4)"),
         [](const json &j) { EXPECT_LE(j["slots"].size(), 2u) << "registers stop after 33"; }},
        {cmd("pgxp", R"("tolerance":"2.5")"), [](const json &j) { EXPECT_DOUBLE_EQ(j["tolerance"].get<double>(), 2.5); }},
        {cmd("pgxp", R"("tolerance":"x1")"), [](const json &j) { EXPECT_DOUBLE_EQ(j["tolerance"].get<double>(), 2.5); }},
        {cmd("pgxp", R"("note":"\"tolerance\":9")"),
         [](const json &j) { EXPECT_DOUBLE_EQ(j["tolerance"].get<double>(), 2.5) << "a key inside a text value"; }},
        {cmd("pgxp", R"("tolerance":3)"), [](const json &j) { EXPECT_DOUBLE_EQ(j["tolerance"].get<double>(), 3.0); }},
    });
    // The arming commands made their folders inside the output folder.
    EXPECT_TRUE(fs::is_directory(out.file("passes")));
    // The request that named d.png had no frame and was refused, so it must not have left a file
    // behind.
    EXPECT_FALSE(fs::exists(out.file("d.png")));
}

// Names the helpers down the line would keep cut or drop are refused
// here with the reason, and a refused count makes no folder.
TEST_F(DebugCmdView, NamesTooLongForTheirKeeperAreRefusedAsTooLong) {
    // Two components under the name limit of 255; 390 bytes fit the
    // request's 399 but not the renderer's dump folder with the output
    // folder in front.
    const std::string folder = std::string(200, 'a') + "/" + std::string(189, 'b');
    // The whole is 250 + 1 + 250 + 4 = 505 characters, while its longer component has 254 and
    // stays under the limit of 255. The refusal therefore comes from the total length and not from
    // one name.
    const std::string shot = std::string(250, 'c') + "/" + std::string(250, 'd') + ".png";
    // rfind with position 0 can match only at the very start, so this is a prefix test: the reason
    // has to begin with the text, and details may follow it.
    const auto too_long = [](const json &j) {
        EXPECT_EQ(j["ok"], false);
        EXPECT_EQ(j.value("error", "").rfind("path too long", 0), 0u) << j.dump();
    };
    run({
        {cmd("render_pass_dump", R"("count":1,"path":")" + folder + R"(")"), too_long},
        {cmd("stereo_dump", R"("count":1,"path":")" + folder + R"(")"), too_long},
        {cmd("present_shot", R"("path":")" + shot + R"(")"), too_long},
        {cmd("stereo_dump", R"("count":0,"path":"never")"),
         [](const json &j) { EXPECT_EQ(j["error"], "count must be 1..100"); }},
    });
    EXPECT_FALSE(fs::exists(out.file("never"))) << "the count is checked before the folder is made";
}

// Values near the ends of int read rows that wrap and margins held in the
// backdrop range, so nothing downstream overflows.
TEST_F(DebugCmdView, ExtremeRowsAndMarginsStayInRange) {
    // 2147483647 has all of its low nine bits set, and so has -1, so both wrap to row 511 of 512.
    // The margins are clamped and not wrapped: the largest int is held at 0x7FFF, which is 32767.
    run({
        {cmd("dump_buffer", R"("y":2147483647,"path":"far.png")"),
         [](const json &j) {
             ASSERT_EQ(j["ok"], true) << j.dump();
             EXPECT_EQ(j["y"], 511) << "rows wrap at 512";
         }},
        {cmd("dump_buffer", R"("y":-1,"path":"up.png")"), [](const json &j) { EXPECT_EQ(j["y"], 511); }},
        {cmd("ws_backdrop_margin", R"("m":2147483647)"), [](const json &j) { EXPECT_EQ(j["margin"], 0x7FFF); }},
        {cmd("ws_backdrop_margin", R"("m":-2147483647)"),
         [](const json &j) {
             // A far negative margin ends at -1, whole-row, and not at -2, which is the separate
             // request for the adaptive mode.
             EXPECT_EQ(j["margin"], -1);
             EXPECT_EQ(j["mode"], "whole-row");
         }},
    });
    // The reply alone would not show that the dump ran to its end with the wrapped row; the file
    // does.
    EXPECT_TRUE(fs::is_regular_file(out.file("far.png")));
}

// The options report is one JSON value whatever its path holds, and a
// report that does not fit is none rather than a cut one.
TEST_F(DebugCmdView, GameOptionsReportEscapesItsPathAndRefusesToBeCut) {
    // A quote and a tab both have to be escaped inside a JSON string. Copied as they are, the
    // quote would end the string early and the reply would no longer parse.
    const std::string path = (out.path() / "opt\"ions\tx.cfg").string();
    const uint32_t addr = 0x80010000u;
    const int32_t size = 1;
    const char *const names[] = {"vol\"ume"};
    // The address, size and name arrays hold one entry each, matching the count of 1 given last; a
    // larger count would read past them.
    game_options_configure(path.c_str(), &addr, &size, names, nullptr, nullptr, 1);
    const json j = q(cmd("game_options"));
    ASSERT_EQ(j["ok"], true) << j.dump();
    // The comparison is made after parsing, so the escaping must bring back the very same path and
    // neither drop nor replace characters.
    EXPECT_EQ(j["go"]["path"], path);
    EXPECT_EQ(j["go"]["fields"][0]["name"], "vol\"ume");
    // Far too small for a report with a full path and a field. It is left uninitialised on purpose
    // of the check below: the empty string found there must have been written by the call.
    char small[64];
    EXPECT_EQ(game_options_debug_json(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    // Clears the configuration, so that later cases see neither this field nor anything tied to
    // the arrays on this stack.
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The helper that hands a checked client name on as a path: what it
// refuses and why.
TEST_F(DebugCmdView, ClientPathResolveRefusesWhatCannotBeKeptSafe) {
    // A second temporary folder outside the output folder serves as the target of the link, so
    // anything that slipped through would be found there.
    const qvtest::TempDir elsewhere;
    fs::create_symlink(elsewhere.path(), out.file("link"));
    // folder is 1 when the name stands for a folder to be made and 0 when it stands for a file.
    // cap is the size passed for the result buffer, which a row may set below the real size.
    struct Row {
        const char *name;
        int folder;
        size_t cap;
        const char *error; // prefix or part of the reason; null when resolved
    };
    // The link is refused both as the folder itself and as a parent of a file. A trailing slash is
    // refused for either kind. In the last row short.png has nine characters, so even the bare
    // name can't fit into 8, let alone the full path.
    const Row rows[] = {
        {"ok/inner", 1, 1600, nullptr},
        {"link", 1, 1600, "a folder on the way is a symlink or not a folder"},
        {"link/shot.png", 0, 1600, "a folder on the way is a symlink or not a folder"},
        {"folder/", 0, 1600, "path must name a file inside the output folder"},
        {"folder/", 1, 1600, "path must name a file inside the output folder"},
        {"", 0, 1600, "empty path"},
        {"short.png", 0, 8, "path too long"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Both buffers start empty for each row, so no reason or path from the row before can
        // satisfy a check.
        char got[1600] = "", err[320] = "";
        const int ok = debug_client_path_resolve(r.name, r.folder, got, r.cap, err, sizeof err);
        if (!r.error) {
            ASSERT_EQ(ok, 1) << err;
            EXPECT_EQ(std::string(got), (out.path() / r.name).string());
            // Resolving a folder also makes it, including the parent ok that did not exist before.
            EXPECT_TRUE(fs::is_directory(out.file(r.name)));
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_NE(std::string(err).find(r.error), std::string::npos) << err;
        }
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing made through the link";
}

} // namespace
