// Every row of the settings' field table through the built tovalin: a
// value other than the default is written into settings.toml with the
// writer, tovalin runs the first-run demo with it, and the value the
// session applied is read back from what the running program holds (its
// debug server's replies, its own output lines). Each row names below how
// its applied value shows; a row without an entry fails the test, so a new
// row is covered from the day it is added.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/settings_fields.h"
#include "config/user_settings.h"
#include "host/staged_tovalin.h"
#include "support/loopback_client.h"
#include "support/running_program.h"
#include "support/setting_samples.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;
using json = nlohmann::json;

namespace {

// The runs the rows share: rows that need the window are observed under a
// virtual X server; a run of its own keeps apart values that hide one
// another (fullscreen and the window's width, the software renderer and
// the OpenGL presentation, a player's dead zone and the shared one).
enum RunKind { kHeadless, kWindow, kWindowSoftware, kRuns };

// A run in progress: its folder, its output so far and its debug server.
struct Session {
    fs::path dir;
    qvtest::RunningProgram *program;
    int port;
    json ask(const std::string &cmd) const {
        const std::string reply = qvtest::ask(port, "{\"cmd\":\"" + cmd + "\",\"id\":7}\n");
        return json::parse(reply, nullptr, false);
    }
    bool said(const std::string &line) const { return program->wait_for(line, 5); }
};

// What the check saw when it does not hold, empty when it does.
using Check = std::function<std::string(const Session &, const UserSettings &, int p)>;

struct Observed {
    const char *row;
    RunKind run;
    Check check;
    // Writes the row's value of player p when the table's sample does not
    // fit the run (a file that must exist, a width the screen holds).
    std::function<void(UserSettings &, int p, const fs::path &dir)> value = nullptr;
};

std::string text_of(const SettingField &f, const UserSettings &s, int p) { return field_text(f, s, p); }

std::string file_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The run printed line.
Check line(std::string text) {
    return [text](const Session &r, const UserSettings &, int) {
        return r.said(text) ? std::string() : "no line \"" + text + "\"";
    };
}

// A value of a debug-server reply, by JSON pointer, equals want.
Check reply(std::string cmd, std::string pointer, json want) {
    return [=](const Session &r, const UserSettings &, int) {
        const json j = r.ask(cmd);
        const json::json_pointer at(pointer);
        if (j.is_discarded() || !j.contains(at)) return cmd + " has no " + pointer;
        return j[at] == want ? std::string() : cmd + pointer + " is " + j[at].dump() + ", not " + want.dump();
    };
}

// The resolved record the session runs with holds the value, from
// settings.toml: for the rows whose consumer reads that record and keeps
// no state a query shows (the hotkey codes, the launcher's netplay name).
Check resolved(const char *row) {
    return [row](const Session &r, const UserSettings &s, int p) {
        const SettingField &f = *setting_field(row);
        const json j = r.ask("settings");
        const std::string name = p == 0 ? std::string(row) : std::string(row) + "[" + std::to_string(p) + "]";
        const json &v = j["settings"][name];
        if (v.is_null()) return "settings has no " + name;
        if (v["value"] != text_of(f, s, p) || v["origin"] != "settings.toml")
            return "settings " + name + " is " + v.dump() + ", not " + text_of(f, s, p) + " from settings.toml";
        return std::string();
    };
}

Check both(Check a, Check b) {
    return [a, b](const Session &r, const UserSettings &s, int p) {
        const std::string x = a(r, s, p);
        return x.empty() ? b(r, s, p) : x;
    };
}

// Player 1's value shows in the session; the later players', which this
// build's single controller port cannot reach, in the resolved record.
Check player_one(Check first, const char *row) {
    return [first, row](const Session &r, const UserSettings &s, int p) {
        return p == 0 ? first(r, s, p) : resolved(row)(r, s, p);
    };
}

const std::vector<Observed> &observed_by() {
    static const std::vector<Observed> rows = {
        // [video]
        {"renderer", kWindowSoftware, reply("video_info", "/backend", "software")},
        // A width whose 4:3 window the 720-line screen holds whole.
        {"window_width", kWindow, reply("video_info", "/window_w", 800),
         [](UserSettings &s, int, const fs::path &) { s.has_window_width = true, s.window_width = 800; }},
        {"fov_scale", kHeadless, resolved("fov_scale")},
        {"auto_skip_fmv", kHeadless, line("quorvalen: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n")},
        {"turbo_loads", kHeadless, line("quorvalen: settings.toml [video] turbo_loads = true is DEPRECATED and ignored")},
        // Without settings.toml the session boots the shell-skipping way
        // with kernel-call HLE: the file's "off" is the value that shows.
        {"fast_boot", kHeadless, line("bios_boot=LLE (real intro)"),
         [](UserSettings &s, int, const fs::path &) { s.has_fast_boot = true, s.fast_boot = false; }},
        {"bios_hle", kHeadless, line("quorvalen: bios_backend=LLE (recompiled BIOS)"),
         [](UserSettings &s, int, const fs::path &) { s.has_bios_hle = true, s.bios_hle = false; }},
        {"fullscreen", kWindowSoftware, both(reply("video_info", "/window_w", 1280), reply("video_info", "/window_h", 720)),
         [](UserSettings &s, int, const fs::path &) { s.has_fullscreen = true, s.fullscreen = 1; }},
        {"low_latency_input", kWindow, resolved("low_latency_input")},
        {"render_thread", kWindow, reply("render_thread", "/active", 1)},
        {"present_thread", kWindow, reply("render_thread", "/present_thread/active", 1)},
        {"frame_generation", kWindow, reply("frame_gen", "/enabled", 1)},
        {"vsync", kWindow, reply("video_info", "/gl_swap_interval", 0)},
        {"frame_interpolation", kHeadless,
         line("quorvalen: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n")},
        {"frame_interpolation_fps", kHeadless,
         line("quorvalen: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n")},
        {"aspect_ratio", kHeadless,
         line("quorvalen: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n")},
        {"adaptive_view", kHeadless,
         line("quorvalen: settings.toml [video] adaptive_view = true not applied: the launcher's view mode of this "
              "build has no adaptive view\n")},
        {"post_shader", kWindow,
         [](const Session &r, const UserSettings &s, int p) {
             return reply("post_shader", "/path", (r.dir / s.post_shader).string())(r, s, p);
         }},
        // [hotkeys]
        {"rewind_pad", kHeadless, resolved("rewind_pad")},
        {"save_state_menu_pad", kHeadless, resolved("save_state_menu_pad")},
        {"fast_forward_speed", kHeadless, resolved("fast_forward_speed")},
        {"fast_forward_mode", kHeadless, resolved("fast_forward_mode")},
        {"fast_forward_pad", kHeadless, resolved("fast_forward_pad")},
        {"fast_forward_toggle_pad", kHeadless, resolved("fast_forward_toggle_pad")},
        {"assist_tools", kHeadless,
         line("quorvalen: Assist Tools are off: rewind, the save-state menu and fast forward do nothing this session\n")},
        // [launcher], [netplay]: the window run starts without --launcher,
        // so the game drawing there at all is the file's skip at work.
        {"skip_launcher", kWindow, resolved("skip_launcher")},
        {"player_name", kHeadless, resolved("player_name")},
        {"lobby_url", kHeadless,
         line("quorvalen: settings.toml [netplay] lobby_url = probe lobby_url0 not applied: the lobby client is not "
              "part of this build\n")},
        // [bios], [disc], [memcard]
        {"bios_path", kHeadless,
         [](const Session &r, const UserSettings &s, int p) {
             // A copy of the bundled image is the bundled BIOS: this build
             // runs it from its own place and says the file's choice is in use.
             return line("quorvalen: settings.toml [bios] path " + s.bios_path.string() + " in use (")(r, s, p);
         },
         [](UserSettings &s, int, const fs::path &dir) {
             fs::create_directories(dir / "kept");
             fs::copy_file(qvtest::bundled_bios_image(), dir / "kept" / "probe.bin");
             s.has_bios_path = true, s.bios_path = dir / "kept" / "probe.bin";
         }},
        // game.toml of this run names a disc that is not there: the demo
        // boots only from the file's.
        {"disc_path", kHeadless, line("tty: demo: booted from the disc by the bundled BIOS\n"),
         [](UserSettings &s, int, const fs::path &dir) {
             fs::create_directories(dir / "kept");
             fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "demo" / "demo.iso", dir / "kept" / "probe.iso");
             s.has_disc_path = true, s.disc_path = dir / "kept" / "probe.iso";
         }},
        {"disc_selected", kHeadless, resolved("disc_selected")},
        {"memcard_dir", kHeadless,
         [](const Session &r, const UserSettings &s, int p) {
             return line("quorvalen: memory cards in " + (r.dir / s.memcard_dir).string() +
                         " (settings.toml [memcard] dir)\n")(r, s, p);
         }},
        {"memcard_card1", kHeadless,
         [](const Session &r, const UserSettings &s, int p) {
             return both(reply("mc_status", "/slot0/path", (r.dir / s.memcard_card1).string()),
                         reply("mc_status", "/slot0/present", 1))(r, s, p);
         }},
        {"memcard_card2", kHeadless,
         [](const Session &r, const UserSettings &s, int p) {
             return both(reply("mc_status", "/slot1/path", (r.dir / s.memcard_card2).string()),
                         reply("mc_status", "/slot1/present", 1))(r, s, p);
         }},
        {"memcard_enable1", kWindow, reply("mc_status", "/slot0/present", 0)},
        {"memcard_enable2", kWindow, reply("mc_status", "/slot1/present", 0)},
        // [controller]
        // The later players' devices cannot reach this build's one port,
        // and the run says so.
        {"player_device", kHeadless,
         [](const Session &r, const UserSettings &s, int p) {
             if (p == 0) return resolved("player_device")(r, s, p);
             return line("quorvalen runtime: player " + std::to_string(p + 1) + "'s input device (" +
                         s.player_device[p] + ") is unavailable: this build's console has controller port 1 only\n")(
                 r, s, p);
         }},
        {"player_pad_mode", kHeadless, player_one(reply("pad_status", "/slot0/analog", false), "player_pad_mode")},
        {"player_deadzone", kWindow,
         player_one(
             [](const Session &r, const UserSettings &s, int p) {
                 return line("quorvalen input: input.ini [controller] deadzone 5000 not used: the stick dead zone is "
                             "the session's (" +
                             std::to_string(s.player_deadzone[0]) + ")\n")(r, s, p);
             },
             "player_deadzone")},
        // The demo's game.toml names no port for the adapter: asked for,
        // it is said not to be applied.
        {"multitap", kHeadless,
         line("quorvalen: multitap not applied: game.toml [controller] names no multitap_port for this game\n"),
         [](UserSettings &s, int, const fs::path &) { s.has_multitap = true, s.multitap = true; }},
        {"multitap_analog", kHeadless, resolved("multitap_analog")},
        {"jogcon_force_feedback", kHeadless,
         line("quorvalen: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n")},
        {"deadzone", kWindowSoftware,
         [](const Session &r, const UserSettings &s, int p) {
             return line("quorvalen input: input.ini [controller] deadzone 5000 not used: the stick dead zone is the "
                         "session's (" +
                         std::to_string(s.deadzone) + ")\n")(r, s, p);
         }},
        // [localization], [velmora_timing]
        {"language", kHeadless,
         [](const Session &r, const UserSettings &s, int p) { return reply("xlate", "/xlate/lang", s.language)(r, s, p); }},
        {"velmora_mode", kHeadless,
         line("quorvalen: settings.toml [velmora_timing] mode = custom not applied: the timing assist is not part of "
              "this build\n")},
        {"extra_early", kHeadless,
         line("quorvalen: settings.toml [velmora_timing] extra_early = 24 not applied: the timing assist is not part "
              "of this build\n")},
        {"extra_late", kHeadless,
         line("quorvalen: settings.toml [velmora_timing] extra_late = 24 not applied: the timing assist is not part "
              "of this build\n")},
    };
    return rows;
}

