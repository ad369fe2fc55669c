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

    implicitWidth: boxWidth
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
            color: Qt.rgba(1, 1, 1, 0.9)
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

    // The bundled font sets "Nepovedlo se" wider than the system font the sizes were made for:
    // centred it would run into the logo. So the note starts at most 4 pt before the box, may run
    // 20 pt past it (inside the capsule's padding), and its type shrinks to fit what is left.
    readonly property real errorLead: 4
    readonly property real errorSpill: 20
    TextMetrics {
        id: errorMetrics
        text: errorText.text
        font.pointSize: OverlayDrawing.pointsForPixels(10.5)
        font.weight: Font.Medium
    }

    Row {
        objectName: "statusErrorRow"
        x: Math.max(-root.errorLead, (root.width - width) / 2)
        anchors.verticalCenter: parent.verticalCenter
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
            width: Math.min(errorMetrics.advanceWidth,
                            root.width + root.errorLead + root.errorSpill - 5 - parent.spacing)
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: OverlayDrawing.pointsForPixels(8)
            text: "Nepovedlo se"
            textFormat: Text.PlainText
            // One line, whole: the note is wider than the bars it stands in for.
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            font.pointSize: OverlayDrawing.pointsForPixels(10.5)
            font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.8)
        }
    }
}
