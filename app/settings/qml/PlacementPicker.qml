import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// A miniature screen with a track near each edge; the chosen one carries the dark marker.
Item {
    id: root
    property string placement
    signal chosen(string placement)

    implicitWidth: 132
    implicitHeight: 84

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Design.Palette.canvas
        border.width: 1
        border.color: Design.Palette.border
    }

    Repeater {
        model: [
            { id: "topCenter", dx: 0, dy: -33, vertical: false },
            { id: "bottomCenter", dx: 0, dy: 33, vertical: false },
            { id: "leftCenter", dx: -57, dy: 0, vertical: true },
            { id: "rightCenter", dx: 57, dy: 0, vertical: true }
        ]
        delegate: Rectangle {
            id: track
            required property var modelData
            width: modelData.vertical ? 5 : 36
            height: modelData.vertical ? 36 : 5
            radius: Math.min(width, height) / 2
            x: (root.width - width) / 2 + modelData.dx
            y: (root.height - height) / 2 + modelData.dy
            color: Design.Palette.border
            Accessible.role: Accessible.Button
            Accessible.name: modelData.id
            Accessible.selected: modelData.id === root.placement

            Rectangle {
                visible: track.modelData.id === root.placement
                anchors.centerIn: parent
                width: parent.width + 2
                height: parent.height + 2
                radius: Math.min(width, height) / 2
                color: Qt.rgba(0, 0, 0, 0.8)
            }
            MouseArea {
                id: mouse
                anchors.fill: parent
                anchors.margins: -6
                hoverEnabled: true
                onClicked: root.chosen(track.modelData.id)
            }
            HandCursor { hovering: mouse.containsMouse }
        }
    }
}
