/* A retail BIOS module written by hand in place of a built one, for the
 * module loader's tests: it reports MODULE_ABI and MODULE_HASH, accepts
 * the tables only when both are there and the host table says 192 bytes
 * (REFUSE_INIT refuses them), and describes a 512 KiB image with the
 * CRC-32 IMAGE_CRC. Its routines end every run at once. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "exec/psx_bios_backend.h"

#ifndef MODULE_ABI
#define MODULE_ABI 2u
#endif
#ifndef MODULE_HASH
#define MODULE_HASH 0xE060FA62u
#endif

static struct psx_bios_image s_image = {0, 0, 0, 0, 0, 0x80000u, IMAGE_CRC, 0, "", "RETAIL-TEST", 0};

static void dispatch(struct CPUState *ctx, uint32_t pc) {
    (void)ctx;
    (void)pc;
}
static int dispatch_call(struct CPUState *ctx, uint32_t pc, uint32_t ret) {
    (void)ctx;
    (void)pc;
    (void)ret;
    return 1;
}

static const psx_bios_backend s_backend = {&s_image, dispatch, dispatch_call, NULL, 0, NULL, 0};

uint32_t psx_bios_module_abi(void);
uint32_t psx_bios_module_codegen_hash(void);
int psx_bios_module_init(void *const *callbacks, const void *host);
const psx_bios_backend *psx_bios_module_backend(void);

uint32_t psx_bios_module_abi(void) { return MODULE_ABI; }
uint32_t psx_bios_module_codegen_hash(void) { return MODULE_HASH; }

int psx_bios_module_init(void *const *callbacks, const void *host) {
    uint32_t size;
    if (!callbacks || !host) return 0;
    memcpy(&size, host, 4);
#ifdef REFUSE_INIT
    return 0;
#else
    return size == 192u;
#endif
}

const psx_bios_backend *psx_bios_module_backend(void) { return &s_backend; }
