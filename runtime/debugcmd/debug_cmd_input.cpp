// Input commands and input routes: controller-word overrides for both
// ports, the analog and trigger overrides of port 1, the host layer that
// stands for a host gamepad, scripted routes of button words, injected
// host key, button and mouse events (through the host's push functions,
// which refuse unknown names), the host pause, and the pad state the
// serial port presents. The override fields are the debug server's
// (diag/debug_hooks.h); debug_input_apply (debugcmd/debug_input.h) is the
// pad path's reader.
#include "debugcmd/debug_handlers.h"
#include "debugcmd/debug_input.h"

#include <cstdio>
#include <cstring>

#include "debugcmd/debug_cmd_args.h"
#include "diag/debug_fields.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "host/host_hooks.h"
#include "hostio/mod_host_input.h"
#include "sio/sio.h"

namespace {

using ull = unsigned long long;

// These texts are shared by handle_set_input and handle_press, which accept the same ranges.
const char *const kConnectedError = "connected must be -1 (automatic), 0, or 1";
const char *const kPadTypeError = "pad_type must be -1 (automatic), 0, 1, or 2";

// The debug server's override and route records, set in place.
DebugInputOverrides &overrides() { return debug_hooks()->input; }
DebugInputRoute &route() { return debug_hooks()->route; }

void ok_reply(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// A missing or negative value gives def, larger values are capped at 255.
uint32_t byte_or(int v, uint32_t def) { return v < 0 ? def : v > 255 ? 255u : static_cast<uint32_t>(v); }

// Four stick bytes (left X, left Y, right X, right Y) packed low first.
uint32_t read_sticks(const char *line, bool *given) {
    static const char *const kKeys[4] = {"lx", "ly", "rx", "ry"};
    uint32_t packed = 0;
    *given = false;
    for (int i = 0; i < 4; i++) {
        const int v = json_get_int(line, kKeys[i], -1);
        // One stick value is enough to set given; the other three then count as centred. A line
        // with only lx 255 packs to 0x808080FF.
        if (v >= 0) *given = true;
        packed |= byte_or(v, 128) << (8 * i);
    }
    return packed;
}

// Ends playback but keeps the steps, their count and the port, so the same route can be started
// again. Only handle_input_route_clear drops the steps.
void stop_route() {
    route().active = 0;
    route().wait_load = 0;
    route().index = 0;
    route().remaining = 0;
}

// In these fields -1 means no override, so the pad's own state shows through again. 0 would not
// do, because it is a valid button word with every button held.
void clear_port2() {
    overrides().pad_connected[1] = -1;
    overrides().buttons_p2 = -1;
    overrides().frames_p2 = 0;
}

// Besides dropping the overrides this puts the host layer back to rest: 0xFFFF has no button
// pressed, as the words are active low, and 0x80 in each byte centres the sticks.
void clear_port1() {
    overrides().buttons = -1;
    overrides().frames = 0;
    overrides().axis_on = 0;
    overrides().pad_type = -1;
    overrides().pad_connected[0] = -1;
    overrides().axis_st = 0x80808080u;
    overrides().host_layer = 0;
    overrides().host_buttons = 0xFFFF;
    overrides().host_axes = 0x80808080u;
    overrides().host_lt = overrides().host_rt = 0;
}

// "buttons" as hexadecimal text; -1 when absent, -2 when malformed.
int64_t read_buttons_hex(const char *line) {
    uint32_t v = 0;
    const int r = arg_hex(line, "buttons", &v);
    // The 64-bit result keeps the two negative codes apart from any 32-bit value: FFFFFFFF comes
    // back as 4294967295 and not as -1.
    return r == ARG_OK ? static_cast<int64_t>(v) : r == ARG_ABSENT ? -1 : -2;
}

// Unpacks in the order read_sticks packs, so 0x808080FF prints as [255,128,128,128].
void sticks_text(char out[32], uint32_t packed) {
    std::snprintf(out, 32, "[%u,%u,%u,%u]", packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24);
}

// Shared by the key and button commands, which differ only in the push function. down 0 sends a
// release, any other given value a press, and a line without down sends a press followed by a
// release.
void push_pair(int id, const char *line, int (*push)(const char *, int)) {
    char name[64];
    size_t needed = 0;
    if (!json_get_str_n(line, "name", name, sizeof name, &needed) || !name[0])
        return debug_server_send_error(id, "missing name");
    // A name too long for the buffer is refused here, because its shortened form could be the name
    // of something else.
    if (needed >= sizeof name) return debug_server_send_error(id, "name longer than 63 characters");
    const int down = json_get_int(line, "down", -1);
    int r = push(name, down == 0 ? 0 : 1);
    // The release goes out only if the press was accepted. Its result replaces the first one, so a
    // press that went in followed by a refused release is reported as an error.
    if (r == 1 && down < 0) r = push(name, 0);
    if (r == 1) return ok_reply(id);
    char m[160];
    // 0 is a name the host doesn't know and -1 a run without a window. Whatever else is not 1 is
    // reported as a refusal by the queue.
    if (r == 0)
        std::snprintf(m, sizeof m, "unknown name '%s'", name);
    else if (r == -1)
        std::snprintf(m, sizeof m, "'%s' is a valid name, but a headless run has no window to take host events", name);
    else
        std::snprintf(m, sizeof m, "the event queue refused '%s'", name);
    debug_server_send_error(id, m);
}

// What the overrides put on the pads in one frame, taken once per frame.
struct InputFrame {
    // For the int fields here a negative value means leave the pad alone, and for the others a
    // flag says whether they count. A default InputFrame therefore changes nothing when written.
    int word = -1; // port 1's word, -1 for none
    bool host_layer = false;
    uint16_t host_buttons = 0xFFFF;
    uint32_t host_sticks = 0x80808080u;
    bool axes = false;
    uint32_t sticks = 0;
    int type = -1;
    int word2 = -1;
    int connected[2] = {-1, -1};
};
// The last frame taken by debug_input_apply, kept so that debug_input_reapply can write it again
// without asking the debug server a second time.
InputFrame s_frame;

void set_sticks(uint32_t st) { sio_set_pad_sticks(0, st & 0xFF, (st >> 8) & 0xFF, (st >> 16) & 0xFF, st >> 24); }

// The order decides which source wins. A full word replaces port 1's buttons and shuts out the
// host layer, while the axis override is written after the layer's sticks and so takes their
// place.
void write_frame(const InputFrame &f) {
    if (f.word >= 0) {
        sio_set_pad_state_slot(0, static_cast<uint16_t>(f.word));
    } else if (f.host_layer) {
        // Active low: the layer's presses join what the pads hold.
        sio_set_pad_state_slot(0, static_cast<uint16_t>(sio_get_pad_buttons_slot(0) & f.host_buttons));
        set_sticks(f.host_sticks);
    }
    if (f.axes) set_sticks(f.sticks);
    if (f.type >= 0) sio_request_pad_type(0, f.type);
    if (f.word2 >= 0) sio_set_pad_state_slot(1, static_cast<uint16_t>(f.word2));
    for (int port = 0; port < 2; port++)
        if (f.connected[port] >= 0) sio_set_pad_connected(port, f.connected[port]);
}

} // namespace

// Gathers the frame's overrides from the debug server, stores them in s_frame and writes them to
// the pads. The host layer is asked for only when no full button word is set, since write_frame
// would ignore it otherwise.
void debug_input_apply(void) {
    InputFrame f;
    f.word = debug_server_get_input_override();
    if (f.word < 0 && overrides().host_layer)
        f.host_layer = debug_server_get_host_pad(&f.host_buttons, &f.host_sticks, nullptr, nullptr) != 0;
    f.axes = debug_server_get_axis_override(&f.sticks) != 0;
    f.type = debug_server_get_pad_type_override();
    f.word2 = debug_server_get_input_override_port2();
    for (int port = 0; port < 2; port++) f.connected[port] = debug_server_get_pad_connected_override(port);
    s_frame = f;
    write_frame(f);
}

// Writes the stored values again, for when the pad state has been set anew since
// debug_input_apply. Before the first apply s_frame holds its defaults and this does nothing.
void debug_input_reapply(void) { write_frame(s_frame); }

// Sets an override that carries no frame count, either on a port directly or on the host layer.
// The arguments a path uses are checked before its first write, so a refused line leaves the
// earlier override untouched.
void handle_set_input(int id, const char *line) {
    const int pad_type = json_get_int(line, "pad_type", -1);
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1) return debug_server_send_error(id, kConnectedError);
    char layer[16];
    const int64_t buttons = read_buttons_hex(line);
    if (buttons == -2) return debug_server_send_error(id, "buttons is not a hexadecimal address");
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        bool given = false;
        // On the host layer buttons may be left out and then count as none pressed, while a direct
        // override must name them. Sticks left out are centred and triggers left out are 0.
        overrides().host_buttons = buttons < 0 ? 0xFFFF : static_cast<uint16_t>(buttons);
        overrides().host_axes = read_sticks(line, &given);
        overrides().host_lt = static_cast<uint8_t>(byte_or(json_get_int(line, "lt", -1), 0));
        overrides().host_rt = static_cast<uint8_t>(byte_or(json_get_int(line, "rt", -1), 0));
        overrides().host_layer = 1;
        return ok_reply(id);
    }
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    if (pad_type < -1 || pad_type > 2) return debug_server_send_error(id, kPadTypeError);
    // Port 2 takes only the button word and the connected state; sticks, triggers and pad type are
    // stored for port 1 alone.
    if (json_get_int(line, "port", 1) == 2) {
        overrides().pad_connected[1] = connected;
        overrides().frames_p2 = 0;
        // Only the low 16 bits form the pad word, so 1BFFF is stored as BFFF.
        overrides().buttons_p2 = static_cast<int>(buttons & 0xFFFF);
        return ok_reply(id);
    }
    overrides().pad_type = pad_type;
    overrides().pad_connected[0] = connected;
    overrides().frames = 0;
    overrides().buttons = static_cast<int>(buttons & 0xFFFF);
    bool given = false;
    overrides().axis_st = read_sticks(line, &given);
    // The sticks are overridden only if the line names at least one. A line with just buttons
    // switches off an axis override set earlier.
    overrides().axis_on = given;
    const int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
    // Naming one trigger overrides both, with the other at 0. Values above 255 are stored as 255.
    overrides().trigger_on = lt >= 0 || rt >= 0;
    overrides().trigger_lt = static_cast<int>(byte_or(lt, 0));
    overrides().trigger_rt = static_cast<int>(byte_or(rt, 0));
    ok_reply(id);
}

