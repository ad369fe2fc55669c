import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "glassBackground"
    property real radius: 0
    property real blur: 1
}
