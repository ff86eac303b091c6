// The backend registry and the active backend. Main thread only.
#include "exec/psx_bios_backend.h"

#include <cstring>

#include "exec/bios_hle.h"

namespace {

// This build carries no generated BIOS image: the built-in list is empty
// and the launch preparation registers what it compiles or finds.
const psx_bios_backend *const *const kBuiltin = nullptr;
constexpr uint32_t kBuiltinCount = 0;

// The registry and the active backend; re-initialised whole by
// psx_bios_registry_reset.
struct BiosBackends {
    // Entries 0 to count - 1 are in use, without gaps or duplicates, and each has a non-null
    // image, so the lookups below read the image without testing it.
    const psx_bios_backend *registry[PSX_BIOS_REGISTRY_MAX] = {};
    uint32_t count = 0;
    const psx_bios_backend *active = nullptr;
    bool seeded = false;
};
BiosBackends s_bk;

// Runs its loop once per registry lifetime: the flag is set first, and only
// psx_bios_registry_reset clears it. The public calls that read or fill the registry start here,
// so they don't depend on static initialisation order.
void seed() {
    if (s_bk.seeded) return;
    s_bk.seeded = true;
    for (uint32_t i = 0; i < kBuiltinCount && s_bk.count < PSX_BIOS_REGISTRY_MAX; i++)
        if (kBuiltin[i]) s_bk.registry[s_bk.count++] = kBuiltin[i];
}

// Seeds the registry before main runs, as a static initialiser.
struct RegistryCtor {
    RegistryCtor() { seed(); }
} psx_bios_registry_ctor;

} // namespace

extern "C" {

// Registering the same pointer again succeeds without using a slot, even when the registry is
// full, because duplicates are looked for before the limit is tested. The pointer is stored, not
// the struct, so the backend must outlive its registration.
int psx_bios_register(const psx_bios_backend *backend) {
    seed();
    if (!backend || !backend->image) return 0;
    for (uint32_t i = 0; i < s_bk.count; i++)
        if (s_bk.registry[i] == backend) return 1;
    if (s_bk.count >= PSX_BIOS_REGISTRY_MAX) return 0;
    s_bk.registry[s_bk.count++] = backend;
    return 1;
}

const psx_bios_backend *const *psx_bios_registry(uint32_t *count) {
    seed();
    if (count) *count = s_bk.count;
    return s_bk.registry;
}

const psx_bios_backend *psx_bios_active(void) { return s_bk.active; }

void psx_bios_registry_reset(void) {
    // Assigning a fresh struct also drops the active backend and the seeded flag, which lets the
    // next line seed again.
    s_bk = BiosBackends{};
    seed();
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return s_bk.count;
}

const psx_bios_backend *psx_bios_find(const char *image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < s_bk.count; i++) {
        const char *id = s_bk.registry[i]->image->image_id;
        if (id && std::strcmp(id, image_id) == 0) return s_bk.registry[i];
    }
    return nullptr;
}

const psx_bios_backend *psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < s_bk.count; i++)
        if (s_bk.registry[i]->image->bundled) return s_bk.registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < s_bk.count; i++)
        if (!s_bk.registry[i]->image->bundled) return 1;
    return 0;
}

// Registration is not required or checked here. A refused backend leaves the previous one active.
// The image descriptor is copied into the shared image state, while the kernel tables are passed
// on as pointers into the backend's own data.
int psx_bios_activate(const psx_bios_backend *backend) {
    seed();
    if (!backend || !backend->image) return 0;
    s_bk.active = backend;
    *psx_bios_image_state() = PsxBiosImageState{*backend->image, backend->kernel_bodies, backend->kernel_body_count,
                                                backend->kernel_patch_ranges, backend->kernel_patch_range_count};
    psx_bios_hle_configure(0, 0);
    return 1;
}

// Does nothing while no backend is active, so a caller cannot tell from the return whether guest
// code ran; psx_dispatch_call reports that case as 0.
void psx_dispatch(struct CPUState *ctx, uint32_t pc) {
    if (s_bk.active && s_bk.active->dispatch) s_bk.active->dispatch(ctx, pc);
}

int psx_dispatch_call(struct CPUState *ctx, uint32_t pc, uint32_t ret) {
    if (s_bk.active && s_bk.active->dispatch_call) return s_bk.active->dispatch_call(ctx, pc, ret);
    return 0;
}

} // extern "C"
