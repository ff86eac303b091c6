/* The entry points of exception delivery that guest execution calls: the
 * interrupt checks, the RFE escape and the compiled resume latch. Guest
 * execution reaches exception delivery through this one header. Plain
 * C99: generated routines include it. */
#ifndef PSX_EXCEPTION_CALLS_H
#define PSX_EXCEPTION_CALLS_H

#include "core/exceptions.h"

#endif
