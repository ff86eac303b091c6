/* The motion decoder. Called by the memory bus for its two registers and
 * by DMA channels 0 and 1; its decode counters tell presentation, dynamic
 * resolution, widescreen and rewind that a movie is playing. A command is
 * carried out inside the write of its last parameter word: no interrupt,
 * no cycles. */
#ifndef PSX_MDEC_H
#define PSX_MDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest cycle at the end of the last colour decode; MDEC_NO_COLOR_DECODE
 * means none yet. The setter puts a stamp back (a restored session's, or a
 * movie's for the presentation's tests). */
uint64_t mdec_last_color_decode(void);
void mdec_set_last_color_decode(uint64_t cycle);

#define MDEC_NO_COLOR_DECODE ((uint64_t)(int64_t)-1000)

/* Initial state, then the start-up self-check of the fast paths. */
void mdec_init(void);

/* Registers at 0x1F801820 (data port, address bits 2-0 zero) and
 * 0x1F801824 (control on write, status on read). */
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

/* DMA channel 0 (into the decoder). */
int mdec_dma_write_ready(void);
void mdec_dma_write_word(uint32_t word);
/* Moves a run of words; returns how many were taken. Stops at pending
 * output, so a command behind a decode's data waits for the next call. */
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count);

/* DMA channel 1 (out of the decoder). */
int mdec_dma_read_ready(void);
uint32_t mdec_dma_read_word(void);
/* Copies up to count output words; stops at the end of the output. */
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count);

/* Save-state section: 340 bytes plus the received parameter halfwords and
 * the output bytes. bytes() is 0 when the section would not fit in 32
 * bits; write() fills exactly that many bytes; validate() and read()
 * refuse a section before anything changes. */
uint64_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t *dst);
int mdec_snapshot_validate(const uint8_t *src, uint32_t size);
int mdec_snapshot_read(const uint8_t *src, uint32_t size);

/* Movie detection. Decode commands executed since process start; never
 * reset. */
uint32_t mdec_get_decode_count(void);
/* 1 when the last colour decode lies within frames VBlanks (338688 guest
 * cycles each, plus half a frame of slack) of the committed cycle count. */
int mdec_recently_active(uint32_t frames);
/* Guest cycles since the last colour decode; all ones when there is none
 * or the clock went back past it. */
uint64_t mdec_color_age_cycles(void);

/* Start-up self-check: compares a fast block transform and a fast 24-bit
 * half-row converter against plain versions of the same arithmetic. A
 * null argument checks the built-in fast path. Each path that matches is
 * used for decoding; each that does not is reported on standard error and
 * replaced by its plain version. Returns 0, or bit 0 (transform) and bit
 * 1 (row converter) for the checks that failed. mdec_init runs it. */
typedef void (*MdecTransformFn)(int16_t *block);
/* out: 24 bytes R, G, B per pixel; luma: 8 samples; cb, cr: 4 samples
 * each; sign_mask is XORed onto each two's-complement component byte
 * (0x80 gives unsigned output, 0 signed). */
typedef void (*MdecRow24Fn)(uint8_t *out, const int16_t *luma, const int16_t *cb,
                            const int16_t *cr, uint8_t sign_mask);
int mdec_self_check(MdecTransformFn transform, MdecRow24Fn row24);

/* Diagnostics for the debug server. */
typedef struct MdecDebugState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_depth;
    uint32_t output_signed;
    uint32_t output_bit15;
    uint32_t busy;
    uint32_t input_full;
    uint32_t enable_dma_in;
    uint32_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
} MdecDebugState;

typedef struct MdecTraceEvent {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t value;
    uint32_t command;
    uint32_t input_count;
    uint32_t expected_halfwords;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t macroblocks;
    uint32_t blocks;
    uint32_t stop_reason;
    uint32_t underruns;
} MdecTraceEvent;

enum {
    MDEC_TRACE_RESET = 1,
    MDEC_TRACE_CTRL_WRITE = 2,
    MDEC_TRACE_CMD_BEGIN = 3,
    MDEC_TRACE_CMD_DONE = 4,
    MDEC_TRACE_DECODE_DONE = 5,
    MDEC_TRACE_DMA_IN_START = 6,
    MDEC_TRACE_DMA_IN_END = 7,
    MDEC_TRACE_DMA_OUT_START = 8,
    MDEC_TRACE_DMA_OUT_END = 9,
    MDEC_TRACE_OUTPUT_DRAINED = 10,
    MDEC_TRACE_READ_UNDERFLOW = 11
};

#define MDEC_TRACE_EVENTS 4096u

/* Event ring: the event with sequence number s sits in slot s mod 4096;
 * the total counts every event ever recorded. The recorder stamps the
 * event with the next sequence number. */
void mdec_debug_record(const MdecTraceEvent *event);

MdecDebugState *mdec_debug_get_state(MdecDebugState *out);
uint64_t mdec_debug_get_event_total(void);
/* Copies the held events with seq_lo <= seq < seq_hi, oldest first, at
 * most max of them; returns how many. */
uint32_t mdec_debug_copy_events(uint64_t seq_lo, uint64_t seq_hi, MdecTraceEvent *dst,
                                uint32_t max);
void mdec_debug_clear(void);

/* Transfer hooks of the DMA controller (guest address, word count). */
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

#ifdef __cplusplus
}
#endif

#endif
