import QtQuick
import "." as Design

// A small progress spinner: twelve spokes fading around the circle, turning while shown.
Item {
    id: root
    property color color: Design.Palette.muted
    property bool running: visible
    implicitWidth: 16
    implicitHeight: 16

    Item {
        id: wheel
        anchors.centerIn: parent
        width: Math.min(root.width, root.height)
        height: width
        Repeater {
            model: 12
            Rectangle {
                required property int index
                x: (wheel.width - width) / 2
                y: 0
                width: Math.max(1.5, wheel.width / 9)
                height: wheel.height * 0.3
                radius: width / 2
                color: root.color
                opacity: 0.2 + 0.8 * (index / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 30
                }
            }
        }
        // Turns in steps of one spoke, as the system spinner does.
        property int step: 0
        rotation: step * 30
        Timer {
            interval: 80
            repeat: true
            running: root.running && root.visible
            onTriggered: wheel.step = (wheel.step + 1) % 12
        }
    }
}
