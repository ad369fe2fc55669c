import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The latency diagnostics: the percentiles of the total, the recent dictations in a table, one
// of them as JSON and, while the comparison is on, the newest dictation's three texts. Changes
// nothing but the store's lists.
Item {
    id: root
    objectName: "debugView"
    required property var store
    required property var settings

    // The table's columns: fixed widths first, the rest share what is left.
    readonly property var columns: [
        { key: "time", title: "Čas", width: 80 },
        { key: "outcome", title: "Výsledek", width: 90 },
        { key: "provider", title: "Služba", width: 80 },
        { key: "mic", title: "Mikrofon", width: 0 },
        { key: "partial", title: "Průběžně", width: 0 },
        { key: "sttFinal", title: "Přepis", width: 0 },
        { key: "polish", title: "Úprava", width: 0 },
        { key: "insertion", title: "Vložení", width: 0 },
        { key: "total", title: "Celkem", width: 0 }
    ]
    readonly property real flexibleColumnWidth: (table.width - 250 - 2 * 8) / 6

    implicitWidth: 940
    implicitHeight: 720

    DebugViewModel {
        id: debug
        store: root.store
        settings: root.settings
    }

    Rectangle {
        anchors.fill: parent
        color: Design.Palette.canvas
    }

    Flickable {
        id: scroller
        objectName: "debugScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: scroller.width - 48
            height: scroller.contentHeight - 48
            spacing: 18

            // 1. The title, the two percentiles and the clear button.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                ColumnLayout {
                    spacing: 4
                    Text {
                        objectName: "debugTitle"
                        text: "Od puštění klávesy k textu"
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Design.Palette.ink
                    }
                    Text {
                        objectName: "debugSubtitle"
                        text: "Lokální metriky · žádný obsah diktátů"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Design.Palette.muted
                    }
                }
                Item { Layout.fillWidth: true }
                PercentileTile {
                    objectName: "p50Tile"
                    label: "P50"
                    value: debug.p50Text
                }
                PercentileTile {
                    objectName: "p95Tile"
                    label: "P95"
                    value: debug.p95Text
                }
                Design.TavrinButton {
                    objectName: "clearButton"
                    text: "Vymazat"
                    onClicked: debug.clear()
                }
            }

            // 2. The recent dictations, newest first.
            Rectangle {
                id: table
                objectName: "debugTable"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 180
                color: "white"
                radius: 6
                border.width: 1
                border.color: Design.Palette.border
                clip: true

                Row {
                    id: header
                    objectName: "debugTableHeader"
                    x: 8
                    height: 26
                    Repeater {
                        model: root.columns
                        Text {
                            objectName: "column_" + modelData.key
                            width: modelData.width > 0 ? modelData.width : root.flexibleColumnWidth
                            height: header.height
                            verticalAlignment: Text.AlignVCenter
                            text: modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Design.Palette.muted
                        }
                    }
                }
                Rectangle {
                    y: header.height
                    width: parent.width
                    height: 1
                    color: Design.Palette.border
                }

                ListView {
                    id: rows
                    objectName: "debugRows"
                    anchors.fill: parent
                    anchors.topMargin: header.height + 1
                    anchors.bottomMargin: 1
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: debug.rows
                    ScrollBar.vertical: ScrollBar { }

                    delegate: Rectangle {
                        id: row
                        objectName: "debugRow_" + index
                        required property var modelData
                        required property int index
                        readonly property bool selected: debug.selectedRow === index
                        width: rows.width
                        height: 24
                        color: selected ? Design.Palette.mint : (index % 2 === 1 ? Design.Palette.canvas : "white")
                        Accessible.role: Accessible.Row
                        Accessible.selected: selected

                        Row {
                            x: 8
                            height: parent.height
                            Repeater {
                                model: root.columns
                                Text {
                                    objectName: "cell_" + modelData.key
                                    width: modelData.width > 0 ? modelData.width : root.flexibleColumnWidth
                                    height: row.height
                                    verticalAlignment: Text.AlignVCenter
                                    text: row.modelData[modelData.key]
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    font.weight: modelData.key === "total" ? Font.Bold : Font.Normal
                                    color: Design.Palette.ink
                                }
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            onClicked: debug.selection = row.modelData.id
                        }
                    }
                }
            }

            // 3. The selected dictation, or the empty state.
            Item {
                objectName: "debugEmptyState"
                visible: !debug.hasRecord
                Layout.fillWidth: true
                Layout.preferredHeight: emptyColumn.implicitHeight + 24

                Column {
                    id: emptyColumn
                    anchors.centerIn: parent
                    spacing: 8
                    Design.DesignSymbol {
                        objectName: "debugEmptySymbol"
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "mic"
                        pointSize: 34
                        color: Design.Palette.muted
                    }
                    Text {
                        objectName: "debugEmptyTitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Zatím žádné diktáty"
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        color: Design.Palette.ink
                    }
                    Text {
                        objectName: "debugEmptyDetail"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Po prvním diktování zde uvidíte naměřené časy."
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Design.Palette.muted
                    }
                }
            }

            ColumnLayout {
                objectName: "debugDetails"
                visible: debug.hasRecord
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: "debugSummary"
                    Layout.fillWidth: true
                    text: debug.summary
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Design.Palette.muted
                }
                Flickable {
                    id: jsonScroller
                    objectName: "debugJsonScroller"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 170
                    contentWidth: width
                    contentHeight: jsonText.contentHeight
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar { }

                    TextEdit {
                        id: jsonText
                        objectName: "debugJson"
                        width: jsonScroller.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        text: debug.recordJson
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Design.Palette.ink
                        selectionColor: Design.Palette.mint
                        selectedTextColor: Design.Palette.ink
                    }
                }
            }

            // 4. The stage-by-stage texts, only while the comparison is switched on.
            Rectangle {
                objectName: "transcriptDivider"
                visible: debug.transcriptShown
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Design.Palette.border
            }

            RowLayout {
                objectName: "transcriptHeader"
                visible: debug.transcriptShown
                Layout.fillWidth: true

                ColumnLayout {
                    spacing: 2
                    Text {
                        objectName: "transcriptTitle"
                        text: "Dočasné porovnání textu"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Design.Palette.ink
                    }
                    Text {
                        objectName: "transcriptSubtitle"
                        text: "jen RAM · max. 20"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Design.Palette.muted
                    }
                }
                Item { Layout.fillWidth: true }
                Design.TavrinButton {
                    objectName: "clearSamplesButton"
                    text: "Smazat texty"
                    enabled: debug.hasSample
                    onClicked: debug.clearSamples()
                }
            }

            Text {
                objectName: "transcriptPlaceholder"
                visible: debug.transcriptShown && !debug.hasSample
                Layout.fillWidth: true
                text: "Po dalším diktátu se zde ukáže surový přepis, lokální úpravy a finální text."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 10
                color: Design.Palette.muted
            }

            ColumnLayout {
                objectName: "transcriptPanels"
                visible: debug.transcriptShown && debug.hasSample
                Layout.fillWidth: true
                spacing: 8

                TranscriptPanel {
                    objectName: "rawPanel"
                    title: debug.rawTitle
                    body: debug.rawText
                }
                TranscriptPanel {
                    objectName: "fastPanel"
                    title: "2 · Po lokálních úpravách"
                    body: debug.fastText
                }
                TranscriptPanel {
                    objectName: "finalPanel"
                    title: debug.finalTitle
                    body: debug.finalText
                }
            }

            // 5. What the figures mean.
            Text {
                objectName: "debugFootnote"
                Layout.fillWidth: true
                text: "Časy v ms. Partial se měří od stisku klávesy. Cíl P50 < 700 ms / P95 < 1500 ms zatím není ověřen. Clipboard-dispatched měří odeslání paste + obnovu schránky; cílová aplikace vložení nepotvrzuje."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 10
                color: Design.Palette.muted
            }
        }
    }

    component PercentileTile: Column {
        property string label
        property string value
        leftPadding: 8
        rightPadding: 8
        Text {
            objectName: "tileLabel"
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Design.Palette.muted
        }
        Text {
            objectName: "tileValue"
            text: parent.value
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Design.Palette.ink
        }
    }

    component TranscriptPanel: Item {
        id: panel
        property string title
        property string body
        Layout.fillWidth: true
        Layout.minimumHeight: 90
        Layout.preferredHeight: 90

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.1)
            opacity: 0.35
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6

            Text {
                objectName: "panelTitle"
                Layout.fillWidth: true
                text: panel.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Design.Palette.muted
            }
            Flickable {
                id: bodyScroller
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: bodyText.contentHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar { }

                TextEdit {
                    id: bodyText
                    objectName: "panelBody"
                    width: bodyScroller.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: panel.body
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 12
                    color: Design.Palette.ink
                    selectionColor: Design.Palette.mint
                    selectedTextColor: Design.Palette.ink
                }
            }
        }
    }
}
