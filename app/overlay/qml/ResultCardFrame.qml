import QtQuick

// The result card's rows, framed: 16 left and right, 12 above and below, 420 across.
Item {
    id: root
    objectName: "resultCardFrame"

    property QtObject model

    implicitWidth: 420
    implicitHeight: card.implicitHeight + 24

    ResultCard {
        id: card
        objectName: "resultCard"
        model: root.model
        x: 16
        y: 12
        width: 388
        height: implicitHeight
    }
}
