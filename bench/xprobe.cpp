// X helpers of the benchmarks.
//
//   vorlane-bench-x launch [--timeout MS] [--output FILE] -- PROGRAM [ARG]...
//     Starts PROGRAM (its output to FILE, else to /dev/null) and reports when its tray icon is
//     docked: "start REALTIME_MS", "pid PID", then "tray MS" (milliseconds after the start) or
//     "tray none" after the timeout. The icon counts as there once a window of the process sits
//     inside another window (the tray's) and is viewable. Then waits for PROGRAM to end and ends
//     with its status. With --any-new any window that comes into the tray after the start counts:
//     under Wine the icons are windows of Wine's shell, not of the program.
//
//   vorlane-bench-x clicks
//     Reports every button press and release that the X server handles, from its raw input
//     events, whoever the pointer's window belongs to: "ready", then "press|release STAMP
//     HEARD BUTTON" per event, STAMP the server's time of the event and HEARD the time it
//     reached us, both as CLOCK_REALTIME milliseconds. Runs until killed.
#include "steadyclock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

double realtimeMs()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Windows come and go while the program starts; a request on one that has gone is no fault.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

long windowPid(Display *dpy, Window w, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(
            dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return pid;
}

void watchTree(Display *dpy, Window w)
{
    XSelectInput(dpy, w, SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        watchTree(dpy, children[i]);
    if (children)
        XFree(children);
}

// The window's root and parent; false when the server cannot tell.
bool rootAndParent(Display *dpy, Window w, Window &root, Window &parent)
{
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    return true;
}

bool docked(Display *dpy, Window w)
{
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(dpy, w, &attributes) || attributes.map_state != IsViewable)
        return false;
    Window root = 0;
    Window parent = 0;
    return rootAndParent(dpy, w, root, parent) && parent != root;
}

// Inside the tray: the window's top-level ancestor is trayer's panel.
bool inTray(Display *dpy, Window w)
{
    for (;;) {
        Window root = 0;
        Window parent = 0;
        if (!rootAndParent(dpy, w, root, parent))
            return false;
        if (parent == root || parent == None)
            break;
        w = parent;
    }
    char *name = nullptr;
    const bool panel = XFetchName(dpy, w, &name) && name && std::strcmp(name, "panel") == 0;
    if (name)
        XFree(name);
    return panel;
}

void dockedWindows(Display *dpy, Window w, std::set<Window> &found)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        if (docked(dpy, children[i]) && inTray(dpy, children[i]))
            found.insert(children[i]);
        dockedWindows(dpy, children[i], found);
    }
    if (children)
        XFree(children);
}

int finish(Display *dpy, pid_t pid)
{
    std::fflush(stdout);
    XCloseDisplay(dpy);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int launch(int argc, char **argv)
{
    double timeoutMs = 10000;
    const char *output = "/dev/null";
    bool anyNew = false;
    int i = 0;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--any-new") == 0)
            anyNew = true;
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeoutMs = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc)
            output = argv[++i];
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "vorlane-bench-x launch: no program given\n");
        return 2;
    }
    char **program = argv + i + 1;

    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "vorlane-bench-x: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(dpy);
    watchTree(dpy, root);
    std::set<Window> before;
    if (anyNew)
        dockedWindows(dpy, root, before);
    XSync(dpy, False);

    std::fflush(stdout);
    const double startReal = realtimeMs();
    const double start = steadyMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        const int out = open(output, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        execvp(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }
    std::printf("start %.3f\npid %d\n", startReal, int(pid));
    std::fflush(stdout);

    std::set<Window> seen;
    std::set<Window> ours;
    const auto consider = [&](Window w) {
        if (w == root || w == None)
            return;
        if (seen.insert(w).second)
            watchTree(dpy, w);
        if (!ours.count(w) && (anyNew ? !before.count(w) : windowPid(dpy, w, pidAtom) == pid))
            ours.insert(w);
    };
    const auto found = [&] {
        for (const Window w : ours) {
            if (docked(dpy, w) && (!anyNew || inTray(dpy, w)))
                return true;
        }
        return false;
    };

    const int fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            switch (event.type) {
            case CreateNotify:
                consider(event.xcreatewindow.window);
                break;
            case ReparentNotify:
                consider(event.xreparent.window);
                break;
            case MapNotify:
                consider(event.xmap.window);
                break;
            case PropertyNotify:
                if (event.xproperty.atom == pidAtom)
                    consider(event.xproperty.window);
                break;
            default:
                break;
            }
            if (event.type == ReparentNotify || event.type == MapNotify
                || event.type == PropertyNotify) {
                if (found()) {
                    std::printf("tray %.3f\n", steadyMs() - start);
                    return finish(dpy, pid);
                }
            }
        }
        const double left = timeoutMs - (steadyMs() - start);
        if (left <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        poll(&p, 1, int(left) + 1);
    }
    std::printf("tray none\n");
    return finish(dpy, pid);
}

int clicks()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "vorlane-bench-x: cannot open the display\n");
        return 2;
    }
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    int major = 2;
    int minor = 1;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &firstEvent, &firstError)
        || XIQueryVersion(dpy, &major, &minor) != Success) {
        std::fprintf(stderr, "vorlane-bench-x: the X server has no XInput 2.1\n");
        return 2;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask { XIAllMasterDevices, sizeof bits, bits };
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(dpy, &event);
        const double now = realtimeMs();
        const double nowSteady = steadyMs();
        if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode)
            continue;
        if (!XGetEventData(dpy, &event.xcookie))
            continue;
        const int type = event.xcookie.evtype;
        if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
            const auto *raw = static_cast<XIRawEvent *>(event.xcookie.data);
            // The server stamps its events from the same monotonic clock, in whole milliseconds
            // modulo 2^32: how long ago that was, on our clocks.
            const auto wholeMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(nowSteady));
            const double ago = double(std::uint32_t(wholeMs - std::uint32_t(raw->time)))
                + (nowSteady - std::floor(nowSteady));
            std::printf("%s %.3f %.3f %d\n", type == XI_RawButtonPress ? "press" : "release",
                now - ago, now, raw->detail);
            std::fflush(stdout);
        }
        XFreeEventData(dpy, &event.xcookie);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "launch") == 0)
        return launch(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "clicks") == 0)
        return clicks();
    std::fprintf(stderr,
        "usage: vorlane-bench-x launch [--any-new] [--timeout MS] [--output FILE] -- PROGRAM "
        "[ARG]...\n"
        "       vorlane-bench-x clicks\n");
    return 2;
}
