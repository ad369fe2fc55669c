import QtQuick
import QtQuick.Controls
import Velmar.Design as Design

// The magnifying glass and a borderless one-line field over the page's search text. Every
// keystroke reports the new text; the owner writes it to its search.
Row {
    id: root
    objectName: "librarySearchField"
    property string placeholder
    property string search
    signal searchEdited(string text)
    readonly property bool fieldFocused: field.activeFocus
    spacing: 9

    Design.DesignSymbol {
        objectName: "librarySearchSymbol"
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        pointSize: 14
        color: Design.Palette.muted
    }

    TextField {
        id: field
        objectName: "librarySearchInput"
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - x
        padding: 0
        background: null
        font.pixelSize: 13
        color: Design.Palette.ink
        placeholderText: root.placeholder
        placeholderTextColor: Design.Palette.muted
        text: root.search
        selectByMouse: true
        onTextEdited: root.searchEdited(text)
    }
}
