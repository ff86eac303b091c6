// The snapshot registry, the "MSNP" blob's writer and parser, loaded
// observers, the layout cookie and the save-state scope.
//
// Blob (little-endian): "MSNP", version 1, record count 1 to 64, reserved
// 0; then per record its provider's version, name length n, data size d,
// the n name bytes and the d data bytes. Records ascend strictly by name
// and the blob ends exactly after the last; at most 16 MiB in all. A blob
// comes from a save-state file, so it is parsed whole (header, sizes, name
// order, registered names and versions, the active set) before any
// provider's validate or read sees a byte.
#include "mods/mod_snapshot.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_immediate.h"
#include "mods/mod_runtime_state.h"
#include "platform/hex_digest.h"

namespace {

constexpr uint32_t kBlobVersion = 1;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordHead = 12;

// One registered name. Its pool slot is filled whole (the callbacks with
// release stores, read with acquire loads) before the entry is linked into
// the order, so whatever finds an entry sees it complete.
struct Entry {
    char name[PSX_MOD_SNAPSHOT_MAX_NAME + 1];
    uint32_t version;
    bool guard;
    int versioned_guard; // its index among the versioned guards, or -1
    std::atomic<uint32_t (*)(void)> size;
    std::atomic<int (*)(void *, uint32_t)> write;
    std::atomic<int (*)(const void *, uint32_t)> validate;
    std::atomic<void (*)(const void *, uint32_t)> read;
    std::atomic<int (*)(void)> ready;
};

struct Observer {
    char name[PSX_MOD_SNAPSHOT_MAX_NAME + 1];
    std::atomic<psx_mod_snapshot_loaded_fn> fn;
};

// The registered names and observers. The slots are filled whole when a
// name is registered; clearing starts `lists` afresh.
struct SnapshotState {
    Entry pool[PSX_MOD_SNAPSHOT_MAX_ENTRIES] = {};
    Observer observers[PSX_MOD_SNAPSHOT_MAX_ENTRIES] = {};
    struct Lists {
        int order[PSX_MOD_SNAPSHOT_MAX_ENTRIES] = {}; // pool indexes sorted by name
        int count = 0;
        int versioned_guards = 0;
        int observer_count = 0;
    };
    Lists lists;
};

constinit SnapshotState s_snap;

Entry &at(int i) { return s_snap.pool[s_snap.lists.order[i]]; }

bool valid_name(const char *name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n < 1 || n > PSX_MOD_SNAPSHOT_MAX_NAME || name[0] == '.' || name[n - 1] == '.') return false;
    for (size_t i = 0; i < n; i++) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    }
    return true;
}

// Where name sits in the order (found), or where it would go.
int lower_bound(const char *name, size_t len, bool *found) {
    int lo = 0, hi = s_snap.lists.count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const char *other = at(mid).name;
        const size_t olen = std::strlen(other);
        const int c = std::memcmp(other, name, olen < len ? olen : len);
        if (c < 0 || (c == 0 && olen < len))
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_snap.lists.count && std::strlen(at(lo).name) == len && std::memcmp(at(lo).name, name, len) == 0;
    return lo;
}

// A new entry, its slot filled from fns (a guard's version takes the next
// versioned-guard index) and then linked into the order; false when the
// registry refuses it.
bool insert(const char *name, bool guard, const PsxModSnapshotProvider &fns) {
    if (!valid_name(name) || s_snap.lists.count >= PSX_MOD_SNAPSHOT_MAX_ENTRIES) return false;
    bool found = false;
    const int pos = lower_bound(name, std::strlen(name), &found);
    if (found) return false;
    Entry &e = s_snap.pool[s_snap.lists.count];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.version = fns.version;
    e.guard = guard;
    e.versioned_guard = guard && fns.version ? s_snap.lists.versioned_guards++ : -1;
    e.size.store(fns.size, std::memory_order_release);
    e.write.store(fns.write, std::memory_order_release);
    e.validate.store(fns.validate, std::memory_order_release);
    e.read.store(fns.read, std::memory_order_release);
    e.ready.store(fns.ready, std::memory_order_release);
    for (int i = s_snap.lists.count; i > pos; i--) s_snap.lists.order[i] = s_snap.lists.order[i - 1];
    s_snap.lists.order[pos] = s_snap.lists.count;
    s_snap.lists.count++;
    return true;
}

