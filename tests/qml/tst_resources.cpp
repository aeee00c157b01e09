/*
 * Checks the compiled-in resources from two sides: the QML source folder is walked on disk and
 * compared with what the ":/" paths deliver, and chosen images and the application fonts are
 * loaded and measured. Resource set-up runs once before the tests, and the tests that resolve
 * fonts by family load the fonts themselves, so each can also run alone. The font tests need the
 * QGuiApplication that main creates first. A failed check ends its test function at once, so a
 * loop over files reports only the first bad one.
 */
#include "ZyrResources.h"

#include <QDirIterator>
#include <QFile>
#include <QRawFont>
#include <QResource>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The resource trees: every image the QML names exists, the fonts load and stand in for the
// family names of the screens, the QML shell is complete.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ZyrResources::initResources(); }

    void rootQmlIsThere()
    {
        QVERIFY(QFile::exists(QStringLiteral(":/QmlComponents/ZyrUi.qml")));
        QVERIFY(QFile::exists(QStringLiteral(":/QmlComponents/CommonItems/OverlayView.qml")));
    }

    // Goes from disk to resource tree only: a QML file left out of the tree fails here, but a
    // surplus entry in the tree goes unnoticed.
    void everyQmlFileIsInTheTree()
    {
        const QString root = QStringLiteral(ZYR_RESOURCES_SOURCE_DIR);
        QDirIterator it(root + QStringLiteral("/QmlComponents"), { QStringLiteral("*.qml") }, QDir::Files,
                        QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            const QString file = it.next();
            // The root has no trailing slash, so the rest keeps its leading one:
            // "<root>/QmlComponents/ZyrUi.qml" becomes "/QmlComponents/ZyrUi.qml", and the ":" in
            // front makes it a resource path.
            const QString relative = file.mid(root.size());
            QVERIFY2(QFile::exists(QStringLiteral(":") + relative), qPrintable(relative));
            ++count;
        }
        // With a wrong source folder the loop would find nothing and pass; at least 31 files must
        // have been seen.
        QVERIFY(count > 30);
    }

    void everyNamedImageExists()
    {
        // Every "qrc:/Icons/..." the QML files name must be in the image tree.
        const QString root = QStringLiteral(ZYR_RESOURCES_SOURCE_DIR);
        QDirIterator it(root + QStringLiteral("/QmlComponents"), { QStringLiteral("*.qml") }, QDir::Files,
                        QDirIterator::Subdirectories);
        // Captures from "/Icons/" up to the closing double quote, so spaces, "+" and "%" stay in
        // the name. A bare "qrc:/Icons/" that QML completes at run time does not match, since at
        // least one character must follow; a longer partial name would be taken as a whole file
        // name and fail.
        const QRegularExpression named(QStringLiteral("qrc:(/Icons/[^\"]+)\""));
        QSet<QString> images;
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = named.globalMatch(text);
            while (matches.hasNext())
                images.insert(matches.next().captured(1));
        }
        // Guards against an empty or nearly empty set, for which the loop below would prove
        // nothing.
        QVERIFY(images.size() > 20);
        for (const QString& image : qAsConst(images)) {
            // Decoding the image is stricter than asking whether it exists: a damaged file or an
            // unsupported format also gives a null image.
            QImage loaded(QStringLiteral(":") + image);
            QVERIFY2(!loaded.isNull(), qPrintable(image));
        }
    }

    void imagesHaveTheSizeOfTheirName_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("size");
        QTest::newRow("button") << "ICON-Strokes_Back-72px_white.png" << 72;
        QTest::newRow("plus") << "ICON-Strokes_Add-40px_white.png" << 40;
        QTest::newRow("tile") << "ICON-Strokes_Settings-112px_white.png" << 112;
        QTest::newRow("vessel") << "ICON_Single-80px_Cup_transparent.png" << 80;
        QTest::newRow("badge") << "Warning-16px.png" << 16;
        // The name goes into a ":/" file path, not a URL, so the space and the "%" are taken
        // literally and must not be escaped.
        QTest::newRow("with space") << "ICON_DiscDistance-56px_white 50%.png" << 56;
        QTest::newRow("with plus") << "Error-56px+Border.png" << 56;
        QTest::newRow("checkbox") << "Checkbox-34px_white.png" << 34;
    }

    void imagesHaveTheSizeOfTheirName()
    {
        QFETCH(QString, image);
        QFETCH(int, size);
        const QImage loaded(QStringLiteral(":/Icons/") + image);
        QVERIFY2(!loaded.isNull(), qPrintable(image));
        QCOMPARE(loaded.width(), size);
        QCOMPARE(loaded.height(), size);
        // This looks at the pixel format only; an image whose pixels are all opaque would still
        // pass.
        QVERIFY(loaded.hasAlphaChannel());
    }

    void knockoutVesselsLetTheBackgroundThrough()
    {
        // Black field, strokes cut out: both opaque and transparent pixels exist.
        const QImage image = QImage(QStringLiteral(":/Icons/ICON_Single-80px_Cup_transparent.png"))
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(1, 1)), 255);
        QCOMPARE(qGray(image.pixel(1, 1)), 0);
        // The flag is part of both loop conditions, so the scan ends at the first fully
        // transparent pixel. Half-transparent edge pixels, with an alpha of 1 to 254, do not
        // count.
        bool transparent = false;
        for (int y = 0; y < image.height() && !transparent; ++y)
            for (int x = 0; x < image.width() && !transparent; ++x)
                transparent = qAlpha(image.pixel(x, y)) == 0;
        QVERIFY(transparent);
    }

    void testPictureFillsTheScreen()
    {
        const QImage image(QStringLiteral(":/Icons/Testbild_480x360.png"));
        // Covers a failed load too, as a null image has the size 0x0.
        QCOMPARE(image.size(), QSize(480, 360));
    }

    void loadingAnimationHasFrames()
    {
        QImageReader reader(QStringLiteral(":/Icons/ZYR_Loading.gif"));
        QVERIFY(reader.supportsAnimation());
        QCOMPARE(reader.imageCount(), 8);
        QCOMPARE(reader.size(), QSize(40, 40));
    }

    void fontsAreRegisteredInPlace()
    {
        const QStringList files = ZyrResources::applicationFontFiles();
        // An empty list would skip the loop and then compare 0 with 0 below.
        QVERIFY(!files.isEmpty());
        for (const QString& file : files) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            // Registered in place only when stored uncompressed.
            QCOMPARE(QResource(file).compressionAlgorithm(), QResource::NoCompression);
        }
        QCOMPARE(ZyrResources::loadApplicationFonts(), files.size());
        QVERIFY(QFontDatabase().families().contains(QStringLiteral("Roboto Condensed")));
    }

    // Every weight a screen asks for has a registered face of its own: the grinder has no
    // other fonts to fall back on, and a weight made up from another face looks wrong.
    void screenWeightsHaveTheirOwnFace_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("bold") << "Bold";
        QTest::newRow("regular") << "Regular";
        QTest::newRow("light") << "Light";
    }

    void screenWeightsHaveTheirOwnFace()
    {
        QFETCH(QString, style);
        QStringList registered;
        for (const QString& file : ZyrResources::applicationFontFiles()) {
            // Reads the face straight from the font's bytes, past the font database, so no
            // substitution or synthesised weight can hide a missing one. The names compared do not
            // depend on the pixel size.
            const QRawFont face(QResource(file).uncompressedData(), 40);
            QVERIFY2(face.isValid(), qPrintable(file));
            QCOMPARE(face.familyName(), QStringLiteral("Roboto Condensed"));
            if (face.styleName() == style)
                registered << file;
        }
        // The style name must match exactly, so "Bold Italic" would not count as "Bold". A result
        // of 0 means the weight is missing, 2 that two files claim it.
        QCOMPARE(registered.size(), 1);
    }

    void screenFamiliesResolveToTheFreeFont_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("condensed") << "D-DIN Condensed DORVA";
        QTest::newRow("mono numbers") << "D-DIN Condensed DORVA _Mono_Numbers";
        QTest::newRow("light numbers") << "D-DIN Condensed DORVA Light_Numbers";
        QTest::newRow("light mono numbers") << "D-DIN Condensed DORVA Light_Mono_Numbers";
    }

    void screenFamiliesResolveToTheFreeFont()
    {
        QFETCH(QString, family);
        ZyrResources::loadApplicationFonts();
        QFont font(family);
        font.setPixelSize(40);
        // QFontInfo tells which family was really matched, while QFont::family() would just return
        // the requested name.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Roboto Condensed"));
    }

    void digitsHaveEqualWidths()
    {
        // The mono-number families rely on it: counters must not jitter.
        ZyrResources::loadApplicationFonts();
        QFont font(QStringLiteral("D-DIN Condensed DORVA _Mono_Numbers"));
        // At a large size, small differences between the digits' advances show more clearly than
        // at screen size.
        font.setPixelSize(200);
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
        // "0" is the reference for "1" to "9"; QCOMPARE compares floating-point values with a
        // small relative tolerance, so rounding noise does not fail the test.
        for (char digit = '1'; digit <= '9'; ++digit)
            QCOMPARE(metrics.horizontalAdvance(QLatin1Char(digit)), width);
    }
};

// The application object must exist before any font is used and outlive the tests. qExec returns
// the number of failed tests, so the exit code is 0 only when none failed.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestResources test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resources.moc"
