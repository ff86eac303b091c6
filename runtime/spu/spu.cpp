// The SPU. Its state is one file-static record (plus the large buffers
// beside it) and belongs to the emulation thread.
//
// Timing model: the mixer is lazy. s_clock is the guest cycle up to which
// output has been rendered (a multiple of 768 cycles after the first
// catch-up); every register access, DMA word and CD-audio push first
// renders the whole frames elapsed since then, so an access observes the
// state after the last whole 44.1 kHz frame before the current cycle.
//
// Voices 0-23 are the guest's, driven by the register window; 24-47 are
// the host's private voices, driven by private_regs, and are processed
// only once private_enabled is set. Everything on the mixing path is
// integer arithmetic on static buffers.
#include "spu/spu.h"

#include "cdrom/checksum.h"

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "include/psx_section.h"
#include "platform/zero_pages.h"
#include "spu/audio_trace.h"
#include "spu/spu_diag.h"
#include "spu/spu_shadow.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns register writes, DMA words and pushed CD samples into 16-bit stereo frames. spu_catch_up
// converts elapsed cycles into whole frames, mix_batch renders them in batches through
// render_batch, and queue_output places them in a ring that spu_output_pop drains. The work shares
// the static record `spu`; its `st` part is replaced as a unit by a reset or a validated snapshot.
// Register writes, DMA and CD pushes call spu_catch_up before changing anything, which lets a
// batch treat the registers as constant. Guest and private voices share one pipeline and differ in
// where their registers and sample data live.
constexpr uint32_t kBase = 0x1F801C00u;
// Sound RAM is 512 KiB, so masking with this wraps an address from 0x80000 back to 0.
constexpr uint32_t kRamMask = 0x7FFFFu;
constexpr int kGuestVoices = 24;
constexpr int kAllVoices = 48;
// Upper bound of one render_batch call, which indexes block, voice_sum and, when tapping,
// shadow_tap by frame number. Raising it means those buffers must hold at least as many frames.
constexpr uint32_t kBatch = 2048;
// Masking replaces a modulo on ring positions, which works only while the capacity is a power of
// two.
constexpr uint32_t kOutMask = SPU_OUT_CAPACITY - 1;

// Register indices (halfwords from 0x1F801C00).
enum : int {
    // An index is half the byte offset: 0x1F801D80 lies 0x180 bytes in, so it is 0xC0. Left and
    // right registers and low and high halves must stay neighbours, because code reaches the
    // second one as the first plus a side or plus 1.
    R_MAIN_VOL_L = 0xC0, R_MAIN_VOL_R = 0xC1,
    R_vLOUT = 0xC2, R_vROUT = 0xC3,
    R_KON_LO = 0xC4, R_KON_HI = 0xC5, R_KOFF_LO = 0xC6, R_KOFF_HI = 0xC7,
    R_PMON_LO = 0xC8, R_NON_LO = 0xCA, R_NON_HI = 0xCB, R_EON_LO = 0xCC, R_EON_HI = 0xCD,
    R_ENDX_LO = 0xCE, R_ENDX_HI = 0xCF,
    R_mBASE = 0xD1, R_IRQ_ADDR = 0xD2, R_XFER_ADDR = 0xD3, R_XFER_DATA = 0xD4,
    R_SPUCNT = 0xD5, R_XFER_CTRL = 0xD6, R_SPUSTAT = 0xD7,
    R_CD_VOL_L = 0xD8, R_CD_VOL_R = 0xD9,
    R_CUR_MAIN_L = 0xDC, R_CUR_MAIN_R = 0xDD,
    R_dAPF1 = 0xE0, R_dAPF2 = 0xE1, R_vIIR = 0xE2,
    R_vCOMB1 = 0xE3, R_vCOMB2 = 0xE4, R_vCOMB3 = 0xE5, R_vCOMB4 = 0xE6,
    R_vWALL = 0xE7, R_vAPF1 = 0xE8, R_vAPF2 = 0xE9,
    R_mLSAME = 0xEA, R_mRSAME = 0xEB, R_mLCOMB1 = 0xEC, R_mRCOMB1 = 0xED,
    R_mLCOMB2 = 0xEE, R_mRCOMB2 = 0xEF, R_dLSAME = 0xF0, R_dRSAME = 0xF1,
    R_mLDIFF = 0xF2, R_mRDIFF = 0xF3, R_mLCOMB3 = 0xF4, R_mRCOMB3 = 0xF5,
    R_mLCOMB4 = 0xF6, R_mRCOMB4 = 0xF7, R_dLDIFF = 0xF8, R_dRDIFF = 0xF9,
    R_mLAPF1 = 0xFA, R_mRAPF1 = 0xFB, R_mLAPF2 = 0xFC, R_mRAPF2 = 0xFD,
    R_vLIN = 0xFE, R_vRIN = 0xFF,
};

// Registers of one voice, in window order.
enum : int { V_VOL_L, V_VOL_R, V_PITCH, V_START, V_ADSR_LO, V_ADSR_HI, V_ENV, V_REPEAT };

// SPUCNT bits.
constexpr uint16_t CNT_CD_ENABLE = 1u << 0;
// Has an effect only together with CNT_CD_ENABLE, since the mixer tests it inside that branch.
constexpr uint16_t CNT_CD_REVERB = 1u << 2;
// Clearing this bit also acknowledges: spu_write drops irq_flag when SPUCNT is written without it.
constexpr uint16_t CNT_IRQ_ENABLE = 1u << 6;
// Gates the writes into the reverb work area, not the reverb itself. With it clear, reverb_step
// still reads memory, probes the IRQ address and produces output from what the area holds.
constexpr uint16_t CNT_REVERB_ENABLE = 1u << 7;
// With this bit clear no voice, noise, capture, CD or reverb state moves, and the frames come out
// as zeros.
constexpr uint16_t CNT_SPU_ENABLE = 1u << 15;

// Attack must stay 0, because key_on starts a voice by zeroing its record. Release must stay the
// highest value, because sec_voice_valid accepts phases up to it.
enum : uint8_t { PHASE_ATTACK, PHASE_DECAY, PHASE_SUSTAIN, PHASE_RELEASE };

// Running state of a volume register in sweep mode. `level` is a signed volume, and `counter`
// gathers increments until bit 15 marks a step. A fixed volume also leaves its value in `level`,
// so a later sweep starts from there.
struct SpuSweep {
    int16_t level;
    int32_t counter;
};

// Playback state of one voice, guest or private. The position is sample_index within the decoded
// block plus a fraction in pitch_counter, where 0x1000 is one sample. An index of 28 means the
// block is used up and voice_frame must fetch the next one before reading pcm.
struct SpuVoice {
    int32_t active;
    uint32_t cur_addr;
    // Byte address taken when a block with the end flag has been played. It comes from the repeat
    // register at key on, from a later write of that register, or from a block carrying the loop
    // start flag.
    uint32_t repeat_addr;
    // 0 reads from sound RAM; 1 to 31 select a registered sample bank, where cur_addr is an offset
    // into the bank's data.
    int32_t bank;
    // Waits for the next key on, which moves it into `bank` and zeroes it, so one binding serves
    // one note.
    int32_t next_bank;
    // The previous block's last three samples followed by the current
    // block's 28, so that interpolation indexes one array: X(k) = pcm[k + 3].
    int16_t pcm[31];
    int32_t sample_index;
    uint32_t pitch_counter;
    int16_t adpcm_new;
    int16_t adpcm_old;
    // Flags of the block now playing: bit 0 end, bit 1 repeat, bit 2 loop start. The end and
    // repeat bits act when the following block is fetched, after this one has been heard in full.
    uint8_t block_flags;
    // Ranges from 0 to 0x7FFF, and 0x7FFF is also the value that ends the attack.
    uint16_t env_level;
    int32_t env_counter;
    uint8_t env_phase;
};

// A host-registered bank: a heap copy owned here until the next reset.
struct SampleBank {
    // Allocated with malloc and released by free_sample_banks. Null marks an id as unregistered.
    uint8_t *data;
    uint32_t length;
};

// The console's four-tap interpolation kernel, 512 entries. Phase i
// (0-255) weights the four samples around the position, oldest first, with
// entries 0x0FF - i, 0x1FF - i, 0x100 + i and i; every phase's weights add
// up to 32639-32641, so a constant signal comes out a hair below its level.
const int16_t spu_gauss_table[512] = {
        -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,
        -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,
         0,      0,      0,      0,      0,      0,      0,      1,
         1,      1,      1,      2,      2,      2,      3,      3,
         3,      4,      4,      5,      5,      6,      7,      7,
         8,      9,      9,     10,     11,     12,     13,     14,
        15,     16,     17,     18,     19,     21,     22,     24,
        25,     27,     28,     30,     32,     33,     35,     37,
        39,     41,     44,     46,     48,     51,     53,     56,
        58,     61,     64,     67,     70,     73,     77,     80,
        84,     87,     91,     95,     99,    103,    107,    111,
       116,    120,    125,    130,    135,    140,    145,    150,
       156,    161,    167,    173,    179,    186,    192,    199,
       205,    212,    219,    227,    234,    242,    250,    257,
       266,    274,    283,    291,    300,    309,    319,    328,
       338,    348,    358,    369,    379,    390,    401,    412,
       424,    436,    448,    460,    473,    485,    498,    512,
       525,    539,    553,    567,    582,    597,    612,    627,
       643,    659,    675,    692,    708,    726,    743,    761,
       779,    797,    816,    835,    854,    874,    894,    914,
       935,    956,    977,    999,   1020,   1043,   1066,   1089,
      1112,   1136,   1160,   1184,   1209,   1234,   1260,   1286,
      1312,   1339,   1366,   1394,   1422,   1450,   1479,   1508,
      1537,   1567,   1598,   1628,   1660,   1691,   1723,   1756,
      1789,   1822,   1856,   1890,   1924,   1959,   1995,   2031,
      2067,   2104,   2141,   2179,   2217,   2256,   2295,   2334,
      2374,   2415,   2456,   2497,   2539,   2582,   2624,   2668,
      2712,   2756,   2801,   2846,   2892,   2938,   2985,   3032,
      3079,   3128,   3176,   3225,   3275,   3325,   3376,   3427,
      3479,   3531,   3584,   3637,   3691,   3745,   3799,   3855,
      3910,   3967,   4023,   4081,   4138,   4197,   4255,   4315,
      4374,   4435,   4495,   4557,   4619,   4681,   4744,   4807,
      4871,   4935,   5000,   5065,   5131,   5197,   5264,   5332,
      5399,   5468,   5536,   5606,   5676,   5746,   5817,   5888,
      5959,   6032,   6104,   6177,   6251,   6325,   6400,   6475,
      6550,   6626,   6702,   6779,   6856,   6934,   7012,   7091,
      7170,   7249,   7329,   7409,   7490,   7571,   7653,   7735,
      7817,   7900,   7983,   8066,   8150,   8234,   8319,   8404,
      8489,   8575,   8661,   8748,   8834,   8922,   9009,   9097,
      9185,   9273,   9362,   9451,   9541,   9630,   9720,   9811,
      9901,   9992,  10083,  10174,  10266,  10358,  10450,  10542,
     10635,  10727,  10820,  10913,  11007,  11100,  11194,  11288,
     11382,  11476,  11571,  11665,  11760,  11855,  11950,  12045,
     12140,  12236,  12331,  12427,  12522,  12618,  12714,  12809,
     12905,  13001,  13097,  13193,  13289,  13385,  13481,  13577,
     13673,  13769,  13865,  13961,  14056,  14152,  14248,  14343,
     14439,  14534,  14630,  14725,  14820,  14915,  15010,  15104,
     15199,  15293,  15387,  15481,  15575,  15669,  15762,  15855,
     15948,  16041,  16133,  16226,  16317,  16409,  16500,  16592,
     16682,  16773,  16863,  16953,  17042,  17131,  17220,  17308,
     17396,  17484,  17571,  17658,  17744,  17830,  17916,  18001,
     18086,  18170,  18254,  18337,  18420,  18502,  18584,  18665,
     18746,  18826,  18905,  18985,  19063,  19141,  19219,  19295,
     19372,  19447,  19522,  19597,  19671,  19744,  19816,  19888,
     19959,  20030,  20100,  20169,  20238,  20306,  20373,  20439,
     20505,  20570,  20634,  20698,  20760,  20822,  20884,  20944,
     21004,  21063,  21121,  21178,  21235,  21290,  21345,  21399,
     21452,  21505,  21556,  21607,  21657,  21706,  21754,  21801,
     21848,  21893,  21938,  21982,  22025,  22066,  22107,  22148,
     22187,  22225,  22262,  22299,  22334,  22369,  22402,  22435,
     22467,  22498,  22527,  22556,  22584,  22611,  22637,  22662,
     22686,  22709,  22731,  22752,  22772,  22791,  22809,  22826,
     22842,  22857,  22872,  22885,  22897,  22908,  22918,  22927,
     22935,  22942,  22948,  22953,  22957,  22960,  22962,  22963,
};

