// From the stored selection to a content plan: feature requirements inside a
// package and across packages (the effective selections), the admission of
// writes and overlays into a plan, resolution, and the canonical plan text
// whose digest is the plan's fingerprint.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "modpkg/mod_packages.h"

namespace QuorvalenV4 {

namespace {

// Hands back a reference, not a copy, so a caller that replaces entries of the map has to fetch it
// again. The effective_selections loop does that for every requirement it looks at.
const ModSelection &selection_in(const std::map<std::string, ModSelection> &map,
                                 const std::string &id) {
    return mod_selection_or_empty(map, id);
}

// Creates the feature's entry when there is none and leaves its option values alone. enabled_set
// marks the switch as explicit: canonical_resolution lets enabled override the feature's default
// only when that flag is set, so one must not be written without the other.
void switch_feature(ModSelection &selection, const std::string &feature_id, bool on) {
    ModFeatureSelection &entry = selection.features[feature_id];
    entry.enabled = on;
    entry.enabled_set = true;
}

} // namespace

// ---- Requirements inside one package ----

// Walked with an explicit stack: a manifest from a download decides how long
// a chain of requirements is, and must not decide how deep the call stack
// goes. Each frame is one feature of the chain and the index of the next
// constraint to look at.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection,
                                const std::string &feature_id, std::set<std::string> &visiting,
                                std::string *error) {
    // The starting feature is not switched on here; the caller does that, and only the features it
    // needs are changed. A feature already in `visiting` counts as satisfied, which is what ends a
    // circular chain such as A needs B, B needs A.
    if (!visiting.insert(feature_id).second) return true;
    struct Frame {
        std::string feature;
        size_t next = 0;
    };
    std::vector<Frame> chain{{feature_id, 0}};
    while (!chain.empty()) {
        // This reference dies when the push_back at the end of the loop body makes the vector
        // grow. The push therefore has to stay the last step, and nothing may read `frame` after
        // it.
        Frame &frame = chain.back();
        const ModConstraint *constraint = nullptr;
        while (frame.next < package.constraints.size()) {
            // The index moves on before the test, so when the chain above this frame has been
            // popped, the scan resumes behind the constraint already handled instead of finding it
            // again.
            const ModConstraint &c = package.constraints[frame.next++];
            if (c.kind == ModConstraintKind::requires_feature && c.feature == frame.feature) {
                constraint = &c;
                break;
            }
        }
        // No constraint is left for this feature, so its part of the chain is complete. Taking it
        // out of `visiting` keeps that set equal to the current chain plus whatever the caller put
        // there; a feature reached by two separate paths is simply walked twice.
        if (!constraint) {
            visiting.erase(frame.feature);
            chain.pop_back();
            continue;
        }
        const ModFeature *required = find_feature(package, constraint->requires_feature);
        // An implicit feature cannot be the object of a requirement. On failure the switches made
        // so far stay in `selection`, so a caller that must not keep half a change passes a copy,
        // as effective_selections does. Only this walk's own entries are taken back out of
        // `visiting`.
        if (!required || required->implicit) {
            if (error) *error = frame.feature + ": has an invalid feature requirement";
            for (const Frame &f : chain) visiting.erase(f.feature);
            return false;
        }
        // The switch and the option value are written even if the feature is already on the chain
        // or already enabled. A required value replaces the one held before, and if two
        // constraints ask for different values of the same option, the one walked last stands.
        switch_feature(selection, required->id, true);
        if (!constraint->requires_option.empty())
            selection.features[required->id].values[constraint->requires_option] =
                constraint->requires_value;
        if (visiting.insert(required->id).second) chain.push_back({required->id, 0});
    }
    return true;
}

// Works in the opposite direction to apply_feature_requirements: instead of switching on what is
// needed, it switches off the features whose needs are not met. Passes repeat until one changes
// nothing, because switching off B can break a constraint of A that was checked earlier in the
// same pass. Features are only ever switched off here, so the passes run out.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint &constraint : package.constraints) {
            if (constraint.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature *owner = find_feature(package, constraint.feature);
            // Implicit features have no switch of their own in the features map; their state is
            // the selection's own `enabled`, as canonical_resolution reads it. Switching one off
            // here would write an entry that does not govern it.
            if (!owner || owner->implicit) continue;
            if (is_feature_enabled(package, selection, *owner) &&
                !runtime_constraint_satisfied(package, selection, constraint)) {
                switch_feature(selection, owner->id, false);
                changed = true;
            }
        }
    }
}

// ---- Requirements across packages ----

