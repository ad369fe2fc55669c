import QtQuick
import QtQuick.Shapes
import Velmar.Overlay.Native

// A toast's content: the emoji tile, the title over an optional subtitle, then the secondary pill
// (a button of its own) and the primary pill (pressing it is pressing the card). For a normal toast
// the texts take the width left, which puts the pills at the trailing edge; a compact toast keeps
// its natural width. Laid out by bindings, so a measuring instance has its size at once.
Item {
    id: root
    objectName: "toastCard"

    property QtObject model
    property var toast

    readonly property bool hasToast: toast !== undefined && toast !== null
    readonly property bool compact: hasToast && toast.compact
    readonly property bool hasSubtitle: hasToast && toast.hasSubtitle
    readonly property bool hasPrimary: hasToast && toast.hasPrimary
    readonly property bool hasSecondary: hasToast && toast.hasSecondary
    readonly property var sizes: ToastRules.sizes(compact)

    readonly property real spacing: 10
    readonly property real leadingPadding: 8
    readonly property real trailingPadding: ToastRules.trailingPadding(hasPrimary)
    readonly property real verticalPadding: 8

    readonly property real pillsWidth: (hasSecondary ? spacing + secondaryButton.implicitWidth : 0)
                                       + (hasPrimary ? spacing + primaryPill.implicitWidth : 0)
    readonly property real columnX: leadingPadding + sizes.tileSide + spacing
    readonly property real naturalColumnWidth: Math.max(title.implicitWidth, hasSubtitle ? subtitle.implicitWidth : 0)
    readonly property real columnWidth: compact ? naturalColumnWidth
                                                : Math.max(0, width - columnX - pillsWidth - trailingPadding)
    readonly property real columnHeight: title.height + (hasSubtitle ? 1 + subtitle.height : 0)
    readonly property real rowHeight: Math.max(sizes.tileSide, columnHeight,
                                               hasSecondary ? secondaryButton.implicitHeight : 0,
                                               hasPrimary ? primaryPill.implicitHeight : 0)
    // Centres an item of `h` in the row.
    function rowY(h) { return verticalPadding + (rowHeight - h) / 2 }

    implicitWidth: columnX + naturalColumnWidth + pillsWidth + trailingPadding
    implicitHeight: rowHeight + 2 * verticalPadding

    Item {
        id: tile
        objectName: "toastTile"
        x: root.leadingPadding
        y: root.rowY(height)
        width: root.sizes.tileSide
        height: root.sizes.tileSide

        Shape {
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: tile.width; y2: tile.height
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.22) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.10) }
                }
                PathSvg { path: ToastRules.roundedRectPath(0, 0, tile.width, tile.height, root.sizes.tileRadius) }
            }
            // The border, drawn inside the edge.
            ShapePath {
                strokeColor: Qt.rgba(1, 1, 1, 0.22)
                strokeWidth: 0.7
                fillColor: "transparent"
                PathSvg {
                    path: ToastRules.roundedRectPath(0.35, 0.35, tile.width - 0.7, tile.height - 0.7,
                                                     root.sizes.tileRadius - 0.35)
                }
            }
        }

        Text {
            objectName: "toastEmoji"
            anchors.centerIn: parent
            text: root.hasToast ? root.toast.emoji : ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: root.sizes.emojiSize
        }
    }

    Item {
        id: column
        objectName: "toastTexts"
        x: root.columnX
        y: root.rowY(height)
        width: root.columnWidth
        height: root.columnHeight

        Text {
            id: title
            objectName: "toastTitle"
            width: parent.width
            text: root.hasToast ? root.toast.title : ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: root.sizes.titleSize
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: root.sizes.titleLineLimit
            elide: Text.ElideRight
        }

        Text {
            id: subtitle
            objectName: "toastSubtitle"
            visible: root.hasSubtitle
            y: title.height + 1
            width: parent.width
            text: root.hasSubtitle ? root.toast.subtitle : ""
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.62)
            font.pixelSize: 11
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }
    }

    PlainButton {
        id: secondaryButton
        objectName: "toastSecondaryButton"
        visible: root.hasSecondary
        x: root.columnX + root.columnWidth + root.spacing
        y: root.rowY(height)
        accessibleName: secondaryPill.text
        onClicked: if (root.model) root.model.toastSecondary()

        ToastPill {
            id: secondaryPill
            objectName: "toastSecondaryPill"
            text: root.hasSecondary ? root.toast.secondary : ""
            filled: false
            buttonHovered: secondaryButton.hovered
        }
    }

    ToastPill {
        id: primaryPill
        objectName: "toastPrimaryPill"
        visible: root.hasPrimary
        x: root.columnX + root.columnWidth + (root.hasSecondary ? root.spacing + secondaryButton.width : 0) + root.spacing
        y: root.rowY(height)
        text: root.hasPrimary ? root.toast.primary : ""
        filled: true
    }
}
