import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The printed receipt of a period, 320 wide, in monospaced type on toothed paper.
// Interface (kept stable):
//   heading: string - the title line; seeds the barcode when `link` is empty
//   stamp:   string - the date range under "PROMLUVENO"
//   stats:   {words, seconds, topApps: [{name, words}]} - topApps in the order to print
//   summary: null, or {title, topics: [string], open: [string]} - title is never printed
//   link:    string - the web address at the foot; empty prints the product's own
//   ink, soft: colours of the main and the secondary text
//   stops:   (read only) the bottom edge of each dashed rule's line from the paper's top, top to
//            bottom - the printer's pauses
Item {
    id: root
    objectName: "receiptPaper"
    property string heading
    property string stamp
    property var stats: ({words: 0, seconds: 0, topApps: []})
    property var summary: null
    property string link
    property color ink: Qt.rgba(0.13, 0.13, 0.13, 1)
    property color soft: Qt.rgba(0.45, 0.45, 0.45, 1)

    readonly property real words: stats && stats.words ? stats.words : 0
    readonly property real seconds: stats && stats.seconds ? stats.seconds : 0
    readonly property var topApps: stats && stats.topApps ? stats.topApps : []
    readonly property bool hasSummary: summary !== null && summary !== undefined
    readonly property var topics: hasSummary && summary.topics ? summary.topics : []
    readonly property var openItems: hasSummary && summary.open ? summary.open : []
    readonly property string savedTime: ReceiptRules.savedTime(words, seconds)

    readonly property var stops: {
        const rules = [firstRule, secondRule];
        if (hasSummary) rules.push(summaryRule);
        return rules.map(rule => content.y + rule.y + rule.lineBottom);
    }

    readonly property real margin: 20
    width: 320
    implicitWidth: 320
    implicitHeight: content.y + content.implicitHeight + 12

    SerratedEdge {
        objectName: "receiptPaperBackground"
        anchors.fill: parent
        color: Qt.rgba(0.98, 0.98, 0.973, 1)
    }

    Column {
        id: content
        x: root.margin
        y: 26
        width: root.width - 2 * root.margin
        spacing: 0

        Item {
            objectName: "receiptHeader"
            width: parent.width
            height: Math.max(titles.implicitHeight, icon.height) + 16

            Column {
                id: titles
                spacing: 3
                Text {
                    objectName: "receiptProduct"
                    text: "VELMAR"
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 13
                    font.weight: Font.ExtraBold
                    color: Design.Palette.ink
                }
                Text {
                    objectName: "receiptHeading"
                    text: root.heading
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: root.soft
                }
            }

            TintedImage {
                id: icon
                objectName: "receiptApplicationIcon"
                anchors.right: parent.right
                width: 40
                height: 40
                source: BrandLogoRules.logoSource()
                tinted: false
                tint: "transparent"
            }
        }

        Text {
            objectName: "receiptSavedTime"
            text: root.savedTime
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 27
            font.weight: Font.Bold
            color: root.ink
        }
        Text {
            objectName: "receiptSavedCaption"
            topPadding: 3
            text: qsTr("UŠETŘENO OPROTI PSANÍ")
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 10
            font.weight: Font.Medium
            color: root.soft
        }

        ReceiptRule { id: firstRule; objectName: "receiptFirstRule" }

        Column {
            objectName: "receiptTopApps"
            width: parent.width
            spacing: 8
            ReceiptRow {
                objectName: "receiptNoApps"
                visible: root.topApps.length === 0
                label: qsTr("Zatím žádné aplikace")
                ink: root.ink
                soft: root.soft
            }
            Repeater {
                model: root.topApps
                ReceiptRow {
                    required property var modelData
                    required property int index
                    objectName: "receiptApp" + index
                    label: modelData.name
                    weight: Font.Medium
                    value: ReceiptRules.wordCount(modelData.words)
                    ink: root.ink
                    soft: root.soft
                }
            }
        }

        ReceiptRule { id: secondRule; objectName: "receiptSecondRule" }

        Column {
            width: parent.width
            spacing: 6
            ReceiptRow {
                objectName: "receiptWords"
                label: qsTr("Nadiktováno")
                weight: Font.Medium
                muted: true
                value: ReceiptRules.wordCount(root.words)
                ink: root.ink
                soft: root.soft
            }
            ReceiptRow {
                objectName: "receiptPace"
                label: qsTr("Tempo")
                weight: Font.Medium
                muted: true
                value: ReceiptRules.pace(root.words, root.seconds)
                ink: root.ink
                soft: root.soft
            }
        }

        ReceiptRule { id: summaryRule; objectName: "receiptSummaryRule"; visible: root.hasSummary }

        Column {
            objectName: "receiptSummary"
            visible: root.hasSummary
            width: parent.width
            spacing: 5
            Text {
                objectName: "receiptSummaryTitle"
                bottomPadding: 2
                text: qsTr("SOUHRN TÝDNE")
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 10
                font.weight: Font.Bold
                color: Design.Palette.ink
            }
            Repeater {
                model: root.topics
                Row {
                    id: topicRow
                    required property var modelData
                    required property int index
                    objectName: "receiptTopic" + index
                    width: parent.width
                    spacing: 5
                    Text {
                        id: marker
                        text: "›"
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Design.Palette.accent
                    }
                    Text {
                        objectName: "receiptTopicText"
                        width: topicRow.width - marker.width - topicRow.spacing
                        text: topicRow.modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: "monospace"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: root.ink
                    }
                }
            }
            Text {
                objectName: "receiptOpenItems"
                visible: root.openItems.length > 0
                width: parent.width
                topPadding: 3
                text: qsTr("OTEVŘENÉ: ") + root.openItems.join(", ")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: "monospace"
                font.pixelSize: 9
                font.weight: Font.Medium
                color: root.soft
            }
        }

        Item {
            objectName: "receiptClosing"
            width: parent.width
            height: 16 + 1 + 12 + closingRow.implicitHeight
            Rectangle {
                objectName: "receiptClosingLine"
                y: 16
                width: parent.width
                height: 1
                color: Qt.rgba(0.8, 0.8, 0.8, 1)
            }
            ReceiptRow {
                id: closingRow
                objectName: "receiptClosingTotal"
                y: 29
                label: qsTr("UŠETŘENO")
                weight: Font.Bold
                value: root.savedTime
                ink: root.ink
                soft: root.soft
                valueWeight: Font.Bold
            }
        }

        Item {
            objectName: "receiptFoot"
            width: parent.width
            height: 34 + foot.implicitHeight + 20
            Column {
                id: foot
                y: 34
                width: parent.width
                spacing: 8
                Text {
                    objectName: "receiptThanks"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("DÍKY, ŽE MLUVÍŠ MÍSTO PSANÍ!")
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                    color: root.soft
                }
                Barcode {
                    objectName: "receiptBarcode"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 240
                    height: 34
                    opacity: 0.78
                    seed: ReceiptRules.barcodeSeed(root.link, root.heading)
                }
                Text {
                    objectName: "receiptAddress"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: ReceiptRules.printedAddress(root.link)
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 8
                    font.weight: Font.Medium
                    font.letterSpacing: 1.4
                    color: Qt.rgba(0.55, 0.55, 0.55, 1)
                }
            }
        }
    }

    Item {
        objectName: "receiptStamp"
        anchors.right: parent.right
        anchors.rightMargin: 18
        y: 86
        width: stampText.implicitWidth + 18
        height: stampText.implicitHeight + 8
        rotation: -11
        opacity: 0.9

        StampFrame {
            anchors.fill: parent
            color: Qt.rgba(0.37, 0.64, 0.42, 1)
            lineWidth: 2
            cornerRadius: 5
            dashOn: 5
            dashOff: 3
        }
        Column {
            id: stampText
            anchors.centerIn: parent
            spacing: 1
            Text {
                objectName: "receiptStampTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("PROMLUVENO")
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                font.weight: Font.ExtraBold
                color: Qt.rgba(0.25, 0.54, 0.31, 1)
            }
            Text {
                objectName: "receiptStampRange"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.stamp
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 8
                font.weight: Font.Bold
                color: Qt.rgba(0.25, 0.54, 0.31, 1)
            }
        }
    }
}
