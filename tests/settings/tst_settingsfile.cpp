// The settings file: golden files of what is saved, refusal of damaged or foreign files,
// conversion of older versions, atomic saves with the recovery of an interrupted one,
// failed saves, file permissions, defaults, factory reset and the image's defaults file.
#include "FileFingerprint.h"
#include "NotificationCenter.h"
#include "SettingsSerializer.h"
#include "SettingsTestSupport.h"
#include "TestRoot.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

using namespace SettingsTest;
using T = ZyrSqliteTypes;

namespace {

// The last four digits, 0815, end up in the default Wi-Fi password, and the whole number in the
// default grinder and network name.
const QString SerialNo = QStringLiteral("HMI20240815");
// Written to the defaults file by init(). They differ from the fallback PINs expected in
// defaultsFile_data(), so a result shows whether the defaults file was used.
const QString OwnerPin = QStringLiteral("1357");
const QString TechnicianPin = QStringLiteral("2468");
// Four letters long on purpose: a word of five letters is not accepted, as the first row of
// defaultsFile_data() shows.
const QString Word = QStringLiteral("zqxw");

QByteArray golden(const char* name)
{
    // SETTINGS_GOLDEN_DIR has to be defined by the build as a quoted string, since it is joined
    // with the slash at compile time.
    return readFile(QStringLiteral(SETTINGS_GOLDEN_DIR "/") + QLatin1String(name));
}

// The mask drops the file type and keeps the permission bits, so a regular file with mode 0100644
// gives 0644. A failed stat gives -1, which equals no mode.
int fileMode(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The fingerprint is made from the file on disk, so the content has to be written first. With a
// matching fingerprint the loader gets past that check, and a test reaches what comes after it:
// the version, the types, the conversion.
bool writeWithFingerprint(const QByteArray& content)
{
    return writeFile(settingsFile(), content) && Runel::FileFingerprint(settingsFile()).create();
}

QByteArray jsonText(const QJsonObject& obj)
{
    return QJsonDocument(obj).toJson(QJsonDocument::Indented);
}

} // namespace

// QtTest calls init() before and cleanup() after each test function and each of its data rows, so
// a test starts with an empty notification center and a root that holds the defaults file but no
// settings file.
class TstSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartWritesDefaults();
    void goldenFileWithAllPeers();
    void savedFileLoadsBack();
    void loadAnnouncesOnlyChanges();
    void storedIndicesOutsideTheTables_data();
    void storedIndicesOutsideTheTables();
    void servicePrograms_data();
    void servicePrograms();

    void refusedFiles_data();
    void refusedFiles();
    void upgrades_data();
    void upgrades();

    void interruptedSave_data();
    void interruptedSave();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void fileIsPrivate();

    void factoryResetKeepsCalibration();
    void defaultsFile_data();
    void defaultsFile();
    void noSecretInTheLog();

private:
    // Declared before m_center and therefore destroyed after it, the same order in which cleanup()
    // takes the two down.
    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<NotificationCenter> m_center;
};

void TstSettingsFile::init()
{
    m_root = std::make_unique<TestRoot>();
    // If a check in init() fails, QtTest doesn't run the test function itself, so the tests can
    // rely on the root.
    QVERIFY(m_root->isValid());
    // Has to be in place before a test makes a SettingsSerializer, since its constructor already
    // takes the PINs from this file.
    QVERIFY(writeDefaultsFile(OwnerPin, TechnicianPin, Word));
    m_center = std::make_unique<NotificationCenter>();
    m_center->create();
}

void TstSettingsFile::cleanup()
{
    m_center.reset();
    // Objects given to deleteLater() would otherwise wait for an event loop and might go during a
    // later test. They are destroyed here, while the root still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_root.reset();
}

void TstSettingsFile::firstStartWritesDefaults()
{
    FakeDeviceInfo info(SerialNo);
    FakeWifi wifi;
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, &info, &wifi);

    // Having no file counts as a failed load and is notified, though the defaults are then saved
    // without trouble.
    QVERIFY(m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
    QVERIFY(!m_center->isListed(T::SqliteNotificationType_SAVE_SETTINGS_FAILED));
    QCOMPARE(readFile(settingsFile()), golden("first-start.json"));
    QVERIFY(Runel::FileFingerprint(settingsFile()).check());
    // The default name is a fixed prefix and the serial number, used for the grinder and the
    // network alike. The password is the word from the defaults file and the last four digits of
    // the serial number.
    QCOMPARE(s.grinderName(), QStringLiteral("QO-Sivra-HMI20240815"));
    QCOMPARE(s.wifiApSsid(), QStringLiteral("QO-Sivra-HMI20240815"));
    QCOMPARE(s.wifiApPassword(), QStringLiteral("zqxw0815"));
    // The access point learned its name and password, then the whole configuration.
    QVERIFY(wifi.calls.contains(QStringLiteral("setApSsid:QO-Sivra-HMI20240815")));
    QVERIFY(wifi.calls.contains(QStringLiteral("setApPassword:zqxw0815")));
    // Mode 0, then the access point's name, password and address. The station's name and password
    // are empty, DHCP is on, and the four static fields at the end are empty.
    QCOMPARE(wifi.calls.last(), QStringLiteral("setConfig:0,QO-Sivra-HMI20240815,zqxw0815,192.168.4.1,,,true,,,,"));

    // The next start accepts the file.
    NotificationCenter nextCenter;
    // A center of its own, because m_center still lists the failed load of the first start.
    nextCenter.create();
    SettingsSerializer again;
    again.create(&nextCenter, nullptr, nullptr, nullptr, &info, nullptr);
    QVERIFY(nextCenter.isEmpty());
    // The second start has to leave the same bytes behind.
    QCOMPARE(readFile(settingsFile()), golden("first-start.json"));
}

