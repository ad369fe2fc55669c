import QtQuick
import QtQuick.Controls
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The dictated words measured in book lengths: a large share or multiple of the shown book, a
// shelf of spines, a progress bar, and the four books to pick from. The picked and the hovered
// book are this card's view state; it lives as long as the tab that placed it.
Item {
    id: root
    objectName: "booksCard"
    property real totalWords: 0
    // -1: none.
    property int selectedBook: -1
    property int hoveredBook: -1
    property bool reduceMotion: DesignSettings.reduceMotion
    readonly property real padding: 18

    implicitWidth: 320
    implicitHeight: content.implicitHeight + 2 * padding

    BooksCardModel {
        id: books
        totalWords: root.totalWords
        selectedBook: root.selectedBook
        hoveredBook: root.hoveredBook
    }

    // The note on the lengths; a row's own tooltip takes its place over the rows.
    HoverHandler { id: cardHover }
    ToolTip.text: books.note
    ToolTip.visible: cardHover.hovered && root.hoveredBook < 0
    ToolTip.delay: 700

    Rectangle {
        objectName: "booksCardBackground"
        anchors.fill: parent
        radius: 20
        color: "white"
        border.width: 1
        border.color: Design.Palette.border
    }

    Column {
        id: content
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        spacing: 8

        // The header: what the card measures, and how many books are already done.
        Item {
            width: content.width
            height: Math.max(headerTexts.implicitHeight, booksSymbol.height)

            Column {
                id: headerTexts
                width: parent.width - booksSymbol.width - 5
                spacing: 3
                Text {
                    objectName: "booksTitle"
                    text: "Napsali jste"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Design.Palette.muted
                }
                Text {
                    objectName: "booksQuestion"
                    width: parent.width
                    text: "Kolik knih by naplnil váš hlas?"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Qt.rgba(Design.Palette.muted.r, Design.Palette.muted.g, Design.Palette.muted.b, 0.85)
                    elide: Text.ElideRight
                }
                Item {
                    objectName: "finishedBooksLine"
                    visible: books.finishedCount >= 1
                    width: finishedRow.width
                    height: finishedRow.height + 2
                    Row {
                        id: finishedRow
                        y: 2
                        spacing: 4
                        TintedImage {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            source: DesignRules.symbolSource("checkmark.circle.fill")
                            tint: Design.Palette.ink
                        }
                        Text {
                            objectName: "finishedBooksText"
                            text: books.finishedText
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Design.Palette.ink
                        }
                    }
                }
            }
            TintedImage {
                id: booksSymbol
                objectName: "booksSymbol"
                anchors.right: parent.right
                width: 18
                height: 18
                source: DesignRules.symbolSource("books.vertical")
                tint: Design.Palette.ink
                strokeScale: 0.8
            }
        }

        // The figure against the shown book, beside the shelf.
        Item {
            width: content.width
            height: Math.max(72, figureColumn.implicitHeight)

            Column {
                id: figureColumn
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - illustration.width - 7 - 2
                spacing: 1
                Text {
                    id: figure
                    objectName: "booksFigure"
                    width: parent.width
                    text: books.figureText
                    textFormat: Text.PlainText
                    font.pixelSize: 31
                    font.weight: Font.DemiBold
                    font.letterSpacing: -1.1
                    color: Qt.rgba(0, 0, 0, 0.85)
                    maximumLineCount: 1
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 22
                    // A new figure fades in where the old one stood.
                    onTextChanged: if (!root.reduceMotion) figureFade.restart()
                    NumberAnimation {
                        id: figureFade
                        target: figure
                        property: "opacity"
                        from: 0.2
                        to: 1
                        duration: 500
                        easing.type: Easing.InOutQuad
                    }
                }
                Text {
                    objectName: "shownBookLine"
                    width: parent.width
                    text: books.shownBookLine
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Design.Palette.ink
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            BookIllustration {
                id: illustration
                objectName: "bookIllustration"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 104
                height: 72
                activeIndex: books.shownBook
                reduceMotion: root.reduceMotion
            }
        }

        // The shown book's progress; any progress shows at least a sliver.
        Item {
            id: bar
            objectName: "booksProgressBar"
            width: content.width
            height: 5
            property real shownProgress: books.progress
            Behavior on shownProgress {
                enabled: !root.reduceMotion
                NumberAnimation { duration: 700; easing.type: Easing.InOutQuad }
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Qt.rgba(Design.Palette.border.r, Design.Palette.border.g, Design.Palette.border.b, 0.7)
            }
            Rectangle {
                objectName: "booksProgressFill"
                width: books.fillWidth(bar.width, bar.shownProgress)
                height: parent.height
                radius: height / 2
                color: Design.Palette.accent
            }
        }

        Item {
            width: content.width
            height: totalText.implicitHeight
            Text {
                id: totalText
                objectName: "booksTotal"
                width: Math.min(implicitWidth, parent.width - bookWords.implicitWidth - 4)
                text: books.totalText
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Design.Palette.muted
                elide: Text.ElideRight
            }
            Text {
                id: bookWords
                objectName: "booksBookWords"
                anchors.right: parent.right
                text: books.bookWordsText
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Design.Palette.muted
            }
        }

        Column {
            objectName: "bookList"
            width: content.width
            topPadding: 4
            spacing: 2

            // One delegate per book for the card's life, so the rows' animations see each change.
            Repeater {
                model: books.bookCount
                delegate: Item {
                    id: row
                    required property int index
                    readonly property var modelData: books.rows[index]
                    readonly property int book: index
                    readonly property string helpText: modelData.helpText
                    objectName: "bookRow" + book
                    width: content.width
                    height: Math.max(spine.height, texts.implicitHeight) + 12
                    opacity: modelData.opacity
                    scale: modelData.scale
                    transformOrigin: Item.Center

                    Behavior on scale {
                        enabled: !root.reduceMotion
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }

                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.accessibleName
                    Accessible.selectable: true
                    Accessible.selected: modelData.selected
                    Accessible.onPressAction: root.selectedBook = row.book
                    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                    activeFocusOnTab: true
                    Keys.onPressed: (event) => {
                        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                                   && event.key !== Qt.Key_Enter))
                            return
                        event.accepted = true
                        root.selectedBook = row.book
                    }
                    Design.FocusRing {}

                    ToolTip.text: helpText
                    ToolTip.visible: mouse.containsMouse
                    ToolTip.delay: 700

                    Rectangle {
                        objectName: "bookRowBackground"
                        anchors.fill: parent
                        radius: 9
                        color: row.modelData.background
                        Behavior on color {
                            enabled: !root.reduceMotion
                            ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
                        }
                    }
                    BookSpine {
                        id: spine
                        objectName: "bookRowSpine"
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 24
                        index: row.book
                        selected: row.modelData.selected
                        progress: row.modelData.progress
                        reduceMotion: root.reduceMotion
                    }
                    Column {
                        id: texts
                        x: spine.x + spine.width + 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - x - 8 - (check.visible ? check.width + 4 : 0)
                        spacing: 2
                        Text {
                            objectName: "bookRowTitle"
                            width: parent.width
                            text: row.modelData.shortName
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: row.modelData.titleStrong ? Font.DemiBold : Font.Normal
                            color: row.modelData.titleColor
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "bookRowSubtitle"
                            width: parent.width
                            text: row.modelData.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: row.modelData.subtitleSize
                            font.weight: row.modelData.subtitleStrong ? Font.DemiBold : Font.Normal
                            color: row.modelData.subtitleColor
                            elide: Text.ElideRight
                        }
                    }
                    TintedImage {
                        id: check
                        objectName: "bookRowCheck"
                        visible: row.modelData.finished
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 15
                        height: 15
                        source: DesignRules.symbolSource("checkmark.circle.fill")
                        tint: Design.Palette.ink
                    }

                    MouseArea {
                        id: mouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.selectedBook = row.book
                        onEntered: root.hoveredBook = row.book
                        onExited: root.hoveredBook = -1
                    }
                    HandCursor {
                        hovering: mouse.containsMouse
                    }
                }
            }
        }
    }
}
