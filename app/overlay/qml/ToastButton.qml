import QtQuick
import Velmar.Overlay.Native

// The toast card as one button: a faint wash and a small lift while hovered, a slight shrink while
// pressed, the pointing hand over it. Controls inside the label take their own clicks; a press
// anywhere else on the label's rectangle is the button's.
Item {
    id: root
    objectName: "toastButton"

    default property alias content: label.data
    readonly property bool hovered: hover.hovered
    readonly property bool pressed: mouse.pressed
    signal clicked()

    implicitWidth: label.childrenRect.width
    implicitHeight: label.childrenRect.height

    // Eased with the hover; a press lifts and shrinks at once.
    property real wash: ToastRules.buttonWash(hovered)
    property real hoverLift: ToastRules.buttonLift(hovered, false)
    Behavior on wash { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
    Behavior on hoverLift { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

    HoverHandler { id: hover }

    // Below the label, so the label's own buttons come first. Qt sets the hand while the pointer is
    // over it and takes it back when the pointer leaves or the item is destroyed; a hidden item
    // would keep it until the pointer moves, so hiding hands the arrow back at once.
    MouseArea {
        id: mouse
        objectName: "toastButtonArea"
        anchors.fill: parent
        cursorShape: visible ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }

    Item {
        id: face
        objectName: "toastButtonFace"
        width: root.width
        height: root.height
        y: root.pressed ? ToastRules.buttonLift(root.hovered, true) : root.hoverLift
        scale: ToastRules.buttonScale(root.pressed)

        Rectangle {
            objectName: "toastButtonWash"
            anchors.fill: parent
            color: OverlayColors.white(root.wash)
        }

        Item {
            id: label
            anchors.fill: parent
        }
    }
}
