/*
 * Checks how DisplayController turns a brightness level from 1 to 10 into the number in the
 * backlight file, and when it leaves that file alone. The file lies under a test root that the
 * test functions share, so init() puts a known "7" into it before each run. A test then drives the
 * controller through its setters and compares the level it reports, the signals it sends and the
 * text in the file. Standby changes the file but not the chosen level, which comes back on
 * wake-up.
 */
#include "DisplayController.h"
#include "EspTestSupport.h"
#include "SystemIoTestSupport.h"
#include "TestRoot.h"

#include <QtTest>

using namespace SystemIoTest;

class TestDisplayController : public QObject
{
    Q_OBJECT

    TestRoot m_root;

    QString backlight() const { return m_root.file(QStringLiteral("/sys/class/backlight/backlight/brightness")); }

private slots:
    void init() { writeFile(backlight(), "7\n"); }

    void startsAtFullBrightness()
    {
        // Takes away the file that init() has just written, together with its directories, so the
        // 255 read below can only stem from building the controller.
        QDir(m_root.file(QStringLiteral("/sys/class"))).removeRecursively();
        DisplayController display;
        QCOMPARE(display.brightness(), 10);
        QVERIFY(display.brightnessEnable());
        QCOMPARE(display.minBrightness(), 1);
        QCOMPARE(display.maxBrightness(), 10);
        QCOMPARE(readFile(backlight()), QByteArray("255"));
    }

    void levelsToDeviceValues_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("dimmed");
        // Both tables are indexed by level - 1: level 3 gives 175, or 159 when dimmed. The steps
        // are uneven, 219 to 222 for levels 6 to 9 and then 255, so a changed value has to be
        // entered here by hand.
        const int table[] = { 110, 160, 175, 190, 205, 219, 220, 221, 222, 255 };
        const int dimmed[] = { 109, 159, 159, 174, 174, 189, 189, 204, 204, 218 };
        for (int level = 1; level <= 10; ++level)
            QTest::addRow("level %d", level)
                << level << level << QByteArray::number(table[level - 1]) << QByteArray::number(dimmed[level - 1]);
        QTest::newRow("0 clamps to 1") << 0 << 1 << QByteArray("110") << QByteArray("109");
        QTest::newRow("-5 clamps to 1") << -5 << 1 << QByteArray("110") << QByteArray("109");
        QTest::newRow("11 clamps to 10") << 11 << 10 << QByteArray("255") << QByteArray("218");
    }
    void levelsToDeviceValues()
    {
        QFETCH(int, requested);
        QFETCH(int, level);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, dimmed);

        DisplayController display;
        // Start from the other end, so that every row is a change.
        display.setBrightness(level == 10 ? 1 : 10);
        // Set up after the starting level, so that only the change under test is counted.
        QSignalSpy changed(&display, &DisplayController::brightnessChanged);
        display.setBrightness(requested);
        QCOMPARE(display.brightness(), level);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(readFile(backlight()), value);

        display.setDimmedBrightnessEnable(true);
        QCOMPARE(readFile(backlight()), dimmed);
        display.setDimmedBrightnessEnable(false);
        QCOMPARE(readFile(backlight()), value);
    }

    void sameLevelWritesNothing()
    {
        DisplayController display;
        display.setBrightness(4);
        // A text the controller would not write itself, so a needless write shows even if it wrote
        // the same 190 again.
        writeFile(backlight(), "untouched");
        QSignalSpy changed(&display, &DisplayController::brightnessChanged);
        display.setBrightness(4);
        display.setBrightnessDisable(false);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(readFile(backlight()), QByteArray("untouched"));
    }

    // The file is written whole: "0" over "255" must read "0", not "055".
    void standbySwitchesOffAndWakeUpRestores()
    {
        DisplayController display;
        QSignalSpy enable(&display, &DisplayController::brightnessEnableChanged);
        QSignalSpy changed(&display, &DisplayController::brightnessChanged);
        display.setBrightnessDisable(true);
        QVERIFY(!display.brightnessEnable());
        QCOMPARE(enable.size(), 1);
        QCOMPARE(readFile(backlight()), QByteArray("0"));

        // A level chosen during standby is kept but the light stays off.
        display.setBrightness(3);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(display.brightness(), 3);
        QCOMPARE(readFile(backlight()), QByteArray("0"));
        display.setDimmedBrightnessEnable(true);
        QCOMPARE(readFile(backlight()), QByteArray("0"));
        // Dimming is taken back before the wake-up, so the value expected below is the full 175 of
        // level 3 and not its dimmed 159.
        display.setDimmedBrightnessEnable(false);

        display.setBrightnessDisable(false);
        QCOMPARE(enable.size(), 2);
        QCOMPARE(readFile(backlight()), QByteArray("175"));
    }

    void unwritableBacklightIsReported()
    {
        DisplayController display;
        QFile::remove(backlight());
        // A directory in the place of the file makes opening it for writing fail. The level still
        // becomes 1; only the device value 110 is reported as not written.
        QDir().mkpath(backlight());
        LogCapture log;
        display.setBrightness(1);
        QCOMPARE(display.brightness(), 1);
        QCOMPARE(log.lines(),
                 QStringList({ QStringLiteral("DisplayController::applyBrightnessSystemValue( 110 ) cannot "
                                              "open file  \"%1\"")
                                   .arg(backlight()) }));
        // Cleared away because init() has to write a plain file at this path again.
        QDir().rmdir(backlight());
    }
};

QTEST_GUILESS_MAIN(TestDisplayController)
#include "tst_displaycontroller.moc"
