import QtQuick
import Velmar.Overlay.Native

// The idle line's hover buttons in their 100 × 40 zone (40 × 100 at the sides): the timer on its
// own disc, then the mirror and keep-awake on one shared capsule.
Item {
    id: root
    objectName: "idleButtons"

    property QtObject model

    readonly property bool vertical: model ? model.vertical : false
    readonly property var buttons: model
        ? IdleLineRules.buttons(model.timerRunning, model.timerProgress, model.timerOpen, model.timerRinging,
                                model.mirrorOpen, model.awakeActive, model.hoverDictate, model.hoverInsert,
                                model.hoverAwake)
        : IdleLineRules.buttons(false, 0, false, false, false, false, false, false, false)
    readonly property size zone: OverlayViewRules.idleIndicatorSize(vertical)
    readonly property rect pair: IdleLineRules.pairFrame(vertical)

    implicitWidth: zone.width
    implicitHeight: zone.height

    // The whole zone takes the pointer, so it can be pressed beside the buttons to drag the line.
    PanelShape.radius: Math.min(width, height) / 2

    Item {
        objectName: "idlePairBackdrop"
        x: root.pair.x
        y: root.pair.y
        width: root.pair.width
        height: root.pair.height
        readonly property real radius: Math.min(width, height) / 2

        GlassBackground {
            anchors.fill: parent
            radius: parent.radius
            blur: root.model ? root.model.style.blur : 1
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: OverlayColors.backdrop
        }
        Rectangle {
            objectName: "idlePairBorder"
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.color: OverlayColors.hairline
            border.width: 0.7
        }
    }

    Repeater {
        model: 3
        IdleLineButton {
            required property int index
            readonly property rect frame: IdleLineRules.buttonFrame(index, root.vertical)
            objectName: ["idleTimerButton", "idleMirrorButton", "idleAwakeButton"][index]
            x: frame.x
            y: frame.y
            width: frame.width
            height: frame.height
            model: root.model
            button: root.buttons[index]
            menu: awakeMenu
        }
    }

    KeepAwakeMenu {
        id: awakeMenu
        model: root.model
    }
}
