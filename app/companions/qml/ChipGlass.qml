import QtQuick

// The microphone chip's capsule: white at 12 % with a hairline of white at 16 %, 0.6 wide, inside
// its edge. The content lies on top.
Item {
    id: root
    objectName: "chipGlass"
    default property alias content: holder.data

    Rectangle {
        objectName: "chipGlassFill"
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.12)
    }
    Rectangle {
        objectName: "chipGlassBorder"
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 0.6
        border.color: Qt.rgba(1, 1, 1, 0.16)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
