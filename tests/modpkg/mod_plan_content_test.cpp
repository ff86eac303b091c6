// Plans built from real mods folders with overlays, plugins, resources and
// derived discs, and resource preparation with preparers the test registers.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <string>

#include "modpkg/manifest_fixture.h"
#include "support/cd_image.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

using namespace modtest;

// Stands in both the manifests' target and the resolve calls. The two only have to be equal; no
// disc with this digest is needed.
const std::string kDisc(64, 'd');
const char kGame[] = "SLUS-00001";

// The root keys go before the target table because TOML assigns a key to the table header above
// it. Placed after the header, a key such as prepare would belong to the target instead of the
// package.
std::string package_text(const std::string &id, const std::string &body, const std::string &root_keys = "") {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" + root_keys +
           "\n[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kDisc + "\"\n" + body;
}
// A feature written with default_enabled takes part in a plan without any selection being made,
// which is why most tests here never switch one on.
std::string feature(const std::string &id, bool on = true) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n" + (on ? "default_enabled = true\n" : "");
}
// The digest is taken from the bytes argument and not from a file on disk, so the caller must
// write the same bytes as the payload.
std::string file_overlay(const std::string &feature_id, uint64_t offset, const std::string &file,
                         const std::string &bytes) {
    return "[[overlay]]\nfeature = \"" + feature_id + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
           "\nfile = \"" + file + "\"\nsha256 = \"" + fingerprint_text(bytes) + "\"\n";
}

class ModPlanContent : public ModRootTest {
protected:
    // Plugin registrations outlive a single test, so they are cleared on both sides; an id left
    // behind could make a later test find a plugin it never registered.
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
    // Writes installed/id/1.0.0, the version that package_text puts in the manifest. Calling it
    // again for the same id replaces the manifest but leaves other files in place, and the tests
    // scan again afterwards to see the change.
    fs::path put_package(const std::string &id, const std::string &body, const std::string &root_keys = "",
                         const std::vector<std::pair<std::string, std::string>> &files = {}) {
        const fs::path dir = root() / "installed" / id / "1.0.0";
        fs::create_directories(dir);
        for (const auto &[name, bytes] : files) {
            // A payload name may contain folders, so its parent is created first.
            fs::create_directories((dir / name).parent_path());
            std::ofstream(dir / name, std::ios::binary) << bytes;
        }
        std::ofstream(dir / "manifest.toml") << package_text(id, body, root_keys);
        return dir;
    }
    // Writing the same name again changes the bytes behind an unchanged path, so a selection
    // already made keeps pointing at the file.
    fs::path put_file(const std::string &name, const std::string &bytes) {
        fs::path p = tmp.path() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

TEST_F(ModPlanContent, OverlaysAgreeOrCollideAndPayloadsAreCheckedAgain) {
    // Package a covers bytes 0 to 3 with abcd. In b, cdef starts at 2, so bytes 2 and 3 are
    // written by both as cd, and the overlap is allowed because the values agree.
    put_package("a", feature("f") + file_overlay("f", 0, "p.bin", "abcd"), "", {{"p.bin", "abcd"}});
    // b repeats a's payload exactly (dropped) and overlaps it agreeing.
    put_package("b", feature("f") + file_overlay("f", 0, "p.bin", "abcd") + file_overlay("f", 2, "q.bin", "cdef"), "",
                {{"p.bin", "abcd"}, {"q.bin", "cdef"}});
    ModPackageManager m = scanned();
    ModResolution plan = m.resolve(kGame, "", kDisc);
    // The streamed message is evaluated only when the assertion fails, so errors[0] is not read
    // from an empty list on success.
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    // Three overlays were declared and b's identical copy of abcd is gone, which leaves a's at 0
    // and b's at 2.
    ASSERT_EQ(plan.overlays.size(), 2u);
    EXPECT_EQ(plan.overlays[0].package, "a");
    EXPECT_EQ(plan.overlays[1].offset, 2u);

    // One differing byte is refused, naming it.
    put_package("c", feature("f") + file_overlay("f", 3, "r.bin", "x"), "", {{"r.bin", "x"}});
    // c writes x at offset 3, where a has d. The range in the message is half open, so 0x3-0x4 is
    // one byte. b also holds d there, yet a single error is reported, against a.
    m = scanned();
    plan = m.resolve(kGame, "", kDisc);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"c/f collides at disc_user:0x3-0x4 with a/f"});
    EXPECT_TRUE(plan.overlays.empty());

