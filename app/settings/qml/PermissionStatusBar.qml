import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The status card at the top of the dictation pane: one line that says whether dictation is
// ready, and, while it is not, a row with a button for each missing piece and, once one of those
// buttons was pressed, help for a permission that the system shows but does not give.
Rectangle {
    id: root
    objectName: "permissionStatusBar"
    // The AppController.
    property var controller
    // HotkeyChoice's title of the chosen hotkey.
    property string hotkeyTitle

    readonly property color orange: "#ff9500"
    readonly property color labelColor: Qt.rgba(0, 0, 0, 0.85)
    readonly property bool ready: status.ready

    width: parent ? parent.width : implicitWidth
    implicitWidth: 560
    implicitHeight: stack.implicitHeight
    radius: 14
    color: ready ? Qt.rgba(Design.Palette.mint.r, Design.Palette.mint.g, Design.Palette.mint.b, 0.35)
                 : Qt.rgba(orange.r, orange.g, orange.b, 0.08)
    border.width: 1
    border.color: ready ? Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.35)
                        : Qt.rgba(orange.r, orange.g, orange.b, 0.3)

    // One container; its texts and buttons stay elements of their own.
    Accessible.role: Accessible.Grouping
    Accessible.name: status.title

    PermissionStatusModel {
        id: status
        objectName: "permissionStatusModel"
        controller: root.controller
        hotkeyTitle: root.hotkeyTitle
    }

    Column {
        id: stack
        width: parent.width
        spacing: 0

        Item {
            id: header
            objectName: "permissionHeader"
            width: parent.width
            implicitHeight: headerText.implicitHeight + 28

            Rectangle {
                objectName: "statusDot"
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                radius: 4.5
                color: root.ready ? Design.Palette.accent : root.orange
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.7)
            }
            Column {
                id: headerText
                x: 18 + 9 + 12
                width: parent.width - x - 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "statusTitle"
                    width: parent.width
                    text: status.title
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    // 13.5 in whole pixels.
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: root.labelColor
                }
                Text {
                    objectName: "statusSubtitle"
                    width: parent.width
                    text: status.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    color: Design.Palette.muted
                }
            }
        }

        Column {
            id: details
            objectName: "permissionDetails"
            width: parent.width
            visible: !root.ready
            spacing: 0

            Rectangle {
                x: 18
                width: parent.width - 36
                height: 1
                color: Qt.rgba(0, 0, 0, 0.1)
            }

            Repeater {
                model: status.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    objectName: "permissionRow_" + modelData.kind
                    width: details.width
                    implicitHeight: Math.max(rowText.implicitHeight, rowButton.implicitHeight) + 20

                    Item {
                        x: 18
                        width: 24
                        height: parent.height
                        Design.DesignSymbol {
                            objectName: "rowSymbol"
                            anchors.centerIn: parent
                            name: row.modelData.symbol
                            pointSize: 16
                            color: Design.Palette.ink
                        }
                    }
                    Column {
                        id: rowText
                        x: 18 + 24 + 14
                        width: rowButton.x - 14 - x
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "rowTitle"
                            width: parent.width
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: root.labelColor
                        }
                        Text {
                            objectName: "rowExplanation"
                            width: parent.width
                            text: row.modelData.explanation
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            color: Design.Palette.muted
                        }
                    }
                    Design.TavrinButton {
                        id: rowButton
                        objectName: "rowButton"
                        x: row.width - 18 - width
                        anchors.verticalCenter: parent.verticalCenter
                        primary: true
                        text: row.modelData.button
                        onClicked: status.pressRow(row.modelData.kind)
                    }
                }
            }

            Item {
                id: help
                objectName: "permissionHelp"
                width: parent.width
                visible: status.attempted
                implicitHeight: helpColumn.implicitHeight + 24

                Column {
                    id: helpColumn
                    x: 18
                    y: 12
                    width: parent.width - 36
                    spacing: 0

                    Item {
                        id: disclosure
                        objectName: "helpDisclosure"
                        width: disclosureLabel.x + disclosureLabel.implicitWidth
                        height: disclosureLabel.implicitHeight + 4

                        Accessible.role: Accessible.Button
                        Accessible.name: status.helpLabel
                        // Qt Quick has no expanded state: an open help reads as a pressed toggle.
                        Accessible.checkable: true
                        Accessible.checked: status.help
                        Accessible.onPressAction: status.help = !status.help
                        // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                        activeFocusOnTab: true
                        Keys.onPressed: (event) => {
                            if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                                       && event.key !== Qt.Key_Enter))
                                return
                            event.accepted = true
                            status.help = !status.help
                        }
                        Design.FocusRing {}

                        Design.DesignSymbol {
                            objectName: "helpChevron"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.right"
                            pointSize: 10
                            color: Design.Palette.muted
                            rotation: status.help ? 90 : 0
                        }
                        Text {
                            id: disclosureLabel
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: status.helpLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: root.labelColor
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: status.help = !status.help
                        }
                    }

                    Column {
                        objectName: "helpContent"
                        visible: status.help
                        x: 16
                        width: parent.width - x
                        topPadding: 8
                        spacing: 8
                        Text {
                            objectName: "helpText"
                            width: parent.width
                            text: status.helpText
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: 12
                            color: Design.Palette.muted
                        }
                        Row {
                            spacing: 8
                            Design.TavrinButton {
                                objectName: "recheckButton"
                                text: status.recheckButton
                                onClicked: status.recheck()
                            }
                            Design.TavrinButton {
                                objectName: "restartButton"
                                text: status.restartButton
                                onClicked: status.relaunch()
                            }
                        }
                    }
                }
            }
        }
    }
}
