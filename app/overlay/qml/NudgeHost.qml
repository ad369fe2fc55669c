import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "nudgeHost"
    property QtObject model
    property bool measuring: false
}
