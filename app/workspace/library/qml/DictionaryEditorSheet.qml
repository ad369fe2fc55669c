import QtQuick
import QtQuick.Controls
import Velmar.Design as Design

// The dictionary page's editor, a sheet over the window while the page's model is adding. Its
// fields are the model's; "Zrušit" and Escape close it, "Uložit slovo" and Return hand the
// fields to the store.
Popup {
    id: root
    objectName: "dictionaryEditorSheet"
    required property var model
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    // No dismissal of its own: only the page's actions close it.
    closePolicy: Popup.NoAutoClose
    visible: model.adding
    padding: 30
    width: 450
    focus: true

    function save() { if (root.model.canSave) root.model.saveWord() }

    background: Rectangle {
        radius: 12
        color: "white"
        border.width: 1
        border.color: Design.Palette.border
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: Design.Palette.muted
    }
    component Field: TextField {
        width: parent.width
        implicitHeight: 26
        font.pixelSize: 13
        color: Design.Palette.ink
        placeholderTextColor: Design.Palette.muted
        leftPadding: 8
        rightPadding: 8
        selectByMouse: true
        opacity: enabled ? 1 : 0.55
        background: Rectangle {
            radius: 5
            color: "white"
            border.width: 1
            border.color: Design.Palette.border
        }
        onAccepted: root.save()
    }

    contentItem: Column {
        spacing: 18

        Text {
            objectName: "editorTitle"
            text: root.model.editorTitle
            textFormat: Text.PlainText
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: Design.Palette.ink
        }
        Caption { text: "Správný název" }
        Field {
            id: canonicalField
            objectName: "canonicalField"
            placeholderText: "Například název firmy"
            enabled: !root.model.editing
            text: root.model.canonical
            onTextEdited: root.model.canonical = text
        }
        Caption { text: "Chybné varianty oddělené středníkem (volitelné)" }
        Field {
            id: aliasesField
            objectName: "aliasesField"
            placeholderText: "Například nazev firmy; název firmy"
            text: root.model.aliases
            onTextEdited: root.model.aliases = text
        }
        Text {
            objectName: "editorError"
            width: parent.width
            visible: root.model.error !== ""
            text: root.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 10
            color: "#ff9500"
        }
        Item {
            width: parent.width
            height: Math.max(cancelButton.implicitHeight, saveButton.implicitHeight)
            Design.TavrinButton {
                id: cancelButton
                objectName: "cancelButton"
                width: implicitWidth
                height: implicitHeight
                text: "Zrušit"
                onClicked: root.model.cancelEditor()
            }
            Design.TavrinButton {
                id: saveButton
                objectName: "saveButton"
                anchors.right: parent.right
                width: implicitWidth
                height: implicitHeight
                primary: true
                text: "Uložit slovo"
                enabled: root.model.canSave
                onClicked: root.save()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: root.model.cancelEditor()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible
        onActivated: root.save()
    }

    // The field to type in first: the correct form, or the variants when it cannot change.
    onOpened: (model.editing ? aliasesField : canonicalField).forceActiveFocus()
}
