import QtQuick 2.15

// Fake context objects of the QML tests: the members the shell, its items, the tutorials and
// the notification, statistics and disc usage screens use, with plain data. Every property
// of the root that holds an object becomes a context property of that name.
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
        mcuDriver.reset()
        ddd1Driver.reset()
        ddd2Driver.reset()
        deviceInfoCollector.reset()
        startStopLightDriver.reset()
        spotLightDriver.reset()
        agsaLongDurationTest.reset()
        agsaControl.reset()
        agsaStepperMotorDriver.reset()
        pduDcHallMotorDriver.reset()
        swUpdateController.reset()
        statisticsBoard.reset()
        diskUsageTime.restore()
        calls = []
    }

    // What the fakes were asked to do, in order ("acknowledge 4", "queryResults", ...).
    property var calls: []
    function record(text) {
        var list = calls.slice()
        list.push(text)
        calls = list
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
        property var notificationList: []
        property bool anyActive: activeNotification !== null
        property var activeNotification: null
        property string modeIndicatorImage: ""
        property string menuImage: ""
        property bool isEmpty: notificationList.length === 0

        // Lists a notification like the real centre: Error first, then Warning, Info, None.
        function raise(properties) {
            var entry = idNotificationComponent.createObject(idFakes, properties)
            var list = notificationList.slice()
            var at = list.length
            for (var i = 0; i < list.length; ++i) {
                if (list[i].classId <= entry.classId) {
                    at = i
                    break
                }
            }
            list.splice(at, 0, entry)
            notificationList = list
            refresh()
            return entry
        }
        function remove(entry) {
            var list = notificationList.slice()
            var at = list.indexOf(entry)
            if (at >= 0)
                list.splice(at, 1)
            notificationList = list
            refresh()
            entry.destroy()
        }
        function refresh() {
            var active = null
            for (var i = 0; i < notificationList.length; ++i) {
                if (notificationList[i].active && notificationList[i].popup) {
                    active = notificationList[i]
                    break
                }
            }
            activeNotification = active
        }
        function reset() {
            var list = notificationList
            notificationList = []
            activeNotification = null
            // Tests that set these directly have replaced their bindings.
            anyActive = Qt.binding(function() { return activeNotification !== null })
            isEmpty = Qt.binding(function() { return notificationList.length === 0 })
            modeIndicatorImage = ""
            menuImage = ""
            for (var i = 0; i < list.length; ++i)
                list[i].destroy()
        }
    }

    property Component notificationComponent: Component {
        id: idNotificationComponent
        QtObject {
            property int typeId: 3
            property int classId: 3
            property bool popup: true
            property bool recoverable: false
            property bool active: true
            property bool acknowledged: false
            property string image: ["", "qrc:/Icons/Notification-72px.png", "qrc:/Icons/Warning-72px.png",
                                    "qrc:/Icons/Error-72px.png"][classId] || ""
            property string listEntryImage: ["", "qrc:/Icons/Notification-56px.png", "qrc:/Icons/Warning-56px.png",
                                             "qrc:/Icons/Error-56px.png"][classId] || ""
            property string shortText: "ESP failed"
            property string longText: "ESP interface failed"
            property string description: "The driver board does not answer."
            property string timestamp: "2026-12-14 09:41"
            property string cancelLabel: recoverable ? "Try Recover" : "Cancel"
            property string confirmLabel: "Acknowledge"
            function activateAcknowledge() {
                acknowledged = true
                active = false
                idFakes.record("acknowledge " + typeId)
                idFakes.notificationCenter.refresh()
            }
            function activateCancel() {
                active = false
                if (recoverable) {
                    acknowledged = true
                    idFakes.record("acknowledge " + typeId)
                    idFakes.record("recover " + typeId)
                } else {
                    idFakes.record("cancel " + typeId)
                }
                idFakes.notificationCenter.refresh()
            }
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
        id: idSettingsSerializer
        property bool agsaEnabled: true
        property bool timeModeIsEnabled: true
        property bool libraryModeIsEnabled: true
        property bool showTemp: true
        property bool showRpm: true
        property int tempUnit: 0
        property bool systemSetupDone: true
        property bool initialSetupDone: true
        property int currentLoggedInUserRole: 0
        property int statisticsPeriodIndex: 0
        property int agsaStartDelaySec: 3
        property bool startOfWeekSun: false
        property int displayBrightness: 10
        property bool pduInstalled: false
        property bool showDosingTime: false
        property string grinderName: "Zyr 64"
        property string wifiApPassword: "coffee123"
        property int saveCount: 0
        // The clock is set at once; the result comes later, as from the store.
        signal machineDateResult(int result)
        signal machineTimeResult(int result)
        function setMachineDate(text) {
            idFakes.record("setMachineDate " + text)
            Qt.callLater(function() { idSettingsSerializer.machineDateResult(1) })
        }
        function setMachineTime(text) {
            idFakes.record("setMachineTime " + text)
            Qt.callLater(function() { idSettingsSerializer.machineTimeResult(1) })
        }
        function tempToString(valueX100) {
            return Math.floor((valueX100 + 50) / 100) + (tempUnit === 0 ? "°C" : "°F")
        }
        function saveSettings() {
            ++saveCount
            idFakes.record("saveSettings")
            return true
        }
        function confirmSystemSetup() {
            systemSetupDone = true
            idFakes.record("confirmSystemSetup")
            return true
        }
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
            statisticsPeriodIndex = 0
            agsaStartDelaySec = 3
            startOfWeekSun = false
            displayBrightness = 10
            pduInstalled = false
            showDosingTime = false
            grinderName = "Zyr 64"
            wifiApPassword = "coffee123"
            saveCount = 0
        }
    }

    property QtObject displayController: QtObject {
        property int brightness: 10
        readonly property int minBrightness: 1
        readonly property int maxBrightness: 10
    }

    property QtObject settingsStateMachine: QtObject {
        property int settingsState: 0
        property int backCount: 0
        signal navigatedPrevious()
        function back() { ++backCount; settingsState = 0 }
        function backToMainMenu() {
            idFakes.record("backToMainMenu")
            settingsState = 0
        }
        function saveMenuPosition(position) {}
        function savedMenuPostion() { return 0 }
        function menuToggleSwitchChangeHandler(type, value) {
            idFakes.record("toggle " + type + " " + value)
        }
        function checkPinCode(pin, user, logIn) { return false }
        function savePinCode(pin, user) { return false }
        function logout() {}
        function navigateToMenu(state) {
            idFakes.record("navigateToMenu " + state)
            settingsState = state
            return true
        }
        function reset() {
            settingsState = 0
            backCount = 0
        }
    }

    property QtObject settingsMenuContentFactory: QtObject {
        property string menuTitle: "SYSTEM"
        property bool navAvailable: true
        property bool buttonPreviousVisible: true
        property bool buttonOkVisible: false
        property var qlpMenuList: []
        function reset() {
            menuTitle = "SYSTEM"
            navAvailable = true
            buttonPreviousVisible = true
            buttonOkVisible = false
            qlpMenuList = []
        }
    }

    property QtObject grindController: QtObject {
        property bool grindRunning: false
        property bool uiGrindingAllowed: true
        property var grindElapsedTime: 0
        property int maxGrindDuration: 295000
        function startGrind() {
            grindRunning = true
            idFakes.record("startGrind")
        }
        function stopGrind(force) {
            grindRunning = false
            idFakes.record("stopGrind " + force)
        }
        function reset() {
            grindRunning = false
            uiGrindingAllowed = true
            grindElapsedTime = 0
        }
    }

    property QtObject recipeControl: QtObject {
        property var installedRecipeList: defaultRecipes()
        // Time recipes with every value the screens read.
        function defaultRecipes() {
            return [
                { dosingTimeMs: 12340, grindingSize: 312, motorSpeed: 1200, portaFilterIndex: 0, recipeIconOn: true,
                  showCoarseness: true, recipeName: "Espresso", showRecipeName: true, persisted: true },
                { dosingTimeMs: 8500, grindingSize: 280, motorSpeed: 900, portaFilterIndex: 3, recipeIconOn: true,
                  showCoarseness: true, recipeName: "", showRecipeName: false, persisted: true },
                { dosingTimeMs: 15000, grindingSize: 450, motorSpeed: 1500, portaFilterIndex: 5, recipeIconOn: false,
                  showCoarseness: false, recipeName: "Lungo", showRecipeName: true, persisted: true }
            ]
        }
        property int currentTimeRecipeCount: installedRecipeList.length
        property int currentTimeRecipeIndex: 0
        readonly property int maxTimeRecipesNum: 6
        property int currentMotorSpeed: 1200
        property int currentGrindingSize: 312
        property int classicModeGrindingSize: 312
        property int classicModeMotorSpeed: 1500
        property var installedLibraryList: [
            { beanName: "Espresso", grindingSize: 50, motorSpeed: 1500, persisted: true,
              grammages: [ { icon: 0, grammageMg: 18000, dosingTimeMs: 9000, persisted: true } ] }
        ]
        property int currentLibraryRecipeIndex: 0
        property int currentLibraryGrammageIndex: 0
        readonly property int maxLibraryRecipesNum: 20
        readonly property int maxLibraryGrammageNum: 6
        signal currentLibraryIndexChanged()
        onCurrentLibraryRecipeIndexChanged: currentLibraryIndexChanged()
        function saveClassicModeData(grindingSize, motorSpeed, moveAgsa) {
            idFakes.record("saveClassicModeData " + grindingSize + " " + motorSpeed + " " + moveAgsa)
        }
        function reset() {
            classicModeGrindingSize = 312
            classicModeMotorSpeed = 1500
            installedRecipeList = defaultRecipes()
            currentTimeRecipeCount = Qt.binding(function() { return installedRecipeList.length })
            currentTimeRecipeIndex = 0
            currentMotorSpeed = 1200
            currentGrindingSize = 312
            currentLibraryRecipeIndex = 0
            currentLibraryGrammageIndex = 0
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
        property int purgeGrindSize: 150
        function finishPurgeMode() {
            idFakes.record("finishPurgeMode")
        }
        function moveDirectToDddValue(value) {
            idFakes.record("moveDirectToDddValue " + value)
        }
        function startDelayedAgsa() {
            ++startDelayedAgsaCount
            idFakes.record("startDelayedAgsa")
        }
        function reset() {
            agsaAllowed = true
            agsaPurgeState = 0
            purgeGrindSize = 150
            startDelayedAgsaCount = 0
        }
    }

    property QtObject dddCouple: QtObject {
        property int dddValue: 312
        property int rawDddValue: 318
        property bool failed: false
        function calibrateDdd() {
            idFakes.record("calibrateDdd")
            return !failed
        }
        function reset() {
            dddValue = 312
            rawDddValue = 318
            failed = false
        }
    }

    property QtObject sqliteInterface: QtObject {
        function addEvent(eventId, context) {
            idFakes.record("addEvent " + eventId + " " + JSON.stringify(context))
            return true
        }
    }

    property QtObject ddd1Driver: QtObject {
        property int filterAngle10thDeg: 1234
        property int rawAngle10thDeg: 1236
        property bool failed: false
        function reset() {
            filterAngle10thDeg = 1234
            rawAngle10thDeg = 1236
            failed = false
        }
    }

    property QtObject ddd2Driver: QtObject {
        property int filterAngle10thDeg: 5
        property int rawAngle10thDeg: 7
        property bool failed: false
        function reset() {
            filterAngle10thDeg = 5
            rawAngle10thDeg = 7
            failed = false
        }
    }

    // What the PC root's version files give, with the links not up yet.
    property QtObject deviceInfoCollector: QtObject {
        property string packageSwVersion: "2.4.1"
        property string packageBuildNo: "311"
        property string rootfsVersion: "5.3.0"
        property string zyrUiHwVersion: "HMI-B"
        property string zyrUiSerialNo: "0080E1421705"
        property string zyrUiSwVersion: "2.4.1"
        property string espProdId: "Invalid"
        property string espSerialNo: "Invalid"
        property string espSwVersion: "Invalid"
        property string mcuProdId: "Invalid"
        property string mcuHwVersion: "Invalid"
        property string mcuSerialNo: "Invalid"
        property string mcuSwVersion: "Invalid"
        function reset() {
            packageSwVersion = "2.4.1"
            espProdId = "Invalid"
            espSerialNo = "Invalid"
            espSwVersion = "Invalid"
            mcuProdId = "Invalid"
            mcuHwVersion = "Invalid"
            mcuSerialNo = "Invalid"
            mcuSwVersion = "Invalid"
        }
    }

    // The MCU link as it reads before the first status frame.
    property QtObject mcuDriver: QtObject {
        property bool mcuStatusValid: false
        property bool systemStatusHopperDismounted: false
        property bool systemStatusGrinderChamberOpen: false
        property bool systemStatusMotorRunning: false
        property bool systemStatusMotorTimeout: false
        property bool motorInfoValid: false
        property int motorSpeed: 0
        property int motorCurrent: 0
        property bool motorTempValid: false
        property int motorTemp: 0
        property bool motorDcBusVoltageValid: false
        property int motorDcBusVoltage: 0
        property bool mcuBoardTempValid: false
        property int mcuBoardTemp: 0
        property bool faultStatusBoardOverTemp: false
        property bool faultStatusDcOverCurrent: false
        property bool faultStatusAcOverVoltage: false
        property bool faultStatusAcUnderVoltage: false
        property bool faultStatusDcOverVoltage: false
        property bool faultStatusDcUnderVoltage: false
        property bool faultStatusHallSensor: false
        property bool faultStatusCurrentSensor: false
        property bool faultStatusRotorLocked: false
        property bool faultStatusMotorOverTemp: false
        property string mcuBoardTypeString: "Invalid"
        function reset() {
            mcuStatusValid = false
            systemStatusHopperDismounted = false
            systemStatusGrinderChamberOpen = false
            systemStatusMotorRunning = false
            systemStatusMotorTimeout = false
            motorInfoValid = false
            motorSpeed = 0
            motorCurrent = 0
            motorTempValid = false
            motorTemp = 0
            motorDcBusVoltageValid = false
            motorDcBusVoltage = 0
            mcuBoardTempValid = false
            mcuBoardTemp = 0
            faultStatusBoardOverTemp = false
            faultStatusDcOverCurrent = false
            faultStatusAcOverVoltage = false
            faultStatusAcUnderVoltage = false
            faultStatusDcOverVoltage = false
            faultStatusDcUnderVoltage = false
            faultStatusHallSensor = false
            faultStatusCurrentSensor = false
            faultStatusRotorLocked = false
            faultStatusMotorOverTemp = false
            mcuBoardTypeString = "Invalid"
        }
    }

    // Resetting the duty cycle (assigning undefined) gives it back to the driver's own
    // control, as the real property's reset does.
    // lightOn is what the board was last told; switchLight tells it again.
    property QtObject startStopLightDriver: QtObject {
        property int controlledDutyCycle: 100
        property var startStopDutyCycle: 100
        property bool lightOn: true
        onStartStopDutyCycleChanged: {
            if (startStopDutyCycle === undefined)
                startStopDutyCycle = controlledDutyCycle
            lightOn = startStopDutyCycle > 0
        }
        function switchLight(on) {
            startStopDutyCycle = on ? 100 : 0
            lightOn = on
        }
        function reset() {
            controlledDutyCycle = 100
            startStopDutyCycle = 100
            lightOn = true
        }
    }

    // At start the duty reads 200 while the board was never sent it: the light is dark.
    property QtObject spotLightDriver: QtObject {
        property int spotLightDutyCycle: 200
        property bool lightOn: false
        function switchLight(on) {
            spotLightDutyCycle = on ? 200 : 0
            lightOn = on
        }
        onSpotLightDutyCycleChanged: lightOn = spotLightDutyCycle > 0
        function reset() {
            spotLightDutyCycle = 200
            lightOn = false
        }
    }

    property QtObject agsaLongDurationTest: QtObject {
        property bool running: false
        property bool loggingEnabled: true
        property int manualStartDddValue: 5
        property int manualStopDddValue: 795
        property int manualCyclesNum: 100
        property int testSteps: 1000
        property int stepCycle: 0
        property int totalCycle: 0
        property int stressStep0to200Cycle: 0
        property int stressStep200to400Cycle: 0
        property int stressStep400to600Cycle: 0
        property int stressStep600to800Cycle: 0
        function startManualTest() {
            running = true
            idFakes.record("startManualTest")
        }
        function startStressTest() {
            running = true
            idFakes.record("startStressTest")
        }
        function startStepsTest() {
            running = true
            idFakes.record("startStepsTest")
        }
        function userStopTest() {
            running = false
            idFakes.record("userStopTest")
        }
        function reset() {
            running = false
            loggingEnabled = true
            manualStartDddValue = 5
            manualStopDddValue = 795
            manualCyclesNum = 100
            testSteps = 1000
            stepCycle = 0
            totalCycle = 0
        }
    }

    property QtObject agsaControl: QtObject {
        property bool testMode: false
        property bool running: false
        property bool moving: false
        property bool failed: false
        property int steps: 1000
        property int runFrequency: 10000
        property int approachFrequency: 300
        readonly property int minRunFrequency: 2834
        readonly property int minApproachFrequency: 242
        property int startFrequency: 0
        property bool testLiveMode: true
        property bool testBlockageDetect: true
        function moveSteps(steps, start, run, ignoreDdd, noWatchdog) {
            idFakes.record("moveSteps " + [steps, start, run, ignoreDdd, noWatchdog].join(" "))
        }
        function stopAgsaControl() {
            running = false
            moving = false
            idFakes.record("stopAgsaControl")
        }
        property int targetDddValue: 312
        function moveToDddValue(value) {
            targetDddValue = value
            idFakes.record("moveToDddValue " + value)
        }
        function incrementTargetDddValue() {
            targetDddValue = Math.min(800, targetDddValue + 1)
            idFakes.record("increment")
        }
        function decrementTargetDddValue() {
            targetDddValue = Math.max(0, targetDddValue - 1)
            idFakes.record("decrement")
        }
        function moveStepsToDddValue(value) { idFakes.record("moveStepsToDddValue " + value) }
        function reset() {
            testMode = false
            running = false
            moving = false
            failed = false
            steps = 1000
            runFrequency = 10000
            approachFrequency = 300
            startFrequency = 0
            testLiveMode = true
            testBlockageDetect = true
            targetDddValue = 312
        }
    }

    property QtObject agsaStepperMotorDriver: QtObject {
        property bool valid: true
        property bool running: false
        function reset() {
            valid = true
            running = false
        }
    }

    property QtObject pduDcHallMotorDriver: QtObject {
        property bool running: false
        function stopMotor() {
            running = false
            idFakes.record("stopMotor")
        }
        function reset() { running = false }
    }

    property QtObject swUpdateController: QtObject {
        property string swUpdateHeadline: "Start-up check"
        property string swUpdateInfo: "Please wait"
        property bool showProgressBar: false
        property int progressValue: 0
        property int progressBarAutoTimer: 0
        property bool showUpdateCompScreen: false
        function userAcknowlegeCall() {
            idFakes.record("userAcknowlegeCall")
        }
        function reset() {
            swUpdateHeadline = "Start-up check"
            swUpdateInfo = "Please wait"
            showProgressBar = false
            progressValue = 0
            progressBarAutoTimer = 0
            showUpdateCompScreen = false
        }
    }

    property QtObject statisticsBoard: QtObject {
        property var results: []
        property var periodChoices: [
            { key: "D", value: "Today" },
            { key: "W", value: "Current Week" },
            { key: "M", value: "Current Month" },
            { key: "Y", value: "Current Year" }
        ]
        property int periodChoicesIndex: 0
        property string errorText: ""
        property int queryCount: 0
        function queryResults() {
            ++queryCount
            idFakes.record("queryResults " + periodChoicesIndex)
            errorText = ""
        }
        function reset() {
            results = []
            periodChoicesIndex = 0
            errorText = ""
            queryCount = 0
        }
    }

    property QtObject diskUsageTime: QtObject {
        property int counter: 0
        property int maxDiscUsageTimeHours: 120
        property int resetCount: 0
        function readDiscUsageTimeX100Secs() { return counter }
        function reset() {
            ++resetCount
            idFakes.record("reset")
            counter = 0
            return true
        }
        function restore() {
            counter = 0
            maxDiscUsageTimeHours = 120
            resetCount = 0
        }
    }
}
