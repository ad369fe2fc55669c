import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native

// The history's title and its search field, bound to the history model's search text.
Item {
    id: root
    objectName: "historyHeader"
    required property var history
    width: parent ? parent.width : 720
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
        // The field has no frame of its own: the box shows where the keyboard is.
        Design.FocusRing { radius: 13; shown: searchInput.activeFocus }

        Row {
            id: searchRow
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8
            Design.DesignSymbol {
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
            Design.DesignSymbol {
                id: clearButton
                objectName: "clearSearchButton"
                visible: root.history.search.length > 0
                name: "xmark.circle.fill"
                pointSize: 13
                color: Design.Palette.muted
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: "Vymazat hledání"
                Accessible.role: Accessible.Button
                Accessible.onPressAction: root.history.clearSearch()
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    root.history.clearSearch()
                }
                Design.FocusRing {}
                MouseArea {
                    id: clearArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.history.clearSearch()
                }
                HandCursor { hovering: clearArea.containsMouse }
            }
        }
    }
}
