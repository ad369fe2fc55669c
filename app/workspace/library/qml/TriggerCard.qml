import QtQuick
import Velmar.Design as Design
import Velmar.Library.Native

// The card of one trigger mode: where the trigger may stand, with an example of it.
ChoiceCard {
    id: root
    objectName: "triggerCard"
    // Raw values of Snippet.Mode: "standalone" or "anywhere".
    property string mode
    property string current
    property string trigger
    readonly property string displayTrigger: SnippetIllustrationRules.displayTrigger(trigger)
    readonly property bool standalone: mode === "standalone"

    selected: mode === current

    ChoiceCardHeader {
        symbol: root.standalone ? "text.quote" : "text.insert"
        title: root.standalone ? "Samostatně" : "Kdekoli ve větě"
        selected: root.selected
        reduceMotion: root.reduceMotion
    }

    // The example row, 2 more below the header than the card's spacing.
    Item {
        objectName: "triggerCardExample"
        width: root.contentWidth
        implicitHeight: (root.standalone ? standaloneRow.height : sentenceBox.height) + 2
        height: implicitHeight

        Row {
            id: standaloneRow
            objectName: "triggerCardStandaloneExample"
            visible: root.standalone
            y: 2
            spacing: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(quoted.implicitWidth, root.contentWidth - 40) + 16
                height: quoted.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.75)
                Text {
                    id: quoted
                    objectName: "triggerCardQuotedTrigger"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, root.contentWidth - 40)
                    text: "„" + root.displayTrigger + "“"
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 12  // 11.5, in whole pixels
                    font.weight: Font.Medium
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
            Design.DesignSymbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                pointSize: 10
                weight: Font.Bold
                color: Design.Palette.accent
            }
        }

        // "napiš <trigger> prosím" on one line, shrinking to 80 % before the trigger is cut.
        Item {
            id: sentenceBox
            objectName: "triggerCardSentence"
            visible: !root.standalone
            y: 2
            width: root.contentWidth
            height: sentence.height * sentence.scale
            clip: true
            Row {
                id: sentence
                objectName: "triggerCardSentenceRow"
                transformOrigin: Item.TopLeft
                readonly property real natural: lead.implicitWidth + inner.implicitWidth + 12 + tail.implicitWidth
                scale: SnippetIllustrationRules.shrinkScale(sentenceBox.width, natural, 0.8)
                readonly property real fitted: sentenceBox.width / scale
                Text {
                    id: lead
                    anchors.verticalCenter: parent.verticalCenter
                    text: "napiš "
                    textFormat: Text.PlainText
                    font.pixelSize: 12  // 11.5, in whole pixels
                    color: Design.Palette.muted
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: inner.width + 12
                    height: inner.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.16)
                    Text {
                        id: inner
                        objectName: "triggerCardSentenceTrigger"
                        anchors.centerIn: parent
                        width: Math.max(0, Math.min(implicitWidth, sentence.fitted - lead.implicitWidth - tail.implicitWidth - 12))
                        text: root.displayTrigger
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12  // 11.5, in whole pixels
                        font.weight: Font.Bold
                        color: Design.Palette.ink
                    }
                }
                Text {
                    id: tail
                    anchors.verticalCenter: parent.verticalCenter
                    text: " prosím"
                    textFormat: Text.PlainText
                    font.pixelSize: 12  // 11.5, in whole pixels
                    color: Design.Palette.muted
                }
            }
        }
    }
}