// Like handle_set_input on a port, but with a length in frames, 2 unless given. Here buttons is
// read as a number and not as hexadecimal text: 49151 is the word that handle_set_input takes as
// BFFF.
void handle_press(int id, const char *line) {
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1) return debug_server_send_error(id, kConnectedError);
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return debug_server_send_error(id, kPadTypeError);
    const int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        overrides().pad_connected[1] = connected;
        overrides().buttons_p2 = buttons & 0xFFFF;
        overrides().frames_p2 = frames;
        return ok_reply(id);
    }
    overrides().pad_type = pad_type;
    overrides().pad_connected[0] = connected;
    overrides().buttons = buttons & 0xFFFF;
    overrides().frames = frames;
    bool given = false;
    overrides().axis_st = read_sticks(line, &given);
    overrides().axis_on = given;
    ok_reply(id);
}

// Without a port, or with port 0, it stops the route and clears both ports. Otherwise it clears
// one port, and any number other than 2 means port 1.
void handle_clear_input(int id, const char *line) {
    const int port = json_get_int(line, "port", 0);
    if (port == 0) {
        stop_route();
        clear_port2();
        clear_port1();
        return ok_reply(id);
    }
    // A route playing on the other port goes on undisturbed.
    if (port == route().port) stop_route();
    if (port == 2)
        clear_port2();
    else
        clear_port1();
    ok_reply(id);
}

