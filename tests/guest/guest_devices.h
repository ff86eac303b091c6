// Devices for the guest test programs: brings up the controllers a
// program talks to through its registers, and lets a delivered interrupt
// reach the program's own handler (the vector stub crt0 installs) through
// the interpreter, as the console's kernel would be entered.
#pragma once

// After qv_guest_boot: DMA, GPU, root counters, interrupt controller, SIO,
// SPU and a CD-ROM drive without a disc start from their reset state, and
// exception delivery runs handlers on the interpreter.
void qv_guest_devices_boot();
// Mounts a disc image in the drive (a path that does not open leaves no
// disc); returns whether a disc is in.
bool qv_guest_devices_mount(const char *image_path);
