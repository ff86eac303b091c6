// Admission of writes and overlays into a plan: duplicates dropped, guards
// and changed bytes compared only where they meet, and each refusal named by
// the exact byte it is about.
#include <string>
#include <vector>

#include "modpkg/mod_packages.h"
#include "support/test_support.h"

using namespace QuorvalenV4;

namespace {

using W = ModResolution::Write;
using O = ModResolution::Overlay;

// Builds a dense write, where `replace` lines up byte for byte with `expected` from `address` on.
// The feature is fixed to "f", so messages name the write as "a/f" or "b/f". `fields` is left
// untouched, and that is what separates this from `sparse`.
W plain(ModPatchTarget t, uint64_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace,
        const std::string &who) {
    W w;
    w.target = t;
    w.address = address;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    w.package = who;
    w.feature = "f";
    return w;
}

// Starts from `plain` with an empty `replace` and puts the changed bytes in `fields`, whose
// positions count from `address`. With address 0x100, four guard bytes and fields at 0 and 3, only
// 0x100 and 0x103 change, while 0x101 and 0x102 are merely guarded.
W sparse(ModPatchTarget t, uint64_t address, std::vector<uint8_t> expected,
         std::vector<W::Field> fields, const std::string &who) {
    W w = plain(t, address, std::move(expected), {}, who);
    w.fields = std::move(fields);
    return w;
}

// Carries no guard bytes, unlike a write; what it expects of the original is given only as a hash.
// The hash is compared when looking for duplicates, so two overlays with equal data but "e1" and
// "e2" are both kept.
O overlay(ModPatchTarget t, uint64_t offset, std::vector<uint8_t> data, const std::string &who,
          const std::string &expected_sha = "") {
    O o;
    o.target = t;
    o.offset = offset;
    o.data = std::move(data);
    o.expected_sha256 = expected_sha;
    o.package = who;
    o.feature = "f";
    return o;
}

constexpr auto kMain = ModPatchTarget::main_exe;
constexpr auto kRaw = ModPatchTarget::disc_raw;
constexpr auto kUser = ModPatchTarget::disc_user;

TEST(ModAdmission, WritesAndOverlaysMeetOnlyWhereTheyAgree) {
    struct Case {
        const char *what;
        std::vector<W> writes;  // admitted first, in order
        std::vector<O> overlays;
        // Sizes of the plan after all admissions. A dropped duplicate and a refused item both
        // lower them, so `error` is needed to tell the two apart.
        size_t writes_kept, overlays_kept;
        std::string error; // the only error, empty for none
        std::string code;
    };
    // Ranges in the messages exclude their end: writes at 0x10 {0,7,8} and 0x11 {7,9} agree on 7
    // at 0x11 and differ at 0x12, reported as 0x12-0x13. A guard is compared even where nothing
    // changes: {2,2} replaced by {2,2} at 0x930 is still refused, because the earlier write
    // expects 1 there.
    const std::vector<Case> cases = {
        {"the same write from two packages is kept once, silently",
         {plain(kRaw, 0x930, {1, 2}, {3, 4}, "a"), plain(kRaw, 0x930, {1, 2}, {3, 4}, "b")}, {}, 1, 0, "", ""},
        {"guards differing in one byte",
         {plain(kRaw, 0x92f, {9, 1}, {9, 5}, "a"), plain(kRaw, 0x930, {2, 2}, {2, 2}, "b")}, {}, 1, 0,
         "b/f has an incompatible guard at disc_raw:0x930-0x931 with a/f", "disc_raw:0x930-0x931"},
        {"two writes changing one byte differently collide at it",
         {plain(kUser, 0x10, {0, 0, 0}, {0, 7, 8}, "a"), plain(kUser, 0x11, {0, 0}, {7, 9}, "b")}, {}, 1, 0,
         "b/f collides at disc_user:0x12-0x13 with a/f", "disc_user:0x12-0x13"},
        {"the same byte changed to the same value is no conflict",
         {plain(kMain, 0, {0, 0}, {0, 7}, "a"), plain(kMain, 1, {0}, {7}, "b")}, {}, 2, 0, "", ""},
        {"a plain write in the gap of a sparse one",
         {sparse(kMain, 0x100, {1, 2, 3, 4}, {{0, {9}}, {3, {9}}}, "a"), plain(kMain, 0x101, {2, 3}, {5, 6}, "b")},
         {}, 2, 0, "", ""},
        {"a sparse duplicate needs equal fields",
         {sparse(kMain, 0x100, {1, 2}, {{0, {9}}}, "a"), sparse(kMain, 0x100, {1, 2}, {{0, {9}}}, "b"),
          sparse(kMain, 0x100, {1, 2}, {{1, {9}}}, "c")},
         {}, 2, 0, "", ""},
        {"targets never meet",
         {plain(kRaw, 0, {1}, {2}, "a"), plain(kUser, 0, {5}, {6}, "b")}, {overlay(kMain, 0, {3}, "c")}, 2, 1, "",
         ""},
        {"an overlay repeating a write's bytes and covering its guard",
         {sparse(kRaw, 4, {1, 2, 3}, {{1, {9}}}, "a")}, {overlay(kRaw, 0, {0, 0, 0, 0, 7, 9, 8}, "b")}, 1, 1, "",
         ""},
        {"an overlay differing from a write in one byte",
         {plain(kRaw, 4, {1, 2}, {5, 6}, "a")}, {overlay(kRaw, 3, {0, 5, 7}, "b")}, 1, 0,
         "b/f collides at disc_raw:0x5-0x6 with a/f", "disc_raw:0x5-0x6"},
        {"an overlay equal to an earlier one is dropped; other expected hash admitted",
         {}, {overlay(kUser, 8, {1, 2}, "a", "e1"), overlay(kUser, 8, {1, 2}, "b", "e1"),
              overlay(kUser, 8, {1, 2}, "c", "e2")}, 0, 2, "", ""},
        {"overlays that agree where they meet",
         {}, {overlay(kUser, 0, {1, 2, 3}, "a"), overlay(kUser, 2, {3, 4}, "b")}, 0, 2, "", ""},
        {"an overlay against an overlay",
         {}, {overlay(kUser, 0, {1, 2, 3}, "a"), overlay(kUser, 1, {2, 4}, "b")}, 0, 1,
         "b/f collides at disc_user:0x2-0x3 with a/f", "disc_user:0x2-0x3"},
        {"the first partner in plan order is named, not the first by position",
         {plain(kMain, 0x20, {5}, {6}, "a"), plain(kMain, 0x1f, {1, 5}, {1, 6}, "x"), plain(kMain, 0x20, {5}, {7}, "b")},
         {}, 2, 0, "b/f collides at main_exe:0x20-0x21 with a/f", "main_exe:0x20-0x21"},
        {"position zero", {}, {overlay(kRaw, 0, {1}, "a"), overlay(kRaw, 0, {2}, "b")}, 0, 1,
         "b/f collides at disc_raw:0x0-0x1 with a/f", "disc_raw:0x0-0x1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh plan for each case, since admission compares a newcomer with what the plan
        // already holds.
        ModResolution plan;
        ModPlanAdmission admission(plan);
        // Order matters: the item admitted earlier stays, and the later one is dropped or refused.
        // Return values are ignored here because the plan shows the outcome.
        for (const W &w : c.writes) admission.admit_write(w);
        for (const O &o : c.overlays) admission.admit_overlay(o);
        EXPECT_EQ(plan.writes.size(), c.writes_kept);
        EXPECT_EQ(plan.overlays.size(), c.overlays_kept);
        // Duplicates must be silent in both lists, not just in `errors`. The message reads
        // `errors[0]` only when the check fails, and then the list has an element.
        if (c.error.empty()) {
            EXPECT_TRUE(plan.errors.empty()) << plan.errors[0];
            EXPECT_TRUE(plan.diagnostics.empty());
            continue;
        }
        // These two stop the test on a mismatch, so `diagnostics[0]` below is never read from an
        // empty list.
        ASSERT_EQ(plan.errors, std::vector<std::string>{c.error});
        ASSERT_EQ(plan.diagnostics.size(), 1u);
        const auto &d = plan.diagnostics[0];
        EXPECT_EQ(d.message, c.error);
        EXPECT_EQ(d.code, c.code);
        // In the table's error cases the refused item belongs to "b" and the partner it met to
        // "a", also where "x" overlaps the same byte and starts at a lower address.
        EXPECT_EQ(d.package, "b");
        EXPECT_EQ(d.related_package, "a");
    }
    // The first kept write of a duplicate pair is the earlier one.
    ModResolution plan;
    ModPlanAdmission admission(plan);
    admission.admit_write(plain(kRaw, 0x930, {1}, {3}, "first"));
    // False here means "not added", not "in conflict": the table's first case shows that such a
    // pair leaves no error.
    EXPECT_FALSE(admission.admit_write(plain(kRaw, 0x930, {1}, {3}, "second")));
    EXPECT_EQ(plan.writes[0].package, "first");
}

} // namespace
