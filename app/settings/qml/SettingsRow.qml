import QtQuick
import Velmar.Design as Design

// One line of a settings card: symbol, title with an optional explanation, and a trailing control.
Item {
    id: root
    property string symbol
    property string title
    property string subtitle
    property bool divider: false
    default property alias control: controlSlot.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 18 + 24 + 14 + texts.implicitWidth + 12 + controlSlot.width + 18
    implicitHeight: line.height + (divider ? 1 : 0)

    Item {
        id: line
        width: root.width
        height: Math.max(56, texts.implicitHeight + 20)

        SettingsSymbol {
            x: 18 + (24 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            pointSize: 16
            color: Design.Palette.ink
        }

        Column {
            id: texts
            x: 56
            width: Math.max(0, line.width - 56 - 12 - controlSlot.width - 18)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                visible: root.subtitle !== ""
                text: root.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Design.Palette.muted
            }
        }

        Item {
            id: controlSlot
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Rectangle {
        visible: root.divider
        x: 56
        y: line.height
        width: root.width - 56
        height: 1
        color: Design.Palette.border
    }
}
