/*
 * Answers selection requests of one chosen process in place of Qt. arm() stores the text, the
 * process and a flag for each selection; nativeEventFilter() then sees the X events first and
 * passes requests to answer(), which has convert() or convertMultiple() write the data onto the
 * requestor's window and then sends the notification. Returning true keeps an event from Qt, and
 * returning false leaves it to Qt. Delivering the content clears that selection's flag, and once
 * both flags are down disarm() drops the text.
 */
#include "app/support/x11_selection_answer.h"

#include <iterator>
#include <vector>

#include <QGuiApplication>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include "app/support/x11_client_pid.h"
#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar {

// Without an X11 display the filter is never installed and arm() returns early, so the object
// stays inert.
X11SelectionAnswer::X11SelectionAnswer() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    display_ = x11 ? x11->display() : nullptr;
    if (!display_) return;
    const char* names[] = {"CLIPBOARD",   "TARGETS", "MULTIPLE",   "TIMESTAMP", "SAVE_TARGETS", "UTF8_STRING",
                           "text/plain;charset=utf-8", "text/plain", "TEXT", "ATOM_PAIR"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display_, const_cast<char**>(names), int(std::size(names)), False, atoms);
    // Filled by position: the order of the names above must match the order of the members of
    // Atoms.
    atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7], atoms[8], atoms[9]};
    expiry_.setSingleShot(true);
    QObject::connect(&expiry_, &QTimer::timeout, [this] { disarm(); });
    qGuiApp->installNativeEventFilter(this);
}

X11SelectionAnswer::~X11SelectionAnswer() {
    if (display_ && qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

void X11SelectionAnswer::arm(std::int32_t pid, QByteArray utf8, std::chrono::milliseconds period, bool clipboard,
                             bool primary) {
    // Comes before the checks, so a call with unusable arguments still ends the previous arming.
    disarm();
    if (!display_ || pid < 1 || period <= std::chrono::milliseconds::zero() || !(clipboard || primary)) return;
    pid_ = pid;
    text_ = std::move(utf8);
    clipboard_ = clipboard;
    primary_ = primary;
    until_ = QDeadlineTimer(period);
    expiry_.start(period);
}

void X11SelectionAnswer::disarm() {
    clipboard_ = primary_ = false;
    pid_ = 0;
    text_.clear();
    expiry_.stop();
}

// Returns the flag itself so that callers can clear it, and null for selections other than these
// two.
bool* X11SelectionAnswer::armedFor(unsigned long selection) {
    if (selection == atoms_.clipboard) return &clipboard_;
    if (selection == XA_PRIMARY) return &primary_;
    return nullptr;
}

bool X11SelectionAnswer::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!(clipboard_ || primary_) || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; without the mask such events would
    // match no case.
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_CLEAR:
        // Another owner took the selection: what it holds now is not ours to answer for.
        if (bool* armed = armedFor(static_cast<const xcb_selection_clear_event_t*>(message)->selection)) {
            *armed = false;
            if (!(clipboard_ || primary_)) disarm();
        }
        return false;
    case XCB_SELECTION_REQUEST:
        return answer(*static_cast<const xcb_selection_request_event_t*>(message));
    default:
        return false;
    }
}

bool X11SelectionAnswer::answer(const xcb_selection_request_event_t& request) {
    bool* armed = armedFor(request.selection);
    if (!armed || !*armed) return false;
    // The timer needs the event loop to fire, and a request may be handled before it does, so the
    // deadline is checked here too.
    if (until_.hasExpired()) {
        disarm();
        return false;
    }
    // Comes after the cheap checks because it asks the server. An unknown process compares unequal
    // to pid_, so its request goes to Qt.
    if (x11ClientPid(display_, request.requestor) != pid_) return false;
    // Facts about the selection itself, which only Qt knows.
    if (request.target == atoms_.timestamp || request.target == atoms_.saveTargets) return false;

    platform::x11::ErrorTrap trap(display_);
    bool delivered = false;
    // None in the notification tells the requestor that the conversion was refused.
    Atom answered = None;
    if (request.target == atoms_.multiple) {
        if (request.property != None && convertMultiple(request.requestor, request.property, delivered))
            answered = request.property;
    } else {
        // A requestor that names no property wants the target's own name used.
        const Atom property = request.property != None ? request.property : request.target;
        const Conversion conversion = convert(request.requestor, request.target, property);
        if (conversion != Conversion::refused) answered = property;
        delivered = conversion == Conversion::content;
    }
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = display_;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = answered;
    notify.xselection.time = request.time;
    // Sent after the properties were written on the same connection, so the requestor finds the
    // data in place when the notification arrives.
    XSendEvent(display_, request.requestor, False, NoEventMask, &notify);
    XFlush(display_);
    (void)trap.failed();  // a requestor that went away meanwhile gets nothing; that is all
    // Asking for the list of targets does not use up the answer. A client that requests TARGETS
    // and then UTF8_STRING leaves the flag set after the first request and clears it with the
    // second.
    if (delivered) {
        *armed = false;
        if (!(clipboard_ || primary_)) disarm();
    }
    // True even after a refusal: the requestor has had its notification, and Qt must not send a
    // second one.
    return true;
}

