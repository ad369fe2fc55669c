pragma Singleton
import QtQuick

// The overlay's colours beyond white and black, shared by the notch and the floating surfaces.
QtObject {
    readonly property color successGreen: Qt.rgba(95 / 255, 164 / 255, 106 / 255, 1)
    readonly property color errorRed: Qt.rgba(0.95, 0.45, 0.40, 1)
    readonly property color silentAmber: Qt.rgba(0.95, 0.71, 0.19, 1)
    readonly property color agentAmber: Qt.rgba(0.91, 0.71, 0.30, 1)
}
