import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "toastPill"
    property string text
    property bool filled: false
}
