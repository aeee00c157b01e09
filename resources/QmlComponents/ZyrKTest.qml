import QtQuick 2.15
import ZyrKTestQmlApi 1.0
import "CommonItems"
import "Style"

// The test station's only screen: one view per test state. The views that need the
// operator end with a verdict: the verdict text goes to the info text, then the result to
// the test client.
Rectangle {
    id: idMain

    readonly property int testState: mainStatemachine.testState

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    function notify(text) {
        mainStatemachine.infoText = text
        mainStatemachine.testState = MainStatemachine.InfoText
    }

    function failedText(failed) {
        return failed ? "Ja" : "Nein"
    }

    readonly property string dddFailureLines: "DDD 1 defekt: " + failedText(ddd1Driver.failed) + "\n"
                                              + "DDD 2 defekt: " + failedText(ddd2Driver.failed) + "\n"

    component ScreenText: Label {
        anchors.fill: parent
        // Clear of the display's edges, which the bezel covers.
        anchors.margins: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        pixelSize: 48
        bold: true
        // The longer AGSA views shrink rather than run off the display.
        fontSizeMode: Text.Fit
        minimumPixelSize: 24
    }

    // The test image and the touch test start over each time their state is set, also when
    // the client sends the same step again: the state machine announces every write.
    Connections {
        target: mainStatemachine
        function onTestStateChanged() {
            if (mainStatemachine.testState === MainStatemachine.TestImage)
                idTestImageView.pictureShown = false
            else if (mainStatemachine.testState === MainStatemachine.TouchTest)
                idTouchView.resetCells()
        }
    }

    // ---- Unknown, InfoText -----------------------------------------------------------------
    ScreenText {
        objectName: "infoView"
        visible: idMain.testState === MainStatemachine.Unknown || idMain.testState === MainStatemachine.InfoText
        text: mainStatemachine.infoText
    }

    // ---- TestImage: instruction, then the picture with a blinking backlight -----------------
    Item {
        id: idTestImageView
        objectName: "testImageView"
        anchors.fill: parent
        visible: idMain.testState === MainStatemachine.TestImage

        property bool pictureShown: false

        ScreenText {
            objectName: "testImageInstruction"
            visible: !idTestImageView.pictureShown
            text: "Testbild zeigen mit Klick!\n\nNach optischer Bewertung des Testbildes, nochmals weiter mit Klick!"
        }

        Image {
            id: idTestPicture
            objectName: "testPicture"
            anchors.centerIn: parent
            visible: idTestImageView.pictureShown
            source: "qrc:/Icons/Testbild_480x360.png"

            // Whatever hides the picture ends the blinking at full backlight.
            onVisibleChanged: {
                if (visible) {
                    idBlinkTimer.start()
                } else {
                    idBlinkTimer.stop()
                    displayController.brightness = 10
                }
            }
        }

        Timer {
            id: idBlinkTimer
            objectName: "blinkTimer"
            interval: 2000
            repeat: true
            onTriggered: displayController.brightness = displayController.brightness === 10 ? 5 : 10
        }

        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (!idTestImageView.pictureShown) {
                    idTestImageView.pictureShown = true
                } else {
                    idMain.notify("Testbild\ngesehen!")
                    mainStatemachine.confirmTestStep(true)
                }
            }
        }
    }

    // ---- TouchTest: every cell must be touched by a moving finger ---------------------------
    Item {
        id: idTouchView
        objectName: "touchView"
        anchors.fill: parent
        visible: idMain.testState === MainStatemachine.TouchTest

        readonly property int cellWidth: 48
        readonly property int cellHeight: 36
        readonly property int columns: Sizes.screenWidth / cellWidth
        readonly property int rows: Sizes.screenHeight / cellHeight
        readonly property int cellCount: columns * rows
        property var touched: []
        property int touchedCount: 0
        property bool instructionShown: true

        function resetCells() {
            var cells = []
            for (var i = 0; i < cellCount; ++i)
                cells.push(false)
            touched = cells
            touchedCount = 0
            instructionShown = true
        }

        function touchAt(x, y) {
            instructionShown = false
            if (x < 0 || y < 0 || x >= columns * cellWidth || y >= rows * cellHeight)
                return
            var index = Math.floor(y / cellHeight) * columns + Math.floor(x / cellWidth)
            if (touched[index])
                return
            var cells = touched.slice()
            cells[index] = true
            touched = cells
            ++touchedCount
            if (touchedCount === cellCount) {
                idMain.notify("Touch Test\nerfolgreich!")
                mainStatemachine.confirmTestStep(true)
            }
        }

        Component.onCompleted: resetCells()

        Grid {
            columns: idTouchView.columns
            Repeater {
                model: idTouchView.cellCount
                Rectangle {
                    width: idTouchView.cellWidth
                    height: idTouchView.cellHeight
                    color: idTouchView.touched[index] ? Style.colorZyrConfirmGreen : "red"
                    border.width: 1
                    border.color: "white"
                }
            }
        }

        ScreenText {
            objectName: "touchInstruction"
            visible: idTouchView.instructionShown
            // Readable on the red grid.
            style: Text.Outline
            styleColor: "black"
            text: "Bitte alle Rechtecke durch Berühren auf grün umschalten!\n\nAbbruch durch Doppelklick!"
        }

        // Without hover, position changes arrive only while pressed: a tap touches nothing.
        MouseArea {
            objectName: "touchArea"
            anchors.fill: parent
            onPositionChanged: idTouchView.touchAt(mouse.x, mouse.y)
            onDoubleClicked: {
                idMain.notify("Touch Test\nfehlgeschlagen!")
                mainStatemachine.confirmTestStep(false)
            }
        }
    }

    // ---- UserDialog: the client's question with two answers --------------------------------
    Item {
        objectName: "userDialogView"
        anchors.fill: parent
        visible: idMain.testState === MainStatemachine.UserDialog

        ScreenText {
            anchors.bottomMargin: 48
            text: mainStatemachine.userDialog
        }

        MouseArea {
            objectName: "negativeAnswer"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: parent.width / 2
            height: 48
            onClicked: {
                idMain.notify("Test\nfehlgeschlagen!")
                mainStatemachine.confirmTestStep(false)
            }
            Label {
                anchors.centerIn: parent
                text: mainStatemachine.negativeConfirmationText
                pixelSize: 38
                bold: true
            }
        }

        MouseArea {
            objectName: "positiveAnswer"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: parent.width / 2
            height: 48
            onClicked: {
                idMain.notify("Test\nerfolgreich!")
                mainStatemachine.confirmTestStep(true)
            }
            Label {
                anchors.centerIn: parent
                text: mainStatemachine.positiveConfirmationText
                textColor: Label.TextColor.ConfirmGreen
                pixelSize: 38
                bold: true
            }
        }
    }

    // ---- MoveManual: the operator turns to the target and confirms --------------------------
    ScreenText {
        objectName: "moveManualView"
        visible: idMain.testState === MainStatemachine.MoveManual
        text: "Drehen sie die Mahlgradeinstellung auf den Soll-Skalenwert!\nBeenden mit Klick!\n\n"
              + "Soll-Wert: " + mainStatemachine.targetDddValue + "\n"

        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (Math.abs(dddCouple.dddValue - mainStatemachine.targetDddValue) < 5) {
                    idMain.notify("Manueller DDD Test\nerfolgreich!")
                    mainStatemachine.confirmTestStep(true)
                } else {
                    idMain.notify("Manueller DDD Test\nfehlgeschlagen!\n\nAbweichung zu groß!")
                    mainStatemachine.confirmTestStep(false)
                }
            }
        }
    }

    // ---- AGSA views: their verdicts come from the state machine ----------------------------
    ScreenText {
        objectName: "moveAgsaView"
        visible: idMain.testState === MainStatemachine.MoveAgsa
        text: "AGSA Zielfahrt:\n" + "Soll-Wert: " + mainStatemachine.targetDddValue + "\n"
              + "Ist-Wert: " + dddCouple.dddValue + "\n" + idMain.dddFailureLines
    }

    ScreenText {
        objectName: "moveRightBounceView"
        visible: idMain.testState === MainStatemachine.MoveRightBounce
        text: "AGSA fährt an den\nrechten Anschlag:\n\n" + "Ist-Wert: " + dddCouple.dddValue + "\n"
              + idMain.dddFailureLines
    }

    ScreenText {
        objectName: "moveLeftBounceView"
        visible: idMain.testState === MainStatemachine.MoveLeftBounce
        text: "AGSA fährt an den\nlinken Anschlag:\n\n" + "Ist-Wert: " + dddCouple.dddValue + "\n"
              + idMain.dddFailureLines
    }

    ScreenText {
        objectName: "agsaTestView"
        visible: idMain.testState === MainStatemachine.AgsaTest
        text: "AGSA Test:\n" + "Fortschritt: " + mainStatemachine.agsaTestProgress + "%\n"
              + "Soll-Wert: " + agsaControl.targetDddValue + "\n" + "Ist-Wert: " + dddCouple.dddValue + "\n"
              + idMain.dddFailureLines
    }
}
