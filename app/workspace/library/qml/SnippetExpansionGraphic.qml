import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// The snippets page's hero picture: a spoken trigger turning into a written letter. Static.
Column {
    id: root
    objectName: "snippetExpansionGraphic"
    spacing: 8

    // The spoken phrase.
    Item {
        objectName: "snippetGraphicPhrase"
        anchors.horizontalCenter: parent.horizontalCenter
        width: phrase.implicitWidth + 24
        height: phrase.implicitHeight + 14
        SoftShadowItem {
            anchors.fill: parent
            anchors.margins: -40
            cornerRadius: height / 2
            radius: 8
            offsetY: 3
            color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.10)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.88)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.9)
        }
        Row {
            id: phrase
            anchors.centerIn: parent
            spacing: 6
            Design.DesignSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "mic.fill"
                pointSize: 9
                color: Design.Palette.accent
            }
            Text {
                objectName: "snippetGraphicPhraseText"
                anchors.verticalCenter: parent.verticalCenter
                text: "„brief klientovi“"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Design.Palette.ink
            }
        }
    }

    Design.DesignSymbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "arrow.down"
        pointSize: 11
        weight: Font.DemiBold
        color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.45)
    }

    // The letter the phrase becomes.
    Item {
        objectName: "snippetGraphicLetter"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 162
        height: letter.implicitHeight + 26
        SoftShadowItem {
            anchors.fill: parent
            anchors.margins: -40
            cornerRadius: 13
            radius: 12
            offsetY: 6
            color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.14)
        }
        Rectangle {
            anchors.fill: parent
            radius: 13
            color: Qt.rgba(1, 1, 1, 0.92)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.9)
        }
        Column {
            id: letter
            x: 13
            y: 13
            width: 162 - 26
            spacing: 6
            Text {
                objectName: "snippetGraphicSalutation"
                text: "Dobrý den,"
                textFormat: Text.PlainText
                font.pixelSize: 11  // 10.5, in whole pixels
                font.weight: Font.Medium
                color: Design.Palette.ink
            }
            Repeater {
                model: [134, 106, 120]
                delegate: Rectangle {
                    required property int modelData
                    width: modelData
                    height: 5
                    radius: 2.5
                    color: Qt.rgba(Design.Palette.muted.r, Design.Palette.muted.g, Design.Palette.muted.b, 0.35)
                }
            }
            Text {
                objectName: "snippetGraphicSignature"
                topPadding: 3
                text: "Tereza"
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Design.Palette.accent
            }
        }
    }
}
