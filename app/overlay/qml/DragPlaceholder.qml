import QtQuick
import Velmar.Overlay.Native

// Stands for the idle line while the panel is dragged: a short glass line in a larger frame,
// all of which takes the pointer.
Item {
    id: root
    objectName: "dragPlaceholder"

    property QtObject model

    readonly property bool vertical: model ? model.vertical : false
    readonly property size frame: OverlayViewRules.dragPlaceholderSize(vertical)
    readonly property size line: OverlayViewRules.dragLineSize(vertical)

    implicitWidth: frame.width
    implicitHeight: frame.height

    Chrome {
        objectName: "dragLine"
        anchors.centerIn: parent
        radius: 4
        style: root.model ? root.model.style : undefined
        Item {
            implicitWidth: root.line.width
            implicitHeight: root.line.height
        }
    }
}
