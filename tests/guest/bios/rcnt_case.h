/* What the root-counter program and its test agree on: counter 2's
 * target (in ticks of the system clock over 8) and the VBlanks counted. */
#ifndef QV_RCNT_CASE_H
#define QV_RCNT_CASE_H

#define RCNT_TARGET 0x2000u
#define RCNT_FRAMES 10u

#endif
