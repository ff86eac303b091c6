// The mod snapshot registry and its "MSNP" blob against a committed plan
// of real packages, and the save-state scope of the plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mod_runtime_fixture.h"
#include "mods/mod_immediate.h"
#include "mods/mod_snapshot.h"

namespace {

using namespace modrttest;

// Two providers whose state is a few bytes each.
struct Provider {
    std::vector<uint8_t> state;
    std::vector<uint8_t> restored;
    // What the validate callback answers for a record: 1 accepts it, 0 refuses it.
    int validate_result = 1;
    uint32_t grow_after = 0; // size() calls after which the size grows
    uint32_t size_calls = 0;
};
// The callbacks receive no context pointer, so each provider's state is a global that its
// callbacks can name directly.
Provider g_a, g_b;

// Builds the callback table for one Provider. The lambdas capture nothing and reach their state
// through the template argument, so g_a and g_b each get their own set of plain function pointers.
template <Provider &P>
const PsxModSnapshotProvider *descriptor(uint32_t version = 1) {
    // Static, so the returned pointer stays valid after the call. There is one table per Provider:
    // a second call for the same one refills it, and a different version then replaces the first.
    static PsxModSnapshotProvider d;
    d = {version,
         [] {
             // Counting calls lets the size change midway through a capture. With three bytes of
             // state and grow_after 1, the first call answers 3 and later ones 4; grow_after 0
             // keeps the size steady.
             P.size_calls++;
             return static_cast<uint32_t>(P.state.size() + (P.grow_after && P.size_calls > P.grow_after ? 1 : 0));
         },
         [](void *dest, uint32_t size) {
             // A size other than the state's own is refused before the copy, so memcpy never reads
             // past the vector.
             if (size != P.state.size()) return 0;
             std::memcpy(dest, P.state.data(), size);
             return 1;
         },
         [](const void *, uint32_t) { return P.validate_result; },
         [](const void *data, uint32_t size) {
             const uint8_t *b = static_cast<const uint8_t *>(data);
             P.restored.assign(b, b + size);
         },
         nullptr};
    return &d;
}

// A blob written by hand: records of {version, name, data}.
struct Rec {
    uint32_t version;
    std::string name;
    std::vector<uint8_t> data;
};
// Appends v low byte first, whatever the host's byte order: 2 becomes 02 00 00 00.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Lays out a 16-byte header (magic, blob version, record count, a zero word), then the records
// with no padding. Each record is 12 bytes of version, name length and data length, then the name
// and the data. {1, "pa", {1, 2, 3}} takes 12 + 2 + 3 = 17 bytes. Order and duplicates are left as
// given, so a test can build blobs that must be refused.
std::vector<uint8_t> blob(const std::vector<Rec> &records, uint32_t version = 1) {
    std::vector<uint8_t> out = {'M', 'S', 'N', 'P'};
    put32(out, version);
    put32(out, static_cast<uint32_t>(records.size()));
    // The reserved word, at offset 12; a blob with anything but zero here is expected to be
    // refused.
    put32(out, 0);
    for (const Rec &r : records) {
        put32(out, r.version);
        put32(out, static_cast<uint32_t>(r.name.size()));
        put32(out, static_cast<uint32_t>(r.data.size()));
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}
int validate(const std::vector<uint8_t> &b) { return psx_mod_snapshot_validate(b.data(), static_cast<uint32_t>(b.size())); }

class ModSnapshot : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        psx_mod_snapshot_clear_for_tests();
        // The providers are globals and outlive a case, so call counts, restored bytes and a
        // changed validate_result have to be reset here.
        g_a = Provider{};
        g_a.state = {1, 2, 3};
        g_b = Provider{};
        g_b.state = {9};
    }
    void TearDown() override {
        psx_mod_snapshot_clear_for_tests();
        ModRuntimeTest::TearDown();
    }
    // A manifest whose package keeps its save states apart.
    static std::string isolated(std::string text) {
        // Replacing zero characters inserts the key ahead of the first [[target]] header. It has
        // to go there because a TOML key written after a table header belongs to that table. The
        // text must contain the header: without it find gives npos and replace throws.
        return text.replace(text.find("\n\n[[target]]"), 0, "\nsave_compatibility = \"isolated\"");
    }
    // Packages "pa" and "pb" (and "pc", installed but not selected)
    // committed.
    void commit(bool isolate = false) {
        for (const char *id : {"pa", "pb", "pc"}) {
            const std::string text = manifest(id, "", feature("f"));
            package(id, isolate ? isolated(text) : text);
        }
        select({"pa/f", "pb/f"});
        std::string why;
        ASSERT_TRUE(init({}, kGame, &why)) << why;
        ASSERT_TRUE(mod_runtime_commit({}, &why, true)) << why;
    }
};

