pragma Singleton
import QtQuick

// The overlay's palette: white content at fixed opacities on dark surfaces, and the few hues the
// states are told by. Views name the colour they draw with; the values live only here.
QtObject {
    // Hues shared by the notch and the floating surfaces.
    readonly property color successGreen: Qt.rgba(95 / 255, 164 / 255, 106 / 255, 1)
    readonly property color errorRed: Qt.rgba(0.95, 0.45, 0.40, 1)
    readonly property color silentAmber: Qt.rgba(0.95, 0.71, 0.19, 1)
    readonly property color agentAmber: Qt.rgba(0.91, 0.71, 0.30, 1)

    // The dark scheme the overlay forces, and the notch's own black.
    readonly property color notchBlack: "black"

    // Content: text, symbols and marks, strongest first.
    readonly property color content: "white"
    // Text on a bright white fill (a filled pill, the primary approval button).
    readonly property color contentOnFill: "black"
    readonly property color liveBars: Qt.rgba(1, 1, 1, 0.95)
    readonly property color resultText: Qt.rgba(1, 1, 1, 0.95)
    readonly property color resultSelection: Qt.rgba(1, 1, 1, 0.3)
    readonly property color logo: Qt.rgba(1, 1, 1, 0.92)
    // Opaque: each copy of the drop shadow sets its own opacity.
    readonly property color logoShadow: Qt.rgba(0, 0, 0, 1)
    readonly property color bars: Qt.rgba(1, 1, 1, 0.9)
    readonly property color label: Qt.rgba(1, 1, 1, 0.9)
    readonly property color notchBars: Qt.rgba(1, 1, 1, 0.85)
    readonly property color countdownRing: Qt.rgba(1, 1, 1, 0.85)
    readonly property color errorNote: Qt.rgba(1, 1, 1, 0.8)
    readonly property color glow: Qt.rgba(1, 1, 1, 0.8)
    readonly property color iconIdle: Qt.rgba(1, 1, 1, 0.8)
    readonly property color agentDetail: Qt.rgba(1, 1, 1, 0.75)
    readonly property color countdownBar: Qt.rgba(1, 1, 1, 0.7)
    readonly property color closeMark: Qt.rgba(1, 1, 1, 0.7)
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.62)
    readonly property color dimText: Qt.rgba(1, 1, 1, 0.6)
    readonly property color mutedText: Qt.rgba(1, 1, 1, 0.55)
    readonly property color approvalProject: Qt.rgba(1, 1, 1, 0.5)
    readonly property color hintText: Qt.rgba(1, 1, 1, 0.4)
    readonly property color faintText: Qt.rgba(1, 1, 1, 0.35)
    readonly property color placeholderSymbol: Qt.rgba(1, 1, 1, 0.25)
    readonly property color placeholderTitle: Qt.rgba(1, 1, 1, 0.16)
    readonly property color placeholderArtist: Qt.rgba(1, 1, 1, 0.09)

    // Fills and lines on the dark surfaces.
    readonly property color logoCircle: Qt.rgba(1, 1, 1, 0.3)
    readonly property color chipFill: Qt.rgba(1, 1, 1, 0.18)
    readonly property color chipBorder: Qt.rgba(1, 1, 1, 0.35)
    readonly property color ringTrack: Qt.rgba(1, 1, 1, 0.18)
    readonly property color raisedFill: Qt.rgba(1, 1, 1, 0.16)
    readonly property color buttonFill: Qt.rgba(1, 1, 1, 0.14)
    readonly property color softFill: Qt.rgba(1, 1, 1, 0.12)
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.12)
    readonly property color notchOutline: Qt.rgba(1, 1, 1, 0.14)
    readonly property color boxFill: Qt.rgba(1, 1, 1, 0.08)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.08)
    readonly property color tileTop: Qt.rgba(1, 1, 1, 0.22)
    readonly property color tileBottom: Qt.rgba(1, 1, 1, 0.10)
    readonly property color tileBorder: Qt.rgba(1, 1, 1, 0.22)
    readonly property color coverTop: Qt.rgba(1, 1, 1, 0.22)
    readonly property color coverBottom: Qt.rgba(1, 1, 1, 0.06)
    readonly property color mirrorSheenTop: Qt.rgba(1, 1, 1, 0.13)
    readonly property color mirrorSheenBottom: Qt.rgba(1, 1, 1, 0.035)
    readonly property color mirrorBorder: Qt.rgba(1, 1, 1, 0.1)
    readonly property color rimTop: Qt.rgba(1, 1, 1, 0.42)
    readonly property color rimBottom: Qt.rgba(1, 1, 1, 0.16)
    readonly property color glassFill: Qt.rgba(0.11, 0.11, 0.12, 0.72)
    readonly property color glassHighlight: Qt.rgba(1, 1, 1, 0.07)
    readonly property color glassHighlightEnd: Qt.rgba(1, 1, 1, 0)

    // Dark fills.
    readonly property color tooltipFill: Qt.rgba(0, 0, 0, 0.88)
    readonly property color backdrop: Qt.rgba(0, 0, 0, 0.72)
    readonly property color chromeShadow: Qt.rgba(0, 0, 0, 0.18)
    readonly property color menuFill: Qt.rgba(0.15, 0.15, 0.16, 0.97)
    // The toast's close button: an opaque grey disc under a white cross, so it stands out both on
    // the toast's dark surface and beyond its corner.
    readonly property color toastCloseFill: Qt.rgba(0.42, 0.42, 0.44, 1)
    readonly property color toastCloseRim: Qt.rgba(1, 1, 1, 0.2)
    readonly property color toastCloseCross: Qt.rgba(1, 1, 1, 0.95)

    // White or black at an opacity that animates or follows a rule.
    function white(opacity) { return Qt.rgba(1, 1, 1, opacity) }
    function black(opacity) { return Qt.rgba(0, 0, 0, opacity) }
}
