import QtQuick 2.15
import ZyrQmlApi 1.0
import ".."
import "../../CommonItems"

// The grind-size adjustment: the knob, the touch fine adjustment, the quick save into the
// recipe and the automatic adjustment by recipe.
OverlayWorkflow {
    id: idWorkflow

    property Item modeSelector: null
    property real timeScale: 1.0

    signal skipped()

    objectName: "TutorialMode_GsaTutorial"

    ModeDescriptionPage {
        objectName: "gsaIntro"
        modeSelector: idWorkflow.modeSelector
        titleText: "Grind Size Adjustment (GSA)"
        text: "Learn about the Qo Sivra\ngrind size adjustment (GSA)\npossibilities"
        skipButton: true
        onSkipClicked: idWorkflow.skipped()
    }
    ModeDescriptionPage {
        objectName: "gsaClassic"
        modeSelector: idWorkflow.modeSelector
        titleText: "Classic GSA"
        text: "Use the main knob to set\nthe distance between discs"
    }
    ModeDescriptionPage {
        objectName: "gsaTouch"
        modeSelector: idWorkflow.modeSelector
        titleText: "Touch GSA"
        text: "Use the touch function to set\nthe distance between discs"
        showMeButton: true
    }

    ModeDemoPage {
        id: idFineDemo
        objectName: "gsaFineDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_CLASSIC_MODE
        timeScale: idWorkflow.timeScale
        onDemonstrationStarting: idFine.visible = false
        onDemonstrationStopped: idFine.visible = false

        // Leaves the mode marks and the status bar visible.
        Rectangle {
            objectName: "fineDemoCurtain"
            x: 48
            width: parent.width - 48
            height: parent.height - 64
            color: "black"
            visible: idFine.visible
        }
        AgsaFineAdjustment {
            id: idFine
            objectName: "fineDemoLayer"
            visible: false
            enabled: false
            autoClose: false
        }

        demonstration: SequentialAnimation {
            loops: Animation.Infinite
            PauseAnimation { duration: 1000 * idFineDemo.timeScale }
            ScriptAction { script: idFine.visible = false }
            FingerFlyIn {
                finger: idFineDemo.finger
                timeScale: idFineDemo.timeScale
                toX: idFineDemo.width / 2
                toY: idFineDemo.height / 2
            }
            PauseAnimation { duration: 500 * idFineDemo.timeScale }
            FingerPress {
                finger: idFineDemo.finger
                timeScale: idFineDemo.timeScale
                onAction: {
                    idFine.currentValue = dddCouple.dddValue
                    idFine.visible = true
                }
            }
            PauseAnimation { duration: 1000 * idFineDemo.timeScale }
            FingerMove {
                finger: idFineDemo.finger
                timeScale: idFineDemo.timeScale
                toX: idFineDemo.width - 115
                toY: idFineDemo.height / 2 - idFineDemo.finger.height / 2
            }
            PauseAnimation { duration: 500 * idFineDemo.timeScale }
            FingerPress {
                finger: idFineDemo.finger
                timeScale: idFineDemo.timeScale
                onAction: idFine.currentValue += 1
            }
            PauseAnimation { duration: 1000 * idFineDemo.timeScale }
            FingerMove {
                finger: idFineDemo.finger
                timeScale: idFineDemo.timeScale
                toX: 52
                toY: idFineDemo.height / 2 - idFineDemo.finger.height / 2
            }
            PauseAnimation { duration: 500 * idFineDemo.timeScale }
            FingerPress {
                finger: idFineDemo.finger
                timeScale: idFineDemo.timeScale
                onAction: idFine.currentValue -= 1
            }
        }
    }

    ModeDescriptionPage {
        objectName: "gsaQuickSave"
        modeSelector: idWorkflow.modeSelector
        titleText: "Quick Save"
        text: "Long press to save it\nto the current recipe"
        showMeButton: true
    }

    ModeDemoPage {
        id: idQuickSaveDemo
        objectName: "gsaQuickSaveDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_TIME_MODE
        timeScale: idWorkflow.timeScale

        // Always differs from the measured grind size, so there is something to save.
        function differingRecipeValue() {
            return (dddCouple.dddValue + 123) % 800
        }

        onDemonstrationStarting: idHeader.currentGrindingSize = differingRecipeValue()
        onDemonstrationStopped: idHeader.longPressAnimationInt.stop()

        // Hides the live page's grind-size strip, whose marks end 60 px down, and stops
        // above the dosing time's digits, which reach up into the strip's 72 px.
        Rectangle {
            width: idHeader.width
            height: 64
            color: "black"
        }
        DddModeDisplay {
            id: idHeader
            objectName: "quickSaveDemoHeader"
            enabled: false
            currentDddValue: dddCouple.dddValue
            currentGrindingSize: idQuickSaveDemo.differingRecipeValue()
        }

        demonstration: SequentialAnimation {
            loops: Animation.Infinite
            ScriptAction { script: idHeader.currentGrindingSize = idQuickSaveDemo.differingRecipeValue() }
            PauseAnimation { duration: 1000 * idQuickSaveDemo.timeScale }
            FingerFlyIn {
                finger: idQuickSaveDemo.finger
                timeScale: idQuickSaveDemo.timeScale
                toX: idQuickSaveDemo.width * (idHeader.recipeValueIsSmaller ? 0.25 : 0.75)
                toY: idHeader.height / 2
            }
            PauseAnimation { duration: 500 * idQuickSaveDemo.timeScale }
            FingerLongPress {
                finger: idQuickSaveDemo.finger
                timeScale: idQuickSaveDemo.timeScale
                longPressAnimation: idHeader.longPressAnimationInt
                onAction: idHeader.currentGrindingSize = idHeader.currentDddValue
            }
            PauseAnimation { duration: 1000 * idQuickSaveDemo.timeScale }
        }
    }

    ModeDescriptionPage {
        objectName: "gsaAutomatic"
        modeSelector: idWorkflow.modeSelector
        titleText: "Automatic GSA"
        text: "Adjustment through a\nstored disc distance"
        showMeButton: true
    }

    ModeDemoPage {
        id: idAutoDemo
        objectName: "gsaAutomaticDemo"
        modeSelector: idWorkflow.modeSelector
        mode: ZyrMainstateEnum.ZYR_TIME_MODE
        timeScale: idWorkflow.timeScale

        readonly property int secondRecipe: Math.max(0, Math.min(recipeControl.currentTimeRecipeCount - 1, 1))
        // The first two swipes wait for the real adjustment to run.
        readonly property int adjustmentWaitMs: settingsSerializer.agsaEnabled && recipeControl.currentTimeRecipeCount > 1
                                                ? settingsSerializer.agsaStartDelaySec * 1000 + 5000 : 2000
        readonly property real leftX: width * 0.33
        readonly property real rightX: width * 0.66

        // Set while the demonstration waits for the discs to reach the first recipe's size.
        property bool waitingForAgsa: false

        // Taking the AGSA away stops it: only once the discs stand at their target.
        function releaseAgsa() {
            if (agsaControl.moving) {
                waitingForAgsa = true
                demonstration.pause()
            } else {
                agsaMotionScheduler.agsaAllowed = false
            }
        }

        onDemonstrationStarting: {
            waitingForAgsa = false
            recipeControl.currentTimeRecipeIndex = 0
        }
        onDemonstrationStopped: {
            waitingForAgsa = false
            agsaMotionScheduler.agsaAllowed = false
        }

        Connections {
            target: agsaControl
            function onMovingChanged() {
                if (agsaControl.moving || !idAutoDemo.waitingForAgsa)
                    return
                idAutoDemo.waitingForAgsa = false
                agsaMotionScheduler.agsaAllowed = false
                idAutoDemo.demonstration.resume()
            }
        }

        demonstration: SequentialAnimation {
            PauseAnimation { duration: 1000 * idAutoDemo.timeScale }
            FingerFlyIn {
                finger: idAutoDemo.finger
                timeScale: idAutoDemo.timeScale
                toX: idAutoDemo.rightX
                toY: idAutoDemo.height / 2
            }
            ScriptAction { script: agsaMotionScheduler.agsaAllowed = true }
            PauseAnimation { duration: 1000 * idAutoDemo.timeScale }
            FingerDrag {
                finger: idAutoDemo.finger
                timeScale: idAutoDemo.timeScale
                horizontal: true
                from: idAutoDemo.rightX
                to: idAutoDemo.leftX
            }
            ScriptAction { script: recipeControl.currentTimeRecipeIndex = idAutoDemo.secondRecipe }
            PauseAnimation { duration: idAutoDemo.adjustmentWaitMs * idAutoDemo.timeScale }
            FingerDrag {
                finger: idAutoDemo.finger
                timeScale: idAutoDemo.timeScale
                horizontal: true
                from: idAutoDemo.leftX
                to: idAutoDemo.rightX
            }
            ScriptAction { script: recipeControl.currentTimeRecipeIndex = 0 }
            PauseAnimation { duration: idAutoDemo.adjustmentWaitMs * idAutoDemo.timeScale }
            ScriptAction { script: idAutoDemo.releaseAgsa() }
            SequentialAnimation {
                loops: Animation.Infinite
                FingerDrag {
                    finger: idAutoDemo.finger
                    timeScale: idAutoDemo.timeScale
                    horizontal: true
                    from: idAutoDemo.rightX
                    to: idAutoDemo.leftX
                }
                ScriptAction { script: recipeControl.currentTimeRecipeIndex = idAutoDemo.secondRecipe }
                PauseAnimation { duration: 2000 * idAutoDemo.timeScale }
                FingerDrag {
                    finger: idAutoDemo.finger
                    timeScale: idAutoDemo.timeScale
                    horizontal: true
                    from: idAutoDemo.leftX
                    to: idAutoDemo.rightX
                }
                ScriptAction { script: recipeControl.currentTimeRecipeIndex = 0 }
                PauseAnimation { duration: 2000 * idAutoDemo.timeScale }
            }
        }
    }
}
