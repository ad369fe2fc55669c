import QtQuick
import Velmar.Design.Native
import QtQuick.Controls.Basic
import Velmar.Design as Design
import Qt5Compat.GraphicalEffects

// The workspace window's root: sign-in, onboarding or the workspace layout, and the settings
// modal over the dimmed workspace while a pane is open.
Item {
    id: root
    objectName: "workspaceView"
    required property var shell
    property bool reduceMotion: DesignSettings.reduceMotion
    // The screens of the neighbouring areas, given by the window; none draws nothing.
    property Component signInScreen
    property Component onboardingFlow
    property Component settingsModal
    // The overview page's model (a WorkspaceDashboardModel); none leaves the page empty.
    property var dashboard: null
    // The shared AppController, which the library pages read their stores and settings from;
    // none leaves those pages empty.
    property var controller: null

    Component {
        id: overviewPage
        WorkspaceDashboard {
            dashboard: root.dashboard
            reduceMotion: root.reduceMotion
            visibleTop: pageScroll.contentItem.contentY - pageHolder.y
            visibleBottom: visibleTop + pageScroll.height
        }
    }

    implicitWidth: 960
    implicitHeight: 650

    // Blurred behind an open pane; the change eases with the modal unless motion is reduced.
    property real blurRadius: shell.modalShown ? 9 : 0
    Behavior on blurRadius { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
    // Qt Quick's software renderer draws no shader effects: there the content stays sharp under
    // the dimming rather than vanishing.
    readonly property bool canBlur: GraphicsInfo.api !== GraphicsInfo.Software

    // On screen again after a close, the gate and the exemption run again.
    Component.onCompleted: shell.appeared()
    Connections {
        target: root.Window.window
        function onVisibleChanged() { if (root.Window.window.visible) root.shell.appeared() }
    }

    // The sign-in screen, the onboarding and the page card come in with the content transition.
    readonly property string shownContent: shell.content
    onShownContentChanged: {
        if (shownContent === "signIn") signInHolder.play();
        else if (shownContent === "onboarding") onboardingHolder.play();
        else cardEntry.play();
    }

    Rectangle {
        anchors.fill: parent
        color: Design.Palette.canvas
    }

    // Escape closes the modal whatever pane is open.
    Shortcut {
        sequence: "Escape"
        enabled: root.shell.modalShown
        onActivated: root.shell.closeModal()
    }

    // The card's own content transition, so that its content stays as it is.
    ParallelAnimation {
        id: cardEntry
        function play() { if (!root.reduceMotion) restart() }
        NumberAnimation { target: cardLift; property: "y"; from: 7; to: 0; duration: 220; easing.type: Easing.InOutQuad }
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.InOutQuad }
    }
    // The content transition: a move from 7 below with a fade; with reduce motion the new content
    // is there at once.
    component ContentTransition: Item {
        id: transitioned
        property real lift: 0
        transform: Translate { y: transitioned.lift }
        function play() {
            if (root.reduceMotion) return;
            entry.restart();
        }
        ParallelAnimation {
            id: entry
            NumberAnimation { target: transitioned; property: "lift"; from: 7; to: 0; duration: 220; easing.type: Easing.InOutQuad }
            NumberAnimation { target: transitioned; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.InOutQuad }
        }
    }

    Item {
        id: content
        objectName: "content"
        anchors.fill: parent
        enabled: !root.shell.modalShown
        layer.enabled: root.canBlur && root.blurRadius > 0
        layer.effect: GaussianBlur {
            objectName: "contentBlur"
            radius: root.blurRadius
            samples: 19
        }

        ContentTransition {
            id: signInHolder
            objectName: "signInHolder"
            anchors.fill: parent
            anchors.margins: 12
            Loader {
                objectName: "signInContent"
                anchors.fill: parent
                active: root.shell.content === "signIn"
                sourceComponent: root.signInScreen
            }
        }
        ContentTransition {
            id: onboardingHolder
            objectName: "onboardingHolder"
            anchors.fill: parent
            anchors.margins: 12
            Loader {
                objectName: "onboardingContent"
                anchors.fill: parent
                active: root.shell.content === "onboarding"
                sourceComponent: root.onboardingFlow
            }
        }

        Row {
            id: layout
            objectName: "workspaceLayout"
            anchors.fill: parent
            visible: root.shell.content === "workspace"

            WorkspaceSidebar {
                id: sidebar
                width: 232
                height: layout.height
                shell: root.shell
                reduceMotion: root.reduceMotion
                enabled: layout.visible
            }

            Column {
                id: main
                width: layout.width - sidebar.width
                height: layout.height

                WorkspaceHeader {
                    id: header
                    width: main.width
                    height: 44 + 28
                    shell: root.shell
                    reduceMotion: root.reduceMotion
                }

                Rectangle {
                    id: card
                    objectName: "pageCard"
                    width: main.width - 12
                    height: main.height - header.height - 12
                    radius: 18
                    color: Design.Palette.surface
                    clip: true
                    transform: Translate { id: cardLift }

                    Design.FocusFollower { flickable: pageScroll.contentItem }

                    ScrollView {
                        id: pageScroll
                        objectName: "pageScroll"
                        anchors.fill: parent
                        ScrollBar.vertical.policy: ScrollBar.AsNeeded
                        contentWidth: availableWidth

                        Column {
                            width: card.width
                            // The page card's title and subtitle; they change at once with the route.
                            Design.PageHeading {
                                x: 32
                                topPadding: 26
                                bottomPadding: 8
                                width: card.width - 64
                                title: root.shell.headingTitle
                                subtitle: root.shell.headingSubtitle
                            }
                            ContentTransition {
                                id: pageHolder
                                objectName: "pageHolder"
                                width: card.width
                                height: Math.max(page.implicitHeight, card.height - y)
                                // Keyed by the route: each visit builds the page afresh.
                                Loader {
                                    id: page
                                    objectName: "page"
                                    anchors.fill: parent
                                    function show() {
                                        const route = root.shell.route;
                                        if (route === 0) {
                                            page.source = "";
                                            page.sourceComponent = root.dashboard ? overviewPage : null;
                                        } else {
                                            page.sourceComponent = null;
                                            const file = route > 0 && route < root.shell.pageFiles.length
                                                         ? root.shell.pageFiles[route] : "";
                                            if (file !== "" && root.controller)
                                                page.setSource(file, {controller: root.controller});
                                            else
                                                page.source = "";
                                        }
                                    }
                                    Component.onCompleted: show()
                                }
                                Connections {
                                    target: root.shell
                                    // A page opens at its top, with its heading, whatever the last one scrolled to.
                                    function onRouteChanged() {
                                        pageScroll.contentItem.contentY = 0
                                        page.show()
                                        pageHolder.play()
                                    }
                                }
                                Connections {
                                    target: root
                                    function onControllerChanged() { page.show() }
                                    function onDashboardChanged() { page.show() }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The dimming layer and the modal, centred 6 below the middle of the area.
    Rectangle {
        id: dimming
        objectName: "dimming"
        anchors.fill: parent
        color: "black"
        visible: opacity > 0
        opacity: root.shell.modalShown ? 0.42 : 0
        Behavior on opacity { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        MouseArea {
            id: dimmingArea
            anchors.fill: parent
            enabled: root.shell.modalShown
            hoverEnabled: true
            onClicked: root.shell.closeModal()
        }
        HandCursor {
            hovering: dimmingArea.containsMouse
        }
    }
    Item {
        id: modal
        objectName: "settingsModal"
        readonly property size frame: root.shell.modalSize(root.width, root.height)
        width: frame.width
        height: frame.height
        x: root.width / 2 - width / 2
        y: root.height / 2 + 6 - height / 2
        visible: opacity > 0
        opacity: root.shell.modalShown ? 1 : 0
        scale: root.shell.modalShown || root.reduceMotion ? 1 : 0.985
        Behavior on opacity { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        Behavior on scale { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        // Clicks and the hover on the modal do not reach the dimming layer.
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        // The keyboard goes into the modal as it opens (the page behind is disabled then), and
        // back to where it was once it closes.
        // The control that last had the keyboard on the page, for the modal to give it back.
        property Item focusBefore: null
        Connections {
            target: root.Window.window
            function onActiveFocusItemChanged() {
                const item = root.Window.activeFocusItem
                if (root.shell.modalShown || !item || item === root.Window.contentItem) return
                for (let up = item; up; up = up.parent) {
                    if (up === modal) return
                }
                modal.focusBefore = item
            }
        }
        // Holding the keyboard itself, the modal hands the first Tab to its first control.
        Keys.onTabPressed: (event) => {
            const next = modal.nextItemInFocusChain(true)
            if (next) next.forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onBacktabPressed: (event) => {
            const previous = modal.nextItemInFocusChain(false)
            if (previous) previous.forceActiveFocus(Qt.BacktabFocusReason)
        }
        Connections {
            target: root.shell
            function onSettingsPaneChanged() {
                if (root.shell.modalShown) {
                    if (!modal.activeFocus) modal.forceActiveFocus()
                } else if (modal.focusBefore) {
                    // Once the page behind is enabled again.
                    Qt.callLater(() => { if (modal.focusBefore) modal.focusBefore.forceActiveFocus() })
                }
            }
        }
        // Kept while it fades out.
        Loader {
            anchors.fill: parent
            active: modal.visible
            sourceComponent: root.settingsModal
        }
    }
}
