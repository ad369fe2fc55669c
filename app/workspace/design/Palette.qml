pragma Singleton
import QtQuick

// The fixed colours every screen draws with; sRGB, full opacity, independent of the appearance.
QtObject {
    readonly property color ink: Qt.rgba(30 / 255, 58 / 255, 47 / 255, 1)
    readonly property color canvas: Qt.rgba(0.965, 0.965, 0.972, 1)
    readonly property color forest: ink
    readonly property color muted: Qt.rgba(0.43, 0.43, 0.45, 1)
    readonly property color surface: "white"
    readonly property color mist: Qt.rgba(0.93, 0.93, 0.945, 1)
    readonly property color border: Qt.rgba(0.88, 0.88, 0.895, 1)
    readonly property color accent: Qt.rgba(95 / 255, 164 / 255, 106 / 255, 1)
}
