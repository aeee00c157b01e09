import QtQuick 2.15

// Stand-in for the test station's state machine in the test screen's QML tests: its
// properties with their start values, and the verdicts the screen sends, in order.
QtObject {
    readonly property string idleText: "QAL-ZYR-K01\nK-Test Software.\nWarte auf Testkommando!"

    property int testState: 0
    property string infoText: idleText
    property string userDialog: "Test Text!"
    readonly property string positiveConfirmationText: "Ja"
    readonly property string negativeConfirmationText: "Nein"
    property int targetDddValue: 0
    property int agsaTestProgress: 0
    property var verdicts: []

    function confirmTestStep(success) {
        var list = verdicts.slice()
        list.push(success)
        verdicts = list
    }

    // Called with a main mode by the shared test base; the test station has none.
    function reset(mode) {
        testState = 0
        infoText = idleText
        userDialog = "Test Text!"
        targetDddValue = 0
        agsaTestProgress = 0
        verdicts = []
    }
}
