import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The language-model service that AI styles use, its model and, with the developer's own keys,
// its key in the keyring. The key is typed here only to be stored: it is never shown back.
Column {
    id: root
    objectName: "aiConnectionSection"
    required property var controller

    width: parent ? parent.width : implicitWidth
    spacing: 11
    enabled: !section.busy

    AIConnectionSectionModel {
        id: section
        controller: root.controller
    }

    component Caption: Text {
        width: root.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Design.Palette.muted
    }
    component Field: TextField {
        implicitHeight: 26
        font.pixelSize: 13
        color: Design.Palette.ink
        placeholderTextColor: Design.Palette.muted
        leftPadding: 8
        rightPadding: 8
        background: Rectangle {
            radius: 5
            color: "white"
            border.width: 1
            border.color: parent.activeFocus ? Design.Palette.accent : Design.Palette.border
        }
    }

    Text {
        objectName: "aiTitle"
        text: section.title
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Design.Palette.ink
    }
    Caption {
        objectName: "aiStyleCaption"
        text: section.styleCaption
    }

    Column {
        width: root.width
        spacing: 8

        Row {
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "AI pro úpravu"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Design.Palette.ink
            }
            ComboBox {
                Design.FocusRing {}
                id: picker
                objectName: "aiProviderPicker"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 220
                implicitHeight: 26
                model: section.providerOptions
                textRole: "label"
                valueRole: "id"
                currentIndex: section.providerIndex
                font.pixelSize: 13
                Accessible.name: "AI pro úpravu"
                onActivated: (index) => section.providerIndex = index

                // A drawn mark of our own: the style's image indicator leaves its texture behind
                // in the pixmap cache when the view goes.
                indicator: Text {
                    x: picker.width - width - 9
                    anchors.verticalCenter: parent.verticalCenter
                    text: "⌄"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Design.Palette.muted
                }
                background: Rectangle {
                    radius: 6
                    color: picker.pressed ? Design.Palette.mist : "white"
                    border.width: 1
                    border.color: Design.Palette.border
                }
                contentItem: Text {
                    objectName: "aiProviderValue"
                    leftPadding: 10
                    rightPadding: picker.indicator.width + 6
                    verticalAlignment: Text.AlignVCenter
                    text: picker.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: picker.font
                    color: Design.Palette.ink
                }
            }
        }

        Field {
            id: modelField
            objectName: "aiModelField"
            width: Math.min(root.width, 360)
            placeholderText: section.modelTitle
            Accessible.name: section.modelTitle
            text: section.polishModel
            onTextEdited: section.polishModel = text
        }

        Row {
            objectName: "aiKeyRow"
            visible: section.showsKeyRow
            spacing: 8

            Field {
                id: keyField
                objectName: "aiKeyField"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(root.width - saveButton.width - 8, 300)
                echoMode: TextInput.Password
                placeholderText: section.keyFieldTitle
                Accessible.name: section.keyFieldTitle
                text: section.polishSecret
                onTextEdited: section.polishSecret = text
            }
            Design.TavrinButton {
                id: saveButton
                objectName: "aiSaveButton"
                anchors.verticalCenter: parent.verticalCenter
                primary: false
                text: "Uložit do úložiště klíčů"
                enabled: section.canSave
                onClicked: section.saveKey()
            }
        }
        Caption {
            objectName: "aiKeyStatus"
            visible: section.showsKeyRow
            text: section.keyStatus
        }
        Caption {
            objectName: "aiBrokerCaption"
            visible: !section.showsKeyRow
            text: section.brokerCaption
        }
        Caption {
            objectName: "aiLimitCaption"
            text: section.limitCaption
        }
    }
}