// ADPCM prediction coefficients for filters 0-4 (newest, second newest).
const int32_t kFilterNew[16] = {0, 60, 115, 98, 122};
// Sixteen entries let the header's four-bit filter number index the table without a check. Filters
// 5 to 15 read zeros and so predict nothing.
const int32_t kFilterOld[16] = {0, 0, -52, -55, -60};

// Stands in for a block whose sample bank is missing: silence, loop end.
const uint8_t kSilentEnd[16] = {0x00, 0x01};

} // namespace

// ---- State ----------------------------------------------------------------

// The SPU's logic state in one record: what a save state carries and what
// a reset sets back to its power-on value. Sound RAM, the CD-audio ring's
// samples, the output ring, the batch buffers and the event ring are large
// buffers kept beside it; sample banks belong to the host.
struct SpuState {
    // Raw values as last written. Registers with live state, such as the envelope, ENDX and
    // status, are answered by reg_read from other fields, so a write to them is stored here but
    // not read back.
    uint16_t regs[256];
    // Byte address shared by the data port and DMA, both of which advance and wrap it. The address
    // register counts in units of 8 bytes.
    uint32_t transfer_addr;
    uint8_t irq_flag;
    // One bit per guest voice, set when a block with the end flag is loaded and cleared by that
    // voice's key on. Writing the ENDX registers does not change it.
    uint32_t endx_latch;
    // Last values written to the key registers, kept for the diagnostics and the snapshot. The
    // voices are started and released straight from the written value.
    uint32_t kon_latch, koff_latch;
    uint32_t key_on_count;
    SpuSweep sweep_main_env[2];
    // Voice v uses entry 2 * v for left and 2 * v + 1 for right, private voices included.
    SpuSweep sweep_voice_env[2 * kAllVoices];
    SpuVoice voices[kAllVoices];

    uint16_t private_regs[kGuestVoices][8];
    uint8_t private_modes[kGuestVoices];
    // Set by the first private voice and kept until a reset or a loaded section changes it. It
    // raises the number of processed voices from 24 to 48 and selects the longer snapshot.
    int private_enabled;

    uint16_t noise_lfsr;
    int32_t noise_timer;

    // Byte address of the reverb's moving origin. It advances one 16-bit sample per reverb step
    // and returns to the work area's base at the end of sound RAM.
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    // Byte offset within each 1 KiB capture buffer, even and below 0x400. Bit 9 tells which half
    // is being written and appears in the status register.
    uint32_t capture_pos;

    uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

    // Guest cycle up to which output is rendered; until the first catch-up
    // after a reset, clock_carry cycles of a partial frame wait to be kept.
    uint64_t clock;
    int clock_valid;
    uint32_t clock_carry;

    uint64_t render_frames, nonzero_frames;
    int32_t peak, last_peak;
};

// Value-initialised, so each field is zero. A zero clock_valid makes the first catch-up take its
// start from the current cycle instead of rendering from cycle 0.
constexpr SpuState kSpuPowerOn{};

// The SPU device's whole record: the logic state first (the mixer's hot
// fields), the output ring's and event ring's positions, the host's hooks,
// then the large buffers. A reset re-initialises the logic state and sets
// the buffers' positions back (spu_init); it does not assign the whole
// record, which would write every page of the multi-megabyte event ring
// and make it resident, and the hooks the host installed stay.
struct SpuDevice {
    SpuState st = kSpuPowerOn;
    // Set while frames are being rendered. A nested spu_catch_up, for example from a hook called
    // during the mix, then returns without starting a second render over the same buffers.
    int catching_up = 0;
    // out_head is the oldest queued frame and out_count the number queued. The next free slot is
    // derived from the two, so no separate tail can disagree with them.
    uint32_t out_head = 0, out_count = 0;
    uint64_t out_drops = 0;
    uint32_t shadow_tap_frame = 0;
    uint64_t event_seq = 0;
    uint32_t event_idx = 0;
    // Sample banks are the host's: the epoch tells a caller to register
    // them again after a reset.
    uint32_t sample_bank_epoch = 0;
    // Null means the output is not suppressed.
    SpuOutputGate output_suppressed = nullptr;
    SpuPcmOverlay pcm_overlay = nullptr;
    SampleBank sample_banks[32]{};
    uint8_t ram[SPU_RAM_BYTES]{};
    int16_t block[kBatch][2]{};
    int16_t voice_sum[kBatch][2]{};
    int16_t out[SPU_OUT_CAPACITY][2]{};
    int16_t cd_ring[SPU_CD_CAPACITY][2]{};
    SpuShadowTapFrame shadow_tap[SPU_SHADOW_TAP_FRAMES]{};
    SpuEvent events[SPU_EVENT_CAPACITY]{};
    // A decoded section waits here until it has been checked.
    SpuState section_scratch{};
    uint8_t digest_scratch[SPU_SNAPSHOT_BYTES_PRIVATE]{};
};

static SpuDevice spu;
// Fed to the voice trace when the voice stage is skipped, because voice_sum then still holds an
// earlier batch's samples.
static const int16_t s_voice_silence[kBatch][2] = {};

// ---- Small helpers --------------------------------------------------------

static inline int32_t clamp16(int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Product of two 16-bit-range values, arithmetically shifted by 15.
static inline int32_t mul15(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); }

static inline uint16_t spucnt() { return spu.st.regs[R_SPUCNT]; }

// Private voices keep their registers in the same eight-word order as the window, so the pipeline
// can use the V_ indices for either kind.
static inline const uint16_t *voice_regs(int v) {
    return v < kGuestVoices ? &spu.st.regs[v * 8] : spu.st.private_regs[v - kGuestVoices];
}

// A fixed volume register holds the volume halved; bit 14 is its sign.
static inline int16_t fixed_volume(uint16_t reg) { return static_cast<int16_t>(reg << 1); }

static inline int16_t volume_now(uint16_t reg, const SpuSweep &sweep) {
    return (reg & 0x8000u) ? sweep.level : fixed_volume(reg);
}

// Each byte address is masked by itself, so a store at 0x7FFFF puts its high byte at address 0.
static inline void ram_store16(uint32_t addr, int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    spu.ram[addr & kRamMask] = static_cast<uint8_t>(u);
    spu.ram[(addr + 1) & kRamMask] = static_cast<uint8_t>(u >> 8);
}

static inline int16_t ram_load16(uint32_t addr) {
    return static_cast<int16_t>(spu.ram[addr & kRamMask] | spu.ram[(addr + 1) & kRamMask] << 8);
}

// A fixed value is taken at once: 0x3FFF gives level 0x7FFE. A sweep value leaves the level alone,
// so the sweep continues from the volume reached so far; clearing the counter gives its first step
// a full interval.
static void sweep_write(SpuSweep &s, uint16_t value) {
    if (!(value & 0x8000u)) s.level = fixed_volume(value);
    s.counter = 0;
}

// ---- Event ring -----------------------------------------------------------

extern "C" void spu_event_record(int type, int voice, uint32_t value) {
    SpuEvent &e = spu.events[spu.event_idx & (SPU_EVENT_CAPACITY - 1)];
    std::memset(&e, 0, sizeof e);
    e.seq = spu.event_seq;
    e.frame = static_cast<uint32_t>(s_frame_count);
    // The low byte holds the type and the high byte the voice, so type 2 on voice 5 becomes
    // 0x0502.
    e.kind = static_cast<uint16_t>((voice & 0xFF) << 8 | (type & 0xFF));
    e.value = value;
    // An IRQ event passes 0xFF as its voice and has no registers to copy, so those fields keep the
    // zeros set above.
    if (voice >= 0 && voice < kAllVoices) {
        const uint16_t *r = voice_regs(voice);
        e.pitch = r[V_PITCH];
        e.adsr = r[V_ADSR_LO] | static_cast<uint32_t>(r[V_ADSR_HI]) << 16;
        e.vol_l = r[V_VOL_L];
        e.vol_r = r[V_VOL_R];
    }
    ++spu.event_seq;
    ++spu.event_idx;
}

extern "C" uint64_t spu_event_total(void) { return spu.event_seq; }

extern "C" unsigned spu_event_get(SpuEvent *dst, unsigned n) {
    if (!dst || n == 0) return 0;
    // The request is limited to what was recorded since the last reset and to what the ring still
    // holds. The newest k records are returned, oldest first.
    uint64_t k = n;
    if (k > spu.event_seq) k = spu.event_seq;
    if (k > SPU_EVENT_CAPACITY) k = SPU_EVENT_CAPACITY;
    // May wrap below zero as an unsigned value. The mask on each access still finds the right
    // slot, because the capacity is a power of two.
    uint32_t first = spu.event_idx - static_cast<uint32_t>(k);
    for (uint64_t i = 0; i < k; ++i)
        dst[i] = spu.events[(first + static_cast<uint32_t>(i)) & (SPU_EVENT_CAPACITY - 1)];
    return static_cast<unsigned>(k);
}

// Forgetting the records is enough: a read returns at most spu.event_seq of
// them, so the ring needs no clearing. Zeroing its 32 MiB would make every
// page of it resident from the first reset, in every run.
extern "C" void spu_event_reset(void) {
    spu.event_seq = 0;
    spu.event_idx = 0;
}

// ---- IRQ comparator -------------------------------------------------------

extern "C" void spu_irq_check(uint32_t address, uint32_t length) {
    // Without this check a zero length would make the last address below underflow when the
    // address is 0.
    if (length == 0) return;
    uint32_t a = address & kRamMask;
    uint32_t target = spu.st.regs[R_IRQ_ADDR];
    // The comparison works in 8-byte units, the resolution of the IRQ register. A two-byte access
    // at 0x1006 is in unit 0x200 and matches a register value of 0x200, as would any other byte
    // from 0x1000 to 0x1007.
    for (uint32_t unit = a / 8, last = (a + length - 1) / 8; unit <= last; ++unit) {
        // An access running past the end of sound RAM reaches unit 0x10000, which the mask turns
        // into unit 0.
        if ((unit & 0xFFFFu) != target) continue;
        // A flag that is already set raises nothing more. Further hits stay silent until SPUCNT is
        // written with its IRQ bit clear.
        if (!spu.st.irq_flag) {
            spu.st.irq_flag = 1;
            psx_irq_raise(9, static_cast<int>(unit * 8));
            spu_event_record(SPU_EVENT_IRQ, 0xFF, unit * 8);
        }
        return;
    }
}

static inline void irq_probe(uint32_t address, uint32_t length) {
    if (spucnt() & CNT_IRQ_ENABLE) spu_irq_check(address, length);
}

// ---- Rate rule: envelope and volume sweeps --------------------------------

