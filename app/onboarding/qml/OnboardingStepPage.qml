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
    Design.PageHeading {
        id: heading
        width: root.width
        spacing: root.spacing
        wraps: true
        title: root.title
        subtitle: root.text
        titleSize: 32
        titleWeight: Font.Bold
        titleTracking: -0.7
        subtitleSize: 15
        subtitleWidth: Math.min(root.width, 380)
        subtitleLineHeight: Math.ceil(15 * 1.2) + 3
        titleObjectName: "onboardingTitle"
        subtitleObjectName: "onboardingText"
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