    // A payload changed after installation.
    fs::remove_all(root() / "installed" / "c");
    m = scanned();
    // The rewrite comes after the scan, so only resolve can notice it. The length stays at four
    // bytes, which leaves the digest as the only difference.
    std::ofstream(root() / "installed" / "b" / "1.0.0" / "q.bin") << "cdeX";
    plan = m.resolve(kGame, "", kDisc);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"b/f: overlay payload changed after installation"});
}

TEST_F(ModPlanContent, PluginsMustBeRegistered) {
    // The callback does nothing, since these tests only ask whether the id is known when a plan is
    // built.
    ASSERT_TRUE(mod_register_vblank_plugin("cam.free", [] {}));
    put_package("p", feature("f") + feature("g") + "[[plugin]]\nfeature = \"f\"\nid = \"cam.free\"\n" +
                         "[[plugin]]\nfeature = \"f\"\nid = \"cam.free\"\n" +
                         "[[plugin]]\nfeature = \"f\"\nid = \"not.here\"\n");
    ModPackageManager m = scanned();
    ModResolution plan = m.resolve(kGame, "", kDisc);
    // The repeated cam.free adds no error of its own; the unknown id is the only complaint.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/f: trusted plugin is unavailable: not.here"});

    put_package("p", feature("f") + feature("g") + "[[plugin]]\nfeature = \"f\"\nid = \"cam.free\"\n" +
                         "[[plugin]]\nfeature = \"f\"\nid = \"cam.free\"\n");
    m = scanned();
    plan = m.resolve(kGame, "", kDisc);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    EXPECT_EQ(plan.plugins.size(), 1u); // the same id twice in one feature is one

    // Repeating an id inside one feature is harmless, but here two features of the same package
    // claim it, and that is a collision. Being in one package does not excuse it.
    put_package("p", feature("f") + feature("g") + "[[plugin]]\nfeature = \"f\"\nid = \"cam.free\"\n" +
                         "[[plugin]]\nfeature = \"g\"\nid = \"cam.free\"\n");
    m = scanned();
    plan = m.resolve(kGame, "", kDisc);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"p/g collides at plugin:cam.free with p/f"});
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    // The diagnostic's code is the same place name that the error text gives after "collides at".
    EXPECT_EQ(plan.diagnostics[0].code, "plugin:cam.free");
}

