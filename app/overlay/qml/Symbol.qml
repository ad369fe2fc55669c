import QtQuick
import Velmar.Overlay.Native

// A symbol of our own drawing by name ("checkmark", "xmark", "chevron.right"), in `color`,
// framed pointSize × pointSize; a heavier weight draws wider strokes.
Item {
    id: root
    objectName: "symbol"
    property string name
    property real pointSize: 11
    property int weight: Font.Normal
    property color color: "white"

    implicitWidth: pointSize
    implicitHeight: pointSize

    TintedImage {
        objectName: "symbolImage"
        anchors.fill: parent
        source: OverlayDrawing.symbolSource(root.name)
        tint: root.color
        strokeScale: OverlayDrawing.symbolStrokeScale(root.weight)
    }
}
