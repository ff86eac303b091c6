// Device bring-up for the guest test programs.
#include "guest_devices.h"

#include "cdrom/cdrom.h"
#include "sio/sio.h"
#include "spu/spu.h"

void qv_guest_devices_boot() {
    sio_init();
    spu_init();
    cdrom_init(nullptr);
}

bool qv_guest_devices_mount(const char *image_path) {
    cdrom_init(image_path);
    return cdrom_has_disc() != 0;
}
