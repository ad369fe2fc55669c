import QtQuick
import "." as Design

// A quiet button around arbitrary content: a soft highlight under the pointer, dimmed while pressed.
Item {
    id: root
    default property alias content: holder.data
    property bool reduceMotion: false
    readonly property bool hovered: area.containsMouse
    signal clicked()

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    opacity: area.pressed ? 0.7 : 1

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Design.Palette.mist
        opacity: root.hovered ? 0.65 : 0
        Behavior on opacity { enabled: !root.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
