import QtQuick
import Velmar.Design as Design

// One line of a settings card: a symbol, a title with an optional explanation that wraps, and the
// caller's control at the trailing edge; a line under it when `divider` is set.
Item {
    id: root
    objectName: "settingsRow"
    property string symbol
    property string title
    // Empty: none.
    property string subtitle: ""
    property bool divider: false
    default property alias control: controlHolder.data

    readonly property int inset: 18
    readonly property int spacing: 14
    // The flexible space between the texts and the control, at least this long.
    readonly property int minimumGap: 12

    width: parent ? parent.width : implicitWidth
    implicitWidth: 2 * inset + symbolFrame.width + spacing + texts.implicitWidth + 2 * spacing + minimumGap
                   + controlHolder.implicitWidth
    implicitHeight: line.height + (divider ? separator.height : 0)

    Item {
        id: line
        objectName: "rowLine"
        width: root.width
        height: Math.max(56, texts.height, controlHolder.height, symbolFrame.height)

        Item {
            id: symbolFrame
            objectName: "rowSymbolFrame"
            x: root.inset
            width: 24
            height: rowSymbol.height
            anchors.verticalCenter: parent.verticalCenter
            Design.DesignSymbol {
                id: rowSymbol
                objectName: "rowSymbol"
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.symbol
                pointSize: 17
                color: Design.Palette.ink
            }
        }

        Column {
            id: texts
            objectName: "rowTexts"
            x: symbolFrame.x + symbolFrame.width + root.spacing
            width: Math.max(0, Math.min(implicitTextWidth,
                                        controlHolder.x - 2 * root.spacing - root.minimumGap - x))
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            readonly property real implicitTextWidth: Math.max(titleText.implicitWidth,
                                                               subtitleText.visible ? subtitleText.implicitWidth : 0)

            Text {
                color: Design.Palette.ink
                id: titleText
                objectName: "rowTitle"
                width: texts.width
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                // 13.5 in whole pixels, which Qt Quick fonts take.
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                id: subtitleText
                objectName: "rowSubtitle"
                visible: root.subtitle !== ""
                width: texts.width
                text: root.subtitle
                textFormat: Text.PlainText
                // As many lines as it needs, never cut.
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Design.Palette.muted
            }
        }

        Item {
            id: controlHolder
            objectName: "rowControl"
            x: root.width - root.inset - width
            width: childrenRect.width
            height: childrenRect.height
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        id: separator
        objectName: "rowDivider"
        visible: root.divider
        x: 56
        y: line.height
        width: root.width - x
        height: 1
        color: Design.Palette.border
    }
}
