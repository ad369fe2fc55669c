import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// A nudge's two controls: its text, which runs the nudge's action when it has one (the hint
// says which), and the close button.
Row {
    id: root
    objectName: "nudgePill"

    property QtObject model
    // The hint text, or undefined when tapping the nudge does nothing.
    property var hint
    property real textMaximumWidth: 208
    property real closeSize: 20

    readonly property bool hasHint: hint !== undefined && hint !== null

    spacing: 8

    PlainButton {
        objectName: "nudgeTextButton"
        anchors.verticalCenter: parent.verticalCenter
        enabled: root.hasHint
        helpText: root.hasHint ? root.hint : ""
        accessibleName: CapsuleRules.nudgeAccessibleName(label.text, root.hint)
        onClicked: if (root.model) root.model.nudgeDictate()

        Text {
            id: label
            objectName: "nudgeText"
            text: root.model ? root.model.nudgeText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            width: Math.min(implicitWidth, root.textMaximumWidth)
            font.pixelSize: 11
            font.weight: Font.Medium
            color: OverlayColors.content
        }
    }

    PlainButton {
        objectName: "nudgeCloseButton"
        anchors.verticalCenter: parent.verticalCenter
        width: root.closeSize
        height: root.closeSize
        helpText: "Zavřít"
        accessibleName: "Zavřít připomenutí"
        onClicked: if (root.model) root.model.nudgeDismiss()

        Design.DesignSymbol {
            objectName: "nudgeCloseSymbol"
            anchors.centerIn: parent
            name: "xmark"
            pointSize: 9
            weight: Font.DemiBold
            color: OverlayColors.closeMark
        }
    }
}
