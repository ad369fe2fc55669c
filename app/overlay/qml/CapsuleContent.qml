import QtQuick
import Velmar.Design
import Velmar.Overlay.Native

// The recording capsule's two items: the logo and the state indicator, side by side along the
// top or bottom edge; at the sides one above the other, each turned to read along the edge.
Item {
    id: root
    objectName: "capsuleContent"

    property QtObject model

    readonly property bool vertical: model ? model.vertical : false
    readonly property var items: CapsuleRules.items(vertical, model ? model.flipVertical : false)
    readonly property var shadow: CapsuleRules.logoShadow()

    // How much longer than its box the indicator is (the error note): its frame and the capsule
    // grow by that along the edge.
    readonly property real statusGrowth: Math.max(0, status.implicitWidth - items.statusBox.width)
    readonly property size statusFrameSize: vertical
        ? Qt.size(items.statusFrame.width, items.statusFrame.height + statusGrowth)
        : Qt.size(items.statusFrame.width + statusGrowth, items.statusFrame.height)

    implicitWidth: vertical ? Math.max(items.logoFrame.width, statusFrameSize.width)
                            : items.logoFrame.width + items.spacing + statusFrameSize.width
    implicitHeight: vertical ? items.logoFrame.height + items.spacing + statusFrameSize.height
                             : Math.max(items.logoFrame.height, statusFrameSize.height)

    Item {
        id: logoFrame
        objectName: "capsuleLogoFrame"
        width: root.items.logoFrame.width
        height: root.items.logoFrame.height
        x: root.vertical ? (root.width - width) / 2 : 0
        y: root.vertical ? 0 : (root.height - height) / 2

        // Where the logo lies: leading along the edge, centred (and turned about its centre) at
        // the sides.
        readonly property real logoX: (root.vertical ? (width - logo.width) / 2 : 0) + root.items.logoOffset.x
        readonly property real logoY: (height - logo.height) / 2 + root.items.logoOffset.y

        // The drop shadow, as faded black copies under the logo: no blur in the software renderer.
        Repeater {
            model: root.shadow
            BrandLogo {
                required property var modelData
                size: 9.2
                compact: false
                tint: OverlayColors.logoShadow
                opacity: modelData.opacity
                x: logoFrame.logoX + modelData.x
                y: logoFrame.logoY + modelData.y
                rotation: root.items.angle
            }
        }
        BrandLogo {
            id: logo
            objectName: "capsuleLogo"
            size: 9.2
            compact: false
            tint: OverlayColors.logo
            x: logoFrame.logoX
            y: logoFrame.logoY
            rotation: root.items.angle
        }
    }

    Item {
        objectName: "capsuleStatusFrame"
        width: root.statusFrameSize.width
        height: root.statusFrameSize.height
        x: root.vertical ? (root.width - width) / 2 : root.items.logoFrame.width + root.items.spacing
        y: root.vertical ? root.items.logoFrame.height + root.items.spacing : (root.height - height) / 2

        CapsuleStatus {
            id: status
            objectName: "capsuleStatus"
            anchors.centerIn: parent
            model: root.model
            boxWidth: root.items.statusBox.width
            boxHeight: root.items.statusBox.height
            rotation: root.items.angle
        }
    }
}
