import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// The flow's next button: the design's primary button look around its text and an arrow.
Item {
    id: root
    property string text
    signal clicked()

    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property var look: DesignRules.buttonLook(true, enabled, pressed, hovered, DesignSettings.reduceMotion)

    implicitWidth: label.implicitWidth + 2 * look.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * look.verticalPadding
    width: implicitWidth
    height: implicitHeight
    opacity: look.opacity
    scale: look.scale
    Behavior on opacity { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
    Behavior on scale { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()

    Rectangle {
        anchors.fill: parent
        radius: root.look.cornerRadius
        color: root.look.fill
        border.width: 1
        border.color: root.look.border
        Behavior on color { enabled: root.look.animationMs > 0; ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 8
        Text {
            objectName: "onboardingNextLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: root.look.fontSize
            font.weight: root.look.fontWeight
            color: Design.Palette.ink
        }
        Onboarding.OnboardingSymbol {
            objectName: "onboardingNextArrow"
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.right"
            pointSize: 12
            heavy: true
            color: Design.Palette.ink
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    HandCursor { hovering: mouse.containsMouse }
}
