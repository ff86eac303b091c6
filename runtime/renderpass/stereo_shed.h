/* Stereo shedding policy: whether the pair driver skips ("sheds") a stereo
 * pair to stay within its frame budget. A moving average of pair times
 * starts a streak above the budget and ends it below budget × hysteresis;
 * a probe pair is rendered after max_streak sheds or probe_ms so that
 * recovery shows. Times are host monotonic milliseconds from the caller.
 * Every function takes a null policy and then does nothing. Plain C99. */
#ifndef PSX_STEREO_SHED_H
#define PSX_STEREO_SHED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StereoShedPolicy {
    int32_t enabled;
    double budget_ms; /* 0 when unset */
    double probe_ms;
    int32_t max_streak;
    double hysteresis;
    double avg_ms;
    int32_t shedding;
    int32_t probe_pending;
    int32_t streak;
    uint64_t streak_start_ms;
    uint64_t last_pair_ms;
    int32_t have_pair;
    uint64_t samples;
    uint64_t total_sheds;
} StereoShedPolicy;

void stereo_shed_policy_init(StereoShedPolicy *p);
/* PSX_STEREO_SHED (on/off), PSX_STEREO_SHED_PROBE_MS (10..5000),
 * PSX_STEREO_SHED_MAX_STREAK (1..240, decimal, 0x hex or 0 octal) and
 * PSX_STEREO_SHED_HYSTERESIS (0.5..1); a value outside its range is
 * refused with one line and the field keeps what it held. */
void stereo_shed_policy_configure_from_env(StereoShedPolicy *p);
void stereo_shed_policy_set_budget(StereoShedPolicy *p, double ms);
/* Forgets the average and any streak; configuration, the last pair and
 * total_sheds stay. */
void stereo_shed_policy_reset(StereoShedPolicy *p);
int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now);
void stereo_shed_policy_note_pair(StereoShedPolicy *p, double pair_ms, uint64_t now, int published);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now);
double stereo_shed_policy_avg_ms(const StereoShedPolicy *p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now);

#ifdef __cplusplus
}
#endif

#endif
