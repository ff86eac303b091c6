// The CD-ROM controller: port bank, parameter and response FIFOs, the
// command set with its timed second responses, the interrupt model, and
// the timed sector stream with its eight-slot ring, data FIFO and DMA 3.
// Runs on the device-service road: plain C style, file-static state, no
// objects that need a destructor.
#include "cdrom/cdrom.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cdrom/cdrom_accel.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/cdrom_seams.h"
#include "cdrom/cdrom_trace.h"
#include "cdrom/cdrom_xa.h"
#include "cdrom/iso_disc.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/netplay_seam.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "diag/event_ring.h"
#include "platform/host_time.h"
#include "psx_env.h"
#include "psx_section.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"

namespace {

// The speed settings, kept across a controller reset: sector periods are
// divided by divisor for data streams (0 = instant: instant_rate sectors
// per 60 Hz frame); game_divisor takes over once the game has started.
struct CdromSpeed {
    // cdrom_init sets this back to 1, and cdrom_notify_game_started copies game_divisor over it.
    // The other two settings survive both calls.
    int32_t divisor = 1;
    int32_t game_divisor = 1;
    // Held within 1..4096 by cdrom_set_instant_rate and by the save-state check, so dividing by it
    // is defined.
    int32_t instant_rate = 32;
};

} // namespace

namespace {

// A raw 2352-byte sector without its 12 sync bytes: header, subheader, user data and what follows.
constexpr int kSectorBytes = 2340;
// Must stay a power of two, because slot numbers wrap with & (kRingSlots - 1).
constexpr int kRingSlots = 8;
// The answer of cdrom_cycles_to_irq when nothing is due. It lies above kMaxDistance, so it cannot
// be taken for a real distance.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
// The largest value that still fits the signed 32-bit delay fields; distances are clamped to it.
constexpr uint32_t kMaxDistance = 0x7FFFFFFFu;

// Cycles at 33,868,800 per second.
constexpr int64_t kPeriod1x = 451584;  // 75 sectors a second
// 33,868,800 / 150, half the single-speed period.
constexpr int64_t kPeriod2x = 225792;
constexpr int64_t kFirst1x = 903168;   // first sector after a read command
// Two double-speed periods, as kFirst1x is two single-speed ones.
constexpr int64_t kFirst2x = 451584;
constexpr int64_t kFrame60 = 564480;   // one 60 Hz frame
// The floor shorten() puts under a period or delay, whatever the divisor or the instant rate.
constexpr int64_t kShortest = 500;
constexpr uint64_t kPresentDelay = 5000;   // a posted response reaches the INTC no sooner
constexpr uint64_t kHeldPresentDelay = 500; // a held-back INT1 after the acknowledge
constexpr int64_t kMotorDelay = 30000;
constexpr int64_t kInitDelay = 131072;
constexpr int64_t kGetIdDelay = 33868;
constexpr int64_t kReadTocDelay = 30000000;
constexpr int64_t kSeekFar = 1806336;
constexpr int64_t kSeekNear = 2048;
constexpr uint64_t kLidCycles = 67737600; // two seconds open
// Vblanks the post-load boost lasts: three seconds at 60 Hz.
constexpr int32_t kBoostFrames = 180;
// The most a pending delay may keep while that boost runs.
constexpr int64_t kBoostCap = 4096;
constexpr int kCddaBurst = 16; // CD-DA sectors played in one step at most
constexpr int kRosterSlots = 8;
constexpr int kRosterPath = 1024;

// Status byte bits.
constexpr uint8_t kStatError = 0x01;
constexpr uint8_t kStatMotor = 0x02;
constexpr uint8_t kStatSeekError = 0x04;
constexpr uint8_t kStatIdError = 0x08;
constexpr uint8_t kStatShellOpen = 0x10;
constexpr uint8_t kStatRead = 0x20;
constexpr uint8_t kStatSeek = 0x40;
constexpr uint8_t kStatPlay = 0x80;

// Mode byte bits.
constexpr uint8_t kModeDoubleSpeed = 0x80;
constexpr uint8_t kModeXa = 0x40;
constexpr uint8_t kModeReport = 0x04;
constexpr uint8_t kModeWholeSector = 0x20;
constexpr uint8_t kModeFilter = 0x08;
constexpr uint8_t kModeAutoPause = 0x02;

// A size of 0 means empty; otherwise it is 2048, 2060 or 2340. The rule 0 <= consumed <= size
// holds in the ring and in the FIFO, and the save-state check refuses data that breaks it.
struct SectorSlot {
    uint8_t data[kSectorBytes];
    int32_t size;
    int32_t consumed; // in the ring: delivered up to; in the FIFO: read position
};

// The later answer of a two-step command. The due field is an absolute cycle count and has a
// meaning just while armed is set; cmd keeps its value after the response has gone out.
struct PendingResponse {
    uint8_t cmd;
    int32_t armed;
    int32_t stage;
    uint64_t due;
};

// One command deep. It is filled when a command arrives while a response is still unacknowledged,
// and a further one written in that time takes its place.
struct QueuedCommand {
    uint8_t cmd;
    uint8_t params[16];
    int32_t param_count;
    int32_t queued;
};

// Opening sets all three fields; close_due is the cycle at which the lid shuts by itself, with
// nothing for the guest to do.
struct LidState {
    uint64_t close_due; // 0 while closed
    uint8_t open;
    uint8_t open_latch; // the next Getstat clears the shell-open bit
};

// The whole controller in one record: power-on values are the member
// initialisers, so a reset is one assignment from kPowerOn. The mounted
// reader and the stream generation outlive a reset (cdrom_init without a
// path keeps the disc).
struct CdromState {
    IsoDisc *iso_handle = nullptr;

    // Registers and FIFOs.
    uint8_t index_reg = 0;
    uint8_t stat_reg = 0;
    uint8_t mode_reg = 0;
    // The number of the response being shown, 1 to 5, and 0 once acknowledged. Almost every stage
    // tests it first, since a new response must not replace one the guest has not acknowledged.
    uint8_t irq_flag = 0;
    uint8_t irq_enable = 0x1F;
    // Bit 0x80 opens the data FIFO to the guest and to DMA. Without it sectors still reach the
    // ring but are not loaded.
    uint8_t request_reg = 0;
    uint8_t param_fifo[16] = {};
    int32_t param_count = 0;
    uint8_t response_fifo[16] = {};
    int32_t response_count = 0;
    int32_t response_read = 0;
    // Absolute cycle before which the posted response stays hidden from the interrupt controller.
    uint64_t cdrom_irq_present_due = 0;
    // Set to 1 when the current response has been raised, so later steps do not raise it again;
    // posting or acknowledging clears it.
    int32_t cdrom_intc_request_latched = 0;
    int32_t cdrom_irq_generation = 0;
    int32_t cdrom_intc_latched_generation = 0;
    // The four volume bytes are staged here and copied together to cd_decode_vol by the apply bit,
    // so no sector is mixed with half of a new setting.
    uint8_t cd_pending_vol[4] = {0x80, 0x00, 0x00, 0x80};
    uint8_t cd_decode_vol[4] = {0x80, 0x00, 0x00, 0x80};
    uint8_t cd_muted = 0;
    uint8_t filter_file = 0;
    uint8_t filter_channel = 0;
    PendingResponse pending = {};
    QueuedCommand queued_cmd = {};

    // Seek and read position.
    uint8_t seek_min = 0, seek_sec = 0, seek_sect = 0;
    // -1 until the first Setloc, and again after a disc change.
    int32_t s_setloc_lba = -1;
    // The target has been set but no read or seek has used it yet. start_read_stream moves the
    // head just when this is set.
    int32_t setloc_pending = 0;
    int32_t setloc_seek_far = 0;
    // Goes up with each Setloc, seek and mount, so a caller that keeps the old value can tell that
    // the stream has changed.
    uint64_t s_stream_generation = 1;
    // Binary minutes, seconds and sectors, not BCD, counted with the 150 sectors of lead-in
    // included.
    int32_t read_min = 0, read_sec = 0, read_sect = 0;
    int32_t reading = 0;
    uint8_t read_cmd = 0;
    // Cycles left, counted down by sector_timing; unlike the due fields it is not an absolute
    // time.
    int32_t read_delay = 0;

    // Sector storage.
    SectorSlot s_sector_ring[kRingSlots] = {};
    // The slot written last, not the next free one: the writer steps forward first and then
    // stores.
    int32_t s_ring_write = 0;
    // The slot offered to the guest. It jumps to the newest sector when an INT1 is posted, so
    // older untaken ones are passed over.
    int32_t s_ring_read = 0;
    SectorSlot s_data_fifo = {};
    // A sector was stored while another response was showing. Its INT1 waits here with the status
    // of that moment and its slot.
    uint8_t pending_dataready = 0;
    uint8_t pending_dataready_stat = 0;
    int32_t pending_dataready_slot = 0;
    uint64_t pending_present_due = 0;
    // Cycles a shortened stream has already waited for the guest, compared with one unshortened
    // period.
    int32_t s_accel_block_accum = 0;

    // The last sector through the read path.
    uint8_t last_sector_buffer[kSectorBytes] = {};
    // -1 while no sector has been read; GetlocL answers with an error then.
    int32_t last_sector_lba = -1;
    int32_t last_sector_size = 0;
    int32_t last_sector_frame = 0;
    uint8_t last_sector_mode = 0;
    uint8_t last_sector_have_raw = 0;
    uint8_t last_sector_raw_mode = 0;
    uint8_t last_sector_xa_file = 0;
    uint8_t last_sector_xa_channel = 0;
    uint8_t last_sector_xa_submode = 0;
    uint8_t last_sector_xa_coding = 0;

    // CD-DA playback and the XA stream.
    int32_t cdda_playing = 0;
    int32_t cdda_track = 0;
    int32_t cdda_lba = 0;
    int32_t cdda_delay = 0;
    int32_t cdda_data_end_pending = 0;
    uint64_t cdda_sectors_played = 0;
    int32_t xa_data_end_pending = 0;
    int32_t xa_hist_l[2] = {};
    int32_t xa_hist_r[2] = {};
    // 0xFF in these three marks no current stream; reset_xa puts them back together with the
    // decoder history.
    uint8_t xa_stream_file = 0xFF;
    uint8_t xa_stream_channel = 0xFF;
    uint8_t xa_stream_coding = 0xFF;
    int32_t xa_stream_active = 0;

    LidState s_lid = {};
    int32_t s_lid_irq_pending = 0; // the lid INT5 waits for the flags to clear
    int32_t s_savestate_cd_boost_vblanks = 0;

