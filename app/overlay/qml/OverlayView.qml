import QtQuick
import Velmar.Overlay.Native

// The overlay panel's root view: the notch body or a floating surface, plus a transparent
// 14-pt margin on every side. A pure function of the model; gestures go to its callbacks.
Item {
    id: root
    objectName: "overlayView"

    required property QtObject model
    // Set for the instances the notch layout builds only to measure the content.
    property bool measuring: false

    readonly property real margin: 14
    readonly property bool notch: model ? model.notch : false
    // The notch content is framed to the whole panel from the top, except in a measuring instance.
    readonly property bool fillsPanel: notch && !measuring
    // The panel is being dragged: the edge shift is ignored.
    readonly property real shiftX: !model || model.moving ? 0 : model.edgeShift.width
    readonly property real shiftY: !model || model.moving ? 0 : model.edgeShift.height

    implicitWidth: content.implicitWidth + 2 * margin
    implicitHeight: content.implicitHeight + 2 * margin

    Accessible.role: Accessible.Pane
    Accessible.name: model ? model.stateLabel : ""

    palette.window: OverlayColors.notchBlack
    palette.windowText: OverlayColors.content
    palette.text: OverlayColors.content
    palette.base: OverlayColors.notchBlack

    HoverHandler {
        objectName: "overlayHover"
        // Notch hover comes from pointer tracking, not from here.
        onHoveredChanged: if (root.model && !root.model.notch) root.model.hover(hovered)
    }

    Item {
        id: content
        objectName: "overlayContent"

        implicitWidth: root.notch ? notchLayout.implicitWidth
                     : floatingHosts.showing ? floatingHosts.implicitWidth : floatingLayout.implicitWidth
        implicitHeight: root.notch ? notchLayout.implicitHeight
                      : floatingHosts.showing ? floatingHosts.implicitHeight : floatingLayout.implicitHeight
        width: root.fillsPanel ? Math.max(0, root.width - 2 * root.margin) : implicitWidth
        height: root.fillsPanel ? Math.max(0, root.height - 2 * root.margin) : implicitHeight
        // Floating, the content sits at its own size in the middle of the panel.
        x: (root.fillsPanel || root.measuring ? root.margin : (root.width - width) / 2) + root.shiftX
        y: (root.fillsPanel || root.measuring ? root.margin : (root.height - height) / 2) + root.shiftY

        Loader {
            id: notchLayout
            objectName: "notchLayout"
            active: root.notch
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: NotchShell {
                id: shell
                model: root.model
                measuring: root.measuring
                readonly property bool nookOpen: root.model.nookOpen
                radius: OverlayViewRules.cornerRadius(root.model.mode, root.model.mirrorOpen, root.model.nudgeVisible,
                                                      nookOpen, geometry.hasNotch)
                springResponse: OverlayViewRules.springResponse(root.model.mode, nookOpen)
                springDamping: OverlayViewRules.springDamping(root.model.mode, nookOpen)
                NotchContent {
                    model: root.model
                    measuring: root.measuring
                }
            }
        }

        Loader {
            id: floatingLayout
            objectName: "floatingLayout"
            active: !root.notch
            // The model is gone for a moment while a view is torn down.
            readonly property bool hasToast: !!root.model && root.model.toast !== undefined && root.model.toast !== null
            readonly property string branch: root.model
                ? OverlayViewRules.floatingBranch(root.model.mode, root.model.nudgeVisible, hasToast, root.model.moving)
                : ""
            sourceComponent: branch === "capsule" ? capsule
                           : branch === "card" ? card
                           : branch === "toast" || branch === "nudge" ? null
                           : branch === "dragPlaceholder" ? dragPlaceholder : idleIndicator
        }

        // The toast and the nudge, which stay a moment to leave when the layout moves on.
        HostSwitch {
            id: floatingHosts
            anchors.fill: parent
            model: root.model
            measuring: root.measuring
            branch: root.notch ? "" : floatingLayout.branch
        }
    }

    Component {
        id: capsule
        Chrome {
            objectName: "capsuleChrome"
            radius: 9
            style: root.model.style
            FloatingCapsule { model: root.model }
        }
    }
    Component {
        id: card
        Chrome {
            objectName: "cardChrome"
            radius: 14
            style: root.model.style
            ResultCardFrame { model: root.model }
        }
    }
    Component {
        id: dragPlaceholder
        DragPlaceholder { model: root.model }
    }
    Component {
        id: idleIndicator
        IdleIndicator { model: root.model }
    }
}
