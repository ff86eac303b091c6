// A game.toml immediate site on a real guest program under the
// interpreter: a plugin of the committed plan picks the site's value at
// activation, the routine computes with it, and guest memory keeps the
// stored instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "config/startup_config.h"
#include "host/session_apply.h"
#include "exec/interp_fixture.h"
#include "mods/mod_immediate.h"
#include "mods/mod_runtime_state.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4;

// The parent folders are created first because an output stream cannot make them, and the nested
// manifest path needs several. The temporary stream closes at the end of its statement, so the
// text is on disk before the loaders read it.
void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class ModImmediateGuest : public qvtest::InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        mod_runtime_reset_for_tests();
    }
    // The site table outlives a test case, so an installed site would still be there for the next
    // one. Passing null with a count of 0 empties it.
    void TearDown() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        mod_runtime_reset_for_tests();
        InterpTest::TearDown();
    }
};

TEST_F(ModImmediateGuest, ThePluginsSelectionReachesTheRoutineWithoutTouchingRam) {
    std::string err;
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("modpatch"), &err)) << err;
    // The program's "ori rX, $zero, 0x1357", found in its text.
    const std::vector<uint8_t> exe = qvtest::read_file(qv_guest_program("modpatch"));
    uint32_t load = 0, site = 0, word = 0;
    // A PS-X EXE holds its load address at 0x18 of the header, and its text starts at file offset
    // 0x800. A word at file offset off therefore runs at load + (off - 0x800).
    std::memcpy(&load, exe.data() + 0x18, 4);
    for (size_t off = 0x800; off + 4 <= exe.size() && !site; off += 4) {
        uint32_t w;
        std::memcpy(&w, exe.data() + off, 4);
        // The mask clears bits 16 to 20, the target register, so any rX matches: 0x34081357
        // becomes 0x34001357. A nonzero site also ends the loop, so the first match counts.
        if ((w & 0xFFE0FFFFu) == 0x34001357u) site = load + static_cast<uint32_t>(off - 0x800), word = w;
    }
    ASSERT_NE(site, 0u);

    // The game description's site: group 4, values 0x0101 and 0x2468.
    char hex[2][16];
    std::snprintf(hex[0], sizeof hex[0], "%08X", site);
    std::snprintf(hex[1], sizeof hex[1], "%08X", word);
    const fs::path game = tmp.file("game.toml");
    write_text(game, std::string("[game]\nname = \"Tovalin\"\nid = \"SLUS_000.01\"\nexe = \"GAME.EXE\"\n"
                                 "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"30000\"\n"
                                 "stack_base = \"801FFF00\"\n[recompiler]\nseeds = \"seeds.txt\"\n"
                                 "[[mod_immediate.sites]]\naddress = \"") +
                         hex[0] + "\"\nexpected = \"" + hex[1] + "\"\ngroup = 4\nvalues = [257, 9320]\n");
    HostRuntimeConfig cfg;
    cfg.exe_dir = tmp.path();
    LaunchOptions args;
    args.has_game_path = true;
    args.game_path = game.string();
    ASSERT_EQ(find_and_load_game_config(args, {}, cfg), -1);
    // The lookup answers null for every name, so only the file written above shapes the
    // configuration.
    resolve_game_config(cfg, [](const char *) -> const char * { return nullptr; });
    apply_game_config(cfg);
    ASSERT_EQ(psx_mod_immediate_site_count(), 1);

    // A package whose plugin picks the second value at activation.
    psx_mod_register_activation_plugin("test.pick", [] { psx_mod_set_immediate_selector(4, 2); });
    const fs::path mods = tmp.file("mods");
    write_text(mods / "installed" / "p" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n\n[[target]]\ngame_id = "
               "\"SLUS-00001\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[plugin]]\nfeature = \"main\"\n"
               "id = \"test.pick\"\n");
    // The plugin belongs to feature "main", which this state file switches on for package "p".
    write_text(mods / "state.toml", "format_version = 2\n\n[[feature]]\npackage_id = \"p\"\nid = \"main\"\nenabled = true\n");
    ASSERT_TRUE(mod_runtime_initialize(mods, "SLUS-00001", 0x80010000u, {}, &err)) << err;
    ASSERT_TRUE(mod_runtime_commit({}, &err, true)) << err;
    // The session start: the immediate session, then activation.
    psx_mod_immediate_reset();
    // Beginning a session sets every selector back to 0, so it has to come before activation; the
    // other way round the plugin's choice would be lost.
    psx_mod_immediate_begin_session(0);
    mod_runtime_activate_plugins();
    ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    ASSERT_EQ(psx_mod_immediate_selector(4), 2);
    EXPECT_EQ(psx_mod_set_immediate_selector(4, 1), 0) << "after activation the choice stands";

    const QvGuestRun r = qv_guest_run(&cpu, 4);
    ASSERT_TRUE(r.finished) << r.error;
    const QvGuestResults *res = qv_guest_results();
    ASSERT_GE(res->count, 1u);
    // The stored instruction would give 0x1357, so 0x2468 can only come from the patched fetch.
    EXPECT_EQ(res->values[0], 0x2468u) << "the selected immediate ran";
    EXPECT_EQ(peek(site), word) << "RAM keeps the stored instruction";
}

} // namespace
