import QtQuick
import Velmar.Overlay.Native

// The floating idle line at rest: a short bar of glass at the screen edge.
Item {
    id: root
    objectName: "idleLine"

    property QtObject model

    readonly property size line: OverlayViewRules.idleLineSize(model ? model.vertical : false)

    implicitWidth: line.width
    implicitHeight: line.height

    Chrome {
        objectName: "idleLineChrome"
        anchors.fill: parent
        radius: 3
        style: root.model ? root.model.style : undefined
        Item {
            implicitWidth: root.line.width
            implicitHeight: root.line.height
        }
    }
}
