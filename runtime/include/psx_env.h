/* Environment switches: read once on first use and cached. Every on/off
 * switch goes through one parser; tests reset the caches between cases. */
#ifndef PSX_ENV_H
#define PSX_ENV_H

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

/* Cached on/off switch: the default when unset, else the parsed value. */
int psx_env_flag(PsxEnvSwitch *sw);
/* Cached decimal switch: the default when unset or not a number. */
long psx_env_number(PsxEnvSwitch *sw);
/* Forgets every cached switch so the next use reads the environment. */
void psx_env_reset_all(void);

#ifdef __cplusplus
}
#endif

#endif
