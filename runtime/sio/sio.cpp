// Serial port 0: the register window, the paced byte exchange and /ACK
// with interrupt 7, the choice of device, the controller protocol and the
// memory-card protocol. Everything here runs on the guest-execution road
// (register accesses come from guest code), so it is plain C-style code
// over file-static state.
#include "sio/sio.h"

#include <cstring>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/card_read_summary.h"
#include "diag/event_ring.h"
#include "diag/starvation.h"
#include "platform/zero_pages.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_section.h"
#include "sio/memcard.h"
#include "sio/sio_diag.h"

namespace {

// ---- Port registers and exchange state ---------------------------------

constexpr uint32_t kData = 0x1F801040u;
// STAT and the 16-bit registers after it are matched by exact address in sio_read and sio_write.
// An access to any other address, including the upper half of a register, reads as 0 or is
// ignored, though it still passes through the bookkeeping those two functions do.
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;

constexpr uint16_t STAT_TX_READY = 0x0001;
constexpr uint16_t STAT_RX_READY = 0x0002;
constexpr uint16_t STAT_TX_DONE = 0x0004;
// This bit has two uses. The pad and card code set it to tell the port that the device answered
// with an /ACK, and byte_complete takes it back out and turns it into a timed event. Only when
// ack_fire or legacy_step sets it is it meant for the guest to see.
constexpr uint16_t STAT_ACK = 0x0080;
constexpr uint16_t STAT_IRQ = 0x0200;
constexpr uint16_t STAT_IDLE = STAT_TX_READY | STAT_TX_DONE;
// The value is 0x0007: the two transmit flags of STAT_IDLE plus RX_READY. The device handlers set
// it once a reply is in rx_data.
constexpr uint16_t STAT_BYTE_DONE = STAT_TX_READY | STAT_RX_READY | STAT_TX_DONE;

constexpr uint16_t CTRL_TX_ENABLE = 0x0001;
constexpr uint16_t CTRL_SELECT = 0x0002;
constexpr uint16_t CTRL_ACKNOWLEDGE = 0x0010;
constexpr uint16_t CTRL_RESET = 0x0040;
constexpr uint16_t CTRL_ACK_IRQ = 0x1000;
constexpr uint16_t CTRL_SLOT2 = 0x2000;

// Guest cycles: one byte at the pads' bit rate, then the device's /ACK.
constexpr int32_t kByteCycles = 1088;
constexpr int32_t kAckDelay = 170;
// The synchronous pad path answers inside the register write, so its /ACK has to stand for the
// byte time as well: 1088 + 170 = 1258 cycles.
constexpr int32_t kSyncAckDelay = kByteCycles + kAckDelay;

// These numbers and the BusOwner numbers are written to the save-state section as they are, so
// renumbering them would change what an existing section means.
enum Device : int32_t { DEV_NONE = 0, DEV_PAD = 1, DEV_CARD = 2 };
enum BusOwner : int32_t { OWNER_NONE = 0, OWNER_CARD = 1, OWNER_PAD = 2, OWNER_OTHER = 3 };

// The pad types double as the numbers the host passes to sio_set_pad_type and
// sio_request_pad_type, which accept 0 to 3, and pad_analog is saved with the same values.
constexpr uint8_t PAD_DIGITAL = 0;
constexpr uint8_t PAD_ANALOG = 1;
constexpr uint8_t PAD_JOGCON = 2;
constexpr uint8_t PAD_NEGCON = 3;

// A parked copy of the live mc_* fields for one slot. mc_save_slot and mc_load_slot copy field by
// field, so a field added here has to be added to both of them and to section_card_slot.
struct McSlotState {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb;
    uint8_t sector_lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};

// The flag byte tells the guest's card driver that the card was swapped
// since its last write; a fresh card reports it until the first write.
constexpr uint8_t kCardFlagFresh = 0x08;

// The port's whole device state: registers, exchange and pacing, the
// controller and the card protocol. The save-state section is this record;
// a port reset assigns the power-on value. Host-wide settings (legacy
// configuration, the multitap flag) and diagnostics live outside it.
struct SioState {
    uint8_t tx_data = 0;
    uint8_t rx_data = 0xFF;
    uint16_t stat = STAT_IDLE;
    uint16_t mode = 0;
    uint16_t ctrl = 0;
    uint16_t baud = 0;

    // Decides who handles the next byte. It stays DEV_NONE until the first byte of a selection
    // picks a device, and deselect and port_reset put it back.
    int32_t active_device = DEV_NONE;
    int32_t selected_slot = 0;

    // Any paced byte or /ACK outstanding; the advance is nearly free without.
    int32_t timing_active = 0;
    // The byte on the wire. It reaches the device when shift_remaining gets to zero, not when the
    // guest writes it. shift_ack_irq_en keeps the interrupt enable as CTRL had it at the time of
    // the write.
    int32_t shift_active = 0;
    uint8_t shift_byte = 0;
    int32_t shift_remaining = 0;
    int32_t shift_ack_irq_en = 0;
    // One byte may wait behind the byte on the wire, with its own copy of the interrupt enable.
    // byte_complete starts it as soon as the current byte ends.
    uint8_t tx_buffer = 0;
    int32_t tx_buffered = 0;
    int32_t tx_buffer_ack_irq_en = 0;
    // An /ACK that is due but not yet visible. ack_remaining starts at 170 cycles after a paced
    // byte and counts down alongside the shift of a following byte.
    int32_t pending_ack = 0;
    int32_t ack_remaining = 0;
    int32_t pending_ack_irq_en = 0;
    // Named by the first byte written after bus_clear: 0x81 for a card, 0x01 for a pad, anything
    // else OWNER_OTHER. The index counts the bytes written since then and is 0 exactly when the
    // next write should name the owner.
    int32_t bus_owner = OWNER_NONE;
    int32_t bus_byte_index = 0;

    // The guest's poll loop sees an /ACK for exactly this many STAT reads.
    int32_t ack_visible_reads = 0;

    // Delayed interrupt carried over from older save states.
    int32_t irq_pending = 0;
    int32_t irq_countdown = 0;

    uint8_t irq_pending_source = 0;
    uint8_t irq_pending_slot = 0;
    uint8_t irq_pending_delay = 0;
    uint8_t irq_pending_mc_state = 0;
    uint32_t irq_pending_byte_seq = 0;

    // Controller.
    uint8_t pad_connected = 0;
    uint8_t pad_analog = PAD_DIGITAL;
    uint8_t pad_analog_device = PAD_ANALOG;
    // A type the host asked for but the pad has not taken yet; -1 means no request. It waits here
    // so that the type does not change in the middle of an exchange.
    int8_t pad_type_req = -1;
    uint8_t pad_supports_config = 1;
    uint8_t pad_in_config = 0;
    uint8_t analog_mode_locked = 0;
    // A PlayStation pad reports a held button as a 0 bit, so 0xFFFF means that nothing is pressed.
    uint16_t pad_buttons = 0xFFFF;
    // Held in the order left X, left Y, right X, right Y, with 0x80 as the centre. The poll answer
    // sends the right stick first, so the indices are swapped there.
    uint8_t pad_stick[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t pad_negcon_analog[3] = {};
    // Entry n says what poll parameter n drives: 0 is the small motor, 1 the large one, and other
    // values such as 0xFF drive nothing. On a JogCon, 0 selects its own motor byte instead.
    uint8_t pad_rumble_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t pad_rumble_small = 0;
    uint8_t pad_rumble_large = 0;
    uint8_t pad_jogcon_motor_command = 0;
    uint8_t pad_jogcon_motor_strength = 0;
    int8_t pad_jogcon_last_steering = 0;

    // 0 waits for the address byte 0x01, 1 waits for the command, and 2 sends the answer prepared
    // in pad_response. section_state_valid refuses other values on load.
    int32_t pad_state = 0;
    uint32_t pad_active_logical = 0;
    uint8_t pad_current_cmd = 0;
    uint8_t pad_response[8] = {};
    uint8_t pad_response_len = 0;
    uint8_t pad_response_idx = 0;

    // Memory-card protocol: the live transaction and one saved per slot.
    int32_t mc_state = 0;
    // The slot the live transaction belongs to. It can differ from selected_slot, and the card
    // code reads and writes through this one.
    int32_t mc_slot = 0;
    uint8_t mc_cmd = 0;
    uint8_t mc_sector_msb = 0;
    uint8_t mc_sector_lsb = 0;
    uint16_t mc_sector = 0;
    uint8_t mc_data[128] = {};
    int32_t mc_data_idx = 0;
    uint8_t mc_checksum = 0;
    uint8_t mc_flag = kCardFlagFresh;
    McSlotState mc_slots[2] = {{0, 0, 0, 0, 0, {}, 0, 0, kCardFlagFresh},
                               {0, 0, 0, 0, 0, {}, 0, 0, kCardFlagFresh}};

    // The presenter's wait for a card transfer: armed at the byte count
    // and cycle it last saw the transfer move.
    int32_t hold_armed = 0;
    // The byte sequence number and guest cycle at which sio_hold_present_for_card last saw a new
    // byte. They have meaning only while hold_armed is set.
    uint32_t hold_seq = 0;
    uint64_t hold_progress_cyc = 0;
};

constexpr SioState kSioPowerOn{};

SioState sio = kSioPowerOn;

// The host's pad settings, apart from the port's record: they are the
// host's choice, so the port's power-on (sio_init) keeps them.
struct SioSettings {
    int32_t pad_legacy_cfg = 0;
    int32_t multitap_analog = 0;
};
SioSettings s_settings;

// Presents wait at most this long for a card transfer that stalls.
constexpr uint64_t kHoldCycles = 5644800;

// Apart from the record: the environment's reset list holds its address.
PsxEnvSwitch s_pad_sync_rx = PSX_ENV_SWITCH("PSX_SIO_PAD_SYNC_RX", 0);

bool valid_card_slot(int32_t s) { return s == 0 || s == 1; }

// ---- Diagnostics -------------------------------------------------------
// Rings and counters for the debug server and the freeze watchdog. The
// rings are large and static so recording never allocates; nothing below
// feeds back into the port.

struct ArmAudit {
    // The counters sort each audited byte into one of three outcomes, so ack_armed + no_ack +
    // ack_without_irq_en equals count. last_stat_ctrl packs STAT before the byte into the high
    // half and CTRL into the low half.
    uint32_t count, ack_armed, no_ack, ack_without_irq_en, last_stat_ctrl;
    uint16_t last_stat_after;
    uint32_t last_countdown;
};

// Re-initialised whole by sio_init (power-on), like the port.
struct SioDiag {
    uint32_t sio_debug_poll_counter;

    SioTraceRecord sio_trace_buf[SIO_TRACE_CAPACITY];
    // The slot that will be written next. It wraps with a mask, which needs SIO_TRACE_CAPACITY to
    // be a power of two, while the sequence number beside it goes on rising.
    uint32_t sio_trace_idx;
    uint32_t sio_trace_seq; // bytes exchanged: also the port's progress counter

    SioIrqRecord sio_irq_buf[SIO_IRQ_CAPACITY];
    uint32_t sio_irq_idx;
    uint32_t sio_irq_seq;

    SioCardTxn sio_txn_buf[SIO_TXN_CAPACITY];
    SioCardTxn sio_txn_cur;
    int sio_txn_open;
    uint32_t sio_txn_idx;
    uint32_t sio_txn_seq;

    SioCardHandoff s_card_handoff[SIO_CARD_HANDOFF_CAPACITY];
    int s_card_handoff_idx;
    int s_card_handoff_count;
    // Once set it stays set until sio_init clears the diagnostics, so the handoff ring then
    // follows all later card commands and interrupt mask changes.
    int s_card_handoff_armed;

