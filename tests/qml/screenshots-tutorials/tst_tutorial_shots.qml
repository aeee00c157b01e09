import QtQuick 2.15
import QtTest 1.2
import "../helpers"

// Pictures of the tutorial pages and of a moment of each demonstration.
ScreenshotCase {
    name: "TutorialShots"

    // Most demonstrations run four times as fast, so the moment of each picture comes sooner.
    // The long presses keep their speed: the pressed controls fill at their own pace, and so
    // does the carousel that the time mode demonstration switches.
    function test_tutorialPages_data() {
        return [
            { tag: "interactionIntro", stage: "modesTutorial", wait: 300 },
            { tag: "interactionSwipe", stage: "modesTutorial", wait: 300 },
            { tag: "interactionSwipeDemo", stage: "modesTutorial", wait: 2700, timeScale: 0.25 },
            { tag: "interactionTapDemo", stage: "modesTutorial", wait: 4200, timeScale: 0.25 },
            { tag: "interactionLongPress", stage: "modesTutorial", wait: 300 },
            { tag: "interactionLongPressDemo", stage: "modesTutorial", wait: 3300 },
            { tag: "modesTime", stage: "modesTutorial", wait: 300 },
            { tag: "modesTimeDemo", stage: "modesTutorial", wait: 800 },
            { tag: "gsaIntro", stage: "gsaTutorial", wait: 300 },
            { tag: "gsaFineDemo", stage: "gsaTutorial", wait: 3700, timeScale: 0.25 },
            { tag: "gsaQuickSaveDemo", stage: "gsaTutorial", wait: 2500 },
            { tag: "gsaAutomaticDemo", stage: "gsaTutorial", wait: 2800, timeScale: 0.25 }
        ]
    }

    function test_tutorialPages(data) {
        load("ZyrUi.qml")
        var timeScale = data.timeScale || 1.0
        shell().welcomeHandler.start({ stage: data.stage, demoTimeScale: timeScale })
        if (data.tag === "modesTime" || data.tag === "modesTimeDemo")
            shell().overlayView.reroute(shell().welcomeHandler.welcomeMode.modesTutorial)
        var target = pageNamed(data.tag)
        if (shell().overlayView.currentItem !== target)
            shell().overlayView.go(target)
        shoot("tutorial-" + data.tag, data.wait * timeScale)
    }
}
