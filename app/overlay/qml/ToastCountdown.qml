import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "toastCountdown"
    property var end
    property real frozen: 1
    property real life: 6
}
