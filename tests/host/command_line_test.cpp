// The command line, the headless switches and the netplay configuration.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "mods/mod_netplay.h"
#include "support/test_support.h"

namespace {

using QuorvalenV4::LaunchOptions;
using QuorvalenV4::parse_command_line;

// Feeds argument lists and environment variables to the host's option readers and checks the
// resulting structures. The parse helper builds an argv, fills in the netplay defaults, runs the
// parser and returns the options, the network settings and the captured warnings together as a
// Parsed. The command-line tests compare those three, while the headless and netplay tests call
// the environment readers directly. Some calls change the process environment or a profile
// registry, so the tests put known values in place first.
struct Parsed {
    LaunchOptions opts;
    PsxNetplayConfig net;
    std::string warnings;
};

Parsed parse(std::vector<std::string> args) {
    // The program name takes index 0. It goes in before the pointers are collected, because
    // inserting may move the strings.
    args.insert(args.begin(), "tovalin");
    std::vector<char *> argv;
    // These pointers refer to strings that die when the helper returns, so the results must hold
    // copies of their own.
    for (auto &a : args) argv.push_back(a.data());
    // argv ends with a null pointer as it does for main, and the count passed below leaves it out.
    argv.push_back(nullptr);
    Parsed p;
    // The defaults come first, so that the options are written over them.
    psx_netplay_config_defaults(&p.net);
    qvtest::StderrCapture cap;
    p.opts = parse_command_line(static_cast<int>(args.size()), argv.data(), &p.net);
    p.warnings = cap.take();
    return p;
}

TEST(CommandLine, OptionsTable) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::function<void(const Parsed &)> check;
    };
    const Case cases[] = {
        {"defaults", {}, [](const Parsed &p) {
             EXPECT_EQ(p.opts.bios_path, "bios/OpenBIOS.BIN");
             EXPECT_FALSE(p.opts.bios_given);
             // Minus one means that nothing was chosen, which keeps it apart from 0, the software
             // renderer.
             EXPECT_EQ(p.opts.renderer, -1);
             EXPECT_EQ(p.opts.game_mode, -1);
             EXPECT_FALSE(p.net.enabled);
         }},
        {"bios, game, disc, memcard dir", {"--bios", "b.bin", "--game", "g.toml", "--disc", "d.cue", "--memcard-dir", "cards"},
         [](const Parsed &p) {
             EXPECT_EQ(p.opts.bios_path, "b.bin");
             EXPECT_TRUE(p.opts.bios_given);
             EXPECT_EQ(p.opts.game_path, "g.toml");
             EXPECT_EQ(p.opts.disc_path, "d.cue");
             EXPECT_EQ(p.opts.memcard_dir, "cards");
         }},
        {"window title is verbatim", {"--window-title", "--odd title"}, [](const Parsed &p) {
             // The word after the option is taken even though it starts with hyphens.
             EXPECT_EQ(p.opts.window_title, "--odd title");
         }},
        {"renderer words", {"--renderer", "opengl"}, [](const Parsed &p) { EXPECT_EQ(p.opts.renderer, 1); }},
        {"unknown renderer word is consumed", {"--renderer", "metal", "x.bin"}, [](const Parsed &p) {
             EXPECT_EQ(p.opts.renderer, -1);
             EXPECT_EQ(p.opts.renderer_unknown, "metal");
             // Had metal not been consumed as the renderer's value, it would have become the BIOS
             // path and x.bin an extra word.
             EXPECT_EQ(p.opts.bios_path, "x.bin");
         }},
        {"a renderer word after an unknown one replaces it", {"--renderer", "metal", "--renderer", "opengl"},
         [](const Parsed &p) {
             EXPECT_EQ(p.opts.renderer, 1);
             EXPECT_EQ(p.opts.renderer_unknown, "");
         }},
        {"an unknown word after a renderer is kept to be told", {"--renderer", "opengl", "--renderer", "metal"},
         [](const Parsed &p) {
             // The two fields are independent: the last valid renderer stays in force while the
             // unknown word is kept beside it.
             EXPECT_EQ(p.opts.renderer, 1);
             EXPECT_EQ(p.opts.renderer_unknown, "metal");
         }},
        {"later option wins", {"--renderer", "vulkan", "--renderer", "software", "--game-mode", "--no-game-mode"},
         [](const Parsed &p) {
             EXPECT_EQ(p.opts.renderer, 0);
             // An explicit refusal gives 0, not the -1 that stands for no choice.
             EXPECT_EQ(p.opts.game_mode, 0);
         }},
        {"headless family", {"--headless-opengl"}, [](const Parsed &p) {
             EXPECT_TRUE(p.opts.headless && p.opts.headless_opengl && p.opts.no_launcher);
         }},
        {"hidden window", {"--hidden-window"}, [](const Parsed &p) {
             EXPECT_TRUE(p.opts.hidden_window && p.opts.no_launcher);
             EXPECT_FALSE(p.opts.headless);
         }},
        {"netplay options", {"--net-slot", "1", "--net-bind", std::string(100, 'b'), "--net-session-id", "4000000000"},
         [](const Parsed &p) {
             EXPECT_EQ(p.net.enabled, 1);
             EXPECT_EQ(p.net.slot, 1);
             // One hundred characters go in and 63 are kept.
             EXPECT_EQ(std::string(p.net.bind), std::string(63, 'b'));
             // The value lies above 2147483647, the largest 32-bit signed number, so it has to be
             // read as unsigned.
             EXPECT_EQ(p.net.session_id, 4000000000u);
         }},
        {"option as the last argument is ignored", {"--net-slot"}, [](const Parsed &p) {
             // Without a value the option must not even switch netplay on.
             EXPECT_EQ(p.net.enabled, 0);
             EXPECT_EQ(p.net.slot, 0);
             EXPECT_FALSE(p.opts.bios_given);
             EXPECT_EQ(p.warnings, "");
         }},
        {"debug port value is consumed", {"--debug-port", "4370", "b.bin"}, [](const Parsed &p) {
             EXPECT_EQ(p.opts.bios_path, "b.bin");
         }},
        {"netplay query forces the launcher", {"--netplay-query", "x"}, [](const Parsed &p) {
             EXPECT_TRUE(p.opts.force_launcher);
             EXPECT_FALSE(p.opts.bios_given);
         }},
        {"positional BIOS then --bios: second wins, no warning", {"first.bin", "--bios", "second.bin"},
         [](const Parsed &p) {
             // The order matters: --bios may replace a positional BIOS, but a positional word
             // after --bios is ignored with a warning.
             EXPECT_EQ(p.opts.bios_path, "second.bin");
             EXPECT_EQ(p.warnings, "");
         }},
        {"--bios then a positional word warns", {"--bios", "b.bin", "extra"}, [](const Parsed &p) {
             EXPECT_EQ(p.opts.bios_path, "b.bin");
             EXPECT_EQ(p.warnings, "quorvalen: ignoring unexpected positional argument after BIOS selection: extra\n");
         }},
        {"unknown hyphen options are silent", {"--setup-selfcheck", "-x"}, [](const Parsed &p) {
             EXPECT_EQ(p.warnings, "");
             EXPECT_FALSE(p.opts.bios_given);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.check(parse(c.args));
    }
}

TEST(CommandLine, LauncherOptionSetsThePregameVariable) {
    // Unset first, so that the value found below can only come from the parser, which writes to
    // this process's environment.
    qvtest::ScopedEnv env("RECOMP_LAUNCHER_PREGAME", nullptr);
    Parsed p = parse({"--launcher"});
    EXPECT_TRUE(p.opts.force_launcher);
    ASSERT_NE(std::getenv("RECOMP_LAUNCHER_PREGAME"), nullptr);
    EXPECT_STREQ(std::getenv("RECOMP_LAUNCHER_PREGAME"), "1");
}

TEST(CommandLine, PathReaderJoinsWordsOfAPathWithSpaces) {
    qvtest::TempDir tmp;
    std::string dir = tmp.path().string();
    // The temporary stream closes at the end of the statement, so the file exists before the
    // parser looks for it.
    std::ofstream(dir + "/my bios file.bin") << "x";

    // Three words are joined with single spaces because the result names an existing file. Joining
    // stops before --headless, which still acts as an option.
    Parsed found = parse({"--bios", dir + "/my", "bios", "file.bin", "--headless"});
    EXPECT_EQ(found.opts.bios_path, dir + "/my bios file.bin");
    EXPECT_EQ(found.warnings, "");
    EXPECT_TRUE(found.opts.headless);

    // No joined path exists, so only the first word is kept and the other two are treated as
    // positional words, with one warning apiece.
    Parsed missing = parse({"--bios", dir + "/no", "such", "file"});
    EXPECT_EQ(missing.opts.bios_path, dir + "/no");
    EXPECT_EQ(missing.warnings,
              "quorvalen: ignoring unexpected positional argument after BIOS selection: such\n"
              "quorvalen: ignoring unexpected positional argument after BIOS selection: file\n");

    // The folder exists as given, so nothing is added to it. The disc path is kept although no
    // such file was made.
    Parsed folder = parse({"--memcard-dir", dir, "--disc", "a b"});
    EXPECT_EQ(folder.opts.memcard_dir, dir);
    EXPECT_EQ(folder.opts.disc_path, "a b") << "one argument holding a space stays whole";
}

TEST(CommandLine, HeadlessEnvironmentSwitches) {
    struct Case {
        const char *headless;
        const char *hidden;
        bool want_headless;
        bool want_hidden;
        bool want_no_launcher;
    };
    // An empty value and 0 both leave headless mode off. The hidden window variable does not
    // suppress the launcher, unlike the --hidden-window option, which does.
    const Case cases[] = {
        {"1", nullptr, true, false, true},
        {"0", nullptr, false, false, false},
        {"", nullptr, false, false, false},
        {nullptr, "yes", false, true, false},
    };
    for (const Case &c : cases) {
        // Both variables are set or unset in each round, so values from the surrounding shell
        // cannot leak in.
        qvtest::ScopedEnv h("PSX_HEADLESS", c.headless);
        qvtest::ScopedEnv w("PSX_HIDDEN_WINDOW", c.hidden);
        LaunchOptions o;
        QuorvalenV4::apply_headless_environment(o);
        EXPECT_EQ(o.headless, c.want_headless) << (c.headless ? c.headless : "(unset)");
        EXPECT_EQ(o.hidden_window, c.want_hidden);
        EXPECT_EQ(o.no_launcher, c.want_no_launcher);
    }
}

TEST(NetplayConfig, DefaultsAndEnvironment) {
    const char *vars[] = {"PSX_NETPLAY", "PSX_NET_SLOT", "PSX_NET_MODE", "PSX_NET_TRANSPORT", "PSX_NET_BIND"};
    for (const char *v : vars) ::unsetenv(v);
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    // With the variables unset, applying the environment must leave the defaults as they are.
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");

    // These settings last until the end of the test, so the second call of psx_netplay_apply_env
    // below reads the same values.
    qvtest::ScopedEnv mode("PSX_NET_MODE", "rb");
    qvtest::ScopedEnv transport("PSX_NET_TRANSPORT", "Lan");
    qvtest::ScopedEnv bind("PSX_NET_BIND", std::string(100, 'z').c_str());
    qvtest::ScopedEnv slot("PSX_NET_SLOT", "-1");
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.rollback, 1u) << "without a title netplay profile rollback is allowed";
    EXPECT_EQ(c.transport, 0u) << "mixed case is not a transport name";
    EXPECT_EQ(std::string(c.bind), std::string(63, 'z'));
    EXPECT_EQ(c.slot, -1);
    EXPECT_EQ(psx_netplay_start(&c), -1);
    // A title profile without rollback support makes the session delay-based.
    static ZUVUraNetplayProfile profile{};
    profile.package = "t.sim", profile.version = "v1";
    // The registry is emptied before and after, so this profile meets no earlier one and does not
    // reach later tests.
    QuorvalenV4::mod_netplay_clear_for_tests();
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    psx_netplay_apply_env(&c);
    // The variable still asks for rb and the field held 1 from the first call, so the profile must
    // actively turn it back to 0.
    EXPECT_EQ(c.rollback, 0u);
    QuorvalenV4::mod_netplay_clear_for_tests();
}

} // namespace
