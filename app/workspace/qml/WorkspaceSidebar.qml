import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design

// The left column: route rows, the dictation hint and the settings row, on the window background.
Item {
    id: root
    objectName: "workspaceSidebar"
    required property var shell
    property bool reduceMotion: DesignSettings.reduceMotion

    implicitWidth: 232

    // Command on the Mac is Control here. They live while the sidebar is on screen, also under
    // an open pane, which Control-comma closes again.
    Repeater {
        model: 4
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                enabled: root.visible
                onActivated: root.shell.selectRoute(index)
            }
        }
    }
    Shortcut {
        sequence: "Ctrl+,"
        enabled: root.visible
        onActivated: root.shell.toggleSettings()
    }

    component RowLabel: Row {
        id: label
        property string symbol
        property string title
        property bool selected: false
        x: 14
        y: 10
        spacing: 12
        Item {
            width: 22
            height: titleText.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Design.DesignSymbol {
                objectName: "rowSymbol"
                anchors.centerIn: parent
                name: label.symbol
                pointSize: 16
                color: label.selected ? Design.Palette.ink : Design.Palette.muted
                Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 220; easing.type: Easing.InOutQuad } }
            }
        }
        Text {
            id: titleText
            objectName: "rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: label.title
            // 13.5 in whole pixels, which Qt Quick fonts take.
            font.pixelSize: 14
            font.weight: label.selected ? Font.DemiBold : Font.Normal
            color: Design.Palette.ink
        }
    }

    Column {
        id: routeList
        objectName: "routeList"
        x: 18
        y: 84
        width: root.width - 36
        spacing: 6

        Repeater {
            model: root.shell.routes
            Design.TavrinHoverButton {
                id: row
                required property var modelData
                required property int index
                readonly property bool selected: root.shell.route === index
                objectName: "routeRow_" + modelData.id
                width: routeList.width
                height: rowLabel.implicitHeight + 20
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Accessible.selected: selected
                onClicked: root.shell.selectRoute(index)

                Rectangle {
                    objectName: "selectionFill"
                    width: row.width
                    height: row.height
                    radius: 9
                    color: Design.Palette.mist
                    opacity: row.selected ? 1 : 0
                    Behavior on opacity { enabled: !root.reduceMotion; NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }
                }
                RowLabel {
                    id: rowLabel
                    symbol: row.modelData.symbol
                    title: row.modelData.title
                    selected: row.selected
                }
            }
        }
    }

    Column {
        id: bottom
        anchors.bottom: parent.bottom
        width: root.width

        Rectangle {
            id: hint
            objectName: "hintCard"
            x: 20
            width: parent.width - 40
            height: hintColumn.implicitHeight + 28
            radius: 12
            color: Design.Palette.surface
            border.width: 1
            border.color: Design.Palette.border
            Column {
                id: hintColumn
                x: 14
                y: 14
                spacing: 12
                Row {
                    spacing: 8
                    Design.DesignSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "mic.fill"
                        pointSize: 14
                        color: Design.Palette.accent
                    }
                    Text {
                        objectName: "hintHotkey"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.shell.hotkeyTitle
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Design.Palette.ink
                    }
                }
                Text {
                    text: "Podržte. Mluvte. Hotovo."
                    font.pixelSize: 11
                    color: Design.Palette.muted
                }
            }
        }
        Item { width: 1; height: 18 }
        Rectangle {
            objectName: "hairline"
            x: 24
            width: parent.width - 48
            height: 1
            color: Design.Palette.border
        }
        Item { width: 1; height: 12 }
        Design.TavrinHoverButton {
            objectName: "settingsRow"
            x: 18
            width: parent.width - 36
            height: settingsLabel.implicitHeight + 20
            Accessible.role: Accessible.Button
            Accessible.name: "Nastavení"
            onClicked: root.shell.toggleSettings()
            RowLabel {
                id: settingsLabel
                symbol: "gearshape"
                title: "Nastavení"
            }
        }
        Item { width: 1; height: 24 }
    }

    // The flexible gap between the rows and the hint card, never shorter than 30.
    readonly property real gap: bottom.y - (routeList.y + routeList.height)
    implicitHeight: routeList.y + routeList.implicitHeight + 30 + bottom.implicitHeight
}
