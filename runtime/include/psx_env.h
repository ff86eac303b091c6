/* Environment switches: read once on first use and cached. Every on/off
 * switch goes through one parser; tests reset the caches between cases. */
#ifndef PSX_ENV_H
#define PSX_ENV_H

#include <limits.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxEnvSwitch {
    const char *name;
    long default_value;
    long value;
    int resolved;
    struct PsxEnvSwitch *next;
} PsxEnvSwitch;

#define PSX_ENV_SWITCH(name, def) {(name), (def), 0, 0, 0}

/* Shared on/off parser: null means "not set" (returns -1); empty, "0..."
 * (any value beginning with 0), "off", "false" and "no" mean off (0);
 * anything else means on (1). */
int psx_env_parse_on_off(const char *value);

/* Uncached reads, for switches a module reads afresh at each set-up: 1
 * when the variable is set and parses as on; its value when set and not
 * empty, else null. */
int psx_env_on(const char *name);
const char *psx_env_value(const char *name);

/* Cached on/off switch: the default when unset, else the parsed value.
 * The first use reads the environment (out of line); later uses are one
 * test of the cache, cheap enough for the device-service road. */
int psx_env_flag_resolve(PsxEnvSwitch *sw);
static inline int psx_env_flag(PsxEnvSwitch *sw) {
    return sw->resolved ? (int)sw->value : psx_env_flag_resolve(sw);
}
/* Cached decimal switch: the default when unset or not a number. */
long psx_env_number(PsxEnvSwitch *sw);
/* Cached switch with the module's own reading: parse gets the value
 * (null when unset) once, until the next reset. */
long psx_env_parsed(PsxEnvSwitch *sw, long (*parse)(const char *value));
/* Forgets every cached switch so the next use reads the environment. */
void psx_env_reset_all(void);

/* A number read as atoi reads it (leading blanks, a sign, the digits up to
 * the first other character, 0 when there are none), but a value outside
 * int saturates at INT_MIN or INT_MAX instead of overflowing. Used for
 * command-line values and numeric environment switches. */
static inline int psx_atoi_saturating(const char *text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    int negative = 0;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    /* Counted towards the limit in unsigned arithmetic, which cannot overflow here. */
    const unsigned limit = negative ? (unsigned)INT_MAX + 1u : (unsigned)INT_MAX;
    unsigned v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        const unsigned d = (unsigned)(*text - '0');
        if (v > (limit - d) / 10u) return negative ? INT_MIN : INT_MAX;
        v = v * 10u + d;
    }
    if (!negative) return (int)v;
    return v == (unsigned)INT_MAX + 1u ? INT_MIN : -(int)v;
}

/* The same for an unsigned 32-bit value, as strtoul reads it (a leading
 * '-' negates modulo 2^32, as strtoul does within range); saturates at
 * UINT32_MAX when the digits alone exceed it. */
static inline uint32_t psx_atou32_saturating(const char *text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    int negative = 0;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        const uint32_t d = (uint32_t)(*text - '0');
        if (v > (UINT32_MAX - d) / 10u) return UINT32_MAX;
        v = v * 10u + d;
    }
    return negative ? (uint32_t)(0u - v) : v;
}

#ifdef __cplusplus
}
#endif

#endif
