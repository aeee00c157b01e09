import QtQuick 2.15
import "../CommonItems"

// Large number with an integer part, a decimal part and an optional unit. Its width does
// not jump when the digits change.
Item {
    id: idRoot

    property int preDecimalValue: 0
    property int postDecimalValue: 0
    property int decimals: 1
    property bool showDecimal: true
    property bool showUnits: false
    property string unitString: "s"
    property real spacePreCommaPx: 8
    property real pixelSize: 266
    property bool centerXByHallbach: false
    property bool centerXByMass: false
    property var tupleAnimation: null

    // The integer part as drawn: its negative letter spacing also pulls in the advance after
    // the last digit, whose glyph still reaches that far.
    readonly property real integerWidth: idInteger.width - idInteger.font.letterSpacing
    readonly property real contentWidth: idRoot.integerWidth + Math.max(idUnitMetrics.advanceWidth,
                                                                     idDecimalMetrics.advanceWidth + spacePreCommaPx)
    readonly property real contentHeight: idInteger.height
    readonly property real centeringShift: {
        var w = contentWidth
        var h = contentHeight
        if (centerXByMass) {
            var decimalWidth = idDecimalMetrics.advanceWidth
            var unitWidth = idUnitMetrics.advanceWidth
            var partsX = idRoot.integerWidth + spacePreCommaPx
            var areaInteger = idRoot.integerWidth * idInteger.height
            var areaDecimal = decimalWidth * idDecimal.height
            var areaUnit = unitWidth * idUnit.height
            var area = areaInteger + areaDecimal + areaUnit
            if (area <= 0)
                return 0
            var mean = (areaInteger * idRoot.integerWidth / 2
                        + areaDecimal * (partsX + decimalWidth / 2)
                        + areaUnit * (partsX + unitWidth / 2)) / area
            return Math.abs(mean - w / 2)
        }
        if (centerXByHallbach && w + h > 0)
            return Math.abs(w * h / (w + h) - w / 2)
        return 0
    }

    function padded(value, digits) {
        var text = String(value)
        while (text.length < digits)
            text = "0" + text
        return text
    }

    width: contentWidth + centeringShift
    height: contentHeight

    TextMetrics {
        id: idDecimalMetrics
        font: idDecimal.font
        text: "." + "8".repeat(Math.max(0, idRoot.decimals))
    }
    TextMetrics {
        id: idUnitMetrics
        font: idUnit.font
        text: idRoot.showUnits ? idRoot.unitString : ""
    }

    Item {
        id: idContent
        x: idRoot.centeringShift
        width: idRoot.contentWidth
        height: idRoot.contentHeight
        layer.enabled: idRoot.tupleAnimation !== null && idRoot.tupleAnimation.layerEnabled
        layer.effect: LongPressShaderEffect { longPressAnimation: idRoot.tupleAnimation }

        Label {
            id: idInteger
            objectName: "integerPart"
            text: String(idRoot.preDecimalValue)
            renderType: Text.NativeRendering
            horizontalAlignment: Text.AlignRight
            fontFamily: Label.FontFamily.MonoNumbers
            pixelSize: idRoot.pixelSize
            font.letterSpacing: -10
        }
        Label {
            id: idDecimal
            objectName: "decimalPart"
            x: idRoot.integerWidth + idRoot.spacePreCommaPx
            y: idRoot.pixelSize / 14.7
            visible: idRoot.showDecimal
            text: "." + idRoot.padded(idRoot.postDecimalValue, idRoot.decimals)
            renderType: Text.NativeRendering
            fontFamily: Label.FontFamily.LightMonoNumbers
            pixelSize: idRoot.pixelSize / 2
            font.letterSpacing: 0.5
        }
        Label {
            id: idUnit
            objectName: "unit"
            x: idRoot.integerWidth + idRoot.spacePreCommaPx
            y: idInteger.height - idRoot.pixelSize / 8.87 - height
            visible: idRoot.showUnits
            text: idRoot.unitString
            renderType: Text.NativeRendering
            textColor: Label.TextColor.Grey
            pixelSize: idRoot.pixelSize / 2.66
        }
    }
}