TEST_F(ModPlanContent, ResourcesAndResourceSlices) {
    // The slice starts at byte 4 and is 4 long, so it is 4567. It has its own digest in the
    // overlay, separate from the digest of the whole donor.
    const std::string donor_bytes = "0123456789abcdef";
    const std::string sha = fingerprint_text(donor_bytes);
    const std::string slice = "4567";
    const std::string body =
        feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"file\"\nsize = 16\n" +
        "sha256 = \"" + sha + "\"\nrequired = true\n" +
        "[[resource]]\nfeature = \"f\"\nid = \"extra\"\nlabel = \"Extra\"\n" +
        "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 100\nresource = \"donor\"\nresource_offset = 4\n" +
        "size = 4\nsha256 = \"" + fingerprint_text(slice) + "\"\nexpected_sha256 = \"" + std::string(64, 'e') + "\"\n";
    put_package("p", body);
    ModPackageManager m = scanned();
    ModResolution plan = m.resolve(kGame, "", kDisc);
    // Not selected: the slice fails with the loader's own reason, and the
    // required resource is missing.
    ASSERT_EQ(plan.errors.size(), 2u);
    // With no path chosen, the overlay's attempt to load the donor ends in a size mismatch, the
    // same text a missing file gives for this kind. Overlay errors come before resource errors in
    // the list.
    EXPECT_EQ(plan.errors[0], "p/f: donor file size does not match");
    EXPECT_EQ(plan.errors[1], "p/f: required resource not selected: donor");

    const fs::path donor = put_file("donor.bin", donor_bytes);
    // The selection is made on the manager that was already scanned, and the next resolve uses it
    // without another scan.
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "donor", donor));
    plan = m.resolve(kGame, "", kDisc);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.resources.size(), 1u); // the optional one without a path is absent
    ASSERT_EQ(plan.overlays.size(), 1u);
    EXPECT_EQ(std::string(plan.overlays[0].data.begin(), plan.overlays[0].data.end()), slice);
    // The resource keeps the whole donor, while the overlay holds only its four bytes.
    EXPECT_EQ(plan.resources[0].data->size(), 16u);

    // A donor that fails its digest: the resource's error, and the overlay
    // of the same package fails with the same loader text.
    put_file("donor.bin", "0123456789abcdeX");
    // Only the last byte differs, outside the slice at bytes 4 to 7. The overlay is refused all
    // the same, because the whole donor is verified before a slice is taken from it.
    plan = m.resolve(kGame, "", kDisc);
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: donor SHA-256 does not match",
                                                     "p/f: donor: donor SHA-256 does not match"}));
}

TEST_F(ModPlanContent, OneDonorIsLoadedOncePerResolve) {
    const std::string bytes = "shared donor bytes";
    const std::string body = feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\n" +
                             "format = \"file\"\nsize = " + std::to_string(bytes.size()) + "\nsha256 = \"" +
                             fingerprint_text(bytes) + "\"\n";
    put_package("p", body);
    put_package("q", body);
    ModPackageManager m = scanned();
    const fs::path donor = put_file("donor.bin", bytes);
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "donor", donor));
    // The extra dot spells the same file differently, so sharing must not depend on both packages
    // giving an identical path text.
    ASSERT_TRUE(m.set_feature_resource_path("q", "f", "donor", tmp.path() / "." / "donor.bin"));
    ModResolution plan = m.resolve(kGame, "", kDisc);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.resources.size(), 2u);
    EXPECT_EQ(plan.resources[0].data.get(), plan.resources[1].data.get()); // the same loaded bytes
    // Another resolve loads afresh.
    EXPECT_NE(m.resolve(kGame, "", kDisc).resources[0].data.get(), plan.resources[0].data.get());
}

TEST_F(ModPlanContent, PreviewSkipsPreparedMedia) {
    const std::string body =
        feature("f") + file_overlay("f", 0, "p.bin", "ab") +
        "[[resource]]\nfeature = \"f\"\nid = \"made\"\nlabel = \"Made\"\nformat = \"file\"\nsize = 4\nsha256 = \"" +
        std::string(64, 'a') + "\"\nrequired = true\n";
    // No preparer called maker is registered here, and neither resolve call reports that; looking
    // one up belongs to prepare_resources.
    put_package("p", body, "prepare = \"maker\"\n", {{"p.bin", "ab"}});
    ModPackageManager m = scanned();
    // The last argument asks for a preview. The required resource has no file yet, and a preview
    // passes over it instead of failing. The same call without the flag, at the end of the test,
    // reports it as not selected.
    ModResolution preview = m.resolve(kGame, "", kDisc, true);
    ASSERT_TRUE(preview.ok) << preview.errors[0];
    EXPECT_EQ(preview.overlays.size(), 1u); // the file overlay still counts
    EXPECT_TRUE(preview.resources.empty());
    EXPECT_EQ(m.resolve(kGame, "", kDisc).errors, std::vector<std::string>{"p/f: required resource not selected: made"});
}

