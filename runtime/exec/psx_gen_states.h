/* The credit states a generated routine's quiet state may hold
 * (psx_generated.h): their encoding, in one place for the routines'
 * helpers, the generator that names them and the overlay prelude that
 * restates them as text. Plain C99 (gcc and tcc). */
#ifndef PSX_GEN_STATES_H
#define PSX_GEN_STATES_H

#include "core/psx_loads.h"

/* A quiet state that also says a load's credit runs: k (1 to 255) steps
 * left on register r, none about to start, everything else as the quiet
 * state of a site says. Only the helpers that were told to expect it
 * (a known r and k) make use of it; to every other it is no quiet state. */
#define PSX_GEN_CREDIT 0x80000000u
#define PSX_GEN_CREDIT_ON(r, k) (PSX_GEN_CREDIT | (uint32_t)(r) << 8 | (uint32_t)(k))
/* The state right after a load of register r timed on the RAM road
 * (psx_gen_lw_at telling it was timed): its credit of PSX_LD_CLASS_RAM
 * about to start with none running (index 0), whatever state it was made
 * under (that timing leaves the index, the pending load and its credit so;
 * the helpers told to expect it look at the credit of index 0 and the
 * batch themselves). */
#define PSX_GEN_PENDING_ON(r) (PSX_GEN_CREDIT | 0x10000u | (uint32_t)(r) << 8)
/* The state right after the step of a lone instruction that follows such
 * a load (psx_gen_insn_loaded): the load's credit of PSX_LD_CLASS_RAM
 * running on r (the index), none about to start, as PSX_GEN_CREDIT_ON(r,
 * PSX_LD_CLASS_RAM) says, but for the marks of the load that step landed
 * (the previous target r, the sink's credit as it was), which the next
 * step sets. psx_gen_run_on, told to expect it, sets those marks itself;
 * psx_gen_load_run_at takes it as the credit state it is, its road setting
 * them anyway. */
#define PSX_GEN_STEPPED 0x20000u
#define PSX_GEN_STEPPED_ON(r) (PSX_GEN_CREDIT | PSX_GEN_STEPPED | (uint32_t)(r) << 8 | PSX_LD_CLASS_RAM)

/* A plain quiet state that names no site (site numbers stay far below
 * it): no credit running or about to start, as a site's state says, but no
 * site takes it for its own (psx_gen_run_at treats it as naming another).
 * What a wait leaves that ate all of a credit state's credit. */
#define PSX_GEN_PLAIN 0x7FFFFFFFu

#endif
