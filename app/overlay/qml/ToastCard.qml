import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "toastCard"
    property QtObject model
    property var toast
}