std::map<std::string, ModSelection>
ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit,
                                        std::vector<ModResolution::Diagnostic> *diagnostics,
                                        std::vector<std::string> *errors) const {
    // Works on a copy, so the stored selections stay as they are and the implied switches live
    // only in the returned map. A package gets an entry here only if it had a stored one or
    // another package's requirement switched something on in it.
    std::map<std::string, ModSelection> result = selections;
    // Holds the requirements already dealt with, across all passes. It keeps a refusal from being
    // reported again on each pass, and it bounds the outer loop, since a requirement can set
    // `switched` at most once.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
    for (bool switched = true; switched;) {
        switched = false;
        for (const auto &[package_id, versions] : catalog) {
            const ModPackage *package =
                find_selected(catalog, package_id, selection_in(result, package_id));
            if (!package) continue;
            for (const ModFeatureRequirement &r : package->requirements) {
                // Looked up afresh for each requirement, because an earlier one in this loop may
                // have replaced this package's entry in `result` or created its first one.
                const ModSelection &own = selection_in(result, package_id);
                const ModFeature *owner = find_feature(*package, r.feature);
                if (!owner || !is_feature_enabled(*package, own, *owner)) continue;
                if (!conditions_match(*package, own, r.feature, r.conditions)) continue;
                // Marked as seen only after the owner and its conditions have been found to hold.
                // A requirement whose owner is still off is left unmarked, so a later pass can
                // take it up once another package has switched that owner on.
                if (!seen.emplace(package_id, r.feature, r.package, r.requires_feature).second)
                    continue;

                // Both outputs are optional: feature_implicitly_enabled passes neither. For
                // feature x of package a needing y of package b, the message starts "a/x requires
                // b/y, but " and the diagnostic's position is "requirement:b/y", which is not an
                // address as in the collision diagnostics.
                auto report = [&](const std::string &reason) {
                    std::string message = package_id + "/" + r.feature + " requires " + r.package +
                                          "/" + r.requires_feature + ", but " + reason;
                    if (errors) errors->push_back(message);
                    if (diagnostics)
                        diagnostics->push_back({message, "requirement:" + r.package + "/" +
                                                             r.requires_feature,
                                                package_id, r.feature, r.package,
                                                r.requires_feature});
                };
                auto entry = catalog.find(r.package);
                if (entry == catalog.end() || entry->second.empty()) {
                    report("package " + r.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModSelection &theirs = selection_in(result, r.package);
                const ModPackage *required = find_selected(catalog, r.package, theirs);
                if (!required) {
                    report("the selected version of " + r.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(required->version, r.version)) {
                    report(r.package + " " + required->version + " does not satisfy " + r.version);
                    continue;
                }
                const ModFeature *feature = find_feature(*required, r.requires_feature);
                if (!feature || feature->implicit) {
                    report(r.package + " " + required->version + " has no feature " +
                           r.requires_feature);
                    continue;
                }
                // Nothing to add, and no ImplicitFeature is recorded: a feature that was already
                // on does not count as switched on by a requirement.
                if (is_feature_enabled(*required, theirs, *feature)) continue;
                // The switches go into a copy that is stored only when the whole chain inside the
                // required package succeeds, so a failed chain leaves `result` as it was.
                ModSelection copy = theirs;
                switch_feature(copy, feature->id, true);
                std::set<std::string> visiting;
                std::string reason;
                if (!apply_feature_requirements(*required, copy, feature->id, visiting, &reason)) {
                    report(reason);
                    continue;
                }
                // `theirs` may refer into `result`: it is not used past here.
                result[r.package] = std::move(copy);
                // Records the feature named by the requirement and who asked for it, not the
                // further features that its in-package chain switched on. Another pass is due
                // afterwards, since any newly enabled feature may bring requirements of its own,
                // possibly in a package this pass has already gone by.
                if (implicit) implicit->push_back({r.package, feature->id, package_id, r.feature});
                switched = true;
            }
        }
    }
    return result;
}

// Answers from the stored selections alone, without the switches that effective_selections adds.
// An unknown package or feature counts as off.
bool ModPackageManager::feature_enabled(const std::string &package_id,
                                        const std::string &feature_id) const {
    const ModPackage *package = selected_package(package_id);
    if (!package) return false;
    const ModFeature *feature = find_feature(*package, feature_id);
    return feature && is_feature_enabled(*package, selection_in(selections, package_id), *feature);
}

// A feature that is on in the stored selections is not implicit, even if another package also
// requires it. Otherwise the whole set of effective selections is computed anew on each call,
// which matters to a caller that asks in a loop.
bool ModPackageManager::feature_implicitly_enabled(const std::string &package_id,
                                                   const std::string &feature_id) const {
    if (feature_enabled(package_id, feature_id)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit);
    for (const auto &entry : implicit)
        if (entry.package == package_id && entry.feature == feature_id) return true;
    return false;
}

// ---- Admission into a plan ----

const char *mod_target_name(ModPatchTarget target) {
    // These names appear in error positions and in the canonical plan text, so changing one
    // changes the fingerprint of plans that write to that target. A value outside the enumeration
    // falls through to main_exe.
    switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    case ModPatchTarget::disc_user: return "disc_user";
    }
    return "main_exe";
}

// The range is half-open: the single byte at 0x800 of the executable reads "main_exe:0x800-0x801".
// The longest text is 47 characters, a nine-letter name plus two numbers of sixteen digits with
// their prefixes and separators, so the buffer does not cut it short.
std::string mod_position_text(ModPatchTarget target, uint64_t begin, uint64_t end) {
    char text[64];
    std::snprintf(text, sizeof text, "%s:0x%" PRIx64 "-0x%" PRIx64, mod_target_name(target), begin,
                  end);
    return text;
}

namespace {

// Borrows the bytes of a write and owns nothing. The views are handed to visitors for the length
// of one call and must not outlive the write or a change to its vectors.
struct ByteView {
    const uint8_t *data;
    size_t size;
};

// Calls visit(first position, guard bytes, new bytes) for every span of
// bytes the write changes, in span order.
template <typename Visit> void for_each_owned_span(const ModResolution::Write &w, Visit visit) {
    // A write without fields owns its whole replacement as one span. The guard view takes its
    // length from `replace`, so this relies on both being equally long, which valid_write checks
    // before resolve admits anything. For a sparse write at 0x100, a field of two bytes at offset
    // 4 gives the span 0x104 to 0x106, with its guard taken from the same offset.
    if (w.fields.empty()) {
        visit(w.address, ByteView{w.expected.data(), w.replace.size()},
              ByteView{w.replace.data(), w.replace.size()});
        return;
    }
    for (const auto &field : w.fields)
        visit(w.address + field.offset,
              ByteView{w.expected.data() + field.offset, field.bytes.size()},
              ByteView{field.bytes.data(), field.bytes.size()});
}

// Target and owner are not compared. The target is already equal because admit_write only looks at
// writes on the same one, and the owner is left out on purpose of the result: two packages asking
// for the identical change count as one write.
bool same_write(const ModResolution::Write &a, const ModResolution::Write &b) {
    if (a.address != b.address || a.expected != b.expected || a.replace != b.replace ||
        a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); i++)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes)
            return false;
    return true;
}

// The first position where two writes' owned spans meet and disagree in the
// guard or the new byte: the admitted write's spans outermost, ascending
// positions innermost.
bool write_overlap_mismatch(const ModResolution::Write &admitted,
                            const ModResolution::Write &newcomer, uint64_t *position) {
    // A return inside the visitor ends one span, not the walk, so the flag makes the remaining
    // visits do nothing and keeps the first position. `*position` is written only when the result
    // is true.
    bool found = false;
    for_each_owned_span(admitted, [&](uint64_t a0, ByteView ag, ByteView an) {
        for_each_owned_span(newcomer, [&](uint64_t b0, ByteView bg, ByteView bn) {
            if (found) return;
            // The positions both spans cover. Spans 0x10 to 0x14 and 0x12 to 0x18 give lo 0x12 and
            // hi 0x14, so two bytes are compared; spans that merely touch give lo equal to hi and
            // are skipped.
            const uint64_t lo = std::max(a0, b0);
            const uint64_t hi = std::min(a0 + an.size, b0 + bn.size);
            if (lo >= hi) return;
            for (uint64_t p = lo; p < hi; p++)
                if (ag.data[p - a0] != bg.data[p - b0] || an.data[p - a0] != bn.data[p - b0]) {
                    *position = p;
                    found = true;
                    return;
                }
        });
    });
    return found;
}

// `verb` brings its own spaces on both sides. The message is copied into the errors first and
// moved into the diagnostic afterwards; the order cannot be swapped. The entry in plan.errors is
// what makes resolve fail the plan, the diagnostic carries the same facts in separate parts.
void refuse(ModResolution &plan, const std::string &package, const std::string &feature,
            const char *verb, const std::string &position, const std::string &other_package,
            const std::string &other_feature) {
    std::string message = package + "/" + feature + verb + position + " with " + other_package +
                          "/" + other_feature;
    plan.errors.push_back(message);
    plan.diagnostics.push_back(
        {std::move(message), position, package, feature, other_package, other_feature});
}

} // namespace