    int32_t sio_mc_probe_count;
    int32_t sio_mc_ack_count;
    int32_t sio_mc_cmd_count;
    int32_t sio_mc_read_count;
    int32_t sio_mc_read_done;
    int32_t sio_mc_last_caller;
    int32_t sio_mc_abort_count;
    int32_t sio_mc_abort_state;
    uint16_t sio_mc_abort_ctrl;
    int32_t sio_mc_max_state;
    int32_t sio_tx_writes;
    int32_t sio_tx_gated;
    uint16_t sio_last_ctrl_on_tx;

    ArmAudit s_card_arm_audit_none, s_card_arm_audit_pad, s_card_arm_audit_card;

    uint64_t s_pace_tx_writes_buffered;
    uint64_t s_pace_tx_writes_dropped_busy;
    uint64_t s_pace_tx_buffer_promoted;
    uint64_t s_pace_tx_buffer_promoted_during_card;
    uint64_t s_pace_pad_byte_processed_in_card_data;
    uint64_t s_pace_shift_completes;
    uint64_t s_pace_ack_fires;
    uint64_t s_sio_advance_called;
    uint64_t s_sio_advance_with_work;

    // Set by the exchange when the byte being traced cut off a card command.
    bool s_byte_aborted_card;
    // STAT as the last STAT read returned it, for the event ring.
    uint16_t s_sr_last_stat;
};
SioDiag diag;

// Port events for the diagnostics event ring.
enum : uint8_t {
    SR_DATA_WRITE = 1, SR_DATA_READ, SR_STAT_CHANGED, SR_CTRL_WRITE, SR_MODE_WRITE, SR_BAUD_WRITE,
    SR_SHIFT_START, SR_BUFFERED, SR_DROPPED, SR_BYTE_DONE, SR_ACK, SR_SELECT, SR_DESELECT, SR_RESET,
};

// Both values are cut to eight bits. Callers with a 16-bit register pass it twice, as value and
// value >> 8: 0x1003 is recorded as 0x03 and 0x10.
void sr_record(uint8_t kind, uint32_t a, uint32_t b) {
    starvation_ring_record(kind, static_cast<uint8_t>(a), static_cast<uint8_t>(b), sio.ctrl);
}

constexpr uint32_t kEventDevice = 28;
constexpr int kEventAckScheduled = 9;
constexpr int kEventIrqRaised = 10;

uint32_t guest_func() { return g_debug_current_func_addr; }
// Yields 0 when no guest RAM is attached, so the trace can run without one.
uint8_t guest_ram_7514() { return g_psx_bus.ram ? g_psx_bus.ram[0x7514] : 0; }

// The index wraps with a modulo, so this capacity need not be a power of two. The count goes on
// past the capacity, which lets a reader tell how many entries were overwritten.
void card_handoff_push(uint8_t kind, uint8_t value) {
    SioCardHandoff &r = diag.s_card_handoff[diag.s_card_handoff_idx];
    r.kind = kind;
    r.value = value;
    r.i_mask = static_cast<uint16_t>(memory_get_i_mask() & 0x7FFu);
    r.store_pc = g_debug_last_store_pc;
    r.func = guest_func();
    r.ctrl = sio.ctrl;
    r.stat = sio.stat;
    r.mc_state = static_cast<uint32_t>(sio.mc_state);
    r.cycle = psx_get_cycle_count();
    diag.s_card_handoff_idx = (diag.s_card_handoff_idx + 1) % static_cast<int>(SIO_CARD_HANDOFF_CAPACITY);
    diag.s_card_handoff_count++;
}

// data_write calls this before it tests the transmit enable, so a command byte is noted here even
// if the port then ignores it. A 0x81 written while the port is selected arms the ring, and that
// same byte becomes its first entry.
void trace_handoff_data(uint8_t b) {
    if (b == 0x81 && (sio.ctrl & CTRL_SELECT)) diag.s_card_handoff_armed = 1;
    if (diag.s_card_handoff_armed && (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57))
        card_handoff_push(SIO_HANDOFF_CARD_BYTE, b);
}

// Runs after the device has handled the byte, so rx, CTRL and the states ending in "after" show
// the result; the caller passes in what it sampled beforehand. Raising sio_trace_seq here is also
// what tells sio_hold_present_for_card that a transfer is moving.
void trace_byte(uint8_t tx, uint8_t mc_before, uint8_t dev_before, bool card_byte) {
    SioTraceRecord &r = diag.sio_trace_buf[diag.sio_trace_idx];
    r.seq = diag.sio_trace_seq;
    r.tx = tx;
    r.rx = sio.rx_data;
    r.mc_state_before = mc_before;
    r.mc_state_after = card_byte ? static_cast<uint8_t>(sio.mc_state) : 0;
    r.device_before = dev_before;
    r.device_after = static_cast<uint8_t>(sio.active_device);
    r.ctrl = sio.ctrl;
    r.func = guest_func();
    r.aborted_card = diag.s_byte_aborted_card ? 1 : 0;
    // The countdown is squeezed into a byte: 300 is stored as 255 and a negative value as 0.
    r.irq_countdown = static_cast<uint8_t>(sio.irq_countdown > 255 ? 255 : (sio.irq_countdown < 0 ? 0 : sio.irq_countdown));
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    r.ram_7514 = guest_ram_7514();
    r.cop0_status = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_STATUS] : 0;
    r.slot0_state = static_cast<uint8_t>(sio.mc_slots[0].state);
    r.slot1_state = static_cast<uint8_t>(sio.mc_slots[1].state);
    diag.sio_trace_idx = (diag.sio_trace_idx + 1) & (SIO_TRACE_CAPACITY - 1);
    diag.sio_trace_seq++;
    diag.s_byte_aborted_card = false;
}

void txn_open(uint8_t slot) {
    std::memset(&diag.sio_txn_cur, 0, sizeof diag.sio_txn_cur);
    diag.sio_txn_cur.txn_seq = diag.sio_txn_seq;
    diag.sio_txn_cur.byte_seq_open = diag.sio_trace_seq;
    diag.sio_txn_cur.byte_seq_last = diag.sio_trace_seq;
    diag.sio_txn_cur.func_open = guest_func();
    diag.sio_txn_cur.slot = slot;
    // 0xFFFF marks a sector that is not known yet. Step 5 of the card protocol fills it in once
    // both sector bytes have arrived.
    diag.sio_txn_cur.sector = 0xFFFF;
    diag.sio_txn_open = 1;
}

// The contents of the first SIO_TXN_MAX_BYTES bytes are kept, but the count goes on and stops at
// 0xFFFF rather than wrapping. trace_byte has not yet raised the sequence number, so byte_seq_last
// is the number this same byte gets in the trace ring.
void txn_byte(uint8_t sent, uint8_t answered, bool ack) {
    if (!diag.sio_txn_open) return;
    SioCardTxn &t = diag.sio_txn_cur;
    if (t.bytes < SIO_TXN_MAX_BYTES) {
        t.sent[t.bytes] = sent;
        t.answered[t.bytes] = answered;
    }
    if (t.bytes < 0xFFFF) t.bytes++;
    if (ack) t.acks++;
    t.byte_seq_last = diag.sio_trace_seq;
}

// Does nothing when no transaction is open, so callers need not check. Callers that cut a command
// short call it before they clear mc_state; otherwise state_at_close would read 0 instead of the
// step that was reached.
void trace_card_txn_close(uint8_t reason) {
    if (!diag.sio_txn_open) return;
    SioCardTxn &t = diag.sio_txn_cur;
    t.func_close = guest_func();
    t.state_at_close = static_cast<uint8_t>(sio.mc_state);
    t.close_reason = reason;
    diag.sio_txn_buf[diag.sio_txn_idx] = t;
    diag.sio_txn_idx = (diag.sio_txn_idx + 1) & (SIO_TXN_CAPACITY - 1);
    diag.sio_txn_seq++;
    diag.sio_txn_open = 0;
    // A read given up after its command byte: the driver handed the port on.
    if (t.bytes == 3 && t.sent[0] == 0x81 && t.sent[1] == 0x52) {
        diag.s_card_handoff_armed = 1;
        card_handoff_push(SIO_HANDOFF_READ_ABANDONED, 0x52);
    }
}

// A card transaction cut off from outside (port reset, a new 0x81).
void note_card_abort() {
    // Copies the step and CTRL as they stand now, so it has to run before the caller clears them.
    diag.sio_mc_abort_count++;
    diag.sio_mc_abort_state = sio.mc_state;
    diag.sio_mc_abort_ctrl = sio.ctrl;
}

void trace_irq_raised(int legacy, uint32_t i_stat_before) {
    SioIrqRecord &r = diag.sio_irq_buf[diag.sio_irq_idx];
    r.irq_seq = diag.sio_irq_seq;
    // The byte number, source, slot, delay and card step come from the last note_irq_attribution,
    // not from the port's state at this moment. By the time the interrupt is raised another byte
    // may already be on the wire.
    r.byte_seq = sio.irq_pending_byte_seq;
    r.i_stat_before = i_stat_before;
    r.i_stat_after = memory_get_i_stat();
    r.mc_state = sio.irq_pending_mc_state;
    r.active_device = static_cast<uint32_t>(sio.active_device);
    r.ctrl = sio.ctrl;
    r.func = guest_func();
    r.ram_7514 = guest_ram_7514();
    r.source = sio.irq_pending_source;
    r.slot = sio.irq_pending_slot;
    r.delay = sio.irq_pending_delay;
    diag.sio_irq_idx = (diag.sio_irq_idx + 1) & (SIO_IRQ_CAPACITY - 1);
    diag.sio_irq_seq++;
    event_ring_record_aux(kEventIrqRaised, kEventDevice, static_cast<uint32_t>(legacy));
    if (diag.s_card_handoff_armed && (sio.irq_pending_source == 1 || sio.active_device == DEV_CARD))
        card_handoff_push(SIO_HANDOFF_CARD_ACK_IRQ, sio.rx_data);
}

void raise_irq7(int legacy) {
    // I_STAT is read before the raise so that the record shows whether interrupt 7 was already
    // pending.
    uint32_t before = memory_get_i_stat();
    psx_irq_raise(7, legacy);
    trace_irq_raised(legacy, before);
}

void arm_audit_record(ArmAudit &a, uint16_t stat_before, bool acked, bool irq_en) {
    a.count++;
    if (acked && irq_en) a.ack_armed++;
    if (!acked) a.no_ack++;
    if (acked && !irq_en) a.ack_without_irq_en++;
    // The shift binds before the OR: a STAT of 0x0005 and a CTRL of 0x1003 give 0x00051003.
    a.last_stat_ctrl = static_cast<uint32_t>(stat_before) << 16 | sio.ctrl;
    a.last_stat_after = sio.stat;
    a.last_countdown = static_cast<uint32_t>(sio.irq_countdown);
}

// ---- Controller protocol -----------------------------------------------

bool port0(int port) { return port == 0; }

// Returns the pad to its state outside configuration: unlocked, motors off, and a map of 0xFF
// bytes so that no poll parameter drives a motor until the game maps one with command 0x4D.
void pad_mode_reset() {
    sio.pad_in_config = 0;
    sio.analog_mode_locked = 0;
    std::memset(sio.pad_rumble_map, 0xFF, sizeof sio.pad_rumble_map);
    sio.pad_rumble_small = 0;
    sio.pad_rumble_large = 0;
}

void pad_jogcon_clear() {
    sio.pad_jogcon_last_steering = 0;
    sio.pad_jogcon_motor_command = 0;
    sio.pad_jogcon_motor_strength = 0;
}

// The NeGcon answers nothing but the poll command, so configuration mode, the lock and the rumble
// map have no meaning across a change to or from it. Callers use this to decide when to drop them.
bool crosses_negcon(uint8_t from, uint8_t to) { return from == PAD_NEGCON || to == PAD_NEGCON; }

// Ends the exchange but leaves active_device alone. The pad therefore stays on the bus until
// deselection, and another 0x01 in the same selection starts a new exchange. With the length at 0,
// the old bytes in pad_response cannot be sent.
void pad_exchange_idle() {
    sio.pad_state = 0;
    sio.pad_response_len = 0;
    sio.pad_response_idx = 0;
    sio.pad_current_cmd = 0;
}

// Called when a byte arrives with pad_state at 0, so the identifier and the length of an answer
// already under way cannot change.
void pad_apply_type_request() {
    // A request made while the game has the pad in configuration mode is kept and tried again at a
    // later exchange.
    if (sio.pad_type_req < 0 || sio.pad_in_config) return;
    uint8_t want = static_cast<uint8_t>(sio.pad_type_req);
    bool crosses = crosses_negcon(sio.pad_analog, want);
    // A lock set by the game holds back a change between digital and analogue, and the request
    // stays pending until the pad is unlocked. A change to or from the NeGcon goes through in
    // spite of the lock, as it stands for a different controller.
    if (sio.analog_mode_locked && !crosses) return;
    if (want != sio.pad_analog) pad_jogcon_clear();
    if (crosses) pad_mode_reset();
    // Remembered so that command 0x44, which can only say analogue on or off, returns to the right
    // kind of device.
    if (want == PAD_ANALOG || want == PAD_JOGCON) sio.pad_analog_device = want;
    sio.pad_analog = want;
    sio.pad_type_req = -1;
}

void pad_reply(uint8_t v, bool ack) {
    sio.rx_data = v;
    if (ack) sio.stat |= STAT_ACK;
}

// The array reference makes the compiler insist on exactly eight bytes, so the copy cannot
// overrun. The index is left alone: pad_command has already set it to 1, because byte 0 is sent as
// the reply to the command itself.
void pad_set_answer(const uint8_t (&bytes)[8], uint8_t len) {
    std::memcpy(sio.pad_response, bytes, 8);
    sio.pad_response_len = len;
}

void pad_poll_answer(uint8_t id) {
    uint8_t lo = static_cast<uint8_t>(sio.pad_buttons);
    uint8_t hi = static_cast<uint8_t>(sio.pad_buttons >> 8);
    if (sio.pad_analog == PAD_JOGCON) {
        // Turns the stick's 0 to 255 range into a signed position around 0x80: 0x90 becomes 16 and
        // 0x70 becomes -16.
        int8_t s = static_cast<int8_t>(static_cast<uint8_t>(sio.pad_stick[0] - 0x80));
        // Sign-extended to 16 bits because the answer carries the position as two bytes, low byte
        // first: -16 is 0xFFF0 and goes out as 0xF0, 0xFF.
        uint16_t s16 = static_cast<uint16_t>(static_cast<int16_t>(s));
        // The direction compares with the previous poll: 1 when the value rose, 2 when it fell, 0
        // when it stood still. Storing the new position right after means that each movement is
        // reported by one poll.
        uint8_t dir = s > sio.pad_jogcon_last_steering ? 1 : s < sio.pad_jogcon_last_steering ? 2 : 0;
        sio.pad_jogcon_last_steering = s;
        pad_set_answer({id, 0x5A, lo, hi, static_cast<uint8_t>(s16), static_cast<uint8_t>(s16 >> 8),
                        static_cast<uint8_t>((sio.pad_jogcon_motor_command << 4) | dir), 0x00},
                       8);
    } else if (sio.pad_analog == PAD_DIGITAL && !sio.pad_in_config) {
        // The low digit of the identifier counts the 16-bit words that follow 0x5A. 0x41 promises
        // one word, hence four bytes in all; 0x73, 0xE3 and 0xF3 promise three, hence eight. A
        // digital pad in configuration mode identifies as 0xF3 and so takes the long form below.
        pad_set_answer({id, 0x5A, lo, hi, 0, 0, 0, 0}, 4);
    } else {
        pad_set_answer({id, 0x5A, lo, hi, sio.pad_stick[2], sio.pad_stick[3], sio.pad_stick[0], sio.pad_stick[1]}, 8);
    }
}

// Chooses the answer to command byte b; false when it is refused.
bool pad_choose_answer(uint8_t b, uint8_t id) {
    const bool legacy = s_settings.pad_legacy_cfg != 0;
    const bool jog = sio.pad_analog == PAD_JOGCON && !legacy;
    // Under the legacy setting the query commands 0x45, 0x46, 0x47 and 0x4C are answered without
    // entering configuration mode. Otherwise they are refused until the game has entered it with
    // 0x43.
    const bool cfg_or_legacy = sio.pad_in_config || legacy;
    const bool cfg_modern = sio.pad_in_config && !legacy;
    switch (b) {
    case 0x43:
        // Outside configuration mode 0x43 answers like a normal poll. Whether the mode is entered
        // is decided later, when pad_parameter sees the first parameter.
        if (legacy || sio.pad_in_config)
            pad_set_answer({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8);
        else
            pad_poll_answer(id);
        return true;
    case 0x44:
    case 0x4F:
        // The answer is all zeros after the header. The mode change that 0x44 asks for is made by
        // pad_parameter as its parameters arrive.
        if (!cfg_modern) return false;
        pad_set_answer({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8);
        return true;
    case 0x45:
        if (!cfg_or_legacy) return false;
        // For pads other than the JogCon, answer byte 3 reports the current mode: 0 when digital,
        // 1 otherwise.
        if (jog)
            pad_set_answer({0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}, 8);
        else
            pad_set_answer(
                {0xF3, 0x5A, 0x03, static_cast<uint8_t>(sio.pad_analog != PAD_DIGITAL), 0x01, 0x02, 0x01, 0x00},
                8);
        return true;
    case 0x46:
        if (!cfg_or_legacy) return false;
        // The JogCon's zeros are a starting point. Bytes 4 to 7 depend on the first parameter, and
        // pad_parameter fills them in before they are due. Command 0x4C below works the same way.
        if (jog)
            pad_set_answer({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8);
        else
            pad_set_answer({0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, 8);
        return true;
    case 0x47:
        if (!cfg_or_legacy) return false;
        pad_set_answer({0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}, 8);
        return true;
    case 0x4C:
        if (!cfg_or_legacy) return false;
        if (jog)
            pad_set_answer({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8);
        else
            pad_set_answer({0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, 8);
        return true;
    case 0x4D:
        if (legacy) {
            pad_set_answer({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}, 8);
            return true;
        }
        if (!sio.pad_in_config) return false;
        // The answer is a copy of the map as it stands now. The parameters of this same command
        // then overwrite the map one by one, so the game gets the old mapping back while it sends
        // the new one.
        pad_set_answer({0xF3, 0x5A, sio.pad_rumble_map[0], sio.pad_rumble_map[1], sio.pad_rumble_map[2],
                        sio.pad_rumble_map[3], sio.pad_rumble_map[4], sio.pad_rumble_map[5]},
                       8);
        return true;
    default:
        return false;
    }
}

// Picks the whole answer from the command byte and sends byte 0 of it at once. The identifier is
// fixed here, so a mode change made by this command's parameters shows up from the next command
// on.
void pad_command(uint8_t b) {
    sio.pad_response_idx = 1;
    // The connection is tested again because the host may unplug the pad between the address byte
    // and the command. Logical pad 0 is the one that is answered.
    if (sio.pad_active_logical != 0 || !(sio.pad_connected & 1)) {
        pad_reply(0xFF, false);
        pad_exchange_idle();
        return;
    }
    sio.pad_current_cmd = b;
    uint8_t id;
    if (sio.pad_analog == PAD_NEGCON)
        id = 0x23;
    else if (sio.pad_in_config)
        id = 0xF3;
    else
        id = sio.pad_analog == PAD_DIGITAL ? 0x41 : sio.pad_analog == PAD_ANALOG ? 0x73 : 0xE3;

    bool accepted;
    uint8_t refusal = 0xFF;
    if (sio.pad_analog == PAD_NEGCON) {
        accepted = b == 0x42;
        if (accepted)
            pad_set_answer({0x23, 0x5A, static_cast<uint8_t>(sio.pad_buttons),
                            static_cast<uint8_t>(sio.pad_buttons >> 8), sio.pad_stick[0],
                            sio.pad_negcon_analog[0], sio.pad_negcon_analog[1], sio.pad_negcon_analog[2]},
                           8);
        // Used when the command was not 0x42: the NeGcon still gives its identifier but sends no
        // /ACK.
        refusal = 0x23;
    } else if (b == 0x42) {
        pad_poll_answer(id);
        accepted = true;
    } else if (!sio.pad_supports_config) {
        accepted = false;
        refusal = sio.pad_analog == PAD_DIGITAL ? 0x41 : 0xFF;
    } else {
        accepted = pad_choose_answer(b, id);
    }
    // A refusal ends the exchange without an /ACK, so the guest sees the pad stop answering, and
    // the next 0x01 starts over.
    if (!accepted) {
        pad_reply(refusal, false);
        pad_exchange_idle();
        return;
    }
    pad_reply(sio.pad_response[0], true);
    sio.pad_state = 2;
}

// Parameter b arrives while answer byte i is due.
void pad_parameter(uint8_t b, uint8_t i) {
    const bool legacy = s_settings.pad_legacy_cfg != 0;
    switch (sio.pad_current_cmd) {
    case 0x42:
        // Answer byte 1 is the 0x5A marker, so the parameters that count arrive with i from 2 to 7
        // and use map entries 0 to 5. With a map starting 0x00, 0x01, the parameter at i = 2 sets
        // the small motor and the one at i = 3 the large motor.
        if (i < 2 || i > 7 || sio.pad_analog == PAD_NEGCON) break;
        {
            uint8_t m = sio.pad_rumble_map[i - 2];
            if (sio.pad_analog == PAD_JOGCON) {
                if (m == 0) {
                    // One byte carries both values: 0x8F gives command 8 and strength 15.
                    sio.pad_jogcon_motor_command = b >> 4;
                    sio.pad_jogcon_motor_strength = b & 0x0F;
                } else if (m == 1) {
                    sio.pad_rumble_large = b;
                }
            } else if (m == 0) {
                sio.pad_rumble_small = b;
            } else if (m == 1) {
                sio.pad_rumble_large = b;
            }
        }
        break;
    case 0x4D:
        if (i >= 2 && i <= 7) sio.pad_rumble_map[i - 2] = b;
        break;
    case 0x43:
        // 0x01 enters configuration mode and any other value leaves it. The answer being sent was
        // built beforehand and is not affected.
        if (i == 2 && !legacy) sio.pad_in_config = b == 0x01;
        break;
    case 0x44:
        if (legacy) break;
        if (i == 2) {
            // The game's own choice of mode replaces whatever type the host was still waiting to
            // apply.
            sio.pad_type_req = -1;
            sio.pad_analog = b == 0x01 ? sio.pad_analog_device : PAD_DIGITAL;
        } else if (i == 3) {
            // 0x03 locks and 0x02 unlocks; any other value leaves the lock as it was.
            if (b == 0x03) sio.analog_mode_locked = 1;
            if (b == 0x02) sio.analog_mode_locked = 0;
        }
        break;
    default:
        break;
    }
    // The first parameter comes in with answer byte 2, so bytes 4 to 7 have not been sent and can
    // still be changed.
    if (sio.pad_analog != PAD_JOGCON || i != 2) return;
    // The JogCon's configuration answers depend on the first parameter.
    if (sio.pad_current_cmd == 0x46) {
        static const uint8_t t0[4] = {0x01, 0x02, 0x00, 0x0A};
        static const uint8_t t1[4] = {0x01, 0x01, 0x01, 0x14};
        if (b == 0x00) std::memcpy(sio.pad_response + 4, t0, 4);
        if (b == 0x01) std::memcpy(sio.pad_response + 4, t1, 4);
    } else if (sio.pad_current_cmd == 0x47) {
        if (b) std::memset(sio.pad_response + 4, 0, 4);
    } else if (sio.pad_current_cmd == 0x4C) {
        if (b == 0x00) sio.pad_response[5] = 0x04;
        if (b == 0x01) sio.pad_response[4] = 0x03;
    }
}

void pad_process_byte(uint8_t b) {
    switch (sio.pad_state) {
    case 0:
        // The safe moment for a type change is before the address byte is answered, since the
        // answer's identifier and length are chosen one byte later.
        pad_apply_type_request();
        // Bit n of pad_connected belongs to slot n. With no pad there the reply is 0xFF without an
        // /ACK, and pad_state stays 0.
        if (b == 0x01 && valid_card_slot(sio.selected_slot) && (sio.pad_connected >> sio.selected_slot) & 1) {
            pad_reply(0xFF, true);
            sio.pad_active_logical = static_cast<uint32_t>(sio.selected_slot);
            sio.pad_state = 1;
        } else {
            pad_reply(0xFF, false);
        }
        break;
    case 1:
        pad_command(b);
        break;
    default: {
        uint8_t i = sio.pad_response_idx;
        // Sending beyond the answer gives 0xFF without an /ACK. The second test also keeps the
        // index inside the eight-byte array.
        if (i >= sio.pad_response_len || i >= sizeof sio.pad_response) {
            pad_reply(0xFF, false);
            pad_exchange_idle();
            break;
        }
        pad_parameter(b, i);
        sio.pad_response_idx = static_cast<uint8_t>(i + 1);
        // The last byte goes out without an /ACK, which is how the guest learns that the pad is
        // done. In a digital poll the reply to 0x01 and answer bytes 0 to 2 are acknowledged, and
        // answer byte 3 is not.
        bool more = sio.pad_response_idx < sio.pad_response_len;
        pad_reply(sio.pad_response[i], more);
        if (!more) pad_exchange_idle();
        break;
    }
    }
    sio.stat |= STAT_BYTE_DONE;
}

// ---- Memory-card protocol ----------------------------------------------

void mc_save_slot(int32_t slot) {
    if (!valid_card_slot(slot)) return;
    McSlotState &s = sio.mc_slots[slot];
    s.state = sio.mc_state;
    s.cmd = sio.mc_cmd;
    s.sector = sio.mc_sector;
    s.sector_msb = sio.mc_sector_msb;
    s.sector_lsb = sio.mc_sector_lsb;
    std::memcpy(s.data, sio.mc_data, sizeof sio.mc_data);
    s.data_idx = sio.mc_data_idx;
    s.checksum = sio.mc_checksum;
    s.flag = sio.mc_flag;
}

// Besides the step and the data this brings in the slot's own flag byte, so the answer to the next
// command byte reports the right card. The live fields are overwritten, and mc_slot is left for
// the caller to set.
void mc_load_slot(int32_t slot) {
    if (!valid_card_slot(slot)) return;
    const McSlotState &s = sio.mc_slots[slot];
    sio.mc_state = s.state;
    sio.mc_cmd = s.cmd;
    sio.mc_sector = s.sector;
    sio.mc_sector_msb = s.sector_msb;
    sio.mc_sector_lsb = s.sector_lsb;
    std::memcpy(sio.mc_data, s.data, sizeof sio.mc_data);
    sio.mc_data_idx = s.data_idx;
    sio.mc_checksum = s.checksum;
    sio.mc_flag = s.flag;
}

// XOR of both sector bytes and the 128 data bytes. Sector 0x0102 with all-zero data gives 0x01 ^
// 0x02 = 0x03. The same sum is sent after a read and checked during a write.
uint8_t mc_sum() {
    uint8_t x = static_cast<uint8_t>(sio.mc_sector_msb ^ sio.mc_sector_lsb);
    for (uint8_t d : sio.mc_data) x ^= d;
    return x;
}

// Returns the status byte the guest gets at the end of a write: 0x47 for success, 0x4E for a wrong
// checksum or a failed write or flush, and 0xFF for a sector out of range, whatever the checksum.
uint8_t mc_verify_and_write(uint8_t received) {
    bool in_range = sio.mc_sector < MEMCARD_FRAMES;
    if (received != mc_sum()) return in_range ? 0x4E : 0xFF;
    if (!in_range) return 0xFF;
    if (memcard_write_sector(sio.mc_slot, sio.mc_sector, sio.mc_data) != 0) return 0x4E;
    // Flushed before the status is chosen, so the guest hears of success only if the flush result
    // also says so.
    memcard_flush(sio.mc_slot);
    return memcard_last_flush_result(sio.mc_slot) == 0 ? 0x47 : 0x4E;
}

// One byte in, one reply out, driven by the step number. Steps 0 to 3 are common, 4 and 5 take the
// sector, 6 to 12 finish a read, 13 to 18 a write, and 19 to 22 answer command 0x53. Unless a case
// says otherwise the byte is acknowledged and the next step follows; a step of 0 ends the
// transaction.
void mc_process_byte(uint8_t b) {
    uint8_t reply = 0xFF;
    bool ack = true;
    int32_t next = sio.mc_state + 1;
    uint8_t close_reason = SIO_TXN_IDLE;
    if (sio.mc_state > diag.sio_mc_max_state) diag.sio_mc_max_state = sio.mc_state;
    switch (sio.mc_state) {
    case 0:
        if (b != 0x81) {
            ack = false;
            next = 0;
            break;
        }
        trace_card_txn_close(SIO_TXN_NEW_PROBE);
        sio.mc_slot = sio.selected_slot;
        txn_open(static_cast<uint8_t>(sio.mc_slot));
        diag.sio_mc_last_caller = static_cast<int32_t>(guest_func());
        // With no card in the slot the 0x81 gets no /ACK and the step stays 0, so the guest takes
        // the slot as empty.
        ack = memcard_is_present(sio.mc_slot) != 0;
        if (ack) diag.sio_mc_ack_count++;
        else close_reason = SIO_TXN_REFUSED;
        next = ack ? 1 : 0;
        break;
    case 1:
        // The flag byte answers the command byte itself, so the guest has it before it sends a
        // sector number.
        reply = sio.mc_flag;
        diag.sio_mc_cmd_count++;
        // txn_byte runs at the end of this function, so a count of 1 means that the 0x81 has been
        // recorded and b is the command.
        if (diag.sio_txn_open && diag.sio_txn_cur.bytes == 1) diag.sio_txn_cur.command = b;
        if (b == 0x52 || b == 0x57 || b == 0x53) {
            sio.mc_cmd = b;
            if (b == 0x52) diag.sio_mc_read_count++;
        } else {
            close_reason = SIO_TXN_REFUSED;
            reply = 0xFF;
            ack = false;
            next = 0;
        }
        break;
    case 2:
        reply = 0x5A;
        break;
    case 3:
        reply = 0x5D;
        // Command 0x53 has no sector number and goes straight to its own four reply bytes.
        next = sio.mc_cmd == 0x53 ? 19 : 4;
        break;
    case 4:
        reply = 0x00;
        sio.mc_sector_msb = b;
        break;
    case 5:
        sio.mc_sector_lsb = b;
        // The high byte arrives first: 0x01 then 0x20 makes sector 0x0120, which is 288.
        sio.mc_sector = static_cast<uint16_t>((sio.mc_sector_msb << 8) | sio.mc_sector_lsb);
        sio.mc_data_idx = 0;
        if (diag.sio_txn_open && diag.sio_txn_cur.sector == 0xFFFF) diag.sio_txn_cur.sector = sio.mc_sector;
        // A write echoes the address one byte late: the high byte is returned while the low byte
        // arrives, and the low byte is returned at step 13 while the first data byte arrives.
        if (sio.mc_cmd == 0x57) {
            reply = sio.mc_sector_msb;
            next = 13;
            break;
        }
        reply = 0x00;
        // The whole sector is fetched here, before the first data byte is due. A sector out of
        // range or a failed read gives 0xFF bytes, and the checksum is then computed over those,
        // so the exchange still runs to its normal length.
        if (sio.mc_sector >= MEMCARD_FRAMES || memcard_read_sector(sio.mc_slot, sio.mc_sector, sio.mc_data) != 0)
            std::memset(sio.mc_data, 0xFF, sizeof sio.mc_data);
        sio.mc_checksum = mc_sum();
        next = 6;
        break;
    case 6:
        reply = 0x5C;
        break;
    case 7:
        reply = 0x5D;
        break;
    case 8:
        reply = sio.mc_sector_msb;
        break;
    case 9:
        reply = sio.mc_sector_lsb;
        sio.mc_data_idx = 0;
        break;
    case 10:
        reply = sio.mc_data[sio.mc_data_idx & 127];
        sio.mc_data_idx++;
        // After the 128th byte the index is 128 and the checksum step follows. The index keeps
        // that value, which is why card_index_valid accepts it.
        next = sio.mc_data_idx >= 128 ? 11 : 10;
        break;
    case 11:
        reply = sio.mc_checksum;
        break;
    case 12:
        reply = sio.mc_sector < MEMCARD_FRAMES ? 0x47 : 0xFF;
        ack = false;
        next = 0;
        diag.sio_mc_read_done++;
        close_reason = SIO_TXN_COMPLETED;
        card_read_summary_record(static_cast<uint32_t>(sio.mc_slot), sio.mc_cmd, sio.mc_sector, sio.mc_checksum,
                                 static_cast<uint32_t>(sio.mc_data_idx), sio.mc_data);
        break;
    case 13:
        reply = sio.mc_sector_lsb;
        sio.mc_data[0] = b;
        // Byte 0 came in at this step, so step 14 starts at index 1 and takes the other 127.
        sio.mc_data_idx = 1;
        next = 14;
        break;
    case 14:
        reply = 0x00;
        sio.mc_data[sio.mc_data_idx & 127] = b;
        sio.mc_data_idx++;
        next = sio.mc_data_idx >= 128 ? 15 : 14;
        break;
    case 15:
        reply = 0x00;
        // The incoming byte is the guest's checksum. From here on mc_checksum holds the status
        // byte rather than a sum, and step 18 sends it.
        sio.mc_checksum = mc_verify_and_write(b);
        break;
    case 16:
        reply = 0x5C;
        break;
    case 17:
        reply = 0x5D;
        break;
    case 18:
        reply = sio.mc_checksum;
        // Reaching the end of a write clears the live flag. deselect copies it to the slot record,
        // from which the next transaction loads it.
        sio.mc_flag = 0x00;
        ack = false;
        next = 0;
        close_reason = SIO_TXN_COMPLETED;
        break;
    case 19:
        // Steps 19 to 22 send 0x04, 0x00, 0x00, 0x80. The last one goes without an /ACK and ends
        // the transaction.
        reply = 0x04;
        break;
    case 20:
    case 21:
        reply = 0x00;
        break;
    case 22:
        reply = 0x80;
        ack = false;
        next = 0;
        close_reason = SIO_TXN_COMPLETED;
        break;
    default:
        ack = false;
        next = 0;
        break;
    }
    sio.rx_data = reply;
    if (ack) sio.stat |= STAT_ACK;
    sio.mc_state = next;
    // The byte is recorded before the close below, so the finished record includes its last byte.
    // By then mc_state is already 0, which a transaction that ended by itself shows as its closing
    // state.
    txn_byte(b, reply, ack);
    if (next == 0) trace_card_txn_close(close_reason);
    sio.stat |= STAT_BYTE_DONE;
}

// ---- Port --------------------------------------------------------------

void pacing_clear() {
    // Drops the byte on the wire, the waiting byte and the outstanding /ACK without giving them to
    // a device and without an interrupt. The older access-counted interrupt in irq_pending is
    // separate and is not touched.
    sio.shift_active = 0;
    sio.shift_byte = 0;
    sio.shift_remaining = 0;
    sio.shift_ack_irq_en = 0;
    sio.tx_buffer = 0;
    sio.tx_buffered = 0;
    sio.tx_buffer_ack_irq_en = 0;
    sio.pending_ack = 0;
    sio.ack_remaining = 0;
    sio.pending_ack_irq_en = 0;
    sio.timing_active = 0;
}

void bus_clear() {
    sio.bus_owner = OWNER_NONE;
    sio.bus_byte_index = 0;
}

// Each register access (and I_STAT read) counts a pending interrupt down:
// only then does the access move the port's next event.
void legacy_step() {
    if (!sio.irq_pending || sio.irq_countdown <= 0) return;
    psx_devices_event_changed(PSX_DEV_EVT_SIO);
    // The unit is register accesses, not cycles: a countdown of 3 is reached on the third access.
    // The event is reported above before the count changes.
    if (--sio.irq_countdown > 0) return;
    sio.stat |= STAT_IDLE | STAT_ACK | STAT_IRQ;
    sio.irq_pending = 0;
    // The first STAT read takes the count to 1, and the second takes it to 0 and clears the bit
    // after picking up its value, so both reads show the /ACK.
    sio.ack_visible_reads = 2;
    raise_irq7(1);
}

void port_reset() {
    sr_record(SR_RESET, 0, 0);
    // Noted first, because the lines below clear both the card step and the CTRL value that the
    // note copies.
    if (sio.mc_state != 0) note_card_abort();
    sio.ctrl = 0;
    sio.mode = 0;
    sio.baud = 0;
    sio.stat = STAT_IDLE;
    pad_exchange_idle();
    sio.mc_state = 0;
    // The step alone is cleared in each saved slot. The flag bytes stay, as a port reset does not
    // swap the card.
    sio.mc_slots[0].state = 0;
    sio.mc_slots[1].state = 0;
    sio.active_device = DEV_NONE;
    sio.irq_pending = 0;
    sio.irq_countdown = 0;
    pacing_clear();
    bus_clear();
}

void deselect() {
    sr_record(SR_DESELECT, 0, 0);
    if (sio.active_device == DEV_CARD) {
        // Closed while mc_state still holds the step that was reached. A command cut off by
        // deselection is recorded this way, too.
        trace_card_txn_close(SIO_TXN_IDLE);
        // The flag is the one part of a transaction that must outlive it. Without this copy the
        // next 0x81 would load the old flag from the slot record, and a card already written would
        // again be reported as fresh.
        if (valid_card_slot(sio.mc_slot)) sio.mc_slots[sio.mc_slot].flag = sio.mc_flag;
    }
    sio.mc_state = 0;
    sio.stat |= STAT_IDLE;
    // Parked transactions of both slots are dropped, so a later selection starts at the address
    // byte. The data buffers and flags are left alone.
    for (McSlotState &s : sio.mc_slots) {
        s.state = 0;
        s.cmd = 0;
        s.sector = 0;
        s.data_idx = 0;
        s.checksum = 0;
    }
    pad_exchange_idle();
    sio.active_device = DEV_NONE;
    pacing_clear();
    bus_clear();
}

// The order matters: an acknowledge is applied first, then a reset, which ends the call, and then
// the changes of the transmit and select bits measured against the old value.
void ctrl_write(uint16_t v) {
    uint16_t old = sio.ctrl;
    sio.ctrl = v;
    // Clears the visible /ACK and the interrupt flag together with the read count, so that a
    // leftover count cannot affect the next /ACK.
    if (v & CTRL_ACKNOWLEDGE) {
        sio.stat &= static_cast<uint16_t>(~(STAT_ACK | STAT_IRQ));
        sio.ack_visible_reads = 0;
    }
    if (v & CTRL_RESET) {
        trace_card_txn_close(SIO_TXN_PORT_RESET);
        port_reset();
        // port_reset has set CTRL to 0, so the other bits written together with the reset have no
        // effect.
        return;
    }
    bool busy = sio.shift_active || sio.tx_buffered || sio.pending_ack;
    // Turning the transmitter off in mid-byte cancels what is under way. If the select bit stays
    // on, the bus owner and byte index are kept, because the selection itself has not ended.
    if ((old & CTRL_TX_ENABLE) && !(v & CTRL_TX_ENABLE) && busy) {
        pacing_clear();
        sio.stat |= STAT_IDLE;
        if (!(v & CTRL_SELECT)) bus_clear();
    }
    // The start of a selection clears the owner, so the next data byte decides whom the bus
    // belongs to. The slot bit is not read here but in sio_process_byte, when the first byte
    // reaches a device.
    if (!(old & CTRL_SELECT) && (v & CTRL_SELECT)) {
        sr_record(SR_SELECT, 0, 0);
        bus_clear();
    }
    if ((old & CTRL_SELECT) && !(v & CTRL_SELECT)) deselect();
}

// Hands one byte to a device. The results come back through shared state: the reply in rx_data and
// the /ACK as STAT_ACK. Both the paced path and the synchronous pad path end here.
void sio_process_byte(uint8_t b) {
    const uint8_t mc_before = static_cast<uint8_t>(sio.mc_state);
    const uint8_t dev_before = static_cast<uint8_t>(sio.active_device);
    switch (sio.active_device) {
    case DEV_NONE:
        sio.selected_slot = (sio.ctrl & CTRL_SLOT2) ? 1 : 0;
        if (b == 0x01) {
            // A card transaction that is still live is parked under its slot before the pad takes
            // over, and the live step is cleared so that sio_card_protocol_active sees it through
            // the slot record.
            if (sio.mc_state != 0) {
                mc_save_slot(sio.mc_slot);
                sio.mc_state = 0;
            }
            sio.active_device = DEV_PAD;
            pad_process_byte(0x01);
        } else if (b == 0x81) {
            diag.sio_mc_probe_count++;
            mc_load_slot(sio.selected_slot);
            if (sio.mc_state != 0) {
                // A command left half-done on this card starts afresh.
                note_card_abort();
                diag.s_byte_aborted_card = true;
                // Has to be cleared before the call below, which would otherwise take 0x81 as the
                // next byte of the old command.
                sio.mc_state = 0;
                sio.mc_slots[sio.selected_slot].state = 0;
            }
            sio.active_device = DEV_CARD;
            sio.mc_slot = sio.selected_slot;
            mc_process_byte(0x81);
        } else {
            // A byte that addresses nobody may continue a parked transaction: it goes to the card
            // if the selected slot has one and it is the slot last in use. Otherwise the reply is
            // 0xFF with no device chosen.
            mc_load_slot(sio.selected_slot);
            if (sio.mc_state != 0 && sio.selected_slot == sio.mc_slot) {
                sio.active_device = DEV_CARD;
                mc_process_byte(b);
            } else {
                if (diag.sio_txn_open && diag.sio_txn_cur.slot != sio.selected_slot)
                    trace_card_txn_close(SIO_TXN_OTHER_SLOT);
                sio.rx_data = 0xFF;
                sio.stat |= STAT_IDLE;
                sio.mc_state = 0;
            }
        }
        break;
    case DEV_PAD:
        pad_process_byte(b);
        break;
    case DEV_CARD:
        // In the middle of a transaction all bytes belong to the card. A 0x01 or 0x81 inside
        // sector data is data and does not address a device.
        if (sio.mc_state != 0) {
            mc_process_byte(b);
        } else if (b == 0x81) {
            sio.mc_slot = sio.selected_slot;
            mc_process_byte(0x81);
        } else {
            // The card has finished and the byte is not a new 0x81, so the device is chosen again
            // and the slot is read again from CTRL. This lets a pad exchange follow a card command
            // without a deselection.
            sio.active_device = DEV_NONE;
            sio.selected_slot = (sio.ctrl & CTRL_SLOT2) ? 1 : 0;
            if (b == 0x01) {
                sio.active_device = DEV_PAD;
                pad_process_byte(0x01);
            } else {
                sio.rx_data = 0xFF;
                sio.stat |= STAT_IDLE;
            }
        }
        break;
    default:
        return;
    }
    // The card flag is true if the card was active before or after the byte, so bytes that begin
    // or end card use keep their step in the trace.
    trace_byte(b, mc_before, dev_before, sio.active_device == DEV_CARD || dev_before == DEV_CARD);
}

void start_shift(uint8_t b, int32_t ack_irq_en) {
    sr_record(SR_SHIFT_START, b, 0);
    sio.shift_active = 1;
    sio.shift_byte = b;
    // A full byte time even for a byte that had been waiting; the time left over in a walk is then
    // spent on it by the loop in sio_pace_walk.
    sio.shift_remaining = kByteCycles;
    sio.shift_ack_irq_en = ack_irq_en;
    sio.timing_active = 1;
}

// Called after the byte has been traced, so the number stored is one past that byte.
// sio_snapshot_read sets the trace counter from it, which lets the numbering go on after a load.
void note_irq_attribution() {
    sio.irq_pending_source = sio.active_device == DEV_CARD ? 1 : 2;
    sio.irq_pending_slot = static_cast<uint8_t>(sio.selected_slot);
    sio.irq_pending_delay = kAckDelay;
    sio.irq_pending_mc_state = static_cast<uint8_t>(sio.mc_state);
    sio.irq_pending_byte_seq = diag.sio_trace_seq;
}

// The device sees the byte at this point, so the reply appears in rx_data one byte time after the
// write. The waiting byte is started last, after this byte's reply and /ACK have been settled.
void byte_complete() {
    sio.shift_active = 0;
    sr_record(SR_BYTE_DONE, sio.shift_byte, 0);
    diag.s_pace_shift_completes++;
    if (sio.shift_byte == 0x01 && sio.mc_state >= 10 && sio.mc_state <= 12)
        diag.s_pace_pad_byte_processed_in_card_data++;
    sio_process_byte(sio.shift_byte);
    note_irq_attribution();
    if (sio.stat & STAT_ACK) {
        // The 170 cycles run from the end of this byte. If another byte starts right away, both
        // timers run together and the /ACK comes well before that byte's 1088 cycles are over.
        sio.pending_ack = 1;
        sio.ack_remaining = kAckDelay;
        sio.pending_ack_irq_en = sio.shift_ack_irq_en;
    }
    // The /ACK level reaches STAT only when the device's pulse comes.
    sio.stat &= static_cast<uint16_t>(~STAT_ACK);
    if (sio.tx_buffered) {
        sio.tx_buffered = 0;
        diag.s_pace_tx_buffer_promoted++;
        if (sio.active_device == DEV_CARD) diag.s_pace_tx_buffer_promoted_during_card++;
        start_shift(sio.tx_buffer, sio.tx_buffer_ack_irq_en);
        sio.stat |= STAT_RX_READY | STAT_TX_DONE;
    } else {
        sio.stat |= STAT_BYTE_DONE;
        // With an /ACK still due the timing stays on; otherwise sio_advance would return early and
        // the /ACK would not come.
        if (!sio.pending_ack) sio.timing_active = 0;
    }
}

void ack_fire() {
    diag.s_pace_ack_fires++;
    sr_record(SR_ACK, 0, 0);
    sio.pending_ack = 0;
    sio.stat |= STAT_ACK;
    sio.ack_visible_reads = 2;
    // The interrupt is raised if CTRL enabled it when the byte was written or enables it now, so a
    // guest that turns the bit on after the write still gets it.
    if (sio.pending_ack_irq_en || (sio.ctrl & CTRL_ACK_IRQ)) {
        sio.pending_ack_irq_en = 0;
        sio.stat |= STAT_IRQ;
        raise_irq7(0);
    }
    sio.timing_active = sio.shift_active || sio.pending_ack;
}

// Consumes the budget in time order; events already due are handled even
// with no budget. A byte and an /ACK due together: the byte goes first.
void sio_pace_walk(int32_t cycles) {
    // For one byte with an /ACK and a budget of 1300: 1088 cycles finish the byte, 170 bring the
    // /ACK, and with nothing left to time the remaining 42 are dropped.
    int32_t budget = cycles;
    for (;;) {
        // Starts the loop again after each event, because finishing a byte can begin the next one
        // and schedule an /ACK.
        if (sio.shift_active && sio.shift_remaining <= 0) {
            byte_complete();
            continue;
        }
        if (sio.pending_ack && sio.ack_remaining <= 0) {
            ack_fire();
            continue;
        }
        if (!sio.shift_active && !sio.pending_ack) {
            sio.timing_active = 0;
            return;
        }
        // Tested after the due events, which is how a call with no budget still delivers them.
        if (budget <= 0) return;
        int32_t step = budget;
        // The step ends at the nearest event, so neither timer passes zero and the events come out
        // in order.
        if (sio.shift_active && sio.shift_remaining < step) step = sio.shift_remaining;
        if (sio.pending_ack && sio.ack_remaining < step) step = sio.ack_remaining;
        if (sio.shift_active) sio.shift_remaining -= step;
        if (sio.pending_ack) sio.ack_remaining -= step;
        budget -= step;
    }
}

void data_write(uint8_t b) {
    sio.tx_data = b;
    diag.sio_tx_writes++;
    diag.sio_last_ctrl_on_tx = sio.ctrl;
    trace_handoff_data(b);
    // With the transmitter off the byte is counted and kept in tx_data, but it is not sent to a
    // device.
    if (!(sio.ctrl & CTRL_TX_ENABLE)) {
        diag.sio_tx_gated++;
        return;
    }
    // With the environment switch on, pad bytes are answered inside the write itself, so the reply
    // can be read at once. Card traffic keeps the paced path. The bus owner test carries a pad
    // exchange on after its first byte.
    if (psx_env_flag(&s_pad_sync_rx) && sio.active_device != DEV_CARD &&
        (sio.active_device == DEV_PAD || sio.bus_owner == OWNER_PAD || b == 0x01)) {
        pacing_clear();
        sio.bus_byte_index++;
        sio.bus_owner = OWNER_PAD;
        const uint16_t stat_before = sio.stat;
        // Chosen before the byte is handled, so the first byte of an exchange counts under the
        // device that was active until then.
        ArmAudit &audit = sio.active_device == DEV_PAD    ? diag.s_card_arm_audit_pad
                          : sio.active_device == DEV_CARD ? diag.s_card_arm_audit_card
                                                          : diag.s_card_arm_audit_none;
        sio_process_byte(b);
        const bool acked = (sio.stat & STAT_ACK) != 0;
        const bool irq_en = (sio.ctrl & CTRL_ACK_IRQ) != 0;
        if (acked && irq_en) {
            // RX_READY is left set, so the reply can be read now, while the /ACK and its interrupt
            // wait for the 1258 cycles set below.
            sio.stat &= static_cast<uint16_t>(~(STAT_TX_READY | STAT_TX_DONE | STAT_ACK));
            sio.pending_ack = 1;
            sio.ack_remaining = kSyncAckDelay;
            sio.pending_ack_irq_en = 1;
            sio.timing_active = 1;
            note_irq_attribution();
            sio.irq_pending_source = 2;
            event_ring_record_aux(kEventAckScheduled, kEventDevice, kSyncAckDelay);
        } else {
            sio.stat |= STAT_IDLE;
        }
        arm_audit_record(audit, stat_before, acked, irq_en);
        return;
    }
    // The first byte after the bus was cleared names the owner. Later bytes do not change it, even
    // if they equal 0x01 or 0x81.
    if (sio.bus_byte_index == 0)
        sio.bus_owner = b == 0x81 ? OWNER_CARD : b == 0x01 ? OWNER_PAD : OWNER_OTHER;
    sio.bus_byte_index++;
    if (!sio.shift_active) {
        start_shift(b, (sio.ctrl & CTRL_ACK_IRQ) ? 1 : 0);
        sio.stat &= static_cast<uint16_t>(~STAT_IDLE);
    } else if (!sio.tx_buffered) {
        sio.tx_buffer = b;
        sio.tx_buffered = 1;
        // CTRL is sampled now, not when the byte starts, so each byte keeps the interrupt setting
        // it was written with.
        sio.tx_buffer_ack_irq_en = (sio.ctrl & CTRL_ACK_IRQ) ? 1 : 0;
        sio.stat &= static_cast<uint16_t>(~STAT_TX_DONE);
        diag.s_pace_tx_writes_buffered++;
        sr_record(SR_BUFFERED, b, 0);
    } else {
        // A third byte has nowhere to go: the byte on the wire and the waiting byte are both kept,
        // and the new one is counted and dropped.
        diag.s_pace_tx_writes_dropped_busy++;
        sr_record(SR_DROPPED, b, 0);
    }
}

void count_access() {
    // The debug server gets its turn on every 1024th register access, which keeps it responsive
    // while the guest spins on STAT.
    if ((++diag.sio_debug_poll_counter & 1023u) == 0) {
        debug_server_poll();
        // The debugger's requests may have touched any device.
        psx_devices_events_changed();
    }
}

// ---- Save-state section fields -----------------------------------------
// One walk over the fields serves both directions: the writer emits the
// record's values, the reader fills a copy that is checked before it is
// committed. Each group ends at a fixed offset; older, shorter sections
// stop after one of the last three groups.

constexpr uint32_t kEndRegisters = 10;
// The ends follow from the field widths in section_fields. The registers take two single bytes and
// four 16-bit values, 10 in all; the controller adds 24 and ends at 34. A field added in the
// middle would shift all later offsets.
constexpr uint32_t kEndController = 34;
constexpr uint32_t kEndCard = 471;
constexpr uint32_t kEndPacing = 529;
constexpr uint32_t kEndAttribution = 537;
constexpr uint32_t kEndRumble = 545;
constexpr uint32_t kEndControllerExtras = 547;
// The highest case number in mc_process_byte. A new step has to raise it, or a state saved at that
// step will be refused on load.
constexpr int32_t kCardLastStep = 22;

// The section carries no version number, so its exact length tells which fields it has.
bool section_size_known(uint32_t size) {
    return size == SIO_SNAPSHOT_BYTES || size == kEndControllerExtras || size == kEndRumble ||
           size == kEndAttribution;
}

struct SectionWriter {
    PsxSectionCursor c;
    void u8(uint8_t &v) { psx_sec_w_u8(&c, v); }
    // Signed bytes stored this way take two bytes with sign extension: -1 is written as 0xFFFF,
    // and the reader gets -1 back from the low byte.
    void i8_as_16(int8_t &v) { psx_sec_w_u16(&c, static_cast<uint16_t>(static_cast<int16_t>(v))); }
    void u16(uint16_t &v) { psx_sec_w_u16(&c, v); }
    void u32(uint32_t &v) { psx_sec_w_u32(&c, v); }
    void i32(int32_t &v) { psx_sec_w_u32(&c, static_cast<uint32_t>(v)); }
    void bytes(uint8_t *p, size_t n) { psx_sec_w_bytes(&c, p, n); }
};

struct SectionReader {
    PsxSectionCursor c;
    void u8(uint8_t &v) { psx_sec_r_u8(&c, &v); }
    void i8_as_16(int8_t &v) {
        uint16_t w = 0;
        // When the data runs out the value is left as it was. The cursor remembers the failure,
        // and sio_snapshot_read checks for it once at the end instead of after each field.
        if (psx_sec_r_u16(&c, &w)) v = static_cast<int8_t>(static_cast<uint8_t>(w));
    }
    void u16(uint16_t &v) { psx_sec_r_u16(&c, &v); }
    void u32(uint32_t &v) { psx_sec_r_u32(&c, &v); }
    void i32(int32_t &v) {
        uint32_t w = 0;
        if (psx_sec_r_u32(&c, &w)) v = static_cast<int32_t>(w);
    }
    void bytes(uint8_t *p, size_t n) { psx_sec_r_bytes(&c, p, n); }
};

template <class IO> void section_card_slot(IO &io, McSlotState &m) {
    io.i32(m.state);
    io.u8(m.cmd);
    io.u16(m.sector);
    io.u8(m.sector_msb);
    io.u8(m.sector_lsb);
    io.bytes(m.data, sizeof m.data);
    io.i32(m.data_idx);
    io.u8(m.checksum);
    io.u8(m.flag);
}

// Fields of a section of `size` bytes (one of the known sizes).
template <class IO> void section_fields(IO &io, SioState &st, uint32_t &timing, uint32_t size) {
    // The order and width of these calls are the file format. New fields belong at the very end,
    // behind another size check, so that older sections still line up.
    io.u8(st.tx_data);
    io.u8(st.rx_data);
    io.u16(st.stat);
    io.u16(st.mode);
    io.u16(st.ctrl);
    io.u16(st.baud);

    io.u8(st.pad_analog);
    io.u8(st.pad_connected);
    io.i32(st.pad_state);
    io.i32(st.selected_slot);
    io.bytes(st.pad_response, sizeof st.pad_response);
    io.u8(st.pad_response_len);
    io.u8(st.pad_response_idx);
    io.u8(st.pad_current_cmd);
    io.u8(st.pad_in_config);
    io.i8_as_16(st.pad_type_req);

    io.i32(st.mc_state);
    io.i32(st.mc_slot);
    io.u8(st.mc_cmd);
    io.u16(st.mc_sector);
    io.u8(st.mc_sector_msb);
    io.u8(st.mc_sector_lsb);
    io.bytes(st.mc_data, sizeof st.mc_data);
    io.i32(st.mc_data_idx);
    io.u8(st.mc_checksum);
    io.u8(st.mc_flag);
    section_card_slot(io, st.mc_slots[0]);
    section_card_slot(io, st.mc_slots[1]);
    io.i32(st.active_device);

    // The timing flag goes through a separate variable, so sio_snapshot_read has to put it into
    // the port itself after the commit.
    io.u32(timing);
    io.i32(st.shift_active);
    io.u8(st.shift_byte);
    io.i32(st.shift_remaining);
    io.i32(st.tx_buffered);
    io.u8(st.tx_buffer);
    io.i32(st.shift_ack_irq_en);
    io.i32(st.tx_buffer_ack_irq_en);
    io.i32(st.pending_ack);
    io.i32(st.ack_remaining);
    io.i32(st.pending_ack_irq_en);
    io.i32(st.bus_owner);
    io.i32(st.bus_byte_index);
    io.i32(st.irq_pending);
    io.i32(st.irq_countdown);
    io.i32(st.ack_visible_reads);

    io.u8(st.irq_pending_source);
    io.u8(st.irq_pending_slot);
    io.u8(st.irq_pending_delay);
    io.u8(st.irq_pending_mc_state);
    io.u32(st.irq_pending_byte_seq);
    // A 537-byte section ends here, and the missing fields get their defaults in
    // sio_snapshot_read.
    if (size < kEndRumble) return;

    io.bytes(st.pad_rumble_map, sizeof st.pad_rumble_map);
    io.u8(st.pad_rumble_small);
    io.u8(st.pad_rumble_large);
    if (size < kEndControllerExtras) return;

    // Saved as one byte, unlike pad_type_req above, which takes two. The motor strength is not
    // part of the section.
    io.u8(reinterpret_cast<uint8_t &>(st.pad_jogcon_last_steering));
    io.u8(st.pad_jogcon_motor_command);
    if (size < SIO_SNAPSHOT_BYTES) return;

    io.u8(st.analog_mode_locked);
    io.u8(st.pad_analog_device);
}

bool card_state_known(int32_t state) { return state >= 0 && state <= kCardLastStep; }
bool card_index_valid(int32_t idx) { return idx >= 0 && idx <= 128; }

// Every index the port later uses to address an array or a step table.
bool section_state_valid(const SioState &st) {
    if (!valid_card_slot(st.mc_slot) || !card_state_known(st.mc_state) || !card_index_valid(st.mc_data_idx))
        return false;
    for (const McSlotState &m : st.mc_slots)
        if (!card_state_known(m.state) || !card_index_valid(m.data_idx)) return false;
    if (st.pad_state < 0 || st.pad_state > 2) return false;
    // An index equal to the length is allowed and means that the answer has been used up;
    // pad_process_byte then ends the exchange.
    return st.pad_response_len <= 8 && st.pad_response_idx <= st.pad_response_len;
}

} // namespace

extern "C" {

// Also disconnects the pad and makes it digital again, since that is part of the power-on record,
// so the host has to set the pad up after this call. The diagnostics and their sequence numbers
// start again from zero.
void sio_init(void) {
    sio = kSioPowerOn;
    psx_zero_pages(&diag, sizeof diag);
    psx_devices_event_changed(PSX_DEV_EVT_SIO);
}

uint32_t sio_read(uint32_t address) {
    count_access();
    // Runs before the register is read, so the access that ends a countdown already sees the /ACK
    // and interrupt bits it sets.
    legacy_step();
    switch (address) {
    case kData:
        // Reading takes the ready flag but not the byte: a second read returns the same value
        // until another byte is completed.
        sio.stat &= static_cast<uint16_t>(~STAT_RX_READY);
        sr_record(SR_DATA_READ, sio.rx_data, 0);
        // A sector byte the guest takes: the diagnostics watch where it lands.
        if (sio.active_device == DEV_CARD && sio.mc_state >= 10 && sio.mc_state <= 12)
            card_data_writes_arm(sio.rx_data, static_cast<uint16_t>(sio.mc_state), static_cast<uint8_t>(sio.mc_data_idx),
                                 static_cast<uint8_t>(sio.mc_slot));
        return sio.rx_data;
    case kStat: {
        uint16_t v = sio.stat;
        if (v != diag.s_sr_last_stat) sr_record(SR_STAT_CHANGED, v, v >> 8);
        diag.s_sr_last_stat = v;
        // The value was taken beforehand, so the read that uses up the count still returns the
        // /ACK bit and the following one does not.
        if (sio.ack_visible_reads > 0 && --sio.ack_visible_reads == 0)
            sio.stat &= static_cast<uint16_t>(~STAT_ACK);
        return v;
    }
    case kMode:
        return sio.mode;
    case kCtrl:
        return sio.ctrl;
    case kBaud:
        return sio.baud;
    default:
        return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    count_access();
    // A write may start or end a transfer, or arm an acknowledge.
    psx_devices_event_changed(PSX_DEV_EVT_SIO);
    switch (address) {
    case kData:
        sr_record(SR_DATA_WRITE, value, 0);
        data_write(static_cast<uint8_t>(value));
        break;
    case kMode:
        sio.mode = static_cast<uint16_t>(value);
        sr_record(SR_MODE_WRITE, value, value >> 8);
        break;
    case kCtrl:
        sr_record(SR_CTRL_WRITE, value, value >> 8);
        ctrl_write(static_cast<uint16_t>(value));
        break;
    case kBaud:
        sio.baud = static_cast<uint16_t>(value);
        sr_record(SR_BAUD_WRITE, value, value >> 8);
        break;
    default:
        break;
    }
    // On a write the countdown comes last, so a CTRL write that resets the port cancels a pending
    // interrupt before it can be raised.
    legacy_step();
}

// Gives the cycles until the next port event, or 0xFFFFFFFF when there is none or interrupt 7 is
// masked. The end of a byte counts too: it raises nothing itself, but it is what schedules the
// /ACK.
uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x80u)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    auto consider = [&best](int32_t v) {
        // Timers at zero or below are skipped; a walk, even one with no budget, handles events
        // that are already due.
        if (v > 0 && static_cast<uint32_t>(v) < best) best = static_cast<uint32_t>(v);
    };
    if (sio.irq_pending) consider(sio.irq_countdown);
    if (sio.timing_active) {
        if (sio.pending_ack) consider(sio.ack_remaining);
        if (sio.shift_active) consider(sio.shift_remaining);
    }
    return best;
}

void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    diag.s_sio_advance_called++;
    // The event is reported before the early return, so a pending access-counted interrupt is
    // covered although this function does not advance it.
    if (sio.timing_active || sio.irq_pending) psx_devices_event_changed(PSX_DEV_EVT_SIO);
    if (!sio.timing_active) return;
    diag.s_sio_advance_with_work++;
    // The deadline is at most 0x4000 cycles ahead; the clamp only keeps a
    // stray huge step from turning negative.
    sio_pace_walk(cycles > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(cycles));
}

int sio_timing_active(void) { return sio.timing_active; }

int sio_steps_idle(void) { return !sio.timing_active && !sio.irq_pending; }

// With zero or negative cycles no time is walked, but the access-counted interrupt still moves by
// one step.
void sio_tick(int cycles) {
    if (cycles > 0) {
        psx_devices_event_changed(PSX_DEV_EVT_SIO);
        sio_pace_walk(cycles);
    }
    legacy_step();
}

void sio_tick_quantum(void) {
    psx_devices_event_changed(PSX_DEV_EVT_SIO);
    sio_pace_walk(64);
    legacy_step();
}

// True while the live transaction or either parked one is unfinished, so a transaction set aside
// for a pad exchange still counts.
int sio_card_protocol_active(void) {
    return sio.mc_state != 0 || sio.mc_slots[0].state != 0 || sio.mc_slots[1].state != 0 ? 1 : 0;
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        sio.hold_armed = 0;
        sio.hold_seq = 0;
        sio.hold_progress_cyc = 0;
        return 0;
    }
    uint64_t now = psx_get_cycle_count();
    // With no new byte since the last look, the hold lasts until 5644800 cycles after the last
    // progress. Armed at cycle 1000000, it ends at 6644800. Any traced byte counts as progress and
    // starts the wait again.
    if (sio.hold_armed && sio.hold_seq == diag.sio_trace_seq) return now - sio.hold_progress_cyc < kHoldCycles;
    sio.hold_seq = diag.sio_trace_seq;
    sio.hold_progress_cyc = now;
    sio.hold_armed = 1;
    return 1;
}

// Records the moments at which bit 7 of the interrupt mask changes; writes that leave it as it was
// add no entry.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!diag.s_card_handoff_armed) return;
    if ((old_mask & 0x80u) && !(new_mask & 0x80u)) card_handoff_push(SIO_HANDOFF_IRQ7_MASKED, 0);
    if (!(old_mask & 0x80u) && (new_mask & 0x80u)) card_handoff_push(SIO_HANDOFF_IRQ7_UNMASKED, 0);
}

uint32_t sio_get_seq(void) { return diag.sio_trace_seq; }

// ---- Save-state section ------------------------------------------------

uint64_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

void sio_snapshot_write(uint8_t *buf) {
    if (!buf) return;
    SectionWriter w;
    psx_sec_writer(&w.c, buf, SIO_SNAPSHOT_BYTES);
    // The field walk takes non-const references because it also serves the reader, so it works on
    // a copy and not on the live port.
    SioState copy = sio;
    uint32_t timing = static_cast<uint32_t>(sio.timing_active);
    section_fields(w, copy, timing, SIO_SNAPSHOT_BYTES);
}

// Checks the pointer and the length, not the contents. The field values are judged by
// sio_snapshot_read.
int sio_snapshot_validate(const uint8_t *data, uint32_t size) {
    return data && section_size_known(size) ? 1 : 0;
}

// Everything is read into a copy first. On a short section, leftover bytes or an index out of
// range it returns 0 and the live port is unchanged.
int sio_snapshot_read(const uint8_t *data, uint32_t size) {
    if (!sio_snapshot_validate(data, size)) return 0;
    SectionReader r;
    psx_sec_reader(&r.c, data, size);
    // Starting from the live state means that fields outside the section, such as the buttons, the
    // sticks and the JogCon's motor strength, keep their present values.
    SioState next = sio;
    uint32_t timing = 0;
    section_fields(r, next, timing, size);
    if (r.c.failed || psx_sec_remaining(&r.c) != 0 || !section_state_valid(next)) return 0;
    // Not stored in the section but worked out from the selected slot. For an invalid slot the
    // value is 0xFFFFFFFF, which makes pad_command refuse the exchange.
    next.pad_active_logical = valid_card_slot(next.selected_slot) ? static_cast<uint32_t>(next.selected_slot)
                                                                   : 0xFFFFFFFFu;
    if (size < SIO_SNAPSHOT_BYTES) {
        // Older sections: no lock, and the analog device follows the type.
        next.analog_mode_locked = 0;
        next.pad_analog_device = next.pad_analog == PAD_JOGCON ? PAD_JOGCON : PAD_ANALOG;
        if (size < kEndControllerExtras) {
            next.pad_jogcon_last_steering = 0;
            next.pad_jogcon_motor_command = 0;
            next.pad_jogcon_motor_strength = 0;
        }
        if (size < kEndRumble) {
            // Parameter byte 0 drives the small motor, byte 1 the large one.
            static const uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(next.pad_rumble_map, kDefaultMap, sizeof kDefaultMap);
            next.pad_rumble_small = 0;
            next.pad_rumble_large = 0;
        }
    } else {
        // Both bytes come from the file, so they are brought back to values the port uses: the
        // lock to 0 or 1, and the device to JogCon or analogue.
        next.analog_mode_locked = next.analog_mode_locked ? 1 : 0;
        if (next.pad_analog_device != PAD_JOGCON) next.pad_analog_device = PAD_ANALOG;
    }
    sio = next;
    // The record just copied still has the timing flag from before the load, so the saved one is
    // put in afterwards.
    sio.timing_active = static_cast<int32_t>(timing);
    psx_devices_event_changed(PSX_DEV_EVT_SIO);
    // The byte numbering continues from the saved state, so the traces and sio_get_seq agree with
    // it.
    diag.sio_trace_seq = sio.irq_pending_byte_seq;
    return 1;
}

void sio_snapshot_section_ends(uint32_t ends[5]) {
    if (!ends) return;
    const uint32_t e[5] = {kEndRegisters, kEndController, kEndCard, kEndPacing, SIO_SNAPSHOT_BYTES};
    std::memcpy(ends, e, sizeof e);
}

// ---- Diagnostics getters -----------------------------------------------

uint32_t sio_get_trace(const SioTraceRecord **ring, int *idx) {
    // Hands out the live ring, not a copy. The index is the slot to be written next, which is the
    // oldest entry once the ring has wrapped, and the return value is the running byte number.
    // Either pointer may be null.
    if (ring) *ring = diag.sio_trace_buf;
    if (idx) *idx = static_cast<int>(diag.sio_trace_idx);
    return diag.sio_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqRecord **ring, int *idx) {
    if (ring) *ring = diag.sio_irq_buf;
    if (idx) *idx = static_cast<int>(diag.sio_irq_idx);
    return diag.sio_irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn **ring, int *idx, int *open) {
    if (ring) *ring = diag.sio_txn_buf;
    if (idx) *idx = static_cast<int>(diag.sio_txn_idx);
    if (open) *open = diag.sio_txn_open;
    return diag.sio_txn_seq;
}

// The record goes on changing while the transaction runs, and the pointer is null when none is
// open.
const SioCardTxn *sio_get_card_txn_live(void) { return diag.sio_txn_open ? &diag.sio_txn_cur : nullptr; }

const SioCardHandoff *sio_get_card_handoff(int *idx, int *count) {
    if (idx) *idx = diag.s_card_handoff_idx;
    if (count) *count = diag.s_card_handoff_count;
    return diag.s_card_handoff;
}

int sio_card_handoff_cap(void) { return static_cast<int>(SIO_CARD_HANDOFF_CAPACITY); }
int sio_card_handoff_armed(void) { return diag.s_card_handoff_armed; }

int32_t sio_get_mc_probe_count(void) { return diag.sio_mc_probe_count; }
int32_t sio_get_mc_ack_count(void) { return diag.sio_mc_ack_count; }
int32_t sio_get_mc_cmd_count(void) { return diag.sio_mc_cmd_count; }
int32_t sio_get_mc_read_count(void) { return diag.sio_mc_read_count; }
int32_t sio_get_mc_read_done(void) { return diag.sio_mc_read_done; }
int32_t sio_get_mc_last_caller(void) { return diag.sio_mc_last_caller; }
int32_t sio_get_mc_abort_count(void) { return diag.sio_mc_abort_count; }
int32_t sio_get_mc_abort_state(void) { return diag.sio_mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return diag.sio_mc_abort_ctrl; }
int32_t sio_get_mc_max_state(void) { return diag.sio_mc_max_state; }
int32_t sio_get_tx_writes(void) { return diag.sio_tx_writes; }
int32_t sio_get_tx_gated(void) { return diag.sio_tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return diag.sio_last_ctrl_on_tx; }

uint16_t sio_peek_stat(void) { return sio.stat; }
uint16_t sio_peek_ctrl(void) { return sio.ctrl; }
uint8_t sio_peek_rx_data(void) { return sio.rx_data; }
int32_t sio_peek_ack_visible_reads(void) { return sio.ack_visible_reads; }

void sio_get_freeze_diag(int *irq_pending, int *countdown, uint16_t *stat, uint16_t *ctrl, int *card_active) {
    if (irq_pending) *irq_pending = sio.irq_pending;
    if (countdown) *countdown = sio.irq_countdown;
    if (stat) *stat = sio.stat;
    if (ctrl) *ctrl = sio.ctrl;
    if (card_active) *card_active = sio_card_protocol_active();
}

void sio_get_pace_state(int64_t out[SIO_PACE_STATE_VALUES]) {
    if (!out) return;
    // Readers go by position. Entries 0, 1, 11 and 15 are constants that hold their places, so a
    // value must not be inserted or removed.
    const int64_t v[SIO_PACE_STATE_VALUES] = {1,
                                              64,
                                              sio.shift_active,
                                              sio.shift_remaining,
                                              sio.tx_buffered,
                                              sio.pending_ack,
                                              sio.ack_remaining,
                                              sio.bus_owner,
                                              sio.bus_byte_index,
                                              static_cast<int64_t>(diag.s_pace_tx_writes_buffered),
                                              static_cast<int64_t>(diag.s_pace_tx_writes_dropped_busy),
                                              0,
                                              static_cast<int64_t>(diag.s_pace_tx_buffer_promoted),
                                              static_cast<int64_t>(diag.s_pace_tx_buffer_promoted_during_card),
                                              static_cast<int64_t>(diag.s_pace_pad_byte_processed_in_card_data),
                                              0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_burst_stats(uint8_t out[SIO_BURST_STATS_BYTES]) {
    if (out) std::memset(out, 0, SIO_BURST_STATS_BYTES);
}

uint64_t sio_get_advance_called(void) { return diag.s_sio_advance_called; }
uint64_t sio_get_advance_with_work(void) { return diag.s_sio_advance_with_work; }

void sio_get_card_arm_audit(uint32_t out[SIO_ARM_AUDIT_WORDS]) {
    if (!out) return;
    const ArmAudit *order[3] = {&diag.s_card_arm_audit_card, &diag.s_card_arm_audit_pad, &diag.s_card_arm_audit_none};
    for (int i = 0; i < 3; ++i) {
        const ArmAudit &a = *order[i];
        // Seven words per device, in the order card, pad, none: the card starts at word 0, the pad
        // at 7 and none at 14.
        uint32_t *o = out + 7 * i;
        o[0] = a.count;
        o[1] = a.ack_armed;
        o[2] = a.no_ack;
        o[3] = a.ack_without_irq_en;
        o[4] = a.last_stat_ctrl;
        o[5] = a.last_stat_after;
        o[6] = a.last_countdown;
    }
}

uint32_t sio_get_card_arm_countdown_after(void) { return diag.s_card_arm_audit_card.last_countdown; }

// ---- Controller setters and getters ------------------------------------

void sio_set_pad_connected(int port, int connected) {
    if (!port0(port)) return;
    if (connected) {
        sio.pad_connected |= 1;
        return;
    }
    sio.pad_connected &= static_cast<uint8_t>(~1u);
    // The motor values are cleared with the connection, so a pad connected again does not start
    // with the old rumble.
    sio.pad_rumble_small = 0;
    sio.pad_rumble_large = 0;
    pad_jogcon_clear();
}

void sio_connect_pad(int port) {
    if (port0(port)) sio.pad_connected |= 1;
}

void sio_set_pad_config_capable(int port, int capable) {
    if (!port0(port)) return;
    sio.pad_supports_config = capable != 0;
    if (capable) return;
    // A pad without configuration support refuses 0x43, so it could not leave the mode by itself;
    // the mode is ended here, and the motors are turned off.
    sio.pad_in_config = 0;
    sio.pad_rumble_small = 0;
    sio.pad_rumble_large = 0;
}

void sio_set_pad_state(uint16_t buttons) { sio.pad_buttons = buttons; }

void sio_set_pad_state_slot(int port, uint16_t buttons) {
    if (port0(port)) sio.pad_buttons = buttons;
}

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(port)) return;
    sio.pad_stick[0] = lx;
    sio.pad_stick[1] = ly;
    sio.pad_stick[2] = rx;
    sio.pad_stick[3] = ry;
}

// The three values follow the twist in the NeGcon's poll answer. The twist itself is taken from
// pad_stick[0].
void sio_set_pad_negcon(int port, uint8_t a, uint8_t b, uint8_t c) {
    if (!port0(port)) return;
    sio.pad_negcon_analog[0] = a;
    sio.pad_negcon_analog[1] = b;
    sio.pad_negcon_analog[2] = c;
}

// Takes effect at once, even in configuration mode or with the lock set, and cancels a waiting
// request. sio_request_pad_type is the call that waits for the start of an exchange. A type
// outside 0 to 3 becomes digital.
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(port)) return;
    uint8_t t = type < 0 || type > 3 ? PAD_DIGITAL : static_cast<uint8_t>(type);
    if (t == PAD_JOGCON) {
        // The JogCon's motor and analogue mode are set up through configuration commands, so
        // support for them is switched on with it.
        sio.pad_supports_config = 1;
        sio.pad_analog_device = PAD_JOGCON;
    } else if (t == PAD_ANALOG) {
        sio.pad_analog_device = PAD_ANALOG;
    }
    if (t != sio.pad_analog) pad_jogcon_clear();
    if (crosses_negcon(sio.pad_analog, t)) pad_mode_reset();
    sio.pad_analog = t;
    sio.pad_type_req = -1;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(port)) return;
    uint8_t t = on ? PAD_ANALOG : PAD_DIGITAL;
    if (t != sio.pad_analog) {
        pad_jogcon_clear();
        // The new type here is digital or analogue, so only the old one needs to be tested for the
        // NeGcon.
        if (sio.pad_analog == PAD_NEGCON) pad_mode_reset();
    }
    if (on) sio.pad_analog_device = PAD_ANALOG;
    sio.pad_analog = t;
    sio.pad_type_req = -1;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int type) {
    if (!port0(port)) return;
    uint8_t t = type < 0 || type > 3 ? PAD_DIGITAL : static_cast<uint8_t>(type);
    if (t == PAD_JOGCON) sio.pad_supports_config = 1;
    // Asking for the type already in use cancels a request that is still waiting.
    sio.pad_type_req = t == sio.pad_analog ? -1 : static_cast<int8_t>(t);
}