bool active(const Entry &e) { return mod_runtime_snapshot_package_active(e.name) != 0; }
bool active_provider(const Entry &e) { return !e.guard && active(e); }

int active_provider_count() {
    int n = 0;
    for (int i = 0; i < s_snap.lists.count; i++) n += active_provider(at(i)) ? 1 : 0;
    return n;
}

uint32_t rd32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void wr32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// One record of a parsed blob.
struct Record {
    const Entry *entry;
    const uint8_t *data;
    uint32_t size;
};

// The whole-blob check shared by validate and read; the records in blob
// order when it passes.
bool parse(const uint8_t *blob, uint32_t len, std::vector<Record> *records) {
    if (!blob || len < kHeaderBytes || len > PSX_MOD_SNAPSHOT_MAX_BLOB) return false;
    if (std::memcmp(blob, "MSNP", 4) != 0 || rd32(blob + 4) != kBlobVersion || rd32(blob + 12) != 0) return false;
    const uint32_t count = rd32(blob + 8);
    const int providers = active_provider_count();
    if (count < 1 || count > PSX_MOD_SNAPSHOT_MAX_ENTRIES || count < static_cast<uint32_t>(providers)) return false;
    records->clear();
    uint32_t at_byte = kHeaderBytes;
    const char *previous = nullptr;
    size_t previous_len = 0;
    int provider_records = 0;
    for (uint32_t r = 0; r < count; r++) {
        if (len - at_byte < kRecordHead) return false;
        const uint8_t *head = blob + at_byte;
        const uint32_t version = rd32(head);
        const uint32_t name_len = rd32(head + 4);
        const uint32_t size = rd32(head + 8);
        at_byte += kRecordHead;
        if (name_len < 1 || name_len > PSX_MOD_SNAPSHOT_MAX_NAME || name_len > len - at_byte) return false;
        const char *name = reinterpret_cast<const char *>(blob + at_byte);
        bool found = false;
        const int pos = lower_bound(name, name_len, &found);
        if (!found) return false;
        const Entry &e = at(pos);
        if (e.version == 0 || e.version != version) return false;
        if (previous) {
            const int c = std::memcmp(previous, name, previous_len < name_len ? previous_len : name_len);
            if (c > 0 || (c == 0 && previous_len >= name_len)) return false;
        }
        if (!e.guard && !active(e)) return false;
        at_byte += name_len;
        if (size > len - at_byte) return false;
        records->push_back({&e, blob + at_byte, size});
        at_byte += size;
        previous = name;
        previous_len = name_len;
        provider_records += e.guard ? 0 : 1;
    }
    return at_byte == len && provider_records == providers;
}

// FNV-1a over the names (with their NUL) and little-endian versions of the
// entries that take part: the active providers and the active versioned
// guards the mask selects.
uint32_t cookie_for(uint32_t guard_mask) {
    uint32_t h = 2166136261u;
    bool any = false;
    auto mix = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
    for (int i = 0; i < s_snap.lists.count; i++) {
        const Entry &e = at(i);
        const bool takes_part = e.guard ? e.versioned_guard >= 0 && (guard_mask >> e.versioned_guard & 1u) && active(e)
                                        : active(e);
        if (!takes_part) continue;
        any = true;
        for (const char *c = e.name; *c; c++) mix(static_cast<uint8_t>(*c));
        mix(0);
        for (int k = 0; k < 4; k++) mix(static_cast<uint8_t>(e.version >> (8 * k)));
    }
    if (!any) return 0;
    return h ? h : 1;
}

bool all_ready() {
    for (int i = 0; i < s_snap.lists.count; i++) {
        const Entry &e = at(i);
        const auto ready = e.ready.load(std::memory_order_acquire);
        if (ready && active(e) && !ready()) return false;
    }
    return true;
}

} // namespace

