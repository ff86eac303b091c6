/* What the overlay program, its overlay and their test agree on: where the
 * overlay is loaded, its file on the disc, how often the program reports,
 * and the work the overlay does for a frame (the host runs the same C for
 * the expected values). The salt is built into the overlay's code as an
 * immediate, so two salts give two overlays of different bytes. */
#ifndef QV_VBLANK_OVERLAY_CASE_H
#define QV_VBLANK_OVERLAY_CASE_H

#define OVERLAY_ADDR 0x80100000u
#define OVERLAY_MAX 0x10000
#define OVERLAY_FILE "cdrom:\\OVERLAY.BIN;1"
#define OVERLAY_REPORT_EVERY 30u
#define OVERLAY_WORDS 64u
#define OVERLAY_ROUNDS 64u
/* The two builds of the overlay (OVERLAY_SALT names one of them). */
#define OVERLAY_SALT_A 0x5A17u
#define OVERLAY_SALT_B 0xC0DEu

typedef unsigned (*OverlayFrameFn)(unsigned frame);

static inline unsigned overlay_work(unsigned frame, unsigned salt) {
    unsigned buf[OVERLAY_WORDS];
    unsigned h = frame * 0x9E3779B9u ^ salt, i, r, sum = 0;
    for (i = 0; i < OVERLAY_WORDS; i++) {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        buf[i] = h;
    }
    for (r = 0; r < OVERLAY_ROUNDS; r++) {
        for (i = 0; i < OVERLAY_WORDS; i++) {
            unsigned j = buf[i] & (OVERLAY_WORDS - 1u);
            buf[i] = buf[i] * 33u + (buf[j] >> 3) + r;
        }
    }
    for (i = 0; i < OVERLAY_WORDS; i++) sum = (sum ^ buf[i]) * 0x01000193u;
    return sum;
}

#endif
