import QtQuick
import Velmar.Design
import Velmar.Overlay.Native

// The panel that unfolds from the notch: a row of icons (logo and screenshot on one side of the
// camera housing; timer, mirror, keep-awake and settings on the other) over the now-playing pane,
// a divider and either the countdown timer or the coding agents, switched by the timer icon.
Item {
    id: root
    objectName: "notchNook"

    property QtObject model
    // The process-wide companions unless the host gives others.
    property QtObject now: NotchCompanions.nowPlaying
    property QtObject timer: NotchCompanions.lineTimer
    // Nothing of it is read here: the mirror icon follows the model's mirrorOpen.
    property QtObject mirror: NotchCompanions.cameraMirror
    property QtObject agents: NotchCompanions.agentMonitor

    readonly property real notchWidth: model ? model.notchScreen.notchWidth : 0
    readonly property real topHeight: model ? model.notchScreen.topHeight : 0
    readonly property var geometry: NookRules.geometry(notchWidth, topHeight)
    readonly property bool nookTimer: model ? model.nookTimer : false
    readonly property bool mirrorOpen: model ? model.mirrorOpen : false
    readonly property bool awakeActive: model ? model.awakeActive : false

    implicitWidth: geometry.width + 2 * geometry.outerMargin
    implicitHeight: geometry.iconRowHeight + geometry.contentRowHeight + geometry.contentMargin

    // An icon of the row, its face from the nook's state.
    component RowIcon: NookIcon {
        property string kind
        readonly property var face: NookRules.icon(kind, root.nookTimer, root.mirrorOpen, root.awakeActive)
        symbol: face.symbol
        lit: face.lit
        help: face.help
    }

    KeepAwakeMenu {
        id: awakeMenu
        model: root.model
    }

    Item {
        id: frame
        objectName: "nookFrame"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.geometry.width
        height: root.implicitHeight

        Item {
            id: iconRow
            objectName: "nookIconRow"
            width: frame.width
            height: root.geometry.iconRowHeight

            Row {
                id: leftIcons
                objectName: "nookLeftIcons"
                x: 12
                y: 6
                height: 24
                spacing: 6

                BrandLogo {
                    objectName: "nookLogo"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 8
                    compact: false
                    tint: OverlayColors.content
                }
                // Two more before the screenshot icon.
                Item {
                    width: 2 + screenshotIcon.width
                    height: screenshotIcon.height

                    RowIcon {
                        id: screenshotIcon
                        objectName: "nookScreenshotIcon"
                        x: 2
                        kind: "screenshot"
                        onActivated: if (root.model) root.model.screenshot()
                    }
                }
            }

            // What stays free between the two groups: at least the housing's width.
            Item {
                objectName: "nookIconSpacer"
                x: leftIcons.x + leftIcons.width + leftIcons.spacing
                y: 6
                width: Math.max(0, rightIcons.x - rightIcons.spacing - x)
                height: 24
            }

            Row {
                id: rightIcons
                objectName: "nookRightIcons"
                x: iconRow.width - 6 - width
                y: 6
                height: 24
                spacing: 6

                RowIcon {
                    objectName: "nookTimerIcon"
                    kind: "timer"
                    onActivated: if (root.model) root.model.nookTimer = !root.model.nookTimer
                }
                RowIcon {
                    objectName: "nookMirrorIcon"
                    kind: "mirror"
                    onActivated: if (root.model) root.model.mirrorClick()
                }
                RowIcon {
                    id: awakeIcon
                    objectName: "nookAwakeIcon"
                    kind: "awake"
                    onActivated: if (root.model) root.model.awakeClick()

                    // The secondary click offers the durations.
                    TapHandler {
                        objectName: "nookAwakeMenuTap"
                        acceptedButtons: Qt.RightButton
                        onTapped: (point) => awakeMenu.openAt(awakeIcon, point.position.x, point.position.y)
                    }
                }
                RowIcon {
                    objectName: "nookSettingsIcon"
                    kind: "settings"
                    onActivated: if (root.model) root.model.openSettings()
                }
            }
        }

        Item {
            id: contentRow
            objectName: "nookContentRow"
            x: root.geometry.contentMargin
            y: iconRow.height
            width: frame.width - 2 * root.geometry.contentMargin
            height: root.geometry.contentRowHeight

            // The fixed panes, centred when the nook is wider than they are.
            Item {
                id: panes
                objectName: "nookPanes"
                readonly property real dividerRoom: 2 * root.geometry.dividerSideMargin + 1
                x: Math.round((contentRow.width - width) / 2)
                width: root.geometry.paneWidth + dividerRoom + root.geometry.rightPaneWidth
                height: contentRow.height

                NowPlayingPane {
                    objectName: "nookNowPlaying"
                    width: root.geometry.paneWidth
                    height: panes.height
                    now: root.now
                }

                Rectangle {
                    objectName: "nookDivider"
                    x: root.geometry.paneWidth + root.geometry.dividerSideMargin
                    y: root.geometry.dividerVerticalMargin
                    width: 1
                    height: panes.height - 2 * root.geometry.dividerVerticalMargin
                    color: OverlayColors.divider
                }

                Item {
                    id: rightPane
                    objectName: "nookRightPane"
                    x: root.geometry.paneWidth + panes.dividerRoom
                    width: root.geometry.rightPaneWidth
                    height: panes.height
                    // The sliding panes stay inside.
                    clip: true

                    // 0 shows the agents, 1 the timer; the agents leave to the left as the timer
                    // comes in from the right, and back. The panes move with the spring's small
                    // overshoot; only their opacity is held to 0...1.
                    property real shift: root.nookTimer ? 1 : 0
                    readonly property real fade: Math.max(0, Math.min(1, shift))
                    Behavior on shift {
                        SpringAnimation { id: paneSpring; spring: 2 * Math.PI / 0.4; damping: 0.85 }
                    }

                    Loader {
                        objectName: "nookAgentsPane"
                        active: !root.nookTimer || paneSpring.running || rightPane.shift < 1
                        x: -rightPane.width * rightPane.shift
                        width: rightPane.width
                        height: rightPane.height
                        opacity: 1 - rightPane.fade
                        sourceComponent: NotchAgents { monitor: root.agents }
                    }
                    Loader {
                        objectName: "nookTimerPane"
                        active: root.nookTimer || paneSpring.running || rightPane.shift > 0
                        x: rightPane.width * (1 - rightPane.shift) + (rightPane.width - width) / 2
                        y: (rightPane.height - height) / 2
                        opacity: rightPane.fade
                        sourceComponent: NotchTimerView {
                            timer: root.timer
                            onActivated: if (root.model) root.model.timerClick()
                        }
                    }
                }
            }
        }
    }
}