TEST_F(ModPlanContent, AtMostOneDerivedDisc) {
    const fs::path dir = root() / "installed" / "legacy" / "1.0.0";
    fs::create_directories(dir);
    std::ofstream(dir / "patch.vcdiff") << "patch";
    const std::string sha = fingerprint_text("patch");
    std::string derived;
    for (int i = 0; i < 2; i++)
        derived += "[[derived_disc]]\npatch = \"patch.vcdiff\"\npatch_sha256 = \"" + sha +
                   "\"\noutput_size = 1000\noutput_sha256 = \"" + std::string(64, 'f') + "\"\n";
    // Written by hand because package_text always pins a disc digest, which this target leaves
    // out. The manifest has no feature, so the derived discs belong to the package itself.
    std::ofstream(dir / "manifest.toml") << "format_version = 11\nid = \"legacy\"\nversion = \"1.0.0\"\nname = \"l\"\n"
                                         << "\n[[target]]\ngame_id = \"SLUS-00001\"\n" << derived;
    ModPackageManager m = scanned();
    // With no feature to be on by default, the package is switched on through its own selection.
    m.selections["legacy"].enabled = true;
    ModResolution plan = m.resolve(kGame, "", kDisc);
    // Providers are counted per entry and not per package, so one package with two entries
    // conflicts with itself and is named twice.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"more than one derived-disc provider is active: legacy, legacy"});
}

// The peak resident size of this process, in MiB.
double peak_mib() {
    // Linux reports the value in kB. A line reading "VmHWM: 204800 kB" gives 200.0: the
    // six-character label is cut off, and stod skips the blanks and stops at the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    // Reached where the status file or the line is absent; the printed peak is then 0 and no check
    // depends on it.
    return 0;
}

