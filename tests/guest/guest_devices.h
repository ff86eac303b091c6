// Devices for the guest test programs beyond those qv_guest_boot brings up
// (GPU, DMA, root counters, interrupt controller): the serial port with
// its pad and cards, the SPU and the CD-ROM drive, and the disc in it.
#pragma once

// After qv_guest_boot: SIO, SPU and a CD-ROM drive without a disc start
// from their reset state.
void qv_guest_devices_boot();
// Mounts a disc image in the drive (a path that does not open leaves no
// disc); returns whether a disc is in.
bool qv_guest_devices_mount(const char *image_path);