    // Counters for diagnostics.
    uint64_t s_ring_starved = 0;
    uint64_t s_ring_dropped = 0;
    uint64_t s_int1_pended = 0;
    uint64_t s_int1_lost = 0;
    uint64_t s_dataready_fires = 0;
    uint64_t s_accel_consumer_waits = 0;
    uint64_t s_accel_consumer_wait_cycles = 0;
    uint64_t s_read_failures = 0;
    int32_t s_read_failure_reported = 0; // the first failure of a stream is printed
};

// Never written. A reset copies it whole, so a new member needs just its initialiser to be
// covered.
const CdromState kPowerOn{};
CdromState cd;

// The host's disc roster outlives a controller reset.
struct DiscRoster {
    char s_disc_roster[kRosterSlots][kRosterPath];
    int32_t s_disc_roster_count;
    int32_t s_disc_selected;
};

// What the host sets and a controller reset keeps: the speed settings, the
// disc roster and who hears a disc selected.
struct CdromKept {
    CdromSpeed speed;
    DiscRoster roster = {};
    // Who hears that another disc was selected (the save states' disc scope).
    CdromDiscSelectedFn disc_selected_listener = nullptr;
};
CdromKept kept;

// Work buffers too large for the device road's stack: the decoded sections
// and an XA sector's samples. Nothing carries from one use to the next.
struct CdromScratch {
    // Save-state data is decoded here first, so a refused section leaves the running controller as
    // it was. Validation and loading share this record and cannot overlap.
    CdromState section;
    int16_t xa_decoded[CDROM_XA_MONO_FRAMES * 2];
    int16_t xa_out[CDROM_XA_MAX_OUT_FRAMES * 2];
};
CdromScratch scratch;

// Apart from the records: the environment's reset list holds their
// addresses.
PsxEnvSwitch s_dma_trace_switch = PSX_ENV_SWITCH("PSX_CD_DMA_TRACE", 0);

inline uint64_t now() { return g_psx_clock.cycle_count; }

// Turns an absolute time into a distance. A due time of 0 (none) and one already past both give 0,
// so callers that must tell them apart test the field first.
uint32_t cycles_until(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    const uint64_t d = due - t;
    return d > kMaxDistance ? kMaxDistance : static_cast<uint32_t>(d);
}

// 45 becomes 0x45. Negative values give 0, and hundreds are dropped: 123 becomes 0x23.
uint8_t to_bcd(int32_t v) {
    if (v < 0) v = 0;
    return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

// Does not check the digits; Setloc validates its bytes before it calls this.
int32_t from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// Position 00:02:16 is (0*60 + 2)*75 + 16 - 150 = 16. Positions below 00:02:00 give negative
// addresses, so callers that need an index test for that.
int32_t msf_to_lba(int32_t m, int32_t s, int32_t f) { return (m * 60 + s) * 75 + f - 150; }
int32_t read_lba() { return msf_to_lba(cd.read_min, cd.read_sec, cd.read_sect); }
int32_t seek_lba() { return msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect); }

bool lid_open() { return cd.s_lid.open != 0; }
// An open lid hides a mounted disc, so commands treat both cases alike. Code that needs the reader
// itself tests iso_handle.
bool has_disc() { return cd.iso_handle && !lid_open(); }
bool fifo_has_unread() { return cd.s_data_fifo.size > 0 && cd.s_data_fifo.consumed < cd.s_data_fifo.size; }

// ---- diagnostics records ----

void trace_cdrom(uint8_t kind, uint32_t address, uint32_t value, uint32_t width) {
    CdromTraceRecord r;
    // Clears the padding too, so records of equal state are equal byte for byte.
    std::memset(&r, 0, sizeof r);
    r.address = address;
    r.value = value;
    r.func_addr = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.i_stat = memory_get_i_stat();
    r.kind = kind;
    r.width = static_cast<uint8_t>(width);
    r.index_reg = cd.index_reg;
    r.stat_reg = cd.stat_reg;
    r.irq_enable = cd.irq_enable;
    r.irq_flag = cd.irq_flag;
    r.param_count = static_cast<uint8_t>(cd.param_count);
    r.response_read = static_cast<uint8_t>(cd.response_read);
    r.response_count = static_cast<uint8_t>(cd.response_count);
    r.data_fifo_unread = fifo_has_unread() ? 1 : 0;
    r.request_reg = cd.request_reg;
    r.mode_reg = cd.mode_reg;
    r.pending_cmd = cd.pending.cmd;
    r.pending_armed = static_cast<uint8_t>(cd.pending.armed);
    r.reading = static_cast<uint8_t>(cd.reading);
    r.read_cmd = cd.read_cmd;
    r.data_fifo_pos = static_cast<uint32_t>(cd.s_data_fifo.consumed);
    r.data_fifo_size = static_cast<uint32_t>(cd.s_data_fifo.size);
    r.pending_cycles_left = cd.pending.armed ? cycles_until(cd.pending.due) : 0;
    r.read_delay = static_cast<uint32_t>(cd.read_delay);
    cdrom_trace_append(&r);
}

// The parameters come in separately, because exec_command has emptied the FIFO count by the time
// it records.
void record_command(uint8_t kind, uint8_t cmd, const uint8_t *params, int32_t count) {
    CdromCommandRecord r;
    std::memset(&r, 0, sizeof r);
    r.cycle = now();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.func_addr = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.i_stat = memory_get_i_stat();
    r.kind = kind;
    r.command = cmd;
    // The record holds 16 bytes; the clamp bounds the copy below whatever count is passed.
    if (count > 16) count = 16;
    if (count < 0) count = 0;
    r.param_count = static_cast<uint8_t>(count);
    std::memcpy(r.params, params, static_cast<size_t>(count));
    r.stat_reg = cd.stat_reg;
    r.request_reg = cd.request_reg;
    r.irq_enable = cd.irq_enable;
    r.irq_flag = cd.irq_flag;
    r.mode_reg = cd.mode_reg;
    r.seek_min = cd.seek_min;
    r.seek_sec = cd.seek_sec;
    r.seek_sect = cd.seek_sect;
    r.read_min = static_cast<uint8_t>(cd.read_min);
    r.read_sec = static_cast<uint8_t>(cd.read_sec);
    r.read_sect = static_cast<uint8_t>(cd.read_sect);
    r.read_cmd = cd.read_cmd;
    r.reading = cd.reading ? 1 : 0;
    r.pending_cmd = cd.pending.cmd;
    r.pending_armed = cd.pending.armed ? 1 : 0;
    r.queued_cmd = cd.queued_cmd.cmd;
    r.queued = static_cast<uint8_t>(cd.queued_cmd.queued);
    int32_t n = cd.response_count > 16 ? 16 : cd.response_count;
    r.response_count = static_cast<uint8_t>(n);
    std::memcpy(r.response, cd.response_fifo, static_cast<size_t>(n));
    cdrom_command_history_append(&r);
}

// ---- responses and the interrupt line ----

void post_response(uint8_t type, const uint8_t *bytes, int n) {
    // A new response throws away bytes of the previous one that the guest has not read.
    cd.response_count = cd.response_read = 0;
    for (int i = 0; i < n && cd.response_count < 16; i++) cd.response_fifo[cd.response_count++] = bytes[i];
    cd.irq_flag = type;
    // Numbers the responses; raise_line stores the number it raised beside it.
    cd.cdrom_irq_generation++;
    // Opens the way for one raise of this response, which present_cdrom_irq makes when the delay
    // has passed.
    cd.cdrom_intc_request_latched = 0;
    cd.cdrom_irq_present_due = now() + kPresentDelay;
    trace_cdrom('I', 0, type, 0);
    event_ring_record_aux(10, 19, type);
}

void post_stat(uint8_t type) { post_response(type, &cd.stat_reg, 1); }

void post_two(uint8_t type, uint8_t a, uint8_t b) {
    const uint8_t r[2] = {a, b};
    post_response(type, r, 2);
}

// INT5 with the status and error bits.
void post_error(uint8_t bits) {
    // The error bits go into the reply and not into stat_reg, so the next command's status is free
    // of them.
    const uint8_t e = cd.stat_reg | bits;
    post_response(5, &e, 1);
}

void raise_line() {
    psx_irq_raise(2, cd.irq_flag);
    if (cd.irq_flag == 1) cdrom_diag_timing_raised();
    // Marks the response as raised, so try_raise does nothing more until an acknowledge or a new
    // post clears it.
    cd.cdrom_intc_request_latched = 1;
    cd.cdrom_intc_latched_generation = cd.cdrom_irq_generation;
    event_ring_record(3, 2);
    trace_cdrom('F', 0, cd.irq_flag, 0);
}

// A posted response reaches the interrupt controller once, no sooner than
// its presentation time, and only while enabled.
void try_raise(bool due_test_first) {
    if (!cd.irq_flag) return;
    const bool early = cd.cdrom_irq_present_due != 0 && now() < cd.cdrom_irq_present_due;
    // The per-step caller leaves quietly before the time is reached. The caller just after a post
    // goes on, so a response the guest has disabled is traced at once.
    if (due_test_first && early) return;
    // The response number is tested bit by bit against the enable mask: INT3 passes when bit 0 or
    // bit 1 is enabled.
    if (!(cd.irq_flag & cd.irq_enable & 7)) {
        trace_cdrom('f', 0, cd.irq_flag, 0);
        return;
    }
    if (early || cd.cdrom_intc_request_latched) return;
    raise_line();
}

// Straight after a post the 5000-cycle delay is still running, so this can trace a disabled
// response but not raise one. The raise comes from a later step through present_cdrom_irq.
void fire_cdrom_irq() { try_raise(false); }
void present_cdrom_irq() { try_raise(true); }

// ---- common actions ----

void clear_held_dataready() {
    // All four go together: a slot or time left behind would attach itself to the next held-back
    // sector.
    cd.pending_dataready = 0;
    cd.pending_dataready_stat = 0;
    cd.pending_dataready_slot = 0;
    cd.pending_present_due = 0;
}

// Leaves stat_reg alone. Callers clear the read bit with the mask that suits their command, and a
// sector already in the FIFO or ring stays readable.
void stop_reading() {
    cdrom_diag_timing_set_next_due(0);
    cd.reading = 0;
    cd.read_cmd = 0;
    cd.read_delay = 0;
    clear_held_dataready();
}

// As with stop_reading, the play bit in the status is left to the caller.
void stop_cdda() {
    cd.cdda_playing = 0;
    cd.cdda_track = 0;
    cd.cdda_delay = 0;
    cd.cdda_data_end_pending = 0;
}

// The history belongs to one stream's decoder. With the identity set to 0xFF the next audio sector
// counts as a new stream.
void reset_xa() {
    cd.xa_hist_l[0] = cd.xa_hist_l[1] = 0;
    cd.xa_hist_r[0] = cd.xa_hist_r[1] = 0;
    cd.xa_stream_file = cd.xa_stream_channel = cd.xa_stream_coding = 0xFF;
    cd.xa_stream_active = 0;
}

void reset_cd_audio() { spu_cd_audio_reset(); }

// ---- periods and delays ----

// The speed divisor shortens a period; 0 is instant, so many sectors per
// 60 Hz frame. A negative divisor (never set by the host) leaves it alone.
int64_t shorten(int64_t base) {
    // At double speed a divisor of 4 gives 225792 / 4 = 56448 cycles. Instant at 32 sectors a
    // frame gives 564480 / 32 = 17640, and at 4096 it gives 137, which the floor lifts to 500.
    int64_t p = base;
    if (kept.speed.divisor > 0)
        p = base / kept.speed.divisor;
    else if (kept.speed.divisor == 0)
        p = kFrame60 / (kept.speed.instant_rate > 0 ? kept.speed.instant_rate : 1);
    // Rates above 1128 sectors a frame all end at this floor, so a higher setting changes nothing
    // for periods.
    return p < kShortest ? kShortest : p;
}

// Speed paths only ever touch data streams: an XA stream and sectors read
// with the XA or filter bit keep the drive's own pace.
bool data_stream() { return !cd.xa_stream_active && !(cd.mode_reg & (kModeXa | kModeFilter)); }
// A followed route sets the pace in place of the divisor, but for data streams alone.
bool warm_route_paces() { return cdrom_warm_route_active() && data_stream(); }
int64_t sector_base() { return (cd.mode_reg & kModeDoubleSpeed) ? kPeriod2x : kPeriod1x; }
int64_t first_base() { return (cd.mode_reg & kModeDoubleSpeed) ? kFirst2x : kFirst1x; }
// The order decides who sets the pace: an XA or filtered stream keeps the drive's time, then a
// followed route, then the user's divisor.
int64_t stream_period(int64_t base) {
    if (!data_stream()) return base;
    // A followed route sets its own pace, first sector included.
    if (warm_route_paces()) return cdrom_warm_route_period(nullptr);
    return shorten(base);
}

// XA is the one exception here; the mode bits that exempt a sector stream do not exempt motor and
// seek delays.
int64_t motor_delay() { return cd.xa_stream_active ? kMotorDelay : shorten(kMotorDelay); }

// Setloc decides near or far when it stores the target, since the head's old place is no longer
// known when the seek runs.
int64_t seek_delay() {
    const int64_t base = cd.setloc_seek_far ? kSeekFar : kSeekNear;
    return cd.xa_stream_active ? base : shorten(base);
}

// The pause takes longer the further out the head is.
int64_t pause_delay() {
    // Depends on the read state and the status bits, so it has to be called before stop_everything
    // clears them. A drive doing nothing takes a flat 5000 cycles.
    int64_t p;
    if (cd.reading)
        p = read_lba();
    else if (cd.stat_reg & (kStatRead | kStatPlay))
        p = cd.last_sector_lba;
    else
        return 5000;
    if (p < 0) p = 0;
    // At sector 45000 this is 45000 * 42596 / 4500 + 1124584 = 1550544 cycles at double speed and
    // twice that, 3101088, at single speed.
    int64_t d = p * 42596 / 4500 + 1124584;
    if (!(cd.mode_reg & kModeDoubleSpeed)) d *= 2;
    return d;
}

// There is one slot, so arming replaces a response still waiting; exec_command has already
// cancelled it by then.
void arm_second(uint8_t cmd, int64_t delay) {
    cd.pending.cmd = cmd;
    cd.pending.armed = 1;
    cd.pending.stage = 1;
    cd.pending.due = now() + static_cast<uint64_t>(delay);
}

// ---- data FIFO and ring ----

void load_fifo_from(int32_t slot, bool ignore_consumed) {
    // Unread bytes stay: the sector in the FIFO must be finished or thrown away by a request write
    // before another is loaded.
    if (fifo_has_unread()) return;
    SectorSlot *s = &cd.s_sector_ring[slot & (kRingSlots - 1)];
    if (s->size <= 0) return;
    // A sector already taken is not offered twice, except to a request write, which may load the
    // current slot again.
    if (!ignore_consumed && s->consumed >= s->size) return;
    std::memcpy(cd.s_data_fifo.data, s->data, kSectorBytes);
    cd.s_data_fifo.size = s->size;
    cd.s_data_fifo.consumed = 0;
    // Marks the slot taken as soon as it is copied, so overwriting it later does not count as a
    // dropped sector.
    s->consumed = s->size;
}

// Three things must hold: the guest asked for data, the FIFO is empty, and the ring has moved on
// from the slot offered.
void count_starvation_if_waiting() {
    if ((cd.request_reg & 0x80) && !fifo_has_unread() && cd.s_ring_read != cd.s_ring_write) cd.s_ring_starved++;
}

void advance_read_position() {
    // Carries from sector to second at 75 and from second to minute at 60: 01:59:74 is followed by
    // 02:00:00.
    if (++cd.read_sect >= 75) {
        cd.read_sect = 0;
        if (++cd.read_sec >= 60) {
            cd.read_sec = 0;
            cd.read_min++;
        }
    }
}

void record_sector(int32_t lba, int32_t length, uint8_t header_mode, uint8_t file, uint8_t channel,
                   uint8_t submode, uint8_t coding, bool stored, bool xa_taken, bool audio, const uint8_t *data) {
    CdromSectorRecord r;
    std::memset(&r, 0, sizeof r);
    r.lba = lba;
    r.length = length;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.mode_reg = cd.mode_reg;
    r.have_raw = cd.last_sector_have_raw;
    r.header_mode = header_mode;
    r.file = file;
    r.channel = channel;
    r.submode = submode;
    r.coding = coding;
    r.stored = stored ? 1 : 0;
    r.xa_taken = xa_taken ? 1 : 0;
    r.audio = audio ? 1 : 0;
    // The history keeps the first 128 bytes of a sector, not all of it.
    r.bytes_copied = 128;
    std::memcpy(r.data, data, 128);
    cdrom_sector_history_append(&r);
}

// ---- CD audio ----

// Runs of 64 or more silent frames go to the audio trace: a stream that
// plays silence is told apart from one that never reached the SPU.
void report_silence(const int16_t *frames, int n, int32_t lba, uint32_t flag) {
    int run = 0;
    // Runs one step past the end on purpose: i == n counts as a frame with sound, so a run
    // reaching the end of the buffer is reported too.
    for (int i = 0; i <= n; i++) {
        if (i < n && frames[2 * i] == 0 && frames[2 * i + 1] == 0) {
            run++;
            continue;
        }
        if (run >= 64) {
            // The length has 14 bits and is capped there; the start sits above it. A run of 100
            // frames from frame 50 is sent as 50 << 14 | 100 = 819300.
            const uint32_t len = run > 0x3FFF ? 0x3FFFu : static_cast<uint32_t>(run);
            audio_trace_event(9, static_cast<uint32_t>(lba), static_cast<uint32_t>(i - run) << 14 | len | flag);
        }
        run = 0;
    }
}

// Takes a real-time audio sector of an XA stream: decodes, resamples to
// 44.1 kHz, applies the volume matrix and pushes the frames to the SPU.
int maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t header_mode, uint8_t file, uint8_t channel,
                           uint8_t submode, uint8_t coding) {
    // Needs the XA mode bit, sound not muted, a Mode 2 header and a submode with both the
    // real-time and audio bits (0x40 and 0x04). A return of 0 means the caller handles the sector
    // as data.
    if (!(cd.mode_reg & kModeXa) || cd.cd_muted || header_mode != 2 || (submode & 0x44) != 0x44) return 0;
    const uint32_t id = static_cast<uint32_t>(file) << 16 | static_cast<uint32_t>(channel) << 8 | coding;
    // With the filter on, a game can interleave several channels on the disc and hear the one it
    // selected.
    if ((cd.mode_reg & kModeFilter) && (file != cd.filter_file || channel != cd.filter_channel)) {
        trace_cdrom('a', 0, id, 0);
        return 0;
    }
    // Code 0 is 37800 Hz and code 1 is 18900 Hz. Other rates, and coding bytes with a sample-size
    // field other than 0, are traced and not played.
    const int rate_code = (coding >> 2) & 3;
    if (rate_code > 1 || ((coding >> 4) & 3) != 0) {
        trace_cdrom('X', 0, id, 0);
        return 0;
    }
    const bool same = cd.xa_stream_active && cd.xa_stream_file == file && cd.xa_stream_channel == channel &&
                      cd.xa_stream_coding == coding;
    // ADPCM predicts each sample from the two before it, so the history carries over between
    // sectors of one stream and must be cleared when file, channel or coding changes.
    if (!same) {
        cd.xa_hist_l[0] = cd.xa_hist_l[1] = cd.xa_hist_r[0] = cd.xa_hist_r[1] = 0;
        cd.xa_stream_file = file;
        cd.xa_stream_channel = channel;
        cd.xa_stream_coding = coding;
        cd.xa_stream_active = 1;
    }
    // Both buffers are shared scratch memory and hold this sector's samples just until the push at
    // the end.
    int16_t *decoded = scratch.xa_decoded;
    int16_t *out = scratch.xa_out;
    const int n = cdrom_xa_decode_sector(raw, coding & 1, cd.xa_hist_l, cd.xa_hist_r, decoded);
    report_silence(decoded, n, lba, 0);
    const int frames = cdrom_xa_resample(decoded, n, rate_code ? 18900 : 37800, out);
    // Reported again after resampling, with a flag that keeps the two reports apart in the trace.
    report_silence(out, frames, lba, 0x10000000u);
    // Comes after the silence reports, so a stream the guest turned down to zero is not mistaken
    // for one that is silent on the disc.
    cdrom_apply_volume(out, frames, cd.cd_decode_vol);
    spu_cd_audio_push(out, frames);
    trace_cdrom('A', 0,
                static_cast<uint32_t>(file) << 24 | static_cast<uint32_t>(channel) << 16 |
                    static_cast<uint32_t>(coding) << 8 | ((frames / 32) & 0xFF),
                0);
    return 1;
}