void TstSettingsFile::goldenFileWithAllPeers()
{
    FakeDeviceInfo info(SerialNo);
    FakePduMotor pdu;
    FakeAgsa agsa;
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, &pdu, &agsa, &info, nullptr);

    s.setAgsaEnabled(false);
    // Deliberately not in alphabetical order: savedFileLoadsBack() expects the list in exactly
    // this order again.
    s.setAllowedServicePrograms({ QStringLiteral("/usr/sbin/service-check"), QStringLiteral("/bin/sync") });
    s.setAgsaPossibleBlockageWarningEnabled(false);
    s.setAgsaPossibleBlockageWarningThreshold(150);
    s.setAgsaStartDelaySec(4);
    s.setDdd1CalibrationAngle10thDeg(1234);
    // A negative angle, so that the sign has to survive saving and loading as well.
    s.setDdd2CalibrationAngle10thDeg(-56);
    s.setDiscUsageMaxHours(300);
    s.setDisplayBrightness(7);
    s.setGrinderName(QStringLiteral("Espresso Bar"));
    s.setInitialSetupDone(true);
    s.setLibraryModeIsEnabled(false);
    s.setMcuAccelerationTime(350);
    s.setMcuDecelerationTime(250);
    s.setMcuMaxMotorSpeed(1400u);
    s.setMcuNominalMotorSpeed(1100);
    s.setMcuProtocolLoggingEnabled(true);
    s.setPduAcknowledged(true);
    s.setPduInstalled(true);   // never written as true
    s.setShowDosingTime(true); // never written as true
    s.setSettingsModeExitTimeIndex(6);
    s.setShowRpm(false);
    s.setShowSpotLight(false);
    s.setShowTemp(true);
    s.setShowTempWarning(false);
    s.setSpotLightPermanentEnabled(true);
    s.setStdbyTimeIndex(4);
    s.setStartOfWeekSunday(true);
    s.setStatisticsPeriodIndex(3);
    s.setSystemSetupDone(true);
    s.setTempThresCelsiusX100(5000);
    s.setTempUnit(ZyrGlobals::TEMPUNIT_FAHRENHEIT);
    s.setTimeModeIsEnabled(false);
    // The role and the disabled automatic logout belong together: savedFileLoadsBack() expects the
    // owner to be still logged in after loading this file.
    s.setCurrentLoggedInUserRole(ZyrGlobals::StoreOwner);
    s.setUserAutoLogoutEnable(false);
    // The leading zeros show that a PIN is kept as text; as a number it would come back as 42.
    s.setUserPinForOwner(QStringLiteral("0042"));
    s.setUserPinForTechnician(QStringLiteral("9001"));
    s.setWifiApPassword(QStringLiteral("longer-secret"));
    s.setWifiApSsid(QStringLiteral("Bar Hotspot"));
    s.setWifiMode(ZyrGlobals::MODE_AP);
    // From here on the values are set in the peers and not in the store. The fakes announce
    // nothing, so saveSettings() has to ask them for their values. This must come after create(),
    // which passes settings on to the peers.
    pdu.setSteps(4100);
    pdu.setPwmDuty10th(900);
    pdu.setPwmFrequency(7000);
    agsa.setSteps(1100);
    agsa.setRunFrequency(9000);
    agsa.setApproachFrequency(250);
    agsa.setTestLiveMode(false);
    agsa.setTestBlockageDetect(false);
    agsa.setManualStartDddValue(10);
    agsa.setManualStopDddValue(700);
    agsa.setManualCyclesNum(20);
    agsa.setTestSteps(600);

    QVERIFY(s.saveSettings());
    // Checks the whole file at once, so a renamed key, a changed type or a new setting shows up
    // here and needs a new golden file.
    QCOMPARE(readFile(settingsFile()), golden("custom-all-peers.json"));
    QVERIFY(Runel::FileFingerprint(settingsFile()).check());
}

void TstSettingsFile::savedFileLoadsBack()
{
    QVERIFY(writeWithFingerprint(golden("custom-all-peers.json")));
    FakePduMotor pdu;
    FakeAgsa agsa;
    SettingsSerializer s;
    // No device info is given, so the names checked below can't be derived from a serial number
    // and must come from the file.
    s.create(m_center.get(), nullptr, &pdu, &agsa, nullptr, nullptr);
    QVERIFY(!m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));

    // With automatic logout off the owner stays logged in; nothing had to be saved again.
    QCOMPARE(s.currentLoggedInUserRole(), ZyrGlobals::StoreOwner);
    QCOMPARE(readFile(settingsFile()), golden("custom-all-peers.json"));
    QCOMPARE(s.grinderName(), QStringLiteral("Espresso Bar"));
    QCOMPARE(s.wifiApSsid(), QStringLiteral("Bar Hotspot"));
    QCOMPARE(s.userPinForOwner(), QStringLiteral("0042"));
    QCOMPARE(s.tempUnit(), ZyrGlobals::TEMPUNIT_FAHRENHEIT);
    QCOMPARE(s.ddd2CalibrationAngleq10thDeg(), -56);
    // Read from the fakes' fields, which start at 0, so a value other than 0 shows that loading
    // passed it on to the peer.
    QCOMPARE(pdu.m_freq, 7000);
    QCOMPARE(agsa.m_testSteps, 600);
    QCOMPARE(agsa.m_stop, 700);
    QCOMPARE(s.allowedServicePrograms(),
             (QStringList{ QStringLiteral("/usr/sbin/service-check"), QStringLiteral("/bin/sync") }));

    // Loading and saving again has to give the same bytes, so a setting that is written but not
    // read back would show up here.
    QVERIFY(s.saveSettings());
    QCOMPARE(readFile(settingsFile()), golden("custom-all-peers.json"));
}

