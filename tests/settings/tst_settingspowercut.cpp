// A process saving the settings in a loop is killed at arbitrary moments; every restart
// must load either the settings saved last or the ones being saved, never the defaults.
#include "SaveCycleChild.h"
#include "SettingsSerializer.h"
#include "SettingsTestSupport.h"
#include "TestRoot.h"

#include <QProcess>
#include <QtTest>

using namespace SettingsTest;

class TstSettingsPowerCut : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSaving();
};

void TstSettingsPowerCut::killedWhileSaving()
{
    TestRoot root;
    QVERIFY(root.isValid());
    QVERIFY(writeDefaultsFile(QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("zqxw")));
    {
        SettingsSerializer first;
        first.setGrinderName(QStringLiteral("cycle-0"));
        QVERIFY(first.saveSettings());
    }

    const QString prefix = QStringLiteral("cycle-");
    int lastConfirmed = 0;
    int loadedInFlight = 0;
    int cutMidSave = 0;
    for (int round = 0; round < 50; ++round) {
        // Let it complete a varying number of saves, then cut it off in the middle of the next.
        QByteArray output;
        QVERIFY2(killChildMidSave(QStringLiteral(SETTINGS_SAVECYCLE), { root.path() }, 1 + (round * 7) % 11, output),
                 output.constData());

        const QList<QByteArray> lines = output.split('\n');
        QCOMPARE(lines.first(), QByteArray("loaded cycle-") + QByteArray::number(lastConfirmed));
        int lastSaved = -1;
        for (const QByteArray& line : lines) {
            QVERIFY2(!line.startsWith("failed"), line.constData());
            if (line.startsWith("saved "))
                lastSaved = line.mid(6).toInt();
        }
        QVERIFY(lastSaved > lastConfirmed);

        const bool pendingFile = QFile::exists(settingsFile() + QStringLiteral(".new"));
        const bool pendingFp = QFile::exists(settingsFile() + QStringLiteral(".new.fp"));
        if (pendingFile || pendingFp)
            ++cutMidSave;
        SettingsSerializer check;
        QVERIFY2(check.loadSettings(), qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(check.grinderName().startsWith(prefix));
        const int loaded = check.grinderName().mid(prefix.size()).toInt();
        // The save reported last, or the one that was cut after its file was in place.
        QVERIFY2(loaded == lastSaved || loaded == lastSaved + 1,
                 qPrintable(QStringLiteral("round %1: loaded %2 after save %3").arg(round).arg(loaded).arg(lastSaved)));
        QCOMPARE(check.displayBrightness(), 1 + loaded % 10);
        if (loaded != lastSaved)
            ++loadedInFlight;
        // Nothing is left over beside the pair.
        const QStringList files = QDir(root.file(QStringLiteral("/config"))).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files, (QStringList{ QStringLiteral("ZyrSettings.json"), QStringLiteral("ZyrSettings.json.fp") }));
        lastConfirmed = loaded;
    }
    qInfo() << "rounds cut in the middle of a save:" << cutMidSave
            << "- of them loading the new settings:" << loadedInFlight;
}

QTEST_GUILESS_MAIN(TstSettingsPowerCut)
#include "tst_settingspowercut.moc"
