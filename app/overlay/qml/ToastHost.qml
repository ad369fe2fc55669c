import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "toastHost"
    property QtObject model
    property var toast
    property bool measuring: false
}
