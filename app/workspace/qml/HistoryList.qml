import QtQuick
import Velmar.Design.Native
import QtQuick.Controls.Basic
import Velmar.Design as Design

// The overview's history: the header with the search field, the day sections and the load-more
// row. `history` is the history model; the page tells the list which part of it is on screen.
Column {
    id: root
    objectName: "historyList"
    required property var history
    property bool reduceMotion: DesignSettings.reduceMotion
    property real visibleTop: 0
    property real visibleBottom: 0

    spacing: 25
    width: parent ? parent.width : 720

    Item {
        objectName: "historyHeader"
        width: root.width
        height: Math.max(heading.implicitHeight, search.height) + 4

        Text {
            id: heading
            objectName: "historyTitle"
            y: 4 + (parent.height - 4 - implicitHeight) / 2
            text: "Historie diktování"
            textFormat: Text.PlainText
            font.pixelSize: 19
            font.weight: Font.DemiBold
            font.letterSpacing: -0.3
            color: Design.Palette.ink
        }

        Rectangle {
            id: search
            objectName: "searchField"
            anchors.right: parent.right
            y: 4
            width: 210
            height: searchRow.implicitHeight + 20
            radius: 10
            color: Design.Palette.canvas

            Row {
                id: searchRow
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                HistorySymbol {
                    name: "magnifyingglass"
                    pointSize: 13
                    color: Design.Palette.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                TextField {
                    id: searchInput
                    objectName: "searchInput"
                    width: searchRow.width - 21 - (clearButton.visible ? 21 : 0)
                    padding: 0
                    background: null
                    font.pixelSize: 12
                    placeholderText: "Hledat v historii"
                    text: root.history.search
                    onTextChanged: if (text !== root.history.search) root.history.search = text
                }
                HistorySymbol {
                    id: clearButton
                    objectName: "clearSearchButton"
                    visible: root.history.search.length > 0
                    name: "xmark.circle.fill"
                    pointSize: 13
                    color: Design.Palette.muted
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Vymazat hledání"
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.history.clearSearch()
                    }
                }
            }
        }
    }

    Repeater {
        objectName: "daySections"
        model: root.history.daySections
        delegate: HistoryDaySection {
            required property var modelData
            section: modelData
            history: root.history
            reduceMotion: root.reduceMotion
            visibleTop: root.visibleTop - y
            visibleBottom: root.visibleBottom - y
        }
    }

    Item {
        objectName: "loadMoreRow"
        visible: root.history.showsLoadMore
        width: root.width
        height: loadMore.height - 5

        Rectangle {
            id: loadMore
            objectName: "loadMoreButton"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -5
            width: loadMoreLabel.implicitWidth + 28
            height: 32
            radius: 9
            color: loadMoreArea.containsMouse ? Design.Palette.mist : Design.Palette.surface
            border.width: 1
            border.color: Design.Palette.border
            Text {
                id: loadMoreLabel
                anchors.centerIn: parent
                text: "Načíst další diktáty"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Design.Palette.ink
            }
            MouseArea {
                id: loadMoreArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.history.loadMoreHistory()
            }
        }
    }
}
