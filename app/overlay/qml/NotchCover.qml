import QtQuick

// The playing track's cover: a neutral tile of `size` with rounded corners.
Item {
    id: root
    objectName: "notchCover"

    property QtObject now
    property real size: 19
    property real radius: 5

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "notchCoverTile"
        anchors.fill: parent
        radius: root.radius
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.22) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.06) }
        }
    }
}
