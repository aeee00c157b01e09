import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// AGSA stepper by hand and the AGSA long-duration tests. The AGSA is in test mode exactly
// while this screen exists, and nothing it started outlives it.
Item {
    id: idRoot

    // "" is the selection list; otherwise "motor", "long", "stress" or "steps".
    property string page: ""
    property string slider: ""
    property bool navHidden: false
    property string savedMenuTitle: ""

    // Page values: copied when the screen opens, changed by the sliders.
    property int agsaSteps: 0
    property int runFrequency: 0
    property int approachFrequency: 0
    property int targetDdd: 0
    property int startDdd: 0
    property int stopDdd: 0
    property int cycles: 0
    property int testSteps: 0

    readonly property bool testRunning: agsaLongDurationTest.running
    readonly property bool stepperRunning: agsaStepperMotorDriver.running

    readonly property var pageTitles: ({ motor: "AGSA MOTOR TEST", long: "AGSA LONG TEST",
                                         stress: "AGSA STRESS TEST", steps: "AGSA STEPS TEST" })
    readonly property var pageRows: ({
        "": ["AGSA Stepper", "AGSA Long Test", "AGSA Stress Test", "AGSA Steps Test"],
        motor: ["DDD Value", "Status", "Move to DDD", "Move Steps", "Stop", "Num. Steps", "Live Mode",
                "Blockage Detect", "Frequency", "Appr. Freq."],
        long: ["DDD Value", "Start", "Stop", "Progress", "Start DDD Value", "Stop DDD Value", "Cycles Number",
               "Frequency", "Appr. Freq."],
        stress: ["Start", "Stop", "Total Cycle", "0-210 Cycle", "190-410 Cycle", "390-610 Cycle", "590-800 Cycle"],
        steps: ["Start", "Stop", "Total Cycle", "Steps"]
    })

    // Slider name: minimum, maximum, step, the page value and where OK writes it.
    readonly property var sliders: ({
        "Move to DDD": { min: 0, max: 800, step: 1, value: "targetDdd", unit: "" },
        "Move Steps": { min: -10000, max: 10000, step: 100, value: "agsaSteps", unit: "" },
        // The rates start at the lowest step the AGSA control accepts: below it the value
        // would be refused while the screen showed it.
        "Frequency": { min: Math.ceil(agsaControl.minRunFrequency / 100) * 100, max: 15000, step: 100,
                       value: "runFrequency", unit: "Hz" },
        "Appr. Freq.": { min: Math.ceil(agsaControl.minApproachFrequency / 10) * 10, max: 1000, step: 10,
                         value: "approachFrequency", unit: "Hz" },
        "Start DDD": { min: 0, max: 800, step: 1, value: "startDdd", unit: "" },
        "Stop DDD": { min: 0, max: 800, step: 1, value: "stopDdd", unit: "" },
        "Cycles Number": { min: 0, max: 10000, step: 100, value: "cycles", unit: "" },
        "Test Steps": { min: 500, max: 50000, step: 100, value: "testSteps", unit: "" }
    })

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    Component.onCompleted: {
        agsaSteps = agsaControl.steps
        runFrequency = agsaControl.runFrequency
        approachFrequency = agsaControl.approachFrequency
        targetDdd = dddCouple.dddValue
        startDdd = agsaLongDurationTest.manualStartDddValue
        stopDdd = agsaLongDurationTest.manualStopDddValue
        cycles = agsaLongDurationTest.manualCyclesNum
        testSteps = agsaLongDurationTest.testSteps
        agsaControl.testMode = true
    }
    Component.onDestruction: {
        stopRunning()
        showNavigation()
        agsaControl.testMode = false
    }
    // Standby or a mode change hides the screen: nothing keeps running unseen.
    onVisibleChanged: if (!visible) stopRunning()

    function stopRunning() {
        if (agsaLongDurationTest.running)
            agsaLongDurationTest.userStopTest()
        // A move just started has no running report yet: it must stop too.
        if (agsaControl.running || agsaControl.moving)
            agsaControl.stopAgsaControl()
    }

    function hideNavigation() {
        // A second hide (a slider over a page) keeps the title saved first.
        if (!navHidden) {
            savedMenuTitle = settingsMenuContentFactory.menuTitle
            navHidden = true
        }
        settingsMenuContentFactory.buttonPreviousVisible = false
        settingsMenuContentFactory.navAvailable = false
        settingsMenuContentFactory.menuTitle = ""
    }

    function showNavigation() {
        if (!navHidden)
            return
        navHidden = false
        settingsMenuContentFactory.buttonPreviousVisible = true
        settingsMenuContentFactory.navAvailable = true
        settingsMenuContentFactory.menuTitle = savedMenuTitle
    }

    function openPage(name) {
        page = name
        hideNavigation()
    }

    function backToSelection() {
        slider = ""
        page = ""
        showNavigation()
    }

    function kHz(hz) {
        return hz / 1000 + "kHz"
    }

    function progress() {
        if (agsaLongDurationTest.manualCyclesNum === 0)
            return "0%"
        return Math.ceil(agsaLongDurationTest.stepCycle * 100 / agsaLongDurationTest.manualCyclesNum) + "%"
    }

    // Read inside the rows' bindings, so values and states follow their sources.
    function valueText(row) {
        switch (row) {
        case "DDD Value": return String(dddCouple.dddValue)
        case "Status": return agsaControl.failed ? "FAILED" : "OK"
        case "Move to DDD": return String(targetDdd)
        case "Num. Steps": return String(agsaSteps)
        case "Frequency": return kHz(runFrequency)
        case "Appr. Freq.": return kHz(approachFrequency)
        case "Progress": return progress()
        case "Start DDD Value": return String(agsaLongDurationTest.manualStartDddValue)
        case "Stop DDD Value": return String(agsaLongDurationTest.manualStopDddValue)
        case "Cycles Number": return String(agsaLongDurationTest.manualCyclesNum)
        case "Total Cycle": return String(agsaLongDurationTest.totalCycle)
        case "0-210 Cycle": return String(agsaLongDurationTest.stressStep0to200Cycle)
        case "190-410 Cycle": return String(agsaLongDurationTest.stressStep200to400Cycle)
        case "390-610 Cycle": return String(agsaLongDurationTest.stressStep400to600Cycle)
        case "590-800 Cycle": return String(agsaLongDurationTest.stressStep600to800Cycle)
        case "Steps": return String(testSteps)
        default: return ""
        }
    }

    function rowEnabled(row) {
        switch (row) {
        case "AGSA Stepper": return !testRunning
        case "Move Steps": return agsaStepperMotorDriver.valid && !stepperRunning
        case "Stop":
            return page === "motor" ? agsaStepperMotorDriver.valid && stepperRunning : testRunning
        case "Num. Steps":
        case "Frequency":
        case "Appr. Freq.":
            return !stepperRunning
        case "Start": return !testRunning
        case "Steps": return !testRunning
        case "Total Cycle":
        case "0-210 Cycle":
        case "190-410 Cycle":
        case "390-610 Cycle":
        case "590-800 Cycle":
            return false
        default: return true
        }
    }

    function toggleState(row) {
        if (row === "Live Mode")
            return agsaControl.testLiveMode
        if (row === "Blockage Detect")
            return agsaControl.testBlockageDetect
        return undefined
    }

    function activate(row) {
        switch (row) {
        case "AGSA Stepper": openPage("motor"); break
        case "AGSA Long Test": openPage("long"); break
        case "AGSA Stress Test": openPage("stress"); break
        case "AGSA Steps Test": openPage("steps"); break
        case "Move to DDD": openSlider("Move to DDD"); break
        case "Num. Steps": openSlider("Move Steps"); break
        case "Frequency": openSlider("Frequency"); break
        case "Appr. Freq.": openSlider("Appr. Freq."); break
        case "Start DDD Value": openSlider("Start DDD"); break
        case "Stop DDD Value": openSlider("Stop DDD"); break
        case "Cycles Number": openSlider("Cycles Number"); break
        case "Steps": openSlider("Test Steps"); break
        case "Move Steps":
            agsaControl.steps = agsaSteps
            agsaControl.runFrequency = runFrequency
            agsaControl.approachFrequency = approachFrequency
            agsaControl.startFrequency = runFrequency
            agsaControl.moveSteps(agsaSteps, runFrequency, runFrequency, true, false)
            break
        case "Stop":
            if (page === "motor")
                agsaControl.stopAgsaControl()
            else
                agsaLongDurationTest.userStopTest()
            break
        case "Start":
            agsaLongDurationTest.loggingEnabled = true
            if (page === "long")
                agsaLongDurationTest.startManualTest()
            else if (page === "stress")
                agsaLongDurationTest.startStressTest()
            else
                agsaLongDurationTest.startStepsTest()
            break
        case "Live Mode":
            agsaControl.testLiveMode = !agsaControl.testLiveMode
            settingsSerializer.saveSettings()
            break
        case "Blockage Detect":
            agsaControl.testBlockageDetect = !agsaControl.testBlockageDetect
            settingsSerializer.saveSettings()
            break
        default:
            break
        }
    }

    function openSlider(name) {
        slider = name
        hideNavigation()
    }

    function closeSlider(apply) {
        var name = slider
        if (apply) {
            var spec = sliders[name]
            var value = Math.round(idSlider.currentValueX100Rounded() / 100)
            idRoot[spec.value] = value
            switch (name) {
            case "Move to DDD":
                if (!agsaControl.testLiveMode)
                    agsaControl.moveStepsToDddValue(value)
                break
            case "Move Steps": agsaControl.steps = value; break
            case "Frequency": agsaControl.runFrequency = value; break
            case "Appr. Freq.": agsaControl.approachFrequency = value; break
            case "Start DDD": agsaLongDurationTest.manualStartDddValue = value; break
            case "Stop DDD": agsaLongDurationTest.manualStopDddValue = value; break
            case "Cycles Number": agsaLongDurationTest.manualCyclesNum = value; break
            case "Test Steps": agsaLongDurationTest.testSteps = value; break
            }
            if (name !== "Move to DDD")
                settingsSerializer.saveSettings()
        }
        slider = ""
    }

    Common.ZyrTitle {
        objectName: "pageTitle"
        visible: idRoot.page !== "" && idRoot.slider === ""
        titleText: idRoot.page !== "" ? idRoot.pageTitles[idRoot.page] : ""
        z: 1
    }

    ListView {
        id: idList
        objectName: "list"
        anchors.fill: parent
        anchors.topMargin: idRoot.page !== "" ? 72 : 0
        visible: idRoot.slider === ""
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: idRoot.pageRows[idRoot.page]
        delegate: Rectangle {
            id: idRow
            objectName: modelData
            readonly property bool rowEnabled: idRoot.rowEnabled(modelData)
            readonly property string valueText: idRoot.valueText(modelData)
            readonly property var toggle: idRoot.toggleState(modelData)
            width: Sizes.screenWidth
            height: 96
            color: "black"
            Common.Label {
                anchors.centerIn: parent
                text: modelData
                color: idRow.rowEnabled ? Style.colorZyrTextWhite : Qt.rgba(0.5, 0.5, 0.5, 1.0)
                pixelSize: Style.fontSizeHeadline
                font.letterSpacing: 0.23
            }
            Common.Label {
                objectName: "value"
                visible: idRow.toggle === undefined
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: idRow.valueText
                textColor: Common.Label.TextColor.Grey
                pixelSize: Style.fontSizeLabel
                bold: true
                font.letterSpacing: 2
            }
            Common.ActivateToggle {
                visible: idRow.toggle !== undefined
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 72
                height: 72
                active: idRow.toggle === true
                toggleEnabled: false
            }
            MouseArea {
                anchors.fill: parent
                enabled: idRow.rowEnabled
                onClicked: idRoot.activate(modelData)
            }
        }
    }

    Common.ZyrButton {
        objectName: "buttonClose"
        visible: idRoot.page !== "" && idRoot.slider === ""
        buttonType: Common.ZyrButton.ButtonType.CLOSE
        onClicked: {
            idRoot.backToSelection()
            settingsStateMachine.backToMainMenu()
        }
    }

    Common.ZyrButton {
        objectName: "buttonPrevious"
        visible: idRoot.page !== "" && idRoot.slider === ""
        buttonType: Common.ZyrButton.ButtonType.PREVIOUS
        onClicked: idRoot.backToSelection()
    }

    Rectangle {
        objectName: "sliderPage"
        anchors.fill: parent
        visible: idRoot.slider !== ""
        color: "black"

        Common.ZyrTitle {
            titleText: idRoot.slider
        }

        Common.ZyrSlider {
            id: idSlider
            objectName: "slider"
            readonly property var spec: idRoot.slider !== "" ? idRoot.sliders[idRoot.slider] : null
            showLimits: false
            minValue: spec ? spec.min : 0
            maxValue: spec ? spec.max : 100
            increment: spec ? spec.step : 1
            currentValueText: Math.round(currentValueX100 / 100) + (spec ? spec.unit : "")
            onReleased: {
                if (idRoot.slider === "Move to DDD" && agsaControl.testLiveMode)
                    agsaControl.moveToDddValue(Math.round(currentValueX100Rounded() / 100))
            }
        }

        Common.Label {
            objectName: "liveDdd"
            visible: idRoot.slider === "Move to DDD"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            text: agsaControl.failed ? "FAILED" : "DDD " + dddCouple.dddValue
            color: agsaControl.failed ? Style.colorZyrConfirmRed : Style.colorZyrTextWhite
            pixelSize: 60
        }

        Common.ZyrButton {
            objectName: "sliderPrevious"
            buttonType: Common.ZyrButton.ButtonType.PREVIOUS
            onClicked: idRoot.closeSlider(false)
        }

        Common.ZyrButton {
            objectName: "sliderOk"
            buttonType: Common.ZyrButton.ButtonType.OK
            onClicked: idRoot.closeSlider(true)
        }
    }

    // "Move to DDD" starts where the discs are now, not at the last target.
    onSliderChanged: {
        if (slider === "Move to DDD")
            idSlider.currentValueX100 = dddCouple.dddValue * 100
        else if (slider !== "")
            idSlider.currentValueX100 = idRoot[sliders[slider].value] * 100
    }

    // Fades where more rows lie beyond the list.
    Common.ShadowGroup {
        target: idList
        visible: idList.visible
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowTopEnabled: !idList.atYBeginning
        shadowBottomSize: 75
        shadowBottomEnabled: !idList.atYEnd
    }
}