// Writes already in the plan are indexed as they stand and not checked against each other. The
// object keeps a reference to the plan, which has to outlive it.
ModPlanAdmission::ModPlanAdmission(ModResolution &plan) : plan_(plan) {
    for (size_t i = 0; i < plan_.writes.size(); i++) index_write(i);
}

// The index stores positions in plan_.writes rather than pointers, so growth of the vector does no
// harm, but removing or reordering writes while this object is in use would. `longest` is the
// greatest guard length on the target and only grows; writes_meeting depends on it.
void ModPlanAdmission::index_write(size_t at) {
    const ModResolution::Write &w = plan_.writes[at];
    TargetIndex &index = index_[static_cast<size_t>(w.target)];
    index.by_start.emplace(w.address, at);
    index.longest = std::max<uint64_t>(index.longest, w.expected.size());
}

// Plan indices, ascending, of the writes whose guard range meets
// [begin, end). Owned spans lie inside guards, so no other write can matter.
std::vector<size_t> ModPlanAdmission::writes_meeting(ModPatchTarget target, uint64_t begin,
                                                     uint64_t end) const {
    const TargetIndex &index = index_[static_cast<size_t>(target)];
    std::vector<size_t> found;
    // A guard that starts before `begin` can reach it only if it is longer than the distance, so
    // the scan can start `longest` bytes earlier. With begin 0x100 and longest 0x20 it starts at
    // 0xe0. The test inside the loop then drops guards that end at or before `begin`. Near the
    // start of the target the subtraction would wrap, hence the zero.
    const uint64_t from = begin > index.longest ? begin - index.longest : 0;
    for (auto it = index.by_start.lower_bound(from); it != index.by_start.end() && it->first < end;
         ++it) {
        const ModResolution::Write &w = plan_.writes[it->second];
        if (w.address + w.expected.size() > begin) found.push_back(it->second);
    }
    // The index yields address order. Plan order is restored so that, among several conflicts, the
    // one with the earliest admitted write is reported.
    std::sort(found.begin(), found.end());
    return found;
}

