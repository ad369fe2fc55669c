import QtQuick
import Velmar.Design as Design
import Velmar.Insights.Native

// The leaderboard tab of the insights pane: the loading, error or empty card, or the user's
// place, the accounts ranked around the user and the totals across all accounts. It keeps
// nothing of its own: it asks the account to load each time it comes into view and shows what
// the account controller publishes; a board already held stays through a reload or a failure.
Item {
    id: root
    objectName: "leaderboardInsights"
    required property var controller

    implicitWidth: 680
    implicitHeight: column.implicitHeight

    LeaderboardModel {
        id: board
        objectName: "leaderboardModel"
        controller: root.controller
    }

    Component.onCompleted: if (visible) board.load()
    onVisibleChanged: if (visible) board.load()

    Column {
        id: column
        width: root.width

        Design.TavrinCard {
            objectName: "leaderboardLoading"
            visible: board.content === "loading"
            width: column.width
            tint: "white"
            Row {
                spacing: 8
                Design.SmallSpinner {
                    objectName: "leaderboardSpinner"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "leaderboardLoadingText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Načítám žebříček…"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Design.Palette.muted
                }
            }
        }

        Design.TavrinCard {
            objectName: "leaderboardError"
            visible: board.content === "error"
            width: column.width
            tint: "white"
            Design.TavrinEmptyState {
                width: parent.width
                symbol: "trophy"
                title: "Žebříček se nepodařilo načíst"
                detail: board.errorMessage
            }
        }

        Design.TavrinCard {
            objectName: "leaderboardEmpty"
            visible: board.content === "empty"
            width: column.width
            tint: "white"
            Design.TavrinEmptyState {
                width: parent.width
                symbol: "trophy"
                title: "Zatím žádné pořadí"
                detail: "Jakmile nadiktujete první slova, objevíte se v žebříčku."
            }
        }

        Column {
            objectName: "leaderboardRanked"
            visible: board.content === "ranked"
            width: column.width
            spacing: 14

            LeaderboardRankSummary {
                visible: board.hasRank
                width: parent.width
                rank: board.rank
                rankText: board.rankText
                medal: board.rankMedal
                hasWords: board.hasSuccessfulWords
                wordsText: board.successfulWordsText
                wordsUnit: board.successfulWordsUnit
            }

            Design.TavrinCard {
                objectName: "leaderboardRows"
                width: parent.width
                tint: "white"
                Column {
                    width: parent.width
                    Repeater {
                        id: rowsRepeater
                        model: board.rows
                        Column {
                            id: entry
                            required property var modelData
                            required property int index
                            width: parent.width
                            LeaderboardRow {
                                width: parent.width
                                row: entry.modelData
                            }
                            Rectangle {
                                objectName: "leaderboardDivider"
                                visible: entry.index < rowsRepeater.count - 1
                                x: 58
                                width: parent.width - 58
                                height: 1
                                color: Design.Palette.border
                            }
                        }
                    }
                }
            }

            Row {
                objectName: "globalTotals"
                visible: board.hasGlobalStats
                width: parent.width
                spacing: 14
                GlobalWordsTile {
                    width: (parent.width - 14) / 2
                    height: implicitHeight
                    wordsText: board.totalWordsText
                    wordsUnit: board.totalWordsUnit
                    accountsText: board.accountsText
                }
                GlobalTimeTile {
                    width: (parent.width - 14) / 2
                    height: implicitHeight
                    savedTimeText: board.savedTimeText
                }
            }
        }
    }
}
