pragma Singleton
import QtQuick

// The onboarding's own colours beyond the design palette: its accent green, the pale wash of its
// panels and the near-black of the helpers' notch cards.
QtObject {
    readonly property color onboardingAccent: Qt.rgba(0.247, 0.49, 0.294, 1)
    readonly property color onboardingTint: Qt.rgba(0.933, 0.965, 0.925, 1)
    readonly property color notchFill: Qt.rgba(0.07, 0.08, 0.075, 0.92)
}
