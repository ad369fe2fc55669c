#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QString>

#include "app/overlay/model/overlay_model.h"

namespace velmar {

// How a text button looks in one state (the standard path; the platform has no tinted glass).
struct ButtonLook {
    QFont::Weight fontWeight = QFont::Medium;
    double fontSize = 13;
    double horizontalPadding = 14;
    double verticalPadding = 9;
    double cornerRadius = 9;
    QColor fill;
    QColor border;  // transparent: no visible border
    double opacity = 1;
    double scale = 1;
    int animationMs = 160;  // of the pressed and hover changes; 0 with reduce motion
    bool operator==(const ButtonLook&) const = default;
};
ButtonLook tavrinButtonLook(bool primary, bool enabled, bool pressed, bool hover, bool reduceMotion);

// The quiet hover style's highlight around content the caller built.
struct HoverLook {
    QColor fill;  // mist at 0.65 while hovered
    double cornerRadius = 12;
    double opacity = 1;
    int animationMs = 160;
    bool operator==(const HoverLook&) const = default;
};
HoverLook hoverBodyLook(bool pressed, bool hovered, bool reduceMotion);

// Keeps the cursor stack balanced for one control: pushes the pointing hand when the pointer
// enters an enabled control, pops only what it pushed, at most once per push.
class HandCursorTracker {
public:
    explicit HandCursorTracker(CursorStack& stack) : stack_(stack) {}
    ~HandCursorTracker() { disappear(); }
    HandCursorTracker(const HandCursorTracker&) = delete;
    HandCursorTracker& operator=(const HandCursorTracker&) = delete;

    // On enter and leave only; `enabled` counts only on enter.
    void hover(bool hovering, bool enabled);
    // The control left the screen.
    void disappear();
    bool pushed() const { return pushed_; }

private:
    CursorStack& stack_;
    bool pushed_ = false;
};

// The letters of a signed-in account's avatar: the first graphemes of the display name's first
// two space-separated words, else the e-mail's first character, else "?"; upper-cased.
QString accountInitials(const std::optional<QString>& displayName, const std::optional<QString>& email);

// A status badge: its symbol and colours by kind.
enum class StatusPillKind { record, processing, done, cancel };
struct StatusPillLook {
    QString symbol;
    QColor fill;
    QColor rim;  // transparent: none
    QColor symbolColor;
    bool animates = false;
    bool operator==(const StatusPillLook&) const = default;
};
StatusPillLook statusPillLook(StatusPillKind kind);
std::optional<StatusPillKind> statusPillKind(const QString& name);

}  // namespace velmar
