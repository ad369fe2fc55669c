import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design

// One entry: its initial on a badge, the correct form over its variants, and the row's actions.
Item {
    id: root
    // {id, canonical, badge, variants, last} of the page model.
    required property var entry
    property bool canEdit: true
    signal editRequested()
    signal deleteRequested()

    implicitHeight: Math.max(badge.height, texts.implicitHeight, menu.implicitHeight)

    Rectangle {
        id: badge
        objectName: "dictionaryBadge"
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 11
        color: Design.Palette.mist
        Text {
            objectName: "dictionaryBadgeText"
            anchors.centerIn: parent
            text: root.entry.badge
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.Medium
            color: Design.Palette.ink
        }
    }

    Column {
        id: texts
        anchors.verticalCenter: parent.verticalCenter
        x: badge.width + 16
        width: menu.x - 16 - x
        spacing: 5
        Text {
            objectName: "dictionaryCanonical"
            width: parent.width
            text: root.entry.canonical
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Design.Palette.ink
        }
        Text {
            objectName: "dictionaryVariants"
            width: parent.width
            text: root.entry.variants
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Design.Palette.muted
        }
    }

    LibraryRowMenu {
        id: menu
        objectName: "dictionaryRowMenu"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        name: root.entry.canonical
        labelHeight: 30
        enabled: root.canEdit
        LibraryMenuItem {
            objectName: "editVariantsItem"
            text: "Upravit varianty"
            onTriggered: root.editRequested()
        }
        LibraryMenuItem {
            objectName: "deleteWordItem"
            text: "Smazat slovo"
            destructive: true
            onTriggered: root.deleteRequested()
        }
    }
}
