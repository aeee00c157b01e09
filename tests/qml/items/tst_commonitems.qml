import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "qrc:/QmlComponents/Modes"
import "../helpers"
import "qrc:/QmlComponents/Style"

ZyrTestCase {
    id: idMain
    name: "CommonItems"
    width: 480
    height: 360

    Component {
        id: idButtonComponent
        Item {
            width: 480
            height: 360
            property alias button: idButton
            property int type: ZyrButton.ButtonType.OK
            ZyrButton { id: idButton; buttonType: type }
        }
    }

    // The harness itself: every warning is recorded, announced ones are swallowed.
    function test_warningsAreRecorded() {
        console.warn("probe warning")
        var recorded = qmlWarnings.take()
        compare(recorded.length, 1)
        compare(recorded[0], "probe warning")
        qmlWarnings.expect("^announced")
        console.warn("announced warning")
        compare(qmlWarnings.take().length, 0)
        compare(qmlWarnings.takeMissing().length, 0)
    }

    WorkerScript {
        id: idWorker
        property bool done: false
        source: "../helpers/warningWorker.js"
        onMessage: done = true
    }

    // Messages of other threads (workers, the render thread) reach the recorder while this
    // thread logs too. All are announced, so they are swallowed unprinted.
    function test_warningsFromAnotherThread() {
        var count = 2000
        for (var i = 0; i < count; ++i)
            qmlWarnings.expect("^worker warning")
        idWorker.done = false
        idWorker.sendMessage({ count: count })
        for (var own = 0; !idWorker.done && own < 100000; ++own) {
            qmlWarnings.expect("^main warning")
            console.warn("main warning " + own)
            if (own % 20 === 0)
                wait(0)
        }
        tryCompare(idWorker, "done", true)
        compare(qmlWarnings.take().length, 0)
        compare(qmlWarnings.takeMissing().length, 0)
    }

    function test_buttonCorner_data() {
        return [
            { tag: "OK", type: ZyrButton.ButtonType.OK, x: 408, y: 288, image: "qrc:/Icons/ICON-Strokes_confirm-72px_white.png" },
            { tag: "NEXT", type: ZyrButton.ButtonType.NEXT, x: 408, y: 288, image: "qrc:/Icons/ICON-Strokes_Back-72px_white.png" },
            { tag: "PREVIOUS", type: ZyrButton.ButtonType.PREVIOUS, x: 0, y: 288, image: "qrc:/Icons/ICON-Strokes_Back-72px_white.png" },
            { tag: "CLOSE", type: ZyrButton.ButtonType.CLOSE, x: 0, y: 0, image: "qrc:/Icons/ICON-Strokes_Close-72px_white.png" },
            { tag: "DELETE", type: ZyrButton.ButtonType.DELETE, x: 0, y: 0, image: "qrc:/Icons/ICON_Trashcan-72px_white.png" },
            { tag: "CANCEL", type: ZyrButton.ButtonType.CANCEL, x: 0, y: 0, image: "" }
        ]
    }

    function test_buttonCorner(data) {
        var holder = createTemporaryObject(idButtonComponent, idMain, { type: data.type })
        compare(holder.button.x, data.x)
        compare(holder.button.y, data.y)
        compare(String(holder.button.icon.source), data.image)
        compare(holder.button.icon.mirror, data.type === ZyrButton.ButtonType.NEXT)
    }

    // --- slider ----------------------------------------------------------------------------

    Component {
        id: idSliderComponent
        ZyrSlider {}
    }

    SignalSpy { id: idReleasedSpy; signalName: "released" }

    function test_sliderSteps_data() {
        return [
            { tag: "plus caps at max", start: 97, x: 460, expected: 100 },
            { tag: "minus caps at min", start: 3, x: 20, expected: 0 },
            { tag: "plus rounds", start: 12, x: 460, expected: 15 },
            { tag: "minus rounds", start: 12, x: 20, expected: 5 },
            { tag: "middle does nothing", start: 12, x: 240, expected: 12 }
        ]
    }

    function test_sliderSteps(data) {
        var slider = createTemporaryObject(idSliderComponent, idMain,
                                           { minValue: 0, maxValue: 100, increment: 5, currentValueX100: data.start * 100 })
        idReleasedSpy.target = slider
        idReleasedSpy.clear()
        mouseClick(slider, data.x, 180)
        compare(slider.currentValueX100, data.expected * 100)
        compare(idReleasedSpy.count, data.expected === data.start ? 1 : 2)
    }

    function test_sliderSlides() {
        var slider = createTemporaryObject(idSliderComponent, idMain,
                                           { minValue: 10, maxValue: 20, increment: 1, currentValueX100: 1000 })
        idReleasedSpy.target = slider
        idReleasedSpy.clear()
        mousePress(slider, 240, 180)
        tryCompare(slider, "sliding", true)
        compare(slider.currentValueX100, 1500)
        mouseMove(slider, 360, 180)
        compare(slider.currentValueX100, 1750)
        mouseMove(slider, 479, 180)
        mouseRelease(slider, 479, 180)
        verify(slider.currentValueX100 <= 2000)
        verify(slider.currentValueX100 > 1990)
        compare(slider.currentValueX100Rounded(), 2000)
        compare(idReleasedSpy.count, 1)
        compare(slider.sliding, false)
    }

    function test_sliderRounding() {
        var slider = createTemporaryObject(idSliderComponent, idMain,
                                           { minValue: 0, maxValue: 10, increment: 0.5, currentValueX100: 737 })
        compare(slider.currentValueX100Rounded(), 750)
    }

    // --- bar graph -------------------------------------------------------------------------

    Component {
        id: idBarComponent
        BarGraph {}
    }

    function test_barGraph_data() {
        return [
            { tag: "above critical high", current: 0.95, low: 0.0, high: 0.9, critical: true, width: 190 },
            { tag: "normal", current: 0.5, low: 0.1, high: 0.9, critical: false, width: 100 },
            { tag: "below critical low", current: 0.05, low: 0.1, high: 0.9, critical: true, width: 10 },
            { tag: "beyond full", current: 1.01, low: 0.0, high: 1.0, critical: true, width: 200 },
            { tag: "full at the limit", current: 1.0, low: 0.0, high: 1.0, critical: false, width: 200 }
        ]
    }

    function test_barGraph(data) {
        var bar = createTemporaryObject(idBarComponent, idMain, {
            currentPercentage: data.current, criticalLowPercentage: data.low, criticalHighPercentage: data.high })
        compare(bar.critical, data.critical)
        var level = findChild(bar, "level")
        compare(level.width, data.width)
        verify(Qt.colorEqual(level.color, data.critical ? Style.colorZyrConfirmRed : Style.colorZyrConfirmGreen))
    }

    // --- toggle, label, title ----------------------------------------------------------------

    Component {
        id: idToggleComponent
        ActivateToggle {}
    }

    SignalSpy { id: idToggleSpy; signalName: "toggleChanged" }

    function test_toggle() {
        var toggle = createTemporaryObject(idToggleComponent, idMain, { active: false })
        idToggleSpy.target = toggle
        idToggleSpy.clear()
        mouseClick(toggle)
        compare(toggle.active, true)
        compare(idToggleSpy.signalArguments[0][0], true)
        toggle.toggleEnabled = false
        mouseClick(toggle)
        compare(toggle.active, true)
        compare(idToggleSpy.count, 1)
    }

    Component {
        id: idLabelComponent
        Label { text: "x" }
    }

    function test_label_data() {
        return [
            { tag: "white", props: {}, color: "#ffffff", family: "D-DIN Condensed DORVA" },
            { tag: "grey mono", props: { textColor: Label.TextColor.Grey, fontFamily: Label.FontFamily.MonoNumbers },
              color: "#808080", family: "D-DIN Condensed DORVA _Mono_Numbers" },
            { tag: "green light", props: { textColor: Label.TextColor.ConfirmGreen, fontFamily: Label.FontFamily.LightNumbers },
              color: "#00ffb3", family: "D-DIN Condensed DORVA Light_Numbers" },
            { tag: "light mono", props: { fontFamily: Label.FontFamily.LightMonoNumbers },
              color: "#ffffff", family: "D-DIN Condensed DORVA Light_Mono_Numbers", weight: Font.Light },
            { tag: "red", props: { textColor: Label.TextColor.ConfirmRed }, color: "#ff465f", family: "D-DIN Condensed DORVA" },
            { tag: "other enabled", props: { textColor: 17 }, color: "#ffffff", family: "D-DIN Condensed DORVA" },
            { tag: "other disabled", props: { textColor: 17, enabled: false }, color: "#808080", family: "D-DIN Condensed DORVA" }
        ]
    }

    function test_label(data) {
        var label = createTemporaryObject(idLabelComponent, idMain, data.props)
        verify(Qt.colorEqual(label.color, data.color), "colour " + label.color)
        compare(label.font.family, data.family)
        if (data.weight !== undefined)
            compare(label.font.weight, data.weight)
        compare(label.font.pixelSize, 40)
        compare(label.textFormat, Text.PlainText)
    }

    // --- pulse -----------------------------------------------------------------------------

    Component {
        id: idPulseComponent
        Rectangle {
            id: idBox
            width: 10
            height: 10
            color: "white"
            property alias pulse: idPulse
            PulseAnimation { id: idPulse; target: idBox; property: "color" }
        }
    }

    function test_pulseRunsForever() {
        var box = createTemporaryObject(idPulseComponent, idMain)
        verify(box.pulse.running)
        // White (red 1.0) to the confirm green (red 0.0) and back, again and again.
        tryVerify(function() { return box.color.r < 0.02 }, 2000)
        // White is not held: the next pulse starts at once.
        tryVerify(function() { return box.color.r > 0.7 }, 3000)
        tryVerify(function() { return box.color.r < 0.02 }, 3000)
    }

    // --- shadows ---------------------------------------------------------------------------

    Component {
        id: idShadowComponent
        Item {
            width: 480
            height: 360
            property alias shadows: idShadows
            ShadowGroup { id: idShadows }
        }
    }

    function test_shadowBands() {
        var holder = createTemporaryObject(idShadowComponent, idMain)
        var shadows = holder.shadows
        compare(shadows.width, 480)
        verify(!findChild(shadows, "shadowTop").visible)
        shadows.shadowTopSize = ShadowGroup.ShadowTopSizes.StandardSize
        shadows.shadowLeftSize = 85
        compare(findChild(shadows, "shadowTop").height, 100)
        verify(findChild(shadows, "shadowTop").visible)
        compare(findChild(shadows, "shadowLeft").width, 85)
        shadows.shadowLeftEnabled = false
        verify(!findChild(shadows, "shadowLeft").visible)
        compare(ShadowGroup.ShadowBottomSizes.NoShadow, 0)
    }

    // --- large number ----------------------------------------------------------------------

    Component {
        id: idTupleComponent
        TupleValue {}
    }

    function test_tupleValueParts() {
        var tuple = createTemporaryObject(idTupleComponent, idMain,
                                          { preDecimalValue: 12, postDecimalValue: 3, decimals: 2, showUnits: true })
        compare(findChild(tuple, "integerPart").text, "12")
        compare(findChild(tuple, "decimalPart").text, ".03")
        verify(findChild(tuple, "unit").visible)
        tuple.showDecimal = false
        verify(!findChild(tuple, "decimalPart").visible)
    }

    function test_tupleValueWidthIsStable() {
        var tuple = createTemporaryObject(idTupleComponent, idMain, { preDecimalValue: 5, postDecimalValue: 1, decimals: 2 })
        var width = tuple.width
        tuple.postDecimalValue = 88
        compare(tuple.width, width)
        tuple.postDecimalValue = 11
        compare(tuple.width, width)
    }

    function test_tupleValueCentring() {
        var tuple = createTemporaryObject(idTupleComponent, idMain, { preDecimalValue: 5, decimals: 1 })
        compare(tuple.centeringShift, 0)
        var plain = tuple.width
        tuple.centerXByMass = true
        verify(tuple.centeringShift > 0)
        compare(tuple.width, plain + tuple.centeringShift)
        tuple.centerXByMass = false
        tuple.centerXByHallbach = true
        var w = tuple.contentWidth
        var h = tuple.contentHeight
        fuzzyCompare(tuple.centeringShift, Math.abs(w * h / (w + h) - w / 2), 0.001)
    }
}