// pb is registered before pa, so the expected order of the records cannot come from the order of
// registration.
TEST_F(ModSnapshot, ARoundTripHandsEachProviderItsBytes) {
    commit();
    ASSERT_EQ(psx_mod_register_snapshot_provider("pb", descriptor<g_b>()), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("pa", descriptor<g_a>()), 1);
    uint8_t *out = nullptr;
    size_t len = 0;
    ASSERT_EQ(psx_mod_snapshot_capture(&out, &len), 1);
    ASSERT_NE(out, nullptr);
    const std::vector<uint8_t> captured(out, out + len);
    // The captured buffer belongs to the caller and is released with free, so its bytes are copied
    // into a vector first.
    std::free(out);
    EXPECT_EQ(captured, blob({{1, "pa", {1, 2, 3}}, {1, "pb", {9}}})) << "records in name order";
    // The live state now differs from the captured one, so the restored bytes checked below can
    // only have come from the blob.
    g_a.state = {7, 7, 7};
    ASSERT_EQ(psx_mod_snapshot_read(captured.data(), static_cast<uint32_t>(captured.size())), 1);
    EXPECT_EQ(g_a.restored, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(g_b.restored, (std::vector<uint8_t>{9}));
    // A record the provider's own check refuses refuses the blob.
    g_b.validate_result = 0;
    EXPECT_EQ(validate(captured), 0);
}

TEST_F(ModSnapshot, ABlobIsCheckedWholeBeforeAnyProviderSeesIt) {
    commit();
    ASSERT_EQ(psx_mod_register_snapshot_provider("pa", descriptor<g_a>()), 1);
    // Registered at version 2 so that a pb record carrying version 1, otherwise well formed, can
    // be refused for its version alone.
    ASSERT_EQ(psx_mod_register_snapshot_provider("pb", descriptor<g_b>(2)), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("pc", descriptor<g_a>()), 1) << "installed, not in the plan";
    const Rec a{1, "pa", {1}}, b{2, "pb", {2}};
    std::vector<uint8_t> trailing = blob({a, b});
    trailing.push_back(0);
    std::vector<uint8_t> cut = blob({a, b});
    cut.pop_back();
    std::vector<uint8_t> reserved = blob({a, b});
    // Offset 12 is the fourth header word, after the magic, the blob version and the count.
    reserved[12] = 1;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int want;
    } cases[] = {
        {"a then b", blob({a, b}), 1},
        {"b then a", blob({b, a}), 0},
        {"a twice", blob({a, a, b}), 0},
        {"b missing", blob({a}), 0},
        {"an inactive package", blob({a, b, {1, "pc", {}}}), 0},
        {"an unregistered name", blob({a, b, {1, "pd", {}}}), 0},
        {"another version", blob({a, {1, "pb", {2}}}), 0},
        {"blob version 2", blob({a, b}, 2), 0},
        {"a byte after the last record", trailing, 0},
        {"the last byte missing", cut, 0},
        {"reserved word set", reserved, 0},
        {"no records", blob({}), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(validate(c.bytes), c.want) << c.what;
    g_a.restored.clear();
    // Both records are good by themselves and just their order is wrong, so a read that handed
    // records over while parsing would still reach pa.
    const std::vector<uint8_t> bad = blob({b, a});
    EXPECT_EQ(psx_mod_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
    EXPECT_TRUE(g_a.restored.empty()) << "a bad blob reaches no provider";
}

TEST_F(ModSnapshot, CaptureFailsWhenASizeChangesAndSkipsInactivePackages) {
    // Nothing active: no blob, and no cookie is expected.
    ASSERT_EQ(psx_mod_register_snapshot_provider("pa", descriptor<g_a>()), 1);
    // Both outputs start with junk, so the checks below show that a capture with nothing to save
    // succeeds and still sets them to null and zero.
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    size_t len = 5;
    EXPECT_EQ(psx_mod_snapshot_capture(&out, &len), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    // The registration made before the commit still counts: pa becomes active with the plan, and
    // the cookie is no longer zero.
    commit();
    const uint32_t cookie = psx_mod_snapshot_layout_cookie();
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(cookie ^ 1u), 0);
    // From its second size call on, pa reports 4 bytes while its state holds 3. Calls made earlier
    // in this case count too, but the capture fails either way, since the write callback refuses a
    // size of 4.
    g_a.grow_after = 1;
    EXPECT_EQ(psx_mod_snapshot_capture(&out, &len), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ModSnapshot, GuardsVetoAndVersionedGuardsWidenTheCookie) {
    commit();
    // Static, so the guard's lambda can read it without a capture and still convert to a plain
    // function pointer.
    static int ready = 1;
    ASSERT_EQ(psx_mod_register_snapshot_provider("pa", descriptor<g_a>()), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("pb", [] { return ready; }, 3, [](const void *, uint32_t) { return 1; }),
              1);
    EXPECT_EQ(psx_mod_snapshot_ready(), 1);
    // A guard that is not ready stops the capture itself as well as the readiness query.
    ready = 0;
    EXPECT_EQ(psx_mod_snapshot_ready(), 0);
    uint8_t *out = nullptr;
    size_t len = 0;
    EXPECT_EQ(psx_mod_snapshot_capture(&out, &len), 0);
    ready = 1;
    // The guard's record is taken by its own check; the provider's cookie
    // alone and the one with the guard both match.
    EXPECT_EQ(validate(blob({{1, "pa", {1, 2, 3}}, {3, "pb", {}}})), 1);
    const uint32_t alone = psx_mod_snapshot_layout_cookie();
    ASSERT_EQ(psx_mod_snapshot_capture(&out, &len), 1);
    std::free(out);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(alone), 1);
    // Matching may accept more than one cookie, so two altered values are tried as well; the sum
    // stays 0 only when both are refused.
    int matched = 0;
    for (uint32_t c : {alone ^ 0x1234u, alone ^ 0x80000000u}) matched += psx_mod_snapshot_layout_cookie_matches(c);
    EXPECT_EQ(matched, 0);
}

TEST_F(ModSnapshot, RegistrationRules) {
    const PsxModSnapshotProvider *ok = descriptor<g_a>();
    // A dot is refused at either end of a name but accepted inside one, as "dup.a" below shows.
    for (const char *bad : {"Upper", "a b", ".lead", "trail.", "", "x/y"})
        EXPECT_EQ(psx_mod_register_snapshot_provider(bad, ok), 0) << bad;
    // The longest accepted name is 96 characters; 97 is one too many.
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(97, 'a').c_str(), ok), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(96, 'a').c_str(), ok), 1);
    EXPECT_EQ(psx_mod_register_snapshot_provider("v0", descriptor<g_b>(0)), 0) << "version 0";
    EXPECT_EQ(psx_mod_register_snapshot_provider("dup.a", ok), 1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("dup.a", nullptr, 0, nullptr), 0) << "one list for both";
    auto check = [](const void *, uint32_t) { return 1; };
    // Version and check come as a pair: (1, none) and (0, check) are both refused, while (0, none)
    // is accepted for g9 below.
    EXPECT_EQ(psx_mod_register_snapshot_guard("g.x", nullptr, 1, nullptr), 0) << "a version needs its check";
    EXPECT_EQ(psx_mod_register_snapshot_guard("g.y", nullptr, 0, check), 0) << "and the reverse";
    // Fills all eight places for versioned guards. The refused g.x and g.y took none of them, and
    // g9, having no version, is still accepted once they are full.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(psx_mod_register_snapshot_guard(("g" + std::to_string(i)).c_str(), nullptr, 1, check), 1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g8", nullptr, 1, check), 0) << "a ninth versioned guard";
    EXPECT_EQ(psx_mod_register_snapshot_guard("g9", nullptr, 0, nullptr), 1);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("o", nullptr), 0);
}