X11SelectionAnswer::Conversion X11SelectionAnswer::convert(unsigned long requestor, unsigned long target,
                                                           unsigned long property) {
    if (target == atoms_.targets) {
        // Xlib takes data of format 32 as an array of long, also where long has 64 bits, hence the
        // element type.
        const long offered[] = {long(atoms_.targets),    long(atoms_.multiple),      long(atoms_.timestamp),
                                long(atoms_.utf8String), long(atoms_.textPlainUtf8), long(atoms_.textPlain),
                                long(XA_STRING),         long(atoms_.text)};
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), int(std::size(offered)));
        return Conversion::description;
    }
    QByteArray data;
    Atom type = target;
    if (target == atoms_.utf8String || target == atoms_.textPlainUtf8 || target == atoms_.textPlain) {
        data = text_;
    } else if (target == atoms_.text) {
        // The owner picks the encoding of TEXT and names it in the type.
        data = text_;
        type = atoms_.utf8String;
    } else if (target == XA_STRING) {
        // Latin-1, as Qt serves it: what it cannot hold becomes "?".
        data = QString::fromUtf8(text_).toLatin1();
    } else {
        // Formats of what the selection holds now (an image of the user's, say) are not the text.
        return Conversion::refused;
    }
    // Too large for one request would need the incremental transfer; no dictation comes near it.
    const long extended = XExtendedMaxRequestSize(display_);
    // The extended size is 0 when the server lacks big requests, and the basic limit applies.
    const long units = extended ? extended : XMaxRequestSize(display_);
    // Limits are counted in units of four bytes: 65535 units allow 65535 * 4 - 64 = 262076 bytes
    // of text, with the 64 leaving room for the rest of the request.
    if (data.size() > units * 4 - 64) return Conversion::refused;
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    return Conversion::content;
}

bool X11SelectionAnswer::convertMultiple(unsigned long requestor, unsigned long property, bool& delivered) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(display_, requestor, property, 0, 0x10000, False, AnyPropertyType, &type, &format, &count,
                           &after, &bytes) != Success) {
        return false;
    }
    std::vector<long> pairs;
    // Only a list of whole pairs is accepted; the loop below reads two items at a time and relies
    // on the even count.
    if (bytes && format == 32 && (type == atoms_.atomPair || type == XA_ATOM) && count % 2 == 0) {
        const auto* items = reinterpret_cast<const long*>(bytes);
        pairs.assign(items, items + count);
    }
    if (bytes) XFree(bytes);
    // An empty or unreadable list makes answer() report None for the whole request.
    if (pairs.empty()) return false;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const auto target = static_cast<unsigned long>(pairs[i]);
        const auto into = static_cast<unsigned long>(pairs[i + 1]);
        // A MULTIPLE inside the list is refused, so conversions never nest.
        const Conversion conversion =
            into == None || target == atoms_.multiple ? Conversion::refused : convert(requestor, target, into);
        // A pair that could not be converted says so with no property.
        if (conversion == Conversion::refused) pairs[i + 1] = long(None);
        // One pair with content is enough to use up the answer. For (UTF8_STRING, A) and
        // (image/png, B), A receives the text, B becomes None in the list, and delivered is true.
        delivered = delivered || conversion == Conversion::content;
    }
    // The list goes back to the property it came from, where the requestor sees which pairs
    // failed.
    XChangeProperty(display_, requestor, property, atoms_.atomPair, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), int(pairs.size()));
    return true;
}

}  // namespace velmar