const Observed *observation_of(const SettingField &f) {
    for (const Observed &o : observed_by())
        if (f.name == std::string(o.row)) return &o;
    return nullptr;
}

// The staged tovalin and first-run game of one run in dir, with an
// input.ini whose own dead zone the session's replaces; without the
// game's disc when hide_disc (the demo then boots only from a disc named
// elsewhere).
fs::path stage_run(const fs::path &dir, bool hide_disc) {
    fs::create_directories(dir);
    const fs::path exe = qvtest::stage_tovalin(dir);
    qvtest::stage_first_run_game(dir);
    if (hide_disc) {
        std::string text = file_text(dir / "game.toml");
        const size_t at = text.find("demo/demo.iso");
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos) text.replace(at, 13, "demo/missing.iso");
        fs::remove(dir / "game.toml");
        std::ofstream(dir / "game.toml") << text;
    }
    std::ofstream(dir / "input.ini") << "[controller]\ndeadzone = 5000\n";
    return exe;
}

// Runs the staged tovalin of dir as run asks (headless, or in the window
// on display) with the extra arguments and variables until the demo draws,
// lets observe read what it holds, then ends it through the debug server.
void run_demo(const fs::path &dir, RunKind run, const std::string &display, std::vector<std::string> args,
              const std::vector<std::string> &env, const std::function<void(const Session &)> &observe) {
    const int port = qvtest::free_port();
    std::vector<std::string> argv = {(dir / "tovalin").string(), "--debug-port", std::to_string(port)};
    if (run == kHeadless) argv.push_back("--headless");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> vars = {"DISPLAY=:" + display, "LIBGL_ALWAYS_SOFTWARE=1", "SDL_AUDIODRIVER=dummy",
                                     std::string("LSAN_OPTIONS=suppressions=") + QV_SOURCE_DIR +
                                         "/tests/gpu/display/lsan.supp:intercept_tls_get_addr=0:detect_leaks=0"};
    vars.insert(vars.end(), env.begin(), env.end());
    qvtest::RunningProgram program(argv, vars, dir, -1, true);
    ASSERT_TRUE(program.wait_for("tty: demo: frame 60\n", 90)) << program.err();
    observe(Session{dir, &program, port});
    EXPECT_EQ(qvtest::ask(port, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    EXPECT_EQ(program.wait_exit(30), 0) << program.err();
}

} // namespace

TEST(SettingRowsRun, EveryRowsValueIsTheOneTheSessionApplies) {
    qvtest::TempDir tmp;
    UserSettings written[kRuns];
    fs::path dirs[kRuns];
    for (int run = 0; run < kRuns; run++) dirs[run] = tmp.path() / ("run" + std::to_string(run));
    for (int run = 0; run < kRuns; run++) stage_run(dirs[run], run == kHeadless);
    for (const SettingField &f : setting_fields()) {
        const Observed *o = observation_of(f);
        if (!o) {
            ADD_FAILURE() << "row " << f.name << " has no entry saying how its applied value is observed";
            continue;
        }
        for (int p = 0; p < field_values(f); p++) {
            if (o->value) o->value(written[o->run], p, dirs[o->run]);
            else qvtest::set_sample(f, written[o->run], p);
        }
    }
    for (const Observed &o : observed_by()) EXPECT_NE(setting_field(o.row), nullptr) << o.row << " is no row";

    qvtest::Xvfb x("1280x720x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    for (int run = 0; run < kRuns; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        const fs::path &dir = dirs[run];
        ASSERT_TRUE(save_user_settings(dir / "settings.toml", written[run]));
        // The rows the writer drops (read only to warn) are put in by hand,
        // under their table's heading.
        std::string text = file_text(dir / "settings.toml");
        for (const SettingField &f : setting_fields()) {
            const Observed *o = observation_of(f);
            if (f.written || !o || o->run != run) continue;
            const std::string heading = std::string("[") + f.table + "]\n";
            size_t at = text.find(heading);
            if (at == std::string::npos) at = text.size(), text += heading;
            text.insert(at + heading.size(), field_key(f, 0) + " = " + field_text(f, written[run], 0) + "\n");
        }
        fs::remove(dir / "settings.toml");
        std::ofstream(dir / "settings.toml") << text;
        // Only the window run observes the file's skip of the launcher.
        std::vector<std::string> args;
        if (run == kWindowSoftware) args.push_back("--no-launcher");
        run_demo(dir, RunKind(run), x.display(), args, {}, [&](const Session &session) {
            for (const SettingField &f : setting_fields()) {
                const Observed *o = observation_of(f);
                if (!o || o->run != run) continue;
                for (int p = 0; p < field_values(f); p++) {
                    const std::string seen = o->check(session, written[run], p);
                    EXPECT_TRUE(seen.empty())
                        << field_key(f, p) << " = " << field_text(f, written[run], p) << ": " << seen;
                }
            }
        });
    }
}

// The layers above settings.toml through the built program: every row's
// variable and option, with no settings.toml, reaches the session and is
// observed as the row's file value is (or, where the value itself leaves no
// trace, by the layer the resolved record names). A row with a variable or
// an option and no entry here fails the test.
TEST(SettingRowsRun, EveryRowsVariableAndOptionReachTheSession) {
    struct Layer {
        const char *row;
        RunKind run;
        const char *variable; // NAME=value, or null
        std::vector<std::string> option; // the option and its value, or none
        // The value the layer carries, as a settings record holds it, for
        // the row's own check; null: the check below instead.
        std::function<void(UserSettings &, const fs::path &dir)> value;
        Check check = nullptr;
    };
    qvtest::TempDir tmp;
    const fs::path dirs[kRuns] = {tmp.path() / "headless", tmp.path() / "window", tmp.path() / "software"};
    for (int run = 0; run < kRuns; run++) stage_run(dirs[run], run == kHeadless);
    fs::create_directories(tmp.path() / "kept");
    fs::copy_file(qvtest::bundled_bios_image(), tmp.path() / "kept" / "probe.bin");
    fs::copy_file(fs::path(QV_TOVALIN_EXE).parent_path() / "demo" / "demo.iso", tmp.path() / "kept" / "probe.iso");
    const fs::path bios = tmp.path() / "kept" / "probe.bin", disc = tmp.path() / "kept" / "probe.iso",
                   cards = dirs[kHeadless] / "cards";
    auto origin = [](const char *row, const char *layer) -> Check {
        return [row, layer](const Session &r, const UserSettings &, int) {
            const json v = r.ask("settings")["settings"][row];
            return v["origin"] == layer ? std::string() : std::string("settings ") + row + " is " + v.dump();
        };
    };
    const Layer layers[] = {
        {"renderer", kWindowSoftware, nullptr, {"--renderer", "software"}, [](UserSettings &s, const fs::path &) {
             s.renderer = 0;
         }},
        {"fov_scale", kHeadless, "PSX_GTE_FOV_SCALE=2.5", {}, nullptr, origin("fov_scale", "environment")},
        {"bios_hle", kHeadless, "PSX_BIOS_HLE=0", {}, nullptr, line("quorvalen: bios_backend=LLE (recompiled BIOS)")},
        {"low_latency_input", kWindow, "PSX_LOW_LATENCY_INPUT=0", {}, nullptr,
         origin("low_latency_input", "environment")},
        {"render_thread", kWindow, "PSX_RENDER_THREAD=1", {}, [](UserSettings &, const fs::path &) {}},
        {"present_thread", kWindow, "PSX_PRESENT_THREAD=1", {}, [](UserSettings &, const fs::path &) {}},
        {"frame_generation", kWindow, "PSX_FRAME_GEN=1", {}, [](UserSettings &, const fs::path &) {}},
        {"vsync", kWindow, "PSX_VSYNC=0", {}, [](UserSettings &, const fs::path &) {}},
        {"frame_interpolation", kHeadless, "PSX_FRAME_INTERPOLATION=1", {}, nullptr,
         line("quorvalen: PSX_FRAME_INTERPOLATION=1 not applied: frame interpolation is mod-owned")},
        {"frame_interpolation_fps", kHeadless, "PSX_FRAME_INTERPOLATION_FPS=144", {}, nullptr,
         line("quorvalen: PSX_FRAME_INTERPOLATION_FPS=144 not applied: frame interpolation is")},
        // The window runs start without --launcher: the demo drawing in
        // them is the variable's and the option's skip at work.
        {"skip_launcher", kWindow, "PSX_NO_LAUNCHER=1", {}, nullptr, [](const Session &, const UserSettings &, int) {
             return std::string();
         }},
        {"skip_launcher", kWindowSoftware, nullptr, {"--no-launcher"}, nullptr,
         [](const Session &, const UserSettings &, int) { return std::string(); }},
        {"bios_path", kHeadless, nullptr, {"--bios", bios.string()}, nullptr,
         line("quorvalen: --bios " + bios.string() + " in use (")},
        {"disc_path", kHeadless, nullptr, {"--disc", disc.string()}, nullptr,
         line("tty: demo: booted from the disc by the bundled BIOS\n")},
        {"memcard_dir", kHeadless, nullptr, {"--memcard-dir", cards.string()}, nullptr,
         line("quorvalen: CLI writable-state directory = " + cards.string() + "\n")},
    };
    for (const SettingField &f : setting_fields()) {
        bool env = !f.env, option = !f.option;
        for (const Layer &l : layers)
            if (f.name == std::string(l.row)) env |= l.variable != nullptr, option |= !l.option.empty();
        EXPECT_TRUE(env) << f.name << "'s variable " << f.env << " has no entry";
        EXPECT_TRUE(option) << f.name << "'s option " << f.option << " has no entry";
    }
    qvtest::Xvfb x("1280x720x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    for (int run = 0; run < kRuns; run++) {
        SCOPED_TRACE(dirs[run].filename().string());
        std::vector<std::string> args, env;
        for (const Layer &l : layers) {
            if (l.run != run) continue;
            if (l.variable) env.push_back(l.variable);
            args.insert(args.end(), l.option.begin(), l.option.end());
        }
        run_demo(dirs[run], RunKind(run), x.display(), args, env, [&](const Session &session) {
            for (const Layer &l : layers) {
                if (l.run != run) continue;
                UserSettings carried;
                if (l.value) l.value(carried, dirs[run]);
                const Check check = l.check ? l.check : observation_of(*setting_field(l.row))->check;
                const std::string seen = check(session, carried, 0);
                EXPECT_TRUE(seen.empty()) << l.row << " from " << (l.variable ? l.variable : l.option[0]) << ": "
                                          << seen;
            }
        });
    }
}
