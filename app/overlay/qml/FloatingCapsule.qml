import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "floatingCapsule"
    property QtObject model
    implicitWidth: model && model.vertical ? 30 : 144
    implicitHeight: model && model.vertical ? 144 : 30
}