void TstSettingsFile::servicePrograms_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QStringList>("programs");
    const QStringList defaults{ QStringLiteral("/bin/sync"), QStringLiteral("/sbin/reboot") };
    // Undefined stands for a key that is not in the file at all.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << defaults;
    QTest::newRow("not a list") << QJsonValue(QStringLiteral("/bin/sh")) << defaults;
    // An empty list is a valid choice and stays empty; the defaults step in when the key is
    // missing or is not a list.
    QTest::newRow("empty list") << QJsonValue(QJsonArray()) << QStringList();
    // Entries are judged one by one: the number and the object are dropped, and the two texts stay
    // in their order.
    QTest::newRow("entries that are not text")
        << QJsonValue(QJsonArray{ QStringLiteral("/bin/a"), 5, QJsonObject(), QStringLiteral("/bin/b") })
        << QStringList{ QStringLiteral("/bin/a"), QStringLiteral("/bin/b") };
}

void TstSettingsFile::servicePrograms()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QStringList, programs);
    QJsonObject obj = QJsonDocument::fromJson(golden("first-start.json")).object();
    // The golden file has this key, so it is taken out first; the "missing" row then puts nothing
    // back.
    obj.remove(QStringLiteral("allowedServicePrograms"));
    if (!stored.isUndefined())
        obj.insert(QStringLiteral("allowedServicePrograms"), stored);
    QVERIFY(writeWithFingerprint(jsonText(obj)));
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // A value of the wrong type is replaced without refusing the rest of the file.
    QVERIFY(!m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
    QCOMPARE(s.allowedServicePrograms(), programs);
}

void TstSettingsFile::loadAnnouncesOnlyChanges()
{
    // The base file holds the defaults, so just the keys changed below can differ from what a new
    // store starts with.
    QJsonObject obj = QJsonDocument::fromJson(golden("first-start.json")).object();
    obj.insert(QStringLiteral("displayBrightness"), 3);
    obj.insert(QStringLiteral("mcuMaxMotorSpeed"), 1200);
    obj.insert(QStringLiteral("wifiMode"), 2);
    obj.insert(QStringLiteral("showTemp"), QStringLiteral("yes")); // wrong type: the default
    QVERIFY(writeWithFingerprint(jsonText(obj)));

    FakeWifi wifi;
    SettingsSerializer s;
    // The spies have to exist before create(), which loads the file and emits the signals on the
    // way.
    QSignalSpy brightness(&s, &SettingsSerializer::displayBrightnessChanged);
    QSignalSpy rpm(&s, &SettingsSerializer::showRpmChanged);
    QSignalSpy temp(&s, &SettingsSerializer::showTempChanged);
    QSignalSpy mcu(&s, &SettingsSerializer::mcuConfigChanged);
    QSignalSpy wifiMode(&s, &SettingsSerializer::wifiModeChanged);
    s.create(m_center.get(), nullptr, nullptr, nullptr, nullptr, &wifi);

    QCOMPARE(brightness.count(), 1);
    QCOMPARE(brightness.at(0).at(0).toInt(), 3);
    // showRpm is in the file with its default value, so loading it is no change and emits nothing.
    QCOMPARE(rpm.count(), 0);
    // The text "yes" is not a boolean, so showTemp falls back to false, the value it already had.
    QCOMPARE(temp.count(), 0);
    QCOMPARE(s.showTemp(), false);
    QCOMPARE(wifiMode.count(), 1);
    QCOMPARE(mcu.count(), 1);
    // One signal carries the four motor values together: the changed maximum speed of 1200 and the
    // three others as they were.
    QCOMPARE(mcu.at(0), (QVariantList{ 1200, 1500, 200, 200 }));
    QCOMPARE(wifi.calls.last(), QStringLiteral("setConfig:2,QO-Sivra-HMI20240815,zqxw0815,192.168.4.1,,,true,,,,"));
}

void TstSettingsFile::storedIndicesOutsideTheTables_data()
{
    // The name in the file and the name of the Qt property are separate columns because they can
    // differ, as standbyTimeIndex and stdbyTimeIndex do.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("loaded");
    QTest::newRow("standby time kept") << "standbyTimeIndex" << QByteArray("stdbyTimeIndex") << 9 << 9;
    QTest::newRow("statistics period kept") << "statisticsPeriodIndex" << QByteArray("statisticsPeriodIndex") << 7 << 7;
    // The one index here that is not kept: 9 is replaced by 0 on loading, and 0 is then what gets
    // saved.
    QTest::newRow("settings exit time replaced")
        << "settingsModeExitTimeIndex" << QByteArray("settingsModeExitTimeIndex") << 9 << 0;
}

