import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The little printer of the receipt tab: a dark green face with the owner's controls and a slot,
// and the paper coming out of the slot in pushes that pause at its dashed rules.
// Interface (kept stable):
//   animate:    bool - print with motion when this printer comes on screen
//   controls:   Item - drawn on the printer face, centred, 8 below its top; the face grows to
//               hold them above the slot
//   paper:      Item - the paper (a ReceiptPaper); its height and its `stops` are read
//   controller: the AppController whose scheduler times the pushes (optional: without one the
//               main event loop's timers do)
//   reduceMotion: shows the paper whole at once, like animate false
// To print again, replace the printer by a fresh instance.
Item {
    id: root
    objectName: "receiptPrinter"
    property bool animate: false
    property Item controls: null
    property Item paper: null
    property var controller: null
    property bool reduceMotion: DesignSettings.reduceMotion

    // How much of the paper has come out: 0 none, 1 all.
    property real progress: 0
    readonly property real paperHeight: paper ? paper.height : 0
    readonly property var stops: paper && paper.stops !== undefined ? paper.stops : []

    // The body is 372 × 40 with the slot 33 below its top, or larger where the controls need it:
    // they sit inside the body, 8 below its top and at least 12 in from its sides, and the slot
    // stays clear below them.
    readonly property real controlsWidth: controls ? controls.width : 0
    readonly property real controlsHeight: controls ? controls.height : 0
    readonly property real bodyWidth: Math.max(372, controlsWidth + 24)
    readonly property real slotTop: Math.max(33, 8 + controlsHeight + 1)
    readonly property real bodyHeight: slotTop + 7
    // The slot reaches 2 below the body.
    readonly property real faceHeight: bodyHeight + 2
    implicitWidth: Math.max(bodyWidth, paper ? paper.width : 0)
    // The paper's top is pulled 6 up under the face, behind the slot.
    implicitHeight: faceHeight - 6 + paperHeight

    onControlsChanged: if (controls) controls.parent = controlsHolder
    onPaperChanged: if (paper) paper.parent = paperHolder

    ReceiptPrintSequence {
        id: sequence
        controller: root.controller ? root.controller : null
        paperHeight: root.paperHeight
        stops: root.stops
        onPushed: target => {
            push.stop();
            push.to = target;
            push.start();
        }
        onShownWhole: {
            push.stop();
            root.progress = 1;
        }
    }

    NumberAnimation {
        id: push
        target: root
        property: "progress"
        duration: 750
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.35, 0, 0.15, 1, 1, 1]
    }

    Component.onCompleted: {
        if (controls) controls.parent = controlsHolder;
        if (paper) paper.parent = paperHolder;
        if (!animate || reduceMotion) root.progress = 1;
        else sequence.start();
    }

    // The paper, clipped at its own top edge so what is still inside the printer is hidden; the
    // clip reaches 32 below its foot to keep its shadow.
    Item {
        id: paperClip
        objectName: "receiptPrinterPaperClip"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.faceHeight - 6
        width: root.paper ? root.paper.width : 0
        height: root.paperHeight + 32
        clip: true
        opacity: root.paperHeight > 0 ? 1 : 0

        Item {
            id: paperHolder
            objectName: "receiptPrinterPaper"
            y: -(1 - root.progress) * root.paperHeight
            width: parent.width
            height: root.paperHeight

            SoftShadowItem {
                objectName: "receiptPaperShadow"
                anchors.fill: parent
                anchors.margins: -40
                z: -1
                color: Qt.rgba(0, 0, 0, 0.12)
                radius: 18
                offsetY: 14
            }
        }
    }

    Item {
        id: face
        objectName: "receiptPrinterFace"
        z: 2
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.bodyWidth
        height: root.faceHeight

        SoftShadowItem {
            anchors.fill: body
            anchors.margins: -40
            color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.3)
            radius: 10
            offsetY: 6
            cornerRadius: 14
        }
        Rectangle {
            id: body
            objectName: "receiptPrinterBody"
            width: root.bodyWidth
            height: root.bodyHeight
            radius: 14
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0.30, 0.42, 0.37, 1) }
                GradientStop { position: 1 / 3; color: Qt.rgba(0.17, 0.29, 0.24, 1) }
                GradientStop { position: 2 / 3; color: Design.Palette.ink }
                GradientStop { position: 1; color: Qt.rgba(0.05, 0.11, 0.09, 1) }
            }
        }
        Rectangle {
            objectName: "receiptPrinterHighlight"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 4
            width: root.bodyWidth - 52
            height: 4
            radius: 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.5) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
        Item {
            id: controlsHolder
            objectName: "receiptPrinterControls"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: root.controls ? root.controls.width : 0
            height: root.controls ? root.controls.height : 0
        }
        Rectangle {
            objectName: "receiptPrinterSlot"
            anchors.horizontalCenter: parent.horizontalCenter
            y: root.slotTop
            width: root.bodyWidth - 42
            height: 9
            radius: 2
            color: Qt.rgba(0.04, 0.07, 0.05, 1)
        }
    }
}