// One frame of a rate-driven level. `test_level` is what the exponential
// increase compares against 0x5FFF (the signed level for a sweep);
// `max_rate` is the field's top rate, which never steps. Returns 1 when
// the level stepped.
static inline int rate_step(int rate, int decrease, int exponential, int32_t test_level,
                            int32_t &level, int32_t &counter, int max_rate) {
    // The rate splits into a shift (upper bits) and a step selector (low two bits): 7 down to 4
    // when rising, -8 up to -5 when falling. Rate 0 rising steps by 7 * 2048 = 14336 each frame,
    // so a level of 0 goes to 14336, 28672 and then the clamp at 32767.
    int shift = rate >> 2;
    int32_t step = decrease ? (rate & 3) - 8 : 7 - (rate & 3);
    int32_t inc;
    // Below shift 11 the level steps each frame and the step grows. From 11 on the step stays
    // small and the counter fills more slowly: rate 48 has shift 12 and increment 0x4000, hence
    // one step every two frames.
    if (shift < 11) {
        step *= 1 << (11 - shift);
        inc = 0x8000;
    } else {
        inc = 0x8000 >> (shift - 11);
    }
    // Above 0x5FFF an exponential rise runs at a quarter of its speed. Fast rates quarter the
    // step, slow ones quarter the increment, and rates 40 to 43 halve both because their step is
    // too small to quarter exactly: at rate 40 the step 14 becomes 7 and the increment 0x4000.
    if (exponential && !decrease && test_level > 0x5FFF) {
        if (rate < 40) {
            step >>= 2;
        } else if (rate < 44) {
            step >>= 1;
            inc = 0x4000;
        } else {
            inc >>= 2;
        }
    }
    // The step shrinks with the level: -16384 at level 0x4000 becomes -8192. The arithmetic shift
    // rounds downwards, so a positive level still loses at least 1 per step and does reach zero.
    if (exponential && decrease) step = (step * static_cast<int16_t>(level)) >> 15;
    // Very slow rates shift the increment down to nothing. They are held at the slowest non-zero
    // speed, except the top rate of the field, which stands still.
    if (inc == 0) {
        if (rate == max_rate) return 0;
        inc = 1;
    }
    // From a counter below 0x8000, adding at most 0x8000 cannot jump past bit 15, so testing that
    // one bit finds each step.
    counter += inc;
    if (!(counter & 0x8000)) return 0;
    counter = 0;
    level += step;
    if (decrease) {
        if (level < 0) level = 0;
    } else if (level > 0x7FFF) {
        level = 0x7FFF;
    }
    return 1;
}

// The mixer's two instances (with and without the shadow tap) both call
// the per-frame steps; they stay inlined into each as with a single caller.
#define SPU_FRAME_STEP inline __attribute__((always_inline))

// Advances the envelope one frame. Attack hands over to decay, decay to sustain, while release is
// entered from outside through key off or a block's end and is never left here. Counter and level
// carry over a phase change, so the new phase continues from where the old one stood.
static SPU_FRAME_STEP void envelope_step(SpuVoice &vc, uint32_t adsr) {
    // Tested at the start of a frame, so the peak is heard for one frame before decay. rate_step
    // clamps a rising level to exactly 0x7FFF, which is what lets an equality test suffice.
    if (vc.env_phase == PHASE_ATTACK && vc.env_level == 0x7FFF) vc.env_phase = PHASE_DECAY;
    int32_t level = vc.env_level;
    int32_t counter = vc.env_counter;
    switch (vc.env_phase) {
    case PHASE_ATTACK:
        rate_step((adsr >> 8) & 0x7F, 0, (adsr >> 15) & 1, level, level, counter, 0x7F);
        break;
    case PHASE_DECAY:
        // Decay is an exponential fall whose four-bit rate fills the upper bits. The sustain
        // threshold is (n + 1) * 0x800, so n = 7 gives 0x4000, and it is checked only on a frame
        // in which the level stepped.
        if (rate_step(((adsr >> 4) & 0xF) * 4, 1, 1, level, level, counter, 0x7F) &&
            level < static_cast<int32_t>(((adsr & 0xF) + 1) * 0x800))
            vc.env_phase = PHASE_SUSTAIN;
        break;
    case PHASE_SUSTAIN:
        // Sustain keeps moving in its own direction at its own rate; the threshold that ended the
        // decay is no longer consulted.
        rate_step((adsr >> 22) & 0x7F, (adsr >> 30) & 1, (adsr >> 31) & 1, level, level, counter,
                  0x7F);
        break;
    default:
        // The five-bit release rate is multiplied by 4, so its highest value is 0x7C. That is the
        // rate that must stand still here, not 0x7F.
        rate_step(((adsr >> 16) & 0x1F) * 4, 1, (adsr >> 21) & 1, level, level, counter, 0x7C);
        break;
    }
    vc.env_level = static_cast<uint16_t>(level);
    vc.env_counter = counter;
}

// One frame of a volume in sweep mode (register bit 15 set).
static void sweep_env_step(SpuSweep &s, uint16_t reg) {
    int negative = (reg >> 12) & 1;
    // With the negative bit set the sweep works on the mirrored level and mirrors the result back,
    // so rising means moving away from zero towards -0x7FFF. A level whose sign disagrees with the
    // bit is treated as starting from 0.
    int32_t ls = negative ? -static_cast<int32_t>(s.level) : s.level;
    int32_t level = ls < 0 ? 0 : (ls > 0x7FFF ? 0x7FFF : ls);
    if (rate_step(reg & 0x7F, (reg >> 13) & 1, (reg >> 14) & 1, ls, level, s.counter, 0x7F)) {
        if (level < 0) level = 0;
        if (level > 0x7FFF) level = 0x7FFF;
        s.level = static_cast<int16_t>(negative ? -level : level);
    }
}

// ---- Voice pipeline -------------------------------------------------------

static void adpcm_decode(SpuVoice &vc, const uint8_t *blk) {
    // The header byte holds the shift in its low nibble and the filter in its high nibble. The
    // second byte holds flags, read by fetch_block, and the other 14 carry 28 four-bit samples,
    // low nibble first.
    uint8_t h = blk[0];
    int shift = h & 0x0F;
    // Header shifts of 13 to 15 decode like 12, which already brings a nibble down to its own
    // value of -8 to 7.
    if (shift > 12) shift = 12;
    int filter = h >> 4;
    int32_t c0 = kFilterNew[filter], c1 = kFilterOld[filter];
    int32_t s_new = vc.adpcm_new, s_old = vc.adpcm_old;
    int16_t *out = &vc.pcm[3];
    for (int i = 0; i < 14; ++i) {
        uint8_t byte = blk[2 + i];
        for (int nib = 0; nib < 2; ++nib) {
            // Sign-extend the nibble into the top of a 16-bit value.
            int32_t n = static_cast<int16_t>(static_cast<uint16_t>(((byte >> (4 * nib)) & 0xF) << 12));
            // The nibble sits in the top of 16 bits, so shift 0 makes 7 into 28672 and shift 12
            // makes it 7. Coefficients are in 64ths and the 32 rounds: filter 1 after a sample of
            // 64 adds (64 * 60 + 32) >> 6 = 60.
            int32_t s = (n >> shift) + ((s_new * c0 + s_old * c1 + 32) >> 6);
            s = clamp16(s);
            *out++ = static_cast<int16_t>(s);
            // The clamped sample is what the predictor sees next, so one that overflowed does not
            // feed its excess into the rest of the block.
            s_old = s_new;
            s_new = s;
        }
    }
    // Prediction runs across block boundaries. These two values must outlive the call, and key_on
    // clears them for a new note.
    vc.adpcm_new = static_cast<int16_t>(s_new);
    vc.adpcm_old = static_cast<int16_t>(s_old);
}

static void fetch_block(int v, SpuVoice &vc, int guest) {
    // Acts on the flags of the block just finished, then loads the next one. Called when
    // sample_index has reached 28.
    if (vc.block_flags & 1) {
        vc.cur_addr = vc.repeat_addr & kRamMask;
        // An end without repeat silences the voice by dropping the envelope to zero in release.
        // voice_frame then sees that state in the same frame and clears `active`. The block at the
        // repeat address is loaded all the same, so its flags and IRQ hit still count.
        if (!(vc.block_flags & 2)) {
            // Idle guest voices keep walking memory, and these conditions keep their loops out of
            // the event ring.
            if (vc.active || !guest) spu_event_record(SPU_EVENT_END, v, vc.cur_addr);
            vc.env_phase = PHASE_RELEASE;
            vc.env_counter = 0;
            vc.env_level = 0;
        } else if (vc.active || !guest) {
            spu_event_record(SPU_EVENT_REPEAT, v, vc.repeat_addr);
        }
    }
    uint32_t a = vc.cur_addr & kRamMask;
    // Addresses from registers are multiples of 16, whose last block at 0x7FFF0 still fits. A
    // loaded state may bring another address, and this keeps the 16-byte read inside sound RAM.
    if (a > SPU_RAM_BYTES - 16) a = 0;
    const uint8_t *blk;
    if (vc.bank == 0) {
        // The probe belongs to sound RAM alone; a fetch from a bank must not hit the guest's IRQ
        // address.
        irq_probe(a, 16);
        blk = &spu.ram[a];
    } else {
        const SampleBank &b = spu.sample_banks[vc.bank & 31];
        // The length is tested before 16 is subtracted, since a shorter one would wrap. Running
        // off the end of a bank gives the silent block, whose end flag stops the voice at its next
        // fetch.
        blk = (b.data && b.length >= 16 && a <= b.length - 16) ? b.data + a : kSilentEnd;
    }
    // The last three samples move to the front before the decoder overwrites them, so
    // interpolation across the boundary sees no gap.
    vc.pcm[0] = vc.pcm[28];
    vc.pcm[1] = vc.pcm[29];
    vc.pcm[2] = vc.pcm[30];
    adpcm_decode(vc, blk);
    uint8_t f = blk[1];
    vc.block_flags = f;
    vc.sample_index = 0;
    vc.cur_addr = (a + 16) & kRamMask;
    // A loop start flag replaces the repeat address. For a guest voice the register is updated
    // too, in units of 8 bytes, so the guest reads back the address in use.
    if (f & 4) {
        vc.repeat_addr = a;
        if (guest) spu.st.regs[v * 8 + V_REPEAT] = static_cast<uint16_t>(a / 8);
    }
    // ENDX is raised when the end block is loaded, before its samples have been played.
    if ((f & 1) && guest) spu.st.endx_latch |= 1u << v;
}

// Moves the position by one frame, where 0x1000 is one sample: a pitch of 0x0800 advances one
// sample every two frames. It stops at 28, leaving the next call of voice_frame to fetch a block.
static inline void pitch_advance(SpuVoice &vc, uint16_t pitch_reg) {
    vc.pitch_counter += pitch_reg & 0x3FFFu;
    while (vc.pitch_counter >= 0x1000 && vc.sample_index < 28) {
        vc.pitch_counter -= 0x1000;
        ++vc.sample_index;
    }
}

// Samples of the current block around the position, for the shadow tap.
static inline int16_t block_sample(const SpuVoice &vc, int32_t i) {
    if (i < 0) i = 0;
    if (i > 27) i = 27;
    return vc.pcm[i + 3];
}

// One frame of voice v; returns its enveloped sample (0 when silent).
// With kTap the sample's inputs are recorded for the float shadow mix.
template <bool kTap>
static int32_t voice_frame(int v, int noise, SpuShadowTapVoice *tap) {
    // Fetches first, then samples, applies the envelope, and only afterwards advances envelope and
    // pitch. The output therefore uses the values as they stood at the start of the frame, and the
    // first frame after key on has envelope 0.
    SpuVoice &vc = spu.st.voices[v];
    const uint16_t *r = voice_regs(v);
    int guest = v < kGuestVoices;
    if (!vc.active) {
        if (!guest) return 0;
        // A stopped guest voice keeps walking memory while its pitch is set:
        // it still loads blocks, sets ENDX and can hit the IRQ address.
        if (vc.sample_index >= 28) fetch_block(v, vc, 1);
        if (r[V_PITCH] & 0x3FFFu) pitch_advance(vc, r[V_PITCH]);
        return 0;
    }
    if (vc.sample_index >= 28) fetch_block(v, vc, guest);
    int32_t raw;
    // Noise replaces the interpolated sample only. The voice still fetches blocks and advances its
    // pitch, so end flags can stop it as usual.
    if (noise) {
        raw = static_cast<int16_t>(spu.st.noise_lfsr);
    } else {
        // The top eight of the twelve fraction bits choose one of 256 kernel phases.
        uint32_t i = (vc.pitch_counter >> 4) & 0xFF;
        const int16_t *x = &vc.pcm[vc.sample_index]; // x[0] = X(index - 3)
        // The four weights add up to about 32640, so even full-scale samples keep the sum near
        // 1.07e9, inside 32 bits.
        int32_t acc = spu_gauss_table[0x0FF - i] * x[0] + spu_gauss_table[0x1FF - i] * x[1] +
                      spu_gauss_table[0x100 + i] * x[2] + spu_gauss_table[i] * x[3];
        raw = static_cast<int16_t>(acc >> 15);
    }
    if constexpr (kTap) {
        if (noise) {
            tap->p0 = tap->p1 = tap->p2 = tap->p3 = static_cast<int16_t>(raw);
        } else {
            tap->p0 = block_sample(vc, vc.sample_index - 1);
            tap->p1 = block_sample(vc, vc.sample_index);
            tap->p2 = block_sample(vc, vc.sample_index + 1);
            tap->p3 = block_sample(vc, vc.sample_index + 2);
        }
        tap->frac = static_cast<float>(vc.pitch_counter) / 4096.0f;
        tap->env = vc.env_level;
        tap->valid = 1;
    }
    int32_t out = clamp16((raw * static_cast<int32_t>(vc.env_level)) >> 15);
    envelope_step(vc, r[V_ADSR_LO] | static_cast<uint32_t>(r[V_ADSR_HI]) << 16);
    // Both conditions are needed: an attack also starts at level 0, and without the phase test a
    // new note would end in its first frame.
    if (vc.env_phase == PHASE_RELEASE && vc.env_level == 0) vc.active = 0;
    pitch_advance(vc, r[V_PITCH]);
    return out;
}

