import QtQuick
import "." as Design

// The application's text button: primary (filled mint) or secondary (white, outlined).
Item {
    id: root
    property bool primary: false
    property string text
    property bool reduceMotion: false
    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: label.implicitHeight + 18
    opacity: !enabled ? 0.45 : (area.pressed ? 0.75 : 1)
    scale: area.pressed && !reduceMotion ? 0.98 : 1
    Behavior on scale { enabled: !root.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: text

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: root.primary ? (area.containsMouse ? Design.Palette.mintHover : Design.Palette.mint)
                            : (area.containsMouse ? Design.Palette.mist : Design.Palette.surface)
        border.width: root.primary ? 0 : 1
        border.color: Design.Palette.border
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Design.Palette.ink
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
