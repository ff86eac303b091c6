// The committed plan's writes into the main executable. They land at the
// first dispatch to the boot address, when the executable is in RAM and
// none of its code has run: every expected byte is checked first, so the
// plan is applied whole or not at all. A save-state load replaces RAM, so
// an applied plan is checked again and applied again; a rejected one stays
// unapplied.
#include <cstdio>
#include <cstring>
#include <map>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime_state.h"

namespace QuorvalenV4::modrt {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

uint32_t guest_address(const ModResolution::Write &w) { return static_cast<uint32_t>(w.address); }

void apply_main_write(const ModResolution::Write &w) {
    const uint32_t a = guest_address(w);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.replace.size(); i++) psx_host_write_byte(a + static_cast<uint32_t>(i), w.replace[i]);
        dirty_ram_mark_executable_range(a & kPhysicalMask, static_cast<uint32_t>(w.replace.size()));
        return;
    }
    for (const ModResolution::Write::Field &f : w.fields) {
        const uint32_t at = a + static_cast<uint32_t>(f.offset);
        for (size_t i = 0; i < f.bytes.size(); i++) psx_host_write_byte(at + static_cast<uint32_t>(i), f.bytes[i]);
        dirty_ram_mark_executable_range(at & kPhysicalMask, static_cast<uint32_t>(f.bytes.size()));
    }
}

// Applies every main-executable write in plan order; how many there were.
size_t apply_main_writes(const ModResolution &plan) {
    size_t n = 0;
    for (const ModResolution::Write &w : plan.writes)
        if (w.target == ModPatchTarget::main_exe) apply_main_write(w), n++;
    return n;
}

uint8_t guest_byte(uint32_t address) { return static_cast<uint8_t>(psx_read_byte(address) & 0xFFu); }

// The first byte of count from start that takes the range out of one copy
// of session RAM. Such a byte fails its guard unread, so no device
// register is read or written.
bool byte_outside_ram(uint64_t start, uint64_t count, uint32_t *at) {
    for (uint64_t i = 0; i < count; i++) {
        if (start + i <= 0xFFFFFFFFu && session_ram_range(static_cast<uint32_t>(start), static_cast<uint32_t>(i + 1)))
            continue;
        *at = static_cast<uint32_t>(start + i);
        return true;
    }
    return false;
}

bool write_outside_ram(const ModResolution::Write &w, uint32_t *at) {
    if (byte_outside_ram(w.address, w.expected.size(), at)) return true;
    if (w.fields.empty()) return byte_outside_ram(w.address, w.replace.size(), at);
    for (const ModResolution::Write::Field &f : w.fields)
        if (byte_outside_ram(uint64_t(w.address) + f.offset, f.bytes.size(), at)) return true;
    return false;
}

// The first byte that fails its guard, or false when all pass. After a
// save-state load a byte also passes when it already holds what the plan
// itself writes there (the state was saved with the plan applied).
bool failing_byte(const ModResolution &plan, bool allow_final, uint32_t *at) {
    for (const ModResolution::Write &w : plan.writes)
        if (w.target == ModPatchTarget::main_exe && write_outside_ram(w, at)) return true;
    std::map<uint32_t, uint8_t> final_bytes;
    if (allow_final)
        for (const ModResolution::Write &w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            const uint32_t a = guest_address(w);
            if (w.fields.empty()) {
                for (size_t i = 0; i < w.replace.size(); i++) final_bytes[a + static_cast<uint32_t>(i)] = w.replace[i];
            } else {
                for (const ModResolution::Write::Field &f : w.fields)
                    for (size_t i = 0; i < f.bytes.size(); i++)
                        final_bytes[a + static_cast<uint32_t>(f.offset + i)] = f.bytes[i];
            }
        }
    for (const ModResolution::Write &w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        const uint32_t a = guest_address(w);
        for (size_t i = 0; i < w.expected.size(); i++) {
            const uint32_t address = a + static_cast<uint32_t>(i);
            const uint8_t now = guest_byte(address);
            if (now == w.expected[i]) continue;
            if (allow_final) {
                auto it = final_bytes.find(address);
                if (it != final_bytes.end() && it->second == now) continue;
            }
            *at = address;
            return true;
        }
    }
    return false;
}

} // namespace

void update_boot_watch(const RuntimeMods &mods) {
    g_psx_mod_counts.boot_watch =
        mods.initialised && mods.main_writes == MainWrites::pending && !mods.committed.writes.empty() ? 1u : 0u;
}

} // namespace QuorvalenV4::modrt

using namespace QuorvalenV4;
using namespace QuorvalenV4::modrt;

extern "C" {

void mod_runtime_on_dispatch(uint32_t pc) {
    RuntimeMods &mods = state();
    if (!mods.initialised || mods.main_writes != MainWrites::pending || (pc & kPhysicalMask) != mods.boot_address)
        return;
    const ModResolution &plan = mods.committed;
    uint32_t at = 0;
    if (failing_byte(plan, false, &at)) {
        std::fprintf(stderr, "quorvalen: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.fingerprint.c_str(), at);
        mods.main_writes = MainWrites::rejected;
        update_boot_watch(mods);
        return;
    }
    apply_main_writes(plan);
    mods.main_writes = MainWrites::applied;
    update_boot_watch(mods);
    if (!plan.writes.empty()) std::printf("quorvalen: applied mod plan %s\n", plan.fingerprint.c_str());
}

void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods &mods = state();
    if (!mods.initialised || !mods.committed.ok || mods.own_features_netplay) return;
    const ModResolution &plan = mods.committed;
    if (plan.writes.empty()) {
        mods.main_writes = MainWrites::applied;
        update_boot_watch(mods);
        notify_savestate_plugins(mods);
        return;
    }
    // A plan the boot refused stays out of the session: the loaded RAM is
    // the stock executable's or what the state brought.
    if (mods.main_writes == MainWrites::rejected) {
        notify_savestate_plugins(mods);
        return;
    }
    uint32_t at = 0;
    if (failing_byte(plan, true, &at)) {
        std::fprintf(stderr, "quorvalen: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                     plan.fingerprint.c_str(), at);
        // The state may come from before the boot dispatch: the plan waits
        // for it again, and the boot re-checks every guard.
        mods.main_writes = MainWrites::pending;
        update_boot_watch(mods);
        return;
    }
    const size_t applied = apply_main_writes(plan);
    mods.main_writes = MainWrites::applied;
    update_boot_watch(mods);
    notify_savestate_plugins(mods);
    if (applied) std::printf("quorvalen: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

int mod_runtime_snapshot_package_active(const char *name) {
    const RuntimeMods &mods = state();
    if (!name || !mods.initialised || !mods.plan_committed || !mods.committed.ok || mods.own_features_netplay)
        return 0;
    // A title netplay session counts only the title's own package.
    if (psx_mod_netplay_is_active()) {
        const ZUVUraNetplayProfile *profile = psx_mod_netplay_profile();
        return profile && std::strcmp(profile->package, name) == 0 ? 1 : 0;
    }
    for (const auto &package : mods.committed.packages)
        if (package && package->id == name) return 1;
    return 0;
}

} // extern "C"
