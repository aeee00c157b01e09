import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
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
            { tag: "interactionSwipeDemo", stage: "modesTutorial", settled: swipedToSettings },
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

    // The swipe demonstration between two swipes: the carousel rests on the settings mode and
    // the finger has let go at the top. Mid-swipe the modes' texts pass the screen's edges.
    function swipedToSettings(page) {
        var carousel = shell().modeSelector.swipeView.contentItem
        return mainStatemachine.zyrMainstate === ZyrMainstateEnum.ZYR_SETTINGS_MODE && carousel.currentItem
            && Math.abs(carousel.contentY - carousel.currentItem.y) < 0.5 && page.finger.visible
            && !page.finger.pressed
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
        if (data.settled) {
            tryVerify(function() { return data.settled(target) }, 20000, "the demonstration's moment")
            shoot("tutorial-" + data.tag, 0)
        } else {
            shoot("tutorial-" + data.tag, data.wait * timeScale)
        }
    }
}
