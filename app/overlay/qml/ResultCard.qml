import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "resultCard"
    property QtObject model
    implicitWidth: 388
}
