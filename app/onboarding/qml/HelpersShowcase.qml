import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Onboarding.Native
import "." as Onboarding

// The helpers step's live demonstration: one demo card per helper on a stage, and under it the
// replica of the three notch buttons. It rotates every 3.8 s; resting the pointer on a button
// shows that helper and holds the rotation.
// Interface (both two-way into the host's `helper` / `helperHover`; the showcase writes them, so
// the host feeds them with Binding elements, which such writes do not break, and copies them back
// in onSelectedChanged / onHoveringChanged):
//   `selected` (0 timer, 1 camera mirror, 2 keep-awake), `hovering`;
//   `controller` (its scheduler times the rotation); `live` (the cards' per-frame timelines).
Column {
    id: root
    objectName: "helpersShowcase"
    property int selected: 0
    property bool hovering: false
    property var controller: null
    property bool live: true
    // The green circles animate when the rotation moves them, not when a hover does.
    property bool circleAnimated: false
    readonly property color notchFill: Onboarding.OnboardingColors.notchFill

    spacing: 24

    function hoverButton(index, inside) {
        root.circleAnimated = false;
        root.hovering = inside;
        if (inside) root.selected = index;
    }

    Onboarding.DemoActivity {
        id: activity
        item: root
        window: root.Window.window
    }
    HelpersRotation {
        objectName: "helpersRotation"
        controller: root.controller
        running: activity.live
        onTicked: {
            const next = HelperRules.afterTick(root.selected, root.hovering);
            if (next === root.selected) return;
            root.circleAnimated = true;
            root.selected = next;
        }
    }

    Item {
        id: stage
        objectName: "helpersShowcaseStage"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 330
        height: 250

        component StagedCard: Item {
            id: staged
            required property int index
            readonly property bool shown: root.selected === index
            default property alias card: slot.data
            objectName: "helpersShowcaseCard" + index
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: slot.childrenRect.width
            height: slot.childrenRect.height
            transformOrigin: Item.Bottom
            opacity: shown ? 1 : 0
            // Faded out, its demo stops drawing frames.
            visible: opacity > 0
            scale: shown ? 1 : 0.92
            anchors.bottomMargin: shown ? 0 : -14
            Behavior on opacity { SpringAnimation { spring: HelperRules.qtSpring; damping: HelperRules.qtDamping; epsilon: 0.001 } }
            Behavior on scale { SpringAnimation { spring: HelperRules.qtSpring; damping: HelperRules.qtDamping; epsilon: 0.001 } }
            Behavior on anchors.bottomMargin { SpringAnimation { spring: HelperRules.qtSpring; damping: HelperRules.qtDamping; epsilon: 0.01 } }
            Item { id: slot }
        }

        StagedCard { index: 0; TimerDemo { live: root.live } }
        StagedCard { index: 1; MirrorDemo { live: root.live } }
        StagedCard { index: 2; AwakeDemo { live: root.live } }
    }

    Row {
        objectName: "helpersShowcaseButtons"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4

        component HelperButton: Item {
            id: button
            required property int index
            readonly property var helper: HelperRules.helpers[index]
            objectName: "helperButton" + index
            width: 30
            height: 30
            Accessible.role: Accessible.Button
            Accessible.name: helper.title
            Rectangle {
                objectName: "helperButtonCircle" + button.index
                anchors.fill: parent
                radius: 15
                color: root.selected === button.index
                    ? Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.6)
                    : "transparent"
                Behavior on color { enabled: root.circleAnimated; ColorAnimation { duration: 350; easing.type: Easing.InOutQuad } }
            }
            TintedImage {
                anchors.centerIn: parent
                width: 13
                height: 13
                source: DesignRules.symbolSource(button.helper.symbol)
                tint: "white"
                strokeScale: 1.35
            }
            // The circle is the hover and hit area.
            HoverHandler {
                onHoveredChanged: root.hoverButton(button.index, hovered)
            }
        }

        Rectangle {
            width: 30
            height: 30
            radius: 15
            color: root.notchFill
            HelperButton { index: 0 }
        }
        Rectangle {
            width: pair.implicitWidth + 6
            height: pair.implicitHeight + 6
            radius: height / 2
            color: root.notchFill
            Row {
                id: pair
                x: 3
                y: 3
                spacing: 2
                HelperButton { index: 1 }
                HelperButton { index: 2 }
            }
        }
    }
}
