import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import "." as Onboarding

// The surface of the helpers' demo cards: a deep ink shadow, the notch's near-black in a rounded
// rectangle of radius 20, a faint white edge inside it, then the content, drawn light.
// Interface: the content as children (it brings its own padding); sized by the content.
Item {
    id: root
    default property alias content: holder.data
    readonly property color notchFill: Onboarding.OnboardingColors.notchFill

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    SoftShadowItem {
        anchors.fill: parent
        anchors.margins: -40
        cornerRadius: 20
        color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.4)
        radius: 22
        offsetY: 14
    }
    Rectangle {
        objectName: "showcaseCardFill"
        anchors.fill: parent
        radius: 20
        color: root.notchFill
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
