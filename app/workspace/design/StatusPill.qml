import QtQuick
import Velmar.Design.Native
import "." as Design

// A round status badge with the kind's symbol ("record", "processing", "done", "cancel") and a label.
Row {
    id: root
    objectName: "statusPill"
    property string kind: "record"
    property string label
    readonly property var look: DesignRules.statusPillLook(kind)

    spacing: 10

    Item {
        objectName: "statusPillBadge"
        width: 30
        height: 30
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            objectName: "statusPillCircle"
            anchors.fill: parent
            radius: 15
            color: root.look.fill
            border.width: 1
            border.color: root.look.rim
        }

        Design.DesignSymbol {
            id: symbol
            objectName: "statusPillSymbol"
            anchors.centerIn: parent
            name: root.look.symbol
            pointSize: 12
            weight: Font.DemiBold
            color: root.look.symbolColor
            // The waveform lights up layer by layer while processing; stops in place otherwise,
            // and while the pill is hidden.
            SequentialAnimation on opacity {
                objectName: "statusPillPulse"
                running: root.visible && root.look.animates && !DesignSettings.reduceMotion
                loops: Animation.Infinite
                alwaysRunToEnd: false
                NumberAnimation { to: 0.45; duration: 450; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 1; duration: 450; easing.type: Easing.InOutQuad }
                onRunningChanged: if (!running) symbol.opacity = 1
            }
        }
    }

    Text {
        objectName: "statusPillLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Design.Palette.ink
    }
}
