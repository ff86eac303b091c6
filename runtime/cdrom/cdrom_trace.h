/* The CD-ROM controller's diagnostic rings: the register and event trace,
 * the command history and the sector history. The controller is their
 * only writer (emulation thread); the debug server and reports copy them
 * without locks. Record n of a ring carries sequence n (from 1) in slot
 * n modulo the ring size, and a slot is valid only while its stored
 * sequence is the one the reader expects. */
#ifndef PSX_CDROM_TRACE_H
#define PSX_CDROM_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_TRACE_SIZE 65536u
#define CDROM_COMMAND_HISTORY_SIZE 8192u
#define CDROM_SECTOR_HISTORY_SIZE 8192u

/* One trace record: what happened and the controller as it stood after. */
typedef struct CdromTraceRecord {
    uint64_t seq;
    uint32_t address;
    uint32_t value;
    uint32_t func_addr;
    uint32_t last_store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind;
    uint8_t width;
    uint8_t index_reg;
    uint8_t stat_reg;
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t param_count;
    uint8_t response_read;
    uint8_t response_count;
    uint8_t data_fifo_unread;
    uint8_t request_reg;
    uint8_t mode_reg;
    uint8_t pending_cmd;
    uint8_t pending_armed;
    uint8_t reading;
    uint8_t read_cmd;
    uint32_t data_fifo_pos;
    uint32_t data_fifo_size;
    uint32_t pending_cycles_left;
    uint32_t read_delay;
} CdromTraceRecord;

/* One executed ('C') or queued ('Q') command. */
typedef struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t func_addr;
    uint32_t last_store_pc;
    uint32_t i_stat;
    uint8_t kind;
    uint8_t command;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat_reg;
    uint8_t request_reg;
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t mode_reg;
    uint8_t seek_min;
    uint8_t seek_sec;
    uint8_t seek_sect;
    uint8_t read_min;
    uint8_t read_sec;
    uint8_t read_sect;
    uint8_t read_cmd;
    uint8_t reading;
    uint8_t pending_cmd;
    uint8_t pending_armed;
    uint8_t queued_cmd;
    uint8_t queued;
    uint8_t response_count;
    uint8_t response[16];
} CdromCommandRecord;

/* One sector through the read path, stored in the ring or not. */
typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    int32_t length;
    uint32_t frame;
    uint8_t mode_reg;
    uint8_t have_raw;
    uint8_t header_mode;
    uint8_t file;
    uint8_t channel;
    uint8_t submode;
    uint8_t coding;
    uint8_t stored;
    uint8_t xa_taken;
    uint8_t audio;
    uint16_t bytes_copied;
    uint8_t data[128];
} CdromSectorRecord;

/* Writers: each takes a filled record, stamps its sequence and stores it. */
void cdrom_trace_append(CdromTraceRecord *record);
void cdrom_command_history_append(CdromCommandRecord *record);
void cdrom_sector_history_append(CdromSectorRecord *record);

/* The current sequence of each ring; *out receives the ring itself. */
uint64_t cdrom_debug_get_trace(const CdromTraceRecord **out);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out);
/* Zero a ring and its sequence. */
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);

#ifdef __cplusplus
}
#endif

#endif