void sio_set_legacy_cfg(int on) {
    s_settings.pad_legacy_cfg = on != 0;
    // The legacy answers do not use configuration mode, so a pad caught in it is taken out when
    // the setting changes, in either direction.
    sio.pad_in_config = 0;
}

int sio_get_legacy_cfg(void) { return s_settings.pad_legacy_cfg; }

void sio_get_pad_rumble(int port, uint8_t *small_motor, uint8_t *large_motor) {
    // An unplugged pad or another port reports motors at rest, so the host can pass the values on
    // without checking the connection.
    bool live = port0(port) && (sio.pad_connected & 1);
    if (small_motor) *small_motor = live ? sio.pad_rumble_small : 0;
    if (large_motor) *large_motor = live ? sio.pad_rumble_large : 0;
}

void sio_get_pad_jogcon_motor(int port, uint8_t *command, uint8_t *strength) {
    bool live = port0(port) && (sio.pad_connected & 1) && sio.pad_analog == PAD_JOGCON;
    if (command) *command = live ? sio.pad_jogcon_motor_command : 0;
    if (strength) *strength = live ? sio.pad_jogcon_motor_strength : 0;
}

uint16_t sio_get_pad_buttons(void) { return sio.pad_buttons; }
// Another port reads as 0xFFFF, a pad with no button held.
uint16_t sio_get_pad_buttons_slot(int port) { return port0(port) ? sio.pad_buttons : 0xFFFF; }
int sio_get_pad_connected(int port) { return port0(port) ? sio.pad_connected & 1 : 0; }
int sio_get_pad_analog(int port) { return port0(port) ? sio.pad_analog : 0; }
int sio_get_pad_mode_locked(int port) { return port0(port) ? sio.analog_mode_locked : 0; }