uint8_t bcd_of(int32_t v) { return to_bcd(v); }

void post_cdda_end() {
    // INT4 must not replace a response still showing; process_cdda_stream posts it once the flags
    // clear.
    if (cd.irq_flag) {
        cd.cdda_data_end_pending = 1;
        return;
    }
    post_stat(4);
    fire_cdrom_irq();
}

// The subchannel report of a playing sector: every tenth sector of a
// second, alternating the track-relative and the absolute position.
void post_cdda_report(const int16_t *frames) {
    const int32_t abs = cd.cdda_lba + 150;
    const int32_t sector = abs % 75;
    // Sectors 0, 10, 20 and so on up to 70 qualify. If a response is still showing the report is
    // skipped, not kept, since the next one follows ten sectors later.
    if (sector % 10 != 0 || cd.irq_flag) return;
    const int32_t start = iso_cdda_track_start_lba(cd.iso_handle, cd.cdda_track);
    int32_t peak = 0;
    // The peak is taken from the first sample of each stereo pair, not from both.
    for (int i = 0; i < CDROM_CDDA_FRAMES; i++) {
        int32_t v = frames[2 * i];
        if (v < 0) v = -v;
        if (v > peak) peak = v;
    }
    // The negation of -32768 is 32768, one more than 15 bits hold.
    if (peak > 0x7FFF) peak = 0x7FFF;
    uint8_t r[8];
    r[0] = cd.stat_reg;
    r[1] = bcd_of(cd.cdda_track);
    // Index 0 while playing the gap before the track's start, index 1 from the start on.
    r[2] = cd.cdda_lba >= start ? 1 : 0;
    // Tens digit odd gives the track-relative time, even the absolute one: sectors 10, 30, 50 and
    // 70 against 0, 20, 40 and 60.
    if ((sector / 10) & 1) {
        // With a track starting at 4500, sector 4660 has abs 4810 and sector 10, so rel is 160 and
        // the reply holds 0x00, 0x82, 0x10. In the gap the count runs down towards the start.
        const int32_t rel = cd.cdda_lba >= start ? cd.cdda_lba - start : start - cd.cdda_lba;
        r[3] = bcd_of(rel / 4500);
        // The added 0x80 in the seconds tells the guest that this is the relative time.
        r[4] = static_cast<uint8_t>(bcd_of((rel / 75) % 60) + 0x80);
        r[5] = bcd_of(rel % 75);
    } else {
        r[3] = bcd_of(abs / 4500);
        r[4] = bcd_of((abs / 75) % 60);
        r[5] = bcd_of(sector);
    }
    r[6] = static_cast<uint8_t>(peak & 0xFF);
    r[7] = static_cast<uint8_t>(peak >> 8);
    post_response(1, r, 8);
    fire_cdrom_irq();
}

// One CD-DA sector: 588 frames to the SPU, then the track-end test.
void play_cdda_sector() {
    uint8_t raw[2352];
    int16_t frames[CDROM_CDDA_FRAMES * 2];
    // A sector that cannot be read plays as silence, so position, timing and the track end go on
    // as usual.
    if (!cd.iso_handle || !iso_read_cdda_sector(cd.iso_handle, cd.cdda_lba, raw, sizeof raw))
        std::memset(raw, 0, sizeof raw);
    // Disc audio is little-endian and stereo interleaved; the bytes are joined by hand, whatever
    // order the host uses.
    for (int i = 0; i < CDROM_CDDA_FRAMES * 2; i++)
        frames[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    // Taken before the mute, so the reported peak is that of the disc even when nothing is heard.
    if (cd.mode_reg & kModeReport) post_cdda_report(frames);
    if (cd.cd_muted) std::memset(frames, 0, sizeof frames);
    cdrom_apply_volume(frames, CDROM_CDDA_FRAMES, cd.cd_decode_vol);
    spu_cd_audio_push(frames, CDROM_CDDA_FRAMES);
    cd.cdda_sectors_played++;
    trace_cdrom('d', 0, static_cast<uint32_t>(cd.cdda_lba), static_cast<uint32_t>(cd.cdda_track));
    cd.cdda_lba++;
    // Added and not assigned: the delay is zero or below here, and keeping the overrun holds the
    // average at 75 sectors a second.
    cd.cdda_delay += static_cast<int32_t>(kPeriod1x);

    const int count = iso_cdda_track_count(cd.iso_handle);
    const bool last = cd.cdda_track >= count;
    // A track lasts until the gap of the next one begins, or until the end of the disc for the
    // last track.
    const int32_t end =
        last ? iso_cdda_sector_count(cd.iso_handle) : iso_cdda_track_pregap_lba(cd.iso_handle, cd.cdda_track + 1);
    if (cd.cdda_lba < end) return;
    // Three reasons to stop: the auto-pause mode bit, no further track, or a data track next.
    // Otherwise play runs on into the next track without an interrupt.
    if ((cd.mode_reg & kModeAutoPause) || last || !iso_cdda_track_is_audio(cd.iso_handle, cd.cdda_track + 1)) {
        cd.cdda_playing = 0;
        cd.cdda_track = 0;
        cd.cdda_delay = 0;
        cd.stat_reg &= 0x7F;
        post_cdda_end();
        return;
    }
    cd.cdda_track++;
}

void process_cdda_stream(uint32_t elapsed) {
    if (cd.cdda_playing) {
        int64_t d = static_cast<int64_t>(cd.cdda_delay) - elapsed;
        // The sum is made in 64 bits and clamped, so a very long step cannot wrap the 32-bit delay
        // into a positive one.
        if (d < -static_cast<int64_t>(kMaxDistance)) d = -static_cast<int64_t>(kMaxDistance);
        cd.cdda_delay = static_cast<int32_t>(d);
        if (cd.cdda_delay <= 0) {
            // Catches up within one step: a delay of -1000000 plays three sectors, through -548416
            // and -96832, and ends at 354752.
            for (int n = 0; n < kCddaBurst && cd.cdda_playing && cd.cdda_delay <= 0; n++) play_cdda_sector();
            // A backlog beyond one burst is dropped, not played in a rush.
            if (cd.cdda_playing && cd.cdda_delay <= 0) cd.cdda_delay = static_cast<int32_t>(kPeriod1x);
        }
    }
    // The end of play that found the flags busy is posted here, in the first step that finds them
    // clear.
    if (cd.cdda_data_end_pending && !cd.irq_flag) {
        cd.cdda_data_end_pending = 0;
        post_stat(4);
        fire_cdrom_irq();
    }
}

// Bursts and warm-route counts for a sector stored in the ring.
void note_stored_sector() {
    uint32_t rate = static_cast<uint32_t>(kept.speed.instant_rate);
    uint32_t divisor = static_cast<uint32_t>(kept.speed.divisor);
    // While a route sets the pace, its own rate is reported, with a divisor of 0 for instant. A
    // route without a rate falls back to the setting.
    if (warm_route_paces()) {
        int32_t r = 0;
        cdrom_warm_route_period(&r);
        rate = r ? static_cast<uint32_t>(r) : static_cast<uint32_t>(kept.speed.instant_rate);
        divisor = 0;
        cdrom_warm_route_note_sector();
    }
    cdrom_burst_note_sector(static_cast<uint32_t>(s_frame_count), psx_host_mono_ms(), rate, divisor);
}

// ---- the lid ----

void post_lid_irq() {
    // Assigned and not merged: reading, playing and motor bits all go when the lid opens.
    cd.stat_reg = kStatShellOpen | kStatError;
    // The first reply byte, 0x11, is the same shell-open and error pair just put into the status.
    post_two(5, 0x11, 0x08);
    fire_cdrom_irq();
    // Cleared last, after the response that it was waiting to post is in place.
    cd.s_lid_irq_pending = 0;
}

// Opens the lid for two emulated seconds, whether or not another disc follows. Read, CD-DA and XA
// state end first, so nothing still running delivers a sector from under an open lid.
void begin_tray_open_cycle() {
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    stop_reading();
    cd.stat_reg &= 0x7F;
    stop_cdda();
    reset_xa();
    spu_cd_audio_reset();
    cd.stat_reg = kStatShellOpen | kStatError;
    cd.s_lid.open = 1;
    cd.s_lid.open_latch = 1;
    cd.s_lid.close_due = now() + kLidCycles;
    cd.s_lid_irq_pending = 1;
    // With a response still showing, the INT5 stays pending and goes out from acknowledge() or the
    // next step that finds the flags clear.
    if (!cd.irq_flag) post_lid_irq();
    trace_cdrom('O', 0, static_cast<uint32_t>(kLidCycles), 0);
}

// Runs at the start and end of each step that is not idle, and does two separate jobs: posting a
// waiting INT5 and closing the lid on time.
void process_lid_state() {
    if (cd.s_lid_irq_pending && !cd.irq_flag) post_lid_irq();
    if (cd.s_lid.open && now() >= cd.s_lid.close_due) {
        cd.s_lid.open = 0;
        cd.s_lid.close_due = 0;
        // The shell-open bit stays for the first Getstat to see.
        if (cd.iso_handle)
            cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x0C) | 0x12);
        else
            cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x0E) | 0x10);
        trace_cdrom('w', 0, cd.iso_handle ? 1 : 0, 0);
    }
}

// Reads the sector at a position and stores it in the ring unless it is
// audio the filter keeps out; returns 1 when stored. A sector the disc
// cannot give is delivered as zeros and counted.
int read_sector_at_with_raw(int32_t m, int32_t s, int32_t f, const uint8_t *raw_in) {
    const int32_t lba = msf_to_lba(m, s, f);
    uint8_t raw[2352];
    uint8_t user[2048];
    bool have_raw = false;
    // The resident feed hands in a sector it has already compared with the disc, which saves
    // reading it a second time.
    if (raw_in) {
        std::memcpy(raw, raw_in, sizeof raw);
        have_raw = true;
    } else if (cd.iso_handle && iso_read_raw_sector(cd.iso_handle, lba, raw, sizeof raw)) {
        have_raw = true;
    }
    if (have_raw) {
        // In a Mode 2 sector 12 sync bytes, 4 header bytes and 8 subheader bytes come before the
        // user data, hence offset 24.
        std::memcpy(user, raw + 24, sizeof user);
    } else if (!cd.iso_handle || !iso_read_sector(cd.iso_handle, lba, user, sizeof user)) {
        std::memset(user, 0, sizeof user);
        if (cd.iso_handle) {
            // Counted just with a disc mounted; an empty drive gives zeros without being a read
            // failure.
            cd.s_read_failures++;
            if (!cd.s_read_failure_reported) {
                cd.s_read_failure_reported = 1;
                std::fprintf(stderr, "quorvalen: disc read failed at LBA %u\n", static_cast<unsigned>(lba));
            }
        }
    }

    // Byte 15 is the mode in the sector header. An image without raw sectors leaves it 0, so none
    // of the XA tests below can match.
    uint8_t header_mode = have_raw ? raw[15] : 0;
    uint8_t file = 0, channel = 0, submode = 0, coding = 0;
    if (have_raw && header_mode == 2) {
        file = raw[16];
        channel = raw[17];
        submode = raw[18];
        coding = raw[19];
    }
    // End-of-file and audio bits together: the last audio sector of a file.
    const bool eof_audio = (submode & 0x84) == 0x84;
    const bool realtime_audio = header_mode == 2 && (submode & 0x44) == 0x44;
    const bool matches = file == cd.filter_file && channel == cd.filter_channel;

    const bool xa_taken =
        have_raw && maybe_deliver_xa_audio(raw, lba, header_mode, file, channel, submode, coding);
    bool store = !xa_taken;
    bool data_end;
    // With the filter on, the end mark counts just for the selected file and channel, and
    // real-time audio of other channels is kept out of the ring as well.
    if (cd.mode_reg & kModeFilter) {
        data_end = eof_audio && matches;
        if (realtime_audio) store = false;
    } else {
        data_end = eof_audio;
    }
    if (data_end) {
        cd.xa_data_end_pending = 1;
        // Ends the stream before this sector is stored or recorded; the rest of the function still
        // runs, and the caller posts the INT4.
        if (cd.mode_reg & kModeAutoPause) stop_reading();
    }

    if (store) {
        // A new stream starts with the write index at 0, so its first sector goes into slot 1 and
        // its eighth into slot 0.
        const int32_t slot = (cd.s_ring_write + 1) & (kRingSlots - 1);
        SectorSlot *dst = &cd.s_sector_ring[slot];
        // The ring has come round to a sector the guest has not taken. The new one wins and the
        // loss is counted.
        if (dst->size > 0 && dst->consumed < dst->size) cd.s_ring_dropped++;
        // User-data sectors fill just part of the buffer; clearing it keeps the remains of an
        // older sector out of the rest.
        std::memset(dst->data, 0, kSectorBytes);
        if (!(cd.mode_reg & kModeWholeSector)) {
            std::memcpy(dst->data, user, sizeof user);
            dst->size = 2048;
        } else if (have_raw) {
            // Starts after the sync bytes, so the guest gets the header first, as the whole-sector
            // mode asks.
            std::memcpy(dst->data, raw + 12, kSectorBytes);
            dst->size = kSectorBytes;
        } else {
            // A 2048-byte image has no header: make the one the drive
            // would have read.
            dst->data[0] = to_bcd(m);
            dst->data[1] = to_bcd(s);
            dst->data[2] = to_bcd(f);
            dst->data[3] = 2;
            // User data follows the 12 made-up bytes of header and subheader: 12 + 2048 = 2060,
            // with no checksum tail.
            std::memcpy(dst->data + 12, user, sizeof user);
            dst->size = 2060;
        }
        dst->consumed = 0;
        cd.s_ring_write = slot;
        std::memcpy(cd.last_sector_buffer, dst->data, kSectorBytes);
        cd.last_sector_size = dst->size;
        note_stored_sector();
        cdrom_diag_timing_stored(dma_cdrom_transfer_active());
    } else {
        // Sectors kept out of the ring still become the last sector, so GetlocL and the debug view
        // follow the head through filtered audio.
        std::memset(cd.last_sector_buffer, 0, kSectorBytes);
        std::memcpy(cd.last_sector_buffer, user, sizeof user);
        cd.last_sector_size = 2048;
    }
    cd.last_sector_lba = lba;
    cd.last_sector_frame = static_cast<int32_t>(s_frame_count);
    cd.last_sector_mode = cd.mode_reg;
    cd.last_sector_have_raw = have_raw ? 1 : 0;
    cd.last_sector_raw_mode = header_mode;
    cd.last_sector_xa_file = file;
    cd.last_sector_xa_channel = channel;
    cd.last_sector_xa_submode = submode;
    cd.last_sector_xa_coding = coding;

    // Counts as audio when it was played, or when the filter dropped it as real-time audio of
    // another channel.
    record_sector(lba, cd.last_sector_size, header_mode, file, channel, submode, coding, store, xa_taken,
                  xa_taken || (realtime_audio && !store), cd.last_sector_buffer);
    trace_cdrom('S', 0, static_cast<uint32_t>(lba), 0);
    if (!store)
        trace_cdrom('s', 0,
                    static_cast<uint32_t>(file) << 24 | static_cast<uint32_t>(channel) << 16 |
                        static_cast<uint32_t>(submode) << 8 | coding,
                    0);
    return store ? 1 : 0;
}