// ---- Key on / key off -----------------------------------------------------

static void key_on(uint32_t mask) {
    for (int v = 0; v < kGuestVoices; ++v) {
        if (!(mask & (1u << v))) continue;
        SpuVoice &vc = spu.st.voices[v];
        // Saved before the record is wiped. Because the wipe also zeroes next_bank, the note after
        // this one reads sound RAM unless a bank is bound again.
        int32_t bank = vc.next_bank;
        std::memset(&vc, 0, sizeof vc);
        vc.bank = bank;
        // Registers count in 8-byte units but blocks are 16 bytes, so the address is rounded down:
        // 0x0201 gives 0x1008 and then 0x1000.
        vc.cur_addr = (static_cast<uint32_t>(spu.st.regs[v * 8 + V_START]) * 8) & 0x7FFF0u;
        vc.repeat_addr = (static_cast<uint32_t>(spu.st.regs[v * 8 + V_REPEAT]) * 8) & 0x7FFF0u;
        vc.active = 1;
        // Marks the empty block as used up, which makes the first rendered frame fetch the block
        // at the start address.
        vc.sample_index = 28;
        spu.st.endx_latch &= ~(1u << v);
        ++spu.st.key_on_count;
        spu_event_record(SPU_EVENT_KEY_ON, v, vc.cur_addr);
    }
}

static void key_off(uint32_t mask) {
    for (int v = 0; v < kGuestVoices; ++v) {
        SpuVoice &vc = spu.st.voices[v];
        // Voices that are not playing are skipped, so they log no event and keep their phase.
        if (!(mask & (1u << v)) || !vc.active) continue;
        spu_event_record(SPU_EVENT_KEY_OFF, v, vc.cur_addr);
        vc.env_phase = PHASE_RELEASE;
        // The level is kept, and release falls from wherever the envelope stands. Clearing the
        // counter gives the first release step a full interval.
        vc.env_counter = 0;
    }
}

// ---- Reverb ---------------------------------------------------------------

static inline uint32_t rev_base() { return static_cast<uint32_t>(spu.st.regs[R_mBASE]) * 8; }

// Treats sound RAM from the base to its end as a ring. With base 0x70000, origin 0x7F000 and
// register 0x400, the offset is 0xF000 + 0x2000 = 0x11000, which wraps to 0x1000 and gives address
// 0x71000.
static inline uint32_t rev_addr(int reg, int32_t disp) {
    uint32_t base = rev_base();
    // The base is at most 0x7FFF8, so the size is at least 8 and the remainder below never divides
    // by zero.
    int32_t size = static_cast<int32_t>(SPU_RAM_BYTES - base);
    int32_t off = static_cast<int32_t>(spu.st.rev_cur) - static_cast<int32_t>(base) +
                  static_cast<int32_t>(spu.st.regs[reg]) * 8 + disp;
    off %= size;
    // A remainder keeps the sign of a negative offset, which arises for a displacement of -2 when
    // the origin is at the base.
    if (off < 0) off += size;
    return (base + static_cast<uint32_t>(off)) & 0x7FFFEu;
}

static inline int32_t rev_read(int reg, int32_t disp) {
    uint32_t a = rev_addr(reg, disp);
    irq_probe(a, 2);
    return ram_load16(a);
}

static inline void rev_write(int reg, int32_t value) {
    // Values are clamped, not truncated, so an overflowing sum saturates instead of changing sign
    // in the feedback loop.
    uint32_t a = rev_addr(reg, 0);
    irq_probe(a, 2);
    ram_store16(a, static_cast<int16_t>(clamp16(value)));
}

static inline int32_t rreg(int reg) { return static_cast<int16_t>(spu.st.regs[reg]); }

// Runs one reverb step on an averaged input pair and leaves the result in rev_out_l and rev_out_r.
// Reads take place whether or not `enable` is set, so IRQ probes and the decaying output do not
// depend on it. The order of reads and writes matters, since register settings can make the areas
// overlap.
static SPU_FRAME_STEP void reverb_step(int32_t in_l, int32_t in_r, int enable) {
    const int32_t vIIR = rreg(R_vIIR), vWALL = rreg(R_vWALL);
    const int32_t vAPF1 = rreg(R_vAPF1), vAPF2 = rreg(R_vAPF2);
    // All-pass displacements point backwards from the write position, hence the negative sign. The
    // register is unsigned and counts 8-byte units.
    const int32_t dAPF1 = -static_cast<int32_t>(spu.st.regs[R_dAPF1]) * 8;
    const int32_t dAPF2 = -static_cast<int32_t>(spu.st.regs[R_dAPF2]) * 8;
    const int32_t lin = mul15(rreg(R_vLIN), in_l), rin = mul15(rreg(R_vRIN), in_r);

    // Reflections: same side, then the different side.
    int32_t a = rev_read(R_mLSAME, -2), b = rev_read(R_dLSAME, 0);
    // The value two bytes back is the one stored by the previous step, because the origin moves by
    // two. This makes a one-pole filter: with vIIR 0x4000, an old value of 200 and an input of
    // 1000 without reflection, the result is 200 + 400 = 600.
    if (enable) rev_write(R_mLSAME, a + mul15(vIIR, mul15(vWALL, b) + lin - a));
    a = rev_read(R_mRSAME, -2);
    b = rev_read(R_dRSAME, 0);
    if (enable) rev_write(R_mRSAME, a + mul15(vIIR, mul15(vWALL, b) + rin - a));
    a = rev_read(R_mLDIFF, -2);
    // The left channel reflects the right source here, and the right channel the left one below;
    // this crossing is what spreads the sound between the sides.
    b = rev_read(R_dRDIFF, 0);
    if (enable) rev_write(R_mLDIFF, a + mul15(vIIR, lin + mul15(vWALL, b) - a));
    a = rev_read(R_mRDIFF, -2);
    b = rev_read(R_dLDIFF, 0);
    if (enable) rev_write(R_mRDIFF, a + mul15(vIIR, rin + mul15(vWALL, b) - a));

    // Comb taps.
    int32_t lc = mul15(rreg(R_vCOMB1), rev_read(R_mLCOMB1, 0));
    lc += mul15(rreg(R_vCOMB2), rev_read(R_mLCOMB2, 0));
    lc += mul15(rreg(R_vCOMB3), rev_read(R_mLCOMB3, 0));
    lc += mul15(rreg(R_vCOMB4), rev_read(R_mLCOMB4, 0));
    int32_t rc = mul15(rreg(R_vCOMB1), rev_read(R_mRCOMB1, 0));
    rc += mul15(rreg(R_vCOMB2), rev_read(R_mRCOMB2, 0));
    rc += mul15(rreg(R_vCOMB3), rev_read(R_mRCOMB3, 0));
    rc += mul15(rreg(R_vCOMB4), rev_read(R_mRCOMB4, 0));

    // All-pass 1. Reads after a write of the same step see the new value.
    int32_t l1 = lc - mul15(vAPF1, rev_read(R_mLAPF1, dAPF1));
    int32_t la = mul15(vAPF1, clamp16(l1));
    if (enable) rev_write(R_mLAPF1, l1);
    // Must come after the store. If dAPF1 is zero, the delayed position is the very address just
    // written, and the new value has to be read.
    la += rev_read(R_mLAPF1, dAPF1);
    int32_t r1 = rc - mul15(vAPF1, rev_read(R_mRAPF1, dAPF1));
    if (enable) rev_write(R_mRAPF1, r1);
    int32_t ra = rev_read(R_mRAPF1, dAPF1) + mul15(vAPF1, clamp16(r1));

    // All-pass 2.
    int32_t l2 = la - mul15(vAPF2, rev_read(R_mLAPF2, dAPF2));
    int32_t lb = mul15(vAPF2, clamp16(l2));
    if (enable) rev_write(R_mLAPF2, l2);
    lb += rev_read(R_mLAPF2, dAPF2);
    int32_t r2 = ra - mul15(vAPF2, rev_read(R_mRAPF2, dAPF2));
    if (enable) rev_write(R_mRAPF2, r2);
    int32_t rb = rev_read(R_mRAPF2, dAPF2) + mul15(vAPF2, clamp16(r2));

    spu.st.rev_out_l = mul15(clamp16(lb), rreg(R_vLOUT));
    spu.st.rev_out_r = mul15(clamp16(rb), rreg(R_vROUT));

    uint32_t base = rev_base();
    // One 16-bit sample further per step. At the end of RAM the mask gives 0, which is below a
    // non-zero base and is pulled back to it, so the origin stays in the work area.
    spu.st.rev_cur = (spu.st.rev_cur + 2) & 0x7FFFEu;
    if (spu.st.rev_cur < base) spu.st.rev_cur = base;
}

// ---- Mixer ----------------------------------------------------------------

static inline void noise_clock(uint16_t cnt) {
    // The timer loses 4 to 7 per frame and shifts the register when it falls below zero. With the
    // shift field at 0 the period is 0x20000, so a step of 4 gives one noise value every 32768
    // frames.
    spu.st.noise_timer -= ((cnt >> 8) & 3) + 4;
    if (spu.st.noise_timer >= 0) return;
    uint16_t old = spu.st.noise_lfsr;
    // The inverted feedback feeds a 1 into an all-zero register, so noise starts from the power-on
    // value.
    uint16_t fb = static_cast<uint16_t>(~((old >> 15) ^ (old >> 12) ^ (old >> 11) ^ (old >> 10)) & 1u);
    spu.st.noise_lfsr = static_cast<uint16_t>((old << 1) | fb);
    int32_t period = 0x20000 >> ((cnt >> 10) & 0xF);
    spu.st.noise_timer += period;
    // The shortest period is 4 and the largest step 7, so -7 becomes -3 and needs a second
    // addition to reach 1. The timer is thus never negative between frames.
    if (spu.st.noise_timer < 0) spu.st.noise_timer += period;
}

// Returns the level before stepping the sweep, so it must be called once per frame and side; a
// second call would make the sweep run twice as fast.
static inline int16_t main_volume(int side) {
    uint16_t reg = spu.st.regs[R_MAIN_VOL_L + side];
    if (!(reg & 0x8000u)) return fixed_volume(reg);
    int16_t level = spu.st.sweep_main_env[side].level;
    sweep_env_step(spu.st.sweep_main_env[side], reg);
    return level;
}

// Lets a batch skip the voice loop. An idle guest voice still counts if it has a pitch or a
// used-up block, since it must go on loading blocks for ENDX and the IRQ address. The answer holds
// for the batch because register writes render pending frames first.
static inline int voice_stage_needed(int nvoices) {
    for (int v = 0; v < nvoices; ++v) {
        const SpuVoice &vc = spu.st.voices[v];
        if (vc.active) return 1;
        if (v < kGuestVoices && ((spu.st.regs[v * 8 + V_PITCH] & 0x3FFFu) || vc.sample_index > 27))
            return 1;
    }
    return 0;
}

