// Stands in for the user at the X server of a windowed test run: finds a
// top-level window by its title, sends it key presses or the window
// manager's close request, and reads its picture back. Talks to the server
// directly, so the program under test is driven only through what its
// window receives.
//
//   x11_probe wait  TITLE SECONDS    exit 0 once the window is mapped
//   x11_probe key   TITLE KEYSYM [MODIFIER]
//                                    a press and a release (e.g. F7), with
//                                    the modifier key (e.g. Alt_L) held;
//                                    KEYSYM may be a chord, Alt_L+Return:
//                                    pressed in turn, released in reverse
//   x11_probe state TITLE            the window's _NET_WM_STATE atoms, one a line
//   x11_probe size  TITLE W H        the window resized, at the top left
//   x11_probe close TITLE            WM_DELETE_WINDOW
//   x11_probe grab  TITLE FILE.ppm   the window's pixels as a binary PPM
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The title, or the title with the FPS readout's "  [...]" after it.
bool title_is(Display *d, Window w, const char *title) {
    char *name = nullptr;
    bool same = false;
    if (XFetchName(d, w, &name) && name) {
        const size_t n = std::strlen(title);
        same = std::strncmp(name, title, n) == 0 && (name[n] == '\0' || std::strncmp(name + n, "  [", 3) == 0);
        XFree(name);
    }
    return same;
}

Window find(Display *d, Window at, const char *title) {
    if (title_is(d, at, title)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, at, &a) && a.map_state == IsViewable) return at;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, at, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; i++) found = find(d, kids[i], title);
    if (kids) XFree(kids);
    return found;
}

void send_key(Display *d, Window w, KeySym sym, bool press, unsigned state = 0) {
    XKeyEvent k{};
    k.state = state;
    k.type = press ? KeyPress : KeyRelease;
    k.display = d;
    k.window = w;
    k.root = DefaultRootWindow(d);
    k.time = CurrentTime;
    k.same_screen = True;
    k.keycode = XKeysymToKeycode(d, sym);
    XEvent e{};
    e.xkey = k;
    XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d);
}

int grab(Display *d, Window w, const char *file) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return 1;
    FILE *f = std::fopen(file, "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned long p = XGetPixel(img, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>((p & img->red_mask) >> 16),
                                          static_cast<unsigned char>((p & img->green_mask) >> 8),
                                          static_cast<unsigned char>(p & img->blue_mask)};
            std::fwrite(rgb, 1, 3, f);
        }
    XDestroyImage(img);
    return std::fclose(f) == 0 ? 0 : 1;
}

// A window of the tree can be destroyed between the query that listed it
// and the next request about it (the program under test opens and closes
// its windows as it likes): that request fails and the walk goes on,
// instead of Xlib's default handler ending the probe. An error of the
// command's own requests, once the window is found, fails the command
// (exit 5).
bool x_error_seen = false;
int note_x_error(Display *, XErrorEvent *) {
    x_error_seen = true;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    Display *d = XOpenDisplay(nullptr);
    if (!d) return 3;
    XSetErrorHandler(note_x_error);
    const std::string cmd = argv[1];
    const char *title = argv[2];
    const int seconds = cmd == "wait" && argc > 3 ? std::atoi(argv[3]) : 5;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Window w = 0;
    while (!(w = find(d, DefaultRootWindow(d), title)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int code = w ? 0 : 4;
    x_error_seen = false;
    if (w && cmd == "key" && argc > 3) {
        // "Alt_L+Return" or "Return Alt_L": the modifiers pressed first, each
        // key in turn, released in reverse, every event carrying the
        // modifiers held.
        std::vector<KeySym> syms;
        if (argc > 4) {
            const KeySym mod = XStringToKeysym(argv[4]);
            if (mod == NoSymbol) return 2;
            syms.push_back(mod);
        }
        const std::string keys = argv[3];
        for (size_t at = 0; at <= keys.size();) {
            const size_t plus = keys.find('+', at + 1);
            const std::string one = keys.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
            const KeySym sym = XStringToKeysym(one.c_str());
            if (sym == NoSymbol) return 2;
            syms.push_back(sym);
            if (plus == std::string::npos) break;
            at = plus + 1;
        }
        unsigned state = 0;
        for (size_t i = 0; i + 1 < syms.size(); i++)
            state |= syms[i] == XK_Control_L || syms[i] == XK_Control_R ? ControlMask
                     : syms[i] == XK_Shift_L || syms[i] == XK_Shift_R   ? ShiftMask
                                                                         : Mod1Mask;
        for (KeySym sym : syms) {
            send_key(d, w, sym, true, sym == syms.back() ? state : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        // A key that closes the window (Return on a "Quit", Escape that
        // ends a menu and restarts the game) leaves its release nowhere to
        // go, as a user's release goes nowhere: the command stands on its
        // presses reaching the window.
        XSync(d, False);
        const bool pressed = !x_error_seen;
        for (size_t i = syms.size(); i-- > 0;) send_key(d, w, syms[i], false, state);
        XSync(d, False);
        x_error_seen = !pressed;
    } else if (w && cmd == "state") {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, left = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &n,
                               &left, &data) == Success &&
            data) {
            const Atom *atoms = reinterpret_cast<const Atom *>(data);
            for (unsigned long i = 0; i < n; i++) {
                char *name = XGetAtomName(d, atoms[i]);
                if (name) std::printf("%s\n", name), XFree(name);
            }
            XFree(data);
        }
    } else if (w && cmd == "size" && argc > 4) {
        // At the screen's corner, so that the whole window can be read back.
        XMoveResizeWindow(d, w, 0, 0, unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])));
        XSync(d, False);
    } else if (w && cmd == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    } else if (w && cmd == "grab" && argc > 3) {
        code = grab(d, w, argv[3]);
    }
    XSync(d, False);
    if (x_error_seen && code == 0) code = 5;
    XCloseDisplay(d);
    return code;
}
