// The trusted plugin registry (write-once slots, hook address and opcode
// rules, sealing at the first scan, session reset order), the built-in
// resolver registry, and the audit of registered plugins against manifests.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "modpkg/manifest_fixture.h"
#include "modpkg/mod_audit.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

// Shared log of the recording callbacks, in call order. Tests compare the whole vector, so a
// missing call, an extra call and a wrong order all fail. The fixture empties it before each test;
// a test that wanted two separate phases would have to clear it in between.
std::vector<std::string> g_calls;
void call_a() { g_calls.push_back("a"); }
void call_b() { g_calls.push_back("b"); }
void call_c() { g_calls.push_back("c"); }
// This stub and the three below record nothing. They give the registration functions a valid
// non-null pointer of the right signature, and the tests only register them or compare their
// addresses.
void pcm(int16_t *, uint32_t) {}
void entry(CPUState *, uint32_t) {}
int filter(CPUState *, uint32_t) { return 1; }
uint32_t remap(const CPUState *, uint32_t, uint32_t, uint32_t address) { return address; }

// The registries are process-wide, so state left by one test would reach the next. Clearing before
// and after each test keeps slots free and, for plugins, also lifts the seal that a scan sets, as
// FirstScanSealsEveryRegistry shows at its end.
class ModRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        g_calls.clear();
    }
    void TearDown() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }
};

// The three words share base register a0, target register v0 and the top-bit layout; what
// separates them is the opcode in the upper six bits: 0x23 for lw, 0x21 for lh, 9 for addiu. That
// lets the cases tell a refusal by opcode from a refusal by address.
constexpr uint32_t kLw = 0x8C820000;    // lw v0, 0(a0)
constexpr uint32_t kLh = 0x84820000;    // lh v0, 0(a0)
constexpr uint32_t kAddiu = 0x24820001; // addiu v0, a0, 1

