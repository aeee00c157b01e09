import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "Welcome"
    width: 480
    height: 360
    when: windowShown

    property var shell: null

    Component {
        id: idShellComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/ZyrUi.qml"
        }
    }

    function cleanupTest() {
        if (shell && shell.welcomeHandler.welcomeMode) {
            shell.overlayView.close()
            wait(0)
        }
        shell = null
    }

    function createShell() {
        var loader = createTemporaryObject(idShellComponent, idMain)
        verify(loader.status === Loader.Ready, "shell failed to load")
        shell = loader.item
        return shell
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function view() {
        return shell.overlayView
    }

    function page() {
        return shell.overlayView.currentItem
    }

    function pageName() {
        return page() ? page().objectName : ""
    }

    function tutorial() {
        return shell.welcomeHandler.welcomeMode
    }

    function next() {
        var button = child(view(), "rightButton")
        verify(button.visible, "no right button on " + pageName())
        mouseClick(button)
    }

    function startTutorial(args) {
        args.demoTimeScale = args.demoTimeScale || 0.02
        shell.welcomeHandler.start(args)
        verify(tutorial() !== null)
    }

    function answer(prompt, confirm) {
        mouseClick(child(prompt, confirm ? "confirmArea" : "cancelArea"))
    }

    // ---- start-up -----------------------------------------------------------------------
    function test_autostartSystemSetupThenInitialSetup() {
        settingsSerializer.systemSetupDone = false
        settingsSerializer.initialSetupDone = false
        createShell()
        verify(view().visible)
        compare(page().title, "System Setup")
        verify(tutorial() === null)
        confirmSystemSetup(page())
        // The tutorial is made between frames, not while the screen holds still; the set-up
        // shows until its first page takes over (on a loaded machine that may be done by
        // now), and a second confirmation meanwhile starts no second one.
        if (pageName() === "systemSetupPage") {
            verify(tutorial() === null)
            compare(page().title, "System Setup")
            shell.welcomeHandler._systemSetupFinished()
        }
        tryVerify(function() { return tutorial() !== null }, 10000, "no tutorial")
        compare(tutorial().stage, "initialSetup")
        compare(pageName(), "initialSetupHello")
        compare(view().currentWorkflow.objectName, "TutorialMode_InitialSetup")
        verify(!child(view(), "closeArea").visible)
    }

    function test_autostartInitialSetupOnly() {
        settingsSerializer.initialSetupDone = false
        createShell()
        verify(tutorial() !== null)
        compare(pageName(), "initialSetupHello")
    }

    function test_autostartNothingToDo() {
        createShell()
        verify(!view().visible)
        verify(tutorial() === null)
    }

    // ---- initial setup ------------------------------------------------------------------
    function walkToOffer() {
        compare(pageName(), "initialSetupHello")
        next()
        compare(pageName(), "initialSetupDate")
        compare(page().title, "Date")
        var today = new Date()
        var date = child(page(), "dayWheel").parent.parent
        compare(date.day, today.getDate())
        compare(date.month, today.getMonth() + 1)
        compare(date.year, today.getFullYear())
        next()
        compare(pageName(), "initialSetupTime")
        compare(page().title, "Time")
        next()
        compare(pageName(), "initialSetupTempUnit")
        compare(page().title, "Temp. Unit")
        verify(settingsSerializer.saveCount === 0)
        next()
        compare(pageName(), "initialSetupDone")
        verify(!child(view(), "leftArea").visible)
        next()
        compare(pageName(), "initialSetupOffer")
        verify(!child(view(), "overlayControls").visible)
    }

    function test_initialSetupStoresDoneOnLastPage() {
        settingsSerializer.initialSetupDone = false
        createShell()
        walkToOffer()
        verify(settingsSerializer.initialSetupDone)
        // The temperature unit's page saved its choice, the last page the done flag.
        compare(settingsSerializer.saveCount, 2)
        compare(page().text, "Enhance your experience\nthrough a short tutorial!")
        compare(page().cancelLabel, "No, let’s grind")
        compare(page().confirmLabel, "Tutorial")
    }

    function test_initialSetupStoresTempUnit() {
        settingsSerializer.initialSetupDone = false
        createShell()
        next()
        next()
        next()
        compare(pageName(), "initialSetupTempUnit")
        mouseClick(page(), 240, 80 + 96 + 48)
        compare(settingsSerializer.tempUnit, 0)
        next()
        compare(settingsSerializer.tempUnit, 1)
    }

    function test_noTutorialEndsOnFinalPage_data() {
        return [
            { tag: "from time mode", mode: ZyrMainstateEnum.ZYR_TIME_MODE, end: ZyrMainstateEnum.ZYR_TIME_MODE },
            { tag: "from settings", mode: ZyrMainstateEnum.ZYR_SETTINGS_MODE, end: ZyrMainstateEnum.ZYR_SETTINGS_MODE },
            { tag: "from update", mode: ZyrMainstateEnum.ZYR_SWUPDATE, end: ZyrMainstateEnum.ZYR_CLASSIC_MODE },
            { tag: "from standby", mode: ZyrMainstateEnum.ZYR_STANDBY, end: ZyrMainstateEnum.ZYR_CLASSIC_MODE },
            { tag: "from purge", mode: ZyrMainstateEnum.ZYR_PURGE_MODE, end: ZyrMainstateEnum.ZYR_CLASSIC_MODE }
        ]
    }

    function test_noTutorialEndsOnFinalPage(data) {
        mainStatemachine.zyrMainstate = data.mode
        settingsSerializer.initialSetupDone = false
        createShell()
        compare(tutorial().previousMainState, data.mode)
        // The update, standby and purge layers cover the overlay until their mode ends.
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_LIBRARY_MODE
        walkToOffer()
        answer(page(), false)
        compare(pageName(), "tutorialDone")
        verify(!child(view(), "closeArea").visible)
        var finishedSpy = createTemporaryQmlObject("import QtTest 1.2; SignalSpy { signalName: \"finished\" }", idMain)
        finishedSpy.target = tutorial()
        next()
        compare(finishedSpy.count, 1)
        verify(!view().visible)
        compare(mainStatemachine.zyrMainstate, data.end)
        compare(shell.modeSelector.opacity, 1)
        verify(shell.modeSelector.blendOutEnabled)
        verify(!shell.modeSelector.allModesEnabled)
        compare(agsaMotionScheduler.startDelayedAgsaCount, 1)
        tryVerify(function() { return tutorial() === null })
    }

    function test_tutorialRequestedFromSetup() {
        settingsSerializer.initialSetupDone = false
        createShell()
        walkToOffer()
        answer(page(), true)
        compare(pageName(), "interactionIntro")
        compare(view().currentWorkflow.objectName, "TutorialMode_InteractionTutorial")
        verify(child(view(), "closeArea").visible)
    }

    // ---- tutorials ----------------------------------------------------------------------
    function test_closePrompt() {
        createShell()
        startTutorial({ stage: "modesTutorial" })
        compare(pageName(), "interactionIntro")
        var tut = tutorial()
        mouseClick(child(view(), "closeButton"))
        verify(tut.closePromptVisible)
        verify(view().visible)
        compare(pageName(), "interactionIntro")
        compare(tut.closePrompt.text, "Do you want to\ncancel the tutorial?")
        compare(tut.closePrompt.cancelLabel, "Yes, Cancel")
        compare(tut.closePrompt.confirmLabel, "No, go on!")
        answer(tut.closePrompt, true)
        verify(!tut.closePromptVisible)
        compare(pageName(), "interactionIntro")
        mouseClick(child(view(), "closeButton"))
        verify(tut.closePromptVisible)
        answer(tut.closePrompt, false)
        verify(!view().visible)
        compare(agsaMotionScheduler.startDelayedAgsaCount, 1)
        tryVerify(function() { return tutorial() === null })
    }

    function test_skipThroughToSettings() {
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        createShell()
        startTutorial({ stage: "modesTutorial", returnToSettings: true })
        compare(pageName(), "interactionIntro")
        mouseClick(child(page(), "skipButton"))
        compare(pageName(), "modesIntro")
        compare(view().currentWorkflow.objectName, "TutorialMode_ModesTutorial")
        mouseClick(child(page(), "skipButton"))
        compare(pageName(), "gsaIntro")
        compare(view().currentWorkflow.objectName, "TutorialMode_GsaTutorial")
        mouseClick(child(page(), "skipButton"))
        compare(pageName(), "tutorialDone")
        // The pages seen stay behind the back button.
        verify(view().canGoPrevious)
        next()
        verify(!view().visible)
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        compare(settingsStateMachine.settingsState, SettingsStatemachine.SETTING_INFO)
        compare(agsaMotionScheduler.startDelayedAgsaCount, 0)
        compare(fakeContext.calls, ["navigateToMenu " + SettingsStatemachine.SETTING_INFO])
    }

    function test_modesTutorialWalk() {
        createShell()
        startTutorial({ stage: "modesTutorial" })
        view().reroute(tutorial().modesTutorial)
        var expected = [
            ["modesIntro", ZyrMainstateEnum.ZYR_CLASSIC_MODE, 0],
            ["modesClassic", ZyrMainstateEnum.ZYR_CLASSIC_MODE, 0],
            ["modesClassicDemo", ZyrMainstateEnum.ZYR_CLASSIC_MODE, 1],
            ["modesTime", ZyrMainstateEnum.ZYR_TIME_MODE, 0],
            ["modesTimeDemo", ZyrMainstateEnum.ZYR_TIME_MODE, 1],
            ["modesLibrary", ZyrMainstateEnum.ZYR_LIBRARY_MODE, 0],
            ["modesLibraryDemo", ZyrMainstateEnum.ZYR_LIBRARY_MODE, 1]
        ]
        settingsSerializer.timeModeIsEnabled = false
        settingsSerializer.libraryModeIsEnabled = false
        for (var i = 0; i < expected.length; ++i) {
            compare(pageName(), expected[i][0])
            compare(mainStatemachine.zyrMainstate, expected[i][1], expected[i][0])
            compare(shell.modeSelector.opacity, expected[i][2], expected[i][0])
            verify(shell.modeSelector.allModesEnabled)
            verify(!shell.modeSelector.blendOutEnabled)
            verify(shell.modeSelector.visible, expected[i][0])
            verify(grindController.uiGrindingAllowed === false)
            if (expected[i][2] === 1) {
                verify(!child(view(), "closeArea").visible)
                compare(child(page(), "demoModeIndicator").currentMode, expected[i][1])
            }
            if (i === 0)
                mouseClick(child(view(), "rightButton"))
            else if (expected[i][2] === 0)
                mouseClick(child(page(), "previewButton"))
            else
                next()
        }
        compare(pageName(), "gsaIntro")
    }

    function test_startWhileRunning() {
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        var running = tutorial()
        var error = ""
        try {
            shell.welcomeHandler.start({ stage: "initialSetup" })
        } catch (e) {
            error = e.message
        }
        compare(error, "A tutorial is already running")
        verify(tutorial() === running)
        compare(pageName(), "gsaIntro")
    }

    function test_unknownStage() {
        createShell()
        qmlWarnings.expect("Unknown stage coffeeTutorial")
        shell.welcomeHandler.start({ stage: "coffeeTutorial" })
        tryVerify(function() { return tutorial() === null })
        verify(!view().visible)
        compare(agsaMotionScheduler.startDelayedAgsaCount, 0)
        // A new start works.
        startTutorial({ stage: "gsaTutorial" })
        compare(pageName(), "gsaIntro")
    }

    // ---- demonstrations -----------------------------------------------------------------
    // Every value a property takes, in order: the demonstrations run fast in these tests.
    function recorder(target, property) {
        var record = { values: [target[property]] }
        target[property + "Changed"].connect(function() { record.values.push(target[property]) })
        return record
    }

    function startsWith(values, expected) {
        if (values.length < expected.length)
            return false
        for (var i = 0; i < expected.length; ++i) {
            if (values[i] !== expected[i])
                return false
        }
        return true
    }

    function goTo(name) {
        var list = view().pages
        for (var i = 0; i < list.length; ++i) {
            if (list[i].objectName === name) {
                view().go(list[i])
                compare(pageName(), name)
                return list[i]
            }
        }
        fail("no page " + name)
    }

    function test_tapDemo_data() {
        return [
            { tag: "three recipes", recipes: 3, second: 1 },
            { tag: "one recipe", recipes: 1, second: 0 }
        ]
    }

    function test_tapDemo(data) {
        var list = []
        for (var i = 0; i < data.recipes; ++i)
            list.push({ dosingTimeMs: 10000 + i * 1000, showRecipeName: false })
        recipeControl.installedRecipeList = list
        recipeControl.currentTimeRecipeIndex = data.recipes - 1
        createShell()
        startTutorial({ stage: "modesTutorial" })
        var indexes = recorder(recipeControl, "currentTimeRecipeIndex")
        var demo = goTo("interactionTapDemo")
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_TIME_MODE)
        compare(recipeControl.currentTimeRecipeIndex, 0)
        var recipeList = child(demo, "tapDemoRecipeList")
        var opened = recorder(recipeList, "visible")
        // Two rounds: open, pick, close each.
        tryVerify(function() { return opened.values.length >= 5 }, 5000)
        compare(opened.values.slice(0, 5), [false, true, false, true, false])
        verify(child(demo, "finger").visible)
        if (data.second === 1)
            verify(startsWith(indexes.values, [data.recipes - 1, 0, 1, 0]), JSON.stringify(indexes.values))
        else
            compare(indexes.values, [0])
    }

    function test_automaticGsaDemoWait_data() {
        return [
            { tag: "enabled", enabled: true, recipes: 3, wait: 3 * 1000 + 5000 },
            { tag: "disabled", enabled: false, recipes: 3, wait: 2000 },
            { tag: "one recipe", enabled: true, recipes: 1, wait: 2000 }
        ]
    }

    function test_automaticGsaDemoWait(data) {
        settingsSerializer.agsaEnabled = data.enabled
        var list = []
        for (var i = 0; i < data.recipes; ++i)
            list.push({ dosingTimeMs: 10000, showRecipeName: false })
        recipeControl.installedRecipeList = list
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        var demo = goTo("gsaAutomaticDemo")
        compare(demo.adjustmentWaitMs, data.wait)
    }

    function test_automaticGsaDemo() {
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        recipeControl.currentTimeRecipeIndex = 2
        var indexes = recorder(recipeControl, "currentTimeRecipeIndex")
        var allowed = recorder(agsaMotionScheduler, "agsaAllowed")
        goTo("gsaAutomaticDemo")
        compare(recipeControl.currentTimeRecipeIndex, 0)
        verify(!agsaMotionScheduler.agsaAllowed)
        // Adjustment allowed for the first two swipes only, then the swipes go on without it.
        tryVerify(function() { return indexes.values.length >= 6 }, 5000)
        compare(indexes.values.slice(0, 6), [2, 0, 1, 0, 1, 0])
        compare(allowed.values.slice(-2), [true, false])
        verify(!agsaMotionScheduler.agsaAllowed)
    }

    // The adjustment is taken away only once the discs have reached the first recipe's size:
    // until then the demonstration waits.
    function test_automaticGsaDemoEndsAtTarget() {
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        var demo = goTo("gsaAutomaticDemo")
        var indexes = recorder(recipeControl, "currentTimeRecipeIndex")
        agsaControl.moving = true
        tryVerify(function() { return demo.waitingForAgsa }, 5000)
        verify(agsaMotionScheduler.agsaAllowed)
        var swipes = indexes.values.length
        agsaControl.moving = false
        verify(!demo.waitingForAgsa)
        verify(!agsaMotionScheduler.agsaAllowed)
        tryVerify(function() { return indexes.values.length > swipes }, 5000)
    }

    function test_leavingAutomaticGsaDemoStopsAdjustment() {
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        goTo("gsaAutomaticDemo")
        tryVerify(function() { return agsaMotionScheduler.agsaAllowed }, 3000)
        view().goPrevious()
        verify(!agsaMotionScheduler.agsaAllowed)
        compare(pageName(), "gsaAutomatic")
    }

    function test_quickSaveDemo() {
        dddCouple.dddValue = 700
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        var demo = goTo("gsaQuickSaveDemo")
        var header = child(demo, "quickSaveDemoHeader")
        compare(header.currentGrindingSize, (700 + 123) % 800)
        verify(header.recipeValueIsSmaller)
        var values = recorder(header, "currentGrindingSize")
        tryVerify(function() { return values.values.length >= 2 }, 5000)
        compare(values.values.slice(0, 2), [23, 700])
        // A copy: the recipe itself is untouched.
        compare(recipeControl.currentGrindingSize, 312)
    }

    function test_fineAdjustmentDemo() {
        createShell()
        startTutorial({ stage: "gsaTutorial" })
        var demo = goTo("gsaFineDemo")
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        var layer = child(demo, "fineDemoLayer")
        verify(!layer.visible)
        var shown = recorder(layer, "visible")
        var values = recorder(layer, "currentValue")
        tryVerify(function() { return values.values.indexOf(dddCouple.dddValue - 0) >= 0
                                      && values.values.length >= 3 }, 5000)
        compare(shown.values.slice(0, 2), [false, true])
        verify(startsWith(values.values.slice(values.values.indexOf(dddCouple.dddValue)),
                          [dddCouple.dddValue, dddCouple.dddValue + 1, dddCouple.dddValue]), JSON.stringify(values.values))
        verify(child(demo, "fineDemoCurtain").visible || !layer.visible)
    }

    function test_longPressDemoEditsACopy() {
        createShell()
        startTutorial({ stage: "modesTutorial" })
        var demo = goTo("interactionLongPressDemo")
        var tuple = child(demo, "longPressDemoTuple")
        compare(tuple.preDecimalValue, 12)
        compare(tuple.postDecimalValue, 34)
        compare(tuple.decimals, 2)
        compare(tuple.pixelSize, 150)
        var editor = child(demo, "longPressDemoEditor")
        var shown = recorder(editor, "visible")
        tryVerify(function() { return shown.values.length >= 3 }, 5000)
        compare(shown.values.slice(0, 3), [false, true, false])
        verify(tuple.preDecimalValue >= 13)
        compare(recipeControl.installedRecipeList[0].dosingTimeMs, 12340)
    }

    function test_swipeDemo() {
        createShell()
        startTutorial({ stage: "modesTutorial" })
        var modes = recorder(mainStatemachine, "zyrMainstate")
        goTo("interactionSwipeDemo")
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_LIBRARY_MODE)
        verify(!shell.modeSelector.blendOutEnabled)
        tryVerify(function() { return modes.values.length >= 4 }, 5000)
        var tail = modes.values.slice(modes.values.indexOf(ZyrMainstateEnum.ZYR_LIBRARY_MODE))
        verify(startsWith(tail, [ZyrMainstateEnum.ZYR_LIBRARY_MODE, ZyrMainstateEnum.ZYR_SETTINGS_MODE,
                                 ZyrMainstateEnum.ZYR_LIBRARY_MODE]), JSON.stringify(modes.values))
    }

    // The mode the tutorial restores stays: no demonstration runs on once it is restored.
    function test_closingDuringSwipeDemoRestoresTheMode() {
        createShell()
        startTutorial({ stage: "modesTutorial" })
        var demo = goTo("interactionSwipeDemo")
        tryCompare(mainStatemachine, "zyrMainstate", ZyrMainstateEnum.ZYR_SETTINGS_MODE, 5000)
        var runningAtRestore = []
        var watch = function() { runningAtRestore.push(demo.demonstration.running) }
        mainStatemachine.zyrMainstateChanged.connect(watch)
        view().close()
        mainStatemachine.zyrMainstateChanged.disconnect(watch)
        compare(runningAtRestore, [false])
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
    }
}
