import QtQuick
import Velmar.Overlay.Native

// The notch row while the microphone is silent: an amber dot and the brand mark on the left,
// on the right a button that opens the microphone settings.
Item {
    id: root
    objectName: "silentNotchRow"

    property QtObject model

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property var geometry: OverlayViewRules.geometry(notchWidth, topHeight)
    readonly property real earWidth: OverlayViewRules.earWidth(false, true)
    readonly property size naturalSize: OverlayViewRules.silentRowSize(notchWidth, topHeight)

    implicitWidth: naturalSize.width
    implicitHeight: naturalSize.height

    Item {
        id: leftEar
        objectName: "silentLeftEar"
        x: root.geometry.sidePadding
        width: root.earWidth
        height: root.height
        Rectangle {
            id: dot
            objectName: "silentDot"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 5
            height: 5
            radius: 2.5
            color: OverlayColors.silentAmber
        }
        BrandMark {
            objectName: "silentBrandMark"
            x: dot.x + dot.width + 6
            anchors.verticalCenter: parent.verticalCenter
            size: 13
            tint: OverlayColors.content
        }
    }
    Item {
        id: gap
        objectName: "silentGap"
        x: leftEar.x + leftEar.width
        width: root.geometry.gapWidth
        height: root.height
    }
    Item {
        objectName: "silentRightEar"
        x: gap.x + gap.width
        width: root.earWidth
        height: root.height
        PlainButton {
            objectName: "silentButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: label.implicitWidth
            height: label.implicitHeight
            helpText: "Kliknutím otevřete nastavení mikrofonu"
            accessibleName: "Neslyším vás – zkontrolujte mikrofon. Kliknutím otevřete nastavení."
            onClicked: if (root.model) root.model.silentWarningTap()

            Text {
                id: label
                objectName: "silentLabel"
                text: "Neslyším vás"
                textFormat: Text.PlainText
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                color: OverlayColors.label
                font.pointSize: OverlayDrawing.pointsForPixels(11.5)
                font.weight: Font.Medium
            }
        }
    }
}
