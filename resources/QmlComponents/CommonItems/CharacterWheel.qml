import QtQuick 2.15
import "../Style"

// One character position of a text entry. The wheel never writes the characters it shows
// into the log: it edits names and passwords.
PathView {
    id: idRoot

    property string letterToShow: ""
    property var additionalCharacters: []
    property string currentFontFamiliy: Style.fontZyrCondensed
    property int itemWidth: 84
    property int itemHeight: 90

    readonly property var alphabet: buildAlphabet(additionalCharacters)
    readonly property string currentCharacter: currentIndex >= 0 && currentIndex < alphabet.length
                                               ? alphabet[currentIndex] : " "

    signal currentValue(string value)

    LoggingCategory {
        id: idLog
        name: "zyr.items"
    }

    width: itemWidth
    height: Sizes.screenHeight
    model: alphabet.length
    pathItemCount: 5
    preferredHighlightBegin: 0.5
    preferredHighlightEnd: 0.5
    highlightRangeMode: PathView.StrictlyEnforceRange
    highlightMoveDuration: 250
    clip: true

    function buildAlphabet(extra) {
        var list = []
        var i
        for (i = 0; i < 26; ++i)
            list.push(String.fromCharCode(65 + i))
        list.push(" ")
        for (i = 0; i < 26; ++i)
            list.push(String.fromCharCode(97 + i))
        list.push(" ")
        for (i = 0; i < 10; ++i)
            list.push(String.fromCharCode(48 + i))
        list.push(" ")
        if (extra && extra.length > 0) {
            for (i = 0; i < extra.length; ++i)
                list.push(extra[i])
            list.push(" ")
        }
        return list
    }

    // Index of the occurrence of the character nearest to the current one, searching both
    // ways round; a tie goes forward. -1 when the alphabet lacks the character.
    function nearestIndexOf(character) {
        var n = alphabet.length
        var best = -1
        var bestDistance = n + 1
        var bestForward = true
        for (var i = 0; i < n; ++i) {
            if (alphabet[i] !== character)
                continue
            var forward = (i - currentIndex + n) % n
            var backward = (currentIndex - i + n) % n
            var distance = Math.min(forward, backward)
            var isForward = forward <= backward
            if (distance < bestDistance || (distance === bestDistance && isForward && !bestForward)) {
                best = i
                bestDistance = distance
                bestForward = isForward
            }
        }
        return best
    }

    function showLetter(letter) {
        var target
        if (letter === "" || letter === "\0") {
            target = 26
        } else {
            target = nearestIndexOf(letter.charAt(0))
            if (target < 0) {
                console.warn(idLog, "CharacterWheel: letterToShow is not in the alphabet!")
                target = 26
            }
        }
        if (target === currentIndex)
            return
        var n = alphabet.length
        var forward = (target - currentIndex + n) % n
        var backward = (currentIndex - target + n) % n
        // Positive runs towards higher indexes; a tie goes forward.
        movementDirection = forward <= backward ? PathView.Positive : PathView.Negative
        if (visible) {
            currentIndex = target
        } else {
            var duration = highlightMoveDuration
            highlightMoveDuration = 0
            currentIndex = target
            highlightMoveDuration = duration
        }
    }

    onLetterToShowChanged: showLetter(letterToShow)
    onAlphabetChanged: showLetter(letterToShow)
    Component.onCompleted: showLetter(letterToShow)
    onMovementStarted: movementDirection = PathView.Shortest
    onMovementEnded: currentValue(currentCharacter)

    function stepNext() {
        movementDirection = PathView.Shortest
        incrementCurrentIndex()
        currentValue(alphabet[currentIndex])
    }

    function stepPrevious() {
        movementDirection = PathView.Shortest
        decrementCurrentIndex()
        currentValue(alphabet[currentIndex])
    }

    path: WheelPath {
        centerX: idRoot.width / 2
        fromY: idRoot.height + 45
        middleY: idRoot.height / 2
        toY: -45
    }

    delegate: Item {
        id: idDelegate
        readonly property real itemAngle: PathView.itemAngle !== undefined ? PathView.itemAngle : 0
        width: idRoot.itemWidth
        height: idRoot.itemHeight
        opacity: PathView.itemOpacity !== undefined ? PathView.itemOpacity : 1.0
        transform: Rotation {
            origin.x: idRoot.itemWidth / 2
            origin.y: idRoot.itemHeight / 2
            axis { x: 1; y: 0; z: 0 }
            angle: idDelegate.itemAngle
        }
        Label {
            anchors.fill: parent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: idRoot.alphabet[index] !== undefined ? idRoot.alphabet[index] : ""
            renderType: Text.NativeRendering
            font.family: idRoot.currentFontFamiliy
            pixelSize: Style.fontSizeWheel
        }
    }

    // Taps above the middle step to the next character, below it to the previous one.
    MouseArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: (idRoot.height - idRoot.itemHeight) / 2
        enabled: idRoot.interactive
        onClicked: idRoot.stepNext()
    }
    MouseArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: (idRoot.height - idRoot.itemHeight) / 2
        enabled: idRoot.interactive
        onClicked: idRoot.stepPrevious()
    }
}
