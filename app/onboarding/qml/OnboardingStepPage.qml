import QtQuick
import Velmar.Design as Design
import "." as Onboarding

// The text block every step shares: eyebrow, title, text and, under them, the step's content.
Column {
    id: root
    property string eyebrow
    property string title
    property string text
    property Component content
    // The step the content belongs to.
    property int contentStep

    spacing: 14

    Text {
        objectName: "onboardingEyebrow"
        text: root.eyebrow.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 1.4
        color: Onboarding.OnboardingColors.onboardingAccent
    }
    Text {
        objectName: "onboardingTitle"
        width: root.width
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 32
        font.weight: Font.Bold
        font.letterSpacing: -0.7
    }
    Text {
        objectName: "onboardingText"
        width: Math.min(root.width, 380)
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        lineHeightMode: Text.FixedHeight
        lineHeight: Math.ceil(fontInfo.pixelSize * 1.2) + 3
        font.pixelSize: 15
        color: Design.Palette.muted
    }
    Item {
        width: root.width
        height: contentLoader.height + 4
        Loader {
            id: contentLoader
            objectName: "onboardingStepContent"
            y: 4
            width: root.width
            sourceComponent: root.content
        }
    }
}