// True means the write was added. False covers two cases: an exact duplicate, dropped without an
// error, and a refusal, which refuse() has recorded in the plan. Overlapping writes are both kept
// when their guards agree on every shared byte and their new bytes agree wherever both own a byte.
bool ModPlanAdmission::admit_write(ModResolution::Write w) {
    for (size_t at : writes_meeting(w.target, w.address, w.address + w.expected.size())) {
        const ModResolution::Write &e = plan_.writes[at];
        if (same_write(e, w)) return false;
        const uint64_t lo = std::max(e.address, w.address);
        const uint64_t hi = std::min(e.address + e.expected.size(), w.address + w.expected.size());
        // Both guards describe the same bytes before patching, so they cannot both hold if they
        // differ anywhere, even at bytes neither write changes. With an admitted guard of 8 bytes
        // at 0x100 and a new one at 0x104, bytes 4 to 7 of the first are compared with bytes 0 to
        // 3 of the second.
        for (uint64_t p = lo; p < hi; p++)
            if (e.expected[p - e.address] != w.expected[p - w.address]) {
                refuse(plan_, w.package, w.feature, " has an incompatible guard at ",
                       mod_position_text(w.target, p, p + 1), e.package, e.feature);
                return false;
            }
        uint64_t p = 0;
        // The guards are known to agree at this point, so a mismatch found here is one of new
        // bytes, which is why the message speaks of a collision.
        if (write_overlap_mismatch(e, w, &p)) {
            refuse(plan_, w.package, w.feature, " collides at ", mod_position_text(w.target, p, p + 1),
                   e.package, e.feature);
            return false;
        }
    }
    // Comes after the loop because growing the vector would invalidate the reference `e`. The
    // write has to be in the vector before index_write reads it back by position.
    plan_.writes.push_back(std::move(w));
    index_write(plan_.writes.size() - 1);
    return true;
}

// An overlay is compared with the bytes a write changes, not with the rest of its guard.
// admit_write looks only at other writes, so a pair of a write and an overlay is checked only if
// the write went in first. As with writes, false means either a refusal or a silent duplicate.
bool ModPlanAdmission::admit_overlay(ModResolution::Overlay o) {
    const uint64_t o_end = o.offset + o.data.size();
    for (size_t at : writes_meeting(o.target, o.offset, o_end)) {
        const ModResolution::Write &w = plan_.writes[at];
        bool refused = false;
        for_each_owned_span(w, [&](uint64_t s0, ByteView, ByteView bytes) {
            if (refused) return;
            const uint64_t lo = std::max(s0, o.offset);
            const uint64_t hi = std::min(s0 + bytes.size, o_end);
            for (uint64_t p = lo; p < hi; p++)
                if (o.data[p - o.offset] != bytes.data[p - s0]) {
                    refuse(plan_, o.package, o.feature, " collides at ",
                           mod_position_text(o.target, p, p + 1), w.package, w.feature);
                    refused = true;
                    return;
                }
        });
        if (refused) return false;
    }
    // Overlays have no index, so each new one is compared with all admitted ones on its target. An
    // equal overlay is dropped quietly; one that overlaps with the same bytes but differs in range
    // or expected digest is added as well.
    for (const ModResolution::Overlay &k : plan_.overlays) {
        if (k.target != o.target) continue;
        if (k.offset == o.offset && k.data == o.data && k.expected_sha256 == o.expected_sha256)
            return false;
        const uint64_t lo = std::max(k.offset, o.offset);
        const uint64_t hi = std::min(k.offset + k.data.size(), o_end);
        for (uint64_t p = lo; p < hi; p++)
            if (o.data[p - o.offset] != k.data[p - k.offset]) {
                refuse(plan_, o.package, o.feature, " collides at ",
                       mod_position_text(o.target, p, p + 1), k.package, k.feature);
                return false;
            }
    }
    plan_.overlays.push_back(std::move(o));
    return true;
}

// ---- Resolution ----

