import QtQuick

// The mirror card's background on its rounded rectangle of 20: a thin material over black at
// 60 %, and over the content a hairline of white at 12 %, 0.7 wide, inside the edge. Linux has no
// glass or behind-window blur a client can ask for, so the material is a translucent fill.
Item {
    id: root
    objectName: "mirrorGlass"
    property real radius: 20
    default property alias content: holder.data

    Rectangle {
        objectName: "mirrorGlassTint"
        anchors.fill: parent
        radius: root.radius
        color: Qt.rgba(0, 0, 0, 0.6)
    }
    Rectangle {
        objectName: "mirrorGlassMaterial"
        anchors.fill: parent
        radius: root.radius
        color: Qt.rgba(0.16, 0.16, 0.17, 0.35)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    // Qt Quick strokes a rectangle's border inside its edge.
    Rectangle {
        objectName: "mirrorGlassBorder"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 0.7
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
}
