import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../../helpers"

// Date, time and grinder name on the real store: the clock is set through the PC root's
// platform stubs, whose calls are read back.
SettingsCase {
    id: idMain
    name: "SettingsDateTimeName"

    function loggingStub(program) {
        return "printf '" + program + "' >> \"$(dirname \"$0\")/calls.log\"; "
            + "for a in \"$@\"; do printf ' %s' \"$a\" >> \"$(dirname \"$0\")/calls.log\"; done; "
            + "printf '\\n' >> \"$(dirname \"$0\")/calls.log\""
    }

    function cleanupTest() {
        settingsFixture.installStub("date", loggingStub("date"))
        settingsFixture.installStub("hwclock", loggingStub("hwclock"))
        unload()
        settingsFixture.reset()
    }

    function lastCall(program) {
        var calls = settingsFixture.calls()
        for (var i = calls.length - 1; i >= 0; --i) {
            if (calls[i].indexOf(program + " ") === 0 || calls[i] === program)
                return calls[i]
        }
        return ""
    }

    function countCalls(program) {
        var calls = settingsFixture.calls()
        var count = 0
        for (var i = 0; i < calls.length; ++i) {
            if (calls[i].indexOf(program + " ") === 0)
                ++count
        }
        return count
    }

    // The page left after the clock programs ended.
    function waitForPage(page) {
        tryCompare(settingsStateMachine, "settingsState", page, 10000)
    }

    function openAs(rows) {
        loginAs(SettingsSerializer.StoreOwner)
        open("SYSTEM", rows)
    }

    function test_dateCarries_data() {
        return [
            { tag: "day up over the year", start: [31, 12, 2025], wheel: "dayWheel", up: true, shown: [1, 1, 2026],
              text: "2026-01-01" },
            { tag: "day down over the year", start: [1, 1, 2026], wheel: "dayWheel", up: false, shown: [31, 12, 2025],
              text: "2025-12-31" },
            { tag: "month up", start: [15, 12, 2030], wheel: "monthWheel", up: true, shown: [15, 1, 2031],
              text: "2031-01-15" },
            { tag: "no carry", start: [9, 3, 2027], wheel: "dayWheel", up: true, shown: [10, 3, 2027],
              text: "2027-03-10" }
        ]
    }

    // The wheels carry; OK passes what they show to the clock, and the hardware clock follows.
    function test_dateCarries(data) {
        openAs(["Date"])
        var date = screen()
        date.setDateStartValues(data.start[0], data.start[1], data.start[2])
        stepWheel(part(date, data.wheel), data.up)
        compare([date.day, date.month, date.year], data.shown)
        compare(date.dateText, data.text)
        var events = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_DATE).length
        tapOk()
        waitForPage(SettingsStatemachine.SETTING_SYSTEM)
        verify(lastCall("date").indexOf("date -s " + data.text + " ") === 0, lastCall("date"))
        compare(lastCall("hwclock"), "hwclock --systohc")
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_DATE)
        compare(list.length, events + 1)
        verify(/^from \d\d\.\d\d\.\d{4} to /.test(list[events]))
        compare(list[events].split(" to ")[1], data.text)
    }

    // The page starts from today's date, as the settings page passes it on.
    function test_dateStartsFromRow() {
        openAs(["Date"])
        var today = new Date()
        compare([screen().day, screen().month, screen().year], [today.getDate(), today.getMonth() + 1, today.getFullYear()])
    }

    // A clock that was never set reads 1970; the year wheel starts at 2024.
    function test_unsetClockStartsIn2024() {
        openAs(["Date"])
        screen().setDateStartValues(1, 1, 1970)
        compare(screen().year, 2024)
    }

    function test_timeCarries_data() {
        return [
            { tag: "minute up", start: [10, 59], up: true, shown: [11, 0], text: "11:0" },
            { tag: "minute down", start: [7, 0], up: false, shown: [6, 59], text: "6:59" },
            { tag: "no carry into the date", start: [23, 59], up: true, shown: [0, 0], text: "0:0" }
        ]
    }

    function test_timeCarries(data) {
        openAs(["Time"])
        var time = screen()
        time.setTimeStartValues(data.start[0], data.start[1])
        stepWheel(part(time, "minuteWheel"), data.up)
        compare([time.hour, time.minute], data.shown)
        tapOk()
        waitForPage(SettingsStatemachine.SETTING_SYSTEM)
        compare(lastCall("date"), "date +%T -s " + data.text)
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_TIME)
        compare(list[list.length - 1].split(" to ")[1], data.text)
    }

    function test_clockNotSet_data() {
        return [
            { tag: "date program fails", rows: ["Date"], stub: "exit 1", start: [3, 4, 2026],
              pattern: "setMachineDate\\(\\) Failed to change date time",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_DATE },
            { tag: "impossible date", rows: ["Date"], stub: "", start: [31, 2, 2026],
              pattern: "setMachineDate\\(\\) Failed to change date time",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_DATE },
            { tag: "time program fails", rows: ["Time"], stub: "exit 1", start: [],
              pattern: "setMachineTime\\(\\) Failed to change date time",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_TIME }
        ]
    }

    // A clock that was not set is reported with the notice's one OK, the attempt is recorded
    // once, and the page stays for another try.
    function test_clockNotSet(data) {
        if (data.stub !== "") {
            settingsFixture.installStub("date", data.stub)
            qmlWarnings.expect("SettingsSerializer: \"?date\"? failed")
        }
        openAs(data.rows)
        if (data.start.length === 3)
            screen().setDateStartValues(data.start[0], data.start[1], data.start[2])
        qmlWarnings.expect(data.pattern)
        var page = state()
        var events = settingsFixture.events(data.event).length
        tapOk()
        var notice = screen().failureNotice
        tryVerify(function() { return notice.visible }, 10000)
        compare(state(), page)
        verify(!menuPage().buttonClose.visible)
        verify(!menuPage().buttonPrevious.visible)
        verify(!menuPage().buttonOk.visible)
        compare(settingsFixture.events(data.event).length, events + 1)
        mouseClick(part(notice, "okArea"))
        verify(!notice.visible)
        verify(menuPage().buttonClose.visible)
        verify(menuPage().buttonOk.visible)
        compare(settingsFixture.events(data.event).length, events + 1)
        tapPrevious()
        compare(state(), SettingsStatemachine.SETTING_SYSTEM)
    }

    function test_hardwareClockNotWritten_data() {
        return [
            { tag: "date", rows: ["Date"], method: "setMachineDate", text: "Date set,\nhardware clock\nnot updated",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_DATE },
            { tag: "time", rows: ["Time"], method: "setMachineTime", text: "Time set,\nhardware clock\nnot updated",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_TIME }
        ]
    }

    // The clock is set, only its hardware copy failed: a notice of its own, one event, and
    // the notice's OK leaves the page.
    function test_hardwareClockNotWritten(data) {
        settingsFixture.installStub("hwclock", "exit 1")
        openAs(data.rows)
        var events = settingsFixture.events(data.event).length
        qmlWarnings.expect("SettingsSerializer: \"?hwclock\"? failed")
        qmlWarnings.expect(data.method + "\\(\\) Hardware clock not written")
        tapOk()
        var notice = screen().failureNotice
        tryVerify(function() { return notice.visible }, 10000)
        compare(notice.infoText, data.text)
        verify(!menuPage().buttonClose.visible)
        compare(settingsFixture.events(data.event).length, events + 1)
        verify(lastCall("date") !== "")
        // The notice's OK is the only one: the page's own is hidden beside it.
        verify(!menuPage().buttonOk.visible)
        mouseClick(part(notice, "okArea"))
        compare(state(), SettingsStatemachine.SETTING_SYSTEM)
        compare(settingsFixture.events(data.event).length, events + 1)
    }

    function test_okWaitsForTheClock_data() {
        return [
            { tag: "date", rows: ["Date"], event: ZyrSqliteTypes.SqliteEventType_CHANGE_DATE },
            { tag: "time", rows: ["Time"], event: ZyrSqliteTypes.SqliteEventType_CHANGE_TIME }
        ]
    }

    // While the clock programs run the page stays and a second OK sets nothing; their end
    // leaves the page with one call of each program and one event.
    function test_okWaitsForTheClock(data) {
        settingsFixture.installStub("date", loggingStub("date") + "; sleep 0.5")
        openAs(data.rows)
        var page = state()
        var dates = countCalls("date")
        var events = settingsFixture.events(data.event).length
        tapOk()
        verify(screen().settingClock)
        tapOk()
        compare(state(), page)
        waitForPage(SettingsStatemachine.SETTING_SYSTEM)
        compare(countCalls("date"), dates + 1)
        compare(settingsFixture.events(data.event).length, events + 1)
    }

    // A question of four lines at the headline size takes a smaller one: it stays in its box
    // between the title band and the answers.
    function test_longQuestionStaysInItsBox() {
        settingsSerializer.grinderName = "Bar"
        openAs(["Grindername"])
        var edit = screen()
        mouseClick(part(edit, "okButton"))
        var confirm = edit.confirmScreen
        confirm.infoText = "Set Grindername to: \n QO-Sivra-0080E1421705"
        var info = part(confirm, "infoText")
        tryVerify(function() { return info.lineCount > 0 })
        verify(info.font.pixelSize < 58, info.font.pixelSize)
        verify(info.y >= 72, info.y)
        verify(info.y + info.height <= 72 + 208, info.y + info.height)
        checkLayoutOf(confirm, "grindername-confirm-long")
    }

    // Backspace, the hyphen and a long-press confirmation store the new name.
    function test_grindername() {
        settingsSerializer.grinderName = "Bar"
        openAs(["Grindername"])
        var edit = screen()
        compare(edit.newName, "Bar")
        mouseClick(part(edit, "backspaceButton"))
        compare(edit.newName, "Ba")
        edit.characterWheel.init("Bar-1  ")
        compare(edit.newName, "Bar-1")
        mouseClick(part(edit, "okButton"))
        var confirm = edit.confirmScreen
        verify(confirm.visible)
        verify(!edit.characterWheel.visible)
        compare(confirm.infoText, "Set Grindername to: \n Bar-1")
        longPress(part(confirm, "confirmArea"), confirm, "userConfirmed")
        compare(settingsFixture.fileValue("grinderName"), "Bar-1")
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_GRINDER_NAME)
        compare(list[list.length - 1], "Bar-1")
        compare(state(), SettingsStatemachine.SETTING_SYSTEM)
    }

    // Cancel brings the wheel and the page's navigation back; nothing is stored.
    function test_grindernameCancel() {
        settingsSerializer.grinderName = "Bar"
        settingsSerializer.saveSettings()
        openAs(["Grindername"])
        var edit = screen()
        edit.characterWheel.init("Other")
        mouseClick(part(edit, "okButton"))
        verify(!menuPage().buttonClose.visible)
        mouseClick(part(edit.confirmScreen, "cancelArea"))
        verify(edit.characterWheel.visible)
        verify(menuPage().buttonClose.visible)
        compare(settingsFixture.fileValue("grinderName"), "Bar")
    }

    // An empty name cannot be confirmed; fifteen characters are the most a name grows to, and
    // a longer stored name is not cut.
    function test_grindernameLimits() {
        settingsSerializer.grinderName = "A"
        openAs(["Grindername"])
        var edit = screen()
        mouseClick(part(edit, "backspaceButton"))
        compare(edit.newName, "")
        verify(!part(edit, "okButton").enabled)
        mouseClick(part(edit, "okButton"))
        verify(!edit.confirmScreen.visible)
        edit.characterWheel.init("ABCDEFGHIJKLMNO")
        compare(edit.characterWheel.positionCount, 15)
        edit.characterWheel.init("ABCDEFGHIJKLMNOPQ")
        compare(edit.newName, "ABCDEFGHIJKLMNOPQ")
        compare(edit.characterWheel.positionCount, 17)
    }
}
