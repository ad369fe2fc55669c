import QtQuick
import Velmar.Overlay.Native

// The quick tooltip beside the floating idle line: one line of white text on a black capsule,
// at its ideal size (never wrapped or truncated).
Rectangle {
    id: root
    objectName: "quickTooltip"

    property string text: ""

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 16
    radius: height / 2
    color: OverlayColors.tooltipFill
    PanelShape.radius: radius

    Text {
        id: label
        objectName: "quickTooltipText"
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        color: OverlayColors.content
        font.pixelSize: 12
        font.weight: Font.Medium
        // The digits of the bundled sans font are all of one width, so a running timer's
        // readout does not jitter.
    }
}
