import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The toast surface: the whole card is one button whose press is the primary action, 340 wide (a
// compact toast keeps its natural width), with the countdown line along its bottom and the close
// button on its top-right corner (neither for a compact toast), on the overlay's surface.
//
// It rises into place when created (show()). To take it away, the layout sets `leaving` and
// destroys it on `removalFinished()`; meanwhile it keeps showing the toast it had.
Item {
    id: root
    objectName: "toastHost"

    property QtObject model
    property var toast
    property bool measuring: false
    // Under the notch the toast lies inside the notch body, which cuts away whatever stands beyond
    // its outline: the close button then sits inside the card's corner instead of straddling it.
    property bool insideBody: false
    // Plays the removal; the layout sets it instead of destroying the host at once.
    property bool leaving: false
    signal removalFinished()

    // The toast on show: the last one given, so a leaving host keeps its content.
    property var shown: toast
    onToastChanged: if (toast !== undefined && toast !== null) shown = toast

    readonly property bool hasToast: shown !== undefined && shown !== null
    readonly property bool compact: hasToast && shown.compact

    // The card's top-right corner in the surface's parent; the surface may inset its content.
    readonly property point frameCorner: {
        surface.width; surface.height; surface.implicitWidth; surface.implicitHeight; frame.width; frame.height
        return frame.mapToItem(moving, frame.width, 0)
    }

    implicitWidth: surface.implicitWidth
    implicitHeight: surface.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: ToastRules.accessibleName(shown)
    Accessible.onPressAction: if (root.model) root.model.toastPrimary()

    // Insertion: from 0.92 scale anchored at the bottom, faded out and 8 lower, with the spring the
    // controller shows toasts with. Removal: fading out while shrinking to 0.96 about the centre.
    property real appearance: measuring ? 1 : 0
    property real removal: 0
    function show() {
        if (measuring) return
        appearance = 0
        appear.restart()
    }
    onLeavingChanged: {
        if (!leaving) return
        if (measuring) { removal = 1; root.removalFinished(); return }
        disappear.restart()
    }
    Component.onCompleted: show()

    SpringAnimation {
        id: appear
        target: root
        property: "appearance"
        to: 1
        spring: 2 * Math.PI / 0.36
        damping: 0.72
        epsilon: 0.001
    }
    SpringAnimation {
        id: disappear
        target: root
        property: "removal"
        to: 1
        spring: 2 * Math.PI / 0.32
        damping: 0.8
        epsilon: 0.001
        onFinished: root.removalFinished()
    }

    Item {
        id: moving
        objectName: "toastMotion"
        width: root.implicitWidth
        height: root.implicitHeight
        opacity: Math.max(0, Math.min(1, root.appearance)) * (1 - Math.min(1, root.removal))
        transform: [
            Scale {
                origin.x: moving.width / 2
                origin.y: moving.height
                xScale: 0.92 + 0.08 * root.appearance
                yScale: xScale
            },
            Scale {
                origin.x: moving.width / 2
                origin.y: moving.height / 2
                xScale: 1 - 0.04 * root.removal
                yScale: xScale
            },
            Translate { y: 8 * (1 - root.appearance) }
        ]

        Surface {
            id: surface
            radius: 14
            model: root.model

            Item {
                id: frame
                objectName: "toastFrame"
                implicitWidth: ToastRules.hostWidth(root.compact, card.implicitWidth)
                implicitHeight: card.height

                ToastButton {
                    id: button
                    width: frame.width
                    height: card.height
                    onClicked: if (root.model) root.model.toastPrimary()

                    ToastCard {
                        id: card
                        model: root.model
                        toast: root.shown
                        width: frame.width
                        height: implicitHeight
                    }
                }

                ToastCountdown {
                    objectName: "toastCountdown"
                    visible: !root.compact
                    x: 12
                    width: frame.width - 24
                    anchors.bottom: parent.bottom
                    end: root.model && !root.compact ? root.model.toastEnd : null
                    frozen: root.model ? root.model.toastFraction : 1
                    life: 6
                }
            }
        }

        // Straddles the card's top-right corner. Drawn over the surface rather than inside it, so
        // the surface's rounded clip does not cut away the part beyond the corner. Inside the notch
        // body it stands wholly within the body's rounded corner.
        PlainButton {
            id: close
            objectName: "toastCloseButton"
            visible: !root.compact
            width: 16
            height: 16
            readonly property point shift: ToastRules.closeShift(root.insideBody)
            x: root.frameCorner.x - width + shift.x
            y: root.frameCorner.y + shift.y
            accessibleName: qsTr("Zavřít oznámení")
            onClicked: if (root.model) root.model.nudgeDismiss()

            Rectangle {
                objectName: "toastCloseDisc"
                width: 16
                height: 16
                radius: 8
                PanelShape.radius: radius
                color: OverlayColors.toastCloseFill
                border.width: 0.5
                border.color: OverlayColors.toastCloseRim

                Design.DesignSymbol {
                    objectName: "toastCloseCross"
                    anchors.centerIn: parent
                    name: "xmark"
                    pointSize: 8
                    weight: Font.Bold
                    color: OverlayColors.toastCloseCross
                }
            }
        }
    }
}