namespace {

using PackagePtr = std::shared_ptr<const ModPackage>;

bool integer_condition_holds(int64_t value, ModIntegerPredicateOp op, int64_t operand) {
    switch (op) {
    case ModIntegerPredicateOp::eq: return value == operand;
    case ModIntegerPredicateOp::ne: return value != operand;
    case ModIntegerPredicateOp::lt: return value < operand;
    case ModIntegerPredicateOp::le: return value <= operand;
    case ModIntegerPredicateOp::gt: return value > operand;
    case ModIntegerPredicateOp::ge: return value >= operand;
    }
    return false;
}

// A feature id the package does not know counts as off, so an item that names one is left out
// instead of raising an error.
bool feature_on(const ModPackage &package, const ModSelection &selection,
                const std::string &feature_id) {
    const ModFeature *feature = find_feature(package, feature_id);
    return feature && is_feature_enabled(package, selection, *feature);
}

bool item_applies(const ModPackage &package, const ModSelection &selection,
                  const std::string &feature_id, const ModConditions &conditions) {
    return feature_on(package, selection, feature_id) &&
           conditions_match(package, selection, feature_id, conditions);
}

// An option's text plus the addend, inside the encoding's range.
bool encoded_value(const std::string &text, int64_t addend, ModValueEncoding encoding,
                   uint64_t *out) {
    // `*out` is set only on success. The sum must be neither negative nor above the encoding's
    // maximum: with a maximum of 255, text "250" and addend 10 give 260 and fail, while addend 5
    // gives 255 and passes. The signed addition is checked for overflow before the sum is used.
    int64_t value = 0;
    if (!parse_canonical_int64(text, &value)) return false;
    int64_t sum = 0;
    if (__builtin_add_overflow(value, addend, &sum) || sum < 0) return false;
    if (static_cast<uint64_t>(sum) > mod_encoding_max(encoding)) return false;
    *out = static_cast<uint64_t>(sum);
    return true;
}

// The LUI/ORI pair carries the upper half in the first instruction's
// immediate and the lower half in the second's, both little-endian.
void lui_ori_halves(uint64_t value, std::vector<uint8_t> *upper, std::vector<uint8_t> *lower) {
    *upper = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    *lower = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// 0x1234 with width 2 becomes 34 12, and with width 4 it becomes 34 12 00 00. Higher bytes than
// the width holds are dropped without notice, so callers bring the value through encoded_value
// first.
std::vector<uint8_t> little_endian(uint64_t value, int64_t width) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width));
    for (int64_t i = 0; i < width; i++) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

// Items with equal `order` keep the sequence of the manifest. The sort must be stable because this
// sequence becomes the plan's write order, which is part of the fingerprinted text and decides
// which of two colliding writes is refused.
template <typename T> std::vector<const T *> ordered_items(std::vector<const T *> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T *a, const T *b) { return a->order < b->order; });
    return items;
}

// Turns the patches that apply under this selection into writes, in one of three forms: sparse
// fields, a literal replacement, or the guard with an option's value encoded into it. Nothing is
// compared with other writes here; resolve does that afterwards for all packages together.
void patches_to_writes(const ModPackage &package, const ModSelection &selection,
                       ModResolution &plan) {
    std::vector<const ModPatch *> collected;
    for (const ModPatch &patch : package.patches) {
        if (!item_applies(package, selection, patch.feature, patch.conditions)) continue;
        // An option value that is not a canonical integer makes the patch inapplicable, just like
        // a comparison that fails. Neither is an error.
        if (patch.has_when_integer) {
            int64_t value = 0;
            if (!parse_canonical_int64(effective_option_value(package, selection, patch.feature,
                                                              patch.when_integer_option),
                                       &value))
                continue;
            if (!integer_condition_holds(value, patch.when_integer_op, patch.when_integer_value))
                continue;
        }
        collected.push_back(&patch);
    }
    for (const ModPatch *patch : ordered_items(std::move(collected))) {
        ModResolution::Write w;
        w.target = patch->target;
        w.address = static_cast<uint64_t>(patch->address);
        w.expected = patch->expected;
        w.package = package.id;
        w.feature = patch->feature;
        const std::string prefix = package.id + "/" + patch->feature;

        if (!patch->fields.empty()) {
            bool failed = false;
            for (const ModPatchField &field : patch->fields) {
                // One field can yield two separate pieces, as a LUI/ORI pair does, so each is
                // collected with its own offset into the guard.
                std::vector<std::pair<uint64_t, std::vector<uint8_t>>> parts;
                const uint64_t offset = static_cast<uint64_t>(field.offset);
                if (!field.replace.empty()) {
                    parts.emplace_back(offset, field.replace);
                } else {
                    uint64_t value = 0;
                    if (!encoded_value(effective_option_value(package, selection, patch->feature,
                                                              field.option),
                                       field.addend, field.encoding, &value)) {
                        plan.errors.push_back(prefix + ": could not encode sparse field option " +
                                              field.option);
                        // One field that cannot be encoded discards the whole write, so no partial
                        // set of fields reaches the plan. The loop over patches goes on and can
                        // collect further errors.
                        failed = true;
                        break;
                    }
                    // 0x80123456 gives 12 80 for the first instruction and 56 34 for the second,
                    // four bytes further on. Only the two immediate bytes of each are written;
                    // opcode and registers stay as in the guard. ORI zero-extends its immediate,
                    // so the upper half needs no correction for a lower half with its top bit set.
                    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                        std::vector<uint8_t> upper, lower;
                        lui_ori_halves(value, &upper, &lower);
                        parts.emplace_back(offset, upper);
                        parts.emplace_back(offset + 4, lower);
                    } else {
                        parts.emplace_back(offset, little_endian(value, mod_encoding_width(field.encoding)));
                    }
                }
                // A piece equal to the guard changes nothing and is not claimed as owned. Another
                // write may then give those bytes a new value without colliding with this one. If
                // only one half of a pair differs, only that half becomes a field.
                for (auto &[at, bytes] : parts) {
                    // The manifest reader keeps every field inside the guard.
                    if (std::equal(bytes.begin(), bytes.end(), w.expected.begin() + static_cast<std::ptrdiff_t>(at)))
                        continue;
                    w.fields.push_back({at, std::move(bytes)});
                }
            }
            // With every piece equal to the guard there is nothing left to write, and an empty
            // field list would make the write look like one with a full replacement.
            if (failed || w.fields.empty()) continue;
            // Fields follow the manifest's order, and the second half of a pair can land behind a
            // later field's offset. valid_write accepts only ascending offsets.
            std::sort(w.fields.begin(), w.fields.end(),
                      [](const auto &a, const auto &b) { return a.offset < b.offset; });
            plan.writes.push_back(std::move(w));
            continue;
        }

        if (patch->replace_from_option.empty()) {
            w.replace = patch->replace;
            plan.writes.push_back(std::move(w));
            continue;
        }

        const std::string text = effective_option_value(package, selection, patch->feature,
                                                        patch->replace_from_option);
        // The comparison is on the option's text, not on the encoded bytes, and comes before
        // encoding, so a default that could not be encoded raises no error here.
        if (patch->omit_when_default) {
            const ModOption *option = find_option(package, patch->feature, patch->replace_from_option);
            if (option && text == option->default_value) continue;
        }
        uint64_t value = 0;
        if (!encoded_value(text, patch->addend, patch->encoding, &value)) {
            plan.errors.push_back(prefix + ": could not encode replace_from option " +
                                  patch->replace_from_option);
            continue;
        }
        // Starts from the guard so that bytes around the encoded value keep their content and the
        // replacement has the guard's length, as valid_write demands. The copies below do not
        // check bounds: the pair fills bytes 0, 1, 4 and 5, so its guard needs at least six bytes,
        // and other encodings must fit behind replace_from_offset.
        std::vector<uint8_t> replacement = w.expected;
        if (patch->encoding == ModValueEncoding::mips_lui_ori_u32) {
            std::vector<uint8_t> upper, lower;
            lui_ori_halves(value, &upper, &lower);
            std::copy(upper.begin(), upper.end(), replacement.begin());
            std::copy(lower.begin(), lower.end(), replacement.begin() + 4);
        } else {
            std::vector<uint8_t> bytes = little_endian(value, mod_encoding_width(patch->encoding));
            std::copy(bytes.begin(), bytes.end(),
                      replacement.begin() + static_cast<std::ptrdiff_t>(patch->replace_from_offset));
        }
        // Without omit_when_default, a replacement equal to the guard is dropped. With it, the
        // option's text has already decided: a non-default value keeps its write even when no byte
        // changes, and the write still takes part in the collision checks.
        if (replacement == w.expected && !patch->omit_when_default) continue;
        w.replace = std::move(replacement);
        plan.writes.push_back(std::move(w));
    }
}

