import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "learnedChips"
    property var items: []
    signal remove(int index)
}
