import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The capsule label of a toast's action: bright with a trailing chevron for the main action,
// faint for a secondary one. The chevron slides right and the capsule dims while hovered.
Item {
    id: root
    objectName: "toastPill"

    property string text
    property bool filled: false
    // Set by a button whose label the pill is: its pointer tracking keeps the hover from the pill.
    property bool buttonHovered: false
    readonly property bool hovered: hover.hovered || buttonHovered

    readonly property var look: ToastRules.pillLook(filled, hovered)
    readonly property color foreground: look.darkText ? OverlayColors.contentOnFill : OverlayColors.content
    // Eased with the hover, as the capsule's opacity is.
    property real spacing: look.spacing
    property real fillOpacity: look.fillOpacity
    Behavior on spacing { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
    Behavior on fillOpacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

    readonly property real contentHeight: Math.max(label.implicitHeight, chevron.visible ? chevron.implicitHeight : 0)
    implicitWidth: look.leading + label.implicitWidth
                   + (look.chevron ? root.spacing + chevron.implicitWidth : 0) + look.trailing
    implicitHeight: contentHeight + 2 * look.vertical

    HoverHandler { id: hover }

    Rectangle {
        id: capsule
        objectName: "toastPillCapsule"
        anchors.fill: parent
        radius: height / 2
        color: OverlayColors.white(root.fillOpacity)
    }

    Text {
        id: label
        objectName: "toastPillText"
        x: root.look.leading
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        color: root.foreground
        font.pointSize: OverlayDrawing.pointsForPixels(root.look.textSize)
        font.weight: Font.Bold
    }

    Design.DesignSymbol {
        id: chevron
        objectName: "toastPillChevron"
        visible: root.look.chevron
        x: label.x + label.implicitWidth + root.spacing
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.right"
        pointSize: root.look.chevronSize
        weight: Font.ExtraBold
        color: root.foreground
    }
}
