import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// One permission row of the permission steps: what the permission is for, and either that it is
// granted or a button that asks for it. Inset 14 on every side inside a 1-point border.
//   granted: whether to show the granted look
//   symbol: the settings symbol shown while not granted
//   title, detail: the two lines
//   actionTitle: the button's label
//   actionTriggered(): the button was pressed
Item {
    id: root
    property bool granted: false
    property string symbol
    property string title
    property string detail
    property string actionTitle
    signal actionTriggered()

    readonly property color onboardingAccent: Onboarding.OnboardingColors.onboardingAccent
    readonly property color onboardingTint: Onboarding.OnboardingColors.onboardingTint
    // 0 not granted, 1 granted; the change eases out over 0.2 s.
    property real grantedness: granted ? 1 : 0
    Behavior on grantedness { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }

    width: parent ? parent.width : implicitWidth
    implicitWidth: 420
    implicitHeight: Math.max(36, texts.implicitHeight, action.implicitHeight, grantedText.implicitHeight) + 28

    Rectangle {
        objectName: "permissionRowBorder"
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Design.Palette.border
    }

    Rectangle {
        id: tile
        objectName: "permissionRowTile"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 10
        color: Qt.rgba(root.onboardingTint.r + (Design.Palette.accent.r - root.onboardingTint.r) * root.grantedness,
                       root.onboardingTint.g + (Design.Palette.accent.g - root.onboardingTint.g) * root.grantedness,
                       root.onboardingTint.b + (Design.Palette.accent.b - root.onboardingTint.b) * root.grantedness, 1)
        TintedImage {
            objectName: "permissionRowSymbol"
            anchors.centerIn: parent
            width: 15
            height: 15
            source: root.granted ? DesignRules.symbolSource("checkmark")
                                 : (root.symbol ? DesignRules.symbolSource(root.symbol) : "")
            tint: root.granted ? "white" : Design.Palette.ink
            // Semibold.
            strokeScale: 1.35
        }
    }

    TitleDetailStack {
        id: texts
        objectName: "permissionRowTexts"
        x: 14 + 36 + 14
        // Wraps rather than running under the trailing "Povoleno" or button.
        maximumWidth: trailing.x - 10 - x
        anchors.verticalCenter: parent.verticalCenter
        title: root.title
        detail: root.detail
        titleSize: 14
        detailSize: 12.5
        spacing: 2
    }

    Item {
        id: trailing
        x: root.width - 14 - width
        anchors.verticalCenter: parent.verticalCenter
        width: root.granted ? grantedText.implicitWidth : action.implicitWidth
        height: Math.max(grantedText.implicitHeight, action.implicitHeight)

        Text {
            id: grantedText
            objectName: "permissionRowGranted"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: opacity > 0
            opacity: root.grantedness
            text: qsTr("Povoleno")
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.onboardingAccent
        }
        // The fade is the row's own, so the button's hover and press looks stay its own too.
        Item {
            objectName: "permissionRowAction"
            anchors.fill: parent
            visible: opacity > 0
            opacity: 1 - root.grantedness
            Design.TavrinButton {
                id: action
                objectName: "permissionRowButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                primary: true
                text: root.actionTitle
                enabled: !root.granted
                onClicked: root.actionTriggered()
            }
        }
    }
}
