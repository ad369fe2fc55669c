import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// A misheard form struck through, an arrow and the word it becomes, on a white capsule.
Item {
    id: root
    objectName: "dictionaryCorrectionChip"
    property string heard
    property string correct

    implicitWidth: row.implicitWidth + 26
    implicitHeight: row.implicitHeight + 16

    SoftShadowItem {
        anchors.fill: parent
        anchors.margins: -20
        cornerRadius: root.height / 2
        color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.12)
        radius: 10
        offsetY: 4
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.88)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.9)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Text {
            objectName: "chipHeard"
            anchors.verticalCenter: parent.verticalCenter
            text: root.heard
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.strikeout: true
            color: Design.Palette.muted
        }
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.right"
            pointSize: 9
            weight: Font.DemiBold
            color: Design.Palette.muted
        }
        Text {
            objectName: "chipCorrect"
            anchors.verticalCenter: parent.verticalCenter
            text: root.correct
            textFormat: Text.PlainText
            font.pixelSize: 13  // 12.5: pixel sizes are whole
            font.weight: Font.DemiBold
            color: Design.Palette.ink
        }
        Design.DesignSymbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle.fill"
            pointSize: 11
            color: Design.Palette.accent
        }
    }
}
