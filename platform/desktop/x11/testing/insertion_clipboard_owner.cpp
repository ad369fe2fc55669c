#include "platform/desktop/x11/testing/insertion_clipboard_owner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {
namespace {

// Answers one request: the list of targets, one of the formats, or a refusal.
void answer(Display* display, const XSelectionRequestEvent& request, Atom targets,
            const std::vector<std::pair<Atom, const std::vector<std::uint8_t>*>>& formats) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients name no property; the target stands in for it.
    const Atom property = request.property != None ? request.property : request.target;
    reply.property = None;
    if (request.target == targets) {
        std::vector<Atom> list{targets};
        for (const auto& format : formats) list.push_back(format.first);
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.property = property;
    } else {
        for (const auto& [atom, bytes] : formats) {
            if (atom != request.target) continue;
            XChangeProperty(display, request.requestor, property, atom, 8, PropModeReplace, bytes->data(),
                            static_cast<int>(bytes->size()));
            reply.property = property;
            break;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

[[noreturn]] void serve(const std::string& selectionName, const std::vector<InsertionClipboardOwner::Format>& formats,
                        int readyFd, int stopFd) {
    Display* display = XOpenDisplay(nullptr);
    char taken = 0;
    if (!display) {
        (void)!write(readyFd, &taken, 1);
        _exit(1);
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(display, selectionName.c_str(), False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    std::vector<std::pair<Atom, const std::vector<std::uint8_t>*>> atoms;
    for (const auto& [type, bytes] : formats) atoms.emplace_back(XInternAtom(display, type.c_str(), False), &bytes);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    taken = XGetSelectionOwner(display, selection) == window ? 1 : 0;
    (void)!write(readyFd, &taken, 1);
    close(readyFd);
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (taken) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) answer(display, event.xselectionrequest, targets, atoms);
            if (event.type == SelectionClear) taken = 0;
        }
        if (!taken || poll(fds, 2, -1) < 0 || fds[1].revents != 0) break;
    }
    XCloseDisplay(display);
    _exit(0);
}

}  // namespace

InsertionClipboardOwner::InsertionClipboardOwner(std::string selection, std::vector<Format> formats) {
    int ready[2], stop[2];
    if (pipe(ready) != 0) return;
    if (pipe(stop) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(stop[1]);
        serve(selection, formats, ready[1], stop[0]);
    }
    close(ready[1]);
    close(stop[0]);
    stopPipe_ = stop[1];
    if (pid_ > 0) {
        pollfd fd{ready[0], POLLIN, 0};
        char taken = 0;
        ready_ = poll(&fd, 1, 5000) == 1 && read(ready[0], &taken, 1) == 1 && taken == 1;
    }
    close(ready[0]);
}

InsertionClipboardOwner::~InsertionClipboardOwner() {
    if (stopPipe_ >= 0) close(stopPipe_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace platform