int deliver_read_sector_with_raw(const uint8_t *raw_in) {
    const int stored = read_sector_at_with_raw(cd.read_min, cd.read_sec, cd.read_sect, raw_in);
    // The head moves on for each sector read, stored or not; otherwise a filtered one would be
    // read for ever.
    advance_read_position();
    // The end of the file is answered with INT4 in place of the sector's INT1, even when that
    // sector was stored.
    if (cd.xa_data_end_pending) {
        cd.xa_data_end_pending = 0;
        post_stat(4);
        fire_cdrom_irq();
        return 1;
    }
    if (!stored) return 0;
    // The guest is pointed at the sector just read. Older ones it did not take stay in the ring
    // but are no longer offered.
    cd.s_ring_read = cd.s_ring_write;
    // Before the INT1 is posted, so the data is ready when the guest's handler looks.
    if (cd.request_reg & 0x80) load_fifo_from(cd.s_ring_read, false);
    post_stat(1);
    cdrom_diag_timing_posted(0);
    fire_cdrom_irq();
    cd.s_dataready_fires++;
    return 1;
}

// ---- bisect lines ----

// Apart from the records: the environment's reset list holds its address.
PsxEnvSwitch s_bisect_switch = PSX_ENV_SWITCH("PSX_RB_CD_BISECT", 0);

void bisect_read_start() {
    // The line is printed just when the environment switch is on; it holds the state at the moment
    // a read stream was armed.
    if (!psx_env_flag(&s_bisect_switch)) return;
    std::fprintf(stderr,
                 "quorvalen: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(), cd.read_delay,
                 cd.mode_reg, kept.speed.divisor, cd.read_cmd, read_lba(), cd.seek_min, cd.seek_sec, cd.seek_sect,
                 cd.irq_flag, static_cast<int>(cycles_until(cd.cdrom_irq_present_due)));
    std::fflush(stderr);
}

void hex_list(char *out, size_t size, const uint8_t *bytes, int n) {
    if (n <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t at = 0;
    out[0] = 0;
    // Stops while there is still room for a comma, two digits and the terminator. Sixteen bytes
    // need 48 characters, so the 64-byte buffers of the caller hold them all.
    for (int i = 0; i < n && i < 16 && at + 4 < size; i++)
        at += static_cast<size_t>(std::snprintf(out + at, size - at, i ? ",%02x" : "%02x", bytes[i]));
}

// The rollback CD bisect's command line (tag ISSUE, DONE or QUEUE).
void bisect_command(const char *tag, uint8_t cmd, const uint8_t *params, int count) {
    if (!psx_seam_netplay_cd_bisect()) return;
    char p[64], r[64];
    hex_list(p, sizeof p, params, count);
    hex_list(r, sizeof r, cd.response_fifo, cd.response_count);
    // Track data is looked up for GetTN and GetTD alone, the two commands whose answers depend on
    // it.
    const int tracks = cmd == 0x13 && cd.iso_handle ? iso_cdda_track_count(cd.iso_handle) : 0;
    int td = -1;
    if (cmd == 0x14 && count >= 1 && cd.iso_handle)
        td = (params[0] != 0 && params[0] != 0xAA) ? iso_cdda_track_start_lba(cd.iso_handle, from_bcd(params[0]))
                                                   : iso_cdda_sector_count(cd.iso_handle);
    std::fprintf(stderr,
                 "quorvalen: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, psx_seam_netplay_sim_tick(), static_cast<unsigned long long>(now()),
                 interrupts_get_cycles_since_vblank(), cmd, count, p, cd.stat_reg, cd.response_count, r, cd.irq_flag,
                 cd.mode_reg, cd.reading, cd.pending.armed, static_cast<int>(cd.pending.armed ? cycles_until(cd.pending.due) : 0),
                 cd.pending.armed ? cd.pending.cmd : 0, cd.seek_min, cd.seek_sec, cd.seek_sect, seek_lba(), cd.read_min,
                 cd.read_sec, cd.read_sect, tracks, td, psx_seam_netplay_resimulating());
}

// Clears what the last stream left before it takes over the new position. The first sector comes
// later, from sector_timing, when read_delay has run out.
void start_read_stream(uint8_t cmd) {
    stop_cdda();
    cd.stat_reg &= 0x7F;
    std::memset(&cd.s_data_fifo, 0, sizeof cd.s_data_fifo);
    for (auto &slot : cd.s_sector_ring) slot.size = slot.consumed = 0;
    // The guest has to set its data request again for the new stream; until then sectors stay in
    // the ring.
    cd.request_reg &= 0x7F;
    cd.s_ring_read = cd.s_ring_write = 0;
    clear_held_dataready();
    if (cd.mode_reg & kModeXa) {
        reset_xa();
        spu_cd_audio_reset();
    }
    // Without a new Setloc the stream goes on from where the head stands.
    if (cd.setloc_pending) {
        cd.read_min = cd.seek_min;
        cd.read_sec = cd.seek_sec;
        cd.read_sect = cd.seek_sect;
    }
    cd.read_cmd = cmd;
    cd.setloc_pending = 0;
    // The first sector takes the longer start period; those after it use the plain sector period.
    cd.read_delay = static_cast<int32_t>(stream_period(first_base()));
    cd.stat_reg |= kStatRead;
    cd.reading = 1;
    cd.s_accel_block_accum = 0;
    // Allows one printed line per stream, while the failure counter keeps the full number.
    cd.s_read_failure_reported = 0;
    event_ring_record_aux(9, 18, static_cast<uint32_t>(cd.read_delay));
    cdrom_diag_timing_set_next_due(now() + static_cast<uint64_t>(cd.read_delay));
    cdrom_diag_stream_start();
    cdrom_diag_probe(CDROM_PROBE_READ_START, cd.read_delay);
    bisect_read_start();
}

bool read_continues_current_stream() {
    // A repeated read command does not restart the stream when no target is pending, or when the
    // target is the very sector the head is about to read.
    return cd.reading && (!cd.setloc_pending || cd.s_setloc_lba == read_lba());
}

// ---- commands ----

bool bcd_valid(uint8_t v, uint8_t max) { return v <= max && (v & 0x0F) <= 9 && (v >> 4) <= 9; }

void cmd_getstat() {
    // Adds a bit and clears nothing, so a shell-open bit left by a closed lid is still in the
    // answer below.
    cd.stat_reg |= has_disc() ? kStatMotor : kStatShellOpen;
    post_stat(3);
    if (!lid_open() && cd.s_lid.open_latch) {
        // After the post on purpose: the guest sees the shell-open bit once more after the lid has
        // closed, and in later answers no longer.
        cd.s_lid.open_latch = 0;
        cd.stat_reg &= static_cast<uint8_t>(~kStatShellOpen);
    }
}

void cmd_setloc() {
    // Too few parameters are acknowledged and change nothing, neither target nor generation.
    if (cd.param_count < 3) {
        post_stat(3);
        return;
    }
    const uint8_t m = cd.param_fifo[0], s = cd.param_fifo[1], f = cd.param_fifo[2];
    // Digits are checked as well as ranges: 0x5A fails for its second digit, a second of 0x60 and
    // a frame of 0x75 for being too high.
    if (!bcd_valid(m, 0x99) || !bcd_valid(s, 0x59) || !bcd_valid(f, 0x74)) {
        post_two(5, cd.stat_reg | kStatError, 0x10);
        return;
    }
    // Has to be taken before the new target overwrites the seek fields. The head counts as being
    // at the last sector read, or at the old target if there was none.
    const int32_t current = cd.last_sector_lba >= 0 ? cd.last_sector_lba : seek_lba();
    cd.seek_min = static_cast<uint8_t>(from_bcd(m));
    cd.seek_sec = static_cast<uint8_t>(from_bcd(s));
    cd.seek_sect = static_cast<uint8_t>(from_bcd(f));
    cd.setloc_pending = 1;
    cd.s_stream_generation++;
    cd.s_setloc_lba = seek_lba();
    const int32_t distance = cd.s_setloc_lba > current ? cd.s_setloc_lba - current : current - cd.s_setloc_lba;
    // From sector 1000 a target of 1010 is near and costs 2048 cycles in a later seek; 1020 is
    // more than 16 away and costs 1806336.
    cd.setloc_seek_far = distance > 16 ? 1 : 0;
    cdrom_warm_route_on_setloc(cd.s_setloc_lba);
    post_stat(3);
}

void cmd_play() {
    if (!has_disc()) {
        post_error(kStatError);
        return;
    }
    const int count = iso_cdda_track_count(cd.iso_handle);
    int track = 0;
    int32_t start = 0;
    // The track number is BCD. A parameter of 0 means the same as none: play from the Setloc
    // position.
    if (cd.param_count >= 1 && from_bcd(cd.param_fifo[0]) != 0) {
        track = from_bcd(cd.param_fifo[0]);
        if (track > count || !iso_cdda_track_is_audio(cd.iso_handle, track)) {
            post_two(5, cd.stat_reg | kStatError, 0x10);
            return;
        }
        start = iso_cdda_track_start_lba(cd.iso_handle, track);
    } else {
        // Falls back to the seek fields before any Setloc, which gives a negative address that the
        // next line lifts to 0.
        int32_t pos = cd.s_setloc_lba >= 0 ? cd.s_setloc_lba : seek_lba();
        if (pos < 0) pos = 0;
        // Ends with the last track whose gap starts at or before the position, so a position
        // inside a gap belongs to the track that follows it.
        for (int t = 1; t <= count; t++)
            if (iso_cdda_track_pregap_lba(cd.iso_handle, t) <= pos) track = t;
        if (track == 0 || !iso_cdda_track_is_audio(cd.iso_handle, track)) {
            // Nothing to play here; a playback already running goes on.
            stop_reading();
            cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x1D) | 0x82);
            post_stat(3);
            return;
        }
        start = pos;
    }
    // Both run before play is set up, so sector reads end and old samples are gone when the first
    // sector is due.
    stop_reading();
    reset_cd_audio();
    cd.cdda_playing = 1;
    cd.cdda_track = track;
    cd.cdda_lba = start;
    // The first sector plays one full period after the command.
    cd.cdda_delay = static_cast<int32_t>(kPeriod1x);
    cd.cdda_data_end_pending = 0;
    // The mask drops the read, seek and play bits, then motor and play are set; error and shell
    // bits stay as they were.
    cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x1D) | 0x82);
    post_stat(3);
}

void cmd_read(uint8_t cmd) {
    if (!has_disc()) {
        post_error(kStatError);
        return;
    }
    if (read_continues_current_stream()) {
        // The pending target equals the head's position here, so it has been met and must not move
        // the next stream.
        cd.setloc_pending = 0;
        post_stat(3);
        return;
    }
    // Started before the post, so the reply already shows the read bit.
    start_read_stream(cmd);
    post_stat(3);
}

// Ends all data and sound but not the status bits; each command masks those in its own way.
void stop_everything() {
    stop_reading();
    stop_cdda();
    reset_xa();
    reset_cd_audio();
}

void cmd_getlocl() {
    // The drive answers from the header of the last sector it read: before
    // any there is none.
    if (cd.last_sector_lba < 0) {
        post_two(5, cd.stat_reg | kStatError, 0x80);
        return;
    }
    uint8_t r[8];
    const int32_t lba = cd.last_sector_lba;
    // The 150 sectors of lead-in turn an address back into disc time: sector 4350 gives 4500,
    // which is 01:00:00.
    const int32_t abs = lba + 150;
    r[0] = to_bcd(abs / 4500);
    r[1] = to_bcd((abs / 75) % 60);
    r[2] = to_bcd(abs % 75);
    const bool header_read = cd.last_sector_lba >= 0 && cd.last_sector_have_raw;
    // An image without raw headers reports Mode 2, the same as the header made for whole-sector
    // reads.
    r[3] = header_read ? cd.last_sector_raw_mode : 2;
    r[4] = cd.last_sector_xa_file;
    r[5] = cd.last_sector_xa_channel;
    r[6] = cd.last_sector_xa_submode;
    r[7] = cd.last_sector_xa_coding;
    post_response(3, r, 8);
}

void cmd_getlocp() {
    int32_t track = 1, relative, absolute;
    if (cd.cdda_playing) {
        track = cd.cdda_track;
        // The distance from the track's start, held at 0 in the gap before it.
        relative = cd.cdda_lba - iso_cdda_track_start_lba(cd.iso_handle, cd.cdda_track);
        absolute = cd.cdda_lba + 150;
        if (relative < 0) relative = 0;
    } else {
        // While no audio plays, the data track is assumed: track 1, with the relative time counted
        // from sector 0.
        relative = read_lba() < 0 ? 0 : read_lba();
        absolute = relative + 150;
    }
    const uint8_t r[8] = {to_bcd(track),         0x01,
                          to_bcd(relative / 4500), to_bcd((relative / 75) % 60),
                          to_bcd(relative % 75), to_bcd(absolute / 4500),
                          to_bcd((absolute / 75) % 60), to_bcd(absolute % 75)};
    post_response(3, r, 8);
}

void cmd_gettd() {
    if (!has_disc()) {
        post_two(5, cd.stat_reg | kStatError, 0x80);
        return;
    }
    const uint8_t t = cd.param_count >= 1 ? cd.param_fifo[0] : 0;
    // Track 0 and 0xAA both ask for the end of the disc; other values are BCD track numbers.
    const int32_t lba = (t != 0 && t != 0xAA) ? iso_cdda_track_start_lba(cd.iso_handle, from_bcd(t))
                                              : iso_cdda_sector_count(cd.iso_handle);
    const int32_t abs = lba + 150;
    // The reply carries minutes and seconds alone; the frames are not part of it.
    const uint8_t r[3] = {cd.stat_reg, to_bcd(abs / 4500), to_bcd((abs / 75) % 60)};
    post_response(3, r, 3);
}

void cmd_seek(uint8_t cmd) {
    if (!has_disc()) {
        // 0x05 is the error bit together with the seek-error bit.
        post_error(0x05);
        return;
    }
    cd.s_stream_generation++;
    stop_reading();
    reset_xa();
    reset_cd_audio();
    stop_cdda();
    // The head is moved at once. The time a seek costs lies entirely in the second response.
    cd.read_min = cd.seek_min;
    cd.read_sec = cd.seek_sec;
    cd.read_sect = cd.seek_sect;
    // Seeking, the drive shows only the seek bit of its three state bits.
    cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x1F) | kStatSeek);
    post_stat(3);
    // reset_xa has run above, so the delay is shortened by the speed setting even when the seek
    // ends an XA stream.
    arm_second(cmd, seek_delay());
    cdrom_diag_probe(CDROM_PROBE_SEEK, seek_delay());
}

