import QtQuick
import Velmar.Design.Native
import "." as Design

// The round picture of the account: the photo over the initials when signed in, else a
// neutral person symbol.
Item {
    id: root
    objectName: "accountAvatar"
    // An AccountAvatarModel.
    required property QtObject account
    property real size: 30

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Accessible.role: Accessible.Graphic
    Accessible.name: account.accessibleLabel

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Design.Palette.mist
    }

    Text {
        objectName: "accountAvatarInitials"
        visible: root.account.signedIn
        anchors.centerIn: parent
        text: root.account.initials
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, 0.4 * root.size)
        font.weight: Font.DemiBold
        color: Design.Palette.ink
    }

    AvatarPhoto {
        objectName: "accountAvatarPhoto"
        visible: root.account.signedIn
        anchors.fill: parent
        source: root.account.photo
    }

    Design.DesignSymbol {
        objectName: "accountAvatarPerson"
        visible: !root.account.signedIn
        anchors.centerIn: parent
        name: "person.crop.circle"
        pointSize: 0.66 * root.size
        weight: Font.Light
        color: Design.Palette.muted
    }

    // The ring inside the edge: accent when signed in, the hairline otherwise.
    Rectangle {
        objectName: "accountAvatarRing"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: root.account.signedIn ? 1.5 : 1
        border.color: root.account.signedIn ? Design.Palette.accent : Design.Palette.border
    }
}
