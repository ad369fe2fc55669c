pragma Singleton
import QtQuick

// The fixed colours every screen draws with; sRGB, full opacity, independent of the appearance.
QtObject {
    readonly property color canvas: Qt.rgba(0.965, 0.965, 0.972, 1)
    readonly property color ink: Qt.rgba(30 / 255, 58 / 255, 47 / 255, 1)
    readonly property color forest: Qt.rgba(30 / 255, 58 / 255, 47 / 255, 1)
    readonly property color muted: Qt.rgba(0.43, 0.43, 0.45, 1)
    readonly property color surface: "white"
    readonly property color mist: Qt.rgba(0.93, 0.93, 0.945, 1)
    readonly property color border: Qt.rgba(0.88, 0.88, 0.895, 1)
    readonly property color accent: Qt.rgba(95 / 255, 164 / 255, 106 / 255, 1)
    readonly property color mint: Qt.rgba(207 / 255, 234 / 255, 201 / 255, 1)
    readonly property color mintHover: Qt.rgba(190 / 255, 224 / 255, 182 / 255, 1)
}
