// The function-override table and the plugin overrides waiting to be
// armed. The dispatcher's hook scans the used entries; an entry found
// checks its guard words, runs (through its wrapper when it has one) and,
// when it handled the call, charges its cycles. A bypass address lets the
// guest code of a running override's function run once underneath it.
#include "mods/func_override.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "modpkg/mod_packages.h"
#include "psx_cpu.h"

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and match
// one entry.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// One armed override. The address is physical, guard_count says how many guard_words are valid,
// and package is 1 for entries that func_override_reset_package_armed removes. Cycles of 0 or -1
// charge nothing.
struct Entry {
    char name[64];
    uint32_t address;
    psx_func_override_fn override;
    psx_func_override_wrapper_fn wrapper;
    void *wrapper_context;
    uint64_t calls;
    uint64_t guard_misses;
    uint32_t guard_words[4];
    uint32_t guard_count;
    uint32_t package;
    int32_t cycles;
};

// The module's table: the used entries, the override running now and the
// address whose guest code runs once underneath it (physical, 0 = none).
struct OverrideTable {
    // Slots 0 to count - 1 are in use without gaps; slots beyond may hold stale data.
    Entry entries[PSX_FUNC_OVERRIDE_MAX];
    int count;
    uint32_t active_phys;
    uint32_t bypass_phys;
};

// The table, which a clear starts afresh, and the override plugins the
// program registered. Constant-initialised, so plugins may register from
// static initialisers of any source.
struct FuncOverrideState {
    OverrideTable table{};
    std::vector<QuorvalenV4::modrt::FunctionOverridePlugin> plugins;
};
// constinit makes the build fail if this ever needs run-time initialisation, which would break
// registration from static initialisers.
constinit FuncOverrideState s_fo;

// A return of 0 means the call was not handled and the guest code is to run. phys must already be
// masked, as the stored addresses are.
int override_hook(CPUState *ctx, uint32_t phys) {
    Entry *e = nullptr;
    for (int i = 0; i < s_fo.table.count; i++)
        if (s_fo.table.entries[i].address == phys) {
            e = &s_fo.table.entries[i];
            break;
        }
    if (!e) return 0;
    // Tested before the guards and counters, so a bypassed call changes neither. Clearing it here
    // makes it good for one entry: if the guest function calls itself, the inner call reaches the
    // override again.
    if (phys == s_fo.table.bypass_phys) {
        s_fo.table.bypass_phys = 0;
        return 0;
    }
    // Guards are compared on each call because other code may since have been loaded at the
    // address. For phys 0x00010000, word 2 is read at 0x80010008. With no guards the loop does
    // nothing.
    for (uint32_t j = 0; j < e->guard_count; j++)
        if (psx_peek_word_untraced((phys | 0x80000000u) + 4u * j) != e->guard_words[j]) {
            e->guard_misses++;
            return 0;
        }
    // An override can call guest code that triggers another override, so the outer address is
    // saved and put back on both the normal and the exception path.
    const uint32_t saved_active = s_fo.table.active_phys;
    s_fo.table.active_phys = phys;
    e->calls++;
    // The table may change under the override; the cycles charged are the
    // ones of the entry that ran.
    const int32_t cycles = e->cycles;
    int result;
    try {
        result = e->wrapper ? e->wrapper(ctx, e->override, e->wrapper_context) : e->override(ctx);
    } catch (...) {
        s_fo.table.active_phys = saved_active;
        throw;
    }
    s_fo.table.active_phys = saved_active;
    // The override declined. The call has been counted, but no cycles are charged, as the guest
    // code will run instead.
    if (result == 0) return 0;
    if (cycles > 0) psx_advance_cycles(static_cast<uint32_t>(cycles));
    return result;
}

// The argument rules every way of adding an override keeps.
bool override_args_ok(psx_func_override_fn override, const uint32_t *words, uint32_t count, int32_t cycles) {
    // Four is the capacity of guard_words, and the words may be null only when the count is 0.
    return override && cycles >= -1 && count <= 4 && (!count || words);
}

