import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The cover art of the playing track, filling a rounded square and cropped to it; without
// artwork a faint tile with a music note.
Item {
    id: root
    objectName: "notchCover"

    property QtObject now
    property real size: 92
    property real radius: 16

    implicitWidth: size
    implicitHeight: size

    CoverArt {
        id: art
        objectName: "notchCoverArt"
        anchors.fill: parent
        visible: hasImage
        now: root.now
        radius: root.radius
    }

    Item {
        objectName: "notchCoverPlaceholder"
        anchors.fill: parent
        visible: !art.hasImage

        DiagonalGradient {
            objectName: "notchCoverGradient"
            anchors.fill: parent
            radius: root.radius
            startColor: OverlayColors.coverTop
            endColor: OverlayColors.coverBottom
        }
        Design.DesignSymbol {
            objectName: "notchCoverNote"
            anchors.centerIn: parent
            name: "music.note"
            pointSize: NookRules.coverNoteSize(root.size)
            weight: Font.DemiBold
            color: OverlayColors.dimText
        }
    }
}
