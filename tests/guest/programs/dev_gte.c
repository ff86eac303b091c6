/* The GTE through the interpreter's coprocessor-2 instructions: per case
 * the camera goes in through CTC2, RTPS projects vertex 0 (given by MTC2),
 * RTPT projects all three (given by LWC2, its screen points taken back by
 * SWC2), and NCLIP takes RTPT's triangle; then NCLIP runs on the triangles
 * of the table written straight into SXY0-SXY2. The values per case and
 * their order are what the host test expects (see its reference model). */
#include "guest.h"

#include "cases_gte.h"

/* 0x4A000000 holds the coprocessor-2 opcode and the bit that marks a command rather than a
   register move, so cmd may only use the 25 bits below it. */
#define COP2_WORD(cmd) (0x4A000000u | (cmd))
/* The "i" constraint builds the word at compile time, so cmd must be a constant. The nops keep the
   command apart from the register moves before and after it. */
#define GTE_CMD(cmd) __asm__ volatile("nop\n\t.word %0\n\tnop\n\tnop" : : "i"(COP2_WORD(cmd)) : "memory")
/* #r pastes the register number into the instruction text, so r must be a literal, not a variable. */
#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r "\n\tnop" : : "r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n\tnop" : : "r"(v))
/* The nop fills the load delay slot: the instruction right after mfc2 could still see the old
   value of v_. */
#define MFC2(r)                                                                                               \
    ({                                                                                                        \
        uint32_t v_;                                                                                          \
        __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_));                                              \
        v_;                                                                                                   \
    })
#define CFC2(r)                                                                                               \
    ({                                                                                                        \
        uint32_t v_;                                                                                          \
        __asm__ volatile("cfc2 %0, $" #r "\n\tnop" : "=r"(v_));                                              \
        v_;                                                                                                   \
    })
/* Only the address is an operand, so the "memory" clobber is what forces earlier C stores to RAM
   before the load. */
#define LWC2(r, p) __asm__ volatile("lwc2 $" #r ", 0(%0)\n\tnop" : : "r"(p) : "memory")
/* Here the clobber makes the compiler reread the target afterwards instead of reusing a value it
   already knew. */
#define SWC2(r, p) __asm__ volatile("swc2 $" #r ", 0(%0)\n\tnop" : : "r"(p) : "memory")

/* The mask stops a negative low half from spilling into the high one: pack(-1, 2) gives
   0x0002FFFF. */
static uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)lo & 0xFFFFu) | ((uint32_t)hi << 16); }

static void load_camera(const QvGteCase *c) {
    CTC2(pack(c->rt[0], c->rt[1]), 0);
    CTC2(pack(c->rt[2], c->rt[3]), 1);
    CTC2(pack(c->rt[4], c->rt[5]), 2);
    CTC2(pack(c->rt[6], c->rt[7]), 3);
    /* The ninth matrix element has a register to itself, so it is sign-extended rather than
       packed. */
    CTC2((uint32_t)(int32_t)c->rt[8], 4);
    CTC2((uint32_t)c->tr[0], 5);
    CTC2((uint32_t)c->tr[1], 6);
    CTC2((uint32_t)c->tr[2], 7);
    CTC2((uint32_t)c->ofx, 24);
    CTC2((uint32_t)c->ofy, 25);
    CTC2((uint32_t)c->h, 26);
    CTC2((uint32_t)(int32_t)c->dqa, 27);
    CTC2((uint32_t)c->dqb, 28);
}

/* Empties the screen FIFOs and the depth-cue results so every case starts
 * from the same state. */
static void clear_fifos(void) {
    /* Registers 12 to 14 are written one by one because such writes do not shift the screen FIFO;
       only a write to register 15 does. */
    uint32_t z = 0;
    MTC2(z, 12);
    MTC2(z, 13);
    MTC2(z, 14);
    MTC2(z, 16);
    MTC2(z, 17);
    MTC2(z, 18);
    MTC2(z, 19);
    MTC2(z, 8);
    MTC2(z, 24);
}

/* The command number is part of the instruction word: one instruction per
 * form. */