// A 300 MB raw Mode-2 donor: a real volume descriptor, then filler sectors.
TEST_F(ModPlanContent, DISABLED_ResolveLoadsA300MBMode2Donor) {
    // GoogleTest skips a test with the DISABLED_ prefix unless disabled tests are asked for. The
    // division rounds down to 128424 sectors, which is 299998464 bytes of bodies.
    const uint32_t sectors = 300000000 / 2336;
    std::vector<uint8_t> user(2048, 0);
    const fs::path bin = tmp.path() / "big.bin";
    std::vector<uint8_t> bodies_hash_input;
    {
        std::ofstream out(bin, std::ios::binary);
        for (uint32_t s = 0; s < sectors; s++) {
            std::fill(user.begin(), user.end(), static_cast<uint8_t>(s));
            // Sector 16 holds the primary volume descriptor: type 1, the identifier CD001 and
            // version 1. The filler is cleared first so that the fields not set here are zero.
            if (s == 16) {
                std::fill(user.begin(), user.end(), 0);
                user[0] = 1;
                std::memcpy(user.data() + 1, "CD001", 5);
                user[6] = 1;
                // The volume size is stored twice, little-endian at 80 to 83 and big-endian at 84
                // to 87. For k = 0 the lowest byte goes to 80 and to 87, the two outer ends.
                for (int k = 0; k < 4; k++) {
                    user[80 + k] = static_cast<uint8_t>(sectors >> (8 * k));
                    user[87 - k] = static_cast<uint8_t>(sectors >> (8 * k));
                }
                // The block size 2048 is 0x0800, also stored in both orders: 00 08 at 128 and 08
                // 00 at 130. The zero halves are already there from the fill.
                user[129] = 0x08;
                user[130] = 0x08;
            }
            auto raw = qvtest::cd::mode2_form1_sector(s, user.data());
            out.write(reinterpret_cast<const char *>(raw.data()), 2352);
        }
    }
    qvtest::cd::write_text(tmp.path() / "big.cue", "FILE \"big.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The digest the manifest pins, computed here from the file's bytes.
    std::string sha;
    {
        std::ifstream in(bin, std::ios::binary);
        // This buffer is nearly 300 MB. The enclosing block frees it before the fork, so it does
        // not count in the child's measurement.
        std::vector<uint8_t> all(static_cast<size_t>(sectors) * 2336);
        std::vector<uint8_t> raw(2352);
        for (uint32_t s = 0; s < sectors; s++) {
            in.read(reinterpret_cast<char *>(raw.data()), 2352);
            // Skips sync and header and packs the 2336-byte bodies together, because that is the
            // form in which a psx-mode2 donor is sized and hashed.
            std::memcpy(all.data() + static_cast<size_t>(s) * 2336, raw.data() + 16, 2336);
        }
        sha = fingerprint_bytes(all);
    }
    put_package("p", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"psx-mode2\"\n" +
                         "size = " + std::to_string(static_cast<uint64_t>(sectors) * 2336) + "\nsha256 = \"" + sha + "\"\n");
    ModPackageManager m = scanned();
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "donor", tmp.path() / "big.cue"));
    // Measured in a child, whose peak holds only what resolve needs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const double before = peak_mib();
        auto t0 = std::chrono::steady_clock::now();
        ModResolution plan = m.resolve(kGame, "", kDisc);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("resolve with a %u-sector psx-mode2 donor: %s, %.2f s, peak %.0f MiB (%.0f MiB before)\n",
                    sectors, plan.ok ? "ok" : plan.errors[0].c_str(), seconds, peak_mib(), before);
        // Needed because _exit does not flush stdio, and the report would be lost when output is
        // buffered.
        std::fflush(stdout);
        // Leaves without running destructors or exit handlers, so the child neither removes the
        // temporary folder the parent still uses nor goes on with the test run. The exit code
        // carries the result.
        _exit(plan.ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, for instance for using too much memory, has no exit code and
    // must count as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class ModPrepare : public ModPlanContent {
protected:
    // The condition is appended last so that its keys fall into the table of the out resource. The
    // mode option defaults to 0, so with the condition present the output does not apply until
    // mode is set to 1.
    std::string body(bool conditional_output = false) const {
        return feature("f") +
               "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"integer\"\nmin = 0\nmax = 1\ndefault = 0\n" +
               "[[resource]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source\"\ninput_only = true\nrequired = true\n" +
               "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Output\"\nformat = \"file\"\nsize = 4\nsha256 = \"" +
               std::string(64, 'a') + "\"\nrequired = true\n" + (conditional_output ? "when_option = \"mode\"\nwhen_value = \"1\"\n" : "");
    }
};

