import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// The dictation state's indicator in a box: live bars while recording, moving bars while the
// text is being finished, calmer bars and a checkmark after success, a red dot and a short note
// after a failure.
Item {
    id: root
    objectName: "capsuleStatus"

    property QtObject model
    property real boxWidth: 50
    property real boxHeight: 16

    readonly property var status: CapsuleRules.status(model ? model.state : "", boxWidth, boxHeight)
    readonly property int indicator: status.indicator

    implicitHeight: boxHeight

    LiveBars {
        objectName: "statusLiveBars"
        anchors.centerIn: parent
        visible: root.indicator === CapsuleRules.LiveBars
        model: root.model
        meterWidth: root.status.bars.width
        meterHeight: root.status.bars.height
        count: root.status.count
        bar: root.status.barWidth
        spacing: root.status.barSpacing
    }

    // Processing bars, and after success the same bars narrower beside the checkmark.
    Row {
        objectName: "statusBarsRow"
        anchors.centerIn: parent
        visible: root.indicator === CapsuleRules.Processing || root.indicator === CapsuleRules.SuccessMark
        spacing: root.status.spacing

        ProcessingBars {
            objectName: "statusProcessingBars"
            anchors.verticalCenter: parent.verticalCenter
            meterWidth: root.status.bars.width
            meterHeight: root.status.bars.height
            amplitude: root.status.amplitude
            color: OverlayColors.bars
            count: root.status.count
            bar: root.status.barWidth
            spacing: root.status.barSpacing
        }
        Design.DesignSymbol {
            objectName: "statusCheckmark"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.indicator === CapsuleRules.SuccessMark
            name: "checkmark"
            pointSize: 9
            weight: Font.Bold
            color: OverlayColors.successGreen
        }
    }

    // "Nepovedlo se" is wider than the bars it stands in for: the indicator then takes the width
    // its note needs, whole and at its size, and the capsule grows around it.
    readonly property real errorWidth: 5 + status.spacing + errorText.implicitWidth
    implicitWidth: indicator === CapsuleRules.ErrorMark ? Math.max(boxWidth, Math.ceil(errorWidth)) : boxWidth

    Row {
        objectName: "statusErrorRow"
        anchors.centerIn: parent
        visible: root.indicator === CapsuleRules.ErrorMark
        spacing: root.status.spacing

        Rectangle {
            objectName: "statusErrorDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 5
            height: 5
            radius: 2.5
            color: OverlayColors.errorRed
        }
        Text {
            id: errorText
            objectName: "statusErrorText"
            anchors.verticalCenter: parent.verticalCenter
            text: "Nepovedlo se"
            textFormat: Text.PlainText
            // One line, whole: the note is wider than the bars it stands in for.
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            font.pointSize: OverlayDrawing.pointsForPixels(10.5)
            font.weight: Font.Medium
            color: OverlayColors.errorNote
        }
    }
}
