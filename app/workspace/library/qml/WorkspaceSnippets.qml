import QtQuick
import Velmar.Design as Design
import Velmar.Library.Native

// The text shortcuts: search and add, the hero, one white card per snippet (or the empty card),
// the store's message, and the editor sheet. The page's view state lives in its model.
Item {
    id: root
    objectName: "workspaceSnippets"
    required property var controller
    readonly property alias model: pageModel

    SnippetsPageModel {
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
            objectName: "snippetsHeader"
            width: parent.width
            placeholder: "Hledat zkratku"
            addText: "Přidat zkratku"
            addEnabled: !pageModel.readOnly
            search: pageModel.search
            onSearchEdited: (text) => pageModel.search = text
            onAdd: pageModel.startAdding()
        }

        // Above the list, as on the dictionary page: a page that cannot be changed says so first.
        LibraryErrorLine {
            objectName: "snippetsReadError"
            width: parent.width
            error: pageModel.readOnly ? pageModel.error : ""
        }

        LibraryHero {
            overline: "Pár slov místo odstavce"
            title: "Řekněte méně.\nNapište více."
            detail: "Uložte si podpis, adresu nebo často používanou odpověď. Pak stačí vyslovit její spouštěcí frázi."
            graphic: Component { SnippetExpansionGraphic {} }
        }

        Repeater {
            objectName: "snippetRows"
            model: pageModel.snippets
            delegate: SnippetRow {
                required property var modelData
                required property int index
                objectName: "snippetRow_" + index
                width: frame.width
                snippet: modelData
                canEdit: !pageModel.readOnly
                onToggleRequested: pageModel.toggleEnabled(modelData.id)
                onEditRequested: pageModel.startEditing(modelData.id)
                onDeleteRequested: pageModel.deleteSnippet(modelData.id)
            }
        }

        LibraryEmptyCard {
            objectName: "snippetsEmptyCard"
            visible: pageModel.emptyCardShown
            width: parent.width
            symbol: "text.quote"
            title: pageModel.emptyTitle
            detail: pageModel.emptyDetail
        }

        LibraryErrorLine {
            objectName: "snippetsError"
            width: parent.width
            error: pageModel.readOnly ? "" : pageModel.error
        }
    }

    SnippetEditorSheet {
        model: pageModel
    }
}
