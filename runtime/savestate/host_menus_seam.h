// What the disc tray and the menu images reach of their neighbours: the
// CD-ROM drive's roster, netplay, rewind, the guest clock and the slot
// files. Tests replace them to play a roster of their own.
#pragma once

#include <cstdint>

struct HostMenusPorts {
    int (*roster_count)();
    int (*roster_selected)();
    const char *(*roster_path)(int disc);
    int (*roster_select)(int disc); // 0 when the image cannot be opened
    void (*force_reinsert)();
    int (*netplay_active)();
    int (*rewind_discard)(); // the thumbnails dropped
    uint64_t (*guest_cycles)();
    int (*read_thumb)(int slot, uint32_t *pixels, int width, int height);
    int (*slot_mtime)(int slot, int64_t *out_time);
};

const HostMenusPorts &host_menus_default_ports();
HostMenusPorts &host_menus_ports();
// Restores the state a process starts with: ports, log, menus.
void host_menus_reset_for_tests();
// Redraws of the save-state menu image so far.
uint64_t host_menus_savestate_redraws();