// Posts the first response of each command and arms the second where there is one. Parameters are
// read from the FIFO here and must not be cleared before.
void carry_out(uint8_t cmd) {
    switch (cmd) {
    case 0x01:
        cmd_getstat();
        break;
    case 0x02:
        cmd_setloc();
        break;
    case 0x03:
        cmd_play();
        break;
    case 0x06:
    case 0x1B:
        cmd_read(cmd);
        break;
    // MotorOn with the motor already running is an error; otherwise the motor bit is set by the
    // second response, not here.
    case 0x07:
        if (cd.stat_reg & kStatMotor) {
            post_two(5, cd.stat_reg | kStatError, 0x20);
            break;
        }
        post_stat(3);
        arm_second(cmd, motor_delay());
        cdrom_diag_probe(CDROM_PROBE_MOTOR, motor_delay());
        break;
    // Stop keeps the motor bit in the first reply. It goes off with the second one.
    case 0x08:
        stop_everything();
        cd.stat_reg &= 0x1F;
        post_stat(3);
        arm_second(cmd, motor_delay());
        cdrom_diag_probe(CDROM_PROBE_STOP, motor_delay());
        break;
    case 0x09: {
        // Measured before stop_everything, which clears the read state it is computed from.
        const int64_t delay = pause_delay();
        cdrom_diag_probe(CDROM_PROBE_PAUSE, delay);
        stop_everything();
        // Drops the read and play bits and leaves the rest, the motor among them.
        cd.stat_reg &= 0x5F;
        post_stat(3);
        arm_second(cmd, delay);
        break;
    }
    case 0x0A:
        stop_everything();
        // Init replaces the whole status, so error and seek bits from before do not survive it.
        cd.stat_reg = has_disc() ? kStatMotor : kStatShellOpen;
        post_stat(3);
        arm_second(cmd, kInitDelay);
        break;
    case 0x0B:
        cd.cd_muted = 1;
        post_stat(3);
        break;
    case 0x0C:
        cd.cd_muted = 0;
        post_stat(3);
        break;
    case 0x0D:
        if (cd.param_count >= 2) {
            cd.filter_file = cd.param_fifo[0];
            cd.filter_channel = cd.param_fifo[1];
            // Another file or channel starts with a clean decoder history, even if the coding is
            // the same.
            reset_xa();
        }
        post_stat(3);
        break;
    case 0x0E:
        if (cd.param_count >= 1) {
            cd.mode_reg = cd.param_fifo[0];
            // Turning XA off ends the stream and its sound. With the bit still on, a mode change
            // leaves a playing stream alone.
            if (!(cd.mode_reg & kModeXa)) {
                reset_xa();
                reset_cd_audio();
            }
        }
        post_stat(3);
        break;
    case 0x0F: {
        const uint8_t r[5] = {cd.stat_reg, cd.mode_reg, 0x00, cd.filter_file, cd.filter_channel};
        post_response(3, r, 5);
        break;
    }
    case 0x10:
        cmd_getlocl();
        break;
    case 0x11:
        cmd_getlocp();
        break;
    case 0x13: {
        // An empty drive still answers with one track, and so does a disc that reports none.
        int last = cd.iso_handle ? iso_cdda_track_count(cd.iso_handle) : 1;
        if (last < 1) last = 1;
        const uint8_t r[3] = {cd.stat_reg, 0x01, to_bcd(last)};
        post_response(3, r, 3);
        break;
    }
    case 0x14:
        cmd_gettd();
        break;
    case 0x15:
    case 0x16:
        cmd_seek(cmd);
        break;
    case 0x19:
        if (cd.param_count >= 1 && cd.param_fifo[0] == 0x20) {
            // Controller firmware date and version.
            const uint8_t r[4] = {0x94, 0x09, 0x19, 0xC0};
            post_response(3, r, 4);
        } else {
            post_stat(3);
        }
        break;
    // GetID looks at the disc when its second response is due, so a lid opened in between changes
    // the answer.
    case 0x1A:
        post_stat(3);
        arm_second(cmd, kGetIdDelay);
        break;
    // The first reply comes at once; the long table-of-contents time is spent before the second.
    case 0x1E:
        post_stat(3);
        arm_second(cmd, kReadTocDelay);
        break;
    // Unknown commands are answered with an INT5 and arm nothing.
    default:
        post_error(kStatError);
        break;
    }
}

void exec_command(uint8_t cmd) {
    trace_cdrom('C', 0, cmd, 0);
    event_ring_record_aux(9, 17, cmd);
    if (cd.pending.armed) {
        // A new command cancels the second response of the one before it; the guest gets no answer
        // for that half.
        cd.pending.armed = 0;
        trace_cdrom('X', 0, cd.pending.cmd, 0);
    }
    // Copied first, because the records at the end need the parameters after the FIFO count has
    // been set to 0.
    uint8_t params[16];
    const int32_t count = cd.param_count > 16 ? 16 : cd.param_count;
    std::memcpy(params, cd.param_fifo, sizeof params);
    cd.response_count = cd.response_read = 0;
    carry_out(cmd);
    // The command has used its parameters; the next one starts with an empty FIFO.
    cd.param_count = 0;
    fire_cdrom_irq();
    record_command('C', cmd, params, count);
    bisect_command("ISSUE", cmd, params, count);
}

void exec_queued() {
    std::memcpy(cd.param_fifo, cd.queued_cmd.params, sizeof cd.param_fifo);
    cd.param_count = cd.queued_cmd.param_count;
    // Cleared before the command runs, so the slot is free by the time the new response is
    // showing.
    cd.queued_cmd.queued = 0;
    exec_command(cd.queued_cmd.cmd);
}

// Takes the parameters along and empties the FIFO, so the guest can write those of a later command
// without mixing the two.
void queue_command(uint8_t cmd) {
    cd.queued_cmd.cmd = cmd;
    const int32_t count = cd.param_count > 16 ? 16 : cd.param_count;
    std::memcpy(cd.queued_cmd.params, cd.param_fifo, sizeof cd.queued_cmd.params);
    cd.queued_cmd.param_count = count;
    cd.queued_cmd.queued = 1;
    cd.param_count = 0;
    trace_cdrom('Q', 0, cmd, 0);
    record_command('Q', cmd, cd.queued_cmd.params, count);
    bisect_command("QUEUE", cmd, cd.queued_cmd.params, count);
}

void process_pending() {
    // A second response waits for its time and for the guest: while the first one is
    // unacknowledged it stays armed, however late it is.
    if (!cd.pending.armed || now() < cd.pending.due || cd.irq_flag) return;
    cd.pending.armed = 0;
    cd.response_count = cd.response_read = 0;
    switch (cd.pending.cmd) {
    case 0x07:
        cd.stat_reg |= kStatMotor;
        post_stat(2);
        break;
    case 0x08:
        // The mask clears the motor bit along with read, seek and play.
        cd.stat_reg &= 0x1D;
        post_stat(2);
        break;
    case 0x09:
        // Clears the read bit once more; stop_everything and the first mask have already done the
        // rest of the pause.
        cd.stat_reg &= 0xDF;
        post_stat(2);
        break;
    case 0x15:
    case 0x16:
        // A seek ends with the head on its target and the motor on, not
        // reading; a target past the disc's end is a seek error.
        cd.setloc_seek_far = 0;
        // The seek has used the target, so a following read goes on from the head's new place.
        cd.setloc_pending = 0;
        cd.stat_reg = static_cast<uint8_t>(cd.stat_reg & ~(kStatSeek | kStatRead));
        // The sector count is the first address past the end. The check is made on arrival, so the
        // first response has already said that all is well.
        if (cd.iso_handle && seek_lba() >= iso_cdda_sector_count(cd.iso_handle))
            post_two(5, cd.stat_reg | kStatSeekError, kStatSeekError);
        else
            post_stat(2);
        break;
    case 0x1A:
        if (has_disc()) {
            // Licensed disc, mode 2; the region letters follow.
            const uint8_t r[8] = {cd.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
            post_response(2, r, 8);
        } else {
            // An empty drive or an open lid answers with INT5 and the ID-error bit in the status
            // byte.
            post_two(5, cd.stat_reg | kStatIdError, 0x80);
        }
        break;
    case 0x06:
    case 0x1B:
        // Only a restored state arms a read's second response.
        if (cd.reading) deliver_read_sector_with_raw(nullptr);
        // The delivery has already posted its own interrupt, so the common tail is skipped.
        return;
    default:
        post_stat(2);
        break;
    }
    fire_cdrom_irq();
    // Clearing armed has left the command byte in place, which is what this line prints.
    bisect_command("DONE", cd.pending.cmd, nullptr, 0);
}

void acknowledge(uint8_t value) {
    const uint8_t before = cd.irq_flag & 0x1F;
    // Each 1 written clears that flag bit: INT3 answered with 0x07 becomes 0, while INT3 answered
    // with 0x01 leaves 2 and still counts as showing.
    cd.irq_flag = static_cast<uint8_t>(cd.irq_flag & ~(value & 0x1F));
    if (before && !(cd.irq_flag & 0x1F)) {
        cd.cdrom_intc_request_latched = 0;
        // The lid's INT5 goes ahead of second responses and queued commands, which then find the
        // flags set and wait again.
        if (cd.s_lid_irq_pending && !cd.irq_flag) post_lid_irq();
    }
    // Bit 0x40 empties the parameter FIFO and has nothing to do with the flags.
    if (value & 0x40) cd.param_count = 0;
    // Starts the short wait of a held-back INT1. The test on the due time keeps further
    // acknowledges from starting it over.
    if (cd.pending_dataready && !cd.pending_present_due) cd.pending_present_due = now() + kHeldPresentDelay;
    if (cd.pending.armed && now() >= cd.pending.due) {
        // An overdue second response goes before a queued command, so with the flags still set
        // neither may run.
        if (cd.irq_flag) return;
        process_pending();
    }
    // Tested again, since the second response above may just have set the flags.
    if (cd.queued_cmd.queued && !cd.irq_flag) exec_queued();
}

void request_write(uint8_t value) {
    cd.request_reg = value;
    if (value & 0x80) {
        // Loads the current slot even if it was taken before, so the guest can read the same
        // sector again after dropping its request.
        load_fifo_from(cd.s_ring_read, true);
    } else {
        // Withdrawing the request throws away what the FIFO still holds; the ring keeps its copy.
        cd.s_data_fifo.size = 0;
        cd.s_data_fifo.consumed = 0;
    }
}

// ---- the sector clock ----

void sector_timing(uint32_t elapsed) {
    if (!cd.reading) return;
    // The guest is behind when an INT1 is already held back, or when a response is showing and no
    // DMA transfer is taking data.
    const bool blocked = cd.pending_dataready || (cd.irq_flag && !dma_cdrom_transfer_active());
    const int64_t unshortened = sector_base();
    if (warm_route_paces() && blocked) {
        // The countdown stands still during this wait, and cdrom_cycles_to_irq leaves the read out
        // by the same test.
        cdrom_warm_route_note_wait(elapsed);
        return;
    }
    // A shortened stream waits for a guest that has not taken the last
    // sector yet, up to one unshortened period, instead of running ahead.
    if (!cd.xa_stream_active && !(cd.mode_reg & 0x68) && kept.speed.divisor != 1 && blocked &&
        cd.s_accel_block_accum < unshortened) {
        // At double speed the wait ends once 225792 cycles have added up, whatever the divisor, so
        // a guest that does not acknowledge cannot stop the stream for good. Mode bits 0x68 exempt
        // XA, filtered and whole-sector reads.
        const int64_t sum = static_cast<int64_t>(cd.s_accel_block_accum) + elapsed;
        cd.s_accel_block_accum = static_cast<int32_t>(sum > kMaxDistance ? kMaxDistance : sum);
        cd.s_accel_consumer_waits++;
        cd.s_accel_consumer_wait_cycles += elapsed;
        return;
    }
    // May go negative; the overrun is carried into the next period further down.
    int64_t left = static_cast<int64_t>(cd.read_delay) - elapsed;
    if (left >= 1) {
        cd.read_delay = static_cast<int32_t>(left);
        return;
    }
    cdrom_diag_timing_begin(read_lba());
    // DMA is draining sectors while a response still shows. The sector goes to the ring and the
    // FIFO without an INT1 of its own.
    if (cd.irq_flag && dma_cdrom_transfer_active()) {
        const int stored = read_sector_at_with_raw(cd.read_min, cd.read_sec, cd.read_sect, nullptr);
        advance_read_position();
        if (stored) {
            cd.s_ring_read = cd.s_ring_write;
            if (cd.request_reg & 0x80) load_fifo_from(cd.s_ring_read, false);
        }
    } else if (cd.irq_flag) {
        const int stored = read_sector_at_with_raw(cd.read_min, cd.read_sec, cd.read_sect, nullptr);
        advance_read_position();
        if (stored) {
            cdrom_diag_timing_held(cd.pending_dataready);
            // There is room for one held INT1. A second sector in that state replaces the first,
            // whose interrupt the guest does not get.
            if (cd.pending_dataready) {
                cd.s_int1_lost++;
                trace_cdrom('P', 0, static_cast<uint32_t>(cd.last_sector_lba), 0);
            }
            cd.pending_dataready = 1;
            // The status is kept from the moment of reading, since a command may change it before
            // the interrupt goes out.
            cd.pending_dataready_stat = cd.stat_reg;
            cd.pending_dataready_slot = cd.s_ring_write;
            cd.s_int1_pended++;
        }
    } else {
        // Leaves a mark when a sector arrives while the guest still has unread bytes of the last
        // one; those bytes stay in the FIFO.
        if (fifo_has_unread()) trace_cdrom('O', 0, static_cast<uint32_t>(cd.s_data_fifo.consumed), 0);
        deliver_read_sector_with_raw(nullptr);
    }
    cdrom_diag_timing_end();
    if (!cd.reading) return; // an auto-pause ended the stream
    // Each delivered sector gives the guest a new full allowance of waiting time.
    cd.s_accel_block_accum = 0;
    // Worked out after the read, because the sector may have started an XA stream, which is not
    // shortened.
    const int64_t period = stream_period(unshortened);
    // A stream more than a period behind drops the debt instead of bursting.
    left += period;
    // With a period of 225792, an overrun of 1000 gives 224792 and keeps the average. An overrun
    // of 300000 would give -74208, so a whole period is used instead.
    cd.read_delay = static_cast<int32_t>(left < 1 ? period : left);
    cdrom_diag_timing_set_next_due(now() + static_cast<uint64_t>(period));
}

void post_held_dataready() {
    // The wait has passed: 0 lets the test below go on.
    if (cd.pending_present_due && now() >= cd.pending_present_due) cd.pending_present_due = 0;
    if (!cd.pending_dataready || cd.irq_flag || cd.pending_present_due) return;
    cd.pending_dataready = 0;
    // Points the guest at the slot of the held sector, which may differ from the one it last read.
    cd.s_ring_read = cd.pending_dataready_slot;
    if (cd.request_reg & 0x80) load_fifo_from(cd.s_ring_read, false);
    // Sends the status saved when the sector was read, not the present one.
    post_response(1, &cd.pending_dataready_stat, 1);
    cdrom_diag_timing_posted(1);
    fire_cdrom_irq();
    cd.s_dataready_fires++;
}

// Nothing timed in flight: a step changes nothing and no event is due, so
// the drive keeps its answer (no event) across steps.
bool timing_idle() {
    // Lists each condition a stage of cdrom_advance acts on. A new timed field has to be added
    // here, or steps are skipped while it is waiting.
    return !cd.reading && !cd.pending.armed && !cd.pending_present_due && !cd.queued_cmd.queued &&
           !cd.xa_data_end_pending && !cd.cdda_playing && !cd.cdda_data_end_pending && !cd.s_lid.open &&
           !cd.s_lid_irq_pending && !cd.pending_dataready && !(cd.irq_flag && !cd.cdrom_intc_request_latched);
}

void reset_state() {
    // The two values that outlive a reset are taken out before the assignment wipes the record.
    IsoDisc *const disc = cd.iso_handle;
    const uint64_t generation = cd.s_stream_generation;
    cd = kPowerOn;
    cd.iso_handle = disc;
    cd.s_stream_generation = generation;
}

} // namespace


