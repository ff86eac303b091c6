/* The mutable globals that stay global names, each with the reason it
 * cannot live in its module's record. Each module keeps the rest of its
 * state in one record it owns; a name belongs here only when generated
 * code reads or writes it by name, a signal handler touches it, or a hot
 * path measurably needs a direct load (the commit that kept it gives the
 * figure). Sections are per folder; the declarations stay in the module's
 * own header, this file lists them. */
#ifndef PSX_GLOBALS_KEPT_H
#define PSX_GLOBALS_KEPT_H

/* --- gte ---
 * g_pgxp_active (gte/pgxp.h): tested by the interpreter before every
 * instruction and when it opens a pre-decoded block; reading it through
 * the out-of-line pgxp_active() instead raised the interpreter from 28.9
 * to 29.1 host instructions per guest instruction (guest-ir).
 * pgxp_detail::g_pgxp (gte/pgxp_internal.h): the precise-geometry layer's
 * one record, shared by the layer's four sources only (state, GTE side,
 * CPU side, lookups). The CPU side runs after every interpreted
 * instruction while the layer is on, so it reaches the record directly;
 * everything outside the layer goes through the pgxp_ functions. */

#endif
