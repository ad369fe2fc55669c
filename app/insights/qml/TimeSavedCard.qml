import QtQuick
import QtQuick.Layouts
import Velmar.Design as Design
import Velmar.Insights.Native

// The first and widest card of the dictation tab: the time dictation gave back over the last
// seven days against slow typing, with the comparison bars and the ring. Built from the week's
// words and the week minutes pair (null, or {typingMinutes, dictationMinutes}); no state.
Item {
    id: root
    objectName: "timeSavedCard"
    property real weekWords: 0
    property var weekMinutes: null

    readonly property var card: InsightsRules.timeSaved(weekWords, weekMinutes)
    readonly property color primary: Qt.rgba(0, 0, 0, 0.85)
    readonly property real padding: 24

    implicitHeight: content.implicitHeight + 2 * padding

    CardFrame {
        objectName: "timeSavedFrame"
        anchors.fill: parent
        radius: 22
        fill: Qt.rgba(Design.Palette.mint.r, Design.Palette.mint.g, Design.Palette.mint.b, 0.42)
        gradientEnd: "white"
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: root.padding
        spacing: 26

        Column {
            id: texts
            objectName: "timeSavedTexts"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 18

            Row {
                spacing: 8
                Design.DesignSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "clock.badge.checkmark"
                    pointSize: 14
                    weight: Font.DemiBold
                    color: Design.Palette.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Produktivita hlasem"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.2
                    color: Design.Palette.muted
                }
            }

            Column {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "timeSavedTitle"
                    width: parent.width
                    text: root.card.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 25
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.7
                    color: root.primary
                }
                Text {
                    objectName: "timeSavedDetail"
                    width: parent.width
                    text: root.card.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Design.Palette.muted
                }
            }

            // The figure and its caption share the first text baseline.
            Item {
                objectName: "timeSavedFigureLine"
                width: parent.width
                height: figure.height

                Row {
                    id: figure
                    objectName: "timeSavedFigure"
                    spacing: 5
                    readonly property bool hours: root.card.figureHours > 0

                    Text {
                        id: lead
                        objectName: "timeSavedFigureLead"
                        text: figure.hours ? root.card.figureHours : root.card.figureMinutes
                        textFormat: Text.PlainText
                        font.pixelSize: 52
                        font.weight: Font.DemiBold
                        font.letterSpacing: -2.2
                        color: root.primary
                    }
                    Text {
                        objectName: "timeSavedFigureLeadUnit"
                        anchors.baseline: lead.baseline
                        text: figure.hours ? "h" : "min"
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.Medium
                        color: Design.Palette.muted
                    }
                    Text {
                        objectName: "timeSavedFigureMinutes"
                        visible: figure.hours
                        anchors.baseline: lead.baseline
                        leftPadding: 7
                        text: root.card.figureMinutes
                        textFormat: Text.PlainText
                        font.pixelSize: 52
                        font.weight: Font.DemiBold
                        font.letterSpacing: -2.2
                        color: root.primary
                    }
                    Text {
                        visible: figure.hours
                        anchors.baseline: lead.baseline
                        text: "min"
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.Medium
                        color: Design.Palette.muted
                    }
                }

                Text {
                    objectName: "timeSavedCaption"
                    x: figure.width + 12
                    y: lead.baselineOffset - baselineOffset
                    width: parent.width - x
                    text: root.card.caption
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Design.Palette.muted
                }
            }

            Column {
                objectName: "timeSavedBars"
                visible: root.card.showsBars
                width: parent.width
                topPadding: 2
                spacing: 9

                TimeSavedBar {
                    objectName: "timeSavedTypingBar"
                    width: parent.width
                    label: "Psaní"
                    sublabel: "40 slov/min"
                    time: root.card.typingTime
                    fraction: 1
                    barColor: Design.Palette.border
                }
                TimeSavedBar {
                    objectName: "timeSavedDictationBar"
                    width: parent.width
                    label: "Diktování"
                    sublabel: "váš reálný čas"
                    time: root.card.dictationTime
                    fraction: root.card.dictationBarFraction
                    barColor: Design.Palette.accent
                }
            }
        }

        // The least room between the texts and the ring.
        Item { Layout.preferredWidth: 14 }

        TimeSavedGraphic {
            objectName: "timeSavedGraphic"
            Layout.preferredWidth: 184
            Layout.preferredHeight: 184
            Layout.alignment: Qt.AlignVCenter
            savedMinutes: root.card.savedMinutes
            typingMinutes: root.card.typingMinutes
            dictationMinutes: root.card.dictationMinutes
            hasData: root.card.hasData
        }
    }
}