// Renders `n` frames (at most one batch) into `block`; returns the peak.
// kTap records every frame's voice inputs for the float shadow mix; the
// untapped instance is the ordinary fast path.
template <bool kTap>
static int32_t render_batch(uint32_t n, uint16_t cnt, int run_voices, int nvoices) {
    // CD volumes are used as full signed 16-bit factors, unlike the voice volumes, which are
    // stored halved.
    const int32_t cd_vol_l = static_cast<int16_t>(spu.st.regs[R_CD_VOL_L]);
    const int32_t cd_vol_r = static_cast<int16_t>(spu.st.regs[R_CD_VOL_R]);
    const uint32_t eon = spu.st.regs[R_EON_LO] | static_cast<uint32_t>(spu.st.regs[R_EON_HI]) << 16;
    const uint32_t non = spu.st.regs[R_NON_LO] | static_cast<uint32_t>(spu.st.regs[R_NON_HI]) << 16;
    int32_t batch_peak = 0;
    for (uint32_t f = 0; f < n; ++f) {
        int32_t dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
        int32_t main_l = main_volume(0);
        int32_t main_r = main_volume(1);
        int32_t cap_v1 = 0, cap_v3 = 0;
        SpuShadowTapFrame *tap = nullptr;
        if constexpr (kTap) {
            tap = &spu.shadow_tap[f];
            tap->main_l = static_cast<int16_t>(main_l >> 1);
            tap->main_r = static_cast<int16_t>(main_r >> 1);
            tap->spu_enabled = 1;
            // Counts finished tap frames, so the value after the batch equals n.
            spu.shadow_tap_frame = f + 1;
        }

        if (run_voices) {
            for (int v = 0; v < nvoices; ++v) {
                const uint16_t *r = voice_regs(v);
                // Voice sweeps move before the voices are mixed, so a frame uses the new level;
                // the main volume uses the old one.
                if (r[V_VOL_L] & 0x8000u) sweep_env_step(spu.st.sweep_voice_env[2 * v], r[V_VOL_L]);
                if (r[V_VOL_R] & 0x8000u) sweep_env_step(spu.st.sweep_voice_env[2 * v + 1], r[V_VOL_R]);
            }
            for (int v = 0; v < nvoices; ++v) {
                int guest = v < kGuestVoices;
                int k = v - kGuestVoices;
                // Private voices have no bits in the guest's noise and reverb registers. Bit 0 of
                // their mode selects noise and bit 1 the reverb send.
                int noise = guest ? (non >> v) & 1 : spu.st.private_modes[k] & 1;
                SpuShadowTapVoice *tv = nullptr;
                const uint16_t *r = voice_regs(v);
                if constexpr (kTap) {
                    tv = &tap->voices[v];
                    tv->vol_l = static_cast<int16_t>(volume_now(r[V_VOL_L], spu.st.sweep_voice_env[2 * v]) >> 1);
                    tv->vol_r = static_cast<int16_t>(volume_now(r[V_VOL_R], spu.st.sweep_voice_env[2 * v + 1]) >> 1);
                }
                int32_t o = voice_frame<kTap>(v, noise, tv);
                // Taken after the envelope and before the voice's volume, so a muted voice 1 or 3
                // is still captured.
                if (v == 1) cap_v1 = o;
                if (v == 3) cap_v3 = o;
                if (o == 0) continue;
                int32_t l = (o * volume_now(r[V_VOL_L], spu.st.sweep_voice_env[2 * v])) >> 15;
                int32_t rr = (o * volume_now(r[V_VOL_R], spu.st.sweep_voice_env[2 * v + 1])) >> 15;
                dry_l += l;
                dry_r += rr;
                if (guest ? (eon >> v) & 1 : (spu.st.private_modes[k] >> 1) & 1) {
                    wet_l += l;
                    wet_r += rr;
                }
            }
            // Voices alone, clamped for the trace. The running sums stay unclamped so that CD
            // audio and reverb are added at full precision.
            spu.voice_sum[f][0] = static_cast<int16_t>(clamp16(dry_l));
            spu.voice_sum[f][1] = static_cast<int16_t>(clamp16(dry_r));
        }

        // CD audio: a waiting frame is consumed whether or not it is heard.
        int32_t cd_l = 0, cd_r = 0;
        if (spu.st.cd_frame_count > 0) {
            cd_l = spu.cd_ring[spu.st.cd_read_pos][0];
            cd_r = spu.cd_ring[spu.st.cd_read_pos][1];
            spu.st.cd_read_pos = spu.st.cd_read_pos + 1 == SPU_CD_CAPACITY ? 0 : spu.st.cd_read_pos + 1;
            --spu.st.cd_frame_count;
        } else if ((cnt & CNT_CD_ENABLE) && spu.st.cd_push_frames) {
            // Counted only after something has been pushed, so leaving CD input enabled with no
            // disc audio is not reported as an underflow.
            ++spu.st.cd_underflow_frames;
        }
        if (cnt & CNT_CD_ENABLE) {
            int32_t l = (cd_l * cd_vol_l) >> 15, r = (cd_r * cd_vol_r) >> 15;
            dry_l += l;
            dry_r += r;
            if (cnt & CNT_CD_REVERB) {
                wet_l += l;
                wet_r += r;
            }
        }

        // Capture buffers in the first 4 KiB of sound RAM.
        const uint32_t cap[4] = {spu.st.capture_pos, spu.st.capture_pos + 0x400, spu.st.capture_pos + 0x800,
                                 spu.st.capture_pos + 0xC00};
        // CD samples are captured before the CD volume is applied and even when CD input is
        // disabled.
        const int32_t capv[4] = {cd_l, cd_r, cap_v1, cap_v3};
        for (int c = 0; c < 4; ++c) {
            irq_probe(cap[c], 2);
            ram_store16(cap[c], static_cast<int16_t>(capv[c]));
        }
        // Each buffer holds 512 samples: after offset 0x3FE the mask returns to 0.
        spu.st.capture_pos = (spu.st.capture_pos + 2) & 0x3FFu;

        noise_clock(cnt);

        // Reverb runs at half rate on the average of two frames' sends.
        int32_t rv_l, rv_r;
        // The first frame of a pair stores its sends and replays the last result. The second runs
        // the reverb and outputs the midpoint: going from 100 to 200, it gives 150 and the
        // following frame 200.
        if (spu.st.rev_phase == 0) {
            spu.st.rev_in_hold_l = wet_l;
            spu.st.rev_in_hold_r = wet_r;
            spu.st.rev_phase = 1;
            rv_l = spu.st.rev_out_l;
            rv_r = spu.st.rev_out_r;
        } else {
            // Must be saved first, because reverb_step overwrites both outputs.
            int32_t prev_l = spu.st.rev_out_l, prev_r = spu.st.rev_out_r;
            reverb_step(clamp16((wet_l + spu.st.rev_in_hold_l) >> 1), clamp16((wet_r + spu.st.rev_in_hold_r) >> 1),
                        (cnt & CNT_REVERB_ENABLE) != 0);
            rv_l = (prev_l + spu.st.rev_out_l) >> 1;
            rv_r = (prev_r + spu.st.rev_out_r) >> 1;
            spu.st.rev_phase = 0;
        }

        int32_t out_l = (clamp16(dry_l + rv_l) * main_l) >> 15;
        int32_t out_r = (clamp16(dry_r + rv_r) * main_r) >> 15;
        // Only -32768 times a volume of -32768 reaches 32768, one above the 16-bit range.
        if (out_l > 0x7FFF) out_l = 0x7FFF;
        if (out_r > 0x7FFF) out_r = 0x7FFF;
        spu.block[f][0] = static_cast<int16_t>(out_l);
        spu.block[f][1] = static_cast<int16_t>(out_r);
        if (out_l || out_r) {
            ++spu.st.nonzero_frames;
            int32_t m = out_l < 0 ? -out_l : out_l;
            int32_t mr = out_r < 0 ? -out_r : out_r;
            if (mr > m) m = mr;
            if (m > batch_peak) batch_peak = m;
        }
    }
    return batch_peak;
}

static void queue_output(uint32_t n) {
    for (uint32_t f = 0; f < n; ++f) {
        uint32_t slot;
        if (spu.out_count < SPU_OUT_CAPACITY) {
            slot = (spu.out_head + spu.out_count) & kOutMask;
            // Producer and consumer share this count, so a full ring is one whose count equals its
            // capacity, not one whose positions meet.
            ++spu.out_count;
        } else {
            // Full: the oldest frame makes room for the newest.
            slot = spu.out_head;
            spu.out_head = (spu.out_head + 1) & kOutMask;
            ++spu.out_drops;
        }
        spu.out[slot][0] = spu.block[f][0];
        spu.out[slot][1] = spu.block[f][1];
    }
}

static void mix_batch(uint32_t n, int output_enabled) {
    const uint16_t cnt = spucnt();
    const int nvoices = spu.st.private_enabled ? kAllVoices : kGuestVoices;
    int32_t batch_peak = 0;
    const bool tap = spu_shadow_enabled() != 0;
    if (tap) {
        // Cleared for every batch; frames of a disabled SPU stay all zero.
        std::memset(spu.shadow_tap, 0, n * sizeof spu.shadow_tap[0]);
        // For a disabled SPU the zeroed frames already count as complete. Otherwise render_batch
        // raises the count frame by frame.
        spu.shadow_tap_frame = (cnt & CNT_SPU_ENABLE) ? 0 : n;
    }
    if (cnt & CNT_SPU_ENABLE) {
        int run_voices = voice_stage_needed(nvoices);
        batch_peak = tap ? render_batch<true>(n, cnt, run_voices, nvoices)
                         : render_batch<false>(n, cnt, run_voices, nvoices);
        audio_trace_pcm(AUDIO_TRACE_TAP_VOICES,
                        run_voices ? &spu.voice_sum[0][0] : &s_voice_silence[0][0],
                        static_cast<int>(n));
    } else {
        // A disabled SPU renders silence and advances nothing.
        std::memset(spu.block, 0, n * sizeof spu.block[0]);
    }
    // Disabled frames count as rendered too, so this follows emulated time.
    spu.st.render_frames += n;
    // Peaks describe the mixer's own result, measured before the shadow mix and the overlay are
    // given the block.
    spu.st.last_peak = batch_peak;
    if (batch_peak > spu.st.peak) spu.st.peak = batch_peak;
    spu_shadow_process(&spu.block[0][0], static_cast<int>(n));
    if (spu.pcm_overlay) spu.pcm_overlay(&spu.block[0][0], n);
    audio_trace_pcm(AUDIO_TRACE_TAP_SPU_OUT, &spu.block[0][0], static_cast<int>(n));
    // Suppressed output is rendered in full and then not queued, so voices, ENDX and interrupts
    // behave the same whether or not anyone listens.
    if (output_enabled) queue_output(n);
}

extern "C" void spu_catch_up(void) {
    uint64_t now = psx_get_cycle_count();
    if (!spu.st.clock_valid) {
        spu.st.clock_valid = 1;
        uint32_t carry = spu.st.clock_carry;
        spu.st.clock_carry = 0;
        // A carry longer than the time elapsed would put the start before cycle 0 and wrap.
        if (now < carry) {
            spu.st.clock = now;
            return;
        }
        spu.st.clock = now - carry;
    } else if (now < spu.st.clock) {
        // Time went backwards (a state load or a reset): restart from here.
        spu.st.clock = now;
        return;
    }
    // Returns cheaply for the common access within one frame.
    if (now - spu.st.clock < SPU_CYCLES_PER_FRAME || spu.catching_up) return;
    spu.catching_up = 1;
    uint64_t frames = (now - spu.st.clock) / SPU_CYCLES_PER_FRAME;
    // The clock moves by whole frames only and the rest stays pending: from 0 to cycle 2000 is two
    // frames, the clock becomes 1536, and 464 cycles count towards the next. It is moved before
    // rendering, so code called from the mix sees the new time.
    spu.st.clock += frames * SPU_CYCLES_PER_FRAME;
    int output_enabled = !(spu.output_suppressed && spu.output_suppressed());
    while (frames > 0) {
        uint32_t n = frames > kBatch ? kBatch : static_cast<uint32_t>(frames);
        mix_batch(n, output_enabled);
        frames -= n;
    }
    spu.catching_up = 0;
}

// ---- Register window ------------------------------------------------------

static uint16_t spustat() {
    uint16_t cnt = spucnt();
    // The low six bits mirror SPUCNT and bit 7 repeats its bit 5. Bit 6 is the IRQ flag, and bit
    // 11 tells which half of the capture buffers is being written.
    uint16_t s = cnt & 0x3Fu;
    if (spu.st.irq_flag) s |= 1u << 6;
    if (cnt & (1u << 5)) s |= 1u << 7;
    if (spu.st.capture_pos & 0x200u) s |= 1u << 11;
    return s;
}

// Current volume as the console shows it: the sweep level while sweeping,
// else the fixed volume doubled.
static inline uint16_t current_volume(uint16_t reg, const SpuSweep &s) {
    return (reg & 0x8000u) ? static_cast<uint16_t>(s.level) : static_cast<uint16_t>(reg << 1);
}

