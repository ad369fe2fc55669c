import QtQuick
import Velmar.Design as Design
import QtQuick.Controls
import Velmar.Overlay.Native

// The green cup in front of an ear row's left ear while keep-awake is on. It comes and goes by
// scaling about its centre from almost nothing while fading, timed by the change's animation;
// the space it takes beside its neighbour opens and closes with it.
Item {
    id: root
    objectName: "awakeBadgeSlot"

    property QtObject model

    readonly property bool active: model ? model.awakeActive : false
    readonly property real symbolSize: 11
    // 0 gone, 1 fully in.
    property real shown: 0
    // The space before the neighbour: the cup and the spacing after it.
    readonly property real slotWidth: Math.max(0, shown) * (symbolSize + IdleNotchRules.badgeSpacing)

    implicitWidth: slotWidth
    implicitHeight: symbolSize

    // What shows when the badge is built stands at once; only later changes move.
    property bool ready: false
    Component.onCompleted: {
        shown = active ? 1 : 0
        ready = true
    }
    onActiveChanged: if (ready) change.run(active ? 1 : 0, model ? IdleNotchRules.accompanying(false, model.animation, 0, 0) : null)

    TimedChange {
        id: change
        target: root
        propertyName: "shown"
    }

    Loader {
        id: badge
        objectName: "awakeBadgeLoader"
        active: root.active || root.shown > 0 || change.running
        width: root.symbolSize
        height: root.symbolSize
        sourceComponent: Design.DesignSymbol {
            objectName: "awakeBadge"
            name: "cup.and.saucer.fill"
            pointSize: root.symbolSize
            weight: Font.DemiBold
            color: OverlayColors.successGreen
            opacity: Math.min(1, Math.max(0, root.shown))
            scale: Math.max(root.shown, 0.00001)
            transformOrigin: Item.Center
            readonly property string helpText: "Nespi je zapnuté"
            ToolTip.text: helpText
            ToolTip.visible: hover.hovered
            ToolTip.delay: 700
            HoverHandler { id: hover }
        }
    }
}
