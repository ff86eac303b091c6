/* The rollback self-check: while the game runs, every so often it saves a
 * snapshot at a basic-block edge, records a window of frames (the pads
 * applied and the per-part digests), reloads the snapshot and replays the
 * recorded pads three times over, comparing the digests frame by frame.
 * Each window ends in one verdict line on standard error. Off unless
 * PSX_RB_SELFCHECK asks; it needs the HLE scheduler and switches itself
 * off for good once netplay is active.
 *
 * Callers: the session binds it (psx_selfcheck_init) once the CPU context
 * exists; it then installs its poll into the interrupt check's table
 * (core/check_polls.h) and its record into the netplay seam, so that with
 * it off the machine pays nothing. The host's VBlank ends every frame with
 * psx_selfcheck_finish_frame and performs the reload deferred to after
 * the present (psx_selfcheck_flush_load). Emulation thread only. */
#ifndef PSX_SELFCHECK_H
#define PSX_SELFCHECK_H

#include <stddef.h>
#include <stdint.h>

#include "netplay/psx_net_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_SELFCHECK_MAX_SPAN 120u
#define PSX_SELFCHECK_PORTS_PADS 8
/* Digests of one frame: the core record (cpu, clk, tim, ram, dirty, mod,
 * total), then av, aux, cd, spad, dma, then the five serial-port parts. */
#define PSX_SELFCHECK_DIGESTS 17

/* What the check asks of the machine; the default table reaches the real
 * one, tests install a fake machine. Every member is set. */
typedef struct PsxSelfcheckPorts {
    int (*hle_scheduler)(void);
    int (*idle_skip_on)(void);
    void (*idle_skip_off)(void);
    int (*netplay_active)(void);
    int (*game_started)(void);
    int (*display_depth24)(void);
    int (*savestate_pending)(void);
    void (*overlay_freeze)(int on);
    int (*overlay_frozen)(void);
    int (*overlay_modules)(void);
    int (*dispatchable)(uint32_t pc);
    uint32_t (*last_check_pc)(void);
    uint32_t (*compiled_resume_pc)(void);
    uint32_t (*ram_bytes)(void);
    int (*save)(struct CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **out, size_t *len);
    int (*load)(const uint8_t *data, size_t len, uint32_t bios, uint32_t entry, struct CPUState *cpu);
    void (*digest)(const struct CPUState *cpu, uint32_t out[PSX_SELFCHECK_DIGESTS]);
    uint64_t (*digest_unavailable)(void);
    uint64_t (*cycle_count)(void);
    uint32_t (*cycles_since_vblank)(void);
    uint64_t (*host_frame)(void);
    /* After a load: resynchronise the clocks, put back cycles since
     * VBlank and the host frame, and tell the devices and the front end. */
    void (*after_load)(struct CPUState *cpu, uint32_t csv, uint64_t host_frame);
    void (*apply_pad)(int port, const PsxNetPad *pad);
    void (*top_level_resume_clear)(void);
    /* Resumes the guest at pc; inside the scheduler's run it does not
     * return. */
    void (*resume_at)(uint32_t pc);
    /* The machine's counters of the ambient line, from " dirty_resume="
     * on, without the line end. */
    void (*ambient)(char *text, size_t size);
} PsxSelfcheckPorts;

/* Installs a table (null: the real machine's); takes effect at the next
 * init. */
void psx_selfcheck_set_ports(const PsxSelfcheckPorts *ports);
/* The host's front end, told after the real machine reloaded a snapshot
 * (movie timelines, the audio resync, the renderers' stage); the host
 * installs it with its save-state hooks; null: nobody is told. */
void psx_selfcheck_set_snapshot_loaded_hook(void (*hook)(void));

void psx_selfcheck_init(struct CPUState *cpu, uint32_t bios, uint32_t entry);
void psx_selfcheck_poll(struct CPUState *cpu, uint32_t pc);
/* netplay: a frame the check must not arm on (the host passes 1 while
 * more pads are asked for than the ports hold). */
void psx_selfcheck_finish_frame(int netplay);
void psx_selfcheck_flush_load(void);
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type);
/* Non-zero when it set *word to the mashed input. */
int psx_selfcheck_mash_override(uint16_t *word);
int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);
int psx_selfcheck_input_locked(void);

/* Tests: the phase (0 off .. 5 replaying) and the windows passed and
 * failed. */
int psx_selfcheck_phase(void);
void psx_selfcheck_results(uint32_t *passed, uint32_t *failed);

#ifdef __cplusplus
}
#endif

#endif