// All cases run in table order against one registry, and many lean on earlier rows: "activation
// twice" is refused only because "letters and marks" filled that slot. Reordering, adding or
// dropping a row can change later results and the counts checked after the loop.
TEST_F(ModRegistry, RegistrationRules) {
    struct Case {
        const char *what;
        // Held as a callable so that the registration happens in the loop, in order, and not while
        // the table is being built.
        std::function<bool()> call;
        bool ok;
    };
    // Addresses are compared by physical address: 0x8F000000 and 0x0F000000 are one place, so g2
    // is refused there, and 0xAFFFFFFC is 0x0FFFFFFC, the last word before 0x10000000. Hooks on
    // code are taken per id, so e2 may filter where e has its entry hook. A memory hook is
    // identified by address plus opcode word, which is why lh fits beside lw at 0x80020000. The
    // clash between the two instruction-level kinds is one-way: an instruction hook is refused
    // over a memory hook, but a memory hook is accepted over an instruction hook.
    const std::vector<Case> cases = {
        {"id of 96 bytes", [] { return mod_register_vblank_plugin(std::string(96, 'a'), call_a); }, true},
        {"id of 97 bytes", [] { return mod_register_vblank_plugin(std::string(97, 'a'), call_a); }, false},
        {"empty id", [] { return mod_register_vblank_plugin("", call_a); }, false},
        {"upper case", [] { return mod_register_vblank_plugin("Abc", call_a); }, false},
        {"slash", [] { return mod_register_vblank_plugin("a/b", call_a); }, false},
        {"space", [] { return mod_register_vblank_plugin("a b", call_a); }, false},
        {"leading dot", [] { return mod_register_vblank_plugin(".ab", call_a); }, false},
        {"trailing dot", [] { return mod_register_vblank_plugin("ab.", call_a); }, false},
        {"letters and marks", [] { return mod_register_activation_plugin("a.b-c_1", call_a); }, true},
        {"null callback", [] { return mod_register_activation_plugin("nul", nullptr); }, false},
        {"activation twice", [] { return mod_register_activation_plugin("a.b-c_1", call_b); }, false},
        {"another slot of that id", [] { return mod_register_vblank_plugin("a.b-c_1", call_b); }, true},
        {"pcm", [] { return mod_register_pcm_plugin("snd", pcm); }, true},
        {"pcm twice", [] { return mod_register_pcm_plugin("snd", pcm); }, false},
        // Guest functions: word-aligned, inside the 0x0F000000 window, one
        // per physical address across every id.
        {"guest function at the window start, cached segment",
         [] { return mod_register_guest_function_plugin("g1", 0x8F000000, entry); }, true},
        {"same physical address, other id",
         [] { return mod_register_guest_function_plugin("g2", 0x0F000000, entry); }, false},
        {"word below the window", [] { return mod_register_guest_function_plugin("g2", 0x0EFFFFFC, entry); }, false},
        {"first address after it", [] { return mod_register_guest_function_plugin("g2", 0x10000000, entry); }, false},
        {"two bytes into the window", [] { return mod_register_guest_function_plugin("g2", 0x0F000002, entry); }, false},
        {"above 0xBFFFFFFF", [] { return mod_register_guest_function_plugin("g2", 0xCF000000, entry); }, false},
        {"last word of the window", [] { return mod_register_guest_function_plugin("g2", 0xAFFFFFFC, entry); }, true},
        // Entry hooks and filters share one list per id.
        {"entry hook at 0", [] { return mod_register_function_entry_plugin("e", 0, entry); }, false},
        {"entry hook", [] { return mod_register_function_entry_plugin("e", 0x80010000, entry); }, true},
        {"filter at the same physical address",
         [] { return mod_register_function_filter_plugin("e", 0x00010000, filter); }, false},
        {"filter there under another id",
         [] { return mod_register_function_filter_plugin("e2", 0x80010000, filter); }, true},
        // Memory-address hooks: loads and stores only, opcode tested first.
        {"memory hook on addiu", [] { return mod_register_memory_address_plugin("m", 0x80020000, kAddiu, remap); },
         false},
        {"memory hook on lw", [] { return mod_register_memory_address_plugin("m", 0x80020000, kLw, remap); }, true},
        {"same address and word", [] { return mod_register_memory_address_plugin("m", 0x00020000, kLw, remap); },
         false},
        {"same address, other load", [] { return mod_register_memory_address_plugin("m", 0x80020000, kLh, remap); },
         true},
        {"memory hook not word aligned",
         [] { return mod_register_memory_address_plugin("m", 0x80020002, kLw, remap); }, false},
        {"memory hook outside main RAM",
         [] { return mod_register_memory_address_plugin("m", 0x80800000, kLw, remap); }, false},
        {"instruction hook where a memory hook sits",
         [] { return mod_register_instruction_plugin("m", 0x80020000, kLw, entry); }, false},
        {"instruction hook", [] { return mod_register_instruction_plugin("i", 0x80030000, kLw, entry); }, true},
        {"memory hook where an instruction hook sits",
         [] { return mod_register_memory_address_plugin("i", 0x80030000, kLw, remap); }, true},
        {"instruction hook above 0xBFFFFFFF",
         [] { return mod_register_instruction_plugin("i", 0xC0030000, kLw, entry); }, false},
        {"override mark", [] { return mod_register_function_override_marker("o"); }, true},
        {"override mark twice", [] { return mod_register_function_override_marker("o"); }, false},
        {"C entry, null id", [] { return psx_mod_register_vblank_plugin(nullptr, call_a) != 0; }, false},
        {"C entry", [] { return psx_mod_register_session_reset_plugin("c.one", call_c) != 0; }, true},
        {"C entry, slot taken", [] { return psx_mod_register_session_reset_plugin("c.one", call_a) != 0; }, false},
    };
    // EXPECT lets the remaining rows run after a mismatch. Since rows depend on each other, look
    // at the first reported row before the later ones.
    for (const Case &c : cases) EXPECT_EQ(c.call(), c.ok) << c.what;

    // Registered as 0x8F000000 but stored as the physical address, unlike the entry hook on the
    // next line.
    EXPECT_EQ(mod_guest_functions("g1")[0].address, 0x0F000000u);
    EXPECT_EQ(mod_function_entry_hooks("e")[0].address, 0x80010000u); // segment kept
    // Memory-address hooks are returned by the same query as instruction hooks. The two entries
    // are the lw and lh rows; the refused rows for "m" added nothing.
    EXPECT_EQ(mod_instruction_hooks("m").size(), 2u);
    EXPECT_EQ(mod_pcm_callback("snd"), &pcm);
    EXPECT_EQ(mod_pcm_callback("nobody"), nullptr);
    EXPECT_TRUE(mod_guest_functions("nobody").empty());
    // An override mark is enough to make an id count as registered, yet the id list below leaves
    // it out. Code that needs marks must not rely on that list.
    EXPECT_TRUE(mod_plugin_registered("o"));
    EXPECT_FALSE(mod_plugin_registered("nul")); // refused registrations make no record
    auto ids = mod_registered_plugin_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "o"), 0);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // The ten are the 96-letter id, a.b-c_1, snd, g1, g2, e, e2, m, i and c.one. An id with
    // several slots or hooks counts once, and "o" is not among them.
    EXPECT_EQ(ids.size(), 10u);

    // The activation slot must still hold call_a, because the later attempt to put call_b there
    // was refused; call_b sits in the VBlank slot. The log a, b therefore proves both that slots
    // are write-once and that the slots of one id are independent.
    mod_invoke_activation_plugin("a.b-c_1");
    mod_invoke_vblank_plugin("a.b-c_1");
    mod_invoke_savestate_plugin("a.b-c_1"); // empty slot: nothing
    mod_invoke_activation_plugin("nobody");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b"}));
}