static uint16_t reg_read(uint32_t index) {
    // Past the register file each voice has a left and right current volume: index 0x102 is voice
    // 1 left. The range check in spu_read ends at voice 23.
    if (index >= 0x100) {
        uint32_t v = (index - 0x100) >> 1, side = index & 1;
        return current_volume(spu.st.regs[v * 8 + side], spu.st.sweep_voice_env[2 * v + side]);
    }
    uint16_t stored = spu.st.regs[index];
    if (index < 0xC0) {
        uint32_t v = index >> 3, r = index & 7;
        if (r == V_VOL_L || r == V_VOL_R)
            return (stored & 0x8000u) ? static_cast<uint16_t>(spu.st.sweep_voice_env[2 * v + r].level) : stored;
        // Reads the live envelope, not the value last written to this register.
        if (r == V_ENV) return spu.st.voices[v].env_level;
        return stored;
    }
    switch (index) {
    case R_MAIN_VOL_L:
    case R_MAIN_VOL_R:
        return (stored & 0x8000u) ? static_cast<uint16_t>(spu.st.sweep_main_env[index - R_MAIN_VOL_L].level)
                                  : stored;
    case R_ENDX_LO: return static_cast<uint16_t>(spu.st.endx_latch);
    case R_ENDX_HI: return static_cast<uint16_t>((spu.st.endx_latch >> 16) & 0xFFu);
    case R_SPUSTAT: return spustat();
    case R_CUR_MAIN_L:
    case R_CUR_MAIN_R: {
        int side = static_cast<int>(index - R_CUR_MAIN_L);
        return current_volume(spu.st.regs[R_MAIN_VOL_L + side], spu.st.sweep_main_env[side]);
    }
    default: return stored;
    }
}

extern "C" uint32_t spu_read(uint32_t address) {
    spu_catch_up();
    if (address < kBase || address > 0x1F801E5Fu) return 0;
    return reg_read((address - kBase) >> 1);
}

static void transfer_port_write(uint16_t value) {
    // The IRQ address is compared with the address being written, before it moves on. A wrap at
    // the end of RAM continues at 0.
    irq_probe(spu.st.transfer_addr, 2);
    ram_store16(spu.st.transfer_addr, static_cast<int16_t>(value));
    spu.st.transfer_addr = (spu.st.transfer_addr + 2) & kRamMask;
}

extern "C" void spu_write(uint32_t address, uint32_t value32) {
    spu_catch_up();
    if (address < kBase || address > 0x1F801DFFu) return;
    uint16_t value = static_cast<uint16_t>(value32);
    audio_trace_event(1, address, value);
    uint32_t index = (address - kBase) >> 1;
    // Stored before the effects below run, because they read it back: key_on takes addresses from
    // the registers, and the IRQ probe needs the new target or enable bit.
    spu.st.regs[index] = value;
    if (index < 0xC0) {
        uint32_t v = index >> 3, r = index & 7;
        if (r == V_VOL_L || r == V_VOL_R) sweep_write(spu.st.sweep_voice_env[2 * v + r], value);
        else if (r == V_REPEAT) spu.st.voices[v].repeat_addr = (static_cast<uint32_t>(value) * 8) & 0x7FFF0u;
        return;
    }
    switch (index) {
    case R_MAIN_VOL_L:
    case R_MAIN_VOL_R: sweep_write(spu.st.sweep_main_env[index - R_MAIN_VOL_L], value); break;
    // Each half acts at once on its own 16 voices, so writing both halves starts two groups. Bits
    // above voice 23 are ignored by key_on.
    case R_KON_LO:
        spu.st.kon_latch = (spu.st.kon_latch & 0xFFFF0000u) | value;
        key_on(value);
        break;
    case R_KON_HI:
        spu.st.kon_latch = (spu.st.kon_latch & 0xFFFFu) | static_cast<uint32_t>(value) << 16;
        key_on(static_cast<uint32_t>(value) << 16);
        break;
    case R_KOFF_LO:
        spu.st.koff_latch = (spu.st.koff_latch & 0xFFFF0000u) | value;
        key_off(value);
        break;
    case R_KOFF_HI:
        spu.st.koff_latch = (spu.st.koff_latch & 0xFFFFu) | static_cast<uint32_t>(value) << 16;
        key_off(static_cast<uint32_t>(value) << 16);
        break;
    // Setting the base also restarts the reverb's origin there, even if the value is unchanged.
    case R_mBASE: spu.st.rev_cur = static_cast<uint32_t>(value) * 8; break;
    // A new target is compared at once with the current transfer address, so it can fire without a
    // further transfer.
    case R_IRQ_ADDR: irq_probe(spu.st.transfer_addr, 2); break;
    case R_XFER_ADDR:
        spu.st.transfer_addr = static_cast<uint32_t>(value) * 8;
        irq_probe(spu.st.transfer_addr, 2);
        break;
    case R_XFER_DATA: transfer_port_write(value); break;
    case R_SPUCNT:
        psx_devices_event_changed(PSX_DEV_EVT_SPU_SAMPLE);
        // Enabling checks the transfer address immediately. Writing the bit as 0 clears the flag,
        // which is how the guest acknowledges and allows the next interrupt.
        if (value & CNT_IRQ_ENABLE) spu_irq_check(spu.st.transfer_addr, 2);
        else spu.st.irq_flag = 0;
        break;
    default: break;
    }
}

extern "C" uint16_t spu_ctrl_read(void) { return spucnt(); }

// ---- DMA channel 4 --------------------------------------------------------

extern "C" void spu_dma_write(uint32_t word) {
    spu_catch_up();
    // Covers the four bytes of the word, which may touch two 8-byte units.
    irq_probe(spu.st.transfer_addr, 4);
    // A word that would straddle the end of sound RAM is dropped.
    if (spu.st.transfer_addr + 3 <= kRamMask) {
        spu.ram[spu.st.transfer_addr] = static_cast<uint8_t>(word);
        spu.ram[spu.st.transfer_addr + 1] = static_cast<uint8_t>(word >> 8);
        spu.ram[spu.st.transfer_addr + 2] = static_cast<uint8_t>(word >> 16);
        spu.ram[spu.st.transfer_addr + 3] = static_cast<uint8_t>(word >> 24);
    }
    // Advances even when the word was dropped: from 0x7FFFE the next address is 2.
    spu.st.transfer_addr = (spu.st.transfer_addr + 4) & kRamMask;
}

extern "C" uint32_t spu_dma_read(void) {
    spu_catch_up();
    irq_probe(spu.st.transfer_addr, 4);
    // Remains the result for a word that would straddle the end of sound RAM.
    uint32_t word = 0;
    if (spu.st.transfer_addr + 3 <= kRamMask)
        word = spu.ram[spu.st.transfer_addr] | spu.ram[spu.st.transfer_addr + 1] << 8 |
               spu.ram[spu.st.transfer_addr + 2] << 16 | static_cast<uint32_t>(spu.ram[spu.st.transfer_addr + 3]) << 24;
    spu.st.transfer_addr = (spu.st.transfer_addr + 4) & kRamMask;
    return word;
}

extern "C" int spu_dma_ready(void) { return 1; }

// Access through this pointer bypasses both the catch-up and the IRQ comparator, so the contents
// are those of the last rendered frame.
extern "C" uint8_t *spu_get_ram(void) { return spu.ram; }
extern "C" uint8_t *spu_get_ram_ptr(void) { return spu.ram; }
extern "C" uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

// ---- CD-audio input ring --------------------------------------------------

extern "C" void spu_cd_audio_push(const int16_t *frames, int n) {
    // Elapsed frames must take their samples from the old queue first; otherwise the new samples
    // would be heard too early.
    spu_catch_up();
    if (!frames || n <= 0) return;
    uint32_t count = static_cast<uint32_t>(n);
    if (count > SPU_CD_CAPACITY) {
        // Longer than the whole ring: only the newest frames can survive.
        spu.st.cd_overflow_frames += count - SPU_CD_CAPACITY;
        frames += 2 * static_cast<size_t>(count - SPU_CD_CAPACITY);
        count = SPU_CD_CAPACITY;
    }
    // The oldest frames make room by moving the read position on, so the delay cannot exceed the
    // ring's length.
    if (spu.st.cd_frame_count + count > SPU_CD_CAPACITY) {
        uint32_t excess = spu.st.cd_frame_count + count - SPU_CD_CAPACITY;
        spu.st.cd_overflow_frames += excess;
        spu.st.cd_read_pos = (spu.st.cd_read_pos + excess) % SPU_CD_CAPACITY;
        spu.st.cd_frame_count -= excess;
    }
    // Copies up to the end of the ring, then the rest from its start; the second copy has length 0
    // when nothing wraps.
    uint32_t first = SPU_CD_CAPACITY - spu.st.cd_write_pos;
    if (first > count) first = count;
    std::memcpy(spu.cd_ring[spu.st.cd_write_pos], frames, first * sizeof spu.cd_ring[0]);
    std::memcpy(spu.cd_ring[0], frames + 2 * static_cast<size_t>(first), (count - first) * sizeof spu.cd_ring[0]);
    spu.st.cd_write_pos = (spu.st.cd_write_pos + count) % SPU_CD_CAPACITY;
    spu.st.cd_frame_count += count;
    spu.st.cd_push_frames += count;
    audio_trace_pcm(AUDIO_TRACE_TAP_CD_IN, frames, static_cast<int>(count));
    audio_trace_event(7, static_cast<uint32_t>(psx_get_cycle_count()), spu.st.cd_frame_count);
}

extern "C" void spu_cd_audio_reset(void) {
    psx_zero_pages(spu.cd_ring, sizeof spu.cd_ring);
    spu.st.cd_read_pos = spu.st.cd_write_pos = spu.st.cd_frame_count = 0;
    spu.st.cd_push_frames = spu.st.cd_overflow_frames = spu.st.cd_underflow_frames = 0;
}

// The size depends on the queue's fill level. No push or catch-up may come between asking for it
// and writing the section, or the buffer no longer fits.
extern "C" uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * spu.st.cd_frame_count; }

extern "C" void spu_cd_snapshot_write(uint8_t *dst) {
    if (!dst) return;
    PsxSectionCursor c;
    psx_sec_writer(&c, dst, spu_cd_snapshot_bytes());
    psx_sec_w_u32(&c, spu.st.cd_frame_count);
    // Frames are written oldest first from the read position, so the section does not depend on
    // where they lay in the ring.
    for (uint32_t i = 0, pos = spu.st.cd_read_pos; i < spu.st.cd_frame_count; ++i) {
        psx_sec_w_u32(&c, static_cast<uint16_t>(spu.cd_ring[pos][0]) |
                              static_cast<uint32_t>(static_cast<uint16_t>(spu.cd_ring[pos][1])) << 16);
        pos = pos + 1 == SPU_CD_CAPACITY ? 0 : pos + 1;
    }
}

extern "C" int spu_cd_snapshot_validate(const uint8_t *src, uint32_t size) {
    if (!src || size < 4) return 0;
    const uint32_t count = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 |
                           static_cast<uint32_t>(src[2]) << 16 | static_cast<uint32_t>(src[3]) << 24;
    return count <= SPU_CD_CAPACITY && static_cast<uint64_t>(size) == 4 + 4 * static_cast<uint64_t>(count);
}

extern "C" int spu_cd_snapshot_read(const uint8_t *src, uint32_t size) {
    // Checked before anything is touched, so a refused section leaves the ring as it was.
    if (!spu_cd_snapshot_validate(src, size)) return 0;
    PsxSectionCursor c;
    psx_sec_reader(&c, src, size);
    uint32_t count = 0;
    psx_sec_r_u32(&c, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = 0;
        psx_sec_r_u32(&c, &w);
        spu.cd_ring[i][0] = static_cast<int16_t>(w & 0xFFFFu);
        spu.cd_ring[i][1] = static_cast<int16_t>(w >> 16);
    }
    spu.st.cd_read_pos = 0;
    spu.st.cd_frame_count = count;
    // A full ring gives write position 0, which equals the read position; the count is what tells
    // full from empty.
    spu.st.cd_write_pos = count % SPU_CD_CAPACITY;
    return 1;
}

// ---- Output ring ----------------------------------------------------------

extern "C" void spu_set_output_gate(SpuOutputGate gate) { spu.output_suppressed = gate; }
extern "C" void spu_set_pcm_overlay(SpuPcmOverlay overlay) { spu.pcm_overlay = overlay; }
extern "C" uint32_t spu_output_available(void) { return spu.out_count; }