// An index outside its table loads and saves as it was, where its setter leaves it so; its
// readers map it.
void TstSettingsFile::storedIndicesOutsideTheTables()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, property);
    QFETCH(int, stored);
    QFETCH(int, loaded);
    QJsonObject obj = QJsonDocument::fromJson(golden("first-start.json")).object();
    obj.insert(key, stored);
    QVERIFY(writeWithFingerprint(jsonText(obj)));
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(!m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
    // Read by property name, so that one test body serves the three settings.
    QCOMPARE(s.property(property.constData()).toInt(), loaded);
    QVERIFY(s.saveSettings());
    // Saving has to write the value as loaded, so an index that was kept outside its table isn't
    // corrected on the way to the file.
    QCOMPARE(QJsonDocument::fromJson(readFile(settingsFile())).object().value(key).toInt(), loaded);
}

// kind selects how the test prepares the file, and warning is a text that has to appear in the
// log, so a file must be refused for the expected reason and not just refused.
void TstSettingsFile::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("edited by hand") << "edited"
                                    << "fingerprint doesn't match";
    QTest::newRow("fingerprint missing") << "nofp"
                                         << "fingerprint doesn't match";
    // The test has no branch for this kind: init() made a new root, so without a write there is no
    // settings file.
    QTest::newRow("file missing") << "nofile"
                                  << "fingerprint doesn't match";
    QTest::newRow("version 9") << "v9"
                               << "file version is bigger than expected one, maybe resulting from a downgrade";
    QTest::newRow("no version") << "noversion"
                                << "can't load settings, no valid version";
    QTest::newRow("unreadable") << "garbage"
                                << "Could not open";
}

void TstSettingsFile::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, warning);

    QJsonObject obj = QJsonDocument::fromJson(golden("custom-all-peers.json")).object();
    if (kind == QLatin1String("edited")) {
        // Stamped with a valid fingerprint first and changed afterwards without renewing it. The
        // text stays valid JSON of the same length, so nothing but the fingerprint can give the
        // change away.
        QVERIFY(writeWithFingerprint(jsonText(obj)));
        QByteArray text = readFile(settingsFile());
        text.replace("\"displayBrightness\": 7", "\"displayBrightness\": 9");
        QVERIFY(writeFile(settingsFile(), text));
    } else if (kind == QLatin1String("nofp")) {
        QVERIFY(writeFile(settingsFile(), jsonText(obj)));
    } else if (kind == QLatin1String("v9")) {
        // Versions up to 8 are known. The fingerprint is made after the change, so it matches and
        // the version is what gets the file refused.
        obj.insert(QStringLiteral("version"), 9);
        QVERIFY(writeWithFingerprint(jsonText(obj)));
    } else if (kind == QLatin1String("noversion")) {
        obj.remove(QStringLiteral("version"));
        QVERIFY(writeWithFingerprint(jsonText(obj)));
    } else if (kind == QLatin1String("garbage")) {
        // The JSON breaks off in the middle, but its fingerprint matches, so the loader gets as
        // far as parsing it.
        QVERIFY(writeWithFingerprint("{ \"version\": 8, \"grinderName\": "));
    }

    // Has to be alive before create(), which logs the warning. The captured lines are printed if
    // the check fails, because the capture keeps them out of the normal output.
    MessageCapture capture;
    FakeDeviceInfo info(SerialNo);
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, &info, nullptr);

    QVERIFY2(capture.contains("zyr.settings", warning), qPrintable(capture.lines().join(QLatin1Char('\n'))));
    QVERIFY(m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
    // Nothing of the refused file was taken; the defaults replaced it.
    QCOMPARE(s.displayBrightness(), 10);
    // The custom file says "Espresso Bar", so the derived default name shows that nothing of it
    // was used.
    QCOMPARE(s.grinderName(), QStringLiteral("QO-Sivra-HMI20240815"));
    // The same file as after a first start, so no trace of the refused one remains on disk.
    QCOMPARE(readFile(settingsFile()), golden("first-start.json"));
    QVERIFY(Runel::FileFingerprint(settingsFile()).check());
}

void TstSettingsFile::upgrades_data()
{
    QTest::addColumn<int>("version");
    // The version numbers from which a conversion step starts, in order. A file of version 6 goes
    // through the steps from 6 to 7 and from 7 to 8.
    QTest::addColumn<QList<int>>("converted");
    QTest::addColumn<int>("pwmDuty");
    QTest::addColumn<int>("pwmFreq");
    QTest::addColumn<int>("ldtSteps");
    QTest::addColumn<bool>("showTemp");

    // Compare the rows to see what a step does. Duty and frequency are replaced only for version
    // 0, so by its first step. The test steps become 500 for versions 0 and 1 but stay 200 from 6
    // on. showTemp is reset up to version 6 and kept from 7 on.
    QTest::newRow("0") << 0 << QList<int>{ 0, 1, 2, 3, 4, 5, 6, 7 } << 1000 << 8000 << 500 << false;
    QTest::newRow("1") << 1 << QList<int>{ 1, 2, 3, 4, 5, 6, 7 } << 500 << 3000 << 500 << false;
    QTest::newRow("6") << 6 << QList<int>{ 6, 7 } << 500 << 3000 << 200 << false;
    QTest::newRow("7") << 7 << QList<int>{ 7 } << 500 << 3000 << 200 << true;
    // The current version: no step runs and the four values stay as stored.
    QTest::newRow("8") << 8 << QList<int>{} << 500 << 3000 << 200 << true;
}

