import QtQuick
import Velmar.Design as Design
import Velmar.Insights.Native

// How fast the user dictates: the week's words per minute inside the half-ring gauge, the same
// speed as a multiple of slow typing, and how long dictation took this week. Built from the
// speed (null without one) and the week minutes pair (null, or {typingMinutes,
// dictationMinutes}); no state.
Item {
    id: root
    objectName: "speedCard"
    property var wordsPerMinute: null
    property var weekMinutes: null
    property real slowTypingWPM: 40
    property real gaugeCeilingWPM: 180

    readonly property var figures: InsightsRules.speed(wordsPerMinute, weekMinutes, slowTypingWPM, gaugeCeilingWPM)
    readonly property color primary: Qt.rgba(0, 0, 0, 0.85)
    readonly property real padding: 21

    implicitHeight: 214

    CardFrame {
        objectName: "speedFrame"
        anchors.fill: parent
        radius: 20
        fill: Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.48)
    }

    Column {
        anchors.fill: parent
        anchors.margins: root.padding
        spacing: 16

        Item {
            width: parent.width
            height: Math.max(heading.height, wind.height)

            Column {
                id: heading
                spacing: 4
                width: parent.width - wind.width - 5
                Text {
                    text: "Rychlost diktování"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Design.Palette.muted
                }
                Text {
                    text: "Váš hlas v posledním týdnu"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Qt.rgba(Design.Palette.muted.r, Design.Palette.muted.g, Design.Palette.muted.b, 0.85)
                }
            }

            Design.DesignSymbol {
                id: wind
                anchors.right: parent.right
                name: "wind"
                pointSize: 18
                weight: Font.Light
                color: Design.Palette.ink
            }
        }

        Item {
            width: parent.width
            height: Math.max(gaugeBlock.height, texts.height)

            Item {
                id: gaugeBlock
                width: 132
                height: 86
                anchors.verticalCenter: parent.verticalCenter

                SpeedGauge {
                    objectName: "speedGauge"
                    anchors.centerIn: parent
                    progress: root.figures.gaugeProgress
                    diameter: 122
                    lineWidth: 10
                }

                Column {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 13
                    Text {
                        objectName: "speedNumber"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.figures.number
                        textFormat: Text.PlainText
                        font.pixelSize: 39
                        font.weight: Font.DemiBold
                        font.letterSpacing: -1.6
                        color: root.primary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "slov/min"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Design.Palette.muted
                    }
                }
            }

            Column {
                id: texts
                x: gaugeBlock.width + 18
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Text {
                    objectName: "speedHeadline"
                    width: parent.width
                    text: root.figures.headline
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.2
                    color: root.primary
                }
                Text {
                    objectName: "speedExplanation"
                    width: parent.width
                    text: root.figures.explanation
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Design.Palette.muted
                }
                Text {
                    objectName: "speedWeekLine"
                    visible: root.figures.weekLine !== ""
                    width: parent.width
                    text: root.figures.weekLine
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Design.Palette.muted
                }
            }
        }
    }
}