extern "C" uint32_t spu_output_pop(int16_t *dst, uint32_t n) {
    uint32_t k = n < spu.out_count ? n : spu.out_count;
    if (!dst) return 0;
    for (uint32_t i = 0; i < k; ++i) {
        const int16_t *f = spu.out[(spu.out_head + i) & kOutMask];
        dst[2 * i] = f[0];
        dst[2 * i + 1] = f[1];
    }
    spu.out_head = (spu.out_head + k) & kOutMask;
    spu.out_count -= k;
    return k;
}

extern "C" void spu_output_drop(uint32_t n) {
    uint32_t k = n < spu.out_count ? n : spu.out_count;
    spu.out_head = (spu.out_head + k) & kOutMask;
    spu.out_count -= k;
}

extern "C" void spu_output_flush(void) {
    spu.out_head = 0;
    spu.out_count = 0;
}

extern "C" uint64_t spu_output_overflow_drops(void) { return spu.out_drops; }

// ---- Sample banks and private voices --------------------------------------

static bool bank_has_data(unsigned id) { return id >= 1 && id <= 31 && spu.sample_banks[id].data; }

static void free_sample_banks() {
    // Voices may still name a freed bank. fetch_block finds its data null and substitutes the
    // silent block.
    for (SampleBank &b : spu.sample_banks) {
        std::free(b.data);
        b = SampleBank{};
    }
}

extern "C" int spu_register_sample_bank(unsigned id, const void *data, unsigned length) {
    // Id 0 is kept for sound RAM. Whole 16-byte blocks are required, and the size limit keeps
    // offsets within the addresses a voice can hold.
    if (id < 1 || id > 31 || !data || length == 0 || length > SPU_RAM_BYTES || length % 16 != 0) return 0;
    SampleBank &b = spu.sample_banks[id];
    // An id keeps its first data until the next reset.
    if (b.data) return b.length == length && std::memcmp(b.data, data, length) == 0 ? 1 : 0;
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(length));
    if (!copy) return 0;
    // The copy makes the bank independent of the caller's buffer.
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

extern "C" uint32_t spu_sample_bank_epoch(void) { return spu.sample_bank_epoch; }

extern "C" int spu_bind_next_voice_bank(unsigned voice, unsigned bank) {
    // Bank 0 is accepted without data, since it returns the voice to sound RAM. A playing note is
    // not affected.
    if (voice > 23 || bank > 31 || (bank != 0 && !bank_has_data(bank))) return 0;
    spu.st.voices[voice].next_bank = static_cast<int32_t>(bank);
    return 1;
}

// The volume sweeps follow a write of the register, as for a guest voice.
static void private_volume_write(unsigned k, uint16_t left, uint16_t right) {
    uint16_t *r = spu.st.private_regs[k];
    r[V_VOL_L] = left;
    r[V_VOL_R] = right;
    const int v = kGuestVoices + static_cast<int>(k);
    sweep_write(spu.st.sweep_voice_env[2 * v], left);
    sweep_write(spu.st.sweep_voice_env[2 * v + 1], right);
}

extern "C" int spu_private_voice_play(unsigned k, unsigned bank, const SpuPrivateVoiceParams *params,
                                      unsigned mode) {
    if (k > 23 || !bank_has_data(bank) || !params || mode > 3) return 0;
    // Renders the time before this call with the voice's old state, so the new sound begins at the
    // current frame.
    spu_catch_up();
    spu.st.private_enabled = 1;
    // The order must match the V_ indices, because voice_regs hands this array to the code written
    // for the guest's registers.
    const uint16_t regs[8] = {params->vol_l,   params->vol_r,   params->pitch, params->start,
                              params->adsr_lo, params->adsr_hi, params->env,   params->repeat};
    std::memcpy(spu.st.private_regs[k], regs, sizeof regs);
    spu.st.private_modes[k] = static_cast<uint8_t>(mode);
    const int v = kGuestVoices + static_cast<int>(k);
    SpuVoice &vc = spu.st.voices[v];
    vc = SpuVoice{};
    vc.bank = static_cast<int32_t>(bank);
    vc.active = 1;
    vc.sample_index = 28;
    vc.cur_addr = (static_cast<uint32_t>(params->start) * 8) & 0x7FFF0u;
    vc.repeat_addr = (static_cast<uint32_t>(params->repeat) * 8) & 0x7FFF0u;
    vc.env_phase = PHASE_ATTACK;
    vc.env_level = 0;
    // Sweeps start from 0 for each private note, whereas a guest key on leaves the volume levels
    // as they are. The volume write that follows then sets a fixed volume or begins a sweep from
    // 0.
    spu.st.sweep_voice_env[2 * v] = SpuSweep{};
    spu.st.sweep_voice_env[2 * v + 1] = SpuSweep{};
    private_volume_write(k, params->vol_l, params->vol_r);
    ++spu.st.key_on_count;
    spu_event_record(SPU_EVENT_KEY_ON, v, vc.cur_addr);
    return 1;
}

extern "C" void spu_private_voice_stop(unsigned mask) {
    spu_catch_up();
    for (int k = 0; k < kGuestVoices; ++k) {
        SpuVoice &vc = spu.st.voices[kGuestVoices + k];
        if (!(mask & (1u << k)) || !vc.active) continue;
        spu_event_record(SPU_EVENT_KEY_OFF, kGuestVoices + k, vc.cur_addr);
        // Stopping means releasing: the voice fades at its release rate and stays active until the
        // envelope reaches 0.
        vc.env_phase = PHASE_RELEASE;
        vc.env_counter = 0;
    }
}

extern "C" int spu_private_voice_volume(unsigned k, int left, int right) {
    if (k > 23) return 0;
    spu_catch_up();
    private_volume_write(k, static_cast<uint16_t>(left), static_cast<uint16_t>(right));
    return 1;
}

extern "C" uint32_t spu_private_voice_active(void) {
    // No catch-up takes place, so a voice that ended since the last rendered frame is still
    // reported.
    uint32_t mask = 0;
    for (int k = 0; k < kGuestVoices; ++k)
        if (spu.st.voices[kGuestVoices + k].active) mask |= 1u << k;
    return mask;
}

// ---- Save-state section ---------------------------------------------------
// One walk over the fields serves both directions. The reader fills a copy
// of the state that is checked whole before it replaces the live one.

namespace {

constexpr uint32_t kSecRegs = 512;
// 20 bytes of addresses and banks, 62 of samples, 20 of position, history and envelope, and 12 for
// two sweeps. A field added to sec_voice must be added here and to the totals below.
constexpr uint32_t kSecVoice = 114;
constexpr uint32_t kSecGuestEnd = kSecRegs + kGuestVoices * kSecVoice; // 3248
// 3248 plus 64 bytes of global state.
constexpr uint32_t kSecBase = 3312;        // without private voices or frame position
// Adds 24 times 131 bytes: 16 of registers, 1 of mode and 114 of voice.
constexpr uint32_t kSecBasePrivate = 6456; // with private voices

// Takes references it does not modify, so that the templates below can be written once for saving
// and loading.
struct SecWriter {
    PsxSectionCursor c;
    void u8(uint8_t &v) { psx_sec_w_u8(&c, v); }
    void u16(uint16_t &v) { psx_sec_w_u16(&c, v); }
    void i16(int16_t &v) { psx_sec_w_u16(&c, static_cast<uint16_t>(v)); }
    void u32(uint32_t &v) { psx_sec_w_u32(&c, v); }
    void i32(int32_t &v) { psx_sec_w_u32(&c, static_cast<uint32_t>(v)); }
};

struct SecReader {
    PsxSectionCursor c;
    void u8(uint8_t &v) { psx_sec_r_u8(&c, &v); }
    void u16(uint16_t &v) { psx_sec_r_u16(&c, &v); }
    void i16(int16_t &v) {
        uint16_t w = 0;
        // A failed read leaves the field as it was; decode_section rejects the whole section
        // afterwards through the cursor's failed state.
        if (psx_sec_r_u16(&c, &w)) v = static_cast<int16_t>(w);
    }
    void u32(uint32_t &v) { psx_sec_r_u32(&c, &v); }
    void i32(int32_t &v) {
        uint32_t w = 0;
        if (psx_sec_r_u32(&c, &w)) v = static_cast<int32_t>(w);
    }
};

template <class IO> void sec_sweep(IO &io, SpuSweep &s) {
    io.i16(s.level);
    io.i32(s.counter);
}

template <class IO> void sec_voice(IO &io, SpuState &st, int v) {
    SpuVoice &vc = st.voices[v];
    io.i32(vc.active);
    io.u32(vc.cur_addr);
    io.u32(vc.repeat_addr);
    io.i32(vc.bank);
    io.i32(vc.next_bank);
    for (int i = 0; i < 28; ++i) io.i16(vc.pcm[3 + i]); // the current block
    for (int i = 0; i < 3; ++i) io.i16(vc.pcm[i]);      // the previous block's tail
    io.i32(vc.sample_index);
    io.u32(vc.pitch_counter);
    io.i16(vc.adpcm_new);
    io.i16(vc.adpcm_old);
    io.u8(vc.block_flags);
    io.u16(vc.env_level);
    io.i32(vc.env_counter);
    io.u8(vc.env_phase);
    sec_sweep(io, st.sweep_voice_env[2 * v]);
    sec_sweep(io, st.sweep_voice_env[2 * v + 1]);
}

// Everything but the trailing frame position, for a section with or
// without the private voices.
template <class IO> void sec_fields(IO &io, SpuState &st, bool with_private) {
    // The order of these calls is the stored layout. Fields not visited, such as the CD queue's
    // positions and the render counters, are not part of the section and keep their live values on
    // a load.
    for (uint16_t &r : st.regs) io.u16(r);
    for (int v = 0; v < kGuestVoices; ++v) sec_voice(io, st, v);
    io.u32(st.transfer_addr);
    io.u32(st.key_on_count);
    io.u32(st.endx_latch);
    io.u32(st.kon_latch);
    io.u32(st.koff_latch);
    io.u8(st.irq_flag);
    io.u16(st.noise_lfsr);
    io.i32(st.noise_timer);
    io.u32(st.rev_cur);
    io.u8(st.rev_phase);
    io.i32(st.rev_in_hold_l);
    io.i32(st.rev_in_hold_r);
    io.i32(st.rev_out_l);
    io.i32(st.rev_out_r);
    io.u32(st.capture_pos);
    sec_sweep(io, st.sweep_main_env[0]);
    sec_sweep(io, st.sweep_main_env[1]);
    if (!with_private) return;
    for (int k = 0; k < kGuestVoices; ++k) {
        for (uint16_t &r : st.private_regs[k]) io.u16(r);
        io.u8(st.private_modes[k]);
        sec_voice(io, st, kGuestVoices + k);
    }
}

bool counter_valid(int32_t c) { return c >= 0 && c <= 0xFFFF; }

// Every field the mixer later uses as an index, an address or a step
// counter; a value no run could produce is refused.
bool sec_voice_valid(const SpuState &st, int v) {
    const SpuVoice &vc = st.voices[v];
    // A sample index of 28 is legal and means that a fetch is due. Anything above would place the
    // interpolation window beyond the end of pcm.
    return (vc.active == 0 || vc.active == 1) && vc.cur_addr <= kRamMask && vc.repeat_addr <= kRamMask &&
           vc.bank >= 0 && vc.bank <= 31 && vc.next_bank >= 0 && vc.next_bank <= 31 && vc.sample_index >= 0 &&
           vc.sample_index <= 28 && vc.pitch_counter <= 0xFFFF && vc.env_level <= 0x7FFF &&
           counter_valid(vc.env_counter) && vc.env_phase <= PHASE_RELEASE &&
           counter_valid(st.sweep_voice_env[2 * v].counter) && counter_valid(st.sweep_voice_env[2 * v + 1].counter);
}

bool within(int32_t v, int32_t bound) { return v >= -bound && v <= bound; }

bool sec_state_valid(const SpuState &st, bool with_private) {
    const int nvoices = with_private ? kAllVoices : kGuestVoices;
    for (int v = 0; v < nvoices; ++v)
        if (!sec_voice_valid(st, v)) return false;
    if (with_private)
        for (uint8_t m : st.private_modes)
            if (m > 3) return false;
    // The bounds follow from the mixer: held sends are sums of up to 48 voices and CD audio, about
    // 1.6 million and so below 1 << 22. Adding two of them cannot overflow.
    return st.transfer_addr <= kRamMask && st.irq_flag <= 1 && within(st.noise_timer, 0x20000) &&
           st.rev_cur <= 0x7FFFEu && (st.rev_cur & 1u) == 0 && st.rev_phase <= 1 &&
           within(st.rev_in_hold_l, 1 << 22) && within(st.rev_in_hold_r, 1 << 22) && within(st.rev_out_l, 0x8000) &&
           within(st.rev_out_r, 0x8000) && st.capture_pos <= 0x3FEu && (st.capture_pos & 1u) == 0 &&
           counter_valid(st.sweep_main_env[0].counter) && counter_valid(st.sweep_main_env[1].counter);
}


} // namespace

