import QtQuick
import Velmar.Overlay.Native

// The camera mirror's glass tile, filling what its host gives it, with a notice when the camera
// is refused or missing.
Item {
    id: root
    objectName: "notchMirrorTile"

    property QtObject mirror
    property real radius: 16

    readonly property string phase: mirror ? mirror.phase : "closed"

    Rectangle {
        objectName: "notchMirrorGlass"
        anchors.fill: parent
        radius: root.radius
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.13) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.035) }
        }
        border.color: Qt.rgba(1, 1, 1, 0.1)
        border.width: 0.7
    }
    Text {
        objectName: "notchMirrorNotice"
        visible: text !== ""
        anchors.fill: parent
        anchors.margins: 10
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.6)
        font.pointSize: OverlayDrawing.pointsForPixels(10.5)
        text: root.phase === "denied" ? "Povol kameru v Nastavení systému"
            : root.phase === "noCamera" ? "Kamera není k dispozici" : ""
    }
}
