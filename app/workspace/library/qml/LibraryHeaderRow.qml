import QtQuick
import Velmar.Design as Design

// The search box at the leading edge and the add button at the trailing edge.
Item {
    id: root
    objectName: "libraryHeaderRow"
    property string placeholder
    property string search
    property string addText
    property bool addEnabled: true
    signal searchEdited(string text)
    signal add()

    implicitHeight: Math.max(box.height, addButton.implicitHeight)

    Rectangle {
        id: box
        objectName: "librarySearchBox"
        anchors.verticalCenter: parent.verticalCenter
        width: 230
        height: field.implicitHeight + 24
        radius: 11
        color: Design.Palette.canvas
        // The field has no frame of its own: the box shows where the keyboard is.
        Design.FocusRing { radius: 14; shown: field.fieldFocused }

        LibrarySearchField {
            id: field
            x: 12
            y: 12
            width: parent.width - 24
            placeholder: root.placeholder
            search: root.search
            onSearchEdited: (text) => root.searchEdited(text)
        }
    }

    // The primary button with a leading "plus": the page's add action.
    Design.TavrinButton {
        id: addButton
        objectName: "libraryAddButton"
        primary: true
        symbol: "plus"
        symbolSize: look.fontSize - 1
        symbolWeight: Font.DemiBold
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: implicitWidth
        height: implicitHeight
        text: root.addText
        enabled: root.addEnabled
        onClicked: root.add()
    }
}