void TstSettingsFile::upgrades()
{
    QFETCH(int, version);
    QFETCH(QList<int>, converted);
    QFETCH(int, pwmDuty);
    QFETCH(int, pwmFreq);
    QFETCH(int, ldtSteps);
    QFETCH(bool, showTemp);

    // A current file with an older version number put in, so the converter finds the keys present
    // and has to decide by the version whether to replace them.
    QJsonObject obj = QJsonDocument::fromJson(golden("custom-all-peers.json")).object();
    obj.insert(QStringLiteral("version"), version);
    // These four inputs differ from what the steps write, 1000, 8000, 500 and false, so a replaced
    // value can be told from a kept one.
    obj.insert(QStringLiteral("pduDcHallPwmDuty10th"), 500);
    obj.insert(QStringLiteral("pduDcHallPwmFreq"), 3000);
    obj.insert(QStringLiteral("agsaLdtTestSteps"), 200);
    obj.insert(QStringLiteral("showTemp"), true);
    const QByteArray original = jsonText(obj);
    QVERIFY(writeWithFingerprint(original));

    MessageCapture capture;
    FakePduMotor pdu;
    FakeAgsa agsa;
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, &pdu, &agsa, nullptr, nullptr);

    QList<int> logged;
    // Has to match the log text of the converter exactly. The version number must end the line,
    // because toInt() gives 0 when other text follows.
    const QString prefix = QStringLiteral("SettingsSerializer::oneTimeConverter() convert config from version ");
    for (const QString& line : capture.lines())
        if (line.startsWith(prefix))
            logged << line.mid(prefix.size()).toInt();
    // Compares the order as well: the steps have to run upwards, one version at a time, without
    // leaving one out.
    QCOMPARE(logged, converted);
    QVERIFY(!m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
    QCOMPARE(pdu.m_duty, pwmDuty);
    QCOMPARE(pdu.m_freq, pwmFreq);
    QCOMPARE(agsa.m_testSteps, ldtSteps);
    QCOMPARE(s.showTemp(), showTemp);
    QCOMPARE(s.settingsVersion(), 8);

    if (converted.isEmpty()) {
        QCOMPARE(readFile(settingsFile()), original); // a current file is not rewritten
    } else {
        // After a conversion the file has already been saved again with version 8 and a new
        // fingerprint, so the next start has nothing to convert.
        const QJsonObject saved = readSettingsObject();
        QCOMPARE(saved.value(QStringLiteral("version")).toInt(), 8);
        QCOMPARE(saved.value(QStringLiteral("agsaLdtTestSteps")).toInt(), ldtSteps);
        QCOMPARE(saved.value(QStringLiteral("showTemp")).toBool(), showTemp);
        QVERIFY(Runel::FileFingerprint(settingsFile()).check());
    }
}

void TstSettingsFile::interruptedSave_data()
{
    // The pair A is the old settings (name "alpha"), B the new ones (name "beta").
    // A save writes B and its fingerprint as ".new" and ".new.fp", then renames the file,
    // then the fingerprint.
    QTest::addColumn<QString>("mainJson");
    // An empty entry in this or the next two columns means that the file doesn't exist, not that
    // it is empty.
    QTest::addColumn<QString>("mainFp");
    QTest::addColumn<QString>("pendingJson");
    QTest::addColumn<QString>("pendingFp");
    QTest::addColumn<QString>("loaded");

    // The new file is incomplete and has no fingerprint yet, so the old pair, which is untouched,
    // is loaded.
    QTest::newRow("cut while writing the new file") << "A"
                                                    << "A"
                                                    << "partial"
                                                    << ""
                                                    << "alpha";
    // Both new files are complete, but no rename took place. The old pair still matches, so it
    // wins and the pending files are dropped.
    QTest::newRow("cut before the first rename") << "A"
                                                 << "A"
                                                 << "B"
                                                 << "B"
                                                 << "alpha";
    // The settings are new and the fingerprint beside them is still the old one. The pending
    // fingerprint matches the settings file, so the save is finished by moving it into place.
    QTest::newRow("cut between the renames") << "B"
                                             << "A"
                                             << ""
                                             << "B"
                                             << "beta";
    // The same cut with no older fingerprint to fall back on; the pending one is enough.
    QTest::newRow("first save cut between the renames") << "B"
                                                        << ""
                                                        << ""
                                                        << "B"
                                                        << "beta";
    QTest::newRow("saved") << "B"
                           << "B"
                           << ""
                           << ""
                           << "beta";
    // The edited text matches neither the fingerprint beside it nor the pending one, so a leftover
    // fingerprint doesn't help a changed file through.
    QTest::newRow("edited by hand, stale pending fingerprint") << "A edited"
                                                               << "A"
                                                               << ""
                                                               << "B"
                                                               << "refused";
    QTest::newRow("edited by hand, old fingerprint pending") << "A edited"
                                                             << "A"
                                                             << ""
                                                             << "A"
                                                             << "refused";
    // The pending fingerprint would match the settings file, but the first rename moves ".new"
    // away, so an interrupted save can't leave this state. The pending fingerprint counts only
    // when ".new" is gone.
    QTest::newRow("new file beside a pending one") << "B"
                                                   << "A"
                                                   << "B"
                                                   << "B"
                                                   << "refused";
}

