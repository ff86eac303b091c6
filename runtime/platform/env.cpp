#include "psx_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
PsxEnvSwitch *s_resolved_head = nullptr;

void remember(PsxEnvSwitch *sw) {
    sw->resolved = 1;
    sw->next = s_resolved_head;
    s_resolved_head = sw;
}
} // namespace

extern "C" int psx_env_parse_on_off(const char *value) {
    if (!value) return -1;
    if (value[0] == '\0' || value[0] == '0') return 0;
    if (strcasecmp(value, "off") == 0 || strcasecmp(value, "false") == 0 ||
        strcasecmp(value, "no") == 0)
        return 0;
    return 1;
}

extern "C" int psx_env_on(const char *name) { return psx_env_parse_on_off(std::getenv(name)) == 1; }

extern "C" const char *psx_env_value(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

extern "C" int psx_env_flag_resolve(PsxEnvSwitch *sw) {
    if (!sw->resolved) {
        int v = psx_env_parse_on_off(std::getenv(sw->name));
        sw->value = v < 0 ? (sw->default_value != 0) : v;
        remember(sw);
    }
    return static_cast<int>(sw->value);
}

extern "C" long psx_env_number(PsxEnvSwitch *sw) {
    if (!sw->resolved) {
        const char *raw = std::getenv(sw->name);
        long v = sw->default_value;
        if (raw && *raw) {
            char *end = nullptr;
            errno = 0;
            long parsed = std::strtol(raw, &end, 10);
            if (errno == 0 && end != raw && *end == '\0') v = parsed;
        }
        sw->value = v;
        remember(sw);
    }
    return sw->value;
}

extern "C" long psx_env_parsed(PsxEnvSwitch *sw, long (*parse)(const char *value)) {
    if (!sw->resolved) {
        sw->value = parse(std::getenv(sw->name));
        remember(sw);
    }
    return sw->value;
}

extern "C" void psx_env_reset_all(void) {
    PsxEnvSwitch *sw = s_resolved_head;
    while (sw) {
        PsxEnvSwitch *next = sw->next;
        sw->resolved = 0;
        sw->next = nullptr;
        sw = next;
    }
    s_resolved_head = nullptr;
}
