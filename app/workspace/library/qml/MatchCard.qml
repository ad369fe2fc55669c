import QtQuick
import Velmar.Design as Design

// The card of exact or tolerant matching, with an example of what it catches.
ChoiceCard {
    id: root
    objectName: "matchCard"
    property bool tolerant
    property bool current

    selected: tolerant === current

    ChoiceCardHeader {
        symbol: root.tolerant ? "sparkles" : "scope"
        title: root.tolerant ? "I s překlepy" : "Přesně"
        selected: root.selected
        reduceMotion: root.reduceMotion
    }

    Item {
        width: root.contentWidth
        height: example.height + 2
        Row {
            id: example
            objectName: "matchCardExample"
            y: 2
            spacing: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: pill.implicitWidth + 16
                height: pill.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.75)
                Text {
                    id: pill
                    objectName: "matchCardPill"
                    anchors.centerIn: parent
                    text: root.tolerant ? "emajl" : "„můj email“"
                    textFormat: Text.PlainText
                    font.pixelSize: 12  // 11.5, in whole pixels
                    font.weight: root.tolerant ? Font.Normal : Font.Medium
                    color: Qt.rgba(0, 0, 0, 0.85)
                }
            }
            Design.DesignSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.right"
                pointSize: 10
                weight: Font.DemiBold
                color: Design.Palette.accent
            }
            Text {
                objectName: "matchCardResult"
                anchors.verticalCenter: parent.verticalCenter
                text: root.tolerant ? "chytne ✓" : "jen přesně"
                textFormat: Text.PlainText
                font.pixelSize: 12  // 11.5, in whole pixels
                font.weight: Font.Medium
                color: root.tolerant ? Design.Palette.accent : Design.Palette.muted
            }
        }
    }
}
