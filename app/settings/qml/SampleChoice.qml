import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// A compact segmented choice whose segments show what each option writes. A light lens lies
// behind the chosen segment; after a click here it slides to the new one (at once with reduce
// motion). The caller writes the choice in onChosen; `selection` only follows it.
Item {
    id: root
    objectName: "sampleChoice"
    // [{ id, sample }] in display order.
    property var options: []
    // The id of the chosen option; one that matches no option selects nothing.
    property var selection
    property bool reduceMotion: DesignSettings.reduceMotion
    signal chosen(var id)

    readonly property int selectedIndex: {
        const list = root.options || []
        for (let i = 0; i < list.length; ++i)
            if (list[i].id === root.selection) return i
        return -1
    }
    // Set by a click that moves the choice, for as long as the lens travels: a change from
    // elsewhere moves the lens at once.
    property bool sliding: false

    implicitWidth: segments.implicitWidth + 6
    implicitHeight: segments.implicitHeight + 6

    Rectangle {
        objectName: "sampleChoiceBackground"
        anchors.fill: parent
        radius: 10
        color: Design.Palette.mist
    }

    Item {
        id: lens
        objectName: "sampleChoiceLens"
        readonly property Item target: root.selectedIndex >= 0 && root.selectedIndex < repeater.count
                                       ? repeater.itemAt(root.selectedIndex) : null
        // Where the chosen segment lies; the lens goes there at once or, while sliding, by the spring.
        readonly property real targetX: target ? segments.x + target.x : 0
        readonly property real targetWidth: target ? target.width : 0
        visible: target !== null
        y: target ? segments.y + target.y : 0
        height: target ? target.height : 0
        onTargetXChanged: root.placeLens()
        onTargetWidthChanged: root.placeLens()

        SoftShadowItem {
            anchors.fill: parent
            anchors.margins: -8
            cornerRadius: 8
            color: Qt.rgba(0, 0, 0, 0.08)
            radius: 3
            offsetY: 1
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "white"
        }
    }

    // The spring of the lens (response 0.42 s, damping 0.66): a slight overshoot.
    ParallelAnimation {
        id: slide
        NumberAnimation { id: slideX; target: lens; property: "x"; duration: 420; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
        NumberAnimation { id: slideWidth; target: lens; property: "width"; duration: 420; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
        onFinished: root.sliding = false
    }

    function placeLens() {
        if (root.sliding) {
            // The layout may move the target again while the lens travels: it follows from where it is.
            slideX.to = lens.targetX
            slideWidth.to = lens.targetWidth
            slide.restart()
        } else {
            slide.stop()
            lens.x = lens.targetX
            lens.width = lens.targetWidth
        }
    }

    Component.onCompleted: placeLens()

    Row {
        id: segments
        x: 3
        y: 3
        spacing: 2

        Repeater {
            id: repeater
            model: root.options
            delegate: Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: index === root.selectedIndex
                objectName: "sampleSegment_" + modelData.id
                implicitWidth: label.implicitWidth + 24
                implicitHeight: label.implicitHeight + 12

                Accessible.role: Accessible.Button
                Accessible.name: modelData.sample
                Accessible.selected: selected
                Accessible.onPressAction: if (root.enabled) segment.choose()
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    if (root.enabled) segment.choose()
                }
                Design.FocusRing {}

                function choose() {
                    const id = modelData.id
                    if (!root.reduceMotion && root.selectedIndex >= 0 && id !== root.selection)
                        root.sliding = true
                    root.chosen(id)
                    // Nobody took the choice: nothing to slide to.
                    if (root.selection !== id && !slide.running) root.sliding = false
                }

                Text {
                    id: label
                    objectName: "sampleLabel_" + segment.modelData.id
                    anchors.centerIn: parent
                    text: segment.modelData.sample
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: Design.Palette.ink
                }

                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: segment.choose()
                }

                HandCursor {
                    hovering: mouse.containsMouse
                }
            }
        }
    }
}
