import QtQuick

// Placeholder until its area lands: the interface other views build against.
Item {
    objectName: "processingBars"
    property real meterWidth: 32
    property real meterHeight: 12
    property real amplitude: 0.5
    property color color: "white"
    property int count: 8
    property real bar: 2.2
    property real spacing: 1.9
    implicitWidth: meterWidth
    implicitHeight: meterHeight
}
