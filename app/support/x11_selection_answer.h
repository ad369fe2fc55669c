#pragma once

#include <chrono>
#include <cstdint>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QTimer>

struct _XDisplay;
struct xcb_selection_request_event_t;

namespace velmar {

// Answers the requests of one process for the selections (CLIPBOARD, PRIMARY) that this
// application owns through Qt with a text of its own, once on each selection and for a while;
// the requests of everybody else, and whatever that process asks after its answer, go on to Qt,
// which serves what the selection holds. It reads Qt's own X events before Qt does. Does nothing
// without a QGuiApplication on X11. Main thread only.
class X11SelectionAnswer final : public QAbstractNativeEventFilter {
public:
    X11SelectionAnswer();
    ~X11SelectionAnswer() override;
    X11SelectionAnswer(const X11SelectionAnswer&) = delete;
    X11SelectionAnswer& operator=(const X11SelectionAnswer&) = delete;

    // For `period`, the first request by process `pid` for the content of each selection named
    // gets `utf8`. Replaces whatever was armed before.
    void arm(std::int32_t pid, QByteArray utf8, std::chrono::milliseconds period, bool clipboard, bool primary);
    void disarm();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    enum class Conversion { refused, description, content };
    struct Atoms {
        unsigned long clipboard = 0, targets = 0, multiple = 0, timestamp = 0, saveTargets = 0, utf8String = 0,
                      textPlainUtf8 = 0, textPlain = 0, text = 0, atomPair = 0;
    };

    bool* armedFor(unsigned long selection);
    bool answer(const xcb_selection_request_event_t& request);
    Conversion convert(unsigned long requestor, unsigned long target, unsigned long property);
    // Converts each (target, property) pair the requestor listed; false when the list is unreadable.
    bool convertMultiple(unsigned long requestor, unsigned long property, bool& delivered);

    _XDisplay* display_ = nullptr;
    Atoms atoms_;
    std::int32_t pid_ = 0;
    QByteArray text_;
    bool clipboard_ = false;
    bool primary_ = false;
    QDeadlineTimer until_;
    // Lets go of the text when the period ends, whether or not anybody asked.
    QTimer expiry_;
};

}  // namespace velmar
