// Device save-state sections: the first byte picks the device, the rest
// is its section, validated and read as a save-state load does.
#include <cstddef>
#include <cstdint>

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/mod_memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "mdec/mdec.h"
#include "sio/sio.h"
#include "spu/spu.h"

// Runs once, before the first input, so each reader finds its device set up. Nothing is reset
// between inputs: a section is read over whatever state earlier ones left.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    dma_init();
    gpu_init();
    mdec_init();
    spu_init();
    sio_init();
    cdrom_init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The upper bound keeps the length small enough for the casts to int below.
    if (size < 1 || size > (1u << 24)) return 0;
    const uint8_t *s = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);
    switch (data[0] % 8) {
    case 0:
        // Where a device has a separate validator, its reader runs only on a section that passed;
        // the other readers get the raw bytes directly.
        if (mdec_snapshot_validate(s, n)) mdec_snapshot_read(s, n);
        break;
    case 1: gpu_snapshot_read(s, n); break;
    case 2: dma_snapshot_read(s, static_cast<int>(n)); break;
    case 3:
        if (psx_mod_memory_snapshot_validate(s, n)) psx_mod_memory_snapshot_read(s, n);
        break;
    case 4: spu_cd_snapshot_read(s, n); break;
    case 5: spu_snapshot_read(s, n); break;
    case 6:
        if (sio_snapshot_validate(s, n)) sio_snapshot_read(s, n);
        break;
    case 7:
        if (cdrom_snapshot_validate(s, static_cast<int>(n))) cdrom_snapshot_read(s, static_cast<int>(n));
        break;
    }
    return 0;
}
