/* The widescreen engine's site hooks of the fallback interpreter: per
 * executed instruction, the site lookups and cull evaluators asked in
 * their fixed order (first that answers wins), and the automatic
 * screen-cull detection with its per-pc cache. Installed into the
 * interpreter (InterpSiteHooks) only while some site or automatic
 * detection is configured and the configuration can widen; every setter
 * that changes either calls ws_site_hooks_refresh. */
#ifndef PSX_WS_SITE_HOOKS_H
#define PSX_WS_SITE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The interpreter's record of site hooks: what it asks per executed
 * instruction while one is installed. The operands are those the
 * instruction reads. */
typedef struct InterpSiteHooks {
    /* An ALU or compare instruction: 1 with the destination's value. */
    int (*alu)(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *value);
    /* A conditional branch: the decision, given the native one. */
    int (*branch)(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, int taken);
    /* LW: the value the register gets. */
    uint32_t (*load_word)(uint32_t pc, uint32_t word, uint32_t value);
    /* SH: the value stored. */
    uint32_t (*store_half)(uint32_t pc, uint32_t word, uint32_t value);
    /* Whether one of the above may answer the word at pc: such an
     * instruction is left out of pre-decoded blocks, which never ask. */
    int (*candidate)(uint32_t pc, uint32_t word);
} InterpSiteHooks;

/* What the hooks ask of the interpreter, installed by guest execution at
 * start-up: installing or removing the hooks, the ones installed now, a
 * guest code word and the code generation (bumped whenever code is
 * forgotten). Until then there is no interpreter to hook: nothing is
 * installed and every word reads 0. Every member must be set; null puts
 * the stand-ins back. */
typedef struct WsInterpSeam {
    void (*set_site_hooks)(const struct InterpSiteHooks *hooks);
    const struct InterpSiteHooks *(*site_hooks)(void);
    uint32_t (*fetch_word)(uint32_t pc);
    uint32_t (*code_generation)(void);
} WsInterpSeam;
void ws_site_hooks_set_interp(const WsInterpSeam *seam);

/* Installs or removes the hooks as the configuration now asks. */
void ws_site_hooks_refresh(void);
/* Empties the automatic detection's cache. */
void ws_site_hooks_forget_detection(void);

/* 1 when the guest words from pc - 508 to pc + 512 hold a screen-width and
 * a screen-height compare; cached per pc (8192 entries keyed by the pc,
 * the interpreter's code generation and the word at pc). */
int ws_cull_site(uint32_t pc);

/* The consultations, as the interpreter makes them (see InterpSiteHooks). */
int ws_site_alu(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *value);
int ws_site_branch(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, int taken);
uint32_t ws_site_load_word(uint32_t pc, uint32_t word, uint32_t value);
uint32_t ws_site_store_half(uint32_t pc, uint32_t word, uint32_t value);
int ws_site_candidate(uint32_t pc, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
