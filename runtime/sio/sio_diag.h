/* Diagnostics of serial port 0: the byte, interrupt, card-transaction and
 * card-handoff trace rings, counters and side-effect-free peeks. Read by
 * the debug server and the freeze watchdog; written only by the emulation
 * thread, so a reader copying without locks may see a record mid-write.
 * Nothing here changes how the port behaves. */
#ifndef PSX_SIO_DIAG_H
#define PSX_SIO_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_TRACE_CAPACITY 1048576u
#define SIO_IRQ_CAPACITY 1048576u
#define SIO_TXN_CAPACITY 65536u
#define SIO_CARD_HANDOFF_CAPACITY 256u
#define SIO_TXN_MAX_BYTES 256u
/* Three audit records (card, controller, none) of seven words each. */
#define SIO_ARM_AUDIT_WORDS 21u
#define SIO_PACE_STATE_VALUES 16u
#define SIO_BURST_STATS_BYTES 80u

/* One byte exchanged with a device. */
typedef struct SioTraceRecord {
    uint32_t seq;
    uint8_t tx;
    uint8_t rx;
    uint8_t mc_state_before;
    uint8_t mc_state_after; /* 0 unless the card took the byte */
    uint8_t device_before;
    uint8_t device_after;
    uint16_t ctrl;
    uint32_t func;           /* guest function being executed */
    uint8_t aborted_card;    /* this byte cut off a card transaction */
    uint8_t irq_countdown;   /* legacy countdown, capped at 255 */
    uint8_t in_exception;
    uint8_t ram_7514;        /* guest RAM byte at 0x00007514 */
    uint32_t cop0_status;
    uint8_t slot0_state;
    uint8_t slot1_state;
} SioTraceRecord;

/* One interrupt 7 raised. */
typedef struct SioIrqRecord {
    uint32_t irq_seq;
    uint32_t byte_seq;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t mc_state;
    uint32_t active_device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t ram_7514;
    uint8_t source; /* 1 card, 2 controller */
    uint8_t slot;
    uint8_t delay;
} SioIrqRecord;

/* Close reasons of a card transaction. */
#define SIO_TXN_COMPLETED 1
#define SIO_TXN_NEW_PROBE 2
#define SIO_TXN_PORT_RESET 3
#define SIO_TXN_OTHER_SLOT 4
#define SIO_TXN_REFUSED 5
#define SIO_TXN_IDLE 6

/* One memory-card transaction, from its 0x81 to its end. */
typedef struct SioCardTxn {
    uint32_t txn_seq;
    uint32_t byte_seq_open;
    uint32_t byte_seq_last;
    uint32_t func_open;
    uint32_t func_close;
    uint8_t slot;
    uint8_t command;
    uint16_t sector; /* 0xFFFF until a sector was sent */
    uint16_t acks;
    uint8_t state_at_close;
    uint8_t close_reason;
    uint16_t bytes;
    uint8_t sent[SIO_TXN_MAX_BYTES];
    uint8_t answered[SIO_TXN_MAX_BYTES];
} SioCardTxn;

/* Card handoff kinds. */
#define SIO_HANDOFF_READ_ABANDONED 1
#define SIO_HANDOFF_IRQ7_UNMASKED 2
#define SIO_HANDOFF_IRQ7_MASKED 3
#define SIO_HANDOFF_CARD_BYTE 4
#define SIO_HANDOFF_CARD_ACK_IRQ 5

typedef struct SioCardHandoff {
    uint8_t kind;
    uint8_t value;
    uint16_t i_mask; /* I_MASK AND 0x7FF */
    uint32_t store_pc;
    uint32_t func;
    uint32_t ctrl;
    uint32_t stat;
    uint32_t mc_state;
    uint64_t cycle;
} SioCardHandoff;

uint32_t sio_get_trace(const SioTraceRecord **ring, int *idx);
uint32_t sio_get_irq_ring(const SioIrqRecord **ring, int *idx);
uint32_t sio_get_card_txns(const SioCardTxn **ring, int *idx, int *open);
const SioCardTxn *sio_get_card_txn_live(void);

const SioCardHandoff *sio_get_card_handoff(int *idx, int *count);
int sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);

int32_t sio_get_mc_probe_count(void);
int32_t sio_get_mc_ack_count(void);
int32_t sio_get_mc_cmd_count(void);
int32_t sio_get_mc_read_count(void);
int32_t sio_get_mc_read_done(void);
int32_t sio_get_mc_last_caller(void);
int32_t sio_get_mc_abort_count(void);
int32_t sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
int32_t sio_get_mc_max_state(void);
int32_t sio_get_tx_writes(void);
int32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);

uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
int32_t sio_peek_ack_visible_reads(void);

/* Legacy interrupt state, STAT, CTRL and whether a card transaction is
 * active; null outputs are skipped. */
void sio_get_freeze_diag(int *irq_pending, int *countdown, uint16_t *stat, uint16_t *ctrl, int *card_active);
/* 1, 64, shift active, shift remaining, buffered, /ACK pending, /ACK
 * remaining, bus owner, bus byte index, writes buffered, writes dropped,
 * 0, buffer promoted, promoted during card, controller byte during card
 * data, 0. */
void sio_get_pace_state(int64_t out[SIO_PACE_STATE_VALUES]);
/* Burst statistics are not collected: all zero. */
void sio_get_burst_stats(uint8_t out[SIO_BURST_STATS_BYTES]);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_card_arm_audit(uint32_t out[SIO_ARM_AUDIT_WORDS]);
uint32_t sio_get_card_arm_countdown_after(void);

#ifdef __cplusplus
}
#endif

#endif
