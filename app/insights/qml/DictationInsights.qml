import QtQuick
import Velmar.Design as Design
import Velmar.Insights.Native

// The dictation tab of the insights pane: time saved, speed, book equivalents and the top
// applications, every figure taken afresh from the usage statistics and the history whenever
// either changes. No padding, title, scrolling or background of its own.
Item {
    id: root
    required property var controller

    DictationInsightsModel {
        id: figures
        objectName: "dictationInsightsModel"
        controller: root.controller
    }

    implicitHeight: column.height

    Column {
        id: column
        objectName: "dictationInsightsColumn"
        width: root.width
        spacing: 16

        TimeSavedCard {
            width: column.width
            weekWords: figures.weekWords
            weekMinutes: figures.weekMinutes
        }

        Item {
            objectName: "dictationInsightsRow"
            width: column.width
            height: Math.max(speed.height, books.height)
            readonly property real cardWidth: (width - 16) / 2

            SpeedCard {
                id: speed
                width: parent.cardWidth
                height: implicitHeight
                wordsPerMinute: figures.wordsPerMinute
                weekMinutes: figures.weekMinutes
                slowTypingWPM: figures.slowTypingWPM
                gaugeCeilingWPM: figures.gaugeCeilingWPM
            }

            // The books card keeps its picked book for as long as the tab lives.
            BooksCard {
                id: books
                x: parent.cardWidth + 16
                width: parent.cardWidth
                height: implicitHeight
                totalWords: figures.totalWords
                // A change of the tab's view state redraws it too, so the figures are taken anew.
                onSelectedBookChanged: figures.refresh()
                onHoveredBookChanged: figures.refresh()
            }
        }

        Design.TavrinCard {
            objectName: "topApplicationsFrame"
            visible: figures.topApplications.length > 0
            width: column.width
            tint: "white"

            TopApplicationsCard {
                width: parent.width
                applications: figures.topApplications
            }
        }
    }
}
