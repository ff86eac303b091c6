/* The overlay the program loads from the disc: position-dependent code
 * linked at OVERLAY_ADDR whose first word is its entry, called once a
 * frame. It reaches nothing outside itself. */
#include "vblank_overlay_case.h"

__attribute__((section(".text.start"))) unsigned overlay_frame(unsigned frame) {
    return overlay_work(frame, OVERLAY_SALT);
}
