import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Library.Native
import Velmar.Settings

// The styles page: the default style picked from a grid of cards, the web-domain reading switch
// and, folded away, the settings section where custom styles and style rules are edited.
Item {
    id: root
    objectName: "workspaceStyles"
    required property var controller
    property bool reduceMotion: DesignSettings.reduceMotion
    property bool advanced: false

    implicitWidth: 720
    implicitHeight: stack.implicitHeight + 64

    StylesPageModel {
        id: pageModel
        objectName: "stylesPageModel"
        controller: root.controller
    }

    component Caption: Text {
        textFormat: Text.PlainText
        font.pixelSize: 10
        color: Design.Palette.muted
        wrapMode: Text.Wrap
    }

    Column {
        id: stack
        x: 32
        y: 32
        width: root.width - 64
        spacing: 24

        // 1. What the page chooses, and that the rules may override it.
        Item {
            objectName: "stylesHeader"
            width: stack.width
            height: Math.max(headerLabel.implicitHeight, rulesNote.implicitHeight)

            Row {
                id: headerLabel
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Design.DesignSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "slider.horizontal.3"
                    pointSize: 13
                    color: Design.Palette.ink
                }
                Text {
                    objectName: "stylesHeaderTitle"
                    text: "Výchozí styl"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Design.Palette.ink
                }
            }
            Caption {
                id: rulesNote
                objectName: "rulesNote"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: pageModel.rulesNote
                wrapMode: Text.NoWrap
                text: "Pravidla aplikací mohou styl změnit"
            }
        }

        // 2. The grid of styles, two to a row; no card reacts while a dictation runs.
        Grid {
            id: grid
            objectName: "styleGrid"
            width: stack.width
            columns: 2
            columnSpacing: 8
            rowSpacing: 16
            enabled: !pageModel.busy
            readonly property real cellWidth: (width - columnSpacing) / 2

            Repeater {
                model: pageModel.styles
                Design.TavrinHoverButton {
                    id: card
                    required property var modelData
                    required property int index
                    readonly property bool selected: pageModel.styleID === modelData.id
                    objectName: "styleCard_" + modelData.id
                    width: grid.cellWidth
                    height: cardStack.implicitHeight + 46
                    accessibleName: modelData.name
                    Accessible.selected: selected
                    onClicked: pageModel.choose(modelData.id)

                    Rectangle {
                        objectName: "styleCardFill"
                        width: card.width
                        height: card.height
                        radius: 18
                        color: card.selected ? Design.Palette.mist
                                             : Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g,
                                                       Design.Palette.canvas.b, 0.45)
                        border.width: 1
                        border.color: card.selected ? Design.Palette.mint : Design.Palette.border
                        Behavior on color {
                            enabled: !root.reduceMotion
                            ColorAnimation { duration: 180; easing.type: Easing.InOutQuad }
                        }
                        Behavior on border.color {
                            enabled: !root.reduceMotion
                            ColorAnimation { duration: 180; easing.type: Easing.InOutQuad }
                        }
                    }

                    Column {
                        id: cardStack
                        x: 23
                        y: 23
                        width: card.width - 46
                        spacing: 14

                        Item {
                            width: cardStack.width
                            height: 24
                            Design.DesignSymbol {
                                objectName: "styleSymbol"
                                anchors.verticalCenter: parent.verticalCenter
                                name: card.modelData.symbol
                                pointSize: 22
                                weight: Font.Light
                                color: Design.Palette.ink
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Rectangle {
                                    objectName: "aiBadge"
                                    visible: card.modelData.usesAI
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: badgeText.implicitWidth + 14
                                    height: badgeText.implicitHeight + 8
                                    radius: height / 2
                                    color: Qt.rgba(1, 1, 1, 0.8)
                                    Text {
                                        color: Design.Palette.ink
                                        id: badgeText
                                        anchors.centerIn: parent
                                        text: "AI"
                                        textFormat: Text.PlainText
                                        font.pixelSize: 10
                                        font.weight: Font.DemiBold
                                    }
                                }
                                Design.DesignSymbol {
                                    objectName: "selectionMark"
                                    anchors.verticalCenter: parent.verticalCenter
                                    property string mark: card.selected ? "checkmark.circle.fill" : "circle"
                                    name: mark
                                    pointSize: 16
                                    color: card.selected ? Design.Palette.ink : Design.Palette.border
                                }
                            }
                        }
                        Text {
                            color: Design.Palette.ink
                            objectName: "styleName"
                            width: cardStack.width
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        // Two lines at most, in a box of the same height on every card.
                        Item {
                            width: cardStack.width
                            height: 34
                            clip: true
                            Text {
                                objectName: "styleDescription"
                                width: parent.width
                                text: card.modelData.description
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Design.Palette.muted
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }

        // 3. Reading the web page's domain for the rules, with the user's consent.
        Column {
            objectName: "webDomainBlock"
            width: stack.width
            spacing: 6

            CheckBox {
                id: webDomain
                objectName: "webDomainToggle"
                text: "Rozpoznávat webové e-maily (Gmail → E-mail)"
                checked: pageModel.webDomainOn
                padding: 0
                spacing: 7
                font.pixelSize: 13
                hoverEnabled: true
                indicator: Rectangle {
                    objectName: "webDomainBox"
                    x: 0
                    y: (webDomain.height - height) / 2
                    implicitWidth: 15
                    implicitHeight: 15
                    radius: 4
                    color: webDomain.checked ? Design.Palette.accent : "white"
                    border.width: webDomain.checked ? 0 : 1
                    border.color: Qt.rgba(0, 0, 0, 0.25)
                    Design.DesignSymbol {
                        anchors.centerIn: parent
                        visible: webDomain.checked
                        name: "checkmark"
                        pointSize: 11
                        color: "white"
                    }
                }
                contentItem: Text {
                    leftPadding: webDomain.indicator.width + webDomain.spacing
                    text: webDomain.text
                    textFormat: Text.PlainText
                    font: webDomain.font
                    verticalAlignment: Text.AlignVCenter
                }
                onToggled: {
                    const on = checked;
                    checked = Qt.binding(() => pageModel.webDomainOn);
                    pageModel.setWebDomain(on);
                }
                HandCursor {
                    hovering: webDomain.hovered
                }
            }
            Caption {
                objectName: "webDomainNote"
                width: stack.width
                text: "Při diktování přečte doménu a cestu otevřené stránky pro pravidla webových stylů. Adresu ani obsah stránky neukládá. Zapíná se jen s vaším souhlasem."
            }
        }

        // 4. The settings' own editor of custom styles and rules, folded away.
        Column {
            objectName: "advancedGroup"
            width: stack.width

            Item {
                id: disclosure
                objectName: "advancedToggle"
                width: disclosureLabel.implicitWidth
                height: disclosureLabel.implicitHeight + 4
                Accessible.role: Accessible.Button
                Accessible.name: disclosureTitle.text
                Accessible.onPressAction: root.advanced = !root.advanced
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    root.advanced = !root.advanced
                }
                Design.FocusRing {}

                Row {
                    id: disclosureLabel
                    y: 2
                    spacing: 6
                    Design.DesignSymbol {
                        objectName: "advancedChevron"
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        pointSize: 10
                        color: Design.Palette.muted
                        rotation: root.advanced ? 90 : 0
                        Behavior on rotation {
                            enabled: !root.reduceMotion
                            NumberAnimation { duration: 160; easing.type: Easing.InOutQuad }
                        }
                    }
                    Text {
                        color: Design.Palette.ink
                        id: disclosureTitle
                        objectName: "advancedTitle"
                        text: "Pravidla aplikací a vlastní styly"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
                MouseArea {
                    id: disclosureMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.advanced = !root.advanced
                }
                HandCursor {
                    hovering: disclosureMouse.containsMouse
                }
            }

            Loader {
                id: advancedContent
                objectName: "advancedContent"
                width: stack.width
                active: root.advanced
                visible: active
                sourceComponent: Item {
                    width: advancedContent.width
                    implicitHeight: section.implicitHeight + 18
                    SettingsView {
                        id: section
                        objectName: "stylesSection"
                        y: 18
                        width: parent.width
                        section: "styles"
                        controller: root.controller
                    }
                }
            }
        }

        // 5. What "AI" means for the user.
        Caption {
            objectName: "stylesFootnote"
            width: stack.width
            text: "Styly označené AI používají připojenou službu. Pokud úprava selže, zůstane zachovaný rychlý přepis."
        }
    }
}
