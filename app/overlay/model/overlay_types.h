#pragma once

#include <optional>
#include <string>

#include <QMetaType>
#include <QRectF>
#include <QString>

namespace velmar {

// What tapping a nudge pill does.
enum class NudgeAction { dictate, openSettings, openAccount, none };

// A short notice in the overlay's pill area.
struct OverlayToast {
    Q_GADGET
    Q_PROPERTY(QString emoji READ emojiText)
    Q_PROPERTY(QString title READ titleText)
    Q_PROPERTY(QString subtitle READ subtitleText)
    Q_PROPERTY(bool hasSubtitle READ hasSubtitle)
    Q_PROPERTY(QString primary READ primaryText)
    Q_PROPERTY(bool hasPrimary READ hasPrimary)
    Q_PROPERTY(QString secondary READ secondaryText)
    Q_PROPERTY(bool hasSecondary READ hasSecondary)
    Q_PROPERTY(bool compact MEMBER compact)
    Q_PROPERTY(bool sticky MEMBER sticky)

public:
    std::string emoji;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> primary;
    std::optional<std::string> secondary;
    bool compact = false;
    bool sticky = false;

    bool operator==(const OverlayToast&) const = default;

    // For the views.
    QString emojiText() const { return QString::fromStdString(emoji); }
    QString titleText() const { return QString::fromStdString(title); }
    QString subtitleText() const { return QString::fromStdString(subtitle.value_or("")); }
    bool hasSubtitle() const { return subtitle.has_value(); }
    QString primaryText() const { return QString::fromStdString(primary.value_or("")); }
    bool hasPrimary() const { return primary.has_value(); }
    QString secondaryText() const { return QString::fromStdString(secondary.value_or("")); }
    bool hasSecondary() const { return secondary.has_value(); }
};

// The geometry of the screen that carries the notch overlay: its frame (global coordinates), the
// width of the camera housing (0 without one) and the height of the strip beside it (the menu
// bar's height there).
struct NotchScreen {
    Q_GADGET
    Q_PROPERTY(QRectF frame MEMBER frame)
    Q_PROPERTY(double notchWidth MEMBER notchWidth)
    Q_PROPERTY(double topHeight MEMBER topHeight)

public:
    QRectF frame{0, 0, 1440, 900};
    double notchWidth = 0;
    double topHeight = 24;

    bool operator==(const NotchScreen&) const = default;
    bool hasNotch() const { return notchWidth > 0; }
};

// How the views animate the model writes made inside OverlayModel::animate.
struct OverlayAnimation {
    Q_GADGET
    Q_PROPERTY(int kind READ kindValue)
    Q_PROPERTY(double duration MEMBER duration)
    Q_PROPERTY(double response MEMBER response)
    Q_PROPERTY(double dampingFraction MEMBER dampingFraction)

public:
    enum class Kind { none, easeInOut, spring };
    Kind kind = Kind::none;
    double duration = 0;         // easeInOut
    double response = 0;         // spring
    double dampingFraction = 0;  // spring

    static OverlayAnimation easeInOut(double seconds) { return {Kind::easeInOut, seconds, 0, 0}; }
    static OverlayAnimation spring(double response, double dampingFraction) {
        return {Kind::spring, 0, response, dampingFraction};
    }
    int kindValue() const { return static_cast<int>(kind); }
    bool operator==(const OverlayAnimation&) const = default;
};

}  // namespace velmar

Q_DECLARE_METATYPE(velmar::OverlayAnimation)
Q_DECLARE_METATYPE(velmar::OverlayToast)
Q_DECLARE_METATYPE(velmar::NotchScreen)
