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

    readonly property real naturalColumnWidth: Math.max(title.implicitWidth, hasSubtitle ? subtitle.implicitWidth : 0)
    readonly property real columnHeight: title.height + (hasSubtitle ? 1 + subtitle.height : 0)
    readonly property var secondarySize: hasSecondary ? Qt.size(secondaryButton.implicitWidth, secondaryButton.implicitHeight) : null
    readonly property var primarySize: hasPrimary ? Qt.size(primaryPill.implicitWidth, primaryPill.implicitHeight) : null
    // Its own width first, free of the width it is given; then across at that width; then down, as
    // the column's height follows from the width it gets.
    readonly property var natural: ToastRules.rowLayout(0, compact, Qt.size(naturalColumnWidth, 0),
                                                        secondarySize, primarySize)
    // Where the title is whole only across the full width (two pills leave little room beside
    // them), the pills go under the texts.
    readonly property var besidePills: ToastRules.rowLayout(width, compact, Qt.size(naturalColumnWidth, 0),
                                                            secondarySize, primarySize)
    readonly property var underTexts: ToastRules.rowLayout(width, compact, Qt.size(naturalColumnWidth, 0),
                                                           secondarySize, primarySize, true)
    readonly property bool pillsBelow: !compact && (hasPrimary || hasSecondary) && width > 0
                                       && !wholeIn(besideProbe) && wholeIn(acrossProbe)
    function wholeIn(probe) { return !probe.truncated && probe.contentWidth <= probe.width + 0.5 }
    readonly property var across: ToastRules.rowLayout(width, compact, Qt.size(naturalColumnWidth, 0),
                                                       secondarySize, primarySize, pillsBelow)
    readonly property var row: ToastRules.rowLayout(width, compact, Qt.size(naturalColumnWidth, columnHeight),
                                                    secondarySize, primarySize, pillsBelow)

    implicitWidth: natural.naturalWidth
    implicitHeight: row.naturalHeight

    Item {
        id: tile
        objectName: "toastTile"
        x: root.row.tileX
        y: root.row.tileY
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
                    GradientStop { position: 0; color: OverlayColors.tileTop }
                    GradientStop { position: 1; color: OverlayColors.tileBottom }
                }
                PathSvg { path: ToastRules.roundedRectPath(0, 0, tile.width, tile.height, root.sizes.tileRadius) }
            }
            // The border, drawn inside the edge.
            ShapePath {
                strokeColor: OverlayColors.tileBorder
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
            color: OverlayColors.content
            font.pixelSize: root.sizes.emojiSize
        }
    }

    // The title laid out beside the pills and across the full width, breaking only between words.
    component TitleProbe: Text {
        visible: false
        text: title.text
        textFormat: Text.PlainText
        font.pixelSize: root.sizes.titleSize
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
        maximumLineCount: root.sizes.titleLineLimit
    }
    TitleProbe { id: besideProbe; width: root.besidePills.columnWidth }
    TitleProbe { id: acrossProbe; width: root.underTexts.columnWidth }

    Item {
        id: column
        objectName: "toastTexts"
        x: root.across.columnX
        y: root.row.columnY
        width: root.across.columnWidth
        height: root.columnHeight

        Text {
            id: title
            objectName: "toastTitle"
            width: parent.width
            text: root.hasToast ? root.toast.title : ""
            textFormat: Text.PlainText
            color: OverlayColors.content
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
            color: OverlayColors.secondaryText
            font.pixelSize: 11
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }
    }

    PlainButton {
        id: secondaryButton
        objectName: "toastSecondaryButton"
        visible: root.hasSecondary
        x: root.across.secondaryX
        y: root.row.secondaryY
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
        x: root.across.primaryX
        y: root.row.primaryY
        text: root.hasPrimary ? root.toast.primary : ""
        filled: true
    }
}