// Plugins that run inside the guest's frames: a VBlank callback or any hook
// on guest code, an override among them; activation and audio alone do not.
TEST_F(ModRegistry, WhichPluginsRunDuringFrames) {
    const struct {
        const char *what;
        std::function<bool()> reg;
        bool during;
    } cases[] = {
        {"none", [] { return true; }, false},
        {"activation", [] { return mod_register_activation_plugin("p", call_a); }, false},
        {"pcm", [] { return mod_register_pcm_plugin("p", pcm); }, false},
        {"vblank", [] { return mod_register_vblank_plugin("p", call_a); }, true},
        {"function override", [] { return mod_register_function_override_marker("p"); }, true},
        {"entry hook", [] { return mod_register_function_entry_plugin("p", 0x80010000, entry); }, true},
        {"instruction hook", [] { return mod_register_instruction_plugin("p", 0x80030000, kLw, entry); }, true},
    };
    for (const auto &c : cases) {
        // Without this, the VBlank row would keep the answer true for the rows after it and hide a
        // hook kind that is not counted.
        mod_clear_plugins_for_tests();
        // A refused registration would leave the registry empty, and the rows that expect false
        // would then pass for the wrong reason.
        ASSERT_TRUE(c.reg()) << c.what;
        EXPECT_EQ(mod_plugins_run_during_frames(), c.during) << c.what;
    }
}

// zeta is registered before alpha but logs after it, so the order comes from the ids and not from
// registration. mid has only a VBlank callback, and the missing "b" shows that a session reset
// does not touch that slot.
TEST_F(ModRegistry, SessionsResetInIdOrder) {
    ASSERT_TRUE(mod_register_session_reset_plugin("zeta", call_a));
    ASSERT_TRUE(mod_register_vblank_plugin("mid", call_b));
    ASSERT_TRUE(mod_register_session_reset_plugin("alpha", call_c));
    mod_reset_plugin_sessions();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "a"}));
}

