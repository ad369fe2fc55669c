import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// The line under the receipt about the week's AI summary: the offer to switch it on, the note
// that it is being written, a failure with a retry, or the words the week still needs. The
// receipt model decides which; the panel only draws it and starts the two actions.
Item {
    id: root
    objectName: "weeklySummaryPanel"
    // The tab's WeeklyReceiptModel.
    required property var model
    property bool reduceMotion: DesignSettings.reduceMotion
    readonly property string kind: model ? model.panel.kind : "none"

    implicitWidth: 460
    implicitHeight: kind === "offer" ? offer.implicitHeight : (kind === "none" ? 0 : line.implicitHeight)
    visible: kind !== "none"

    Column {
        id: offer
        objectName: "summaryOffer"
        visible: root.kind === "offer"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Text {
            objectName: "summaryOfferText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(460, root.width)
            text: root.kind === "offer" ? root.model.panel.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: Design.Palette.muted
        }
        Design.TavrinButton {
            objectName: "summaryOfferButton"
            anchors.horizontalCenter: parent.horizontalCenter
            primary: false
            text: root.kind === "offer" ? root.model.panel.buttonTitle : ""
            enabled: !root.model.scopeBusy
            onClicked: root.model.enableSummary()
        }
    }

    Row {
        id: line
        objectName: "summaryLine"
        visible: root.kind === "writing" || root.kind === "failure" || root.kind === "threshold"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        // A small circular progress indicator while the summary is written.
        Item {
            objectName: "summaryProgress"
            visible: root.kind === "writing"
            width: 14
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            Canvas {
                id: arc
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.lineWidth = 2;
                    ctx.lineCap = "round";
                    ctx.strokeStyle = Qt.rgba(0, 0, 0, 0.15);
                    ctx.beginPath();
                    ctx.arc(7, 7, 5.5, 0, 2 * Math.PI);
                    ctx.stroke();
                    ctx.strokeStyle = Design.Palette.muted;
                    ctx.beginPath();
                    ctx.arc(7, 7, 5.5, -Math.PI / 2, Math.PI / 3);
                    ctx.stroke();
                }
                RotationAnimator on rotation {
                    running: arc.visible && root.kind === "writing" && !root.reduceMotion
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
        }
        Text {
            objectName: "summaryLineText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.model ? root.model.panel.text : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Design.Palette.muted
        }
        // The link-styled retry of a failed summary.
        Text {
            id: retry
            objectName: "summaryRetry"
            visible: root.kind === "failure"
            anchors.verticalCenter: parent.verticalCenter
            text: root.kind === "failure" ? root.model.panel.buttonTitle : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Design.Palette.accent
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.onPressAction: root.model.retrySummary()
            // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                           && event.key !== Qt.Key_Enter))
                    return
                event.accepted = true
                root.model.retrySummary()
            }
            Design.FocusRing {}
            MouseArea {
                id: retryMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.model.retrySummary()
            }
            HandCursor { hovering: retryMouse.containsMouse }
        }
    }
}
