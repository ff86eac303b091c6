// The "MSNP" blob of a save state: any bytes go through the whole-blob
// check; a blob that passes reads back, and each provider sees only bytes
// of the blob in records whose sizes add up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "mods/mod_runtime_state.h"
#include "mods/mod_snapshot.h"

namespace {

const uint8_t *g_begin;
const uint8_t *g_end;

void inside(const void *data, uint32_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    if (p < g_begin || p + size > g_end) {
        std::fprintf(stderr, "a record reaches outside its blob\n");
        std::abort();
    }
}
int check(const void *data, uint32_t size) { return inside(data, size), 1; }
void restore(const void *data, uint32_t size) { inside(data, size); }
uint32_t size3() { return 3; }
int write3(void *dest, uint32_t size) { return size == 3 ? (static_cast<uint8_t *>(dest)[0] = 1, 1) : 0; }

// Packages "pa" and "pb" committed, each with a provider, and a
// versioned guard for "pg"; "pz" is registered but not in the plan.
void setup() {
    QuorvalenV4::modrt::RuntimeMods &mods = QuorvalenV4::modrt::state();
    mods.initialised = true;
    mods.plan_committed = true;
    mods.committed.ok = true;
    for (const char *id : {"pa", "pb", "pg"}) {
        auto package = std::make_shared<QuorvalenV4::ModPackage>();
        package->id = id;
        mods.committed.packages.push_back(package);
    }
    const PsxModSnapshotProvider provider = {1, size3, write3, check, restore, nullptr};
    psx_mod_register_snapshot_provider("pa", &provider);
    psx_mod_register_snapshot_provider("pb", &provider);
    psx_mod_register_snapshot_provider("pz", &provider);
    psx_mod_register_snapshot_guard("pg", nullptr, 2, check);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = (setup(), true);
    (void)ready;
    if (size > 0xffffffffu) return 0;
    g_begin = data;
    g_end = data + size;
    const uint32_t len = static_cast<uint32_t>(size);
    if (psx_mod_snapshot_validate(data, len) && !psx_mod_snapshot_read(data, len)) {
        std::fprintf(stderr, "a blob that validates does not read\n");
        std::abort();
    }
    return 0;
}
