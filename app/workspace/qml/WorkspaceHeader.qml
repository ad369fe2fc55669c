import QtQuick
import Velmar.Design.Native
import QtQuick.Controls.Basic
import Velmar.Design as Design

// Above the page card: the status pill and the profile button, pushed to the trailing edge.
Item {
    id: root
    objectName: "workspaceHeader"
    required property var shell
    property bool reduceMotion: DesignSettings.reduceMotion

    implicitHeight: 44

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            id: pill
            objectName: "statusPill"
            anchors.verticalCenter: parent.verticalCenter
            width: pillRow.implicitWidth + 22
            height: pillRow.implicitHeight + 12
            radius: height / 2
            color: Design.Palette.mist

            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 7
                Item {
                    width: root.shell.busy ? spinner.width : 7
                    height: root.shell.busy ? spinner.height : 7
                    anchors.verticalCenter: parent.verticalCenter
                    BusyIndicator {
                        id: spinner
                        objectName: "statusSpinner"
                        visible: root.shell.busy
                        running: visible
                        width: 16
                        height: 16
                        scale: 0.8
                    }
                    Rectangle {
                        objectName: "statusDot"
                        visible: !root.shell.busy
                        width: 7
                        height: 7
                        radius: 3.5
                        color: Design.Palette.accent
                    }
                }
                Text {
                    objectName: "statusLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.shell.statusLabel
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Design.Palette.ink
                }
            }
            // Shows the hand; a click changes nothing.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
            }
        }

        Item {
            id: profileButton
            objectName: "profileButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            Accessible.role: Accessible.Button
            Accessible.name: root.shell.profileTooltip
            ToolTip.visible: profileArea.containsMouse
            ToolTip.text: root.shell.profileTooltip

            Design.AccountAvatar {
                anchors.fill: parent
                size: 30
                account: root.shell.avatar
            }
            MouseArea {
                id: profileArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.shell.toggleProfile()
            }

            Popup {
                id: popup
                objectName: "profilePopup"
                y: profileButton.height + 6
                x: profileButton.width - width
                padding: 0
                visible: root.shell.profile
                closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape
                // The platform's dismissal closes it in the model too.
                onClosed: root.shell.profile = false
                background: Rectangle {
                    color: Design.Palette.surface
                    radius: 12
                    border.width: 1
                    border.color: Design.Palette.border
                }
                contentItem: ProfilePopover {
                    shell: root.shell
                    reduceMotion: root.reduceMotion
                }
            }
        }
    }
}
