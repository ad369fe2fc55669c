import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design.Native
import Velmar.Design as Design
import Velmar.Settings.Native

// The settings card over the workspace: the sidebar of panes with the version and the close
// button at its foot, and the chosen pane under its title. Its size comes from the window.
Item {
    id: root
    objectName: "settingsModalView"
    // The AppController, handed to every pane.
    required property var controller
    // The WorkspaceNavigation: its settingsPane decides what is shown.
    required property var navigation
    // Signing in comes first; for the account page, which is not part of this card yet.
    property bool accountRequired: false
    property bool reduceMotion: DesignSettings.reduceMotion
    // Where the window's own exit command already takes Escape, a second shortcut would make
    // the key ambiguous.
    property bool escapeCloses: true

    implicitWidth: 940
    implicitHeight: 640

    SettingsModalModel {
        id: modal
        objectName: "settingsModalModel"
        controller: root.controller
        navigation: root.navigation
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.escapeCloses
        onActivated: modal.close()
    }

    SoftShadowItem {
        anchors.fill: parent
        anchors.margins: -40
        cornerRadius: 18
        color: Qt.rgba(0, 0, 0, 0.28)
        radius: 40
        offsetY: 18
    }

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "white"
    }

    // The sidebar on the canvas, its left corners rounded with the card's.
    Item {
        id: sidebar
        objectName: "settingsSidebar"
        width: 214
        height: root.height

        Rectangle {
            anchors.fill: parent
            radius: 18
            color: Design.Palette.canvas
        }
        Rectangle {
            x: parent.width - 18
            width: 18
            height: parent.height
            color: Design.Palette.canvas
        }

        Column {
            id: groupList
            width: sidebar.width
            spacing: 4

            Repeater {
                model: modal.groups
                Column {
                    id: group
                    required property var modelData
                    required property int index
                    objectName: "sidebarGroup_" + modelData.name
                    width: groupList.width
                    topPadding: index === 0 ? 26 : 18
                    spacing: 3

                    Text {
                        objectName: "sidebarGroupHeader"
                        leftPadding: 26
                        bottomPadding: 8
                        text: group.modelData.name.toUpperCase()
                        textFormat: Text.PlainText
                        // 10.5 in whole pixels.
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.6
                        color: Design.Palette.muted
                    }

                    Repeater {
                        model: group.modelData.panes
                        Design.TavrinHoverButton {
                            id: row
                            required property var modelData
                            readonly property bool selected: modal.selectedPane === modelData.id
                            objectName: "paneRow_" + modelData.id
                            x: 14
                            width: group.width - 28
                            height: rowLabel.implicitHeight + 16
                            accessibleName: modelData.title
                            Accessible.selected: selected
                            onClicked: modal.select(modelData.id)

                            Rectangle {
                                objectName: "paneRowFill"
                                width: row.width
                                height: row.height
                                radius: 8
                                color: row.selected ? Design.Palette.mist : "transparent"
                            }
                            Row {
                                id: rowLabel
                                x: 12
                                y: 8
                                spacing: 11
                                Item {
                                    width: 20
                                    height: rowTitle.implicitHeight
                                    Design.DesignSymbol {
                                        objectName: "paneRowSymbol"
                                        anchors.centerIn: parent
                                        name: row.modelData.symbol
                                        pointSize: 15
                                        color: row.selected ? Design.Palette.ink : Design.Palette.muted
                                    }
                                }
                                Text {
                                    color: Design.Palette.ink
                                    id: rowTitle
                                    objectName: "paneRowTitle"
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    font.weight: row.selected ? Font.DemiBold : Font.Normal
                                }
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: foot
            objectName: "sidebarFoot"
            x: 22
            width: sidebar.width - 44
            height: Math.max(versionLabel.implicitHeight, closeButton.height)
            y: sidebar.height - 20 - height

            Text {
                id: versionLabel
                objectName: "versionLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: modal.versionText
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Design.Palette.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: "Verze aplikace"

                MouseArea {
                    id: versionMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    // Alt stands for the Mac's Option key.
                    onClicked: (mouse) => modal.versionClicked(mouse.modifiers)
                }
                HandCursor {
                    hovering: versionMouse.containsMouse
                }
            }

            Item {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                Accessible.role: Accessible.Button
                Accessible.name: "Zavřít"
                Accessible.onPressAction: modal.close()
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    modal.close()
                }
                Design.FocusRing {}
                ToolTip.text: "Zavřít (Esc)"
                ToolTip.visible: closeMouse.containsMouse
                ToolTip.delay: 600

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Design.Palette.mist
                }
                Design.DesignSymbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    pointSize: 10
                    color: Qt.rgba(0, 0, 0, 0.85)
                }
                MouseArea {
                    id: closeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: modal.close()
                }
                HandCursor {
                    hovering: closeMouse.containsMouse
                }
            }
        }
    }

    // The content column: the pane's title, its line and its view, scrolled.
    Design.FocusFollower { flickable: scroll.contentItem }
    ScrollView {
        id: scroll
        objectName: "settingsContent"
        x: sidebar.width
        width: root.width - sidebar.width
        height: root.height
        clip: true
        contentWidth: availableWidth
        contentHeight: pageHost.height
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Item {
            id: pageHost
            width: scroll.availableWidth
            height: Math.max(root.currentPage ? root.currentPage.implicitHeight : 0, scroll.availableHeight)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.6)
    }

    // A pane's page; a change of pane replaces it: the new one comes in from 8 below while it
    // fades in and the old one leaves the same way, or they only swap with reduce motion.
    property Item currentPage: null
    property string shownPane: ""

    component PanePage: Item {
        id: page
        property string pane
        property string title
        property string subtitle
        property url source
        property real lift: 0
        readonly property alias content: paneContent
        width: pageHost.width
        implicitHeight: stack.implicitHeight + 64
        transform: Translate { y: page.lift }

        function enter() { entering.start() }
        function leave() {
            enabled = false;
            leaving.start();
        }

        Column {
            id: stack
            x: 32
            y: 32
            width: Math.min(744, page.width) - 64
            spacing: 22

            Design.PageHeading {
                width: stack.width
                spacing: 6
                wraps: true
                title: page.title
                subtitle: page.subtitle
                titleObjectName: "paneTitle"
                subtitleObjectName: "paneSubtitle"
            }
            Loader {
                id: paneContent
                objectName: "paneContent"
                width: stack.width
            }
        }

        ParallelAnimation {
            id: entering
            NumberAnimation { target: page; property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
            NumberAnimation { target: page; property: "lift"; from: 8; to: 0; duration: 200; easing.type: Easing.InOutQuad }
        }
        SequentialAnimation {
            id: leaving
            ParallelAnimation {
                NumberAnimation { target: page; property: "opacity"; to: 0; duration: 200; easing.type: Easing.InOutQuad }
                NumberAnimation { target: page; property: "lift"; to: 8; duration: 200; easing.type: Easing.InOutQuad }
            }
            ScriptAction { script: page.destroy() }
        }

        Component.onCompleted: {
            if (page.source.toString() !== "")
                paneContent.setSource(page.source, {controller: root.controller});
        }
    }

    Component {
        id: pageComponent
        PanePage {}
    }

    function showPane() {
        if (modal.selectedPane === shownPane && currentPage) return;
        shownPane = modal.selectedPane;
        const old = currentPage;
        const animated = old !== null && !reduceMotion;
        currentPage = pageComponent.createObject(pageHost, {
            objectName: "panePage_" + modal.selectedPane,
            pane: modal.selectedPane,
            title: modal.title,
            subtitle: modal.subtitle,
            source: modal.paneSource,
            opacity: animated ? 0 : 1,
            lift: animated ? 8 : 0
        });
        if (!old) return;
        if (animated) {
            old.leave();
            currentPage.enter();
        } else {
            old.visible = false;
            old.destroy();
        }
    }

    Connections {
        target: modal
        function onShownChanged() { root.showPane() }
    }
    Component.onCompleted: showPane()
}
