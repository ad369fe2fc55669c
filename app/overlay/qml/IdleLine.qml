import QtQuick
import Velmar.Overlay.Native

// The floating idle line at rest: a short bar of glass at the screen edge, and past its trailing
// end a glowing dot while keep-awake is on.
Item {
    id: root
    objectName: "idleLine"

    property QtObject model

    readonly property bool vertical: model ? model.vertical : false
    readonly property size line: OverlayViewRules.idleLineSize(vertical)
    readonly property bool awake: model ? model.awakeActive : false
    readonly property rect dot: IdleLineRules.awakeDotFrame(vertical)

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

    // Comes and goes by scaling from (almost) nothing with a fade, on the spring keep-awake is
    // published with.
    Item {
        objectName: "awakeDot"
        x: root.dot.x
        y: root.dot.y
        width: root.dot.width
        height: root.dot.height
        visible: opacity > 0
        opacity: root.awake ? 1 : 0
        scale: root.awake ? 1 : 0.00001
        Behavior on opacity { SpringAnimation { spring: 2 * Math.PI / 0.32; damping: 0.8 } }
        Behavior on scale { SpringAnimation { spring: 2 * Math.PI / 0.32; damping: 0.8 } }
        // The dot, not its glow.
        PanelShape.radius: width / 2

        SoftShadow {
            objectName: "awakeDotGlow"
            x: -blur
            y: -blur
            width: parent.width + 2 * blur
            height: parent.height + 2 * blur
            radius: parent.width / 2
            blur: 3
            offsetY: 0
            color: OverlayColors.glow
        }
        Rectangle {
            objectName: "awakeDotFill"
            anchors.fill: parent
            radius: width / 2
            color: OverlayColors.content
        }
    }
}
