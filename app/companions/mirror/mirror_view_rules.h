#pragma once

#include <string>
#include <vector>

#include <QPointF>
#include <QString>

namespace velmar::companions {

// What the camera mirror's card decides, free of QML.

namespace mirror_card {
inline constexpr double kWidth = 360;
inline constexpr double kHeight = 258;
inline constexpr double kCornerRadius = 20;
inline constexpr double kPadding = 5;
inline constexpr double kSpacing = 8;
inline constexpr double kStageCornerRadius = 15;
inline constexpr double kMicRowHeight = 22;
inline constexpr double kMicRowLeading = 8;
inline constexpr double kMicRowTrailing = 2;
inline constexpr double kMicRowSpacing = 8;
inline constexpr double kCapsuleWidth = 168;
inline constexpr double kMinimumSpacer = 6;
inline constexpr double kHiddenScale = 0.2;
// The stage's change of content with the phase: an ease-out of 0.25 s.
inline constexpr double kPhaseFade = 0.25;
}  // namespace mirror_card

// What the stage shows for a phase of the mirror ("closed", "revealing", "starting", "live",
// "denied", "noCamera").
struct StageContent {
    enum class Kind { nothing, spinner, preview, message };
    Kind kind = Kind::nothing;
    QString icon;
    QString text;
    // Empty: no button.
    QString buttonTitle;
    bool operator==(const StageContent&) const = default;
};
StageContent stageContent(const QString& phase);

// The card's scale (about `growsFrom`) and opacity. With reduced motion the card only fades.
struct MirrorCardAppearance {
    double scale = 1;
    double opacity = 1;
    bool operator==(const MirrorCardAppearance&) const = default;
};
MirrorCardAppearance mirrorCardAppearance(bool shown, bool reduceMotion);

// The springs that move `shown` to that value: the panel's reveal and the close's fold.
struct MirrorRevealSpring {
    double response = 0;
    double dampingFraction = 0;
    bool operator==(const MirrorRevealSpring&) const = default;
};
MirrorRevealSpring mirrorRevealSpring(bool shown);

// The microphone chooser's chip text: known prefixes and suffixes of microphone names taken off,
// at most 16 characters (longer ones cut to 15 and an ellipsis); "Mikrofon" for nothing left.
QString shortMicName(const QString& name);

struct MicChooser {
    bool enabled = false;
    QString help;
    QString accessibleName;
    bool operator==(const MicChooser&) const = default;
};
// `micCount`: how many microphones the mirror offers.
MicChooser micChooser(const QString& micName, int micCount);

struct MicMenuEntry {
    QString uid;
    QString title;
    bool checked = false;
    bool operator==(const MicMenuEntry&) const = default;
};
struct MicMenu {
    std::vector<MicMenuEntry> entries;
    // The entry that opens under the pointer: the first checked one; -1 for none.
    int positioned = -1;
    bool operator==(const MicMenu&) const = default;
};
struct MicDevice {
    QString uid;
    QString name;
};
MicMenu micMenu(const std::vector<MicDevice>& mics, const QString& currentUID);

}  // namespace velmar::companions
