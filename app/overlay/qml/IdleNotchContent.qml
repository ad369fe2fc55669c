import QtQuick
import Velmar.Overlay.Native

// The notch between dictations: the bare notch, a transparent frame the black body is drawn
// around (with a hardware notch the housing plus 9 on each side, otherwise a 108 x 28 pill).
Item {
    id: root
    objectName: "idleNotchContent"

    property QtObject model

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property size naturalSize: OverlayViewRules.plainNotchSize(notchWidth, topHeight)

    implicitWidth: naturalSize.width
    implicitHeight: naturalSize.height

    Item {
        objectName: "plainNotch"
        anchors.fill: parent
    }
}
