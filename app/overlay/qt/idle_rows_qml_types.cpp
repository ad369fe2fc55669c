/*
 * Hands the idle notch's pure rules in overlayview to QML as plain numbers, strings and maps. QML
 * asks for a row's name from the companion flags, then passes that name back to get its ear width,
 * size and transition, so the text is the key that ties the calls together. Names turn back into
 * enum values through rowNamed, and seconds become milliseconds in timing. The object keeps no
 * state of its own, so calls can come in whatever order the bindings run.
 */
#include "app/overlay/qt/idle_rows_qml_types.h"

#include <numbers>

#include <QEasingCurve>
#include <QQmlEngine>

#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/idle_notch_rules.h"

namespace velmar::overlay {

namespace {

using overlayview::IdleRow;
using overlayview::Timing;

// Sets just the two measures that the callers here have; the other NotchScreen fields keep their
// defaults, so a rule that reads them would see those.
NotchScreen screen(double notchWidth, double topHeight) {
    NotchScreen s;
    s.notchWidth = notchWidth;
    s.topHeight = topHeight;
    return s;
}

// An unknown name is the bare notch, which draws nothing of its own.
IdleRow rowNamed(const QString& name) {
    // Compares against the rules' own names, so the spelling lives in one place. A row left out of
    // this list would quietly be treated as plain.
    for (IdleRow row : {IdleRow::approval, IdleRow::mirror, IdleRow::nook, IdleRow::timer, IdleRow::nowPlaying,
                        IdleRow::keepAwake}) {
        if (overlayview::name(row) == name) return row;
    }
    return IdleRow::plain;
}

// Flattens a timing for QML. A delay of 0.1 s becomes 100, and a response of 0.32 s becomes a
// spring of 2π / 0.32, about 19.6; a response of zero gives 0 instead of a division by zero.
QVariantMap timing(const Timing& t) {
    QString kind = QStringLiteral("none");
    if (t.kind == Timing::Kind::ease) kind = QStringLiteral("ease");
    if (t.kind == Timing::Kind::spring) kind = QStringLiteral("spring");
    QEasingCurve::Type easing = QEasingCurve::OutQuad;
    if (t.curve == Timing::Curve::easeIn) easing = QEasingCurve::InQuad;
    if (t.curve == Timing::Curve::easeInOut) easing = QEasingCurve::InOutQuad;
    // SpringAnimation's stiffness for a response in seconds, as the notch body's springs take it.
    const double spring = t.response > 0 ? 2 * std::numbers::pi / t.response : 0;
    return {{"kind", kind},
            {"delay", t.delay * 1000},
            {"duration", t.duration * 1000},
            {"easing", int(easing)},
            {"spring", spring},
            {"damping", t.dampingFraction}};
}

}  // namespace

double IdleNotchRulesObject::earPadding() const { return overlayview::kEarPadding; }
double IdleNotchRulesObject::badgeSpacing() const { return overlayview::kBadgeSpacing; }
QSizeF IdleNotchRulesObject::mirrorTileSize() const {
    return {overlayview::kMirrorTileWidth, overlayview::kMirrorTileHeight};
}
double IdleNotchRulesObject::mirrorTileRadius() const { return overlayview::kMirrorTileRadius; }
double IdleNotchRulesObject::coverSize() const { return overlayview::kCoverSize; }
double IdleNotchRulesObject::coverRadius() const { return overlayview::kCoverRadius; }

QString IdleNotchRulesObject::row(bool approvalOpen, bool mirrorOpen, bool nookOpen, bool timerRunning,
                                  bool timerRinging, bool musicPlaying, bool awakeActive) const {
    // The flags fill the rule's input by position. All seven are bools, so a changed order would
    // still compile and choose the wrong row.
    return overlayview::name(overlayview::idleRow(
        {approvalOpen, mirrorOpen, nookOpen, timerRunning, timerRinging, musicPlaying, awakeActive}));
}

double IdleNotchRulesObject::earWidth(const QString& row) const { return overlayview::idleEarWidth(rowNamed(row)); }

double IdleNotchRulesObject::approvalPanelWidth(double notchWidth, double topHeight) const {
    return overlayview::approvalPanelWidth(screen(notchWidth, topHeight));
}

double IdleNotchRulesObject::mirrorSpacerHeight(double notchWidth, double topHeight) const {
    return overlayview::mirrorSpacerHeight(screen(notchWidth, topHeight));
}

QVariant IdleNotchRulesObject::rowSize(const QString& row, double notchWidth, double topHeight) const {
    const std::optional<QSizeF> size = overlayview::idleRowSize(rowNamed(row), screen(notchWidth, topHeight));
    // An empty QVariant reaches QML as undefined, which keeps "no fixed size" apart from a size of
    // zero.
    return size ? QVariant(*size) : QVariant();
}

QString IdleNotchRulesObject::clockText(double remaining, bool ringing) const {
    return overlayview::timerClockText(remaining, ringing);
}

double IdleNotchRulesObject::arcDegrees(double progress) const { return overlayview::timerArcDegrees(progress); }

QVariantMap IdleNotchRulesObject::transition(const QString& row) const {
    using Effect = overlayview::RowTransition::Effect;
    const overlayview::RowTransition t = overlayview::rowTransition(rowNamed(row));
    QString effect = QStringLiteral("none");
    if (t.effect == Effect::fade) effect = QStringLiteral("fade");
    if (t.effect == Effect::fadeScale) effect = QStringLiteral("fadeScale");
    if (t.effect == Effect::reveal) effect = QStringLiteral("reveal");
    return {{"effect", effect},
            {"fromScale", t.fromScale},
            {"accompanying", t.accompanying},
            {"insertion", timing(t.insertion)},
            {"removal", timing(t.removal)}};
}

QVariantMap IdleNotchRulesObject::accompanying(bool notchKeyChanged, const QVariant& animation, double notchResponse,
                                               double notchDamping) const {
    // A variant that holds no OverlayAnimation yields a default-constructed one here, not an
    // error.
    const OverlayAnimation inForce = animation.value<OverlayAnimation>();
    return timing(overlayview::accompanyingTiming(notchKeyChanged, inForce, {notchResponse, notchDamping}));
}

void registerIdleRowTypes() {
    // The callback runs once for each engine that uses the singleton, and that engine owns the
    // object it returns. A shared instance would be deleted with the first engine.
    qmlRegisterSingletonType<IdleNotchRulesObject>(
        kNativeUri, 1, 0, "IdleNotchRules",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new IdleNotchRulesObject; });
}

}  // namespace velmar::overlay
