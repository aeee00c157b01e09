import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// The grinding modes: each explained, then shown live for the user to try.
OverlayWorkflow {
    id: idWorkflow

    property Item modeSelector: null
    property real timeScale: 1.0

    signal skipped()

    objectName: "TutorialMode_ModesTutorial"

    ModeDescriptionPage {
        objectName: "modesIntro"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_CLASSIC_MODE
        modeIndicatorVisible: false
        titleText: "Grinding Modes"
        text: "Learn about the Qo Sivra\ngrinding modes"
        skipButton: true
        onSkipClicked: idWorkflow.skipped()
    }
    ModeDescriptionPage {
        objectName: "modesClassic"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_CLASSIC_MODE
        titleText: "Classic Mode"
        text: "Grind with manual\nstart-stop"
        showMeButton: true
    }
    ModeDemoPage {
        objectName: "modesClassicDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_CLASSIC_MODE
        timeScale: idWorkflow.timeScale
    }
    ModeDescriptionPage {
        objectName: "modesTime"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_TIME_MODE
        titleText: "Grind-by-time Mode"
        text: "Grind with your stored\ndosage time"
        showMeButton: true
    }
    ModeDemoPage {
        objectName: "modesTimeDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_TIME_MODE
        timeScale: idWorkflow.timeScale
    }
    ModeDescriptionPage {
        objectName: "modesLibrary"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_LIBRARY_MODE
        titleText: "Library Mode"
        text: "Grind with your stored\nrecipe settings"
        showMeButton: true
    }
    ModeDemoPage {
        objectName: "modesLibraryDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_LIBRARY_MODE
        timeScale: idWorkflow.timeScale
    }
}
