import QtQuick
import QtQuick.Controls.Basic

// An item of a row's action menu; a destructive one is drawn in the system red.
MenuItem {
    id: root
    property bool destructive: false
    contentItem: Text {
        leftPadding: root.indicator ? root.indicator.width + root.spacing : 0
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.destructive ? "#ff3b30" : root.palette.windowText
        opacity: root.enabled ? 1 : 0.4
        verticalAlignment: Text.AlignVCenter
    }
}
