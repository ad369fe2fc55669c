import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The per-application style rules and the user's own styles. Everything it changes is written to
// the settings at once; it keeps only what is being typed and which group is open.
Column {
    id: root
    objectName: "stylesEditor"
    required property var controller

    property bool rulesExpanded: false
    property bool stylesExpanded: false

    width: parent ? parent.width : implicitWidth
    spacing: 11
    enabled: !editor.busy

    StylesEditorModel {
        id: editor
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
        width: root.width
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
    component Check: CheckBox {
        id: check
        width: root.width
        font.pixelSize: 13
        padding: 0
        // The small check box of a form, not the touch-sized default.
        indicator: Rectangle {
            x: 0
            y: (check.height - height) / 2
            implicitWidth: 14
            implicitHeight: 14
            radius: 3
            color: check.checked ? Design.Palette.accent : "white"
            border.width: check.checked ? 0 : 1
            border.color: Design.Palette.border
            opacity: check.enabled ? 1 : 0.45
            Text {
                anchors.centerIn: parent
                visible: check.checked
                text: "✓"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                color: "white"
            }
        }
        contentItem: Text {
            leftPadding: check.indicator.width + 6
            text: check.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: check.font
            color: Design.Palette.ink
            opacity: check.enabled ? 1 : 0.45
            verticalAlignment: Text.AlignVCenter
        }
    }
    component StylePicker: ComboBox {
        Design.FocusRing {}
        id: picker
        implicitHeight: 26
        model: editor.styleChoices
        textRole: "name"
        valueRole: "id"
        font.pixelSize: 13
        // -1 for a style that no longer exists: no selection, nothing written until a pick.
        displayText: currentIndex < 0 ? "" : currentText
        // A drawn mark of our own: the style's image indicator leaves its texture behind in the
        // pixmap cache when the view goes.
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
    component Disclosure: Item {
        id: header
        property string title
        property bool expanded: false
        signal toggle()
        width: root.width
        height: 22
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: header.toggle()
        // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                       && event.key !== Qt.Key_Enter))
                return
            event.accepted = true
            header.toggle()
        }
        Design.FocusRing {}

        Design.DesignSymbol {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            pointSize: 11
            color: Design.Palette.muted
            rotation: header.expanded ? 90 : 0
        }
        Text {
            objectName: header.objectName + "Title"
            anchors.verticalCenter: parent.verticalCenter
            x: chevron.width + 6
            text: header.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Design.Palette.ink
        }
        MouseArea {
            id: headerMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: header.toggle()
        }
        HandCursor { hovering: headerMouse.containsMouse }
    }

    // 1. The rules.
    Disclosure {
        objectName: "rulesGroup"
        title: editor.rulesTitle
        expanded: root.rulesExpanded
        onToggle: root.rulesExpanded = !root.rulesExpanded
    }
    Column {
        objectName: "rulesContent"
        visible: root.rulesExpanded
        width: root.width
        topPadding: 6
        spacing: 8

        Check {
            objectName: "styleRulesEnabledToggle"
            text: "Volit styl automaticky podle aplikace nebo webu"
            checked: editor.styleRulesEnabled
            onToggled: { editor.styleRulesEnabled = checked; checked = Qt.binding(() => editor.styleRulesEnabled) }
        }
        Check {
            objectName: "readWebDomainToggle"
            text: "Číst adresu webové stránky z prohlížeče (jen doména a cesta, nikdy se neukládá)"
            enabled: editor.styleRulesEnabled
            checked: editor.readWebDomain
            onToggled: { editor.readWebDomain = checked; checked = Qt.binding(() => editor.readWebDomain) }
        }
        Caption {
            objectName: "rulesCaption"
            text: "Pro automatický styl E‑mail v Gmailu zapněte obě volby výše. Jinak Velmar v Chromu nepozná, že píšete e‑mail, a použije ručně vybraný styl. Aktivní styl uvidíte v indikátoru během diktování; adresu webu neukládáme."
        }

        Repeater {
            objectName: "ruleRows"
            model: editor.rules
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                objectName: "ruleRow" + index
                width: root.width
                height: Math.max(texts.implicitHeight, 26)

                RowToggle {
                    id: toggle
                    objectName: "ruleToggle" + row.index
                    label: row.modelData.name
                    checked: row.modelData.enabled
                    onToggled: (on) => editor.setRuleEnabled(row.modelData.id, on)
                }
                Column {
                    id: texts
                    x: toggle.width + 10
                    width: rulePicker.x - 10 - x
                    spacing: 2
                    Text {
                        objectName: "ruleName" + row.index
                        width: parent.width
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Design.Palette.ink
                    }
                    Text {
                        objectName: "ruleSummary" + row.index
                        width: parent.width
                        text: row.modelData.summary
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Design.Palette.muted
                    }
                }
                StylePicker {
                    id: rulePicker
                    objectName: "rulePicker" + row.index
                    x: removeRule.x - 10 - width
                    width: 190
                    currentIndex: row.modelData.styleIndex
                    Accessible.name: row.modelData.name
                    onActivated: (i) => editor.setRuleStyle(row.modelData.id, editor.styleChoices[i].id)
                }
                Design.TavrinButton {
                    id: removeRule
                    objectName: "ruleRemove" + row.index
                    x: row.width - width
                    text: "Odebrat"
                    onClicked: editor.removeRule(row.modelData.id)
                }
            }
        }

        Rectangle {
            width: root.width
            height: 1
            color: Design.Palette.border
        }
        Field {
            objectName: "ruleNameField"
            placeholderText: "Název pravidla (např. Notion)"
            text: editor.ruleName
            onTextEdited: editor.ruleName = text
        }
        Field {
            objectName: "ruleBundlesField"
            placeholderText: "Třídy oken nebo ID aplikací, oddělené čárkou (např. org.gnome.Evolution, jetbrains-*)"
            text: editor.ruleBundles
            onTextEdited: editor.ruleBundles = text
        }
        Field {
            objectName: "ruleDomainsField"
            placeholderText: "Domény, oddělené čárkou (např. notion.so, linear.app)"
            text: editor.ruleDomains
            onTextEdited: editor.ruleDomains = text
        }
        Row {
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Styl"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Design.Palette.ink
            }
            StylePicker {
                objectName: "ruleStylePicker"
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                currentIndex: editor.ruleStyleIndex
                Accessible.name: "Styl"
                onActivated: (i) => editor.ruleStyleID = editor.styleChoices[i].id
            }
            Design.TavrinButton {
                objectName: "addRuleButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Přidat pravidlo"
                enabled: editor.canAddRule
                onClicked: editor.addRule()
            }
            Design.TavrinButton {
                objectName: "restoreDefaultsButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Obnovit výchozí"
                onClicked: editor.restoreDefaults()
            }
        }
        // The command is set as code; the back-quotes of the markup are not drawn.
        Flow {
            objectName: "bundleHint"
            visible: editor.hintBundle !== ""
            width: root.width
            Text {
                objectName: "bundleHintLead"
                text: "Třídu okna zjistíte příkazem "
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Text {
                objectName: "bundleHintCommand"
                text: "xprop WM_CLASS"
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Text {
                objectName: "bundleHintTail"
                text: " a kliknutím do okna; tato aplikace: " + editor.hintBundle
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Qt.rgba(0, 0, 0, 0.3)
            }
        }
    }

    // 2. The custom styles.
    Disclosure {
        objectName: "stylesGroup"
        title: editor.stylesTitle
        expanded: root.stylesExpanded
        onToggle: root.stylesExpanded = !root.stylesExpanded
    }
    Column {
        objectName: "stylesContent"
        visible: root.stylesExpanded
        width: root.width
        topPadding: 6
        spacing: 8

        Repeater {
            objectName: "styleRows"
            model: editor.customStyles
            delegate: Item {
                id: styleRow
                required property var modelData
                required property int index
                objectName: "styleRow" + index
                width: root.width
                height: Math.max(styleTexts.implicitHeight, removeStyle.height)

                Column {
                    id: styleTexts
                    width: removeStyle.x - 8
                    spacing: 2
                    Text {
                        objectName: "styleName" + styleRow.index
                        width: parent.width
                        text: styleRow.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Design.Palette.ink
                    }
                    Text {
                        objectName: "styleInstructions" + styleRow.index
                        width: parent.width
                        text: styleRow.modelData.instructions
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Design.Palette.muted
                    }
                }
                Design.TavrinButton {
                    id: removeStyle
                    objectName: "styleRemove" + styleRow.index
                    x: styleRow.width - width
                    text: "Odebrat"
                    onClicked: editor.removeStyle(styleRow.modelData.id)
                }
            }
        }
        Field {
            objectName: "styleNameField"
            placeholderText: "Název stylu (např. Slack zpráva)"
            text: editor.styleName
            onTextEdited: editor.styleName = text
        }
        Rectangle {
            width: root.width
            height: 64
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.1)
            Flickable {
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                contentHeight: instructions.implicitHeight
                TextArea.flickable: TextArea {
                    id: instructions
                    objectName: "styleInstructionsField"
                    font.pixelSize: 13
                    color: Design.Palette.ink
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    background: null
                    text: editor.styleInstructions
                    onTextChanged: if (text !== editor.styleInstructions) editor.styleInstructions = text
                }
            }
        }
        Design.TavrinButton {
            objectName: "addStyleButton"
            text: "Přidat / upravit styl"
            enabled: editor.canAddStyle
            onClicked: editor.addStyle()
        }
        Caption {
            objectName: "stylesCaption"
            text: "Instrukce popisují jen úpravu (tón, formát, jazyk). Společná pravidla – nevymýšlet fakta, neodpovídat na otázky v diktátu, zachovat čísla – platí vždy."
        }
    }
}
