import QtQuick

// The frosted backdrop of the floating surfaces. Linux has no behind-window blur a client can
// ask for, so this is a translucent dark fill close to the HUD material, with a faint highlight
// falling from the top edge; `blur` sets how strongly it shows.
Item {
    id: root
    objectName: "glassBackground"
    property real radius: 0
    property real blur: 1

    opacity: blur

    Rectangle {
        objectName: "glassFill"
        anchors.fill: parent
        radius: root.radius
        color: OverlayColors.glassFill
    }

    // Same outline as the fill, so the highlight keeps inside the corners.
    Rectangle {
        objectName: "glassHighlight"
        anchors.fill: parent
        radius: root.radius
        gradient: Gradient {
            GradientStop { position: 0; color: OverlayColors.glassHighlight }
            GradientStop { position: 0.45; color: OverlayColors.glassHighlightEnd }
        }
    }
}
