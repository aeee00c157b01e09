import QtQuick 2.15
import QtQuick.Layouts 1.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Commissioning checklist: the live state of sensors, interlocks, motor controller, lights
// and temperature sensor, a button for everything that can be tried out and, until it has
// been confirmed once, the confirmation of the setup.
Item {
    id: idRoot

    signal finished()

    // Only a screen opened before the first confirmation offers it; confirming does not
    // take it away while the user still looks at it.
    property bool withConfirmation: false
    property bool _open: false

    readonly property bool mcuValid: mcuDriver.mcuStatusValid
    readonly property int plausibleTempDifference: 10

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function temperatureText(celsius) {
        if (settingsSerializer.tempUnit === SettingsSerializer.TEMPUNIT_CELSIUS)
            return celsius + " °C"
        return Math.round(celsius * 9 / 5 + 32) + " °F"
    }

    // The light as the board was told, not the duty asked for: at start the spot light's
    // duty reads 200 while the board was never sent it.
    function lightState(driver) {
        return driver.lightOn ? "On" : "Off"
    }

    function open() {
        _open = true
        mainStatemachine.systemSetupOpen = true
    }

    // Nothing the user started here may outlive the screen.
    function reset() {
        _open = false
        mainStatemachine.systemSetupOpen = false
        if (agsaLongDurationTest.running)
            agsaLongDurationTest.userStopTest()
        grindController.stopGrind(true)
        if (pduDcHallMotorDriver.running)
            pduDcHallMotorDriver.stopMotor()
        startStopLightDriver.startStopDutyCycle = undefined
        spotLightDriver.spotLightDutyCycle = 0
    }

    function confirm() {
        settingsSerializer.confirmSystemSetup()
        finished()
    }

    Component.onCompleted: {
        withConfirmation = !settingsSerializer.systemSetupDone
        open()
    }
    Component.onDestruction: {
        if (_open)
            reset()
    }
    onVisibleChanged: {
        if (visible)
            open()
        else if (_open)
            reset()
    }

    component SectionHeader: Item {
        property alias title: idTitle.text
        width: parent ? parent.width : Sizes.screenWidth
        height: 72
        Common.Label {
            id: idTitle
            x: 16
            anchors.bottom: idRule.top
            anchors.bottomMargin: 4
            textColor: Common.Label.TextColor.Grey
            pixelSize: Style.fontSizeLabel
            bold: true
            font.letterSpacing: 2
        }
        Rectangle {
            id: idRule
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 11
            height: 2
            color: Style.colorZyrTextGrey
        }
    }

    component RowLabel: Common.Label {
        Layout.fillWidth: true
        textColor: Common.Label.TextColor.Grey
        pixelSize: 33
        elide: Text.ElideRight
    }

    // undefined: not known yet; null: not available; true/false: OK or fault.
    component LabelRow: SystemSetupDelegate {
        id: idLabelRow
        property alias label: idLabel.text
        property var value
        readonly property string valueText: value === undefined ? "– – –"
                                            : value === null ? "N/A"
                                            : value === true ? "OK"
                                            : value === false ? "Fault" : String(value)
        RowLabel { id: idLabel }
        Common.Label {
            objectName: "value"
            text: idLabelRow.valueText
            color: idLabelRow.value === true ? Style.colorZyrConfirmGreen
                 : idLabelRow.value === false ? Style.colorZyrConfirmRed : Style.colorZyrTextWhite
            pixelSize: 33
        }
    }

    component ActionRow: SystemSetupDelegate {
        id: idActionRow
        property alias label: idLabel.text
        property string buttonText
        property bool marked: false
        signal pressed()
        RowLabel { id: idLabel }
        Rectangle {
            id: idButton
            objectName: "button"
            readonly property bool white: idButtonArea.pressed || idActionRow.marked
            Layout.preferredWidth: Math.max(130, idButtonText.implicitWidth + 30)
            Layout.preferredHeight: 50
            radius: 25
            opacity: idActionRow.enabled ? 1.0 : 0.5
            color: white ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
            Common.Label {
                id: idButtonText
                anchors.centerIn: parent
                text: idActionRow.buttonText
                color: idButton.white ? "black" : Style.colorZyrTextWhite
                pixelSize: 30
            }
            MouseArea {
                id: idButtonArea
                anchors.fill: parent
                anchors.margins: -10
                onClicked: idActionRow.pressed()
            }
        }
    }

    Flickable {
        id: idFlickable
        objectName: "list"
        anchors.fill: parent
        anchors.bottomMargin: 80
        topMargin: 72
        contentHeight: idColumn.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // At rest the first row under the header is whole: a row cut by the opaque header
        // reads as another text. The list settles on the nearest edge between two rows; at
        // its ends it rests as it is, the last row whole above the free band.
        function settle() {
            if (atYBeginning || atYEnd)
                return
            var top = contentY + topMargin
            var edge = 0
            for (var i = 0; i < idColumn.children.length; ++i) {
                var row = idColumn.children[i]
                if (Math.abs(row.y - top) < Math.abs(edge - top))
                    edge = row.y
            }
            var end = Math.max(-topMargin, contentHeight - height + bottomMargin)
            idSettle.to = Math.min(end, Math.max(-topMargin, edge - topMargin))
            idSettle.restart()
        }
        onMovingChanged: {
            if (moving)
                idSettle.stop()
            else
                settle()
        }

        NumberAnimation {
            id: idSettle
            target: idFlickable
            property: "contentY"
            duration: 150
            easing.type: Easing.OutQuad
        }

        Column {
            id: idColumn
            width: idFlickable.width

            SectionHeader { title: "DDD" }
            ActionRow {
                objectName: "DDD Calibration"
                sectionTitle: "DDD"
                label: "DDD Calibration"
                buttonText: idCalibratedTimer.running ? "Calibrated" : "Calibrate"
                marked: idCalibratedTimer.running
                // A refused calibration (a sensor has failed) must not read "Calibrated".
                onPressed: {
                    if (dddCouple.calibrateDdd())
                        idCalibratedTimer.restart()
                }
                Timer { id: idCalibratedTimer; interval: 2000 }
            }
            LabelRow {
                objectName: "Current Value"
                sectionTitle: "DDD"
                label: "Current Value"
                value: dddCouple.failed ? false : dddCouple.dddValue + " µm"
            }

            SectionHeader { title: "AGSA" }
            ActionRow {
                objectName: "AGSA"
                sectionTitle: "AGSA"
                label: "AGSA"
                buttonText: agsaLongDurationTest.running ? "Stop Test" : "Start Test"
                onPressed: {
                    if (agsaLongDurationTest.running) {
                        agsaLongDurationTest.userStopTest()
                    } else {
                        agsaLongDurationTest.loggingEnabled = false
                        agsaLongDurationTest.manualStartDddValue = 0
                        agsaLongDurationTest.manualStopDddValue = 800
                        agsaLongDurationTest.manualCyclesNum = 1
                        agsaLongDurationTest.startManualTest()
                    }
                }
            }

            SectionHeader { title: "Interlocks" }
            LabelRow {
                objectName: "Hopper"
                sectionTitle: "Interlocks"
                label: "Hopper"
                value: idRoot.mcuValid ? (mcuDriver.systemStatusHopperDismounted ? "Dismounted" : "Mounted") : null
            }
            LabelRow {
                objectName: "Grinding Chamber"
                sectionTitle: "Interlocks"
                label: "Grinding Chamber"
                value: idRoot.mcuValid ? (mcuDriver.systemStatusGrinderChamberOpen ? "Open" : "Closed") : null
            }

            SectionHeader { title: "MCU" }
            ActionRow {
                objectName: "Motor Test"
                sectionTitle: "MCU"
                label: "Motor Test"
                buttonText: grindController.grindRunning ? "Stop" : "Start"
                enabled: idRoot.mcuValid
                onPressed: {
                    if (grindController.grindRunning)
                        grindController.stopGrind(true)
                    else
                        grindController.startGrind()
                }
            }
            LabelRow {
                objectName: "Motor Running"
                sectionTitle: "MCU"
                label: "Motor Running"
                value: idRoot.mcuValid ? (mcuDriver.systemStatusMotorRunning ? "Running" : "Not Running") : null
            }
            LabelRow {
                objectName: "Motor Timeout"
                sectionTitle: "MCU"
                label: "Motor Timeout"
                value: idRoot.mcuValid ? (mcuDriver.systemStatusMotorTimeout ? "True" : "False") : null
            }
            LabelRow {
                objectName: "Motor RPM"
                sectionTitle: "MCU"
                label: "Motor RPM"
                value: mcuDriver.motorInfoValid ? mcuDriver.motorSpeed + " rpm" : null
            }
            LabelRow {
                objectName: "Motor Current"
                sectionTitle: "MCU"
                label: "Motor Current"
                value: mcuDriver.motorInfoValid ? mcuDriver.motorCurrent + " mA" : null
            }
            LabelRow {
                objectName: "Motor Temperature"
                sectionTitle: "MCU"
                label: "Motor Temperature"
                value: mcuDriver.motorTempValid ? idRoot.temperatureText(mcuDriver.motorTemp) : null
            }
            LabelRow {
                objectName: "DC Bus Voltage"
                sectionTitle: "MCU"
                label: "DC Bus Voltage"
                value: mcuDriver.motorDcBusVoltageValid ? mcuDriver.motorDcBusVoltage + " V" : null
            }
            LabelRow {
                objectName: "Board Temperature"
                sectionTitle: "MCU"
                label: "Board Temperature"
                value: mcuDriver.mcuBoardTempValid ? idRoot.temperatureText(mcuDriver.mcuBoardTemp) : null
            }

            SectionHeader { title: "MCU Faults" }
            Repeater {
                model: [
                    { label: "Board Overtemp.", fault: "faultStatusBoardOverTemp" },
                    { label: "DC Overcurrent", fault: "faultStatusDcOverCurrent" },
                    { label: "AC Overvoltage", fault: "faultStatusAcOverVoltage" },
                    { label: "AC Undervoltage", fault: "faultStatusAcUnderVoltage" },
                    { label: "DC Overvoltage", fault: "faultStatusDcOverVoltage" },
                    { label: "DC Undervoltage", fault: "faultStatusDcUnderVoltage" },
                    { label: "Hall Sensor", fault: "faultStatusHallSensor" },
                    { label: "Current Sensor", fault: "faultStatusCurrentSensor" },
                    { label: "Rotor Locked", fault: "faultStatusRotorLocked" },
                    { label: "Motor Overtemp.", fault: "faultStatusMotorOverTemp" }
                ]
                LabelRow {
                    objectName: modelData.label
                    sectionTitle: "MCU Faults"
                    label: modelData.label
                    value: idRoot.mcuValid ? !mcuDriver[modelData.fault] : null
                }
            }

            SectionHeader { title: "Illumination" }
            LabelRow {
                objectName: "Start/Stop LED"
                sectionTitle: "Illumination"
                label: "Start/Stop LED"
                value: idRoot.lightState(startStopLightDriver)
            }
            ActionRow {
                objectName: "Test Start/Stop LED"
                sectionTitle: "Illumination"
                label: "Test Start/Stop LED"
                buttonText: startStopLightDriver.lightOn ? "Turn Off" : "Turn On"
                onPressed: startStopLightDriver.switchLight(!startStopLightDriver.lightOn)
            }
            LabelRow {
                objectName: "Nozzle Light"
                sectionTitle: "Illumination"
                label: "Nozzle Light"
                value: idRoot.lightState(spotLightDriver)
            }
            ActionRow {
                objectName: "Test Nozzle Light"
                sectionTitle: "Illumination"
                label: "Test Nozzle Light"
                buttonText: spotLightDriver.lightOn ? "Turn Off" : "Turn On"
                onPressed: spotLightDriver.switchLight(!spotLightDriver.lightOn)
            }

            SectionHeader { title: "NTC" }
            LabelRow {
                objectName: "NTC Temperature"
                sectionTitle: "NTC"
                label: "NTC Temperature"
                value: ntcTempDriver.currentTempValid ? idRoot.temperatureText(ntcTempDriver.currentTemp) : null
            }
            LabelRow {
                objectName: "Temp. Plausible"
                sectionTitle: "NTC"
                label: "Temp. Plausible"
                value: ntcTempDriver.currentTempValid && mcuDriver.motorTempValid
                       ? Math.abs(mcuDriver.motorTemp - ntcTempDriver.currentTemp) <= idRoot.plausibleTempDifference
                       : null
            }

            Loader {
                objectName: "finish"
                active: idRoot.withConfirmation
                sourceComponent: Column {
                    width: idColumn.width
                    SectionHeader { title: "Finish" }
                    Item { width: 1; height: 40 }
                    Common.Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "Confirm system\nsetup completed."
                        pixelSize: Style.fontSizeSmall
                    }
                    Item { width: 1; height: 20 }
                    // The pill fills from the bottom in its own shape: the grey part above
                    // the fill and the green part are the pill cut in two, so neither's edge
                    // shows around the other. Its text turns black, as a pressed button's does.
                    Item {
                        id: idConfirmPill
                        objectName: "confirmSetup"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 200
                        height: 60
                        Item {
                            width: parent.width
                            height: parent.height * (1 - idConfirmLongPress.progress)
                            clip: true
                            Rectangle {
                                width: idConfirmPill.width
                                height: idConfirmPill.height
                                radius: height / 2
                                color: Style.colorZyrTextGrey
                            }
                        }
                        Item {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: parent.height * idConfirmLongPress.progress
                            clip: true
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: idConfirmPill.width
                                height: idConfirmPill.height
                                radius: height / 2
                                color: idConfirmLongPress.fillColor
                            }
                        }
                        Common.Label {
                            anchors.centerIn: parent
                            text: "Confirm"
                            pixelSize: 33
                            color: idConfirmLongPress.layerEnabled ? "black" : Style.colorZyrTextWhite
                        }
                        Common.LongPressAnimation {
                            id: idConfirmLongPress
                            objectName: "confirmLongPress"
                            fillColor: Style.colorZyrConfirmGreen
                            duration: 700
                            longPressOnly: true
                            onLongPressed: {
                                stop()
                                idRoot.confirm()
                            }
                        }
                    }
                }
            }
        }
    }

    // The list's header stays on top while the rows scroll under it. Its title is the one
    // the menu page or the overlay page draws over this band: drawn here too, it doubled.
    Rectangle {
        width: parent.width
        height: 72
        color: "black"
    }

    // The common shadows: the top one starts under the header, where the rows pass out; the
    // bottom one runs from the standard band's top to the screen's edge, its dark part over
    // the free band: it fades the list's last row shown while more follow, yet leaves it
    // readable.
    Common.ShadowGroup {
        target: idRoot
        anchors.topMargin: 72
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowTopEnabled: !idFlickable.atYBeginning
        shadowBottomSize: idFlickable.anchors.bottomMargin + Common.ShadowGroup.ShadowBottomSizes.StandardSize
        // Darker at the list's edge, where a row the list cuts would read as another text;
        // the whole row above it still reads.
        shadowBottomThirdGradientStopEnable: true
        shadowBottomThirdGradientStopPosition: idFlickable.anchors.bottomMargin / shadowBottomSize
        shadowBottomThirdGradientStopOpacity: 0.6
        shadowBottomEnabled: !idFlickable.atYEnd
    }
}
