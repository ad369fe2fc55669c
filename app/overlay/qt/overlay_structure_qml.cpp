/*
 * Carries the view rules into QML. QML hands over plain values: an int for the mode, two doubles
 * for the screen, a string for the state. The helpers at the top turn them into the rule
 * functions' own types, and the results go back as numbers, flags, sizes, a map or a name. The
 * object keeps no state, so an answer follows from the arguments alone. registerStructureTypes()
 * puts it into the native module together with two chrome items.
 */
#include "app/overlay/qt/overlay_structure_qml.h"

#include <QQmlEngine>

#include "app/overlay/qt/chrome_painting.h"
#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/overlay_view_rules.h"

namespace velmar::overlay {

namespace {

using overlayview::Mode;

// The cast is unchecked: the number has to be one of the model's enumeration values.
Mode mode(int value) { return static_cast<Mode>(value); }

// Sets only these two fields; the rest keep their defaults, so the rules called from here must
// depend on nothing else of the screen.
NotchScreen screen(double notchWidth, double topHeight) {
    NotchScreen s;
    s.notchWidth = notchWidth;
    s.topHeight = topHeight;
    return s;
}

// An unknown name counts as idle: it shows as processing, like every state but three.
DictationState state(const QString& raw) {
    return fromRaw<DictationState>(raw.toStdString()).value_or(DictationState::idle);
}

}  // namespace

QVariantMap OverlayViewRulesObject::geometry(double notchWidth, double topHeight) const {
    const overlayview::NotchGeometry g = overlayview::notchGeometry(screen(notchWidth, topHeight));
    // QML reads these entries by key, and a misspelt or renamed one gives undefined there without
    // a compile error.
    return {{"hasNotch", g.hasNotch},       {"gapWidth", g.gapWidth}, {"rowHeight", g.rowHeight},
            {"sidePadding", g.sidePadding}, {"shapeEar", g.shapeEar}, {"spacerHeight", g.spacerHeight}};
}

double OverlayViewRulesObject::earWidth(bool handsFree, bool silentWarning) const {
    return overlayview::earWidth(handsFree, silentWarning);
}

QSizeF OverlayViewRulesObject::recordingRowSize(double notchWidth, double topHeight, bool handsFree) const {
    return overlayview::recordingRowSize(screen(notchWidth, topHeight), handsFree);
}

QSizeF OverlayViewRulesObject::silentRowSize(double notchWidth, double topHeight) const {
    return overlayview::silentRowSize(screen(notchWidth, topHeight));
}

QSizeF OverlayViewRulesObject::plainNotchSize(double notchWidth, double topHeight) const {
    return overlayview::plainNotchSize(screen(notchWidth, topHeight));
}

QString OverlayViewRulesObject::notchBranch(int m, bool nudgeVisible, bool hasToast, bool silentWarning) const {
    return overlayview::name(overlayview::notchBranch(mode(m), nudgeVisible, hasToast, silentWarning));
}

QString OverlayViewRulesObject::floatingBranch(int m, bool nudgeVisible, bool hasToast, bool moving) const {
    return overlayview::name(overlayview::floatingBranch(mode(m), nudgeVisible, hasToast, moving));
}

bool OverlayViewRulesObject::expanded(int m, bool nudgeVisible, bool nookOpen) const {
    return overlayview::notchExpanded(mode(m), nudgeVisible, nookOpen);
}

double OverlayViewRulesObject::cornerRadius(int m, bool mirrorOpen, bool nudgeVisible, bool nookOpen,
                                            bool hasNotch) const {
    return overlayview::notchCornerRadius(mode(m), mirrorOpen, nudgeVisible, nookOpen, hasNotch);
}

QString OverlayViewRulesObject::changeKey(int m, bool nookOpen, bool musicPlaying, bool timerActive,
                                          bool silentWarning, bool handsFree, bool nudgeVisible,
                                          const QString& s) const {
    // The braces fill the key's inputs by position. Several neighbours are bools, so swapping two
    // would still compile and give a wrong key.
    return overlayview::notchChangeKey(
        {mode(m), nookOpen, musicPlaying, timerActive, silentWarning, handsFree, nudgeVisible, state(s)});
}

double OverlayViewRulesObject::springResponse(int m, bool nookOpen) const {
    // The spring is worked out anew in both getters; response and damping belong together only
    // when both are asked with the same mode and nookOpen.
    return overlayview::notchSpring(mode(m), nookOpen).response;
}

double OverlayViewRulesObject::springDamping(int m, bool nookOpen) const {
    return overlayview::notchSpring(mode(m), nookOpen).dampingFraction;
}

QString OverlayViewRulesObject::stateMark(const QString& s) const {
    return overlayview::name(overlayview::stateMark(state(s)));
}

bool OverlayViewRulesObject::finishButtonShown(bool handsFree, const QString& s) const {
    return overlayview::finishButtonShown(handsFree, state(s));
}

bool OverlayViewRulesObject::outlineShown(bool hasNotch, int m, bool mirrorOpen) const {
    return overlayview::notchOutlineShown(hasNotch, mode(m), mirrorOpen);
}

QSizeF OverlayViewRulesObject::dragPlaceholderSize(bool vertical) const {
    return overlayview::dragPlaceholderSize(vertical);
}

QSizeF OverlayViewRulesObject::dragLineSize(bool vertical) const { return overlayview::dragLineSize(vertical); }

QSizeF OverlayViewRulesObject::idleIndicatorSize(bool vertical) const {
    return overlayview::idleIndicatorSize(vertical);
}

QSizeF OverlayViewRulesObject::idleLineSize(bool vertical) const { return overlayview::idleLineSize(vertical); }

void registerStructureTypes() {
    // The callback runs once for each engine that uses the singleton, and the engine then owns and
    // deletes the object, so a shared or static instance must not be returned.
    qmlRegisterSingletonType<OverlayViewRulesObject>(
        kNativeUri, 1, 0, "OverlayViewRules",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new OverlayViewRulesObject; });
    // These two are plain types: QML creates as many as it needs.
    qmlRegisterType<ChromeBorder>(kNativeUri, 1, 0, "ChromeBorder");
    qmlRegisterType<SoftShadow>(kNativeUri, 1, 0, "SoftShadow");
}

}  // namespace velmar::overlay
