/* The one seam between the host and SDL: nothing else includes SDL. Its
 * calls keep the meaning of the SDL3 calls they stand for, whatever SDL
 * lies beneath (SDL2 2.26 on this platform): results are normalised to
 * true on success, flags are named constants, display ids start at 1 (0 =
 * none), refresh rates are floats with 0 meaning unknown, and event times
 * are nanoseconds on the psx_host_mono_ns clock. Called by the host's
 * window, present, cadence and event code on the main thread. */
#ifndef PSX_SDL_SEAM_H
#define PSX_SDL_SEAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvSdlWindow QvSdlWindow;
typedef struct QvSdlRenderer QvSdlRenderer;
typedef struct QvSdlTexture QvSdlTexture;
typedef uint32_t QvSdlDisplayId; /* 0 = none */

/* ---- library ------------------------------------------------------------ */

enum {
    QV_SDL_INIT_AUDIO = 0x10u,
    QV_SDL_INIT_VIDEO = 0x20u,
    QV_SDL_INIT_GAMEPAD = 0x2000u,
    QV_SDL_INIT_EVENTS = 0x4000u,
    QV_SDL_INIT_SENSOR = 0x8000u
};

int qv_sdl_init(uint32_t subsystems);
void qv_sdl_quit_subsystem(uint32_t subsystems);
void qv_sdl_quit(void);
const char *qv_sdl_get_error(void);
/* The program's main is SDL's entry (no SDL_main wrapper is used). */
void qv_sdl_set_main_ready(void);
/* The linked library's version and revision text. */
void qv_sdl_get_version(int *major, int *minor, int *patch, const char **revision);
int qv_sdl_set_hint(const char *name, const char *value);
/* The name of the video driver in use, or null before video starts. */
const char *qv_sdl_current_video_driver(void);
/* Milliseconds since the library started. */
uint64_t qv_sdl_get_ticks(void);
uint64_t qv_sdl_get_performance_counter(void);
uint64_t qv_sdl_get_performance_frequency(void);
/* Frees SDL's per-thread data of the calling thread; for threads SDL did
 * not create, before they end. */
void qv_sdl_tls_cleanup(void);
void qv_sdl_free(void *p);

#define QV_SDL_HINT_RENDER_DRIVER "SDL_RENDER_DRIVER"

/* ---- displays ----------------------------------------------------------- */

typedef struct QvSdlRect {
    int x, y, w, h;
} QvSdlRect;

typedef struct QvSdlFRect {
    float x, y, w, h;
} QvSdlFRect;

typedef struct QvSdlDisplayMode {
    QvSdlDisplayId display;
    uint32_t format;
    int w, h;
    float pixel_density; /* 1 where the platform cannot tell */
    float refresh_rate;  /* 0 = unknown */
    void *driver;        /* the platform's own mode record (opaque) */
} QvSdlDisplayMode;

QvSdlDisplayId qv_sdl_get_primary_display(void);
/* The display holding the window; 0 when unknown. */
QvSdlDisplayId qv_sdl_get_display_for_window(QvSdlWindow *window);
int qv_sdl_get_display_bounds(QvSdlDisplayId id, QvSdlRect *out);
int qv_sdl_get_display_usable_bounds(QvSdlDisplayId id, QvSdlRect *out);
int qv_sdl_get_current_display_mode(QvSdlDisplayId id, QvSdlDisplayMode *out);
int qv_sdl_get_desktop_display_mode(QvSdlDisplayId id, QvSdlDisplayMode *out);
/* Every fullscreen mode of the display, largest first, in one block freed
 * with qv_sdl_free; null (count 0) when there are none. */
QvSdlDisplayMode *qv_sdl_get_fullscreen_display_modes(QvSdlDisplayId id, int *count);
/* The mode of at least w x h nearest in size, then nearest in refresh
 * (0 = the desktop's); false when every mode is smaller. */
int qv_sdl_get_closest_fullscreen_display_mode(QvSdlDisplayId id, int w, int h, float refresh,
                                               int include_high_density, QvSdlDisplayMode *out);

/* ---- windows ------------------------------------------------------------ */