extern "C" {

int psx_mod_register_snapshot_provider(const char *name, const PsxModSnapshotProvider *p) {
    if (!p || p->version == 0 || !p->size || !p->write || !p->validate || !p->read) return 0;
    return insert(name, false, *p) ? 1 : 0;
}

int psx_mod_register_snapshot_guard(const char *name, psx_mod_snapshot_ready_fn ready, uint32_t version,
                                    psx_mod_snapshot_validate_fn validate) {
    if ((version != 0) != (validate != nullptr)) return 0;
    if (version && s_snap.lists.versioned_guards >= PSX_MOD_SNAPSHOT_MAX_VERSIONED_GUARDS) return 0;
    const PsxModSnapshotProvider fns{version, nullptr, nullptr, validate, nullptr, ready};
    return insert(name, true, fns) ? 1 : 0;
}

int psx_mod_register_snapshot_loaded_observer(const char *name, psx_mod_snapshot_loaded_fn observer) {
    if (!observer || !valid_name(name) || s_snap.lists.observer_count >= PSX_MOD_SNAPSHOT_MAX_ENTRIES) return 0;
    for (int i = 0; i < s_snap.lists.observer_count; i++)
        if (std::strcmp(s_snap.observers[i].name, name) == 0) return 0;
    Observer &o = s_snap.observers[s_snap.lists.observer_count];
    std::snprintf(o.name, sizeof o.name, "%s", name);
    o.fn.store(observer, std::memory_order_release);
    s_snap.lists.observer_count++;
    return 1;
}

void psx_mod_snapshot_clear_for_tests(void) { s_snap.lists = SnapshotState::Lists{}; }

int psx_mod_snapshot_ready(void) { return all_ready() ? 1 : 0; }

int psx_mod_snapshot_capture(uint8_t **blob, size_t *len) {
    if (!blob || !len) return 0;
    *blob = nullptr;
    *len = 0;
    if (s_snap.lists.count == 0) return 1;
    if (!all_ready()) return 0;
    std::vector<int> providers;
    std::vector<uint32_t> sizes;
    uint64_t total = kHeaderBytes;
    for (int i = 0; i < s_snap.lists.count; i++) {
        const Entry &e = at(i);
        if (!active_provider(e)) continue;
        const uint32_t size = e.size.load(std::memory_order_acquire)();
        providers.push_back(s_snap.lists.order[i]);
        sizes.push_back(size);
        total += kRecordHead + std::strlen(e.name) + size;
        if (total > PSX_MOD_SNAPSHOT_MAX_BLOB) return 0;
    }
    if (providers.empty()) return 1;
    uint8_t *out = static_cast<uint8_t *>(std::malloc(total));
    if (!out) return 0;
    auto fail = [&] {
        std::free(out);
        return 0;
    };
    std::memcpy(out, "MSNP", 4);
    wr32(out + 4, kBlobVersion);
    wr32(out + 8, static_cast<uint32_t>(providers.size()));
    wr32(out + 12, 0);
    uint64_t at_byte = kHeaderBytes;
    for (size_t k = 0; k < providers.size(); k++) {
        const Entry &e = s_snap.pool[providers[k]];
        const uint32_t name_len = static_cast<uint32_t>(std::strlen(e.name));
        if (e.size.load(std::memory_order_acquire)() != sizes[k]) return fail();
        if (at_byte + kRecordHead + name_len + sizes[k] > total) return fail();
        wr32(out + at_byte, e.version);
        wr32(out + at_byte + 4, name_len);
        wr32(out + at_byte + 8, sizes[k]);
        std::memcpy(out + at_byte + kRecordHead, e.name, name_len);
        at_byte += kRecordHead + name_len;
        if (!e.write.load(std::memory_order_acquire)(out + at_byte, sizes[k])) return fail();
        at_byte += sizes[k];
    }
    if (at_byte != total) return fail();
    // The set, order and sizes of the active providers are what they were
    // when the blob was laid out, and every one is still ready.
    size_t k = 0;
    for (int i = 0; i < s_snap.lists.count; i++) {
        const Entry &e = at(i);
        if (!active_provider(e)) continue;
        if (k >= providers.size() || providers[k] != s_snap.lists.order[i] ||
            e.size.load(std::memory_order_acquire)() != sizes[k])
            return fail();
        k++;
    }
    if (k != providers.size() || !all_ready()) return fail();
    if (!psx_mod_snapshot_validate(out, static_cast<uint32_t>(total))) return fail();
    *blob = out;
    *len = static_cast<size_t>(total);
    return 1;
}

int psx_mod_snapshot_validate(const uint8_t *blob, uint32_t len) {
    std::vector<Record> records;
    if (!parse(blob, len, &records)) return 0;
    for (const Record &r : records) {
        const auto validate = r.entry->validate.load(std::memory_order_acquire);
        if (!validate || !validate(r.data, r.size)) return 0;
    }
    return 1;
}

int psx_mod_snapshot_read(const uint8_t *blob, uint32_t len) {
    std::vector<Record> records;
    if (!parse(blob, len, &records)) return 0;
    for (const Record &r : records) {
        if (r.entry->guard) continue;
        if (const auto read = r.entry->read.load(std::memory_order_acquire)) read(r.data, r.size);
    }
    return 1;
}

void psx_mod_snapshot_notify_loaded(const uint8_t *image, size_t size) {
    if (!image || size == 0) return;
    std::vector<psx_mod_snapshot_loaded_fn> called;
    for (int i = 0; i < s_snap.lists.observer_count; i++) {
        const Observer &o = s_snap.observers[i];
        const psx_mod_snapshot_loaded_fn fn = o.fn.load(std::memory_order_acquire);
        if (!fn || mod_runtime_snapshot_package_active(o.name) == 0) continue;
        bool seen = false;
        for (psx_mod_snapshot_loaded_fn f : called) seen = seen || f == fn;
        if (seen) continue;
        called.push_back(fn);
        fn(image, static_cast<uint32_t>(size > 0xffffffffu ? 0xffffffffu : size));
    }
}

uint32_t psx_mod_snapshot_layout_cookie(void) { return cookie_for(0); }

int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    for (uint32_t mask = 0; mask < (1u << s_snap.lists.versioned_guards); mask++)
        if (cookie_for(mask) == cookie) return 1;
    return 0;
}

} // extern "C"

