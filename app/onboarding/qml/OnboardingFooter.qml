import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// The flow's footer: five progress dots, the back button from the second step on and the next
// button, enabled by the flow's `canAdvance`; Return presses it while it is enabled.
Item {
    id: root
    property int step
    required property var flow

    Row {
        objectName: "onboardingProgress"
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: "Krok " + (root.step + 1) + " z 5"
        Repeater {
            model: 5
            delegate: Rectangle {
                required property int index
                objectName: "onboardingDot" + index
                width: index === root.step ? 22 : 6
                height: 6
                radius: 3
                color: index === root.step ? Design.Palette.ink
                     : index < root.step ? Design.Palette.accent : Qt.rgba(0.86, 0.86, 0.86, 1)
                Accessible.ignored: true
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Item {
            objectName: "onboardingBack"
            visible: root.step > 0
            width: visible ? backLabel.implicitWidth + 8 : 0
            height: backLabel.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: backLabel.text
            Accessible.onPressAction: root.flow.back()
            // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                           && event.key !== Qt.Key_Enter))
                    return
                event.accepted = true
                root.flow.back()
            }
            Design.FocusRing {}
            Text {
                id: backLabel
                text: "Zpět"
                color: Design.Palette.muted
            }
            MouseArea {
                id: backArea
                width: backLabel.implicitWidth
                height: parent.height
                hoverEnabled: true
                onClicked: root.flow.back()
            }
            HandCursor { hovering: backArea.containsMouse }
        }

        // The primary button with a trailing arrow.
        Design.TavrinButton {
            id: next
            objectName: "onboardingNext"
            primary: true
            symbol: "arrow.right"
            symbolTrailing: true
            symbolSize: 12
            symbolWeight: Font.DemiBold
            spacing: 8
            symbolObjectName: "onboardingNextArrow"
            anchors.verticalCenter: parent.verticalCenter
            text: root.flow.nextTitle
            enabled: root.flow.canAdvance
            onClicked: root.flow.next()
        }
    }
}
