import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "Wheels"
    width: 480
    height: 360

    Component {
        id: idCharacterWheel
        CharacterWheel {}
    }
    Component {
        id: idSettingsWheel
        SettingsNumberWheel {}
    }
    Component {
        id: idNumberWheel
        NumberWheel {}
    }
    Component {
        id: idIconWheel
        IconWheel {}
    }
    Component {
        id: idMultiWheel
        MultiCharacterWheel {}
    }

    SignalSpy { id: idValueSpy; signalName: "currentValue" }
    SignalSpy { id: idUpSpy; signalName: "upChange" }
    SignalSpy { id: idDownSpy; signalName: "downChange" }

    // Waits until a path view has come to rest on its current item.
    function settled(view) {
        var target = (view.count - view.currentIndex) % view.count
        tryVerify(function() { return Math.abs(view.offset - target) < 0.001 }, 2000)
    }

    function spyOn(target) {
        idValueSpy.clear()
        idUpSpy.clear()
        idDownSpy.clear()
        idValueSpy.target = target
        idUpSpy.target = target
        idDownSpy.target = target
    }

    // --- character wheel -----------------------------------------------------------------

    function test_alphabet_data() {
        return [
            { tag: "plain", extra: [], length: 65 },
            { tag: "with extras", extra: ["-", "!"], length: 68 }
        ]
    }

    function test_alphabet(data) {
        var wheel = createTemporaryObject(idCharacterWheel, idMain, { additionalCharacters: data.extra })
        compare(wheel.alphabet.length, data.length)
        compare(wheel.alphabet[0], "A")
        compare(wheel.alphabet[26], " ")
        compare(wheel.alphabet[27], "a")
        compare(wheel.alphabet[53], " ")
        compare(wheel.alphabet[54], "0")
        compare(wheel.alphabet[64], " ")
        if (data.extra.length > 0) {
            compare(wheel.alphabet[65], "-")
            compare(wheel.alphabet[data.length - 1], " ")
        }
    }

    function test_nearerWayRound() {
        var wheel = createTemporaryObject(idCharacterWheel, idMain, { letterToShow: "A" })
        compare(wheel.currentIndex, 0)
        var largest = 0
        var watcher = function() { largest = Math.max(largest, wheel.offset) }
        wheel.offsetChanged.connect(watcher)
        wheel.letterToShow = "z"
        compare(wheel.currentIndex, 52)
        // Backwards through the wrap-around: 13 steps, the offset never passes 13.
        tryCompare(wheel, "offset", 13, 2000)
        verify(largest <= 13.001, "went the long way round: " + largest)
        wheel.offsetChanged.disconnect(watcher)
        compare(wheel.currentCharacter, "z")
    }

    function test_blankForEmptyAndNull_data() {
        return [ { tag: "empty", letter: "" }, { tag: "nul", letter: "\0" } ]
    }

    function test_blankForEmptyAndNull(data) {
        var wheel = createTemporaryObject(idCharacterWheel, idMain, { letterToShow: "y" })
        wheel.letterToShow = data.letter
        // The blank between Z and a, although the one after z is nearer to "y".
        compare(wheel.currentIndex, 26)
    }

    function test_unknownCharacterIsNotLogged() {
        var wheel = createTemporaryObject(idCharacterWheel, idMain, { letterToShow: "K" })
        qmlWarnings.expectIn("zyr.items", "^CharacterWheel: letterToShow is not in the alphabet!$")
        wheel.letterToShow = "\u00e9"
        compare(wheel.currentIndex, 26)
        compare(qmlWarnings.countContaining("\u00e9"), 0)
    }

    function test_tapsStep() {
        var wheel = createTemporaryObject(idCharacterWheel, idMain, { letterToShow: "M" })
        spyOn(wheel)
        mouseClick(wheel, wheel.width / 2, 20)
        compare(idValueSpy.count, 1)
        compare(idValueSpy.signalArguments[0][0], "N")
        settled(wheel)
        mouseClick(wheel, wheel.width / 2, wheel.height - 20)
        compare(idValueSpy.count, 2)
        compare(idValueSpy.signalArguments[1][0], "M")
    }

    // --- settings number wheel -------------------------------------------------------------

    function test_conversionNumber() {
        var wheel = createTemporaryObject(idSettingsWheel, idMain, { model: 100, conversionNumber: 1970 })
        spyOn(wheel)
        wheel.setStartValues(2024)
        compare(wheel.currentIndex, 54)
        compare(wheel.textAt(wheel.currentIndex), "2024")
        compare(idValueSpy.count, 0)
        mouseClick(wheel, wheel.width / 2, 20)
        compare(idValueSpy.count, 1)
        compare(idValueSpy.signalArguments[0][0], 2025)
    }

    function test_settingsWheelText_data() {
        return [
            { tag: "plain", props: {}, index: 7, text: "7" },
            { tag: "zero lead", props: { zeroLeadDigits: 2 }, index: 7, text: "07" },
            { tag: "suffix", props: { suffix: " min" }, index: 5, text: "5 min" },
            { tag: "data", props: { useIndexData: true, dataList: ["Mo", "Tu", "We"] }, index: 2, text: "We" }
        ]
    }

    function test_settingsWheelText(data) {
        var wheel = createTemporaryObject(idSettingsWheel, idMain, data.props)
        compare(wheel.textAt(data.index), data.text)
    }

    function test_settingsWheelWraps_data() {
        return [
            { tag: "up", start: 9, step: "inc", up: 1, down: 0, value: 0 },
            { tag: "down", start: 0, step: "dec", up: 0, down: 1, value: 9 }
        ]
    }

    function test_settingsWheelWraps(data) {
        var wheel = createTemporaryObject(idSettingsWheel, idMain, { model: 10, informAboutChange: true })
        wheel.setStartValues(data.start)
        spyOn(wheel)
        if (data.step === "inc")
            wheel.incByNeighbour()
        else
            wheel.decByNeighbour()
        compare(idUpSpy.count, data.up)
        compare(idDownSpy.count, data.down)
        compare(idValueSpy.count, 1)
        compare(idValueSpy.signalArguments[0][0], data.value)
    }

    // --- number wheel ----------------------------------------------------------------------

    function test_numberWheelWraps() {
        var wheel = createTemporaryObject(idNumberWheel, idMain, { informAboutChange: true })
        wheel.setStartValues(9)
        spyOn(wheel)
        wheel.incByNeighbour()
        compare(wheel.currentIndex, 0)
        compare(idUpSpy.count, 1)
        compare(idValueSpy.signalArguments[0][0], 0)
        wheel.decByNeighbour()
        compare(wheel.currentIndex, 9)
        compare(idDownSpy.count, 1)
        compare(idValueSpy.count, 2)
    }

    function test_numberWheelStartIsSilent() {
        var wheel = createTemporaryObject(idNumberWheel, idMain, { informAboutChange: true })
        spyOn(wheel)
        wheel.setStartValues(9)
        wheel.setStartValues(0)
        compare(idValueSpy.count, 0)
        compare(idUpSpy.count, 0)
    }

    function test_numberWheelTapMakesCurrent() {
        var wheel = createTemporaryObject(idNumberWheel, idMain, {})
        wheel.setStartValues(4)
        spyOn(wheel)
        // The item above the middle is the next number.
        mouseClick(wheel, wheel.width / 2, 40)
        compare(idValueSpy.count, 1)
        compare(idValueSpy.signalArguments[0][0], 5)
        compare(wheel.currentIndex, 5)
    }

    // --- icon wheel ------------------------------------------------------------------------

    function test_iconWheelSteps() {
        var wheel = createTemporaryObject(idIconWheel, idMain, {})
        wheel.setStartValues(1)
        spyOn(wheel)
        // The next icon lies below the middle.
        mouseClick(wheel, wheel.width / 2, wheel.height / 2 + 110)
        compare(wheel.currentIndex, 2)
        compare(idValueSpy.signalArguments[0][0], 2)
        settled(wheel)
        mouseClick(wheel, wheel.width / 2, wheel.height / 2 - 110)
        compare(wheel.currentIndex, 1)
    }

    // --- text entry ------------------------------------------------------------------------

    function wheelAt(entry, index) {
        var list = findChild(entry, "wheels")
        return list.itemAtIndex(index)
    }

    function test_multiCharacterEntry() {
        var entry = createTemporaryObject(idMultiWheel, idMain, {})
        entry.init("AB")
        compare(entry.windowIndex, 0)
        tryVerify(function() { return wheelAt(entry, 3) !== null })
        compare(wheelAt(entry, 0).currentCharacter, "A")
        compare(wheelAt(entry, 1).currentCharacter, "B")
        verify(wheelAt(entry, 3).enabled)
        verify(!wheelAt(entry, 4).enabled)

        wheelAt(entry, 3).currentValue("C")
        compare(entry.currentText, "AB C")
        compare(entry.windowIndex, 1)

        wheelAt(entry, 3).currentValue(" ")
        compare(entry.currentText, "AB")
        compare(entry.windowIndex, 1)
        compare(qmlWarnings.countContaining("AB"), 0)
    }

    function test_deleteMovesWindowToTheEnd() {
        var entry = createTemporaryObject(idMultiWheel, idMain, {})
        entry.init("Espresso Roast")
        compare(entry.windowIndex, 0)
        entry.deleteText()
        compare(entry.currentText, "Espresso Roas")
        compare(entry.windowIndex, 11)
        entry.init("Ab")
        entry.deleteText()
        compare(entry.currentText, "A")
        compare(entry.windowIndex, 0)
        entry.deleteText()
        entry.deleteText()
        compare(entry.currentText, "")
        compare(entry.windowIndex, 0)
    }

    // A text longer than the positions is kept whole: the editor grows to hold it (a stored
    // name is cut only by the user), and no further. A short text gets the usual fifteen.
    function test_longTextIsKeptAndWindowReturnsWhenShown() {
        var entry = createTemporaryObject(idMultiWheel, idMain, {})
        entry.init("A very long bean name indeed")
        compare(entry.currentText, "A very long bean name indeed")
        compare(entry.positionCount, 28)
        tryVerify(function() { return wheelAt(entry, 0) !== null })
        compare(findChild(entry, "wheels").count, 28)
        entry.deleteText()
        compare(entry.currentText, "A very long bean name indee")
        compare(entry.windowIndex, 24)
        compare(entry.positionCount, 28)
        entry.visible = false
        entry.visible = true
        compare(entry.windowIndex, 0)
        compare(entry.getBeanName(), entry.currentText)
        entry.init("Short")
        compare(entry.positionCount, 15)
    }
}
