/* Frame generation planning and protection: how many generated frames follow
 * a real one and when, and the three small state machines that hold
 * generation back when it costs too much (a breaker with a growing block, a
 * cost estimate with periodic re-measuring, a ceiling on the planned count).
 * Pure arithmetic called by the render thread's present step and tick; the
 * callers pass times in seconds (nanoseconds where a name says so) and own
 * the records. */
#ifndef PSX_FG_PLAN_H
#define PSX_FG_PLAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FgBreaker {
    double blocked_until;
    double backoff;
    double last_end; /* end of the last block */
    double initial, largest, window;
    int32_t trips;
    const char *reason; /* of the last trip (static text) */
} FgBreaker;

typedef struct FgCost {
    double estimate; /* average generated-frame cost in s; 0 = none */
    int32_t samples, skipped, probes;
    int32_t skip; /* samples still to skip */
    int32_t reseed; /* the next sample replaces the estimate */
    double over_since; /* -1 = within budget */
    double probe_start;
    double interval, initial_interval, largest_interval;
    int32_t clamp; /* limit each sample to 4 x the estimate */
} FgCost;

typedef struct FgCeiling {
    int32_t current, full;
    double last_change;
    double interval;
} FgCeiling;

typedef struct FgPace {
    double next;
    int32_t started;
} FgPace;

/* Display refreshes per source frame of s seconds at r Hz: the smallest i in
 * 1..63 with i / (s r) >= 0.985, else 64; 0 when s or r <= 0. */
int fg_slots(double s, double r);
/* The planning rate i / s for that i; r itself when s or r <= 0. */
double fg_plan_hz(double s, double r);
/* Generated frames to show after a real frame: source interval s, planning
 * rate p, real-frame cost c, generated-frame cost g (<= 0: no estimate),
 * budget share b, ceiling n. */
int fg_plan(double s, double p, double c, double g, double b, int n);
/* Time between generated frames. */
double fg_step_s(double s, double r, int k);
/* The next due time after d at now t with step q (ns): keeps the cadence
 * while d is less than half a step in the past, else restarts from t. */
uint64_t fg_next_due(uint64_t d, uint64_t t, uint64_t q);
/* Blend phase of the next generated frame, e ns after the real one; 0 from
 * 0.985 on (the sequence is over) and when f = 0. */
double fg_clock_phase(uint64_t e, uint64_t q, uint64_t f);

void fg_breaker_init(FgBreaker *b, double initial, double largest, double window);
/* Records a trip; returns the new back-off, or the blocked-until time when
 * the breaker was still blocked. */
double fg_breaker_trip(FgBreaker *b, double now, const char *reason);
int fg_breaker_open(const FgBreaker *b, double now);

void fg_cost_init(FgCost *c, double probe_interval, double largest_interval);
/* The next n samples follow new surfaces and are not representative. */
void fg_cost_cold(FgCost *c, int n);
void fg_cost_add(FgCost *c, double sample, double budget);
/* The estimate to plan with, or 0 when a re-measuring probe starts. */
double fg_cost_estimate(FgCost *c, double now, double budget);

void fg_ceiling_init(FgCeiling *c, int n, double interval);
void fg_ceiling_trip(FgCeiling *c, int k, double now);
int fg_ceiling_get(FgCeiling *c, double now);

/* 1 when t is later than the expected time plus the tolerance. */
int fg_pace_note(FgPace *p, double t, double period, double tolerance);

#ifdef __cplusplus
}
#endif

#endif
