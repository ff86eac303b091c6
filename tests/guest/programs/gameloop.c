/* A game's frame loop for the game-like benchmark: every frame moves a
 * field of spinning objects, sorts a shaded quad and a marker sprite for
 * each into an ordering table cleared by DMA, sends the table to the GPU
 * as a linked list and then waits for the VBlank interrupt, whose handler
 * counts frames, by polling that count. Runs param frames (60 when 0).
 * Values: the frames run, VBlanks seen, a checksum of the objects' final
 * state, and the scanlines all frames spent before their wait (root
 * counter 1 counting scanlines, restarted as each frame begins). Kept to code the generator translates today: no switch
 * (a jump table) and no GTE, so the vertex work is done with the CPU's
 * multiplier as a game without the GTE would. */
#include "guest.h"

#include "gpu_dma.h"

#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define T1_COUNT REG(0xBF801110u)
#define T1_MODE REG(0xBF801114u)
#define IRQ_VBLANK 1u

#define GL_OT 256u
#define GL_OBJECTS 1400u
#define GL_SINES 256u /* one turn */
#define GL_ONE 4096   /* fixed-point 1.0 of the sine table */

typedef struct Object {
    int32_t x, y, vx, vy; /* 12-bit fraction */
    uint32_t angle, spin, size, colour;
} Object;

/* A shaded quad (tag and 8 words) and a flat sprite (tag and 3 words). */
typedef struct Prims {
    uint32_t quad[9];
    uint32_t sprite[4];
} Prims;

static volatile uint32_t vblanks;
static uint32_t ot[GL_OT];
static Prims prims[GL_OBJECTS];
static Object objects[GL_OBJECTS];
static int32_t sines[GL_SINES];

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (((cause >> 2) & 31u) != 0) return epc + 4u;
    if (I_STAT & IRQ_VBLANK) vblanks = vblanks + 1u;
    I_STAT = ~IRQ_VBLANK;
    return epc;
}

/* One turn of sines in 4.12 fixed point, by rotating a unit vector in
 * steps of 2 pi / 256 (cos and sin of the step to 20 bits). */
static void make_sines(void) {
    const int64_t c = 1048261, s = 25733; /* 2^20 cos, sin of the step */
    int64_t x = (int64_t)1 << 30, y = 0;
    uint32_t i;
    for (i = 0; i < GL_SINES; i++) {
        int64_t nx = (x * c - y * s) >> 20, ny = (x * s + y * c) >> 20;
        sines[i] = (int32_t)(y >> 18);
        x = nx;
        y = ny;
    }
}

static uint32_t rand_state = 0x2545F491u;
static uint32_t next_rand(void) {
    rand_state ^= rand_state << 13;
    rand_state ^= rand_state >> 17;
    rand_state ^= rand_state << 5;
    return rand_state;
}

static void make_objects(void) {
    uint32_t i;
    for (i = 0; i < GL_OBJECTS; i++) {
        Object *o = &objects[i];
        o->x = (int32_t)(next_rand() % 320u) << 12;
        o->y = (int32_t)(next_rand() % 240u) << 12;
        o->vx = (int32_t)(next_rand() % 8192u) - 4096;
        o->vy = (int32_t)(next_rand() % 8192u) - 4096;
        o->angle = next_rand() % GL_SINES;
        o->spin = 1u + next_rand() % 5u;
        o->size = 3u + next_rand() % 6u;
        o->colour = next_rand() & 0x00FFFFFFu;
    }
}

static void move(Object *o) {
    o->x += o->vx;
    o->y += o->vy;
    if (o->x < 0 || o->x >= (320 << 12)) {
        o->vx = -o->vx;
        o->x += 2 * o->vx;
    }
    if (o->y < 0 || o->y >= (240 << 12)) {
        o->vy = -o->vy;
        o->y += 2 * o->vy;
    }
    o->angle = (o->angle + o->spin) % GL_SINES;
}

static uint32_t vertex(int32_t x, int32_t y) { return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF); }

static void link(uint32_t *tag, uint32_t words, uint32_t z) {
    *tag = (words << 24) | (ot[z] & 0x00FFFFFFu);
    ot[z] = (uint32_t)tag & 0x00FFFFFFu;
}

/* The quad's corners are the object's half-size vector turned by its
 * angle and by quarter turns after it. */
static void sort_object(uint32_t i) {
    const Object *o = &objects[i];
    Prims *p = &prims[i];
    int32_t cx = o->x >> 12, cy = o->y >> 12, r = (int32_t)o->size;
    int32_t s = sines[o->angle], c = sines[(o->angle + GL_SINES / 4u) % GL_SINES];
    int32_t dx = (r * c - r * s) / GL_ONE, dy = (r * s + r * c) / GL_ONE;
    uint32_t z = ((uint32_t)cy * GL_OT) / 240u;
    if (z >= GL_OT) z = GL_OT - 1u;
    p->quad[1] = 0x38000000u | o->colour;
    p->quad[2] = vertex(cx - dx, cy - dy);
    p->quad[3] = o->colour ^ 0x00FF00FFu;
    p->quad[4] = vertex(cx + dy, cy - dx);
    p->quad[5] = o->colour ^ 0x0000FFFFu;
    p->quad[6] = vertex(cx - dy, cy + dx);
    p->quad[7] = o->colour ^ 0x00FFFF00u;
    p->quad[8] = vertex(cx + dx, cy + dy);
    link(&p->quad[0], 8, z);
    p->sprite[1] = 0x60000000u | (~o->colour & 0x00FFFFFFu);
    p->sprite[2] = vertex(cx - 1, cy - 1);
    p->sprite[3] = (3u << 16) | 3u;
    link(&p->sprite[0], 3, z);
}

static void ot_clear(void) {
    uint32_t spins;
    DMA_MADR(6) = (uint32_t)&ot[GL_OT - 1u];
    DMA_BCR(6) = GL_OT;
    DMA_CHCR(6) = 0x11000002u;
    for (spins = 0; (DMA_CHCR(6) & CHCR_BUSY) && spins < 1000000u; spins++) BARRIER();
    BARRIER();
}

static uint32_t checksum(void) {
    uint32_t h = 2166136261u, i;
    for (i = 0; i < GL_OBJECTS; i++) {
        const Object *o = &objects[i];
        h = (h ^ (uint32_t)o->x) * 16777619u;
        h = (h ^ (uint32_t)o->y) * 16777619u;
        h = (h ^ o->angle) * 16777619u;
    }
    return h;
}

int main(void) {
    uint32_t frames = QV_RESULTS->param ? QV_RESULTS->param : 60u, frame, i, sr, spins, busy = 0;
    qv_exc_hook = on_exception;
    make_sines();
    make_objects();
    qv_gpu_show_320x240();
    DPCR = DPCR | 0x08000800u; /* channels 2 and 6 */
    I_STAT = 0;
    I_MASK = IRQ_VBLANK;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    for (frame = 0; frame < frames; frame++) {
        uint32_t seen = vblanks;
        T1_MODE = 0x0100u; /* scanlines, free-running, from 0 */
        ot_clear();
        for (i = 0; i < GL_OBJECTS; i++) {
            move(&objects[i]);
            sort_object(i);
        }
        qv_gpu_send_list(&ot[GL_OT - 1u]);
        busy += T1_COUNT;
        for (spins = 0; vblanks == seen && spins < 100000000u; spins++) BARRIER();
    }
    sr &= ~1u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    qv_put(frame);
    qv_put(vblanks);
    qv_put(checksum());
    qv_put(busy);
    return 0;
}
