pragma Singleton
import QtQuick

// The fixed colours every screen draws with; sRGB, full opacity, independent of the appearance.
QtObject {
    readonly property color ink: Qt.rgba(30 / 255, 58 / 255, 47 / 255, 1)
}