extern "C" {

// Resets the controller and, with a path, mounts another disc. The roster, the listener and the
// game divisor stay.
void cdrom_init(const char *path) {
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    reset_state();
    cdrom_accel_clear_routes();
    // Back to the drive's own speed; the game's setting returns with cdrom_notify_game_started.
    kept.speed.divisor = 1;
    spu_cd_audio_reset();
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    // Null keeps the mounted disc. Otherwise the old reader is closed first, and a failed open
    // leaves the drive empty.
    if (path) {
        iso_close(cd.iso_handle);
        cd.iso_handle = iso_open(path);
        cd.s_stream_generation++;
    }
    cd.stat_reg = has_disc() ? kStatMotor : kStatShellOpen;
    trace_cdrom('N', 0, has_disc() ? 1 : 0, 0);
}

int cdrom_has_disc(void) { return has_disc() ? 1 : 0; }
// Answers for the mounted reader even while the lid is open, unlike cdrom_has_disc.
int cdrom_mounted_sector_count(void) { return cd.iso_handle ? iso_sector_count(cd.iso_handle) : 0; }
int cdrom_mounted_track_count(void) { return cd.iso_handle ? iso_track_count(cd.iso_handle) : 0; }

// A read moves no event of the drive's own: the status, the interrupt
// registers and the response FIFO are read without a timed change. A data
// FIFO read takes a byte DMA would have taken, and DMA's answer looks at
// whether one is left.
uint32_t cdrom_read(uint32_t address) {
    uint8_t v = 0;
    switch (address & 3) {
    case 0:
        v = cd.index_reg & 3;
        // Status bits: 0x08 parameter FIFO empty, 0x10 room for a parameter, 0x20 response bytes
        // waiting, 0x40 data to read, 0x80 a command waiting its turn.
        if (cd.param_count == 0) v |= 0x08;
        if (cd.param_count < 16) v |= 0x10;
        if (cd.response_read < cd.response_count) v |= 0x20;
        if ((cd.request_reg & 0x80) && fifo_has_unread()) v |= 0x40;
        if (cd.queued_cmd.queued) v |= 0x80;
        count_starvation_if_waiting();
        break;
    case 1:
        // An exhausted response FIFO reads as 0 and does not move.
        if (cd.response_read < cd.response_count) v = cd.response_fifo[cd.response_read++];
        break;
    case 2:
        psx_devices_event_changed(PSX_DEV_EVT_DMA);
        if ((cd.request_reg & 0x80) && fifo_has_unread())
            v = cd.s_data_fifo.data[cd.s_data_fifo.consumed++];
        else
            count_starvation_if_waiting();
        break;
    default:
        // An odd index gives the response flags with the three upper bits set, an even one the
        // enable mask.
        v = (cd.index_reg & 1) ? static_cast<uint8_t>(cd.irq_flag | 0xE0) : cd.irq_enable;
        break;
    }
    trace_cdrom('R', address, v, 1);
    return v;
}

// A write may start a command, acknowledge or enable an interrupt, or
// load the data FIFO DMA takes from.
void cdrom_write(uint32_t address, uint32_t value) {
    // Announced before anything changes; nearly each write can move the next event of the drive or
    // of DMA.
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    psx_devices_event_changed(PSX_DEV_EVT_DMA);
    const uint8_t v = static_cast<uint8_t>(value);
    trace_cdrom('W', address, v, 1);
    const int port = static_cast<int>(address & 3);
    if (port == 0) {
        cd.index_reg = v & 3;
        return;
    }
    // The port is the upper digit and the index the lower: 0x31 is port 3 with index 1, the
    // acknowledge register.
    switch (port << 4 | cd.index_reg) {
    case 0x10:
        // A command runs at once when no response is showing and is queued otherwise.
        if (cd.irq_flag == 0)
            exec_command(v);
        else
            queue_command(v);
        break;
    case 0x13:
        cd.cd_pending_vol[3] = v;
        break;
    case 0x20:
        // A seventeenth parameter is dropped and does not overwrite an earlier one.
        if (cd.param_count < 16) cd.param_fifo[cd.param_count++] = v;
        break;
    case 0x21:
        cd.irq_enable = v & 0x1F;
        break;
    case 0x22:
        cd.cd_pending_vol[0] = v;
        break;
    case 0x23:
        cd.cd_pending_vol[2] = v;
        break;
    case 0x30:
        request_write(v);
        break;
    case 0x31:
        acknowledge(v);
        break;
    case 0x32:
        cd.cd_pending_vol[1] = v;
        break;
    case 0x33:
        // Until bit 0x20 is written, the staged volume bytes have no effect on the sound.
        if (v & 0x20) std::memcpy(cd.cd_decode_vol, cd.cd_pending_vol, sizeof cd.cd_decode_vol);
        break;
    default:
        break;
    }
}

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    // Bit 2 of the mask is the CD-ROM's interrupt line; a caller that does not wait for it gets no
    // event.
    if (!(mask & 0x04)) return kNoEvent;
    uint32_t best = kNoEvent;
    auto consider = [&best](uint32_t d) {
        if (d < best) best = d;
    };
    // Once raised, a response waits for the guest: nothing to time.
    if ((cd.irq_flag & cd.irq_enable & 7) && !cd.cdrom_intc_request_latched) consider(cycles_until(cd.cdrom_irq_present_due));
    // A response overdue because the flags are still set gives no event: the guest's acknowledge
    // brings it out, not the passing of time.
    if (cd.pending.armed) {
        if (now() < cd.pending.due)
            consider(cycles_until(cd.pending.due));
        else if (!cd.irq_flag)
            consider(0);
    }
    if (cd.pending_present_due) consider(cycles_until(cd.pending_present_due));
    // The same condition as in sector_timing. Without it the stopped countdown would keep naming
    // an event that does not come nearer.
    const bool route_wait = warm_route_paces() && (cd.pending_dataready || (cd.irq_flag && !dma_cdrom_transfer_active()));
    if (cd.reading && cd.read_delay > 0 && !route_wait) consider(static_cast<uint32_t>(cd.read_delay));
    return best;
}

// One step of the drive. Responses come before new sectors: a second response, a queued command
// and a held INT1 each get their turn while the flags are clear, and sector_timing then sees
// whether one of them took the line.
void cdrom_advance(uint32_t cycles) {
    if (timing_idle()) {
        // Each stage below then returns at its first test, but for a
        // raised response the guest has disabled, which the presentation
        // traces as held back on every step.
        if (!cd.irq_flag || (cd.irq_flag & cd.irq_enable & 7)) return;
    } else {
        // Needed for a step that is not idle, since the countdowns and flags below change the time
        // of the next event.
        psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    }
    process_lid_state();
    present_cdrom_irq();
    process_pending();
    if (cd.queued_cmd.queued && !cd.irq_flag) exec_queued();
    post_held_dataready();
    sector_timing(cycles);
    process_cdda_stream(cycles);
    // An end of data that found no other way out is posted here once the flags are clear.
    if (cd.xa_data_end_pending && !cd.irq_flag) {
        cd.xa_data_end_pending = 0;
        post_stat(4);
        fire_cdrom_irq();
    }
    process_lid_state();
    // A second look for what the stages above have posted or left waiting.
    present_cdrom_irq();
}

// The same test as the early return in cdrom_advance, so the two have to be changed together.
int cdrom_steps_idle(void) { return timing_idle() && (!cd.irq_flag || (cd.irq_flag & cd.irq_enable & 7)); }

// About a thousandth of a second at 33,868,800 cycles.
void cdrom_tick(void) { cdrom_advance(33868); }

int cdrom_dma_sector_word_count(void) {
    // Rounded up to whole words: 2048 bytes are 512 words, 2060 are 515 and 2340 are 585. With an
    // empty FIFO the mode decides.
    if (cd.s_data_fifo.size > 0) return (cd.s_data_fifo.size + 3) / 4;
    return (cd.mode_reg & kModeWholeSector) ? 585 : 512;
}

int cdrom_dma_ready(void) {
    if (!(cd.request_reg & 0x80)) return 0;
    // During a transfer the next untaken sector is loaded on demand, so DMA can run across a
    // sector boundary without a new request.
    if (dma_cdrom_transfer_active() && !fifo_has_unread()) load_fifo_from(cd.s_ring_read, false);
    // A whole word has to be left; one to three odd bytes do not count as ready.
    if (cd.s_data_fifo.size - cd.s_data_fifo.consumed >= 4) return 1;
    if (cd.s_ring_read != cd.s_ring_write) cd.s_ring_starved++;
    return 0;
}

uint32_t cdrom_dma_read(void) {
    // Returns 0 and leaves the read position alone when less than a word remains.
    if (!(cd.request_reg & 0x80) || cd.s_data_fifo.size - cd.s_data_fifo.consumed < 4) return 0;
    const uint8_t *p = cd.s_data_fifo.data + cd.s_data_fifo.consumed;
    // Joined low byte first, the order the guest expects on any host.
    const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    cd.s_data_fifo.consumed += 4;
    if (psx_env_flag(&s_dma_trace_switch)) trace_cdrom('D', 0, word, 4);
    return word;
}

void cdrom_set_speed(int divisor) { kept.speed.divisor = divisor; }
int cdrom_get_speed(void) { return kept.speed.divisor; }
void cdrom_set_game_speed(int divisor) { kept.speed.game_divisor = divisor; }
// Takes over the game's speed from here on; cdrom_init goes back to 1.
void cdrom_notify_game_started(void) { kept.speed.divisor = kept.speed.game_divisor; }

void cdrom_set_instant_rate(int sectors_per_frame) {
    // Held at 1 or more because shorten() divides by it.
    if (sectors_per_frame < 1) sectors_per_frame = 1;
    if (sectors_per_frame > 4096) sectors_per_frame = 4096;
    kept.speed.instant_rate = sectors_per_frame;
}

int cdrom_get_instant_rate(void) { return kept.speed.instant_rate; }

int cdrom_get_setloc_lba(void) { return cd.s_setloc_lba; }
int cdrom_get_stream_start_lba(void) { return cd.s_setloc_lba; }
int cdrom_get_delivered_lba(void) { return cd.last_sector_lba; }
uint64_t cdrom_get_stream_generation(void) { return cd.s_stream_generation; }
// A playing XA stream does not count as a data read, even though it is one to the drive.
int cdrom_data_read_active(void) { return cd.reading && !cd.xa_stream_active; }
int cdrom_load_in_progress(void) {
    if (cd.xa_stream_active) return 0;
    if (cd.reading) return 1;
    // Bridges the pauses between two reads of one load, for which no read is active.
    return cdrom_burst_recent(static_cast<uint32_t>(s_frame_count));
}
int cdrom_xa_stream_active(void) { return cd.xa_stream_active; }
// Mode bits 0x68 are XA, whole-sector and filter: a read with one of them may be a stream whose
// audio has not begun.
int cdrom_fmv_stream_pending(void) { return cd.xa_stream_active || (cd.reading && (cd.mode_reg & 0x68)); }

uint64_t cdrom_get_dataready_fires(void) { return cd.s_dataready_fires; }
uint64_t cdrom_get_read_failures(void) { return cd.s_read_failures; }

void cdrom_get_stream_counters(CdromStreamCounters *out) {
    if (!out) return;
    out->ring_starved = cd.s_ring_starved;
    out->ring_dropped = cd.s_ring_dropped;
    out->int1_pended = cd.s_int1_pended;
    out->int1_lost = cd.s_int1_lost;
    out->dataready_fires = cd.s_dataready_fires;
    out->accel_consumer_waits = cd.s_accel_consumer_waits;
    out->accel_consumer_wait_cycles = cd.s_accel_consumer_wait_cycles;
    out->read_failures = cd.s_read_failures;
}

} // extern "C"

// ---- lid and roster ----

extern "C" {

void debug_force_cd_reinsert(void) { begin_tray_open_cycle(); }

void cdrom_disc_roster_set(const char *const *paths, int count, int selected) {
    // Emptied first, so a null or empty list clears the roster.
    kept.roster.s_disc_roster_count = 0;
    kept.roster.s_disc_selected = 0;
    if (!paths || count <= 0) return;
    const int n = count < kRosterSlots ? count : kRosterSlots;
    for (int i = 0; i < n; i++) {
        const char *p = paths[i];
        if (!p) continue;
        const size_t len = std::strlen(p);
        // A null or overlong path is left out and the later ones move up, so indexes count the
        // stored paths, not the given ones.
        if (len >= static_cast<size_t>(kRosterPath)) continue;
        std::memcpy(kept.roster.s_disc_roster[kept.roster.s_disc_roster_count++], p, len + 1);
    }
    // Counts from 1. A number outside the stored paths leaves 0, which means none selected.
    if (selected >= 1 && selected <= kept.roster.s_disc_roster_count) kept.roster.s_disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return kept.roster.s_disc_roster_count; }

const char *cdrom_disc_roster_path(int index) {
    if (index < 1 || index > kept.roster.s_disc_roster_count) return nullptr;
    // Gives a pointer into the roster itself, which the next cdrom_disc_roster_set overwrites.
    return kept.roster.s_disc_roster[index - 1];
}

int cdrom_disc_selected(void) { return kept.roster.s_disc_selected; }

int cdrom_disc_select(int index) {
    if (index < 1 || index > kept.roster.s_disc_roster_count || !kept.roster.s_disc_roster[index - 1][0]) return 0;
    // The tray opens before the reader is closed: this stops reads and playback that would
    // otherwise still use the old disc.
    begin_tray_open_cycle();
    iso_close(cd.iso_handle);
    cd.iso_handle = iso_open(kept.roster.s_disc_roster[index - 1]);
    if (!cd.iso_handle) {
        // The lid still closes on time, on an empty drive.
        kept.roster.s_disc_selected = 0;
        return 0;
    }
    // From here the old disc's data is wiped from FIFO, ring and positions, so the guest cannot
    // receive its sectors after the lid closes.
    std::memset(&cd.s_data_fifo, 0, sizeof cd.s_data_fifo);
    kept.roster.s_disc_selected = index;
    cd.request_reg &= 0x7F;
    for (auto &slot : cd.s_sector_ring) slot.size = slot.consumed = 0;
    cd.s_ring_read = cd.s_ring_write = 0;
    cd.s_stream_generation++;
    cd.last_sector_lba = -1;
    cd.last_sector_size = 0;
    // A target from the old disc must not count as set on the new one.
    cd.s_setloc_lba = -1;
    cdrom_warm_route_disarm();
    // With fewer than two discs the listener hears 0, so a single-disc game keeps one common
    // scope.
    if (kept.disc_selected_listener) kept.disc_selected_listener(kept.roster.s_disc_roster_count < 2 ? 0 : index);
    trace_cdrom('M', static_cast<uint32_t>(index), 1, 0);
    return 1;
}

} // extern "C"

// ---- resident reads ----

namespace {

// Nothing the guest still has to see or take: flags, held-back data,
// second responses, queued commands, parameters, response bytes, a DMA
// transfer. The FIFO test is the caller's.
bool controller_quiet() {
    return !cd.irq_flag && !cd.pending_dataready && !cd.pending_present_due && !cd.setloc_pending &&
           !cd.pending.armed && !cd.queued_cmd.queued && cd.param_count == 0 &&
           cd.response_read >= cd.response_count && !dma_cdrom_transfer_active();
}

// A ReadN at double speed with, apart from the whole-sector bit, no other mode bit set: mode 0x80
// or 0xA0. Other streams are left to the normal path.
bool plain_readn_stream() {
    return cd.reading && cd.read_cmd == 0x06 && (cd.mode_reg & 0xDF) == 0x80 && !cd.xa_stream_active &&
           !cd.cdda_playing;
}

// The raw sector at lba when it is a plain Mode 2 data sector whose user
// data equals `data`.
bool disc_sector_matches(int32_t lba, const uint8_t *data, uint8_t *raw) {
    if (!iso_read_raw_sector(cd.iso_handle, lba, raw, 2352)) return false;
    // The two subheader copies must agree. Under the mask 0x6E the submode may show the data bit
    // alone: no video, audio, Form 2 or real-time sector.
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0 || (raw[18] & 0x6E) != 0x08) return false;
    return std::memcmp(raw + 24, data, 2048) == 0;
}