// The fields an armed entry and a plugin override waiting to be armed
// share.
template <class Record>
void fill_override(Record &r, uint32_t address, psx_func_override_fn override, const uint32_t *words,
                   uint32_t count, int32_t cycles) {
    // The address is stored as given: add_entry passes a masked one, plugin registration the
    // original. count is not checked here, so override_args_ok has to run first.
    r.address = address;
    r.override = override;
    for (uint32_t j = 0; j < count; j++) r.guard_words[j] = words[j];
    r.guard_count = count;
    r.cycles = cycles;
}

// Argument rules other than the address, the capacity, the address, the
// duplicate test, in that order.
int add_entry(const char *name, uint32_t address, psx_func_override_fn override, const uint32_t *words,
              uint32_t count, int32_t cycles, uint32_t package, psx_func_override_wrapper_fn wrapper,
              void *context) {
    // Returns 0 when added, 1 when the table is full, 2 for a bad argument and 3 for an address
    // already taken. Nothing here touches the dispatcher's hook; func_override_install does that.
    if (!override_args_ok(override, words, count, cycles)) return 2;
    if (s_fo.table.count >= PSX_FUNC_OVERRIDE_MAX) return 1;
    const uint32_t phys = address & kPhysicalMask;
    // 0x80000000 masks to 0, and 0 stands for "none" in active_phys and bypass_phys, so it cannot
    // be overridden.
    if (phys == 0) return 2;
    for (int i = 0; i < s_fo.table.count; i++)
        if (s_fo.table.entries[i].address == phys) return 3;
    Entry &e = s_fo.table.entries[s_fo.table.count++];
    // The slot may hold an entry from before a package reset, and fill_override writes only some
    // of the fields.
    e = Entry{};
    if (name) {
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.name[sizeof e.name - 1] = '\0';
    }
    fill_override(e, phys, override, words, count, cycles);
    e.wrapper = wrapper;
    e.wrapper_context = context;
    e.package = package;
    return 0;
}

} // namespace

