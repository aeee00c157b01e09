import QtQuick 2.15

// Layer effect of an item being long-pressed: the bottom "progress" part of the item takes
// the fill colour, scaled by the source's luminosity so that transparent parts stay
// transparent and dark parts fill darker.
ShaderEffect {
    id: idRoot

    property var longPressAnimation: null
    property color fillColor: longPressAnimation ? longPressAnimation.fillColor : "orange"
    property color backgroundColor: "transparent"
    property real progress: longPressAnimation ? longPressAnimation.progress : 0.0
    property bool useLuminosityFill: true
    property var source

    blending: longPressAnimation ? longPressAnimation.blending : false

    fragmentShader: "
        varying highp vec2 qt_TexCoord0;
        uniform sampler2D source;
        uniform lowp float qt_Opacity;
        uniform lowp vec4 fillColor;
        uniform lowp vec4 backgroundColor;
        uniform highp float progress;
        uniform bool useLuminosityFill;
        void main() {
            lowp vec4 src = texture2D(source, qt_TexCoord0);
            lowp vec4 mixColor = backgroundColor;
            if (qt_TexCoord0.y > 1.0 - progress) {
                if (useLuminosityFill) {
                    lowp float srcAlpha = max(src.a, 1.0 / 256.0);
                    lowp vec3 rgb = src.rgb / srcAlpha;
                    lowp float l = 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;
                    mixColor = vec4(fillColor.rgb * l, l);
                } else {
                    mixColor = fillColor;
                }
            }
            lowp float sa = max(src.a, 1.0 / 256.0);
            lowp float ma = max(mixColor.a, 1.0 / 256.0);
            lowp vec3 srcRgb = src.rgb / sa;
            lowp vec3 mixRgb = mixColor.rgb / ma;
            lowp vec3 outRgb = mix(srcRgb, mixRgb, mixColor.a);
            gl_FragColor = vec4(outRgb * src.a, src.a) * qt_Opacity;
        }"
}
