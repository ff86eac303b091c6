/* Draws through the GP0 port as a game does: the drawing environment, a
 * VRAM fill, a monochrome rectangle over it, an upload of four pixels and
 * a VRAM-to-VRAM copy of them. The host compares VRAM with the pixels
 * these commands must leave. Value: GPUSTAT after the commands. */
#include "guest.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)
#define GPUSTAT (*(volatile uint32_t *)0xBF801814u)

int main(void) {
    GP1 = 0x00000000u; /* reset */
    GP0 = 0xE1000400u; /* drawing to the displayed area allowed */
    GP0 = 0xE3000000u; /* drawing area from (0, 0) */
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u; /* no drawing offset */
    GP0 = 0xE6000000u; /* no mask bits */

    GP0 = 0x020000F8u; /* fill, red 0xF8 */
    GP0 = 0x00000000u;
    GP0 = (16u << 16) | 16u;

    GP0 = 0x6008F800u; /* rectangle, green 0xF8 and blue 0x08 */
    GP0 = (4u << 16) | 4u;
    GP0 = (8u << 16) | 8u;

    GP0 = 0xA0000000u; /* upload 4 x 1 at (0, 32) */
    GP0 = (32u << 16) | 0u;
    GP0 = (1u << 16) | 4u;
    GP0 = 0x22221111u;
    GP0 = 0x44443333u;

    GP0 = 0x80000000u; /* copy them to (8, 40) */
    GP0 = (32u << 16) | 0u;
    GP0 = (40u << 16) | 8u;
    GP0 = (1u << 16) | 4u;

    qv_put(GPUSTAT);
    return 0;
}
