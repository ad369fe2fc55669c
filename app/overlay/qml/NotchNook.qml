import QtQuick
import Velmar.Overlay.Native

// The panel that unfolds from the notch under the pointer: the icon row's height above the
// 92-high content row, as wide as the notch needs.
Item {
    id: root
    objectName: "notchNook"

    property QtObject model
    property QtObject now
    property QtObject timer
    property QtObject mirror

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property bool hasNotch: notchWidth > 0
    readonly property real panelWidth: hasNotch ? Math.max(notchWidth + 240, 518) : 518
    readonly property real iconRowHeight: hasNotch ? Math.max(34, topHeight) : 34

    implicitWidth: panelWidth + (hasNotch ? 18 : 0)
    implicitHeight: iconRowHeight + 92 + 12

    NotchTimerView {
        objectName: "nookTimerView"
        visible: root.model ? root.model.nookTimer : false
        x: root.width - (root.hasNotch ? 9 : 0) - 12 - width
        y: root.iconRowHeight
        timer: root.timer
    }
}
