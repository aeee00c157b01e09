import QtQuick 2.15
import ZyrQmlApi 1.0
import "../SettingsMode"
import "../../CommonItems"

// First start: greeting, date, time and temperature unit, then the offer of the tutorial.
// Entering the last page marks the initial setup as done.
OverlayWorkflow {
    id: idWorkflow

    signal tutorialRequested()

    objectName: "TutorialMode_InitialSetup"
    closeButtonVisible: false

    TextPage {
        objectName: "initialSetupHello"
        text: "Hello!\nLet’s set up your Qo Sivra\nfor the best experience!"
    }

    SettingsScreenPage {
        id: idDatePage
        objectName: "initialSetupDate"
        title: "Date"
        screen: idDate
        onActivating: {
            var today = new Date()
            idDate.setDateStartValues(today.getDate(), today.getMonth() + 1, today.getFullYear())
        }
        DateAdjustment {
            id: idDate
            anchors.fill: parent
            entryType: SettingsStatemachine.SETTING_SYSTEM_DATE
        }
    }

    SettingsScreenPage {
        objectName: "initialSetupTime"
        title: "Time"
        screen: idTime
        onActivating: {
            var now = new Date()
            idTime.setTimeStartValues(now.getHours(), now.getMinutes())
        }
        TimeAdjustment {
            id: idTime
            anchors.fill: parent
            entryType: SettingsStatemachine.SETTING_SYSTEM_TIME
        }
    }

    SettingsScreenPage {
        objectName: "initialSetupTempUnit"
        title: "Temp. Unit"
        screen: idTempUnit
        RadioButtons {
            id: idTempUnit
            anchors.fill: parent
            entryType: SettingsStatemachine.SETTING_SYSTEM_TEMP_UNIT
            valueList: ["Celsius °C", "Fahrenheit °F"]
        }
    }

    TextPage {
        objectName: "initialSetupDone"
        text: "Great! You’re done!"
        leftAction: ZyrButton.ButtonType.NONE
    }

    PromptPage {
        id: idOfferPage
        objectName: "initialSetupOffer"
        text: "Enhance your experience\nthrough a short tutorial!"
        cancelLabel: "No, let’s grind"
        confirmLabel: "Tutorial"
        // Stored at once, so the setup counts as done even if the power goes here.
        onActivating: {
            settingsSerializer.initialSetupDone = true
            settingsSerializer.saveSettings()
        }
        onCancelClicked: finish()
        onConfirmClicked: idWorkflow.tutorialRequested()
    }
}
