// The backend registry and the active backend. Main thread only.
#include "exec/psx_bios_backend.h"

#include <cstring>

#include "exec/bios_hle.h"

extern "C" {

// This build carries no generated BIOS image: the built-in list is empty
// and the launch preparation registers what it compiles or finds.
const psx_bios_backend *const *psx_bios_builtin_registry = nullptr;
const uint32_t psx_bios_builtin_registry_count = 0;

const psx_bios_backend *psx_bios_active;

const psx_bios_backend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
uint32_t psx_bios_registry_count;

} // extern "C"

namespace {

bool s_seeded;

void seed() {
    if (s_seeded) return;
    s_seeded = true;
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count && psx_bios_registry_count < PSX_BIOS_REGISTRY_MAX; i++)
        if (psx_bios_builtin_registry[i]) psx_bios_registry[psx_bios_registry_count++] = psx_bios_builtin_registry[i];
}

// Seeds the registry before main runs, as a static initialiser.
struct RegistryCtor {
    RegistryCtor() { seed(); }
} psx_bios_registry_ctor;

} // namespace

extern "C" {

int psx_bios_register(const psx_bios_backend *backend) {
    seed();
    if (!backend || !backend->image) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

const psx_bios_backend *psx_bios_find(const char *image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const char *id = psx_bios_registry[i]->image->image_id;
        if (id && std::strcmp(id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const psx_bios_backend *psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < psx_bios_registry_count; i++)
        if (!psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

int psx_bios_activate(const psx_bios_backend *backend) {
    seed();
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    *psx_bios_image_state() = PsxBiosImageState{*backend->image, backend->kernel_bodies, backend->kernel_body_count,
                                                backend->kernel_patch_ranges, backend->kernel_patch_range_count};
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_dispatch(struct CPUState *ctx, uint32_t pc) {
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, pc);
}

int psx_dispatch_call(struct CPUState *ctx, uint32_t pc, uint32_t ret) {
    if (psx_bios_active && psx_bios_active->dispatch_call) return psx_bios_active->dispatch_call(ctx, pc, ret);
    return 0;
}

} // extern "C"
