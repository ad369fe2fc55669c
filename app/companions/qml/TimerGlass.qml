import QtQuick

// The timer card's background on its rounded rectangle: a thin dark material over black at 66 %,
// and over the content a hairline of white at 12 % inside the edge. Linux has no glass or
// behind-window blur a client can ask for, so the material is a translucent fill.
Item {
    id: root
    objectName: "timerGlass"
    property real radius: 22
    default property alias content: holder.data

    Rectangle {
        objectName: "timerGlassTint"
        anchors.fill: parent
        radius: root.radius
        color: Qt.rgba(0, 0, 0, 0.66)
    }
    Rectangle {
        objectName: "timerGlassMaterial"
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
        objectName: "timerGlassBorder"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 0.7
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
}
