import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// An icon button of the nook's top row: a 12-pt semibold symbol in a 24-pt square that takes
// clicks and hover everywhere, green while lit, and lifted and enlarged while hovered.
Item {
    id: root
    objectName: "nookIcon"

    property string symbol
    property bool lit: false
    property string help
    readonly property bool hovered: button.hovered
    readonly property bool pressed: button.pressed
    signal activated()

    implicitWidth: 24
    implicitHeight: 24

    // Eased with the lit flag; hover springs.
    property color tint: lit ? OverlayColors.successGreen : OverlayColors.iconIdle
    Behavior on tint { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
    property real hoverScale: hovered ? 1.18 : 1
    property real hoverOffset: hovered ? -1 : 0
    Behavior on hoverScale { SpringAnimation { spring: 2 * Math.PI / 0.28; damping: 0.6 } }
    Behavior on hoverOffset { SpringAnimation { spring: 2 * Math.PI / 0.28; damping: 0.6 } }

    PlainButton {
        id: button
        objectName: "nookIconButton"
        anchors.fill: parent
        accessibleName: root.help
        helpText: root.help
        onClicked: root.activated()

        NookPressStyle {
            objectName: "nookIconPress"
            width: button.width
            height: button.height
            pressed: button.pressed

            Item {
                objectName: "nookIconLabel"
                width: button.width
                height: button.height
                y: root.hoverOffset
                scale: root.hoverScale

                Design.DesignSymbol {
                    objectName: "nookIconSymbol"
                    anchors.centerIn: parent
                    name: root.symbol
                    pointSize: 12
                    weight: Font.DemiBold
                    color: root.tint
                }
            }
        }
    }
}