extern "C" {

int func_override_add(const char *name, uint32_t address, psx_func_override_fn override, int32_t cycles) {
    return add_entry(name, address, override, nullptr, 0, cycles, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char *name, uint32_t address, psx_func_override_fn override,
                              const uint32_t *words, uint32_t count, int32_t cycles) {
    // Unlike the package variants, which accept a count of 0, this one insists on at least one
    // guard word.
    if (count < 1 || count > 4 || !words) return 2;
    return add_entry(name, address, override, words, count, cycles, 0, nullptr, nullptr);
}

int func_override_add_package(const char *name, uint32_t address, psx_func_override_fn override,
                              const uint32_t *words, uint32_t count, int32_t cycles) {
    return add_entry(name, address, override, count ? words : nullptr, count, cycles, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char *name, uint32_t address, psx_func_override_fn override,
                                     const uint32_t *words, uint32_t count, int32_t cycles,
                                     psx_func_override_wrapper_fn wrapper, void *context) {
    if (!wrapper || !context) return 2;
    return add_entry(name, address, override, count ? words : nullptr, count, cycles, 1, wrapper, context);
}

void func_override_clear(void) {
    // Also drops the running and bypass addresses. The registered plugins stay, so they can be
    // armed again.
    s_fo.table = OverrideTable{};
    func_override_install();
}

// Has to run after the table goes from empty to used, or the dispatcher will not see the entries.
// An empty table removes the hook.
void func_override_install(void) { g_psx_dispatch.func_override_hook = s_fo.table.count > 0 ? override_hook : nullptr; }

// Compacts in place, keeping the order: entries kept, package, kept become two, with the third
// moved to slot 1, and 1 is returned. kept never passes i, so no unread entry is overwritten.
int func_override_reset_package_armed(void) {
    int kept = 0;
    for (int i = 0; i < s_fo.table.count; i++)
        if (!s_fo.table.entries[i].package) s_fo.table.entries[kept++] = s_fo.table.entries[i];
    const int removed = s_fo.table.count - kept;
    s_fo.table.count = kept;
    if (removed) {
        // The running or bypassed address may belong to an entry just removed.
        func_override_reset_after_escape();
        func_override_install();
    }
    return removed;
}

int func_override_active(void) { return s_fo.table.active_phys != 0; }

// Works only while an override is running; otherwise it returns without calling anything.
void func_override_call_original(CPUState *ctx) {
    if (!ctx || s_fo.table.active_phys == 0) return;
    const uint32_t target = s_fo.table.active_phys;
    const uint32_t saved_ra = ctx->gpr[31];
    const uint32_t saved_bypass = s_fo.table.bypass_phys;
    // Makes the hook step aside for the dispatch below; without it the override would be entered
    // again.
    s_fo.table.bypass_phys = target;
    try {
        psx_dispatch_call(ctx, target | 0x80000000u, saved_ra);
    } catch (...) {
        ctx->gpr[31] = saved_ra;
        s_fo.table.bypass_phys = saved_bypass;
        throw;
    }
    ctx->gpr[31] = saved_ra;
    // Restored even though the hook clears it: if the dispatch never reached the hook, a leftover
    // bypass would skip a later call.
    s_fo.table.bypass_phys = saved_bypass;
}

void func_override_reset_after_escape(void) {
    s_fo.table.active_phys = 0;
    s_fo.table.bypass_phys = 0;
}

// No bypass is set, so a target that has an override of its own runs that override. Register 31
// holds the guest return address and is put back after the call.
void func_override_guest_call(CPUState *ctx, uint32_t target, uint32_t return_address) {
    if (!ctx) return;
    const uint32_t saved_ra = ctx->gpr[31];
    ctx->gpr[31] = return_address;
    psx_dispatch_call(ctx, target, return_address);
    ctx->gpr[31] = saved_ra;
}

int func_override_count(void) { return s_fo.table.count; }

int func_override_get(int index, char *name, size_t len, uint32_t *address, uint64_t *calls) {
    return func_override_get_ex(index, name, len, address, calls, nullptr, nullptr, nullptr);
}

// Returns 0 for an index out of range and leaves the outputs untouched; null outputs are skipped.
// len includes the terminator, so "update" with len 4 gives "upd".
int func_override_get_ex(int index, char *name, size_t len, uint32_t *address, uint64_t *calls,
                         uint64_t *guard_misses, uint32_t *guard_count, int32_t *cycles) {
    if (index < 0 || index >= s_fo.table.count) return 0;
    const Entry &e = s_fo.table.entries[index];
    if (name && len) {
        const size_t n = std::min(std::strlen(e.name), len - 1);
        std::memcpy(name, e.name, n);
        name[n] = '\0';
    }
    if (address) *address = e.address;
    if (calls) *calls = e.calls;
    if (guard_misses) *guard_misses = e.guard_misses;
    if (guard_count) *guard_count = e.guard_count;
    if (cycles) *cycles = e.cycles;
    return 1;
}

// Returns 1 on success and 0 on refusal, the reverse of the func_override_add functions. The
// override is recorded, not armed, and the address has to be a multiple of 4.
int psx_mod_register_function_override(const char *name, uint32_t address, psx_func_override_fn override,
                                       const uint32_t *guard_words, uint32_t guard_count, int32_t cycles) {
    if (!name || !*name || (address & kPhysicalMask) == 0 || (address & 3u) ||
        !override_args_ok(override, guard_words, guard_count, cycles))
        return 0;
    const std::string full(name);
    const size_t colon = full.find(':');
    // "pack:jump" gives the id "pack", and so does plain "pack"; ":jump" and "pack:" are refused.
    const std::string id = colon == std::string::npos ? full : full.substr(0, colon);
    if (id.empty() || (colon != std::string::npos && colon + 1 == full.size())) return 0;
    auto &plugins = QuorvalenV4::modrt::function_override_plugins();
    // One name may be registered for several addresses; only a repeat of the same pair is refused.
    for (const auto &p : plugins)
        if (p.name == full && p.address == address) return 0;
    QuorvalenV4::modrt::FunctionOverridePlugin p;
    p.name = full;
    p.plugin_id = id;
    fill_override(p, address, override, guard_words, guard_count, cycles);
    plugins.push_back(std::move(p));
    QuorvalenV4::mod_register_function_override_marker(id);
    return 1;
}

} // extern "C"

namespace QuorvalenV4::modrt {
// Hands out the live list, so a later registration may invalidate references to its elements.
std::vector<FunctionOverridePlugin> &function_override_plugins() { return s_fo.plugins; }
} // namespace QuorvalenV4::modrt