#define GTE_CMD_IN_MODE(cmd, mode)                                                                            \
    do {                                                                                                      \
        if ((mode) == QV_GTE_MODE_SF)                                                                         \
            GTE_CMD((cmd) | QV_GTE_SF);                                                                       \
        else if ((mode) == QV_GTE_MODE_SF_LM)                                                                 \
            GTE_CMD((cmd) | QV_GTE_SF | QV_GTE_LM);                                                           \
        else                                                                                                  \
            GTE_CMD(cmd);                                                                                     \
    } while (0)

/* Works on whatever triangle registers 12 to 14 hold and puts MAC0, then FLAG. For (0,0), (10,0),
   (0,10) only the product 10 * 10 is nonzero, so MAC0 is 100; swapping two corners flips the sign. */
static void put_nclip(void) {
    GTE_CMD(QV_GTE_NCLIP);
    qv_put(MFC2(24));
    qv_put(CFC2(31));
}

/* Each camera case yields 26 values: 11 after RTPS, 13 after RTPT and 2 from NCLIP. Each table
   triangle adds 2 more. */
int main(void) {
    static uint32_t words[6], screen[3];
    uint32_t sr, i, k;
    /* Coprocessor 2 usable. */
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    /* Status bit 30 enables coprocessor 2; without it the first CTC2 would raise a
       coprocessor-unusable exception. */
    sr |= 0x40000000u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));

    for (i = 0; i < QV_GTE_CASES; i++) {
        const QvGteCase *c = &qv_gte_cases[i];
        /* One load serves all three commands, as they leave these control registers unchanged. */
        load_camera(c);

        clear_fifos();
        MTC2(pack(c->v[0][0], c->v[0][1]), 0);
        MTC2((uint32_t)(int32_t)c->v[0][2], 1);
        GTE_CMD_IN_MODE(QV_GTE_RTPS, c->mode);
        /* RTPS pushes a single result, so the new point is in the last screen entry (14) and its
           depth in the last depth entry (19). */
        qv_put(MFC2(14));
        qv_put(MFC2(19));
        qv_put(MFC2(24));
        qv_put(MFC2(8));
        qv_put(MFC2(25));
        qv_put(MFC2(26));
        qv_put(MFC2(27));
        qv_put(MFC2(9));
        qv_put(MFC2(10));
        qv_put(MFC2(11));
        qv_put(CFC2(31));

        /* RTPT pushes three depths into a four-entry FIFO, moving the old register 19 down to 16.
           Without this clear, the RTPS depth would show up there. */
        clear_fifos();
        for (k = 0; k < 3; k++) {
            /* Vertex k takes two words, matching data registers 2k and 2k + 1: vertex 2 fills
               words 4 and 5 for registers 4 and 5. */
            words[2 * k] = pack(c->v[k][0], c->v[k][1]);
            words[2 * k + 1] = (uint32_t)(int32_t)c->v[k][2];
        }
        LWC2(0, &words[0]);
        LWC2(1, &words[1]);
        LWC2(2, &words[2]);
        LWC2(3, &words[3]);
        LWC2(4, &words[4]);
        LWC2(5, &words[5]);
        GTE_CMD_IN_MODE(QV_GTE_RTPT, c->mode);
        SWC2(12, &screen[0]);
        SWC2(13, &screen[1]);
        SWC2(14, &screen[2]);
        qv_put(screen[0]);
        qv_put(screen[1]);
        qv_put(screen[2]);
        qv_put(MFC2(16));
        qv_put(MFC2(17));
        qv_put(MFC2(18));
        qv_put(MFC2(19));
        qv_put(MFC2(24));
        qv_put(MFC2(8));
        qv_put(MFC2(9));
        qv_put(MFC2(10));
        qv_put(MFC2(11));
        qv_put(CFC2(31));

        /* Must follow RTPT with no write to registers 12 to 14 in between, since its three points
           are the input. */
        put_nclip();
    }

    for (i = 0; i < QV_GTE_TRIS; i++) {
        const QvGteTri *t = &qv_gte_tris[i];
        MTC2(pack(t->x[0], t->y[0]), 12);
        MTC2(pack(t->x[1], t->y[1]), 13);
        MTC2(pack(t->x[2], t->y[2]), 14);
        put_nclip();
    }
    return 0;
}