// Observers get no context pointer either, so they count in a global, which the test sets to zero
// just before notifying.
int g_observed = 0;
void observe(const void *, uint32_t) { g_observed++; }

TEST_F(ModSnapshot, ObserversOfActivePackagesRunOncePerFunction) {
    commit();
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("pa", observe), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("pb", observe), 1);
    // Adding 100 keeps the possible mistakes apart: 1 is right, 2 would mean observe ran once per
    // package, and 101 that the inactive pc was called.
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("pc", [](const void *, uint32_t) { g_observed += 100; }), 1);
    const uint8_t image[4] = {};
    g_observed = 0;
    psx_mod_snapshot_notify_loaded(image, sizeof image);
    EXPECT_EQ(g_observed, 1) << "the same function once; the inactive package's not at all";
    // An image of zero bytes notifies no one, so the count stays at 1.
    psx_mod_snapshot_notify_loaded(image, 0);
    EXPECT_EQ(g_observed, 1);
}

TEST_F(ModSnapshot, TheSaveStateScopeFollowsThePlan) {
    // The scope starts as "x", so the empty string expected below has to be written by the call
    // and is not just left over.
    std::string scope = "x", error;
    // A run without a mods folder has the stock scope.
    modrt::state().initialised = false;
    modrt::state().catalogue.root.clear();
    EXPECT_TRUE(mod_runtime_savestate_scope(&scope, &error));
    EXPECT_EQ(scope, "");
    // Initialised but not yet committed: the call fails with an error and does not fall back to
    // the stock scope.
    ASSERT_TRUE(init());
    EXPECT_FALSE(mod_runtime_savestate_scope(&scope, &error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");
    // Shared packages keep the stock files.
    commit();
    EXPECT_TRUE(mod_runtime_savestate_scope(&scope, &error)) << error;
    EXPECT_EQ(scope, "");
    // An isolated package scopes the states by the plan's fingerprint.
    commit(true);
    ASSERT_TRUE(mod_runtime_savestate_scope(&scope, &error)) << error;
    EXPECT_EQ(scope, mods().committed.fingerprint);
    EXPECT_EQ(scope.size(), 64u);
    // Live immediates name their selectors in the scope.
    const PsxModImmediateSite site = {0x80010000u, 0x24620005u, 5, 1, {7}};
    psx_mod_immediate_set_sites(&site, 1);
    psx_mod_immediate_begin_session(0);
    psx_mod_immediate_begin_activation();
    // The selector is set between the begin and end of the activation, and the scope is read once
    // the activation has ended.
    ASSERT_EQ(psx_mod_set_immediate_selector(5, 1), 1);
    psx_mod_immediate_end_activation();
    std::string selected;
    ASSERT_TRUE(mod_runtime_savestate_scope(&selected, &error));
    EXPECT_EQ(selected.size(), 64u);
    // The selectors do not lengthen the scope: it is another 64-character value, different from
    // the plan's fingerprint.
    EXPECT_NE(selected, scope);
    // The site is a local of this test, so the table is emptied before it goes away, and the last
    // part below runs without immediates.
    psx_mod_immediate_set_sites(nullptr, 0);
    psx_mod_immediate_reset();
    // An isolated plan with a resource of no known digest has no scope.
    const fs::path data = tmp.write("data.bin", std::vector<uint8_t>{1, 2});
    package("pa", isolated(manifest("pa", "", feature("f") +
                                                  "\n[[resource]]\nfeature = \"f\"\nid = \"data\"\nlabel = \"D\"\n")));
    select({"pa/f"}, "[feature.resources]\ndata = \"" + data.string() + "\"\n");
    ASSERT_TRUE(init());
    // The commit itself succeeds with such a resource; it is the scope query afterwards that
    // refuses.
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    EXPECT_FALSE(mod_runtime_savestate_scope(&scope, &error));
    EXPECT_EQ(error, "Isolated save states require a verified content plan");
}

} // namespace