// A write has the shape the runtime relies on: a non-empty guard, and either
// a replacement as long as it or sorted, non-empty, non-overlapping fields
// inside it. Built-in resolvers are the ones that could break it.
bool valid_write(const ModResolution::Write &w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    // Tracks where the previous field ended. A field may start exactly there, but not before,
    // which rules out both overlap and wrong order in one comparison.
    uint64_t end = 0;
    for (const auto &field : w.fields) {
        if (field.bytes.empty() || field.offset < end) return false;
        // Written as a subtraction so that a huge offset cannot wrap around in a sum; the first
        // test keeps the subtraction itself from going below zero. With a guard of 8, a field of 4
        // bytes at offset 6 fails because 4 exceeds the 2 bytes left.
        if (field.offset > w.expected.size() || field.bytes.size() > w.expected.size() - field.offset)
            return false;
        end = field.offset + field.bytes.size();
    }
    return true;
}

// Depth-first post-order over the active packages, dependencies first, each
// level in ascending id order. An explicit stack: how deep the dependency
// chains go is up to the manifests.
void dependency_order(const std::map<std::string, PackagePtr> &active, ModResolution &plan) {
    // `fresh` has to remain the enumerator with value zero, because visits[id] creates missing
    // entries zero-initialized and they must read as not yet visited.
    enum class Visit { fresh, in_progress, done };
    std::map<std::string, Visit> visits;
    struct Frame {
        std::string id;
        std::vector<std::string> deps;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const std::string &id) {
        Visit &state = visits[id];
        if (state == Visit::done) return;
        // The package is still on the stack, so the dependency leads back into its own chain. The
        // error is recorded and the edge ignored, which lets the walk finish and the remaining
        // packages be ordered.
        if (state == Visit::in_progress) {
            plan.errors.push_back("dependency cycle includes " + id);
            return;
        }
        state = Visit::in_progress;
        Frame frame{id, {}, 0};
        // Dependencies that are not active are passed over; resolve has already reported them.
        // This also means that only ids present in `active` are entered, so the at() calls find
        // their entry.
        for (const ModRequirement &dep : active.at(id)->dependencies)
            if (active.count(dep.id)) frame.deps.push_back(dep.id);
        std::sort(frame.deps.begin(), frame.deps.end());
        stack.push_back(std::move(frame));
    };
    for (const auto &[id, package] : active) {
        enter(id);
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.next < top.deps.size()) {
                // Taken as a copy, because enter() may push a frame and so move the whole stack,
                // leaving `top` and any reference into it dangling.
                std::string dep = top.deps[top.next++];
                enter(dep);
                continue;
            }
            // All dependencies are done, so the package can follow them. If a depends on c and b
            // on nothing, the order is c, a, b. The id is read from the frame, so the pop comes
            // last.
            visits[top.id] = Visit::done;
            plan.packages.push_back(active.at(top.id));
            stack.pop_back();
        }
    }
}

} // namespace

