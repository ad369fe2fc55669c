import QtQuick
import Velmar.Design as Design
import Velmar.Settings

// One snippet in its own white card: the trigger, the text, the mode and the last use; the
// switch and the row's menu at the trailing edge. A switched-off snippet's content is dimmed.
Design.TavrinCard {
    id: root
    objectName: "snippetRow"
    // {id, trigger, expansion, mode, modeTitle, enabled, lastUsed}
    required property var snippet
    property bool canEdit: true
    signal toggleRequested()
    signal editRequested()
    signal deleteRequested()
    tint: "white"

    Item {
        objectName: "snippetRowContent"
        width: parent.width
        height: Math.max(texts.height, toggle.height, menu.height)
        opacity: root.snippet.enabled ? 1 : 0.55

        Column {
            id: texts
            width: parent.width - 18 - toggle.width - 18 - menu.width
            spacing: 10
            Text {
                objectName: "snippetTrigger"
                width: parent.width
                text: root.snippet.trigger
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Design.Palette.ink
            }
            Text {
                objectName: "snippetExpansion"
                width: parent.width
                text: root.snippet.expansion
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Design.Palette.muted
            }
            Row {
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: modeText.implicitWidth + 16
                    height: modeText.implicitHeight + 10
                    radius: height / 2
                    color: Design.Palette.mist
                    Text {
                        id: modeText
                        objectName: "snippetModeChip"
                        anchors.centerIn: parent
                        text: root.snippet.modeTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Design.Palette.ink
                    }
                }
                Text {
                    objectName: "snippetLastUsed"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.snippet.lastUsed
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Design.Palette.muted
                }
            }
        }

        // The store flips the stored flag; the switch then follows the snippet again.
        RowToggle {
            id: toggle
            objectName: "snippetToggle"
            anchors.right: menu.left
            anchors.rightMargin: 18
            label: "Aktivní zkratka " + root.snippet.trigger
            checked: root.snippet.enabled
            enabled: root.canEdit
            onToggled: root.toggleRequested()
        }

        LibraryRowMenu {
            id: menu
            objectName: "snippetMenu"
            anchors.right: parent.right
            name: root.snippet.trigger
            labelHeight: 25
            enabled: root.canEdit
            LibraryMenuItem {
                objectName: "snippetEditItem"
                text: "Upravit"
                onTriggered: root.editRequested()
            }
            LibraryMenuItem {
                objectName: "snippetDeleteItem"
                text: "Smazat"
                destructive: true
                onTriggered: root.deleteRequested()
            }
        }
    }
}
