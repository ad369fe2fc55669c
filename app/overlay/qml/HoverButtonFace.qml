import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The round face of a hover button: a glyph in a circle that lights up while hovered or while its
// feature is on, with an optional progress ring and, floating, an optional dark glass disc of its
// own. Draws only; the button around it takes the clicks.
Item {
    id: root
    objectName: "hoverButtonFace"

    property QtObject model
    property string symbol
    // A fraction 0 to 1 for the ring; undefined (or null) for no ring.
    property var progress
    property bool backdrop: false
    property bool active: false
    property bool hovered: false
    // How long the light takes to follow the hover flag, set by the button around the face; 0 jumps.
    property int hoverMilliseconds: 0
    // The hover flag on its way, 0 to 1: the light between its levels without and with hovering.
    property real hoverAmount: hovered ? 1 : 0
    Behavior on hoverAmount {
        enabled: root.hoverMilliseconds > 0
        NumberAnimation { duration: root.hoverMilliseconds; easing.type: Easing.InOutQuad }
    }

    readonly property bool notch: model ? model.notch : false
    readonly property var face: IdleLineRules.face(notch)
    readonly property bool ringShown: typeof progress === "number"

    implicitWidth: face.side
    implicitHeight: face.side

    Item {
        id: disc
        objectName: "faceBackdrop"
        anchors.fill: parent
        visible: IdleLineRules.backdropShown(root.backdrop, root.notch)

        GlassBackground {
            anchors.fill: parent
            radius: width / 2
            blur: root.model ? root.model.style.blur : 1
        }
        Rectangle {
            objectName: "faceBackdropTint"
            anchors.fill: parent
            radius: width / 2
            color: OverlayColors.backdrop
        }
        Rectangle {
            objectName: "faceBackdropBorder"
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: OverlayColors.hairline
            border.width: 0.7
        }
    }

    Design.DesignSymbol {
        color: "white"
        objectName: "faceGlyph"
        anchors.centerIn: parent
        // 9.5 in a 20 square: centred exactly, not snapped to a whole pixel.
        anchors.alignWhenCentered: false
        name: root.symbol
        pointSize: root.face.glyphSize
        weight: Font.DemiBold
    }

    // The ring's line is centred on a circle inset from the face's edge; RingArc keeps its line
    // inside its own bounds, so its frame stands out by half the line.
    Item {
        id: ring
        objectName: "faceRing"
        readonly property real outset: root.face.ringInset - root.face.ringLineWidth / 2
        x: outset
        y: outset
        width: root.width - 2 * outset
        height: root.height - 2 * outset
        visible: root.ringShown

        RingArc {
            objectName: "faceRingTrack"
            anchors.fill: parent
            color: OverlayColors.raisedFill
            lineWidth: root.face.ringLineWidth
            degrees: 360
        }
        RingArc {
            objectName: "faceRingArc"
            anchors.fill: parent
            color: OverlayColors.content
            lineWidth: root.face.ringLineWidth
            roundCaps: true
            degrees: IdleLineRules.ringDegrees(root.ringShown ? root.progress : 0)
            Behavior on degrees { NumberAnimation { duration: 500; easing.type: Easing.Linear } }
        }
    }

    Rectangle {
        objectName: "faceHighlight"
        anchors.fill: parent
        radius: width / 2
        color: OverlayColors.content
        readonly property real resting: IdleLineRules.highlightOpacity(root.active, false, root.notch)
        readonly property real lit: IdleLineRules.highlightOpacity(root.active, true, root.notch)
        opacity: resting + (lit - resting) * root.hoverAmount
    }
}