enum {
    QV_SDL_WINDOW_FULLSCREEN = 0x1u,
    QV_SDL_WINDOW_OPENGL = 0x2u,
    QV_SDL_WINDOW_HIDDEN = 0x8u,
    QV_SDL_WINDOW_BORDERLESS = 0x10u,
    QV_SDL_WINDOW_RESIZABLE = 0x20u,
    QV_SDL_WINDOW_MINIMIZED = 0x40u,
    QV_SDL_WINDOW_MAXIMIZED = 0x80u,
    QV_SDL_WINDOW_INPUT_FOCUS = 0x200u,
    QV_SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x2000u,
    QV_SDL_WINDOW_VULKAN = 0x10000000u
};

QvSdlWindow *qv_sdl_create_window(const char *title, int w, int h, uint64_t flags);
void qv_sdl_destroy_window(QvSdlWindow *window);
uint64_t qv_sdl_get_window_flags(QvSdlWindow *window);
int qv_sdl_set_window_title(QvSdlWindow *window, const char *title);
const char *qv_sdl_get_window_title(QvSdlWindow *window);
int qv_sdl_get_window_position(QvSdlWindow *window, int *x, int *y);
int qv_sdl_get_window_size(QvSdlWindow *window, int *w, int *h);
int qv_sdl_get_window_size_in_pixels(QvSdlWindow *window, int *w, int *h);
int qv_sdl_set_window_position(QvSdlWindow *window, int x, int y);
int qv_sdl_set_window_size(QvSdlWindow *window, int w, int h);
int qv_sdl_set_window_bordered(QvSdlWindow *window, int bordered);
int qv_sdl_set_window_resizable(QvSdlWindow *window, int resizable);
int qv_sdl_show_window(QvSdlWindow *window);
int qv_sdl_restore_window(QvSdlWindow *window);
int qv_sdl_maximize_window(QvSdlWindow *window);
/* Waits until the window's pending state changes have taken effect. */
int qv_sdl_sync_window(QvSdlWindow *window);
/* Fullscreen on or off; on uses the mode set below (exclusive) or, with
 * none set, the desktop (borderless). */
int qv_sdl_set_window_fullscreen(QvSdlWindow *window, int fullscreen);
/* The exclusive mode for fullscreen, or null for the desktop. */
int qv_sdl_set_window_fullscreen_mode(QvSdlWindow *window, const QvSdlDisplayMode *mode);
/* 8-bit RGBA pixels in memory order (ABGR8888 words), pitch w * 4. */
int qv_sdl_set_window_icon_rgba(QvSdlWindow *window, const uint8_t *rgba, int w, int h);
/* The display scale of the window's content (SDL3's content scale); 0 where
 * the platform cannot tell. */
float qv_sdl_get_window_display_scale(QvSdlWindow *window);
/* Moves the pointer to (x, y) in window coordinates. */
int qv_sdl_warp_mouse_in_window(QvSdlWindow *window, float x, float y);
/* The library's own handle of a window or GL context, for a toolkit
 * backend that talks to SDL itself (the launcher's Dear ImGui backend). */
void *qv_sdl_window_handle(QvSdlWindow *window);
int qv_sdl_show_cursor(void);
int qv_sdl_hide_cursor(void);
int qv_sdl_cursor_visible(void);
/* The folder of the running program, with a trailing separator, or null. */
const char *qv_sdl_get_base_path(void);
/* Hands a URL to the desktop's opener (SDL_OpenURL): true when SDL took it. */
int qv_sdl_open_url(const char *url);

/* ---- OpenGL ------------------------------------------------------------- */

typedef enum QvSdlGlAttr {
    QV_SDL_GL_DOUBLEBUFFER,
    QV_SDL_GL_STENCIL_SIZE,
    QV_SDL_GL_DEPTH_SIZE,
    QV_SDL_GL_CONTEXT_MAJOR_VERSION,
    QV_SDL_GL_CONTEXT_MINOR_VERSION,
    QV_SDL_GL_CONTEXT_PROFILE_MASK,
    QV_SDL_GL_SHARE_WITH_CURRENT_CONTEXT
} QvSdlGlAttr;
enum { QV_SDL_GL_CONTEXT_PROFILE_CORE = 0x1 };

int qv_sdl_gl_set_attribute(QvSdlGlAttr attr, int value);
int qv_sdl_gl_get_attribute(QvSdlGlAttr attr, int *value);

