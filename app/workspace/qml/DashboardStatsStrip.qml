import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Workspace.Native

// The overview's two statistics tiles: speed on a gauge with the time saved, and the words
// dictated with a bar per day of the window. The page places it in its 270 high row.
Item {
    id: root

    required property DashboardStats stats
    property bool reduceMotion: DesignSettings.reduceMotion
    // While the figures load: the texts and symbols give way to grey placeholder bars.
    property bool redacted: false
    readonly property color placeholderColor: Qt.rgba(0, 0, 0, 0.1)

    implicitHeight: 270

    component SymbolIcon: TintedImage {
        property string name
        source: DesignRules.symbolSource(name)
        Rectangle {
            visible: root.redacted
            anchors.fill: parent
            radius: 4
            color: root.placeholderColor
        }
    }

    // Covers its text's glyphs with a rounded bar of the same extent.
    component Placeholder: Rectangle {
        visible: root.redacted
        width: Math.min(parent.width > 0 ? parent.width : parent.implicitWidth,
                        parent.contentWidth !== undefined ? parent.contentWidth : parent.implicitWidth)
        height: Math.max(4, (parent.contentHeight !== undefined ? parent.contentHeight : parent.implicitHeight) * 0.7)
        x: parent.horizontalAlignment === Text.AlignHCenter ? (parent.width - width) / 2 : 0
        anchors.verticalCenter: parent.verticalCenter
        radius: Math.min(6, height / 2)
        color: root.placeholderColor
    }

    RowLayout {
        anchors.fill: parent
        spacing: 14

        // --- Speed tile ---------------------------------------------------------------
        Rectangle {
            objectName: "speedTile"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            radius: 24
            color: Design.Palette.surface
            border.color: Design.Palette.border
            border.width: 1

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 24
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 5
                        Text {
                            objectName: "speedTitle"
                            text: "Rychlost diktování"
                            color: root.redacted ? "transparent" : Design.Palette.ink
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            font.letterSpacing: -0.3
                            Placeholder {}
                        }
                        Text {
                            text: "Průměr za posledních 7 dní"
                            color: root.redacted ? "transparent" : Design.Palette.muted
                            font.pixelSize: 12
                            Placeholder {}
                        }
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 10 }
                    SymbolIcon {
                        name: "wind"
                        tint: root.redacted ? "transparent" : Design.Palette.forest
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        Layout.alignment: Qt.AlignTop
                        Accessible.ignored: true
                    }
                }

                Item { Layout.minimumHeight: 14; Layout.preferredHeight: 14 }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Item {
                        Layout.fillWidth: true
                        Layout.minimumHeight: 126
                        Layout.preferredHeight: 126

                        DashboardGauge {
                            objectName: "gauge"
                            anchors.centerIn: parent
                            width: 250
                            height: 112
                            progress: root.stats.gaugeProgress
                            reduceMotion: root.reduceMotion
                        }

                        Column {
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: 22
                            spacing: 0

                            CountUpNumber {
                                color: root.redacted ? "transparent" : Design.Palette.ink
                                objectName: "speedNumber"
                                visible: root.stats.hasSpeed
                                anchors.horizontalCenter: parent.horizontalCenter
                                value: root.stats.wordsPerMinute
                                font.pixelSize: 54
                                font.weight: Font.DemiBold
                                tracking: -1.8
                                minimumScale: 0.7
                                format: function (n) { return root.stats.plainInteger(n) }
                                duration: 1.0
                                fromZero: true
                                reduceMotion: root.reduceMotion
                                Placeholder {}
                            }
                            Text {
                                objectName: "speedDash"
                                visible: !root.stats.hasSpeed
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "—"
                                color: root.redacted ? "transparent" : Design.Palette.ink
                                font.pixelSize: 54
                                font.weight: Font.DemiBold
                                font.letterSpacing: -1.8
                                maximumLineCount: 1
                                Placeholder {}
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "slov/min"
                                color: root.redacted ? "transparent" : Design.Palette.muted
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                Placeholder {}
                            }
                        }
                    }

                    RowLayout {
                        objectName: "savedRow"
                        visible: root.stats.hasSaving
                        Layout.fillWidth: true
                        spacing: 10

                        Rectangle {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            radius: 16
                            color: Design.Palette.mint
                            SymbolIcon {
                                name: "bolt.fill"
                                tint: root.redacted ? "transparent" : Design.Palette.forest
                                anchors.centerIn: parent
                                width: 14
                                height: 14
                            }
                        }
                        ColumnLayout {
                            spacing: 1
                            Layout.fillWidth: true
                            Text {
                                objectName: "savedText"
                                Layout.fillWidth: true
                                text: root.stats.savedText
                                textFormat: Text.PlainText
                                color: root.redacted ? "transparent" : Design.Palette.ink
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                font.letterSpacing: -0.2
                                maximumLineCount: 1
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 17 * 0.72
                                Placeholder {}
                            }
                            Text {
                                text: "oproti běžnému psaní"
                                color: root.redacted ? "transparent" : Design.Palette.muted
                                font.pixelSize: 12
                                Placeholder {}
                            }
                        }
                    }

                    Text {
                        objectName: "savedPlaceholder"
                        visible: !root.stats.hasSaving
                        Layout.fillWidth: true
                        text: "Po prvním týdnu diktování tu uvidíte, kolik času vám hlas reálně šetří."
                        color: root.redacted ? "transparent" : Design.Palette.muted
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 14 * 0.86
                        Placeholder {}
                    }
                }

                Item { Layout.fillHeight: true }
            }
        }

        // --- Words tile ---------------------------------------------------------------
        Rectangle {
            objectName: "wordsTile"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            radius: 24
            color: Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.42)
            border.color: Design.Palette.border
            border.width: 1

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 24
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 5
                        Text {
                            text: "Nadiktovaná slova"
                            color: root.redacted ? "transparent" : Design.Palette.ink
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            font.letterSpacing: -0.3
                            Placeholder {}
                        }
                        Text {
                            text: "Objem práce vytvořený hlasem"
                            color: root.redacted ? "transparent" : Design.Palette.muted
                            font.pixelSize: 12
                            Placeholder {}
                        }
                    }
                    Item { Layout.fillWidth: true }
                    SymbolIcon {
                        name: "waveform"
                        tint: root.redacted ? "transparent" : Design.Palette.forest
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        Layout.alignment: Qt.AlignTop
                        Accessible.ignored: true
                    }
                }

                Item { Layout.minimumHeight: 12; Layout.preferredHeight: 12 }

                Row {
                    spacing: 9
                    CountUpNumber {
                        color: root.redacted ? "transparent" : Design.Palette.ink
                        id: totalNumber
                        objectName: "totalNumber"
                        value: root.stats.totalWords
                        font.pixelSize: 58
                        font.weight: Font.DemiBold
                        tracking: -2.5
                        format: function (n) { return root.stats.czechInteger(n) }
                        duration: 1.2
                        fromZero: false
                        reduceMotion: root.reduceMotion
                        Placeholder {}
                    }
                    Text {
                        objectName: "totalUnit"
                        // On the number's first baseline.
                        y: totalNumber.y + totalNumber.baselineOffset - baselineOffset
                        text: root.stats.wordUnit(root.stats.totalWords)
                        color: root.redacted ? "transparent" : Design.Palette.muted
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        Placeholder {}
                    }
                }

                Row {
                    topPadding: 2
                    spacing: 8
                    Text {
                        id: weekLabel
                        text: "Tento týden"
                        color: root.redacted ? "transparent" : Design.Palette.muted
                        font.pixelSize: 12
                        y: weekFigure.baselineOffset - baselineOffset
                        Placeholder {}
                    }
                    Text {
                        id: weekFigure
                        objectName: "weekWords"
                        text: root.stats.weekWordsText
                        textFormat: Text.PlainText
                        color: root.redacted ? "transparent" : Design.Palette.ink
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        Placeholder {}
                    }
                }

                Item { Layout.minimumHeight: 12; Layout.fillHeight: true }

                RowLayout {
                    objectName: "barChart"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 88
                    spacing: 0

                    // By position, so a new day's figures change the bars instead of remaking them.
                    Repeater {
                        model: root.stats.bars.length
                        delegate: Item {
                            id: bar
                            required property int index
                            readonly property var modelData: root.stats.bars[index]
                            objectName: "dayBar" + index
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.label

                            Text {
                                id: weekday
                                objectName: "weekday" + bar.index
                                anchors.bottom: parent.bottom
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: bar.modelData.weekday
                                color: root.redacted ? "transparent" : Design.Palette.muted
                                font.pixelSize: 10
                                font.weight: Font.Medium
                                Placeholder {}
                            }
                            Rectangle {
                                objectName: "barCapsule" + bar.index
                                anchors.bottom: weekday.top
                                anchors.bottomMargin: 7
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 11
                                height: bar.modelData.height
                                radius: 5.5
                                color: bar.modelData.filled ? Design.Palette.accent : Design.Palette.border

                                Behavior on height {
                                    enabled: !root.reduceMotion
                                    SequentialAnimation {
                                        PauseAnimation { duration: bar.modelData.delay }
                                        NumberAnimation { duration: 550; easing.type: Easing.OutCubic }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Over the row while the statistics load.
    Rectangle {
        objectName: "statsLoading"
        visible: root.stats.isLoading
        anchors.centerIn: parent
        width: loadingRow.implicitWidth + 30
        height: loadingRow.implicitHeight + 30
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.82)
        border.color: Qt.rgba(0, 0, 0, 0.06)

        Row {
            id: loadingRow
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                running: visible && root.stats.isLoading
                width: 18
                height: 18
            }
            Text {
                objectName: "statsLoadingText"
                anchors.verticalCenter: parent.verticalCenter
                text: "Načítám statistiky…"
                color: Design.Palette.ink
                font.pixelSize: 13
            }
        }
    }

    Component.onCompleted: root.stats.revealBars()
    onVisibleChanged: if (visible) root.stats.revealBars()
}
