/* The translator's report for the debug server's "xlate" command and for
 * tests: JSON text of its statistics ("stats", also for a null query),
 * the captured untranslated texts (all, or "todo" for those without a
 * translation), the glyph labels ("glyph"), the VRAM patches ("vpatch",
 * which applies the matching ones first) and a reload ("reload"). */
#ifndef PSX_TEXT_XLATE_DIAG_H
#define PSX_TEXT_XLATE_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One captured untranslated record, as the inventory holds it. */
typedef struct TextXlateCaptured {
    uint32_t addr, pc, ra; /* when last seen */
    uint32_t first_frame;  /* low 32 bits of the frame counter at first capture */
    uint32_t length;
    uint64_t count;
    int32_t term;
    int translated;
} TextXlateCaptured;

/* The record captured under the source hash; 0 when there is none. */
int text_xlate_captured(uint64_t hash, TextXlateCaptured *out);
/* Forgets what this run captured and counted, and switches capture off
 * (tests, between cases; the next init reads the switch again). */
void text_xlate_reset_captures(void);

/* Writes at most size characters (the NUL included) into buf and returns
 * the length the whole report has, as snprintf does; 0 for a null buffer
 * or a size <= 0. */
int text_xlate_debug_json(const char *query, char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
