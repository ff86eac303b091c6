/* The projected triangle of cases_tri.h as a game draws one: RTPT
 * projects the three vertices (given by MTC2), SWC2 stores the screen
 * words, plain loads and stores copy them into a flat-triangle packet, and
 * DMA channel 2 sends the packet to GP0 as a linked list. */
#ifndef QV_GTE_TRI_DRAW_H
#define QV_GTE_TRI_DRAW_H

#include "cases_tri.h"
#include "gpu_dma.h"

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r "\n\tnop" : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n\tnop" : : "r"(v))
#define SWC2(r, p) __asm__ volatile("swc2 $" #r ", 0(%0)\n\tnop" : : "r"(p) : "memory")
/* RTPT with the 12-bit shift. */
#define RTPT() __asm__ volatile("nop\n\t.word 0x4A080030\n\tnop\n\tnop" : : : "memory")

static volatile uint32_t screen[3];
static volatile uint32_t packet[5];

static uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)lo & 0xFFFFu) | ((uint32_t)hi << 16); }

/* The drawing environment: the whole of VRAM, no offset. */
static void qv_tri_draw_setup(void) {
    GP1 = 0x00000000u;
    GP0 = 0xE1000400u; /* drawing to the displayed area allowed */
    GP0 = 0xE3000000u; /* drawing area from (0, 0) to (1023, 511) */
    GP0 = 0xE4000000u | (511u << 10) | 1023u;
    GP0 = 0xE5000000u; /* no drawing offset */
    GP0 = 0xE6000000u;
}

/* Projects and draws the triangle; channel 2's CHCR after the transfer. */
static uint32_t qv_tri_draw(void) {
    uint32_t i;
    CTC2(pack(qv_tri_rt[0], qv_tri_rt[1]), 0);
    CTC2(pack(qv_tri_rt[2], qv_tri_rt[3]), 1);
    CTC2(pack(qv_tri_rt[4], qv_tri_rt[5]), 2);
    CTC2(pack(qv_tri_rt[6], qv_tri_rt[7]), 3);
    CTC2((uint32_t)(int32_t)qv_tri_rt[8], 4);
    CTC2((uint32_t)qv_tri_tr[0], 5);
    CTC2((uint32_t)qv_tri_tr[1], 6);
    CTC2((uint32_t)qv_tri_tr[2], 7);
    CTC2((uint32_t)QV_TRI_OFX, 24);
    CTC2((uint32_t)QV_TRI_OFY, 25);
    CTC2((uint32_t)QV_TRI_H, 26);
    MTC2(pack(qv_tri_v[0][0], qv_tri_v[0][1]), 0);
    MTC2((uint32_t)(int32_t)qv_tri_v[0][2], 1);
    MTC2(pack(qv_tri_v[1][0], qv_tri_v[1][1]), 2);
    MTC2((uint32_t)(int32_t)qv_tri_v[1][2], 3);
    MTC2(pack(qv_tri_v[2][0], qv_tri_v[2][1]), 4);
    MTC2((uint32_t)(int32_t)qv_tri_v[2][2], 5);
    RTPT();
    SWC2(12, &screen[0]);
    SWC2(13, &screen[1]);
    SWC2(14, &screen[2]);

    /* The packet: a one-node list of a flat triangle. */
    packet[0] = (4u << 24) | 0xFFFFFFu;
    packet[1] = 0x20000000u | QV_TRI_COLOR;
    for (i = 0; i < 3; i++) packet[2 + i] = screen[i];
    return qv_gpu_send_list(&packet[0]);
}

#endif
