/* The CD-ROM drive as guest programs drive it: the four ports, a command
 * with its parameters, waiting for the drive's interrupt on I_STAT bit 2
 * and acknowledging it at the controller, and Setloc to an LBA. */
#ifndef QV_CD_DRIVE_H
#define QV_CD_DRIVE_H

#include "guest.h"

#define REG8(a) (*(volatile uint8_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG32(a) (*(volatile uint32_t *)(a))
#define CD_INDEX REG8(0xBF801800u)
#define CD_PORT1 REG8(0xBF801801u)
#define CD_PORT2 REG8(0xBF801802u)
#define CD_PORT3 REG8(0xBF801803u)
#define I_STAT REG32(0xBF801070u)

#define IRQ_CDROM (1u << 2)
#define BARRIER() __asm__ volatile("" ::: "memory")

/* The first response byte of the last interrupt taken (0xFF when empty). */
static uint32_t last_stat;

static inline void command(uint8_t cmd, const uint8_t *params, uint32_t n) {
    uint32_t i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_PORT2 = params[i];
    CD_PORT1 = cmd;
}

/* Waits for the drive's interrupt; returns the response type (0 when none
 * came) and keeps the first response byte. Does not acknowledge. */
static inline uint32_t wait_int(void) {
    uint32_t spins, type;
    for (spins = 0; !(I_STAT & IRQ_CDROM) && spins < 8000000u; spins++) BARRIER();
    if (!(I_STAT & IRQ_CDROM)) return 0;
    CD_INDEX = 1;
    type = CD_PORT3 & 7u;
    CD_INDEX = 0;
    last_stat = (CD_INDEX & 0x20u) ? CD_PORT1 : 0xFFu;
    while (CD_INDEX & 0x20u) (void)CD_PORT1;
    return type;
}

static inline void acknowledge(void) {
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
}

static inline uint32_t exchange(uint8_t cmd, const uint8_t *params, uint32_t n) {
    uint32_t type;
    command(cmd, params, n);
    type = wait_int();
    acknowledge();
    return type;
}

/* Moves the 2048-byte sector the drive holds to dst by DMA channel 3 (the
 * caller has asked for the data), waiting for the channel to finish. */
static inline void dma_sector_in(uint32_t *dst) {
    uint32_t spins;
    REG32(0xBF8010B0u) = (uint32_t)dst;
    REG32(0xBF8010B4u) = 2048u / 4u;
    BARRIER();
    REG32(0xBF8010B8u) = 0x11000000u;
    for (spins = 0; (REG32(0xBF8010B8u) & 0x01000000u) && spins < 200000u; spins++) BARRIER();
    BARRIER();
}

static inline uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10u) << 4 | (v % 10u)); }

static inline uint32_t setloc(uint32_t lba) {
    uint8_t msf[3];
    const uint32_t t = lba + 150u;
    msf[0] = bcd(t / 4500u);
    msf[1] = bcd((t / 75u) % 60u);
    msf[2] = bcd(t % 75u);
    return exchange(0x02, msf, 3);
}

/* Setloc and ReadN, ReadN's answer taken: the sectors follow, one
 * interrupt each. */
static inline void start_reading(uint32_t lba) {
    setloc(lba);
    command(0x06, 0, 0);
    wait_int();
    acknowledge();
}

/* Pause: its first answer, then its completion. */
static inline void pause_reading(void) {
    command(0x09, 0, 0);
    wait_int();
    acknowledge();
    wait_int();
    acknowledge();
}

#endif