void set_read_position(int32_t lba) {
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    const int32_t abs = lba + 150;
    cd.read_min = abs / 4500;
    cd.read_sec = (abs / 75) % 60;
    cd.read_sect = abs % 75;
}

} // namespace

extern "C" {

// Finishes a whole read in one call and leaves the controller as if the guest had taken all
// sectors. Tests come first and change nothing, so a return of 0 lets the normal read go on.
int cdrom_resident_complete_read(int start_lba, int count, const uint8_t *last_sector_data,
                                 CdromResidentCopyFn copy, void *user) {
    if (!last_sector_data || count <= 0 || !copy || !has_disc()) return 0;
    const int32_t sectors = iso_sector_count(cd.iso_handle);
    // The range is compared by subtraction, because start_lba + count could overflow before it was
    // checked.
    if (start_lba < 0 || start_lba >= sectors || start_lba > 0x7FFFFF00 || count > 0x7FFFFF00 - start_lba ||
        count > sectors - start_lba)
        return 0;
    // Holds just at the start of a stream: the Setloc target and the head must both still be at
    // start_lba.
    if (!plain_readn_stream() || cd.s_setloc_lba != start_lba || read_lba() != start_lba) return 0;
    if (!controller_quiet() || fifo_has_unread()) return 0;
    const int32_t last = start_lba + count - 1;
    uint8_t raw[2352];
    // The copy runs last of all tests. Once it has succeeded nothing below can refuse, so guest
    // memory and controller cannot disagree.
    if (!disc_sector_matches(last, last_sector_data, raw) || !copy(user)) return 0;

    stop_reading();
    std::memset(&cd.s_data_fifo, 0, sizeof cd.s_data_fifo);
    for (auto &slot : cd.s_sector_ring) slot.size = slot.consumed = 0;
    // The slot the normal path would have reached: ten sectors written from slot 1 on end in 10 &
    // 7 = 2.
    const int32_t slot = count & (kRingSlots - 1);
    cd.s_ring_read = cd.s_ring_write = slot;
    SectorSlot *dst = &cd.s_sector_ring[slot];
    std::memset(dst->data, 0, kSectorBytes);
    const bool whole = (cd.mode_reg & kModeWholeSector) != 0;
    if (whole)
        std::memcpy(dst->data, raw + 12, kSectorBytes);
    else
        std::memcpy(dst->data, raw + 24, 2048);
    dst->size = dst->consumed = whole ? kSectorBytes : 2048;
    // The FIFO holds the sector as already read by the guest.
    cd.s_data_fifo = *dst;
    // A whole-sector reader takes 12 header bytes and 2048 of data; the 280 bytes after them stay
    // unread, and cdrom_resident_feed_sector allows for just that.
    cd.s_data_fifo.consumed = whole ? 2060 : 2048;
    cd.request_reg |= 0x80;
    std::memcpy(cd.last_sector_buffer, dst->data, kSectorBytes);
    cd.last_sector_lba = last;
    cd.last_sector_size = dst->size;
    cd.last_sector_frame = static_cast<int32_t>(s_frame_count);
    cd.last_sector_mode = cd.mode_reg;
    cd.last_sector_have_raw = 1;
    cd.last_sector_raw_mode = raw[15];
    cd.last_sector_xa_file = raw[16];
    cd.last_sector_xa_channel = raw[17];
    cd.last_sector_xa_submode = raw[18];
    cd.last_sector_xa_coding = raw[19];
    // The head stands on the sector after the last one, so a read without a new Setloc goes on
    // from there.
    set_read_position(start_lba + count);
    cd.setloc_pending = 0;
    record_sector(last, cd.last_sector_size, raw[15], raw[16], raw[17], raw[18], raw[19], true, false, false,
                  cd.last_sector_buffer);
    trace_cdrom('H', static_cast<uint32_t>(start_lba), static_cast<uint32_t>(count), 0);
    return 1;
}

// Delivers the next sector early, with its normal INT1. The stream has to be waiting for exactly
// this sector and the guest must owe no answer.
int cdrom_resident_feed_sector(int lba, const uint8_t *data) {
    if (!data || !has_disc()) return 0;
    if (lba < 0 || lba >= iso_sector_count(cd.iso_handle) || lba > 0x7FFFFF00) return 0;
    if (!plain_readn_stream() || cd.xa_data_end_pending || cd.cdda_data_end_pending || cd.setloc_pending ||
        read_lba() != lba)
        return 0;
    if (!controller_quiet()) return 0;
    // A whole-sector reader that took the header and user data of the last
    // sector may still have its tail unread.
    if (fifo_has_unread() &&
        !(cd.mode_reg == 0xA0 && cd.s_data_fifo.size == kSectorBytes && cd.s_data_fifo.consumed == 2060 &&
          cd.last_sector_have_raw && cd.last_sector_mode == 0xA0 && lba == cd.last_sector_lba + 1))
        return 0;
    uint8_t raw[2352];
    if (!disc_sector_matches(lba, data, raw)) return 0;
    const int32_t abs = lba + 150;
    // The time in the sector's own header has to match its address, or the sector is refused.
    if (raw[12] != to_bcd(abs / 4500) || raw[13] != to_bcd((abs / 75) % 60) || raw[14] != to_bcd(abs % 75)) return 0;
    cdrom_diag_timing_begin(lba);
    // Uses the ordinary delivery, so ring, FIFO, position and interrupt change in the same way as
    // for a timed sector.
    deliver_read_sector_with_raw(raw);
    cdrom_diag_timing_end();
    cd.s_accel_block_accum = 0;
    // The next sector is a full period away from now; the rest of the old countdown is dropped.
    cd.read_delay = static_cast<int32_t>(stream_period(sector_base()));
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    cdrom_diag_timing_set_next_due(now() + static_cast<uint64_t>(cd.read_delay));
    trace_cdrom('H', static_cast<uint32_t>(lba), 1, 0);
    return 1;
}

} // extern "C"

// ---- post-load boost ----

namespace {

// Pulls waiting times closer but pushes none back: each is changed just when it lies beyond the
// cap.
void clamp_pending_delays(bool probe) {
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    const uint64_t cap = now() + static_cast<uint64_t>(kBoostCap);
    if (cd.pending.armed && cd.pending.due > cap) {
        if (probe)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", cd.pending.cmd,
                         static_cast<int>(cycles_until(cd.pending.due)), static_cast<int>(kBoostCap));
        cd.pending.due = cap;
    }
    // An XA stream keeps its pace, since early sectors would disturb the sound.
    if (cd.reading && !cd.xa_stream_active && cd.read_delay > kBoostCap) {
        if (probe)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", cd.read_delay,
                         static_cast<int>(kBoostCap));
        cd.read_delay = static_cast<int32_t>(kBoostCap);
        cdrom_diag_timing_set_next_due(cap);
    }
    // Its usual 5000-cycle delay is longer than the cap of 4096, so a fresh response is presented
    // a little earlier too.
    if (cd.cdrom_irq_present_due > cap) cd.cdrom_irq_present_due = cap;
}

} // namespace

extern "C" {

void cdrom_accelerate_after_savestate(void) {
    const bool probe = psx_env_on("PSX_POST_LOAD_PROBE") == 1; // read at every load
    // cdrom_savestate_boost_vblank counts this down, clamping again at each vblank so that
    // commands started after the load are shortened as well.
    cd.s_savestate_cd_boost_vblanks = kBoostFrames;
    clamp_pending_delays(probe);
    if (probe)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostFrames,
                     static_cast<int>(kBoostCap));
}

void cdrom_savestate_boost_vblank(void) {
    if (cd.s_savestate_cd_boost_vblanks <= 0) return;
    clamp_pending_delays(false);
    cd.s_savestate_cd_boost_vblanks--;
}

// True while the drive still keeps the guest waiting within the boost: a second response not yet
// due, or a data read under way.
int cdrom_savestate_cd_wait_active(void) {
    if (cd.s_savestate_cd_boost_vblanks <= 0) return 0;
    return (cd.pending.armed && now() < cd.pending.due) || (cd.reading && !cd.xa_stream_active);
}

int cdrom_savestate_boost_vblanks_remaining(void) { return cd.s_savestate_cd_boost_vblanks; }

} // extern "C"

// ---- save-state section ----

namespace {

constexpr int kSectionBase = 4935;   // without the tagged blocks
// 18804 bytes more: a 4-byte tag, four 4-byte values and eight slots of 2348 bytes.
constexpr int kSectionRing = 23739;  // with the ring block
// Five bytes more: a 4-byte tag and one flag byte.
constexpr int kSectionFull = 23744;  // with the Setloc tail
// The longest wait, 500 cycles, plus the 1 that the encoding adds.
constexpr uint32_t kMaxHeldPresent = 501;

bool last_size_valid(int32_t v) { return v == 0 || v == 2048 || v == 2060 || v == kSectorBytes; }

void w_u8s(PsxSectionCursor *c, std::initializer_list<uint8_t> v) {
    for (uint8_t b : v) psx_sec_w_u8(c, b);
}

void write_slot(PsxSectionCursor *c, const SectorSlot &s) {
    psx_sec_w_bytes(c, s.data, kSectorBytes);
    psx_sec_w_u32(c, static_cast<uint32_t>(s.consumed));
    psx_sec_w_u32(c, static_cast<uint32_t>(s.size));
}

// The order of the calls is the format, and decode_section must read the same fields in the same
// order. A change here alters the fixed sizes above.
void write_section(PsxSectionCursor *c) {
    w_u8s(c, {cd.index_reg, cd.stat_reg, cd.request_reg, cd.irq_enable, cd.irq_flag});
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.cdrom_intc_request_latched));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.cdrom_irq_generation));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.cdrom_intc_latched_generation));
    // Saved as a distance, since the cycle count of another session has nothing to do with this
    // one.
    psx_sec_w_u32(c, cycles_until(cd.cdrom_irq_present_due));
    psx_sec_w_bytes(c, cd.param_fifo, 16);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.param_count));
    psx_sec_w_bytes(c, cd.response_fifo, 16);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.response_read));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.response_count));
    psx_sec_w_bytes(c, cd.s_data_fifo.data, kSectorBytes);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.s_data_fifo.consumed));
    // Follows from size and read position; the decoder reads it past and works it out anew.
    psx_sec_w_u32(c, fifo_has_unread() ? 1u : 0u);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.s_data_fifo.size));
    psx_sec_w_bytes(c, cd.last_sector_buffer, kSectorBytes);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.last_sector_lba));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.last_sector_size));
    // Sixteen bytes of the layout that carry nothing; the decoder skips them.
    static const uint8_t zeros[16] = {};
    psx_sec_w_bytes(c, zeros, sizeof zeros);
    psx_sec_w_u32(c, 0); // the frame stamp means nothing in another session
    w_u8s(c, {cd.last_sector_mode, cd.last_sector_have_raw, cd.last_sector_raw_mode, cd.last_sector_xa_file,
              cd.last_sector_xa_channel, cd.last_sector_xa_submode, cd.last_sector_xa_coding});
    w_u8s(c, {cd.seek_min, cd.seek_sec, cd.seek_sect});
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.s_setloc_lba));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.setloc_seek_far));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.reading));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.read_min));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.read_sec));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.read_sect));
    w_u8s(c, {cd.mode_reg, cd.read_cmd});
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.read_delay));
    w_u8s(c, {cd.filter_file, cd.filter_channel, cd.cd_muted});
    for (int32_t v : {cd.cdda_playing, cd.cdda_track, cd.cdda_lba, cd.cdda_delay, cd.cdda_data_end_pending,
                      cd.xa_data_end_pending})
        psx_sec_w_u32(c, static_cast<uint32_t>(v));
    psx_sec_w_u64(c, cd.cdda_sectors_played);
    for (int32_t v : {cd.xa_hist_l[0], cd.xa_hist_l[1], cd.xa_hist_r[0], cd.xa_hist_r[1]})
        psx_sec_w_u32(c, static_cast<uint32_t>(v));
    w_u8s(c, {cd.xa_stream_file, cd.xa_stream_channel, cd.xa_stream_coding});
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.xa_stream_active));
    for (int32_t v : {kept.speed.divisor, kept.speed.game_divisor, kept.speed.instant_rate})
        psx_sec_w_u32(c, static_cast<uint32_t>(v));
    psx_sec_w_u8(c, cd.pending.cmd);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.pending.armed));
    psx_sec_w_u32(c, cd.pending.armed ? cycles_until(cd.pending.due) : 0);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.pending.stage));
    psx_sec_w_u8(c, cd.queued_cmd.cmd);
    psx_sec_w_bytes(c, cd.queued_cmd.params, 16);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.queued_cmd.param_count));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.queued_cmd.queued));
    w_u8s(c, {cd.pending_dataready, cd.pending_dataready_stat});

    psx_sec_w_bytes(c, "CDF2", 4);
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.s_ring_read));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.s_ring_write));
    psx_sec_w_u32(c, static_cast<uint32_t>(cd.pending_dataready_slot));
    uint32_t held = 0;
    // Three states in one number: 0 for none, 1 for already due, and otherwise the distance plus
    // 1, so 300 cycles left are stored as 301.
    if (cd.pending_present_due) held = now() >= cd.pending_present_due ? 1 : cycles_until(cd.pending_present_due) + 1;
    psx_sec_w_u32(c, held);
    for (const SectorSlot &s : cd.s_sector_ring) write_slot(c, s);
    psx_sec_w_bytes(c, "CDF3", 4);
    // Written as 0 or 1 whatever the field holds, because the decoder refuses other values.
    psx_sec_w_u8(c, cd.setloc_pending ? 1 : 0);
}

// What a section carries beyond the drive record: the speed globals and
// the times as cycles from the moment of saving.
struct SectionTimes {
    uint32_t present_due;
    uint32_t pending_due;
    uint32_t held_present; // 0 none, 1 reached, else cycles + 1
    int32_t divisor, game_divisor, instant_rate;
};

