import QtQuick
import Velmar.Overlay.Native

// The floating layout between dictations: the idle line in the middle of its hover zone.
Item {
    id: root
    objectName: "idleIndicator"

    property QtObject model

    readonly property size frame: OverlayViewRules.idleIndicatorSize(model ? model.vertical : false)

    implicitWidth: frame.width
    implicitHeight: frame.height

    IdleLine {
        anchors.centerIn: parent
        model: root.model
    }
}
