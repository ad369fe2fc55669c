import QtQuick

// The overlay panel's root view: the content plus a transparent 14-pt margin on every side.
// A pure function of the model; gestures go to the model's callbacks.
Item {
    id: root
    objectName: "overlayView"

    required property QtObject model
    // Set for the instances the notch layout builds only to measure the content.
    property bool measuring: false

    // The model's modes, as QML sees its enumeration.
    readonly property int modeIdle: 0
    readonly property int modeActive: 1
    readonly property int modeCard: 2

    readonly property real margin: 14
    readonly property bool notch: model.notch
    readonly property bool hasToast: model.toast !== undefined && model.toast !== null
    readonly property bool showsToast: model.mode === modeIdle && model.nudgeVisible && hasToast
    readonly property bool showsNudge: model.mode === modeIdle && model.nudgeVisible && !hasToast
    readonly property bool showsCard: model.mode === modeCard
    // The notch content is framed to the whole panel, except in a measuring instance.
    readonly property bool fillsPanel: notch && !measuring
    // What the content may take across: the panel's width, or the width a measurement proposes.
    readonly property real offeredWidth: Math.max(0, width - 2 * margin)

    implicitWidth: content.implicitWidth + 2 * margin
    implicitHeight: content.implicitHeight + 2 * margin

    Accessible.role: Accessible.Pane
    Accessible.name: model.stateLabel

    // The panel is being dragged: the edge shift is ignored.
    readonly property real shiftX: model.moving ? 0 : model.edgeShift.width
    readonly property real shiftY: model.moving ? 0 : model.edgeShift.height

    // Surface radius of the floating layout, by what it shows.
    readonly property real floatingRadius: {
        if (model.mode === modeActive) return 9
        if (showsCard || showsToast) return 14
        if (showsNudge) return 12
        return model.moving ? 4 : 3
    }

    palette.window: "black"
    palette.windowText: "white"
    palette.text: "white"
    palette.base: "black"

    HoverHandler {
        // Notch hover comes from pointer tracking, not from here.
        onHoveredChanged: if (!root.model.notch) root.model.hover(hovered)
    }

    Item {
        id: content
        objectName: "overlayContent"

        implicitWidth: root.notch ? notchSurface.implicitWidth : floatingSurface.implicitWidth
        implicitHeight: root.notch ? notchSurface.implicitHeight : floatingSurface.implicitHeight
        width: root.measuring || (!root.notch && root.width <= 0) ? implicitWidth : root.width - 2 * root.margin
        height: root.measuring || (!root.notch && root.height <= 0) ? implicitHeight : root.height - 2 * root.margin
        x: root.margin + root.shiftX
        y: root.margin + root.shiftY

        // Notch layout: a black shape of the controller's size hanging from the top.
        Rectangle {
            id: notchSurface
            objectName: "notchSurface"
            visible: root.notch
            color: "black"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property bool sized: root.model.shapeSize.width > 0 && !root.measuring
            readonly property real topInset: root.model.notchScreen.notchWidth > 0 ? root.model.notchScreen.topHeight - 6 : 0
            readonly property real sideInset: root.model.notchScreen.notchWidth > 0 ? 9 : 0
            implicitWidth: texts.implicitWidth + 2 * sideInset
            implicitHeight: texts.implicitHeight + topInset
            width: sized ? root.model.shapeSize.width : implicitWidth
            height: sized ? root.model.shapeSize.height : implicitHeight
            radius: 0
            clip: true

        }

        // One block of texts, inside whichever surface shows.
        OverlayTexts {
            id: texts
            overlay: root
            parent: root.notch ? notchSurface : floatingSurface
            x: root.notch ? notchSurface.sideInset : 0
            y: root.notch ? notchSurface.topInset : 0
            maximumWidth: root.notch ? Math.max(0, root.offeredWidth - 2 * notchSurface.sideInset)
                                     : root.showsCard ? 420 : root.offeredWidth
        }

        // Floating layout: a dark rounded surface as large as the panel less its margin.
        Rectangle {
            id: floatingSurface
            objectName: "floatingSurface"
            visible: !root.notch
            anchors.fill: parent
            radius: root.floatingRadius
            color: Qt.rgba(0.16, 0.16, 0.17, root.model.style.blur)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.3)
            implicitWidth: root.showsCard ? 420 : texts.implicitWidth
            implicitHeight: texts.implicitHeight

            // The style's black tint over the glass.
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Qt.rgba(0, 0, 0, root.model.style.opacity)
            }
        }
    }

    // The texts of the card, the toast and the nudge, wrapped at the width offered, always plain.
    // Laid out by bindings rather than a positioner, so a measuring instance outside any window
    // has its size at once.
    component OverlayTexts: Item {
        id: block
        required property Item overlay
        property real maximumWidth: 10000
        readonly property var model: overlay.model
        readonly property real horizontalPadding: overlay.showsCard ? 16 : 12
        readonly property real verticalPadding: overlay.showsCard ? 12 : 8
        readonly property real textWidth: Math.max(0, maximumWidth - 2 * horizontalPadding)
        readonly property real spacing: 4
        readonly property bool any: overlay.showsCard || overlay.showsToast || overlay.showsNudge
        readonly property real contentWidth: overlay.showsCard ? transcript.width
            : overlay.showsToast ? Math.max(title.width, subtitle.shownHere ? subtitle.width : 0)
            : overlay.showsNudge ? nudge.width : 0
        readonly property real contentHeight: overlay.showsCard ? transcript.height
            : overlay.showsToast ? title.height + (subtitle.shownHere ? spacing + subtitle.height : 0)
            : overlay.showsNudge ? nudge.height : 0
        implicitWidth: any ? contentWidth + 2 * horizontalPadding : 0
        implicitHeight: any ? contentHeight + 2 * verticalPadding : 0
        width: implicitWidth
        height: implicitHeight
        visible: any

        Text {
            id: transcript
            objectName: "transcriptText"
            x: block.horizontalPadding
            y: block.verticalPadding
            visible: block.overlay.showsCard
            text: block.overlay.showsCard ? block.model.transcript : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, block.textWidth)
            color: "white"
            font.pixelSize: 13
        }
        Text {
            id: title
            objectName: "toastTitleText"
            x: block.horizontalPadding
            y: block.verticalPadding
            visible: block.overlay.showsToast
            text: block.overlay.showsToast ? block.model.toast.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, block.textWidth)
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            id: subtitle
            objectName: "toastSubtitleText"
            readonly property bool shownHere: block.overlay.showsToast && block.model.toast.hasSubtitle
            x: block.horizontalPadding
            y: title.y + title.height + block.spacing
            visible: shownHere
            text: shownHere ? block.model.toast.subtitle : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, block.textWidth)
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 12
        }
        Text {
            id: nudge
            objectName: "nudgeText"
            x: block.horizontalPadding
            y: block.verticalPadding
            visible: block.overlay.showsNudge
            text: block.overlay.showsNudge ? block.model.nudgeText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, block.textWidth)
            color: "white"
            font.pixelSize: 13
        }
    }
}