typedef struct QvSdlGlContext QvSdlGlContext;
/* A context on an OpenGL window, made current; null with SDL's reason. */
QvSdlGlContext *qv_sdl_gl_create_context(QvSdlWindow *window);
int qv_sdl_gl_make_current(QvSdlWindow *window, QvSdlGlContext *context);
/* On a thread SDL did not start, once it holds no context: SDL's storage
 * for the thread is released (the next SDL call makes it again). */
void qv_sdl_thread_exit(void);
QvSdlGlContext *qv_sdl_gl_get_current_context(void);
void *qv_sdl_gl_context_handle(QvSdlGlContext *context);
int qv_sdl_gl_destroy_context(QvSdlGlContext *context);
/* 0 immediate, 1 synchronised, -1 adaptive; false when refused. */
int qv_sdl_gl_set_swap_interval(int interval);
int qv_sdl_gl_get_swap_interval(int *interval);
int qv_sdl_gl_swap_window(QvSdlWindow *window);
void *qv_sdl_gl_get_proc_address(const char *name);
int qv_sdl_gl_extension_supported(const char *name);
/* Tests stand between the program and the driver here: the filter sees
 * every entry-point lookup and extension question with the driver's own
 * answer and returns the answer to give (null hides an entry point, 0 an
 * extension). Null removes the filter. */
typedef void *(*QvSdlGlProcFilter)(const char *name, void *found);
typedef int (*QvSdlGlExtensionFilter)(const char *name, int supported);
void qv_sdl_gl_set_proc_filter(QvSdlGlProcFilter filter);
void qv_sdl_gl_set_extension_filter(QvSdlGlExtensionFilter filter);

/* ---- the render API ----------------------------------------------------- */

enum { QV_SDL_PIXELFORMAT_ARGB8888 = 0x16362004u };
typedef enum QvSdlScaleMode { QV_SDL_SCALEMODE_NEAREST = 0, QV_SDL_SCALEMODE_LINEAR = 1 } QvSdlScaleMode;
enum { QV_SDL_LOGICAL_PRESENTATION_DISABLED = 0, QV_SDL_LOGICAL_PRESENTATION_LETTERBOX = 2 };

/* name null: the default driver choice (the render-driver hint holds). */
QvSdlRenderer *qv_sdl_create_renderer(QvSdlWindow *window, const char *name);
void qv_sdl_destroy_renderer(QvSdlRenderer *renderer);
const char *qv_sdl_get_renderer_name(QvSdlRenderer *renderer);
int qv_sdl_set_render_vsync(QvSdlRenderer *renderer, int vsync);
int qv_sdl_set_render_logical_presentation(QvSdlRenderer *renderer, int w, int h, int mode);
int qv_sdl_get_render_output_size(QvSdlRenderer *renderer, int *w, int *h);
/* The logical presentation size; 0 x 0 when none is set. */
int qv_sdl_get_render_logical_presentation(QvSdlRenderer *renderer, int *w, int *h);
/* A software renderer drawing into a w x h ARGB8888 surface of its own
 * (no window; tests and off-screen drawing). qv_sdl_destroy_renderer frees
 * the surface with it. */
