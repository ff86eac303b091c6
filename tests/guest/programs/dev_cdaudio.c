/* Plays CD audio the way a game does, through the CD-ROM and SPU
 * registers only: the SPU mixes CD audio at a set CD volume, the drive's
 * volume matrix is set and applied, track 2 is played to its end, then an
 * interleaved XA file (two channels, 37.8 kHz stereo) is streamed with the
 * filter on channel 1 up to its end-of-file sector, and played out before
 * the Pause that ends it. Every interrupt is
 * waited for on I_STAT bit 2 and acknowledged at the controller.
 * The host passes the XA file's first LBA as the parameter.
 * Values: the interrupt types of Play and its track end; of Setfilter,
 * Setmode, Setloc, ReadS and the end of file; of Pause and its
 * completion; then the status byte of a final Getstat. */
#include "cases_cdaudio.h"
#include "cd_drive.h"

#define MAIN_VOL_L REG16(0xBF801D80u)
#define MAIN_VOL_R REG16(0xBF801D82u)
#define SPUCNT REG16(0xBF801DAAu)
#define SPUSTAT REG16(0xBF801DAEu)
#define CD_VOL_L REG16(0xBF801DB0u)
#define CD_VOL_R REG16(0xBF801DB2u)

#define IRQ_VBLANK 1u

static uint32_t next_int(void) {
    const uint32_t type = wait_int();
    acknowledge();
    return type;
}

static void wait_vblanks(uint32_t n) {
    uint32_t spins;
    while (n--) {
        I_STAT = ~IRQ_VBLANK;
        for (spins = 0; !(I_STAT & IRQ_VBLANK) && spins < 4000000u; spins++) (void)SPUSTAT;
    }
}

int main(void) {
    uint8_t p[2];
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;

    /* SPU on, unmuted, CD audio in the mix. */
    MAIN_VOL_L = QV_CD_MAIN_VOL;
    MAIN_VOL_R = QV_CD_MAIN_VOL;
    CD_VOL_L = QV_CD_VOL_L;
    CD_VOL_R = QV_CD_VOL_R;
    SPUCNT = 0xC001u;

    /* The drive's volume matrix, then apply. */
    CD_INDEX = 2;
    CD_PORT2 = QV_CD_LL;
    CD_PORT3 = QV_CD_LR;
    CD_INDEX = 3;
    CD_PORT1 = QV_CD_RR;
    CD_PORT2 = QV_CD_RL;
    CD_PORT3 = 0x20u;
    CD_INDEX = 0;

    p[0] = 0x02;
    qv_put(exchange(0x03, p, 1)); /* Play track 2 */
    qv_put(next_int());            /* its end: INT4 */
    wait_vblanks(2);               /* an XA read start empties the SPU's CD ring */

    p[0] = 1;
    p[1] = 1;
    qv_put(exchange(0x0D, p, 2)); /* Setfilter file 1, channel 1 */
    p[0] = 0xCAu;                 /* double speed, XA, filter, auto-pause */
    qv_put(exchange(0x0E, p, 1));
    qv_put(setloc(QV_RESULTS->param));
    qv_put(exchange(0x1B, 0, 0));
    qv_put(next_int()); /* end of file: INT4 */

    /* Let the SPU play out what the drive handed over: Pause would drop
     * what is still waiting. */
    wait_vblanks(8);
    qv_put(exchange(0x09, 0, 0));
    qv_put(next_int());
    qv_put(exchange(0x01, 0, 0) == 3 ? last_stat : 0xFFu);
    return 0;
}
