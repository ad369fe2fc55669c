import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The insights pane of the settings modal: for a signed-in account a segmented picker of the
// three tabs over the chosen one, else a notice to sign in. Only the chosen tab's view exists;
// it is built afresh on every choice and whenever the picker comes back after the notice.
// Every tab gets the controller (its stores and account are reached through it); the receipt
// tab also gets `openAccount`, which switches the modal to the account pane.
Item {
    id: root
    objectName: "workspaceInsights"
    required property var controller

    implicitWidth: 680
    implicitHeight: stack.implicitHeight

    InsightsPaneModel {
        id: pane
        objectName: "insightsPaneModel"
        controller: root.controller
    }

    function openAccount() { pane.openAccount(root) }

    function showTab() {
        tabContent.source = "";
        if (!pane.signedIn || pane.tabSource.toString() === "")
            return;
        const properties = { controller: root.controller };
        if (pane.tab === "overview")
            properties.openAccount = root.openAccount;
        tabContent.setSource(pane.tabSource, properties);
    }

    Connections {
        target: pane
        function onSignedInChanged() { root.showTab() }
        function onTabChanged() { root.showTab() }
    }
    Component.onCompleted: showTab()

    Column {
        id: stack
        width: root.width
        spacing: 20

        Design.TavrinCard {
            objectName: "signInNotice"
            visible: !pane.signedIn
            width: stack.width
            tint: "white"
            Design.TavrinEmptyState {
                objectName: "signInNoticeState"
                width: parent.width
                symbol: "trophy"
                title: "Přihlaste se pro Analýzu"
                detail: "Statistiky diktování, váš hlas a žebříček uvidíte po přihlášení k účtu."
            }
        }

        // The picker, at most 420 wide, centred across the pane.
        Item {
            objectName: "tabPickerFrame"
            visible: pane.signedIn
            width: stack.width
            height: picker.height

            Rectangle {
                id: picker
                objectName: "tabPicker"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, parent.width)
                height: 26
                radius: 7
                color: Design.Palette.mist
                Accessible.role: Accessible.PageTabList

                Row {
                    x: 2
                    y: 2
                    Repeater {
                        model: pane.tabs
                        Item {
                            id: segment
                            required property var modelData
                            required property int index
                            readonly property bool chosen: pane.tab === modelData.id
                            objectName: "tabSegment_" + modelData.id
                            width: (picker.width - 4) / 3
                            height: picker.height - 4
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData.title
                            Accessible.selected: chosen
                            Accessible.onPressAction: pane.tab = modelData.id
                            // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                            activeFocusOnTab: true
                            Keys.onPressed: (event) => {
                                if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                                           && event.key !== Qt.Key_Enter))
                                    return
                                event.accepted = true
                                pane.tab = modelData.id
                            }
                            Design.FocusRing {}

                            Rectangle {
                                objectName: "tabSegmentFill"
                                anchors.fill: parent
                                radius: 5
                                visible: segment.chosen
                                color: "white"
                                border.width: 1
                                border.color: Qt.rgba(0, 0, 0, 0.06)
                            }
                            // The hairline between two unchosen segments.
                            Rectangle {
                                visible: segment.index > 0 && !segment.chosen
                                         && pane.tab !== pane.tabs[segment.index - 1].id
                                width: 1
                                height: parent.height - 10
                                anchors.verticalCenter: parent.verticalCenter
                                color: Qt.rgba(0, 0, 0, 0.12)
                            }
                            Text {
                                objectName: "tabSegmentTitle"
                                anchors.centerIn: parent
                                width: parent.width - 8
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: segment.modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: segment.chosen ? Font.Medium : Font.Normal
                                color: Design.Palette.ink
                            }
                            MouseArea {
                                id: segmentMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: pane.tab = segment.modelData.id
                            }
                            HandCursor {
                                hovering: segmentMouse.containsMouse
                            }
                        }
                    }
                }
            }
        }

        // The chosen tab; nothing where the module has no view for it yet.
        Loader {
            id: tabContent
            objectName: "tabContent"
            visible: pane.signedIn
            width: stack.width
        }
    }
}