void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (port0(port))
        std::memcpy(out, sio.pad_stick, 4);
    else
        std::memset(out, 0x80, 4);
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (port0(port))
        std::memcpy(out, sio.pad_negcon_analog, 3);
    else
        std::memset(out, 0, 3);
}

// Puts the pad into one fixed state: connected, digital, unlocked, centred, nothing pressed, and
// no exchange under way. The host's earlier pad choice and any mode the game had set are lost. The
// card transaction and the byte timing are not touched.
void sio_netplay_canonicalize_session_pads(void) {
    pad_exchange_idle();
    sio.selected_slot = 0;
    sio.pad_active_logical = 0;
    std::memset(sio.pad_response, 0, sizeof sio.pad_response);
    // The pad exchange was just ended above, so the next byte has to choose a device again. An
    // active card keeps the bus.
    if (sio.active_device == DEV_PAD) sio.active_device = DEV_NONE;
    sio.pad_connected |= 1;
    if (sio.pad_analog != PAD_DIGITAL) pad_jogcon_clear();
    sio.pad_analog = PAD_DIGITAL;
    sio.pad_type_req = -1;
    std::memset(sio.pad_stick, 0x80, sizeof sio.pad_stick);
    sio.pad_buttons = 0xFFFF;
    sio.pad_supports_config = 1;
    sio.pad_in_config = 0;
    sio.analog_mode_locked = 0;
    sio.pad_analog_device = PAD_ANALOG;
    std::memset(sio.pad_rumble_map, 0xFF, sizeof sio.pad_rumble_map);
    sio.pad_rumble_small = 0;
    sio.pad_rumble_large = 0;
}

void sio_set_multitap(int) {}
int sio_get_multitap(void) { return 0; }
void sio_set_multitap_port(int, int) {}
int sio_get_multitap_port(int) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
// The one multitap setting that is stored. It lies in the host settings, so it survives sio_init,
// while the other multitap calls have no effect and report none.
void sio_set_multitap_analog(int on) { s_settings.multitap_analog = on != 0; }
int sio_get_multitap_analog(void) { return s_settings.multitap_analog; }

} // extern "C"
