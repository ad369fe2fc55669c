import QtQuick
import Velmar.Overlay.Native

// The product's small mark in a tint: the shared template image, or the word's initial.
Item {
    id: root
    objectName: "brandMark"
    property real size: 13
    property color tint: OverlayColors.content
    // The image drawn; the process-wide mark unless set.
    property string source: OverlayDrawing.brandMarkSource()

    implicitWidth: OverlayDrawing.brandMarkWidth(size)
    implicitHeight: size

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Velmar")

    TintedImage {
        objectName: "brandMarkImage"
        anchors.fill: parent
        visible: root.source !== ""
        source: root.source
        tint: root.tint
    }

    Text {
        objectName: "brandMarkLetter"
        anchors.centerIn: parent
        visible: root.source === ""
        text: OverlayDrawing.brandMarkInitial()
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, root.size)
        font.weight: Font.Black
        color: root.tint
    }
}
