import QtQuick
import Velmar.Design as Design

// One line of a settings card: symbol, title, optional explanation and a trailing control.
Item {
    id: root
    property string symbol
    property string title
    // "" shows none.
    property string subtitle
    property bool divider
    default property alias control: trailing.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: line.height + (divider ? 1 : 0)

    Item {
        id: line
        width: root.width
        height: Math.max(56, texts.implicitHeight + 20)

        SettingsSymbol {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            name: root.symbol
            pointSize: 15
            color: Design.Palette.ink
        }
        Column {
            id: texts
            x: 56
            width: Math.max(0, trailing.x - 12 - x)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.Medium
                color: "black"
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
            id: trailing
            x: root.width - 18 - width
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