// Shows the pad state the serial port holds beside the overrides that are set, so a client can
// compare what was asked for with what is in place. Nothing is changed.
void handle_pad_status(int id, const char *) {
    char slots[2][256];
    for (int p = 0; p < 2; p++) {
        uint8_t st[4] = {}, neg[3] = {};
        sio_get_pad_sticks(p, st);
        sio_get_pad_negcon(p, neg);
        // One value serves two fields: analog says whether it is nonzero, and type gives the
        // number itself.
        const int analog = sio_get_pad_analog(p);
        std::snprintf(slots[p], sizeof slots[p],
                      "{\"buttons\":\"%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                      "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                      sio_get_pad_buttons_slot(p), sio_get_pad_connected(p) ? "true" : "false",
                      analog ? "true" : "false", analog, st[0], st[1], st[2], st[3], neg[0], neg[1], neg[2],
                      sio_get_pad_mode_locked(p) ? "true" : "false");
    }
    // Two buffers are needed because both texts go into the same format call.
    char axes[32], host_axes[32];
    sticks_text(axes, overrides().axis_st);
    sticks_text(host_axes, overrides().host_axes);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pad\":\"%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,"
                          "\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,"
                          "\"override_axes\":%s,\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"%04X\","
                          "\"host_axes\":%s,\"host_lt\":%u,\"host_rt\":%u}\n",
                          id, sio_get_pad_buttons_slot(0), slots[0], slots[1], overrides().buttons, overrides().frames,
                          overrides().pad_type, overrides().buttons_p2, overrides().frames_p2, axes,
                          overrides().axis_on ? "true" : "false", overrides().host_layer ? "true" : "false", overrides().host_buttons,
                          host_axes, overrides().host_lt, overrides().host_rt);
}

