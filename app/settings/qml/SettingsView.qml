import QtQuick
import Velmar.Design as Design
import Velmar.Settings.Native

// One section of settings for a controller: "advanced" (the transcription connection, in a
// white card), "styles" (the styles and rules editor, in a white card) or "aiConnection" (the
// language-model connection; the caller gives it its card). The container holds the view state
// the sections share and disables the styles and AI sections while a dictation runs.
Item {
    id: root
    objectName: "settingsView"
    property string section: "advanced"
    required property var controller

    implicitWidth: 640
    implicitHeight: stack.implicitHeight

    SettingsContentModel {
        id: contentModel
        objectName: "settingsContent"
        section: root.section
        controller: root.controller
    }

    Column {
        id: stack
        width: root.width
        spacing: 24

        Design.TavrinCard {
            objectName: "advancedCard"
            visible: root.section === "advanced"
            width: parent.width
            tint: "white"

            Loader {
                width: parent.width
                active: root.section === "advanced"
                sourceComponent: TranscriptionConnectionSection {
                    width: parent ? parent.width : 0
                    content: contentModel
                }
            }
        }

        Design.TavrinCard {
            objectName: "stylesCard"
            visible: root.section === "styles"
            width: parent.width
            tint: "white"

            Column {
                width: parent.width
                spacing: 11
                enabled: !contentModel.busy

                SectionLoader { name: "styles" }
            }
        }

        Column {
            objectName: "aiConnectionStack"
            visible: root.section === "aiConnection"
            width: parent.width
            spacing: 11
            enabled: !contentModel.busy

            SectionLoader { name: "aiConnection" }
        }
    }

    // A section that comes as a file of its own, loaded while it is the one shown and the
    // module has its file.
    component SectionLoader: Loader {
        property string name
        objectName: name + "Loader"
        width: parent ? parent.width : 0
        active: root.section === name
        function reload() {
            const file = contentModel.sectionFile(name)
            if (active && file.toString().length > 0)
                setSource(file, { controller: root.controller })
        }
        Component.onCompleted: reload()
        onActiveChanged: reload()
    }
}
