import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// A tutorial run, created by the welcome handler for one stage: the initial setup, the
// tutorials that follow it and the final page. It restores the carousel and the mode when
// it ends and then announces finished().
Item {
    id: idRoot

    required property string stage
    required property Item view
    required property Item modeSelector
    property int previousMainState: ZyrMainstateEnum.ZYR_CLASSIC_MODE
    property bool returnToSettings: false
    // The demonstrations' pauses and moves are multiplied by this (tests shorten them).
    property real demoTimeScale: 1.0

    readonly property alias initialSetup: idInitialSetup
    readonly property alias modesTutorial: idModesTutorial
    readonly property alias gsaTutorial: idGsaTutorial
    readonly property alias closePrompt: idClosePrompt
    readonly property bool closePromptVisible: idClosePrompt.visible

    property bool _ended: false

    signal finished()

    visible: false

    function executeStage(stage) {
        switch (stage) {
        case "initialSetup":
            view.show(idInitialSetup)
            break
        case "modesTutorial":
            view.show(idInteractionTutorial)
            break
        case "gsaTutorial":
            view.show(idGsaTutorial)
            break
        default:
            throw new Error("Unknown stage " + stage)
        }
    }

    function showClosePrompt() {
        idClosePrompt.parent = view
        idClosePrompt.visible = true
    }

    function hideClosePrompt() {
        idClosePrompt.visible = false
        idClosePrompt.parent = idRoot
    }

    function _closeClicked(event) {
        event.accepted = true
        showClosePrompt()
    }

    function _end() {
        if (_ended)
            return
        _ended = true
        hideClosePrompt()
        _restore()
        finished()
    }

    function _restore() {
        modeSelector.opacity = 1
        modeSelector.blendOutEnabled = true
        modeSelector.allModesEnabled = false
        switch (previousMainState) {
        case ZyrMainstateEnum.ZYR_CLASSIC_MODE:
        case ZyrMainstateEnum.ZYR_TIME_MODE:
        case ZyrMainstateEnum.ZYR_LIBRARY_MODE:
        case ZyrMainstateEnum.ZYR_SETTINGS_MODE:
            mainStatemachine.zyrMainstate = previousMainState
            break
        default:
            mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_CLASSIC_MODE
            break
        }
        if (returnToSettings) {
            mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
            settingsStateMachine.navigateToMenu(SettingsStatemachine.SETTING_INFO)
        } else {
            agsaMotionScheduler.startDelayedAgsa()
        }
    }

    InitialSetup {
        id: idInitialSetup
        onTutorialRequested: idRoot.executeStage("modesTutorial")
        onAboutToFinish: function(event) {
            event.accepted = true
            idRoot.view.reroute(idDonePage)
        }
        onAboutToClose: idRoot._end()
    }

    InteractionTutorial {
        id: idInteractionTutorial
        modeSelector: idRoot.modeSelector
        timeScale: idRoot.demoTimeScale
        onSkipped: idRoot.view.reroute(idModesTutorial)
        onAboutToFinish: function(event) {
            event.accepted = true
            idRoot.view.reroute(idModesTutorial)
        }
        onCloseClicked: function(event) { idRoot._closeClicked(event) }
        onAboutToClose: idRoot._end()
    }

    ModesTutorial {
        id: idModesTutorial
        modeSelector: idRoot.modeSelector
        timeScale: idRoot.demoTimeScale
        onSkipped: idRoot.view.reroute(idGsaTutorial)
        onAboutToFinish: function(event) {
            event.accepted = true
            idRoot.view.reroute(idGsaTutorial)
        }
        onCloseClicked: function(event) { idRoot._closeClicked(event) }
        onAboutToClose: idRoot._end()
    }

    GsaTutorial {
        id: idGsaTutorial
        modeSelector: idRoot.modeSelector
        timeScale: idRoot.demoTimeScale
        onSkipped: idRoot.view.reroute(idDonePage)
        onAboutToFinish: function(event) {
            event.accepted = true
            idRoot.view.reroute(idDonePage)
        }
        onCloseClicked: function(event) { idRoot._closeClicked(event) }
        onAboutToClose: idRoot._end()
    }

    DoneQrCodePage {
        id: idDonePage
        objectName: "tutorialDone"
        onAboutToClose: idRoot._end()
    }

    // Shown over the whole view when the close button is tapped during a tutorial.
    PromptPage {
        id: idClosePrompt
        objectName: "tutorialClosePrompt"
        z: 100
        visible: false
        text: "Do you want to\ncancel the tutorial?"
        cancelLabel: "Yes, Cancel"
        confirmLabel: "No, go on!"
        onCancelClicked: {
            idRoot.hideClosePrompt()
            idRoot.view.close()
        }
        onConfirmClicked: idRoot.hideClosePrompt()
    }

    Component.onCompleted: {
        var known = ["initialSetup", "modesTutorial", "gsaTutorial"]
        if (known.indexOf(stage) < 0) {
            // Nothing runs: let the handler drop this object, without touching the carousel.
            _ended = true
            Qt.callLater(function() { idRoot.finished() })
        }
        executeStage(stage)
    }
}
