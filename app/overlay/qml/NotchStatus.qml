import QtQuick
import Velmar.Design as Design
import QtQuick.Controls
import Velmar.Overlay.Native

// The right ear's state: level bars, processing bars, a checkmark or an error dot, and in
// hands-free dictation the button that finishes it.
Item {
    id: root
    objectName: "notchStatus"

    property QtObject model

    readonly property string dictationState: model ? model.state : "idle"
    readonly property string mark: OverlayViewRules.stateMark(dictationState)
    readonly property bool finishShown: OverlayViewRules.finishButtonShown(model ? model.handsFree : false, dictationState)
    readonly property real spacing: 6

    implicitWidth: markItem.implicitWidth + (finishShown ? spacing + finish.implicitWidth : 0)
    implicitHeight: Math.max(markItem.implicitHeight, finishShown ? finish.implicitHeight : 0)

    Loader {
        id: markItem
        objectName: "notchStateMark"
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.mark === "liveBars" ? liveBars
                       : root.mark === "checkmark" ? checkmark
                       : root.mark === "errorDot" ? errorDot : processingBars
    }

    PlainButton {
        id: finish
        objectName: "finishButton"
        visible: root.finishShown
        x: markItem.implicitWidth + root.spacing
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        circular: true
        helpText: "Dokončit diktování"
        accessibleName: "Dokončit diktování"
        onClicked: if (root.model) root.model.dictateClick()

        Rectangle {
            objectName: "finishButtonFace"
            width: 16
            height: 16
            radius: 8
            color: OverlayColors.raisedFill
            Rectangle {
                objectName: "finishButtonSquare"
                anchors.centerIn: parent
                width: 6
                height: 6
                radius: 1.4
                color: OverlayColors.content
            }
        }
    }

    Component {
        id: liveBars
        LiveBars {
            objectName: "notchLiveBars"
            model: root.model
            meterWidth: 32
            meterHeight: 12
            count: 8
            bar: 2.2
            spacing: 1.9
        }
    }
    Component {
        id: processingBars
        ProcessingBars {
            objectName: "notchProcessingBars"
            meterWidth: 32
            meterHeight: 12
            amplitude: 0.5
            color: OverlayColors.notchBars
            count: 8
            bar: 2.2
            spacing: 1.9
        }
    }
    Component {
        id: checkmark
        Design.DesignSymbol {
            objectName: "notchCheckmark"
            name: "checkmark"
            pointSize: 11.5
            weight: Font.Bold
            color: OverlayColors.successGreen
        }
    }
    Component {
        id: errorDot
        Rectangle {
            objectName: "notchErrorDot"
            readonly property string helpText: "Nepovedlo se"
            implicitWidth: 5
            implicitHeight: 5
            radius: 2.5
            color: OverlayColors.errorRed
            ToolTip.text: helpText
            ToolTip.visible: dotHover.hovered
            ToolTip.delay: 700
            HoverHandler { id: dotHover }
        }
    }
}