extern "C" uint32_t spu_snapshot_bytes(void) {
    return spu.st.private_enabled ? SPU_SNAPSHOT_BYTES_PRIVATE : SPU_SNAPSHOT_BYTES;
}

extern "C" int spu_snapshot_len_ok(int n) {
    // Clearing bit 2 accepts a length with or without the trailing four-byte frame position: 3316
    // becomes 3312 and 6460 becomes 6456, while 3312 and 6456 stay as they are.
    const int base = n & ~4;
    return base == static_cast<int>(kSecBase) || base == static_cast<int>(kSecBasePrivate);
}

extern "C" void spu_snapshot_write(uint8_t *dst) {
    spu_catch_up();
    if (!dst) return;
    SecWriter w;
    psx_sec_writer(&w.c, dst, spu_snapshot_bytes());
    // The walk needs a modifiable state, so it runs over a copy.
    spu.section_scratch = spu.st;
    sec_fields(w, spu.section_scratch, spu.st.private_enabled != 0);
    const uint64_t now = psx_get_cycle_count();
    // After the catch-up this is less than one frame's cycles, the part of a frame not yet
    // rendered.
    psx_sec_w_u32(&w.c, static_cast<uint32_t>(now - spu.st.clock));
}

// Decodes a section into next (a copy of the live state); 1 when it is
// whole and valid.
static int decode_section(SpuState &next, const uint8_t *src, uint32_t size, uint32_t *elapsed_out) {
    const uint32_t base = size & ~4u;
    if ((base != kSecBase && base != kSecBasePrivate) || !src) return 0;
    const bool with_private = base == kSecBasePrivate;
    // Starts from the live state so that fields outside the section survive the replacement.
    next = spu.st;
    if (!with_private) {
        // A section without private voices stops them all.
        std::memset(next.private_regs, 0, sizeof next.private_regs);
        std::memset(next.private_modes, 0, sizeof next.private_modes);
        for (int v = kGuestVoices; v < kAllVoices; ++v) {
            next.voices[v] = SpuVoice{};
            next.sweep_voice_env[2 * v] = SpuSweep{};
            next.sweep_voice_env[2 * v + 1] = SpuSweep{};
        }
    }
    next.private_enabled = with_private ? 1 : 0;
    SecReader r;
    psx_sec_reader(&r.c, src, size);
    sec_fields(r, next, with_private);
    uint32_t elapsed = 0;
    if (size != base) psx_sec_r_u32(&r.c, &elapsed);
    // Demands that no read failed, that no bytes are left over and that the values are in range.
    // The live state is untouched up to this point.
    if (r.c.failed || psx_sec_remaining(&r.c) != 0 || !sec_state_valid(next, with_private)) return 0;
    *elapsed_out = elapsed;
    return 1;
}

extern "C" int spu_snapshot_validate(const uint8_t *src, uint32_t size) {
    uint32_t elapsed = 0;
    return decode_section(spu.section_scratch, src, size, &elapsed);
}

extern "C" int spu_snapshot_read(const uint8_t *src, uint32_t size) {
    SpuState &next = spu.section_scratch;
    uint32_t elapsed = 0;
    if (!decode_section(next, src, size, &elapsed)) return 0;

    // The part of an output frame in progress at save time is kept.
    const uint64_t now = psx_get_cycle_count();
    const uint32_t partial = elapsed % SPU_CYCLES_PER_FRAME;
    // Sets the clock back by the saved part of a frame: with 464 cycles pending at cycle 10000 it
    // becomes 9536, and the next frame is due 304 cycles later. The comparison prevents a wrap
    // near cycle 0.
    next.clock = now < partial ? now : now - partial;
    next.clock_carry = 0;
    next.clock_valid = 1;
    spu.st = next;
    psx_devices_event_changed(PSX_DEV_EVT_SPU_SAMPLE);
    // Frames still queued belong to the time before the load and are discarded.
    spu.out_head = 0;
    spu.out_count = 0;
    return 1;
}

extern "C" void spu_snapshot_part_digests(uint32_t out[3]) {
    if (!out) return;
    const uint32_t n = spu_snapshot_bytes();
    // Writing the snapshot catches up first, so asking for digests can render frames.
    spu_snapshot_write(spu.digest_scratch);
    // Separate checksums for the registers, the guest voices and the remainder show which part
    // differs when two runs diverge.
    out[0] = crc32_compute(spu.digest_scratch, kSecRegs);
    out[1] = crc32_compute(spu.digest_scratch + kSecRegs, kSecGuestEnd - kSecRegs);
    out[2] = crc32_compute(spu.digest_scratch + kSecGuestEnd, n - kSecGuestEnd);
}

// ---- Diagnostics ----------------------------------------------------------

static uint32_t active_guest_mask() {
    uint32_t m = 0;
    for (int v = 0; v < kGuestVoices; ++v)
        if (spu.st.voices[v].active) m |= 1u << v;
    return m;
}

// A sweeping volume's level halved, or a fixed volume's 15 bits
// sign-extended.
static int16_t main_volume_now(int side) {
    const uint16_t reg = spu.st.regs[R_MAIN_VOL_L + side];
    if (reg & 0x8000u) return static_cast<int16_t>(spu.st.sweep_main_env[side].level >> 1);
    return static_cast<int16_t>(static_cast<int16_t>(reg << 1) >> 1);
}

extern "C" void spu_debug_info(SpuDebugInfo *dst) {
    if (!dst) return;
    // Values are those of the last rendered frame, because reading them must not advance the
    // mixer.
    std::memset(dst, 0, sizeof *dst);
    dst->spucnt = spucnt();
    dst->active_mask = active_guest_mask();
    dst->main_vol_l = main_volume_now(0);
    dst->main_vol_r = main_volume_now(1);
    dst->cd_vol_l = static_cast<int16_t>(spu.st.regs[R_CD_VOL_L]);
    dst->cd_vol_r = static_cast<int16_t>(spu.st.regs[R_CD_VOL_R]);
    dst->key_on_count = spu.st.key_on_count;
    dst->render_frames = spu.st.render_frames;
    dst->nonzero_frames = spu.st.nonzero_frames;
    dst->last_peak = static_cast<uint32_t>(spu.st.last_peak);
    dst->peak = static_cast<uint32_t>(spu.st.peak);
    dst->cd_frame_count = spu.st.cd_frame_count;
    dst->cd_push_frames = spu.st.cd_push_frames;
    dst->cd_overflow_frames = spu.st.cd_overflow_frames;
    dst->cd_underflow_frames = spu.st.cd_underflow_frames;
}

static uint32_t reg_pair(int lo) { return spu.st.regs[lo] | static_cast<uint32_t>(spu.st.regs[lo + 1]) << 16; }

extern "C" void spu_get_global_state(SpuGlobalDebug *dst) {
    if (!dst) return;
    std::memset(dst, 0, sizeof *dst);
    dst->spucnt = spucnt();
    dst->main_vol_l_reg = spu.st.regs[R_MAIN_VOL_L];
    dst->main_vol_r_reg = spu.st.regs[R_MAIN_VOL_R];
    dst->kon_latch = spu.st.kon_latch & 0xFFFFFFu;
    dst->koff_latch = spu.st.koff_latch & 0xFFFFFFu;
    dst->pmon = reg_pair(R_PMON_LO);
    dst->non = reg_pair(R_NON_LO);
    dst->eon = reg_pair(R_EON_LO);
    dst->endx_latch = spu.st.endx_latch & 0xFFFFFFu;
    dst->active_mask = active_guest_mask();
    dst->irq_state = spu.st.irq_flag | static_cast<uint32_t>((spucnt() >> 7) & 1u) << 16;
    dst->irq_address = static_cast<uint32_t>(spu.st.regs[R_IRQ_ADDR]) * 8;
    dst->reverb_base = rev_base();
    dst->rev_cur = spu.st.rev_cur;
    dst->capture_pos = spu.st.capture_pos;
    dst->noise_lfsr = spu.st.noise_lfsr;
    for (int v = 0; v < kGuestVoices; ++v) {
        if (spu.st.regs[v * 8 + V_VOL_L] & 0x8000u) dst->sweep_l_mask |= 1u << v;
        if (spu.st.regs[v * 8 + V_VOL_R] & 0x8000u) dst->sweep_r_mask |= 1u << v;
    }
    dst->main_sweep = ((spu.st.regs[R_MAIN_VOL_L] >> 15) & 1u) | ((spu.st.regs[R_MAIN_VOL_R] >> 15) & 1u) << 1;
}

extern "C" SpuVoiceDebug *spu_get_voice_state(unsigned voice, SpuVoiceDebug *dst) {
    if (!dst) return nullptr;
    std::memset(dst, 0, sizeof *dst);
    // Private voices and out-of-range numbers give a zeroed record, not an error.
    if (voice >= static_cast<unsigned>(kGuestVoices)) return dst;
    const int v = static_cast<int>(voice);
    const SpuVoice &vc = spu.st.voices[v];
    const uint16_t *r = &spu.st.regs[v * 8];
    dst->active = vc.active;
    dst->vol_l = r[V_VOL_L];
    dst->vol_r = r[V_VOL_R];
    dst->pitch = r[V_PITCH];
    dst->start = r[V_START];
    dst->adsr_lo = r[V_ADSR_LO];
    dst->adsr_hi = r[V_ADSR_HI];
    dst->repeat = r[V_REPEAT];
    dst->cur_addr = vc.cur_addr;
    dst->repeat_addr = vc.repeat_addr;
    // Index 5 with flags 3 reads as 0x0503.
    dst->index_flags = static_cast<uint16_t>(vc.sample_index << 8 | vc.block_flags);
    dst->env_pitch = static_cast<uint32_t>(vc.env_level) << 16 | (vc.pitch_counter & 0xFFFFu);
    dst->env_phase = vc.env_phase;
    dst->cur_vol_l = static_cast<int16_t>(current_volume(r[V_VOL_L], spu.st.sweep_voice_env[2 * v]));
    dst->cur_vol_r = static_cast<int16_t>(current_volume(r[V_VOL_R], spu.st.sweep_voice_env[2 * v + 1]));
    return dst;
}

extern "C" unsigned spu_ram_peek(unsigned address, void *dst, unsigned length) {
    if (!dst || address > kRamMask) return 0;
    // A request crossing the end of sound RAM is shortened, not wrapped; the return value tells
    // how much was copied.
    unsigned k = length < SPU_RAM_BYTES - address ? length : SPU_RAM_BYTES - address;
    std::memcpy(dst, spu.ram + address, k);
    return k;
}

extern "C" SpuShadowTapFrame *spu_shadow_tap_buffer(void) { return spu.shadow_tap; }
extern "C" uint32_t spu_shadow_tap_count(void) { return spu.shadow_tap_frame; }

// ---- Reset ----------------------------------------------------------------

extern "C" void spu_init(void) {
    // Sample banks are the host's and do not survive a reset; the epoch
    // tells a caller to register them again.
    if (++spu.sample_bank_epoch == 0) spu.sample_bank_epoch = 1;
    free_sample_banks();
    // Drops voices, pending bank bindings and the clock together. With clock_valid at 0, the next
    // catch-up begins at the cycle it is called in.
    spu.st = kSpuPowerOn;
    psx_devices_event_changed(PSX_DEV_EVT_SPU_SAMPLE);
    std::memset(spu.ram, 0, sizeof spu.ram);
    spu_event_reset();
    spu_cd_audio_reset();
    spu.shadow_tap_frame = 0;
    spu_shadow_reset();
    // The output ring starts empty, with no overflow counted against it.
    spu.out_head = 0;
    spu.out_count = 0;
    spu.out_drops = 0;
}