void TstSettingsFile::interruptedSave()
{
    QFETCH(QString, mainJson);
    QFETCH(QString, mainFp);
    QFETCH(QString, pendingJson);
    QFETCH(QString, pendingFp);
    QFETCH(QString, loaded);

    const QString pending = settingsFile() + QStringLiteral(".new");
    const QString pendingFpFile = pending + QStringLiteral(".fp");
    // Index 0 is the pair A with the name "alpha", index 1 the pair B with "beta".
    QByteArray json[2];
    QByteArray fp[2];
    {
        // The pairs come from real saves, so text and fingerprint fit together. No create() is
        // needed for that: the store saves without peers or a notification center.
        SettingsSerializer s;
        s.setGrinderName(QStringLiteral("alpha"));
        QVERIFY(s.saveSettings());
        json[0] = readFile(settingsFile());
        fp[0] = readFile(fingerprintFile());
        s.setGrinderName(QStringLiteral("beta"));
        QVERIFY(s.saveSettings());
        json[1] = readFile(settingsFile());
        fp[1] = readFile(fingerprintFile());
    }
    // A completed save has renamed both new files, so neither may be left.
    QVERIFY(!QFile::exists(pending));
    QVERIFY(!QFile::exists(pendingFpFile));
    // A fingerprint is 32 bytes long; an empty result would mean that the file was not read.
    QCOMPARE(fp[0].size(), 32);

    // Turns a column's letter into bytes, from json or fp depending on the pair passed. "A edited"
    // also begins with A and gives the unedited A; the change is made afterwards.
    const auto pick = [&](const QString& which, const QByteArray* pair) -> QByteArray {
        if (which.startsWith(QLatin1Char('A')))
            return pair[0];
        if (which == QLatin1String("B"))
            return pair[1];
        return QByteArray();
    };
    // The saves above left pair B behind. It has to go, or a row without a fingerprint would still
    // find one.
    QFile::remove(settingsFile());
    QFile::remove(fingerprintFile());
    QByteArray main = pick(mainJson, json);
    // Both names have five letters, so the edited file has the same size as the original.
    if (mainJson.endsWith(QLatin1String("edited")))
        main.replace("\"alpha\"", "\"gamma\"");
    QVERIFY(writeFile(settingsFile(), main));
    if (!mainFp.isEmpty())
        QVERIFY(writeFile(fingerprintFile(), pick(mainFp, fp)));
    // The first 40 bytes of B, as if the power had gone while they were being written.
    if (pendingJson == QLatin1String("partial"))
        QVERIFY(writeFile(pending, json[1].left(40)));
    else if (!pendingJson.isEmpty())
        QVERIFY(writeFile(pending, pick(pendingJson, json)));
    if (!pendingFp.isEmpty())
        QVERIFY(writeFile(pendingFpFile, pick(pendingFp, fp)));

    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (loaded == QLatin1String("refused")) {
        QVERIFY(m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
        // Without device info there is no serial number to derive a name from, so the default name
        // is empty and can't be mistaken for "alpha" or "beta".
        QCOMPARE(s.grinderName(), QString());
    } else {
        QVERIFY(!m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
        QCOMPARE(s.grinderName(), loaded);
        // File and fingerprint have to belong to the same pair: a mix of old and new would be
        // refused at the next start.
        QCOMPARE(readFile(settingsFile()), loaded == QLatin1String("alpha") ? json[0] : json[1]);
        QCOMPARE(readFile(fingerprintFile()), loaded == QLatin1String("alpha") ? fp[0] : fp[1]);
        QVERIFY(!QFile::exists(pendingFpFile));
        QVERIFY(!QFile::exists(pending));
    }
    // Holds after a refusal too, since the defaults were then saved with a fingerprint of their
    // own.
    QVERIFY(Runel::FileFingerprint(settingsFile()).check());
}

void TstSettingsFile::failedSaveKeepsOldFile_data()
{
    // The suffix of the file that can't be written, so that a save fails at its first or at its
    // second new file.
    QTest::addColumn<QString>("blocked");
    QTest::newRow("new file cannot be written") << ".new";
    QTest::newRow("new fingerprint cannot be written") << ".new.fp";
}

void TstSettingsFile::failedSaveKeepsOldFile()
{
    QFETCH(QString, blocked);
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    s.setGrinderName(QStringLiteral("alpha"));
    QVERIFY(s.saveSettings());
    // Kept as bytes, to show later that a failed save touched neither of the two files.
    const QByteArray oldJson = readFile(settingsFile());
    const QByteArray oldFp = readFile(fingerprintFile());

    // A directory in the way makes the write fail whatever the user's rights are.
    const QString obstacle = settingsFile() + blocked;
    QVERIFY(QDir().mkpath(obstacle));
    s.setGrinderName(QStringLiteral("beta"));
    // Made after the first successful save, so it counts just what the failing saves do to the
    // list.
    QSignalSpy listSpy(m_center.get(), &NotificationCenter::notificationListChanged);
    {
        MessageCapture capture;
        // Tried twice on purpose, so that the count below can show that the second failure adds no
        // further notification.
        QVERIFY(!s.saveSettings());
        QVERIFY(capture.contains("zyr.settings", QStringLiteral("saveSettings(): could not write to settings file")));
        QVERIFY(!s.saveSettings());
    }
    QVERIFY(m_center->isListed(T::SqliteNotificationType_SAVE_SETTINGS_FAILED));
    QCOMPARE(listSpy.count(), 1); // raised once, however often it fails
    QCOMPARE(readFile(settingsFile()), oldJson);
    QCOMPARE(readFile(fingerprintFile()), oldFp);
    // Looks at the other new file, the one without an obstacle: a failed save has to clean up what
    // it had already written.
    QVERIFY(!QFile::exists(settingsFile() + (blocked == QLatin1String(".new") ? ".new.fp" : ".new")));

    {
        // A second store loads from disk while the obstacle is still there. It finds "alpha",
        // though the first store already holds "beta" in memory.
        SettingsSerializer reader;
        QVERIFY(reader.loadSettings());
        QCOMPARE(reader.grinderName(), QStringLiteral("alpha"));
    }

    QVERIFY(QDir(obstacle).removeRecursively());
    // The store still holds "beta", so once the way is free a plain retry writes it and takes the
    // notification back.
    QVERIFY(s.saveSettings());
    QVERIFY(!m_center->isListed(T::SqliteNotificationType_SAVE_SETTINGS_FAILED));
    QCOMPARE(readSettingsObject().value(QStringLiteral("grinderName")).toString(), QStringLiteral("beta"));
}

void TstSettingsFile::fileIsPrivate()
{
    // A file of an older version, readable by everybody.
    QVERIFY(writeWithFingerprint(golden("first-start.json")));
    QVERIFY(QFile::setPermissions(settingsFile(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther));
    // Makes sure the file really starts out readable by others; otherwise the check after the save
    // would prove nothing.
    QCOMPARE(fileMode(settingsFile()), 0644);

    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(s.saveSettings());
    // A save puts a new file in place of the old one, and the new one must not take over the wider
    // mode.
    QCOMPARE(fileMode(settingsFile()), 0600);

    // Now with no earlier file, so the private mode can't have come from one that was replaced.
    QFile::remove(settingsFile());
    QFile::remove(fingerprintFile());
    QVERIFY(s.saveSettings());
    QCOMPARE(fileMode(settingsFile()), 0600);
}

void TstSettingsFile::factoryResetKeepsCalibration()
{
    FakeDeviceInfo info(SerialNo);
    FakeAgsa agsa;
    SettingsSerializer s;
    s.create(m_center.get(), nullptr, nullptr, &agsa, &info, nullptr);
    // The two angles and the three settings after them have to survive the reset. They are set to
    // recognizable values, and the rest below to values that differ from the defaults.
    s.setDdd1CalibrationAngle10thDeg(1111);
    s.setDdd2CalibrationAngle10thDeg(2222);
    s.setSystemSetupDone(true);
    s.setSpotLightPermanentEnabled(true);
    s.setMcuCommunicationEnabled(false);
    s.setDisplayBrightness(2);
    s.setGrinderName(QStringLiteral("My Grinder"));
    s.setWifiApPassword(QStringLiteral("custom-pass"));
    s.setUserPinForOwner(QStringLiteral("0000"));
    s.setInitialSetupDone(true);
    // Set in the peer and not in the store: the reset has to reach the peers as well.
    agsa.setTestSteps(3);
    QVERIFY(s.saveSettings());

    // Starts after the save above, so that one isn't counted.
    MessageCapture capture;
    QVERIFY(s.factoryReset());
    // count() compares whole lines, so the log text has to match exactly. A reset saves twice.
    QCOMPARE(capture.lines().count(QStringLiteral("SettingsSerializer::saveSettings() called!")), 2);

    QCOMPARE(s.ddd1CalibrationAngle10thDeg(), 1111);
    QCOMPARE(s.ddd2CalibrationAngleq10thDeg(), 2222);
    QCOMPARE(s.isSystemSetupDone(), true);
    QCOMPARE(s.isSpotLightPermanentEnabled(), true);
    QCOMPARE(s.isMcuCommunicationEnabled(), false);
    QCOMPARE(s.displayBrightness(), 10);
    QCOMPARE(s.isInitialSetupDone(), false);
    // Back to the PIN from the defaults file that init() wrote, not to the built-in fallback.
    QCOMPARE(s.userPinForOwner(), OwnerPin);
    QCOMPARE(s.grinderName(), QStringLiteral("QO-Sivra-HMI20240815"));
    QCOMPARE(s.wifiApPassword(), QStringLiteral("zqxw0815"));
    // The default was passed on to the peer, replacing the 3 set above.
    QCOMPARE(agsa.m_testSteps, 1000);

    // What was kept must also be on disk, or it would be lost at the next start.
    const QJsonObject saved = readSettingsObject();
    // The key says Deg, but the number is stored as it was set, in tenths of a degree: 1111 stays
    // 1111.
    QCOMPARE(saved.value(QStringLiteral("ddd1CalibrationAngleDeg")).toInt(), 1111);
    QCOMPARE(saved.value(QStringLiteral("ddd2CalibrationAngleDeg")).toInt(), 2222);
    QCOMPARE(saved.value(QStringLiteral("systemSetupDone")).toBool(), true);
    QCOMPARE(saved.value(QStringLiteral("displayBrightness")).toInt(), 10);
    QVERIFY(Runel::FileFingerprint(settingsFile()).check());
}

void TstSettingsFile::defaultsFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no defaults file
    QTest::addColumn<QString>("ownerPin");
    QTest::addColumn<QString>("technicianPin");
    QTest::addColumn<QString>("password");

    // Just the word is refused, for having five letters instead of four; the PINs of the same file
    // are still used.
    QTest::newRow("word of five letters falls back")
        << QByteArray(R"({"userPinForOwner": "4711", "userPinForTechnician": "0815", "wifiApPasswordWord": "mocha"})")
        << "4711"
        << "0815"
        << "brew0815";
    QTest::newRow("valid file") << QByteArray(
        R"({"userPinForOwner": "4711", "userPinForTechnician": "0815", "wifiApPasswordWord": "moka"})")
                                << "4711"
                                << "0815"
                                << "moka0815";
    // With no file, the PINs and the word all come from the built-in fallbacks.
    QTest::newRow("missing file") << QByteArray() << "5830"
                                  << "6472"
                                  << "brew0815";
    // Text that doesn't parse has the same result as no file at all.
    QTest::newRow("unreadable file") << QByteArray("{ nope") << "5830"
                                     << "6472"
                                     << "brew0815";
    // One PIN has a letter in it and the other is a JSON number instead of text, so both fall
    // back, while the word is valid and stays.
    QTest::newRow("bad values fall back one by one")
        << QByteArray(R"({"userPinForOwner": "12a4", "userPinForTechnician": 1234, "wifiApPasswordWord": "mild"})")
        << "5830"
        << "6472"
        << "mild0815";
    // Keys that are missing fall back, and the one that is there is used.
    QTest::newRow("partial file") << QByteArray(R"({"userPinForTechnician": "9999"})") << "5830"
                                  << "9999"
                                  << "brew0815";
}

void TstSettingsFile::defaultsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, ownerPin);
    QFETCH(QString, technicianPin);
    QFETCH(QString, password);

    // init() wrote a valid defaults file, which has to go so that the row alone decides what the
    // store finds.
    QFile::remove(SettingsSerializer::defaultsFilePath());
    if (!content.isEmpty())
        QVERIFY(writeFile(SettingsSerializer::defaultsFilePath(), content));

    FakeDeviceInfo info(SerialNo);
    SettingsSerializer s;
    // Checked before create(): the constructor has already read the defaults file.
    QCOMPARE(s.userPinForOwner(), ownerPin);
    QCOMPARE(s.userPinForTechnician(), technicianPin);
    s.create(m_center.get(), nullptr, nullptr, nullptr, &info, nullptr);
    // No settings file exists, so create() falls back to the defaults and must not lose the values
    // the constructor took.
    QCOMPARE(s.userPinForOwner(), ownerPin);
    QCOMPARE(s.userPinForTechnician(), technicianPin);
    QCOMPARE(s.wifiApPassword(), password);
    QCOMPARE(readSettingsObject().value(QStringLiteral("userPinForOwner")).toString(), ownerPin);

    // A file without PINs takes them from the defaults as well.
    QJsonObject obj = readSettingsObject();
    // One PIN is taken out and the other changed, so a single load shows both cases: the missing
    // key takes the default and the present one wins over it.
    obj.remove(QStringLiteral("userPinForOwner"));
    obj.insert(QStringLiteral("userPinForTechnician"), QStringLiteral("3333"));
    QVERIFY(writeWithFingerprint(jsonText(obj)));
    SettingsSerializer again;
    // Set to another value first. If loading just skipped a missing key, this value would still be
    // there afterwards.
    again.setUserPinForOwner(QStringLiteral("0000"));
    QVERIFY(again.loadSettings());
    QCOMPARE(again.userPinForOwner(), ownerPin);
    QCOMPARE(again.userPinForTechnician(), QStringLiteral("3333"));
}

