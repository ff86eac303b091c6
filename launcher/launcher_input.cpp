#include "launcher/launcher_input.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "platform/sdl_seam.h"

namespace {

struct OpenPad {
    uint32_t id;
    QvSdlGamepad *pad;
    bool gyro;
};

OpenPad s_open[LAUNCHER_INPUT_SLOTS];

OpenPad *slot_of(uint32_t id) {
    for (OpenPad &s : s_open)
        if (s.pad && s.id == id) return &s;
    return nullptr;
}

void close_slot(OpenPad &s) {
    if (s.gyro) qv_sdl_gamepad_set_gyro(s.pad, 0);
    qv_sdl_close_gamepad(s.pad);
    s = OpenPad{};
}

OpenPad *open_slot(uint32_t id, const char *name, const char *guid) {
    for (OpenPad &s : s_open) {
        if (s.pad) continue;
        QvSdlGamepad *pad = qv_sdl_open_gamepad(id);
        if (!pad) return nullptr; // tried again next poll
        s = OpenPad{id, pad, false};
        char *mapping = qv_sdl_get_gamepad_mapping(pad);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", id,
                     *name ? name : "Gamepad", *guid ? guid : "unknown", mapping ? mapping : "");
        qv_sdl_free(mapping);
        return &s;
    }
    return nullptr; // every slot is busy: reported, not opened
}

} // namespace

extern "C" {

int launcher_input_poll(LauncherPadInfo *records, int count, int want_gyro) {
    if (!records || count <= 0) return 0;
    if (count > LAUNCHER_INPUT_SLOTS) count = LAUNCHER_INPUT_SLOTS;
    std::memset(records, 0, sizeof *records * size_t(count));
    int n = 0, listed = 0;
    uint32_t *ids = qv_sdl_get_joysticks(&listed);
    for (int i = 0; i < listed && n < count; i++) {
        const uint32_t id = ids[i];
        if (!qv_sdl_is_gamepad(id)) continue;
        LauncherPadInfo &r = records[n++];
        r.id = id;
        const char *name = qv_sdl_get_gamepad_name_for_id(id);
        std::snprintf(r.name, sizeof r.name, "%s", name && *name ? name : "Gamepad");
        char guid[QV_SDL_GUID_TEXT] = {};
        qv_sdl_get_joystick_guid_for_id(id, guid, sizeof guid);
        std::snprintf(r.guid, sizeof r.guid, "%s", guid);
        OpenPad *s = slot_of(id);
        if (!s) s = open_slot(id, name ? name : "", guid);
        if (!s) continue;
        if (want_gyro) {
            if (!s->gyro && qv_sdl_gamepad_has_gyro(s->pad) && qv_sdl_gamepad_set_gyro(s->pad, 1)) s->gyro = true;
            float g[3] = {};
            if (s->gyro && qv_sdl_gamepad_read_gyro(s->pad, g)) r.gyro_valid = 1, r.gyro = g[2];
        } else if (s->gyro) {
            qv_sdl_gamepad_set_gyro(s->pad, 0);
            s->gyro = false;
        }
    }
    qv_sdl_free(ids);
    // Pads that are gone, or no longer fit in count, give their handles back.
    for (OpenPad &s : s_open) {
        if (!s.pad) continue;
        bool listed_now = false;
        for (int i = 0; i < n && !listed_now; i++) listed_now = records[i].id == s.id;
        if (!listed_now) close_slot(s);
    }
    // The launch saves the pad profiles with the pads of the last poll.
    launcher_binds_note_polled(records, n);
    return n;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
    const OpenPad *s = slot_of(id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < QV_SDL_GAMEPAD_BUTTON_COUNT; b++)
        if (qv_sdl_get_gamepad_button(s->pad, b)) mask |= 1u << b;
    return mask;
}

int launcher_input_gamepad_at_rest(uint32_t id) {
    const OpenPad *s = slot_of(id);
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(id)) return 0;
    for (int a = 0; a < QV_SDL_GAMEPAD_AXIS_COUNT; a++) {
        const int v = qv_sdl_get_gamepad_axis(s->pad, a);
        if (v > 7999 || v < -7999) return 0;
    }
    return 1;
}

int launcher_input_open_count(void) {
    int n = 0;
    for (const OpenPad &s : s_open) n += s.pad != nullptr;
    return n;
}

void launcher_input_shutdown(void) {
    for (OpenPad &s : s_open)
        if (s.pad) close_slot(s);
}

} // extern "C"
