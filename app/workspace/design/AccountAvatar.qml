import QtQuick
import "." as Design

// The account's round mark: the initial of its name on mint.
Item {
    id: root
    property real size: 30
    property string name

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Design.Palette.mint
        Text {
            anchors.centerIn: parent
            text: root.name.length > 0 ? root.name.charAt(0).toUpperCase() : ""
            font.pixelSize: root.size * 0.42
            font.weight: Font.DemiBold
            color: Design.Palette.ink
        }
    }
}
