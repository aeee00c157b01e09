import QtQuick 2.15

// Fake context objects of the shell's tests: the members the shell uses, with plain data.
// Every property of the root that holds an object becomes a context property of that name.
QtObject {
    id: idFakes

    function reset() {
        standbyController.reset()
        notificationCenter.reset()
        settingsSerializer.reset()
        settingsStateMachine.reset()
        settingsMenuContentFactory.reset()
        grindController.reset()
        recipeControl.reset()
        ntcTempDriver.reset()
        agsaMotionScheduler.reset()
        dddCouple.reset()
        swUpdateController.reset()
    }

    property QtObject standbyController: QtObject {
        property bool preStandbyDimActive: false
        property bool standbyActive: false
        property int wakeUpCount: 0
        function wakeUp() {
            ++wakeUpCount
            preStandbyDimActive = false
            standbyActive = false
        }
        function reset() {
            preStandbyDimActive = false
            standbyActive = false
            wakeUpCount = 0
        }
    }

    property QtObject notificationCenter: QtObject {
        property bool anyActive: false
        property var activeNotification: null
        property string modeIndicatorImage: ""
        property string menuImage: ""
        property bool isEmpty: true
        function reset() {
            anyActive = false
            activeNotification = null
            modeIndicatorImage = ""
            menuImage = ""
        }
    }

    property QtObject notification: QtObject {
        property int classId: 2
        property string image: "qrc:/Icons/Warning-72px.png"
        property string longText: "Hopper removed"
        property string description: "Put the hopper back to go on grinding."
        property string cancelLabel: "Later"
        property string confirmLabel: "OK"
        property int cancelCount: 0
        property int acknowledgeCount: 0
        function activateCancel() { ++cancelCount }
        function activateAcknowledge() { ++acknowledgeCount }
    }

    property QtObject settingsSerializer: QtObject {
        property bool agsaEnabled: true
        property bool timeModeIsEnabled: true
        property bool libraryModeIsEnabled: true
        property bool showTemp: true
        property bool showRpm: true
        property int tempUnit: 0
        property bool systemSetupDone: true
        property bool initialSetupDone: true
        property int currentLoggedInUserRole: 0
        property int saveCount: 0
        function saveSettings() { ++saveCount }
        function reset() {
            agsaEnabled = true
            timeModeIsEnabled = true
            libraryModeIsEnabled = true
            showTemp = true
            showRpm = true
            tempUnit = 0
            systemSetupDone = true
            initialSetupDone = true
            currentLoggedInUserRole = 0
            saveCount = 0
        }
    }

    property QtObject settingsStateMachine: QtObject {
        property int settingsState: 0
        property int backCount: 0
        function back() { ++backCount; settingsState = 0 }
        function navigateToMenu(state) { settingsState = state; return true }
        function reset() {
            settingsState = 0
            backCount = 0
        }
    }

    property QtObject settingsMenuContentFactory: QtObject {
        property string menuTitle: "SYSTEM"
        property bool navAvailable: true
        property bool buttonPreviousVisible: true
        function reset() {
            menuTitle = "SYSTEM"
            navAvailable = true
            buttonPreviousVisible = true
        }
    }

    property QtObject grindController: QtObject {
        property bool grindRunning: false
        property bool uiGrindingAllowed: true
        function reset() {
            grindRunning = false
            uiGrindingAllowed = true
        }
    }

    property QtObject recipeControl: QtObject {
        property var installedRecipeList: [
            { dosingTimeMs: 12340, showRecipeName: true },
            { dosingTimeMs: 8500, showRecipeName: false },
            { dosingTimeMs: 15000, showRecipeName: true }
        ]
        property int currentTimeRecipeCount: installedRecipeList.length
        property int currentTimeRecipeIndex: 0
        property int currentMotorSpeed: 1200
        property int currentGrindingSize: 312
        function reset() {
            installedRecipeList = [
                { dosingTimeMs: 12340, showRecipeName: true },
                { dosingTimeMs: 8500, showRecipeName: false },
                { dosingTimeMs: 15000, showRecipeName: true }
            ]
            currentTimeRecipeCount = Qt.binding(function() { return installedRecipeList.length })
            currentTimeRecipeIndex = 0
            currentMotorSpeed = 1200
            currentGrindingSize = 312
        }
    }

    property QtObject ntcTempDriver: QtObject {
        property real currentTemp: 25.0
        property bool currentTempValid: true
        property bool overtempWarningActive: false
        function reset() {
            currentTemp = 25.0
            currentTempValid = true
            overtempWarningActive = false
        }
    }

    property QtObject agsaMotionScheduler: QtObject {
        property bool agsaAllowed: true
        property int agsaPurgeState: 0
        property int startDelayedAgsaCount: 0
        function startDelayedAgsa() { ++startDelayedAgsaCount }
        function reset() {
            agsaAllowed = true
            agsaPurgeState = 0
            startDelayedAgsaCount = 0
        }
    }

    property QtObject dddCouple: QtObject {
        property int dddValue: 312
        function reset() { dddValue = 312 }
    }

    property QtObject swUpdateController: QtObject {
        property string swUpdateHeadline: "Start-up check"
        property string swUpdateInfo: "Please wait"
        function reset() {
            swUpdateHeadline = "Start-up check"
            swUpdateInfo = "Please wait"
        }
    }
}