// Refusals are collected in plan.errors instead of ending the call at the first one, and an empty
// list at the end is what makes the plan ok. A failed plan comes back without content but with its
// errors, diagnostics and implicit features.
ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256, bool preview) const {
    (void)preview;
    ModResolution plan;
    // 1. Effective selections.
    const std::map<std::string, ModSelection> effective =
        effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    // 2. Participation.
    std::map<std::string, PackagePtr> active;
    for (const auto &[id, versions] : catalog) {
        const ModSelection &selection = selection_in(effective, id);
        PackagePtr package = find_selected_shared(catalog, id, selection);
        if (!package) {
            // Only a package that has a selection is reported when no version of it can be found.
            // One without a selection is skipped quietly.
            if (effective.count(id))
                plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // A package with no feature on takes no part and is dropped before the target check, so
        // being installed for another game is not an error in itself.
        bool any_on = false;
        for (const ModFeature &feature : package->features)
            any_on |= is_feature_enabled(*package, selection, feature);
        if (!any_on) continue;
        // One matching target is enough. "*" stands for any game, and an empty digest in a target
        // accepts any image of that kind.
        bool targeted = false;
        for (const ModTarget &t : package->targets)
            if ((t.game_id == "*" || t.game_id == game_id) &&
                (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
                (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256)) {
                targeted = true;
                break;
            }
        if (!targeted) {
            plan.errors.push_back("package does not target this game/image: " + id);
            continue;
        }
        active.emplace(id, std::move(package));
    }

    // 3. Package checks.
    for (const auto &[id, package] : active) {
        const ModSelection &selection = selection_in(effective, id);
        for (const ModRequirement &dep : package->dependencies) {
            auto it = active.find(dep.id);
            if (it == active.end())
                plan.errors.push_back(id + " requires enabled package " + dep.id);
            else if (!version_satisfies(it->second->version, dep.version))
                plan.errors.push_back(id + " requires " + dep.id + " " + dep.version);
        }
        // It is enough for one of the two packages to list the conflict. If both do, each adds its
        // own error.
        for (const std::string &other : package->conflicts)
            if (active.count(other)) plan.errors.push_back(id + " conflicts with " + other);
        std::string failed_feature, message;
        if (!package_constraints_satisfied(*package, selection, &failed_feature, &message))
            plan.errors.push_back(id + "/" + failed_feature + ": " + message);
        // Only values held in a selection are checked, and only for features that are on, so a bad
        // value left behind in a switched-off feature does not block the plan. Implicit features
        // keep their values on the selection itself, the others in their own entry.
        if (effective.count(id)) {
            for (const ModOption &option : package->options) {
                const ModFeature *feature = find_feature(*package, option.feature);
                if (!feature || !is_feature_enabled(*package, selection, *feature)) continue;
                const std::map<std::string, std::string> *values = nullptr;
                if (feature->implicit) {
                    values = &selection.values;
                } else if (auto f = selection.features.find(feature->id); f != selection.features.end()) {
                    values = &f->second.values;
                }
                if (!values) continue;
                auto v = values->find(option.id);
                if (v != values->end() && !valid_option_value(option, v->second))
                    plan.errors.push_back(id + "/" + feature->id + ": invalid value for " + option.id);
            }
        }
        // rfind with position 0 tests for the prefix, and 8 is its length. The content step cuts
        // the name out the same way, so both places have to change together.
        if (package->resolver.rfind("builtin:", 0) == 0) {
            const std::string name = package->resolver.substr(8);
            if (!mod_find_builtin_resolver(name))
                plan.errors.push_back(id + ": built-in resolver is unavailable: " + name);
        }
    }

    // 4. Dependency order.
    dependency_order(active, plan);

    // 5-6. Content, only for a selection without refusals so far.
    if (plan.errors.empty()) {
        const ModBuiltinResolverContext context{active, effective};
        // plan.packages is in dependency order, so a dependency's writes come before those of the
        // packages that build on it. Where two of them disagree, the dependent package's write is
        // the one refused.
        for (const PackagePtr &package : plan.packages) {
            const ModSelection &selection = selection_in(effective, package->id);
            if (package->resolver == "declarative") {
                patches_to_writes(*package, selection, plan);
            } else if (const ModBuiltinResolver *resolver =
                           mod_find_builtin_resolver(package->resolver.substr(8))) {
                // A resolver that returns false without giving a reason gets a general error, so
                // the failure cannot pass unnoticed; one that added its own message gets no
                // second. Errors added by a resolver that returns true fail the plan as well.
                const size_t errors_before = plan.errors.size();
                if (!(*resolver)(*package, selection, context, plan.writes, plan.errors) &&
                    plan.errors.size() == errors_before)
                    plan.errors.push_back(package->id + ": built-in resolver failed");
            }
        }

        // 7. Checks over the whole plan.
        std::vector<ModResolution::Write> writes = std::move(plan.writes);
        plan.writes.clear();
        ModPlanAdmission admission(plan);
        for (ModResolution::Write &w : writes) {
            // Has to come before admission, which reads guard bytes at positions taken from the
            // replacement and the fields and relies on them lying inside the guard.
            if (!valid_write(w)) {
                plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
                continue;
            }
            // The result can be ignored: a duplicate needs no action, and a refusal is already in
            // plan.errors.
            admission.admit_write(std::move(w));
        }
    }

    // Finish.
    if (plan.errors.empty()) {
        // The text is built from the effective selections, so features switched on by other
        // packages count just like chosen ones. Of the arguments of resolve, only the disc digest
        // goes into it directly.
        plan.fingerprint = fingerprint_text(
            canonical_resolution(plan.packages, effective, plan.writes, plan.overlays,
                                 plan.derived_discs, plan.plugins, plan.resources, disc_sha256));
        plan.selections = effective;
        plan.ok = true;
    } else {
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
    }
    return plan;
}

// ---- Canonical plan text ----

std::string hex_bytes(const std::vector<uint8_t> &bytes) {
    // Two lowercase digits per byte with leading zeros kept: 0a ff becomes "0aff". The fixed width
    // is what keeps byte boundaries unambiguous without separators.
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

namespace {

// Unlike hex_bytes this does not pad, so 10 becomes "a". Sixteen digits and the terminator fit the
// buffer.
std::string hex_number(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

} // namespace

std::string canonical_resolution(const std::vector<std::shared_ptr<const ModPackage>> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &disc_sha256) {
    // Spelling, separators and order all feed the digest, so any change to this text changes
    // fingerprints of plans that are otherwise the same. Nothing is sorted here: packages, writes
    // and the other lists appear in the order passed in, which therefore has to be reproducible.
    std::string out = "source_disc=" + disc_sha256 + "\n";
    for (const auto &package : packages) {
        // Host-only features are left out, and a package that has no others is left out with its
        // header line, so switching such a feature leaves this part of the text unchanged.
        bool listed = false;
        for (const ModFeature &f : package->features) listed |= !f.host_only;
        if (!listed) continue;
        out += package->id + "@" + package->version + "\n";
        auto s = selections.find(package->id);
        for (const ModFeature &feature : package->features) {
            if (feature.host_only) continue;
            // Starts from the manifest's default. An entry that holds only option values, without
            // enabled_set, supplies those values but leaves the default state in place.
            bool enabled = feature.default_enabled;
            const std::map<std::string, std::string> *values = nullptr;
            if (s != selections.end()) {
                if (feature.implicit) {
                    enabled = s->second.enabled;
                    values = &s->second.values;
                } else if (auto f = s->second.features.find(feature.id); f != s->second.features.end()) {
                    values = &f->second.values;
                    if (f->second.enabled_set) enabled = f->second.enabled;
                }
            }
            out += "feature:" + feature.id + "=" + (enabled ? "enabled" : "disabled") + "\n";
            // Options are listed for disabled features too, and with their default when none is
            // stored. A value stored explicitly as the default and one never stored thus give the
            // same line.
            for (const ModOption &option : package->options) {
                if (option.feature != feature.id) continue;
                std::string value = option.default_value;
                if (values) {
                    auto v = values->find(option.id);
                    // A value no option accepts (only a hand-edited state
                    // file of a switched-off feature gets here) stands as the
                    // default, so it cannot make two plans share a digest.
                    if (v != values->end() && valid_option_value(option, v->second)) value = v->second;
                }
                out += "feature:" + feature.id + ":" + option.id + "=" + value + "\n";
            }
        }
    }
    // A guard 0a 0b at 0x100 replaced by 0a 0c gives "main_exe@100:0a0b>0a0c:" followed by package
    // and feature. As a sparse write owning only the second byte it gives
    // "sparse_main_exe@100:guard=0a0b:owned=1=0c,:" and the same ending, so the two forms have
    // different digests even where they change the same byte.
    for (const auto &w : writes) {
        if (w.fields.empty()) {
            out += std::string(mod_target_name(w.target)) + "@" + hex_number(w.address) + ":" +
                   hex_bytes(w.expected) + ">" + hex_bytes(w.replace);
        } else {
            out += std::string("sparse_") + mod_target_name(w.target) + "@" + hex_number(w.address) +
                   ":guard=" + hex_bytes(w.expected) + ":owned=";
            for (const auto &field : w.fields) out += hex_number(field.offset) + "=" + hex_bytes(field.bytes) + ",";
        }
        out += ":" + w.package + ":" + w.feature + "\n";
    }
    // The overlay's bytes are represented by the digest stored beside them, which is not
    // recomputed here. Whoever fills an overlay has to keep `sha256` in step with `data`.
    for (const auto &o : overlays)
        out += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") +
               "@" + hex_number(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package +
               ":" + o.feature + "\n";
    for (const auto &d : derived_discs)
        out += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
               d.output_sha256 + ":" + d.package + "\n";
    for (const auto &p : plugins)
        if (!p.host_only) out += "plugin:" + p.id + ":" + p.package + ":" + p.feature + "\n";
    // A resource held in memory is identified by format, size and digest, one without data by its
    // path alone.
    for (const auto &r : resources) {
        out += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=";
        // Paths are byte strings here; they are written as held.
        if (r.data)
            out += r.format + ":" + std::to_string(r.data->size()) + ":" + r.sha256;
        else
            out += r.path.string();
        out += "\n";
    }
    return out;
}

} // namespace QuorvalenV4
