import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native

// The transcription connection: the provider, where its credential comes from, the key or
// token in the Keychain, the connection check and the provider's model. `content` is the
// settings container's model, which holds the view state and does the work.
Column {
    id: root
    objectName: "transcriptionSection"
    required property var content
    property bool developerExpanded: false

    spacing: 11
    enabled: !content.busy

    Text {
        objectName: "transcriptionTitle"
        text: "Připojení k přepisu"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Design.Palette.ink
    }

    Caption {
        objectName: "transcriptionCaption"
        text: "Připojení služby pro tuto vývojovou verzi aplikace."
    }

    Picker {
        objectName: "providerPicker"
        title: "Služba přepisu"
        options: root.content.providerOptions
        currentIndex: root.content.providerIndex
        onChosen: (id) => root.content.provider = id
    }

    Caption {
        objectName: "providerCaption"
        text: root.content.providerCaption
    }

    Caption {
        objectName: "licenceCaption"
        visible: root.content.showLicence
        text: "Model: Moondream Parakeet Redux (vychází z NVIDIA Parakeet), CC BY 4.0. Převod modelu: Quarnel."
    }

    Picker {
        objectName: "modePicker"
        title: "Přístup"
        options: root.content.modeOptions
        currentIndex: root.content.modeIndex
        onChosen: (id) => root.content.credentialMode = id
    }

    Column {
        objectName: "brokerRow"
        visible: root.content.showBrokerField
        width: parent.width
        spacing: 4

        Field {
            objectName: "brokerURLField"
            width: parent.width
            placeholderText: "Adresa token brokeru"
            text: root.content.brokerURL
            onTextEdited: root.content.brokerURL = text
        }
        Text {
            objectName: "brokerURLMessage"
            visible: text.length > 0
            width: parent.width
            text: root.content.brokerURLMessage
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 10
            color: "#ff9500"
        }
    }

    Caption {
        objectName: "accountCaption"
        visible: root.content.showAccountCaption
        text: "Přepis běží přes účet Velmar: server vydá jednorázový klíč služby a v tomto počítači se žádné klíče služeb neukládají."
    }

    Row {
        objectName: "keyRow"
        visible: root.content.keyMode
        spacing: 8

        Field {
            id: secretField
            objectName: "secretField"
            anchors.verticalCenter: parent.verticalCenter
            width: 300
            echoMode: TextInput.Password
            placeholderText: root.content.credentialName
            text: root.content.secret
            onTextEdited: root.content.secret = text
        }
        Design.TavrinButton {
            objectName: "saveButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "Uložit do úložiště klíčů"
            enabled: root.content.canSave
            onClicked: root.content.saveCredential()
        }
    }

    Row {
        objectName: "checkRow"
        width: parent.width
        spacing: 8

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7

            BusyIndicator {
                objectName: "checkProgress"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.content.testing
                running: visible
                width: 14
                height: 14
            }
            Design.TavrinButton {
                objectName: "checkButton"
                anchors.verticalCenter: parent.verticalCenter
                text: root.content.testing ? "Ověřuji…" : "Ověřit připojení"
                enabled: !root.content.testing && root.content.canCheck
                onClicked: root.content.checkConnection()
            }
        }
        Design.TavrinButton {
            objectName: "deleteButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.content.keyMode
            text: "Smazat klíč"
            onClicked: root.content.deleteCredential()
        }
        Caption {
            objectName: "credentialStatus"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width - x)
            text: root.content.statusText
        }
    }

    Caption {
        objectName: "keyCaption"
        visible: root.content.keyMode
        text: "Klíč není součástí aplikace ani repozitáře. Vlastní klíč je pro místní zkoušení; při distribuci použijte broker s krátkodobými tokeny."
    }

    Column {
        objectName: "developerSettings"
        width: parent.width
        spacing: 8

        Item {
            id: disclosure
            objectName: "developerSettingsToggle"
            implicitWidth: disclosureRow.implicitWidth
            implicitHeight: disclosureRow.implicitHeight
            Accessible.role: Accessible.Button
            Accessible.name: "Nastavení pro vývoj"

            Row {
                id: disclosureRow
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.developerExpanded ? "⌄" : "›"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Design.Palette.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Nastavení pro vývoj"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Design.Palette.ink
                }
            }
            MouseArea {
                id: disclosureMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.developerExpanded = !root.developerExpanded
            }
            HandCursor { hovering: disclosureMouse.containsMouse }
        }

        Column {
            objectName: "developerSettingsContent"
            visible: root.developerExpanded
            width: parent.width
            spacing: 9

            LabelledValue {
                objectName: "providerValue"
                label: "Služba"
                value: root.content.providerLabel
            }
            Row {
                visible: root.content.showModelField
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Model"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Design.Palette.ink
                }
                Field {
                    objectName: "modelField"
                    width: 240
                    placeholderText: "Model"
                    text: root.content.model
                    onTextEdited: root.content.model = text
                }
            }
            LabelledValue {
                objectName: "audioValue"
                label: "Jazyk / audio"
                value: root.content.audioText
            }
            Caption {
                objectName: "modelCaption"
                text: "Model je uložen samostatně pro každou službu. Výsledky porovnávejte na stejných nahrávkách."
            }
        }
    }

    // A caption in the secondary colour.
    component Caption: Text {
        width: parent ? parent.width : implicitWidth
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 10
        color: Design.Palette.muted
    }

    component LabelledValue: Row {
        property string label
        property string value
        spacing: 10
        Text {
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Design.Palette.ink
        }
        Text {
            objectName: parent.objectName + "Text"
            text: parent.value
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Design.Palette.muted
        }
    }

    // A rounded-border text field.
    component Field: TextField {
        id: field
        implicitHeight: 26
        font.pixelSize: 13
        color: Design.Palette.ink
        placeholderTextColor: Design.Palette.muted
        leftPadding: 8
        rightPadding: 8
        Accessible.name: placeholderText
        background: Rectangle {
            radius: 6
            color: field.enabled ? "white" : Design.Palette.mist
            border.width: 1
            border.color: field.activeFocus ? Design.Palette.accent : Design.Palette.border
        }
    }

    // A titled picker in the desktop's pop-up style.
    component Picker: Row {
        id: pickerRow
        property string title
        property var options: []
        property alias currentIndex: box.currentIndex
        signal chosen(string id)
        spacing: 10

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pickerRow.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Design.Palette.ink
        }
        ComboBox {
            Design.FocusRing {}
            id: box
            objectName: pickerRow.objectName + "Box"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 240
            implicitHeight: 26
            model: pickerRow.options
            textRole: "label"
            valueRole: "id"
            font.pixelSize: 13
            Accessible.name: pickerRow.title
            onActivated: (index) => pickerRow.chosen(pickerRow.options[index].id)

            background: Rectangle {
                radius: 6
                color: box.pressed ? Design.Palette.mist : "white"
                border.width: 1
                border.color: Design.Palette.border
            }
            contentItem: Text {
                objectName: pickerRow.objectName + "Value"
                leftPadding: 10
                rightPadding: box.indicator.width + 6
                verticalAlignment: Text.AlignVCenter
                text: box.displayText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: box.font
                color: Design.Palette.ink
            }
            indicator: Text {
                x: box.width - width - 9
                anchors.verticalCenter: parent.verticalCenter
                text: "⌄"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Design.Palette.muted
            }
            popup: Popup {
                y: box.height + 2
                width: box.width
                implicitHeight: contentItem.implicitHeight + 2 * padding
                padding: 4
                contentItem: ListView {
                    clip: true
                    implicitHeight: contentHeight
                    model: box.popup.visible ? box.delegateModel : null
                    currentIndex: box.highlightedIndex
                    boundsBehavior: Flickable.StopAtBounds
                }
                background: Rectangle {
                    radius: 6
                    color: "white"
                    border.width: 1
                    border.color: Design.Palette.border
                }
            }
            delegate: ItemDelegate {
                objectName: pickerRow.objectName + "_" + modelData.id
                width: box.width - 8
                height: 26
                highlighted: box.highlightedIndex === index
                Accessible.name: modelData.label
                Accessible.role: Accessible.MenuItem
                Accessible.selected: box.currentIndex === index
                contentItem: Text {
                    leftPadding: 4
                    verticalAlignment: Text.AlignVCenter
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: box.currentIndex === index ? Font.DemiBold : Font.Normal
                    color: Design.Palette.ink
                }
                background: Rectangle {
                    color: parent.highlighted ? Design.Palette.mint : "transparent"
                    radius: 4
                }
            }

            HandCursor { hovering: box.hovered }
        }
    }
}