namespace QuorvalenV4 {

namespace {

// Names the scope of a session whose fixed immediates are live (30 bytes
// with the line feed).
constexpr char kImmediateScopeTag[] = "tovalin mods immediate scope1\n";
static_assert(sizeof kImmediateScopeTag - 1 == 30);

} // namespace

bool mod_runtime_savestate_scope(std::string *scope, std::string *error) {
    std::string out;
    auto fail = [&](const std::string &text) {
        if (scope) scope->clear();
        if (error) *error = text;
        return false;
    };
    if (scope) scope->clear();
    if (error) error->clear();
    const modrt::RuntimeMods &mods = modrt::state();
    if (!mods.initialised) {
        if (mods.catalogue.root.empty()) return true;
        return fail("Save-state mod catalog is unavailable");
    }
    if (!mods.plan_committed) return fail("Save-state content plan has not been committed");
    const ModResolution &plan = mods.committed;
    bool isolated = false;
    for (const auto &package : plan.packages)
        isolated = isolated || (package && package->save_compatibility == "isolated");
    if (isolated) {
        bool verified = plan.ok && is_lower_hex_sha256(plan.fingerprint);
        for (const ModResolution::Resource &r : plan.resources) verified = verified && r.data && r.sha256.size() == 64;
        if (!verified) return fail("Isolated save states require a verified content plan");
        out = plan.fingerprint;
    }
    if (g_psx_mod_counts.immediate_live) {
        std::string text(kImmediateScopeTag, sizeof kImmediateScopeTag - 1);
        text += out + "\n";
        for (uint32_t g = 0; g < PSX_MOD_IMMEDIATE_GROUPS; g++)
            text += std::to_string(static_cast<unsigned>(psx_mod_immediate_select(g))) + ",";
        out = fingerprint_text(text);
    }
    if (scope) *scope = out;
    return true;
}

} // namespace QuorvalenV4