// Adds one step to the end of the route, a button word held for a number of frames. Steps can be
// added only while no route is playing, so the list doesn't change under playback.
void handle_input_route_append(int id, const char *line) {
    if (route().active) return debug_server_send_error(id, "input route is active");
    const int frames = json_get_int(line, "frames", 0);
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    const int buttons = json_get_int(line, "buttons", -1);
    // A word outside 16 bits is refused here and not cut down as in handle_press.
    if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    // The check comes before the write, so the highest index used is DEBUG_INPUT_ROUTE_MAX - 1.
    if (route().count >= DEBUG_INPUT_ROUTE_MAX) return debug_server_send_error(id, "input route is full");
    route().steps[route().count++] = DebugInputStep{static_cast<uint32_t>(frames), static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, route().count);
}

// Starts the stored route at once, at a given frame or after a load. It does not refuse a route
// that is already active but sets it back to the first step.
void handle_input_route_start(int id, const char *line) {
    if (!route().count) return debug_server_send_error(id, "input route is empty");
    const int port = json_get_int(line, "port", 1);
    if (port != 1 && port != 2) return debug_server_send_error(id, "port must be 1 or 2");
    const int at = json_get_int(line, "at_frame", 0);
    const int after_load = json_get_int(line, "after_load", 0);
    if ((after_load != 0 && after_load != 1) || (after_load == 1 && at > 0))
        return debug_server_send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    route().port = port;
    // Button overrides left on the chosen port are dropped before the route takes it over, and the
    // connected state returns to automatic. The other port keeps its settings.
    if (port == 2) {
        overrides().buttons_p2 = -1;
        overrides().frames_p2 = 0;
    } else {
        overrides().buttons = -1;
        overrides().frames = 0;
        overrides().axis_on = 0;
        overrides().pad_type = -1;
    }
    overrides().pad_connected[port - 1] = -1;
    route().index = 0;
    // Playback begins with the first step's full length. Reading steps[0] relies on the check for
    // an empty route above.
    route().remaining = route().steps[0].frames;
    bool waiting = false;
    uint64_t start = 0;
    // Only a frame still ahead is waited for. At frame 500, at_frame 600 stores 600 as the start,
    // while 400 starts the route now and the reply gives 500.
    if (at > 0 && s_frame_count < static_cast<uint64_t>(at)) {
        route().start_frame = static_cast<uint64_t>(at);
        route().wait_load = 0;
        start = route().start_frame;
    } else {
        route().start_frame = 0;
        route().wait_load = after_load;
        waiting = after_load == 1;
        // While the route waits for a load its start is not known, so the reply carries 0 together
        // with waiting_for_load.
        start = waiting ? 0 : s_frame_count;
    }
    // Set last, when port, index, remaining and the start condition are in place, so an active
    // route is always fully set up.
    route().active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%d,\"waiting_for_load\":%s,\"start_frame\":%llu}\n",
                          id, route().count, port, waiting ? "true" : "false", static_cast<ull>(start));
}

