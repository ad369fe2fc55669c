import QtQuick
import Velmar.Overlay.Native

// The floating layout between dictations, in its hover zone: the resting line, which gives way
// to the three hover buttons while the pointer is near or a companion is in use.
Item {
    id: root
    objectName: "idleIndicator"

    property QtObject model

    readonly property size frame: OverlayViewRules.idleIndicatorSize(model ? model.vertical : false)
    readonly property bool buttonsShown: model ? IdleLineRules.buttonsShown(model.idleHovered, model.companionActive)
                                               : false

    implicitWidth: frame.width
    implicitHeight: frame.height

    IdleLine {
        anchors.centerIn: parent
        model: root.model
        visible: opacity > 0
        opacity: root.buttonsShown ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
    }

    // Shown: whole and taking clicks. Hidden: faded, shrunk and letting clicks through.
    Item {
        id: buttonsLayer
        objectName: "idleButtonsLayer"
        anchors.centerIn: parent
        width: root.frame.width
        height: root.frame.height
        enabled: root.buttonsShown
        visible: opacity > 0
        property real shown: root.buttonsShown ? 1 : 0
        Behavior on shown { NumberAnimation { duration: 240; easing.type: Easing.InOutQuad } }
        // The indicator's own arrival (after a toast, say) scales the layer in from 0.96 with a fade.
        property real arrival: 1
        NumberAnimation on arrival { from: 0; to: 1; duration: 240; easing.type: Easing.InOutQuad }

        readonly property real hiddenScale: IdleLineRules.hiddenScale()
        opacity: shown * arrival
        scale: (hiddenScale + (1 - hiddenScale) * shown) * (0.96 + 0.04 * arrival)

        IdleButtons {
            anchors.fill: parent
            model: root.model
        }
    }
}