// Leaves the target untouched when the section has run out.
bool r_i32(PsxSectionCursor *c, int32_t *v) {
    uint32_t u = 0;
    if (!psx_sec_r_u32(c, &u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
}

bool r_u8s(PsxSectionCursor *c, std::initializer_list<uint8_t *> v) {
    for (uint8_t *p : v)
        if (!psx_sec_r_u8(c, p)) return false;
    return true;
}

// Returns false itself, so a check can store the reason and leave in one statement.
bool fail(char *why, size_t len, const char *text) {
    std::snprintf(why, len, "%s", text);
    return false;
}

// The read position may equal the count, which means that all bytes have been read.
bool count_ok(int32_t count, int32_t read) { return count >= 0 && count <= 16 && read >= 0 && read <= count; }

// Decodes a whole section into t (a copy of the controller) and checks
// every count and index before the caller applies anything.
bool decode_section(const uint8_t *buf, int size, CdromState &t, SectionTimes &tm, char *why, size_t why_len) {
    if (!buf) return fail(why, why_len, "no data");
    if (size != kSectionBase && size != kSectionRing && size != kSectionFull)
        return fail(why, why_len, "size is not 4935, 23739 or 23744 bytes");
    PsxSectionCursor c;
    psx_sec_reader(&c, buf, static_cast<size_t>(size));
    uint32_t u = 0;
    // Each line goes on just while ok holds, so after the first short read nothing further is read
    // and one test at the end covers the block.
    bool ok = r_u8s(&c, {&t.index_reg, &t.stat_reg, &t.request_reg, &t.irq_enable, &t.irq_flag});
    ok = ok && r_i32(&c, &t.cdrom_intc_request_latched) && r_i32(&c, &t.cdrom_irq_generation) &&
         r_i32(&c, &t.cdrom_intc_latched_generation) && psx_sec_r_u32(&c, &tm.present_due);
    ok = ok && psx_sec_r_bytes(&c, t.param_fifo, 16) && r_i32(&c, &t.param_count);
    ok = ok && psx_sec_r_bytes(&c, t.response_fifo, 16) && r_i32(&c, &t.response_read) &&
         r_i32(&c, &t.response_count);
    // Read into a local first: the same sector may have to fill both the FIFO and slot 0 below.
    SectorSlot fifo = {};
    ok = ok && psx_sec_r_bytes(&c, fifo.data, kSectorBytes) && r_i32(&c, &fifo.consumed) &&
         psx_sec_r_u32(&c, &u) && r_i32(&c, &fifo.size);
    ok = ok && psx_sec_r_bytes(&c, t.last_sector_buffer, kSectorBytes) && r_i32(&c, &t.last_sector_lba) &&
         r_i32(&c, &t.last_sector_size);
    uint8_t skip[16];
    ok = ok && psx_sec_r_bytes(&c, skip, sizeof skip) && r_i32(&c, &t.last_sector_frame);
    ok = ok && r_u8s(&c, {&t.last_sector_mode, &t.last_sector_have_raw, &t.last_sector_raw_mode,
                          &t.last_sector_xa_file, &t.last_sector_xa_channel, &t.last_sector_xa_submode,
                          &t.last_sector_xa_coding, &t.seek_min, &t.seek_sec, &t.seek_sect});
    ok = ok && r_i32(&c, &t.s_setloc_lba) && r_i32(&c, &t.setloc_seek_far) && r_i32(&c, &t.reading) &&
         r_i32(&c, &t.read_min) && r_i32(&c, &t.read_sec) && r_i32(&c, &t.read_sect);
    ok = ok && r_u8s(&c, {&t.mode_reg, &t.read_cmd}) && r_i32(&c, &t.read_delay);
    ok = ok && r_u8s(&c, {&t.filter_file, &t.filter_channel, &t.cd_muted});
    for (int32_t *p : {&t.cdda_playing, &t.cdda_track, &t.cdda_lba, &t.cdda_delay, &t.cdda_data_end_pending,
                       &t.xa_data_end_pending})
        ok = ok && r_i32(&c, p);
    ok = ok && psx_sec_r_u64(&c, &t.cdda_sectors_played);
    for (int32_t *p : {&t.xa_hist_l[0], &t.xa_hist_l[1], &t.xa_hist_r[0], &t.xa_hist_r[1]}) ok = ok && r_i32(&c, p);
    ok = ok && r_u8s(&c, {&t.xa_stream_file, &t.xa_stream_channel, &t.xa_stream_coding}) &&
         r_i32(&c, &t.xa_stream_active);
    ok = ok && r_i32(&c, &tm.divisor) && r_i32(&c, &tm.game_divisor) && r_i32(&c, &tm.instant_rate);
    ok = ok && psx_sec_r_u8(&c, &t.pending.cmd) && r_i32(&c, &t.pending.armed) && psx_sec_r_u32(&c, &tm.pending_due) &&
         r_i32(&c, &t.pending.stage);
    ok = ok && psx_sec_r_u8(&c, &t.queued_cmd.cmd) && psx_sec_r_bytes(&c, t.queued_cmd.params, 16) &&
         r_i32(&c, &t.queued_cmd.param_count) && r_i32(&c, &t.queued_cmd.queued);
    ok = ok && r_u8s(&c, {&t.pending_dataready, &t.pending_dataready_stat});
    if (!ok) return fail(why, why_len, "the base block is short");

    // These counts bound later array accesses and copies, so they are refused here and not
    // clamped.
    if (!count_ok(t.param_count, 0) || !count_ok(t.response_count, t.response_read) ||
        !count_ok(t.queued_cmd.param_count, 0))
        return fail(why, why_len, "a parameter or response count is outside 0..16");
    if (fifo.size < 0 || fifo.size > kSectorBytes || fifo.consumed < 0 || fifo.consumed > fifo.size)
        return fail(why, why_len, "the data FIFO's size or read position is outside its buffer");
    // Sizes other than those the read path makes are refused even if they would fit the buffer.
    if (!last_size_valid(t.last_sector_size) || !last_size_valid(fifo.size))
        return fail(why, why_len, "a sector size is not 0, 2048, 2060 or 2340");
    if (tm.instant_rate < 1 || tm.instant_rate > 4096) return fail(why, why_len, "the instant rate is outside 1..4096");
    if (tm.divisor < 0 || tm.game_divisor < 0) return fail(why, why_len, "a speed divisor is negative");

    // Without the ring block slot 0 mirrors the data FIFO.
    t.s_data_fifo = fifo;
    for (SectorSlot &s : t.s_sector_ring) s = SectorSlot{};
    t.s_sector_ring[0] = fifo;
    // The shorter forms lack these fields; the defaults here stay when the function returns early.
    t.s_ring_read = t.s_ring_write = t.pending_dataready_slot = 0;
    tm.held_present = 0;
    t.setloc_pending = 0;
    if (size == kSectionBase) return true;

    char tag[4];
    if (!psx_sec_r_bytes(&c, tag, 4) || std::memcmp(tag, "CDF2", 4) != 0)
        return fail(why, why_len, "the ring block has no CDF2 tag");
    ok = r_i32(&c, &t.s_ring_read) && r_i32(&c, &t.s_ring_write) && r_i32(&c, &t.pending_dataready_slot) &&
         psx_sec_r_u32(&c, &tm.held_present);
    for (SectorSlot &s : t.s_sector_ring)
        ok = ok && psx_sec_r_bytes(&c, s.data, kSectorBytes) && r_i32(&c, &s.consumed) && r_i32(&c, &s.size);
    if (!ok) return fail(why, why_len, "the ring block is short");
    // Indexes are checked before anything uses them, as the ring is addressed with them directly
    // elsewhere.
    for (int32_t i : {t.s_ring_read, t.s_ring_write, t.pending_dataready_slot})
        if (i < 0 || i >= kRingSlots) return fail(why, why_len, "a ring index is outside 0..7");
    if (tm.held_present > kMaxHeldPresent) return fail(why, why_len, "the held-back presentation is too far ahead");
    for (const SectorSlot &s : t.s_sector_ring)
        if (s.consumed < 0 || s.consumed > s.size || s.size > kSectorBytes || !last_size_valid(s.size))
            return fail(why, why_len, "a ring slot's size or consumed count is outside its buffer");
    // Each form has to end exactly at its size; left-over bytes mean that the layout did not
    // match.
    if (size == kSectionRing) return psx_sec_remaining(&c) == 0 || fail(why, why_len, "bytes after the ring block");

    uint8_t pending_setloc = 0;
    if (!psx_sec_r_bytes(&c, tag, 4) || std::memcmp(tag, "CDF3", 4) != 0 || !psx_sec_r_u8(&c, &pending_setloc))
        return fail(why, why_len, "the tail has no CDF3 tag");
    if (pending_setloc > 1) return fail(why, why_len, "the pending Setloc flag is not 0 or 1");
    t.setloc_pending = pending_setloc;
    return psx_sec_remaining(&c) == 0 || fail(why, why_len, "bytes after the tail");
}


// The lid after a restore follows the restored status: an open lid (shell
// open and error) with a disc runs a whole new open cycle without a new
// interrupt; a shell-open bit alone is the latch of a closed lid.
void restart_lid_from_status() {
    cd.s_lid = LidState{};
    cd.s_lid_irq_pending = 0;
    // Without a disc the lid counts as closed and no latch is kept.
    if (!cd.iso_handle) return;
    // Both bits have to be set for an open lid. The full two seconds start again, as the time left
    // is not in the section.
    if ((cd.stat_reg & 0x11) == 0x11) {
        cd.s_lid.open = 1;
        cd.s_lid.open_latch = 1;
        cd.s_lid.close_due = now() + kLidCycles;
    } else if (cd.stat_reg & kStatShellOpen) {
        cd.s_lid.open_latch = 1;
    }
}

} // namespace

extern "C" {

// Runs the writer in counting mode, so the size always follows from write_section itself.
int cdrom_snapshot_bytes(void) {
    PsxSectionCursor c;
    psx_sec_counter(&c);
    write_section(&c);
    return static_cast<int>(c.bytes);
}

void cdrom_snapshot_write(uint8_t *buf) {
    if (!buf) return;
    PsxSectionCursor c;
    // The caller's buffer must hold kSectionFull bytes, 23744; the cursor is given that size and
    // not the buffer's own.
    psx_sec_writer(&c, buf, static_cast<size_t>(kSectionFull));
    write_section(&c);
}

int cdrom_snapshot_validate(const uint8_t *buf, int size) {
    char why[128];
    // Starting from a copy gives the fields a section does not carry their running values.
    scratch.section = cd;
    SectionTimes tm{};
    return decode_section(buf, size, scratch.section, tm, why, sizeof why) ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t *buf, int size) {
    char why[128];
    scratch.section = cd;
    SectionTimes tm{};
    // On refusal neither the controller nor the speed settings have been touched.
    if (!decode_section(buf, size, scratch.section, tm, why, sizeof why)) {
        std::fprintf(stderr, "quorvalen: CD-ROM section refused: %s\n", why);
        return 0;
    }
    // The copy was made from the running controller, so the mounted disc, the generation and the
    // diagnostic counters come through unchanged.
    cd = scratch.section;
    kept.speed.divisor = tm.divisor;
    kept.speed.game_divisor = tm.game_divisor;
    kept.speed.instant_rate = tm.instant_rate;
    // One reading of the clock for all times, so their distances to each other stay as saved.
    const uint64_t t = now();
    cd.cdrom_irq_present_due = tm.present_due >= 1 ? t + tm.present_due : 0;
    // A stored distance past 0x7FFFFFFF was negative: due now.
    cd.pending.due = cd.pending.armed ? t + (tm.pending_due <= kMaxDistance ? tm.pending_due : 0) : 0;
    // Undoes the added 1: a stored 301 is due in 300 cycles and a stored 1 is due now.
    cd.pending_present_due = tm.held_present >= 1 ? t + tm.held_present - 1 : 0;
    cd.s_accel_block_accum = 0;
    // Comes last, because it works from the restored status, read state and delay.
    cdrom_resync_deadlines_after_restore();
    return 1;
}

void cdrom_resync_deadlines_after_restore(void) {
    psx_devices_event_changed(PSX_DEV_EVT_CDROM);
    // Gives the diagnostics the new due time, or 0 when no sector is being timed.
    cdrom_diag_resync_timing(cd.reading && cd.read_delay > 0 ? now() + static_cast<uint64_t>(cd.read_delay) : 0);
    restart_lid_from_status();
}

} // extern "C"

// ---- debug views ----

extern "C" {

void cdrom_set_disc_selected_listener(CdromDiscSelectedFn listener) { kept.disc_selected_listener = listener; }

int cdrom_debug_copy_last_sector(int offset, int length, uint8_t *dst, CdromLastSectorInfo *info) {
    // Filled in before the range test, so a caller can ask for the information alone with no
    // buffer.
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->fifo_has_unread = fifo_has_unread() ? 1 : 0;
        info->fifo_pos = static_cast<uint32_t>(cd.s_data_fifo.consumed);
        info->fifo_size = static_cast<uint32_t>(cd.s_data_fifo.size);
        info->lba = cd.last_sector_lba;
        info->size = cd.last_sector_size;
        info->frame = static_cast<uint32_t>(cd.last_sector_frame);
        info->mode = cd.last_sector_mode;
        info->have_raw = cd.last_sector_have_raw;
    }
    if (!dst || length <= 0 || offset < 0 || cd.last_sector_size <= 0 || offset >= cd.last_sector_size) return 0;
    // A request reaching past the sector's end is cut to what is there, and the return value tells
    // how much was copied.
    const int n = length < cd.last_sector_size - offset ? length : cd.last_sector_size - offset;
    std::memcpy(dst, cd.last_sector_buffer + offset, static_cast<size_t>(n));
    return n;
}

void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    const CdromTraceRecord *ring = nullptr;
    // Just the sequence number is kept; the record pointer is needed for the call and then
    // ignored.
    out->trace_seq = cdrom_debug_get_trace(&ring);
    out->index_reg = cd.index_reg;
    out->stat_reg = cd.stat_reg;
    out->request_reg = cd.request_reg;
    out->irq_enable = cd.irq_enable;
    out->irq_flag = cd.irq_flag;
    out->mode_reg = cd.mode_reg;
    out->seek_min = cd.seek_min;
    out->seek_sec = cd.seek_sec;
    out->seek_sect = cd.seek_sect;
    out->pending_cmd = cd.pending.cmd;
    out->queued_cmd = cd.queued_cmd.cmd;
    out->queued = static_cast<uint8_t>(cd.queued_cmd.queued);
    out->queued_param_count = static_cast<uint32_t>(cd.queued_cmd.param_count);
    out->disc_ready = has_disc() ? 1 : 0;
    out->param_count = static_cast<uint32_t>(cd.param_count);
    out->response_read = static_cast<uint32_t>(cd.response_read);
    out->response_count = static_cast<uint32_t>(cd.response_count);
    out->fifo_pos = static_cast<uint32_t>(cd.s_data_fifo.consumed);
    out->fifo_has_unread = fifo_has_unread() ? 1 : 0;
    out->fifo_size = static_cast<uint32_t>(cd.s_data_fifo.size);
    out->reading = static_cast<uint32_t>(cd.reading);
    out->read_min = static_cast<uint32_t>(cd.read_min);
    out->read_sec = static_cast<uint32_t>(cd.read_sec);
    out->read_sect = static_cast<uint32_t>(cd.read_sect);
    out->read_cmd = cd.read_cmd;
    out->filter_file = cd.filter_file;
    out->filter_channel = cd.filter_channel;
    out->cd_muted = cd.cd_muted;
    out->read_delay = cd.read_delay;
    // Times are given as cycles from now, with 0 for both due and not set.
    out->present_cycles_left = cycles_until(cd.cdrom_irq_present_due);
    out->pending_armed = static_cast<uint32_t>(cd.pending.armed);
    out->pending_cycles_left = cd.pending.armed ? cycles_until(cd.pending.due) : 0;
    out->pending_stage = static_cast<uint32_t>(cd.pending.stage);
    out->disc_speed_divisor = kept.speed.divisor;
    out->i_stat = memory_get_i_stat();
    out->last_sector_lba = cd.last_sector_lba;
    out->last_sector_size = cd.last_sector_size;
    out->last_sector_frame = static_cast<uint32_t>(cd.last_sector_frame);
    out->last_sector_mode = cd.last_sector_mode;
    out->last_sector_have_raw = cd.last_sector_have_raw;
    out->int1_pended = cd.s_int1_pended;
    out->int1_lost = cd.s_int1_lost;
    out->ring_starved = cd.s_ring_starved;
    out->ring_dropped = cd.s_ring_dropped;
    out->accel_consumer_waits = cd.s_accel_consumer_waits;
    out->accel_consumer_wait_cycles = cd.s_accel_consumer_wait_cycles;
    out->pending_dataready = cd.pending_dataready;
}

} // extern "C"