// Unlike stop_route this leaves index alone, so the status command can still show which step was
// reached. A new start resets it.
void handle_input_route_stop(int id, const char *) {
    route().active = 0;
    route().wait_load = 0;
    route().remaining = 0;
    ok_reply(id);
}

// With count back at 0 the old steps are no longer reachable, and the next append writes over them
// from the first place.
void handle_input_route_clear(int id, const char *) {
    stop_route();
    route().count = 0;
    ok_reply(id);
}

void handle_input_route_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%d,\"waiting_for_load\":%s,"
                          "\"index\":%u,\"remaining\":%u}\n",
                          id, route().active ? "true" : "false", route().count, route().port,
                          route().wait_load ? "true" : "false", route().index, route().remaining);
}

void handle_host_key(int id, const char *line) { push_pair(id, line, psx_debug_push_host_key); }

void handle_host_button(int id, const char *line) { push_pair(id, line, psx_debug_push_host_button); }

// Coordinates left out count as 0, so a line that gives only wheel still sends position 0,0. A
// refused event shows as ok false without an error text.
void handle_host_mouse(int id, const char *line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0), wheel = json_get_int(line, "wheel", 0);
    const bool ok = psx_debug_push_host_mouse(static_cast<float>(x), static_cast<float>(y), wheel) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

// Pauses are stacked, so each on 1 needs its own on 0 before the depth is back where it was. Any
// other value, or none, changes nothing and just reports the depth.
void handle_host_pause(int id, const char *line) {
    const int on = json_get_int(line, "on", -1);
    bool ok = true;
    if (on == 1)
        ok = psx_host_pause_push("debug") != 0;
    else if (on == 0)
        psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, ok ? "true" : "false", psx_host_pause_depth());
}

void handle_debug_key(int id, const char *line) {
    const int key = json_get_int(line, "key", -1);
    char state[256] = "";
    char name[2] = {0, 0};
    int ok = 0;
    // Key numbers map to one-letter names: 0 to 9 become the digits, and 110, 111 and 112 become
    // b, c and d. Other numbers leave the name empty, so nothing is toggled and ok is false.
    if (key >= 0 && key <= 9)
        name[0] = static_cast<char>('0' + key);
    else if (key >= 110 && key <= 112)
        name[0] = static_cast<char>('b' + (key - 110));
    if (name[0]) {
        ok = psx_debug_toggle_key(name, state, sizeof state);
        // The state text goes into the reply as a JSON string without escaping, so quotes and
        // backslashes, which would break it, are turned into apostrophes.
        for (char *p = state; *p; p++)
            if (*p == '"' || *p == '\\') *p = '\'';
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, ok ? "true" : "false", state);
}