TEST_F(ModPrepare, OutputsMustBeDeclaredCompleteAndAllAtOnce) {
    // Static so that the preparer, a lambda without captures, can reach them. The counter is set
    // to zero by hand because a static keeps its value if the test is repeated in one process.
    static int runs;
    static std::map<std::string, fs::path> give;
    runs = 0;
    ASSERT_TRUE(mod_register_media_preparer(
        "maker.test",
        [](const ModPrepareContext &ctx, std::map<std::string, fs::path> &outputs, std::string &) {
            runs++;
            EXPECT_EQ(ctx.inputs.count("src"), 1u);
            // Hands back whatever the current case prescribes and reports success, so a refusal in
            // the output cases comes from the manager's own checks.
            outputs = give;
            return true;
        },
        {}));
    put_package("p", body(), "prepare = \"maker.test\"\n");
    // p's output always applies and q's depends on mode. The same preparer result can therefore be
    // right for p and wrong for q in one call.
    put_package("q", body(true), "prepare = \"maker.test\"\n");
    ModPackageManager m = scanned();
    const fs::path src = put_file("src.bin", "s");
    ASSERT_TRUE(m.set_feature_resource_path("p", "f", "src", src));
    ASSERT_TRUE(m.set_feature_resource_path("q", "f", "src", src));
    const auto before = m.selections;

    // The first four cases pass no progress function. In the last, the callback returns false for
    // a text that starts with Preparing, which cancels before a preparer is run. The paths need
    // not exist for these checks.
    struct Case {
        const char *what;
        std::map<std::string, fs::path> outputs;
        std::function<bool(float, const std::string &)> progress;
        std::string error;
    } cases[] = {
        {"an undeclared output", {{"out", "/o"}, {"nothing", "/x"}}, {}, "preparer returned an undeclared or unverified output"},
        {"an input returned as output", {{"out", "/o"}, {"src", "/x"}}, {}, "preparer returned an undeclared or unverified output"},
        {"a required output left out", {}, {}, "p: preparer omitted Output"},
        // q's output applies only with mode 1: produced anyway, it is refused.
        {"an output whose conditions fail", {{"out", "/o"}}, {}, "preparer returned an undeclared or unverified output"},
        {"cancel before a preparer", {{"out", "/o"}}, [](float, const std::string &t) { return t.rfind("Preparing", 0) != 0; },
         "Preparation canceled."},
    };
    for (const Case &c : cases) {
        give = c.outputs;
        std::string error;
        EXPECT_FALSE(m.prepare_resources(kGame, "/disc.cue", "/imports", &error, false, c.progress)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(m.selections.size(), before.size()) << c.what;
        // In the case with failing conditions p's output was acceptable and only q's was refused,
        // yet p must not have it either. Results are stored for all packages or for none.
        EXPECT_EQ(m.feature_resource_path("p", "f", "out"), fs::path()) << c.what;
    }
    // Guards the cases above: had each failed before a preparer was called, their output checks
    // would not have been tested.
    EXPECT_GT(runs, 0);

    // With q's condition met nothing fails, and both outputs arrive together,
    // unless the last report cancels.
    ASSERT_TRUE(m.set_feature_option("q", "f", "mode", "1"));
    give = {{"out", "/made/out.bin"}};
    std::string error;
    const int runs_before = runs;
    // Cancels only at the verifying report, after the preparers have finished. The count below
    // shows that both ran, one for p and one for q, and still no path was stored.
    EXPECT_FALSE(m.prepare_resources(kGame, "/disc.cue", "/imports", &error, false,
                                     [](float, const std::string &t) { return t != "Verifying prepared content"; }));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(runs, runs_before + 2);
    EXPECT_EQ(m.feature_resource_path("p", "f", "out"), fs::path());
    ASSERT_TRUE(m.prepare_resources(kGame, "/disc.cue", "/imports", &error)) << error;
    EXPECT_EQ(m.feature_resource_path("p", "f", "out"), "/made/out.bin");
    EXPECT_EQ(m.feature_resource_path("q", "f", "out"), "/made/out.bin");

    // An empty secondary function fails with the package name alone.
    EXPECT_FALSE(m.prepare_resources(kGame, "/disc.cue", "/imports", &error, true));
    EXPECT_EQ(error, "p: ");
}

TEST_F(ModPrepare, UnregisteredPreparerRefuses) {
    put_package("p", body(), "prepare = \"nobody.here\"\n");
    ModPackageManager m = scanned();
    std::string error;
    // No source was selected either, although src is required, so the error shows that the missing
    // preparer is reported ahead of the missing input.
    EXPECT_FALSE(m.prepare_resources(kGame, "", "", &error));
    EXPECT_EQ(error, "p: media preparer is not installed");
    // Replaces the feature's default with a selection that turns it off. A package with no active
    // feature needs no preparer, so the same unregistered id no longer matters.
    m.selections["p"].features["f"] = {false, true, {}, {}};
    EXPECT_TRUE(m.prepare_resources(kGame, "", "", &error)) << error; // nothing on: nothing looked up
}

} // namespace