void TstSettingsFile::noSecretInTheLog()
{
    // Alive before the first store is made, because the constructor handles secrets too when it
    // reads the defaults file.
    MessageCapture capture;
    {
        FakeDeviceInfo info(SerialNo);
        FakeWifi wifi;
        SettingsSerializer s;
        s.create(m_center.get(), nullptr, nullptr, nullptr, &info, &wifi);
        // From here on the secrets pass through the setters, a save, a load in a second store and
        // a factory reset, so the log lines of those paths are searched too.
        s.setUserPinForOwner(QStringLiteral("8642"));
        s.setUserPinForTechnician(QStringLiteral("9753"));
        s.setWifiApPassword(QStringLiteral("hunter42xy"));
        s.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QVERIFY(s.saveSettings());
        SettingsSerializer reader;
        QVERIFY(reader.loadSettings());
        QVERIFY(s.factoryReset());
        // A defaults file with bad values is reported without its values.
        QVERIFY(writeFile(SettingsSerializer::defaultsFilePath(),
                          R"({"userPinForOwner": "77x7", "wifiApPasswordWord": "SECRETWORD"})"));
        // Constructing it is enough to have the bad defaults file read and reported.
        SettingsSerializer fallback;
    }
    // An empty log would pass the search below without showing anything.
    QVERIFY(!capture.lines().isEmpty());
    // The defaults from init(), the values set above and the bad ones from the last defaults file.
    // A new secret used in this test has to be added here, or nobody looks for it.
    const QStringList secrets = { OwnerPin,
                                  TechnicianPin,
                                  Word,
                                  QStringLiteral("8642"),
                                  QStringLiteral("9753"),
                                  QStringLiteral("hunter42xy"),
                                  QStringLiteral("77x7"),
                                  QStringLiteral("SECRETWORD") };
    for (const QString& line : capture.lines())
        for (const QString& secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
}

QTEST_GUILESS_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
