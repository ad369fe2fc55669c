import QtQuick
import Velmar.Design as Design
import Velmar.Library.Native

// The personal dictionary: search and add, the hero, the count, the words (or the empty card),
// the store's message, and the editor sheet. The page's view state lives in its model.
Item {
    id: root
    objectName: "workspaceDictionary"
    required property var controller
    readonly property alias model: pageModel

    DictionaryPageModel {
        id: pageModel
        controller: root.controller
    }

    implicitHeight: frame.implicitHeight + 64

    Column {
        id: frame
        x: 32
        y: 32
        width: root.width - 64
        spacing: 24

        LibraryHeaderRow {
            objectName: "dictionaryHeader"
            width: parent.width
            placeholder: "Hledat slovo"
            addText: "Přidat slovo"
            addEnabled: pageModel.canEdit
            search: pageModel.search
            onSearchEdited: (text) => pageModel.search = text
            onAdd: pageModel.startAdding()
        }

        LibraryHero {
            overline: "Slovník, který vás zná"
            title: "Vlastní slova.\nPřesný přepis."
            detail: "Přidejte jména, značky nebo odborné názvy. Pokud je Velmar přeslechne, doplňte i jejich chybné varianty."
            // Fixed examples, whatever the dictionary holds.
            graphic: Component {
                Column {
                    spacing: 10
                    DictionaryCorrectionChip { anchors.right: parent.right; heard: "kanva"; correct: "Canva" }
                    DictionaryCorrectionChip { anchors.right: parent.right; heard: "fotošop"; correct: "Photoshop" }
                }
            }
        }

        Item {
            objectName: "dictionaryCountLine"
            width: parent.width
            height: Math.max(countTitle.implicitHeight, countText.implicitHeight)
            Text {
                id: countTitle
                anchors.verticalCenter: parent.verticalCenter
                text: "OSOBNÍ SLOVNÍK"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                font.letterSpacing: 1.2
                color: Design.Palette.muted
            }
            Text {
                id: countText
                objectName: "dictionaryCount"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: pageModel.countText
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Design.Palette.muted
            }
        }

        // A file that could not be read leaves the page read-only: its message leads, above the
        // list or the empty card, where the reason the page offers nothing is seen first.
        LibraryErrorLine {
            objectName: "dictionaryReadError"
            width: parent.width
            error: pageModel.canEdit ? "" : pageModel.error
        }

        Design.TavrinCard {
            objectName: "dictionaryList"
            visible: pageModel.entries.length > 0
            width: parent.width
            tint: "white"
            Column {
                width: parent.width
                spacing: 18
                Repeater {
                    objectName: "dictionaryRows"
                    model: pageModel.entries
                    delegate: Column {
                        id: slot
                        required property var modelData
                        width: parent.width
                        spacing: 18
                        DictionaryRow {
                            objectName: "dictionaryRow"
                            width: parent.width
                            entry: slot.modelData
                            canEdit: pageModel.canEdit
                            onEditRequested: pageModel.startEditing(slot.modelData.id)
                            onDeleteRequested: pageModel.deleteEntry(slot.modelData.id)
                        }
                        Rectangle {
                            objectName: "dictionaryDivider"
                            visible: !slot.modelData.last
                            width: parent.width
                            height: 1
                            color: Design.Palette.border
                        }
                    }
                }
            }
        }

        LibraryEmptyCard {
            objectName: "dictionaryEmptyCard"
            visible: pageModel.entries.length === 0
            width: parent.width
            symbol: "text.badge.plus"
            title: pageModel.emptyTitle
            detail: pageModel.emptyDetail
        }

        LibraryErrorLine {
            objectName: "dictionaryError"
            width: parent.width
            error: pageModel.canEdit ? pageModel.error : ""
        }
    }

    DictionaryEditorSheet {
        model: pageModel
    }
}
