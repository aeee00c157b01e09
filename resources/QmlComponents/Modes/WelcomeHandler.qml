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
        var component = _tutorialComponent()
        var tutorial = component.createObject(idRoot, _tutorialProperties(args))
        if (tutorial === null)
            throw new Error("Failed to load WelcomeMode.qml: " + component.errorString())
        _adopt(tutorial)
    }

    // The tutorial made a few objects at a time between frames: made at once, its pages
    // held the screen still for a third of a second. What shows stays until it is ready.
    property var _incubator: null
    function _startInBackground(args) {
        if (_incubator !== null)
            return
        var component = _tutorialComponent()
        var incubator = component.incubateObject(idRoot, _tutorialProperties(args), Qt.Asynchronous)
        if (incubator === null)
            throw new Error("Failed to load WelcomeMode.qml: " + component.errorString())
        var adopt = function() {
            // A shell that went meanwhile takes no tutorial.
            if (!idRoot) {
                if (incubator.object)
                    incubator.object.destroy()
                return
            }
            idRoot._incubator = null
            if (incubator.status !== Component.Ready)
                throw new Error("Failed to load WelcomeMode.qml: " + component.errorString())
            idRoot._adopt(incubator.object)
        }
        if (incubator.status !== Component.Loading) {
            adopt()
            return
        }
        _incubator = incubator
        incubator.onStatusChanged = function(status) {
            if (status !== Component.Loading)
                adopt()
        }
    }

    function _tutorialProperties(args) {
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
        return properties
    }

    function _tutorialComponent() {
        var component = Qt.createComponent(Qt.resolvedUrl("WelcomeMode/WelcomeMode.qml"))
        if (component.status !== Component.Ready)
            throw new Error("Failed to load WelcomeMode.qml: " + component.errorString())
        return component
    }

    // Parented to the handler: held only by welcomeMode, the garbage collector could
    // destroy a running tutorial.
    function _adopt(tutorial) {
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

    // The tutorial's first page takes the set-up's place once it is made.
    function _systemSetupFinished() {
        if (!settingsSerializer.systemSetupDone)
            console.error(idLog, "systemSetupDone must be true after finishing setup")
        if (settingsSerializer.systemSetupDone && !settingsSerializer.initialSetupDone && welcomeMode === null) {
            console.info(idLog, "Initial setup not done yet, starting tutorial mode")
            _startInBackground({ stage: "initialSetup" })
            return
        }
        overlayView.close()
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
