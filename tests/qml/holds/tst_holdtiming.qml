import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

// Holds timed under a real window, where the animation clock steps a frame interval per frame
// and runs ahead of the wall clock while frames come faster than the display refreshes. A hold
// counts by the wall clock: no long press before its duration, one after it. The bounds come
// from the wall-clock times around the synthetic press and release, so a stalled machine can
// only make a hold longer than planned; such a hold proves nothing and is tried again. The fill
// is drawn from the same wall clock: empty for its delay, then rising so that it is full when
// the long press fires, never before.
ZyrTestCase {
    id: idMain
    name: "HoldTiming"
    width: 480
    height: 360

    Component {
        id: idAreaComponent
        Rectangle {
            width: 200
            height: 100
            color: "grey"
            readonly property alias animation: idAnimation
            property Item pressArea: null
            LongPressAnimation { id: idAnimation }
        }
    }

    Component {
        id: idConfirmComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/ConfirmScreen.qml"
            readonly property var animation: item ? item.confirmAnimation : null
            property Item pressArea: null
        }
    }

    SignalSpy { id: idSimple; signalName: "simplePressed" }
    SignalSpy { id: idLong; signalName: "longPressed" }

    // Wall-clock times of the long presses of the item under test.
    property var longPressedAt: []

    function holdData() {
        return [
            { tag: "long press", component: idAreaComponent, area: "", duration: 700, early: 560, late: 850 },
            { tag: "confirm screen", component: idConfirmComponent, area: "confirmArea", duration: 1500,
              early: 1200, late: 1800 }
        ]
    }

    // The item under test, with the animation that times its hold and the area to press.
    function makeItem(data) {
        var item = createTemporaryObject(data.component, idMain)
        verify(item.animation !== null, "no long press")
        item.pressArea = data.area === "" ? item : findChild(item, data.area)
        verify(item.pressArea !== null, "nothing to press")
        compare(item.animation.duration, data.duration)
        idSimple.clear()
        idLong.clear()
        idSimple.target = item.animation
        idLong.target = item.animation
        var times = []
        longPressedAt = times
        item.animation.longPressed.connect(function() { times.push(Date.now()) })
        return item
    }

    // Presses the item, keeps the finger down for at least ms by the wall clock and lifts it.
    // The hold the item saw lasted at least "shortest" and at most "longest" ms.
    function hold(item, ms) {
        var area = item.pressArea
        var x = area.width / 2
        var y = area.height / 2
        var beforePress = Date.now()
        mousePress(area, x, y)
        var afterPress = Date.now()
        while (Date.now() - afterPress < ms)
            wait(ms - (Date.now() - afterPress))
        var beforeRelease = Date.now()
        mouseRelease(area, x, y)
        return { pressedAt: beforePress, shortest: beforeRelease - afterPress, longest: Date.now() - beforePress }
    }

    function test_releasedEarlyIsNoLongPress_data() {
        return holdData()
    }

    function test_releasedEarlyIsNoLongPress(data) {
        for (var attempt = 0; attempt < 5; ++attempt) {
            var item = makeItem(data)
            var held = hold(item, data.early)
            if (held.longest >= data.duration) {
                console.info("the machine stalled: a hold of", data.early, "ms lasted up to", held.longest, "ms")
                continue
            }
            compare(idLong.count, 0, "long press after a hold of at most " + held.longest + " ms")
            compare(idSimple.count, 1)
            // Nor does one come late.
            while (Date.now() - held.pressedAt < data.duration + 300)
                wait(50)
            compare(idLong.count, 0, "long press after the release")
            return
        }
        fail("every hold overran " + data.duration + " ms")
    }

    function test_releasedLateIsLongPress_data() {
        return holdData()
    }

    function test_releasedLateIsLongPress(data) {
        var item = makeItem(data)
        var held = hold(item, data.late)
        verify(held.shortest >= data.late)
        compare(idLong.count, 1)
        compare(idSimple.count, 0)
        verify(longPressedAt[0] - held.pressedAt >= data.duration,
               "long press after " + (longPressedAt[0] - held.pressedAt) + " ms")
    }

    function test_holdingFiresAfterItsDuration_data() {
        return holdData()
    }

    function test_holdingFiresAfterItsDuration(data) {
        var item = makeItem(data)
        var area = item.pressArea
        var pressedAt = Date.now()
        mousePress(area, area.width / 2, area.height / 2)
        tryCompare(idLong, "count", 1, data.duration + 5000)
        var firedAfter = longPressedAt[0] - pressedAt
        verify(firedAfter >= data.duration, "long press after " + firedAfter + " ms")
        mouseRelease(area, area.width / 2, area.height / 2)
        compare(idLong.count, 1)
        compare(idSimple.count, 0)
    }

    // The fill the item should show after a hold of ms by the wall clock.
    function wallClockFill(animation, ms) {
        var rise = animation.duration - animation.delay
        return Math.min(1, Math.max(0, (ms - animation.delay) / rise))
    }

    // Records every value of the fill with the wall-clock time it was set; with untilFull, up
    // to the full fill of the long press (a screen may then go and take its fill with it).
    function recordFill(animation, untilFull) {
        var samples = []
        animation.progressChanged.connect(function() {
            if (untilFull && samples.length > 0 && samples[samples.length - 1].progress >= 1)
                return
            samples.push({ at: Date.now(), progress: animation.progress })
        })
        return samples
    }

    // Waits until the wall clock reaches time, then for the fill's next value.
    function nextFillAfter(animation, samples, time) {
        while (Date.now() < time)
            wait(time - Date.now())
        var seen = samples.length
        tryVerify(function() { return samples.length > seen || idLong.count > 0 }, 5000)
        return samples.length > seen ? samples[seen] : null
    }

    // A value of the fill taken between pressedAt.earliest and .latest is within 0.15 of the
    // wall-clock fill of that moment.
    function verifyFill(animation, sample, pressedAt, what) {
        var shortest = sample.at - pressedAt.latest
        var longest = sample.at - pressedAt.earliest
        var low = wallClockFill(animation, shortest) - 0.15
        var high = wallClockFill(animation, longest) + 0.15
        verify(sample.progress >= low && sample.progress <= high,
               what + ": fill " + sample.progress.toFixed(3) + " after " + shortest + "-" + longest
               + " ms of the hold, by the wall clock " + wallClockFill(animation, shortest).toFixed(3)
               + "-" + wallClockFill(animation, longest).toFixed(3))
        if (sample.progress >= 1)
            verify(longest >= animation.duration, what + ": full after " + longest + " ms")
    }

    function test_fillFollowsTheWallClock_data() {
        return holdData()
    }

    // At a quarter, half and nine tenths of the hold the fill shows the hold's wall-clock time,
    // and it is full only when the long press fires.
    function test_fillFollowsTheWallClock(data) {
        for (var attempt = 0; attempt < 5; ++attempt) {
            var item = makeItem(data)
            var animation = item.animation
            var samples = recordFill(animation, true)
            var area = item.pressArea
            var x = area.width / 2
            var y = area.height / 2
            var earliest = Date.now()
            mousePress(area, x, y)
            var pressedAt = { earliest: earliest, latest: Date.now() }
            var taken = []
            var fractions = [0.25, 0.5, 0.9]
            for (var i = 0; i < fractions.length; ++i) {
                var sample = nextFillAfter(animation, samples, pressedAt.latest + fractions[i] * data.duration)
                if (sample === null)
                    break
                taken.push(sample)
            }
            tryCompare(idLong, "count", 1, data.duration + 5000)
            mouseRelease(area, x, y)
            for (var k = 0; k < samples.length; ++k)
                verifyFill(animation, samples[k], pressedAt, "value " + k)
            // Full once, as the long press fires.
            var full = samples[samples.length - 1]
            compare(full.progress, 1)
            verify(full.at <= longPressedAt[0])
            verify(longPressedAt[0] - pressedAt.earliest >= data.duration)
            if (taken.length < fractions.length) {
                console.info("the machine stalled: the long press came before the fill was seen at",
                             fractions[taken.length] * 100, "% of the hold")
                continue
            }
            for (var j = 0; j < taken.length; ++j)
                verifyFill(animation, taken[j], pressedAt, (fractions[j] * 100) + " % of the hold")
            return
        }
        fail("every hold overran its samples")
    }

    function test_hintDrainsByTheWallClock_data() {
        return holdData()
    }

    // Where only a long press acts, an early release shows the fill full and drains it by the
    // wall clock over its hint's time.
    function test_hintDrainsByTheWallClock(data) {
        for (var attempt = 0; attempt < 5; ++attempt) {
            var item = makeItem(data)
            var animation = item.animation
            animation.longPressOnly = true
            var area = item.pressArea
            var beforePress = Date.now()
            mousePress(area, area.width / 2, area.height / 2)
            var samples = recordFill(animation, false)
            var earliest = Date.now()
            mouseRelease(area, area.width / 2, area.height / 2)
            var releasedAt = { earliest: earliest, latest: Date.now() }
            if (releasedAt.latest - beforePress >= data.duration) {
                console.info("the machine stalled: a tap lasted up to", releasedAt.latest - beforePress, "ms")
                continue
            }
            compare(idLong.count, 0)
            compare(idSimple.count, 1)
            compare(samples.length, 1)
            compare(samples[0].progress, 1, "the hint starts full")
            tryCompare(animation, "progress", 0, 5000)
            var hint = animation.interruptedHintDuration
            compare(hint, 350)
            for (var k = 0; k < samples.length; ++k) {
                var s = samples[k]
                var shortest = s.at - releasedAt.latest
                var longest = s.at - releasedAt.earliest
                var high = Math.max(0, 1 - shortest / hint) + 0.15
                var low = Math.max(0, 1 - longest / hint) - 0.15
                verify(s.progress >= low && s.progress <= high,
                       "hint " + s.progress.toFixed(3) + " after " + shortest + "-" + longest + " ms")
                if (s.progress === 0)
                    verify(longest >= hint, "hint over after " + longest + " ms")
            }
            return
        }
        fail("every tap overran " + data.duration + " ms")
    }
}
