import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Insights.Native

// The time-saved card's ring: a white disc, a grey track and a green arc that shows the share of
// the typing time that dictation took (the smaller, the more was saved), and the saved time in
// its centre. No state and no animation.
Item {
    id: root
    property real savedMinutes: 0
    property real typingMinutes: 0
    property real dictationMinutes: 0
    property bool hasData: false

    // How far round the circle the track and the green arc reach.
    readonly property real track: hasData ? 0.82 : 0.18
    readonly property real progress: InsightsRules.ringProgress(hasData, typingMinutes, dictationMinutes)
    readonly property string value: hasData ? InsightsRules.shortDurationText(savedMinutes) : "0 min"

    implicitWidth: 184
    implicitHeight: 184

    Accessible.role: Accessible.Graphic
    Accessible.name: InsightsRules.timeSavedAccessibleLabel(hasData, savedMinutes)

    SoftShadowItem {
        anchors.fill: parent
        anchors.margins: -48
        cornerRadius: width / 2
        color: Qt.rgba(Design.Palette.ink.r, Design.Palette.ink.g, Design.Palette.ink.b, 0.08)
        radius: 24
        offsetY: 12
    }

    Rectangle {
        objectName: "timeSavedDisc"
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.78)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.8)
    }

    Canvas {
        id: rings
        objectName: "timeSavedRing"
        anchors.fill: parent
        // The arcs' line is centred on the circle inset by 18.
        readonly property real inset: 18
        readonly property real lineWidth: 13

        function arc(ctx, fraction) {
            const radius = Math.min(width, height) / 2 - inset
            const start = -92 * Math.PI / 180
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, radius, start, start + fraction * 2 * Math.PI, false)
            ctx.stroke()
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = lineWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(Design.Palette.border.r, Design.Palette.border.g, Design.Palette.border.b, 0.9)
            arc(ctx, root.track)
            if (root.progress > 0) {
                const gradient = ctx.createLinearGradient(inset, inset, width - inset, height - inset)
                gradient.addColorStop(0, Design.Palette.accent)
                gradient.addColorStop(1, Design.Palette.ink)
                ctx.strokeStyle = gradient
                arc(ctx, root.progress)
            }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    onTrackChanged: rings.requestPaint()
    onProgressChanged: rings.requestPaint()

    Column {
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 42
            height: 42
            radius: 21
            color: Design.Palette.mint

            Design.DesignSymbol {
                objectName: "timeSavedIcon"
                anchors.centerIn: parent
                name: root.hasData ? "bolt.fill" : "mic.fill"
                pointSize: 19
                weight: Font.DemiBold
                color: Design.Palette.ink
            }
        }

        Text {
            objectName: "timeSavedRingValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: 26
            font.weight: Font.DemiBold
            font.letterSpacing: -0.8
            color: Qt.rgba(0, 0, 0, 0.85)
        }

        Text {
            objectName: "timeSavedRingCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.hasData ? "zpět" : "čeká"
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Design.Palette.muted
        }
    }
}