QvSdlRenderer *qv_sdl_create_surface_renderer(int w, int h);
/* A streaming ARGB8888 texture. */
QvSdlTexture *qv_sdl_create_streaming_texture(QvSdlRenderer *renderer, int w, int h);
void qv_sdl_destroy_texture(QvSdlTexture *texture);
int qv_sdl_update_texture(QvSdlTexture *texture, const QvSdlRect *rect, const void *pixels, int pitch);
int qv_sdl_set_texture_scale_mode(QvSdlTexture *texture, QvSdlScaleMode mode);
enum { QV_SDL_BLENDMODE_NONE = 0x0, QV_SDL_BLENDMODE_BLEND = 0x1 };
int qv_sdl_set_texture_blend_mode(QvSdlTexture *texture, int mode);
int qv_sdl_set_render_draw_color(QvSdlRenderer *renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
int qv_sdl_render_clear(QvSdlRenderer *renderer);
int qv_sdl_render_texture(QvSdlRenderer *renderer, QvSdlTexture *texture, const QvSdlFRect *src,
                          const QvSdlFRect *dst);
int qv_sdl_render_present(QvSdlRenderer *renderer);
/* The whole render output as drawn so far (bars included), as tightly
 * packed RGB24 rows, top row first, in one block freed with qv_sdl_free. */
uint8_t *qv_sdl_render_read_rgb24(QvSdlRenderer *renderer, int *w, int *h);

/* ---- keyboard and mouse -------------------------------------------------- */

/* Scancodes are the USB usage numbers SDL3 uses. */
enum {
    QV_SDL_SCANCODE_UNKNOWN = 0,
    QV_SDL_SCANCODE_A = 4,
    QV_SDL_SCANCODE_E = 8,
    QV_SDL_SCANCODE_Q = 20,
    QV_SDL_SCANCODE_R = 21,
    QV_SDL_SCANCODE_S = 22,
    QV_SDL_SCANCODE_T = 23,
    QV_SDL_SCANCODE_W = 26,
    QV_SDL_SCANCODE_X = 27,
    QV_SDL_SCANCODE_Y = 28,
    QV_SDL_SCANCODE_Z = 29,
    QV_SDL_SCANCODE_RETURN = 40,
    QV_SDL_SCANCODE_ESCAPE = 41,
    QV_SDL_SCANCODE_BACKSPACE = 42,
    QV_SDL_SCANCODE_SPACE = 44,
    QV_SDL_SCANCODE_RIGHT = 79,
    QV_SDL_SCANCODE_LEFT = 80,
    QV_SDL_SCANCODE_DOWN = 81,
    QV_SDL_SCANCODE_UP = 82,
    QV_SDL_SCANCODE_RSHIFT = 229,
    QV_SDL_SCANCODE_COUNT = 512
};

/* QV_SDL_SCANCODE_UNKNOWN for a name SDL does not know. */
int qv_sdl_get_scancode_from_name(const char *name);
/* "" for a scancode without a name. */
const char *qv_sdl_get_scancode_name(int scancode);
/* 1 while the key of the scancode is held (the keyboard state after the
 * last event pump). */
int qv_sdl_key_held(int scancode);
/* Held mouse buttons: bit b - 1 for button b (1 left, 2 middle, 3 right, 4 and 5 the side buttons). */
uint32_t qv_sdl_get_mouse_buttons(void);
/* The index of a gamepad button by its SDL name ("a", "start", "dpup",
 * ...), -1 for a name SDL does not know. Needs no initialisation. */
int qv_sdl_gamepad_button_from_name(const char *name);

/* The keyboard state: one byte per scancode, QV_SDL_SCANCODE_COUNT of them,
 * owned by SDL and updated as events are pumped. Events pushed onto the
 * queue do not change it. */
const uint8_t *qv_sdl_get_keyboard_state(void);
/* The held modifier keys (QV_SDL_KMOD_* bits). */
uint16_t qv_sdl_get_mod_state(void);

/* ---- gamepads ------------------------------------------------------------ */

/* Joysticks are named by instance id (never 0). Buttons are SDL3's 0..25
 * (SDL2 has 0..20; 21..25 read as never pressed), axes 0..5 (left x, left
 * y, right x, right y, left trigger, right trigger; -32768..32767, triggers
 * 0..32767). GUID text is 32 lower-case hex digits. */
typedef struct QvSdlGamepad QvSdlGamepad;
enum { QV_SDL_GAMEPAD_BUTTON_COUNT = 26, QV_SDL_GAMEPAD_AXIS_COUNT = 6, QV_SDL_GUID_TEXT = 33 };

/* The connected joysticks' instance ids in one block freed with
 * qv_sdl_free; null (count 0) when there are none. */
uint32_t *qv_sdl_get_joysticks(int *count);
int qv_sdl_is_gamepad(uint32_t instance);
/* The GUID text of a connected joystick into out (QV_SDL_GUID_TEXT bytes);
 * false (out empty) when the instance names none. */
int qv_sdl_get_joystick_guid_for_id(uint32_t instance, char *out, size_t size);
QvSdlGamepad *qv_sdl_open_gamepad(uint32_t instance);
/* The gamepad already open for an instance, or null. */
QvSdlGamepad *qv_sdl_get_gamepad_from_id(uint32_t instance);
void qv_sdl_close_gamepad(QvSdlGamepad *pad);
int qv_sdl_gamepad_connected(QvSdlGamepad *pad);
/* The joystick instance of an open gamepad; 0 when it has none. */
uint32_t qv_sdl_get_gamepad_id(QvSdlGamepad *pad);
/* The GUID text of an open gamepad's joystick; false (out empty) when the
 * joystick is gone. */
int qv_sdl_get_gamepad_guid(QvSdlGamepad *pad, char *out, size_t size);
/* Null when the gamepad has no name. */
const char *qv_sdl_get_gamepad_name(QvSdlGamepad *pad);
int qv_sdl_get_gamepad_button(QvSdlGamepad *pad, int button);
int16_t qv_sdl_get_gamepad_axis(QvSdlGamepad *pad, int axis);
int qv_sdl_gamepad_has_axis(QvSdlGamepad *pad, int axis);
/* Both motors, 0..65535, for ms milliseconds; (0, 0, 0) stops them. */
int qv_sdl_rumble_gamepad(QvSdlGamepad *pad, uint16_t low, uint16_t high, uint32_t ms);
/* Brings every open gamepad's state up to date. */
void qv_sdl_update_gamepads(void);
/* -1 for a name that is no button or axis (SDL3's names, and SDL2's). */
int qv_sdl_get_gamepad_button_from_string(const char *name);
int qv_sdl_get_gamepad_axis_from_string(const char *name);
/* SDL's name of a gamepad button or axis ("a", "dpup", "leftx"); null for
 * a number SDL does not name. */
const char *qv_sdl_gamepad_button_name(int button);
const char *qv_sdl_gamepad_axis_name(int axis);

/* Virtual gamepads (tests and input injection): 15 buttons (0..14) and the
 * six axes, with a rumble callback that gets each pair the device is sent.
 * The instance id, or 0 on failure. */
typedef void (*QvSdlVirtualRumbleFn)(void *user, uint16_t low, uint16_t high);
uint32_t qv_sdl_attach_virtual_gamepad(const char *name, uint16_t vendor, uint16_t product,
                                       QvSdlVirtualRumbleFn rumble, void *user);
int qv_sdl_detach_virtual_gamepad(uint32_t instance);
int qv_sdl_set_virtual_gamepad_button(uint32_t instance, int button, int down);
int qv_sdl_set_virtual_gamepad_axis(uint32_t instance, int axis, int16_t value);

/* The name of a connected gamepad before it is opened; null without one. */
const char *qv_sdl_get_gamepad_name_for_id(uint32_t instance);
/* The mapping text of an open gamepad, freed with qv_sdl_free; null when
 * it has none. */
char *qv_sdl_get_gamepad_mapping(QvSdlGamepad *pad);
/* The gyro sensor of an open gamepad: whether it has one, switching it on
 * or off, and reading three floats (false when it cannot be read). */
int qv_sdl_gamepad_has_gyro(QvSdlGamepad *pad);
int qv_sdl_gamepad_set_gyro(QvSdlGamepad *pad, int enabled);
int qv_sdl_gamepad_read_gyro(QvSdlGamepad *pad, float out[3]);

/* ---- events ------------------------------------------------------------- */

enum {
    QV_SDL_EVENT_NONE = 0,
    QV_SDL_EVENT_QUIT = 0x100,
    QV_SDL_EVENT_WINDOW_HIDDEN = 0x203,
    QV_SDL_EVENT_WINDOW_MINIMIZED = 0x209,
    QV_SDL_EVENT_WINDOW_FOCUS_LOST = 0x20F,
    QV_SDL_EVENT_WINDOW_CLOSE_REQUESTED = 0x210,
    QV_SDL_EVENT_KEY_DOWN = 0x300,
    QV_SDL_EVENT_KEY_UP = 0x301,
    QV_SDL_EVENT_TEXT_INPUT = 0x303,
    QV_SDL_EVENT_MOUSE_MOTION = 0x400,
    QV_SDL_EVENT_MOUSE_BUTTON_DOWN = 0x401,
    QV_SDL_EVENT_MOUSE_BUTTON_UP = 0x402,
    QV_SDL_EVENT_MOUSE_WHEEL = 0x403,
    QV_SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650,
    QV_SDL_EVENT_GAMEPAD_BUTTON_DOWN = 0x651,
    QV_SDL_EVENT_GAMEPAD_BUTTON_UP = 0x652,
    QV_SDL_EVENT_GAMEPAD_ADDED = 0x653,
    QV_SDL_EVENT_GAMEPAD_REMOVED = 0x654
};
enum { QV_SDL_KMOD_SHIFT = 0x03, QV_SDL_KMOD_LCTRL = 0x40, QV_SDL_KMOD_RCTRL = 0x80, QV_SDL_KMOD_CTRL = 0xC0 };
/* Key codes of key events (the character for printable keys). */
enum {
    QV_SDL_KEY_BACKSPACE = 0x08,
    QV_SDL_KEY_RETURN = 0x0D,
    QV_SDL_KEY_ESCAPE = 0x1B,
    QV_SDL_KEY_SPACE = 0x20,
    QV_SDL_KEY_RIGHT = 0x4000004F,
    QV_SDL_KEY_LEFT = 0x40000050,
    QV_SDL_KEY_DOWN = 0x40000051,
    QV_SDL_KEY_UP = 0x40000052
};

/* One event. Types the seam does not name arrive as QV_SDL_EVENT_NONE. */
typedef struct QvSdlEvent {
    uint32_t type;
    uint64_t timestamp_ns; /* psx_host_mono_ns clock */
    uint32_t window_id;
    struct {
        uint32_t key, scancode;
        uint16_t mod;
        uint8_t down, repeat;
    } key;
    uint32_t which; /* the joystick instance of gamepad events; the mouse of mouse events */
    struct {
        float x, y;       /* window coordinates */
        float xrel, yrel; /* motion */
        uint32_t buttons; /* motion: held buttons, bit b - 1 for button b */
        uint8_t button, down, clicks;
        float wheel_x, wheel_y; /* wheel: amounts in the normal direction */
    } mouse;
    struct {
        uint8_t button, down;
    } gamepad_button;
    struct {
        uint8_t axis;
        int16_t value;
    } gamepad_axis;
    char text[32]; /* text-input events: the text, terminated */
} QvSdlEvent;

/* The `which` of mouse events that touch or a pen made, not a mouse. */
#define QV_SDL_TOUCH_MOUSEID 0xFFFFFFFFu
#define QV_SDL_PEN_MOUSEID 0xFFFFFFFEu

/* True with an event taken from the queue, false when it is empty. */
int qv_sdl_poll_event(QvSdlEvent *out);
/* The same, with the library's own record of the event in *native (valid
 * until the next poll), for a toolkit backend that reads SDL events. */
int qv_sdl_poll_event_native(QvSdlEvent *out, const void **native);
/* The same, waiting up to timeout_ms for an event (SDL_WaitEventTimeout);
 * the native record may be changed by the caller before it hands it on. */
int qv_sdl_wait_event_timeout_native(QvSdlEvent *out, void **native, int timeout_ms);
/* The record a poll would hand on for the library's own event record
 * (tests build library events by hand; no SDL_Init needed). */
void qv_sdl_translate_native_event(const void *native, QvSdlEvent *out);
/* Puts a text-input event for the window on the queue (input injection);
 * the text is cut to what one event carries. */
int qv_sdl_push_text_event(uint32_t window_id, const char *text);
/* Takes up to max events off the queue without pumping (SDL_PeepEvents):
 * the number taken. */
int qv_sdl_peep_events(QvSdlEvent *out, int max);
void qv_sdl_pump_events(void);
/* Puts a quit request on the queue (tests and the console handlers). */
int qv_sdl_push_quit_event(void);
/* Puts a key event on the queue (tests and input injection). */
int qv_sdl_push_key_event(int down, uint32_t key, uint32_t scancode, uint16_t mod, int repeat);
/* Puts a key, mouse, gamepad-button or gamepad-axis event on the queue as it would arrive
 * from the device (input injection); false for another type or when the
 * queue refuses it. The timestamp is the push's. */
int qv_sdl_push_event(const QvSdlEvent *event);
/* The id of a window; 0 for null. */
uint32_t qv_sdl_get_window_id(QvSdlWindow *window);
/* The key code a scancode gives without modifiers. */
uint32_t qv_sdl_get_key_from_scancode(int scancode);
/* The key code of a key name ("F8", "Return", "Keypad +", "/"); 0 for a
 * name SDL does not know. */
uint32_t qv_sdl_get_key_from_name(const char *name);
/* The printable name of a key code; "" for a key without one. */
const char *qv_sdl_get_key_name(uint32_t key);


/* ---- audio -------------------------------------------------------------- */

/* One playback stream on the default device. Its data comes from a queue
 * (put) and, when the device wants more than is queued, from the get
 * callback, which runs on the audio thread with the stream locked and puts
 * `additional` more bytes. Lock and unlock nest. */
typedef struct QvSdlAudioStream QvSdlAudioStream;
typedef struct QvSdlAudioSpec {
    uint32_t format;
    int channels;
    int freq;
} QvSdlAudioSpec;
enum { QV_SDL_AUDIO_S16LE = 0x8010u };
typedef void (*QvSdlAudioStreamCallback)(void *user, QvSdlAudioStream *stream, int additional, int total);

/* Opens the default playback device with one stream in spec's format,
 * paused; sample_frames is the device buffer asked for. Null with SDL's
 * reason. callback may be null (a queue-fed stream). */
QvSdlAudioStream *qv_sdl_open_audio_device_stream(const QvSdlAudioSpec *spec, int sample_frames,
                                                  QvSdlAudioStreamCallback callback, void *user);
/* Closes the device; waits for a running callback. */
void qv_sdl_destroy_audio_stream(QvSdlAudioStream *stream);
uint32_t qv_sdl_get_audio_stream_device(QvSdlAudioStream *stream);
int qv_sdl_resume_audio_stream_device(QvSdlAudioStream *stream);
int qv_sdl_pause_audio_stream_device(QvSdlAudioStream *stream);
int qv_sdl_lock_audio_stream(QvSdlAudioStream *stream);
int qv_sdl_unlock_audio_stream(QvSdlAudioStream *stream);
/* False when the bytes do not fit the stream's queue. */
int qv_sdl_put_audio_stream_data(QvSdlAudioStream *stream, const void *buf, int len);
/* Queued bytes, -1 without a stream. */
int qv_sdl_get_audio_stream_queued(QvSdlAudioStream *stream);
int qv_sdl_clear_audio_stream(QvSdlAudioStream *stream);

/* ---- mouse capture -------------------------------------------------------- */

/* Relative mouse mode per window, as SDL3 has it. SDL2's mode is global:
 * the seam remembers which window holds it, so turning it off for another
 * window leaves it on, and destroying the holder turns it off. False when
 * SDL refuses. */
int qv_sdl_set_window_relative_mouse_mode(QvSdlWindow *window, int on);
int qv_sdl_get_window_relative_mouse_mode(QvSdlWindow *window);
/* Held mouse buttons as the desktop sees them, wherever the pointer is
 * (bits as qv_sdl_get_mouse_buttons). */
uint32_t qv_sdl_get_global_mouse_buttons(void);

/* ---- haptics -------------------------------------------------------------- */

/* Force feedback on a gamepad's joystick: effects are created on the
 * device, then updated, run and stopped by id. */
typedef struct QvSdlHaptic QvSdlHaptic;
enum { QV_SDL_HAPTIC_CONSTANT = 1u << 0, QV_SDL_HAPTIC_SPRING = 1u << 7 };
typedef struct QvSdlHapticEffect {
    uint32_t type; /* QV_SDL_HAPTIC_CONSTANT or QV_SDL_HAPTIC_SPRING */
    int32_t direction[3]; /* Cartesian */
    uint32_t length_ms;
    int16_t level; /* constant force */
    uint16_t right_sat[3], left_sat[3]; /* spring, per axis */
    int16_t right_coeff[3], left_coeff[3];
} QvSdlHapticEffect;

/* Starts the haptic subsystem when it is not running; null when the
 * gamepad has no haptic device or SDL has none to offer. */
QvSdlHaptic *qv_sdl_open_haptic_from_gamepad(QvSdlGamepad *pad);
void qv_sdl_close_haptic(QvSdlHaptic *haptic);
/* The QV_SDL_HAPTIC_* effects the device supports. */
uint32_t qv_sdl_get_haptic_features(QvSdlHaptic *haptic);
/* The effect's id, or -1. */
int qv_sdl_create_haptic_effect(QvSdlHaptic *haptic, const QvSdlHapticEffect *effect);
int qv_sdl_update_haptic_effect(QvSdlHaptic *haptic, int effect, const QvSdlHapticEffect *data);
int qv_sdl_run_haptic_effect(QvSdlHaptic *haptic, int effect, uint32_t iterations);
int qv_sdl_stop_haptic_effect(QvSdlHaptic *haptic, int effect);
int qv_sdl_stop_haptic_effects(QvSdlHaptic *haptic);

#ifdef __cplusplus
}
#endif

#endif