TEST_F(ModRegistry, BuiltinResolversAreWriteOnce) {
    int which = 0;
    // Each resolver stores its own number in which when called, so the test can tell which of two
    // registrations was kept.
    auto make = [&which](int n) {
        return ModBuiltinResolver([&which, n](const ModPackage &, const ModSelection &,
                                              const ModBuiltinResolverContext &,
                                              std::vector<ModResolution::Write> &, std::vector<std::string> &) {
            which = n;
            return true;
        });
    };
    // A resolver that holds no callable is refused at registration, so a lookup that finds one can
    // call it directly. The next line shows an upper-case id refused, as for plugins.
    EXPECT_FALSE(mod_register_builtin_resolver("r", ModBuiltinResolver()));
    EXPECT_FALSE(mod_register_builtin_resolver("Bad", make(1)));
    EXPECT_TRUE(mod_register_builtin_resolver("r", make(1)));
    EXPECT_FALSE(mod_register_builtin_resolver("r", make(2)));
    const ModBuiltinResolver *r = mod_find_builtin_resolver("r");
    ASSERT_NE(r, nullptr);
    std::map<std::string, std::shared_ptr<const ModPackage>> packages;
    std::map<std::string, ModSelection> selections;
    std::vector<ModResolution::Write> writes;
    std::vector<std::string> errors;
    (*r)(ModPackage{}, ModSelection{}, {packages, selections}, writes, errors);
    // The refused second registration must leave the first in place: 2 here would mean it had been
    // overwritten.
    EXPECT_EQ(which, 1);
    EXPECT_EQ(mod_find_builtin_resolver("none"), nullptr);
}

// The test puts no packages in the mods folder, and the scan still succeeds and seals. Sealing
// follows from the scan itself, not from finding something.
TEST_F(ModRegistry, FirstScanSealsEveryRegistry) {
    qvtest::TempDir tmp;
    ASSERT_TRUE(mod_register_vblank_plugin("early", call_a));
    ModPackageManager m(tmp.path() / "mods");
    ASSERT_TRUE(m.scan());
    EXPECT_FALSE(mod_register_vblank_plugin("late", call_a));
    EXPECT_FALSE(psx_mod_register_activation_plugin("late", call_a));
    // This address and callback are accepted in RegistrationRules while the registry is open, so
    // the seal is the only reason for the refusal here.
    EXPECT_FALSE(mod_register_guest_function_plugin("late", 0x0F000000, entry));
    EXPECT_FALSE(mod_register_function_override_marker("late"));
    EXPECT_FALSE(mod_register_builtin_resolver(
        "late", [](const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                   std::vector<ModResolution::Write> &, std::vector<std::string> &) { return true; }));
    EXPECT_FALSE(mod_plugin_registered("late"));
    EXPECT_TRUE(mod_plugin_registered("early")); // what was there stays
    // Clearing removes the records and the seal together; tests that register after another test
    // has scanned depend on this.
    mod_clear_plugins_for_tests();
    EXPECT_TRUE(mod_register_vblank_plugin("late", call_a));
}

