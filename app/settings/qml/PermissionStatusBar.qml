import QtQuick

// The permission card at the top of the dictation pane. Draws nothing yet: the card itself
// replaces this file.
Item {
    id: root
    property var controller
    property string hotkeyTitle
    width: parent ? parent.width : implicitWidth
    implicitHeight: 0
}
