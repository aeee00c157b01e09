import QtQuick 2.15
import ZyrQmlApi 1.0
import "../CommonItems"

// Starts the system setup and the tutorials.
Item {
    id: idRoot

    property Item overlayView: null
    property Item modeSelector: null
    property var welcomeMode: null

    visible: false

    LoggingCategory {
        id: idLog
        name: "zyr.welcome"
    }

    function autostart() {
        if (!settingsSerializer.systemSetupDone) {
            console.info(idLog, "System setup not done yet, starting system setup")
            systemSetup()
        } else if (!settingsSerializer.initialSetupDone) {
            console.info(idLog, "Initial setup not done yet, starting tutorial mode")
            start({ stage: "initialSetup" })
        }
    }

    function systemSetup() {
        overlayView.show(idSystemSetupPage)
    }

    function start(args) {
        var properties = {}
        if (args) {
            for (var key in args)
                properties[key] = args[key]
        }
        properties.view = overlayView
        properties.modeSelector = modeSelector
        properties.previousMainState = mainStatemachine.zyrMainstate
        console.info(idLog, "WelcomeHandler: start", properties.stage)
        if (welcomeMode !== null)
            throw new Error("A tutorial is already running")
        var component = Qt.createComponent(Qt.resolvedUrl("WelcomeMode/WelcomeMode.qml"))
        if (component.status !== Component.Ready)
            throw new Error("Failed to load WelcomeMode.qml: " + component.errorString())
        // Parented to the handler: held only by welcomeMode, the garbage collector could
        // destroy a running tutorial.
        var tutorial = component.createObject(idRoot, properties)
        if (tutorial === null)
            throw new Error("Failed to load WelcomeMode.qml: " + component.errorString())
        welcomeMode = tutorial
        tutorial.finished.connect(_tutorialFinished)
    }

    function _tutorialFinished() {
        console.info(idLog, "WelcomeHandler: Workflow has finished")
        var tutorial = welcomeMode
        welcomeMode = null
        if (tutorial !== null)
            tutorial.destroy()
    }

    function _systemSetupFinished() {
        overlayView.close()
        if (!settingsSerializer.systemSetupDone)
            console.error(idLog, "systemSetupDone must be true after finishing setup")
        autostart()
    }

    OverlayPage {
        id: idSystemSetupPage
        objectName: "systemSetupPage"
        title: "System Setup"
        rightAction: ZyrButton.ButtonType.NONE
        grindingLocked: false

        Loader {
            id: idSystemSetupLoader
            anchors.fill: parent
            active: idSystemSetupPage.inView
            source: "SettingsMode/SystemSetupScreen.qml"
        }
        Connections {
            target: idSystemSetupLoader.item
            ignoreUnknownSignals: true
            function onFinished() { idRoot._systemSetupFinished() }
        }
    }
}