// Takes the clean registry from ModRegistry, since the audit compares manifests on disk with
// whatever is registered in this process at that moment.
class ModAudit : public ModRegistry {
protected:
    qvtest::TempDir tmp;
    // Creates missing parent folders and returns the full path, which the caller needs to match
    // the path at the head of an error.
    fs::path put(const fs::path &dir, const std::string &name, const std::string &text) {
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    // Gives a manifest whose one plugin entry, tied to the feature main, declares the given id.
    static std::string with_plugin(const std::string &id) {
        return manifest(11, "", std::string(kMain) + "[[plugin]]\nfeature = \"main\"\nid = \"" + id + "\"\n");
    }
};

TEST_F(ModAudit, ManifestsAnywhereUnderTheRoots) {
    ASSERT_TRUE(mod_register_vblank_plugin("psx.one", call_a));
    ASSERT_TRUE(mod_register_vblank_plugin("psx.two", call_a));
    ASSERT_TRUE(mod_register_function_override_marker("psx.mark"));
    const fs::path root = tmp.path() / "root";
    put(root / "a" / "b" / "c" / "d" / "e", "manifest.toml", with_plugin("psx.one"));
    put(root / "x", "manifest.toml", with_plugin("psx.one"));
    // The file name must match exactly: neither the capitalised name nor the .bak suffix counts,
    // otherwise psx.two would be declared.
    put(root / "y", "Manifest.toml", with_plugin("psx.two"));
    put(root / "y", "manifest.toml.bak", with_plugin("psx.two"));
    const fs::path bad = put(root / "z", "manifest.toml", "format_version = 1\nid = \"Bad\"\n");
    // A directory link is not followed, or psx.two would count as declared.
    const fs::path outside = tmp.path() / "outside";
    put(outside, "manifest.toml", with_plugin("psx.two"));
    fs::create_directory_symlink(outside, root / "link");
    const fs::path file = put(tmp.path(), "plain.txt", "x");

    ModPluginAudit audit = mod_audit_registered_plugins(
        {root.string(), file.string(), (tmp.path() / "none").string()});
    // The two are the deeply nested manifest and the one under x. The unreadable one under z is
    // reported as an error and not counted.
    EXPECT_EQ(audit.manifests, 2u);
    // Declared ids are distinct: psx.one comes from both manifests but is listed once.
    EXPECT_EQ(audit.declared, std::vector<std::string>{"psx.one"});
    // psx.mark has no manifest either, yet it is not reported, in keeping with the id list that
    // leaves override marks out.
    EXPECT_EQ(audit.undeclared, std::vector<std::string>{"psx.two"});
    ASSERT_EQ(audit.errors.size(), 3u);
    // rfind with position 0 is a starts-with test. It fixes the path and leaves the wording of the
    // manifest error open. Errors follow the order of the roots, and a plain file and a missing
    // path get the same message.
    EXPECT_EQ(audit.errors[0].rfind(bad.string() + ": ", 0), 0u) << audit.errors[0];
    EXPECT_EQ(audit.errors[1], file.string() + ": not a directory");
    EXPECT_EQ(audit.errors[2], (tmp.path() / "none").string() + ": not a directory");
}

// Runs the real program as a child process, so the 15 registered ids are the program's own and
// nothing registered in this test process can affect them.
TEST(ModAuditProgram, VerdictAndExitStatus) {
    qvtest::TempDir tmp;
    const fs::path good = tmp.path() / "good" / "demo" / "1.0.0";
    fs::create_directories(good);
    // A valid manifest that declares no plugin. It raises the manifest count by one and the
    // declared count by none.
    std::ofstream(good / "manifest.toml") << manifest(11, "", kMain);
    const fs::path bad = tmp.path() / "bad";
    fs::create_directories(bad);
    std::ofstream(bad / "manifest.toml") << "format_version = 99\n";
    // head is matched only as the start of the output, so a row may stop early, as the one for the
    // bad folder does. The 13 manifests of the first row are the one in good plus twelve bundled;
    // adding a bundled package or a built-in plugin means updating these numbers. Giving no roots
    // is a failure too, because all 15 ids stay undeclared.
    struct Case {
        std::vector<std::string> roots;
        int code;
        std::string head, verdict;
    } cases[] = {
        // The packages that come with the program declare every built-in.
        {{(tmp.path() / "good").string(), (fs::path(QV_SOURCE_DIR) / "runtime" / "mods" / "bundled").string()},
         0,
         "13 manifest(s), 15 declared id(s), 15 registered id(s)",
         "PASS"},
        {{(tmp.path() / "good").string()}, 1, "1 manifest(s), 0 declared id(s), 15 registered id(s)", "FAIL"},
        {{}, 1, "0 manifest(s), 0 declared id(s), 15 registered id(s)", "FAIL"},
        {{bad.string()}, 1, "0 manifest(s)", "FAIL"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{QV_TOVALIN_EXE, "--audit-mod-plugins"};
        argv.insert(argv.end(), c.roots.begin(), c.roots.end());
        argv.push_back("--headless");
        auto r = qvtest::run_process(argv, {}, tmp.path());
        EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("mod plugin audit: " + c.head, 0), 0u) << r.out;
        // The verdict may stand anywhere in the output but must end its line.
        EXPECT_NE(r.out.find("mod plugin audit: " + c.verdict + "\n"), std::string::npos) << r.out;
    }
}

} // namespace
