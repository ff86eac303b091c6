/* A program that runs code it loads from the disc, as games load their
 * overlays: the kernel's directory search gives OVERLAY.BIN's extent, the
 * program reads its sectors through the drive's registers and DMA channel
 * 3 straight into RAM at OVERLAY_ADDR and flushes the cache; from then on
 * the overlay's entry runs once every VBlank (waited for on the VBlank
 * event). Every OVERLAY_REPORT_EVERY frames the program prints the frame
 * and what the overlay returned for it. It runs until the host ends it. */
#include "kcall.h"

#include "cd_drive.h"
#include "vblank_overlay_case.h"

#define I_MASK REG32(0xBF801074u)
#define DPCR REG32(0xBF8010F0u)
#define SECTOR 2048u

/* Each sector of the extent requested and moved by DMA. */
static void read_extent(uint32_t lba, uint32_t count, uint32_t *dst) {
    uint32_t k;
    const uint8_t mode = 0x80u; /* double speed, 2048-byte sectors */
    exchange(0x0E, &mode, 1);
    start_reading(lba);
    for (k = 0; k < count; k++) {
        wait_int();
        CD_PORT3 = 0x80u; /* bank 0: request the data */
        dma_sector_in(dst + k * (SECTOR / 4u));
        CD_PORT3 = 0x00u;
        acknowledge();
    }
    pause_reading();
}

int main(void) {
    KcallDirEntry e;
    unsigned frame, value, ev, sectors;
    if (!kc_firstfile(OVERLAY_FILE, &e) || e.size == 0 || e.size > OVERLAY_MAX) {
        kc_printf("vblank_overlay: no overlay on the disc\n");
        return 0;
    }
    sectors = (e.size + SECTOR - 1u) / SECTOR;
    kc_enter_critical();
    DPCR = DPCR | 0x00008000u;
    read_extent(e.head, sectors, (uint32_t *)OVERLAY_ADDR);
    kc_flush_cache();
    kc_printf("vblank_overlay: loaded %u bytes from LBA %u\n", e.size, e.head);
    ev = kc_open_event(0xF2000003u, 0x0002u, 0x2000u, 0);
    kc_enable_event(ev);
    I_MASK = I_MASK | 1u;
    kc_exit_critical();
    for (frame = 1;; frame++) {
        kc_wait_event(ev);
        value = ((OverlayFrameFn)OVERLAY_ADDR)(frame);
        if (frame % OVERLAY_REPORT_EVERY == 0) kc_printf("vblank_overlay: frame %u value %08x\n", frame, value);
    }
    return 0;
}
