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
                id: pillArea
                anchors.fill: parent
                hoverEnabled: true
            }
            HandCursor {
                hovering: pillArea.containsMouse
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
            Accessible.onPressAction: root.shell.toggleProfile()
            // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                           && event.key !== Qt.Key_Enter))
                    return
                event.accepted = true
                root.shell.toggleProfile()
            }
            Design.FocusRing {}
            // A plain button: only dimmed while pressed.
            opacity: profileArea.pressed ? 0.7 : 1
            // The popover goes with its button, as when the sign-in or the onboarding takes the window.
            onVisibleChanged: if (!visible) root.shell.profile = false
            ToolTip.visible: profileArea.containsMouse
            ToolTip.text: root.shell.profileTooltip
            ToolTip.delay: 700

            Design.AccountAvatar {
                anchors.fill: parent
                size: 30
                account: root.shell.avatar
            }
            MouseArea {
                id: profileArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.shell.toggleProfile()
            }
            HandCursor {
                hovering: profileArea.containsMouse
            }

            // Below the button, its arrow at the button's bottom edge; centred on the button as
            // far as the window lets it.
            Popup {
                id: popup
                objectName: "profilePopup"
                readonly property real arrow: 8
                readonly property real inset: 8
                // The button's centre, in the popup's coordinates.
                property real arrowX: width / 2
                y: profileButton.height
                topPadding: arrow
                leftPadding: 0
                rightPadding: 0
                bottomPadding: 0
                visible: root.shell.profile
                closePolicy: Popup.CloseOnPressOutsideParent | Popup.CloseOnEscape
                onAboutToShow: {
                    const centre = profileButton.mapToItem(null, profileButton.width / 2, 0).x;
                    const windowWidth = profileButton.Window.width;
                    const left = Math.max(inset, Math.min(centre - width / 2, windowWidth - inset - width));
                    x = left - (centre - profileButton.width / 2);
                    arrowX = centre - left;
                }
                // The platform's dismissal closes it in the model too.
                onClosed: root.shell.profile = false
                background: Item {
                    Rectangle {
                        objectName: "profilePopupArrow"
                        x: popup.arrowX - width / 2
                        y: popup.arrow - height / 2
                        width: popup.arrow * Math.SQRT2
                        height: width
                        rotation: 45
                        color: Design.Palette.surface
                        border.width: 1
                        border.color: Design.Palette.border
                    }
                    Rectangle {
                        y: popup.arrow
                        width: parent.width
                        height: parent.height - popup.arrow
                        color: Design.Palette.surface
                        radius: 12
                        border.width: 1
                        border.color: Design.Palette.border
                    }
                    // The body's edge does not cross the arrow's foot.
                    Rectangle {
                        x: popup.arrowX - popup.arrow + 1
                        y: popup.arrow
                        width: 2 * popup.arrow - 2
                        height: 2
                        color: Design.Palette.surface
                    }
                }
                contentItem: ProfilePopover {
                    shell: root.shell
                    reduceMotion: root.reduceMotion
                }
            }
        }
    }
}
