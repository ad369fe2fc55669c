import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design

// The overview's history: the day sections and the load-more row. `history` is the history
// model; the page tells the list which part of it is on screen.
Column {
    id: root
    objectName: "historyList"
    required property var history
    property bool reduceMotion: DesignSettings.reduceMotion
    property real visibleTop: 0
    property real visibleBottom: 0

    spacing: 25
    width: parent ? parent.width : 720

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

        Design.TavrinButton {
            id: loadMore
            objectName: "loadMoreButton"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -5
            text: "Načíst další diktáty"
            onClicked: root.history.loadMoreHistory()
        }
    }
}
