// The recipe file: factory recipes on a first start and for a refused file, the round trip of
// every key, defaults of missing keys, older versions and an interrupted save.
#include "NotificationCenter.h"
#include "RecipeTestSupport.h"
#include "TestRoot.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace RecipeTest;
using T = ZyrSqliteTypes;

namespace {

// Builds a small recipe file with one time recipe, one bean and the classic speed. Its speeds
// 1000, 900 and 1200 differ from the defaults 800, 1500 and 1500, so a test can tell a value that
// was read from one that was filled in. A negative version leaves the key out; a test that needs a
// negative number in the file inserts it itself.
QJsonObject fileWithVersion(int version)
{
    QJsonObject time{ { "uuid", "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf" },
                      { "recipeName", "Short" },
                      { "dosingTime", 1200 },
                      { "grindingSize", 210 },
                      { "motorSpeed", 1000 } };
    QJsonObject bean{ { "uuid", "0b0e5c43-5a55-4b6b-a8a4-6f08b4c0c001" },
                      { "beanName", "Kona" },
                      { "grindingSize", 320 },
                      { "motorSpeed", 900 } };
    QJsonObject obj{ { "timeRecipes", QJsonArray{ time } },
                     { "libraryRecipes", QJsonArray{ bean } },
                     { "classicModeMotorSpeed", 1200 } };
    if (version >= 0)
        obj.insert("version", version);
    return obj;
}

// Tells the factory set by its counts, the third dosing time and the bean names in order.
// fileWithVersion() holds one recipe and one bean, so it can't pass for it. The count is compared
// first, so that at(2) isn't reached on a shorter list.
bool isFactory(const RecipeControl& rc)
{
    return rc.currentTimeRecipeCount() == 3 && rc.timeRecipeList().at(2)->dosingTimeMs() == 2000
        && beanNames(rc) == QStringList({ "Espresso", "Filter", "Turkish" });
}

} // namespace

// The tests prepare the file on disk, build a Model, which loads it while it is constructed, and
// then compare the recipes, the file and the notifications. QtTest calls initTestCase() once and
// init() before each test function and each data row; a slot ending in _data supplies the rows for
// its namesake.
class TstRecipeFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstStartInstallsFactoryRecipes();
    void refusedFile_data();
    void refusedFile();
    void roundTrip();
    void missingAndWrongKeys();
    void olderVersions_data();
    void olderVersions();
    void saveCutBetweenItsRenames();
    void fileHeldToTheLimits_data();
    void fileHeldToTheLimits();
    void hostileFileIsRepaired();
    void uuidSharedAcrossLists();
    void hugeCalibration();
    void factoryResetAnnouncesSelections();

private:
    // Made once for the whole run. Declared before m_center, it is destroyed after it.
    std::unique_ptr<TestRoot> m_root;
    // Renewed by init(). A Model gets it as a raw pointer, but the Models are locals of the tests
    // and are gone before the next init() replaces it.
    std::unique_ptr<NotificationCenter> m_center;
};

// If this fails, QtTest runs none of the tests, so none of them works without a valid root.
void TstRecipeFile::initTestCase()
{
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
}

// Without the removal a Model would load what the previous test or data row saved, and the first
// start could not be tested.
void TstRecipeFile::init()
{
    removeRecipeFiles();
    m_center = std::make_unique<NotificationCenter>();
    m_center->create();
}

void TstRecipeFile::firstStartInstallsFactoryRecipes()
{
    // Has to stand before the Model, which logs the message while it is constructed. It is a check
    // as well: QtTest fails the test if the announced message doesn't come.
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    Model m(Mode::Time, nullptr, m_center.get());
    QVERIFY(isFactory(*m.rc));
    QVERIFY(QFile::exists(recipeFile()));
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    // A first start is no failure: nothing to tell the user.
    QVERIFY(m_center->isEmpty());

    // The list counts from 0, names and timeSlotUuid() from 1: index 1 goes with "Recipe 2" and
    // timeSlotUuid(2).
    const QList<TimeRecipe*> time = m.rc->timeRecipeList();
    QCOMPARE(time.at(1)->recipeName(), QStringLiteral("Recipe 2"));
    QCOMPARE(time.at(1)->uuid(), RecipeControl::timeSlotUuid(2));
    QCOMPARE(time.at(1)->portaFilterIndex(), 1);
    QCOMPARE(time.at(1)->grindingSize(), 200);
    QVERIFY(time.at(1)->recipeIconOn() && time.at(1)->showCoarseness() && !time.at(1)->showRecipeName());
    const LibraryRecipe* filter = m.rc->libraryRecipeList().at(1);
    QCOMPARE(filter->uuid(), QStringLiteral("45e7c0d0-7f4f-11ee-b962-0242ac120002"));
    QCOMPARE(filter->grindingSize(), 500);
    QCOMPARE(filter->grammagesNum(), 1);
    QCOMPARE(filter->grammages().first()->icon(), LibraryGrammage::SingleFilter);
    QCOMPARE(filter->grammages().first()->grammageMg(), 21000);
    QCOMPARE(filter->grammages().first()->dosingTimeMs(), 10500);
    QCOMPARE(filter->grammages().first()->parent(), filter);
    QCOMPARE(m.rc->currentMotorSpeed(), 800);
}

// The content is written as it stands. With "fingerprint" true a matching one is made for it, so
// that the refusal must come from the version, the JSON or the size. The warning is plain text and
// tells which of the checks refused the file.
void TstRecipeFile::refusedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("fingerprint");
    QTest::addColumn<QString>("warning");

    const QByteArray good = QJsonDocument(fileWithVersion(4)).toJson();
    // Still valid JSON of version 4; just the fingerprint can give the change away.
    QByteArray edited = good;
    edited.replace("Short", "Shorter");
    QTest::newRow("edited by hand") << edited << false << "RecipeControl::loadRecipes(): fingerprint doesn't match";
    // A missing fingerprint is reported in the same words as a wrong one.
    QTest::newRow("fingerprint missing") << good << false << "RecipeControl::loadRecipes(): fingerprint doesn't match";
    QTest::newRow("version 5") << QJsonDocument(fileWithVersion(5)).toJson() << true
                               << "RecipeControl::loadRecipes() file version is bigger than expected "
                                  "one, maybe resulting from a downgrade";
    QTest::newRow("highest version") << QJsonDocument(fileWithVersion(2147483647)).toJson() << true
                                     << "RecipeControl::loadRecipes() file version is bigger than expected "
                                        "one, maybe resulting from a downgrade";
    // fileWithVersion() would drop a negative version, so it is inserted afterwards. The lowest
    // int is written as a subtraction because 2147483648 alone doesn't fit an int.
    QJsonObject lowest = fileWithVersion(0);
    lowest.insert("version", -2147483647 - 1);
    QTest::newRow("lowest version") << QJsonDocument(lowest).toJson() << true
                                    << "RecipeControl::loadRecipes(): unknown file version";
    // No version at all has a warning of its own, apart from that for an unknown number.
    QTest::newRow("no version") << QJsonDocument(fileWithVersion(-1)).toJson() << true
                                << "RecipeControl::loadRecipes() can't load settings, no valid version";
    // Cut off inside the first array, as a partly written file would be.
    QTest::newRow("not JSON") << QByteArray("{\"version\": 4, \"timeRecipes\": [") << true
                              << "RecipeControl::loadRecipes(): can't load recipes from";
    // Valid JSON with a valid fingerprint, but over 64 MiB: refused unread.
    QTest::newRow("far too large") << good + QByteArray(RecipeControl::MaxRecipeFileBytes, ' ') << true
                                   << "RecipeControl::loadRecipes(): file too large";
}

// Whatever the reason for the refusal, the outcome is the same: a warning with the reason, the
// factory recipes, a notification and a new file with a valid fingerprint.
void TstRecipeFile::refusedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, fingerprint);
    QFETCH(QString, warning);

    QVERIFY(writeFile(recipeFile(), content));
    // Three cases: a matching fingerprint, one that belongs to other content, or none. The tag
    // separates the two rows that have "fingerprint" false; "fingerprint missing" gets no .fp
    // file.
    if (fingerprint)
        QVERIFY(Runel::FileFingerprint(recipeFile()).create());
    else if (QTest::currentDataTag() == QLatin1String("edited by hand"))
        QVERIFY(writeFile(recipeFile() + ".fp", "0123456789abcdef0123456789abcdef"));

    // As a regular expression the text may be just a part of the message, while a plain string
    // would have to equal all of it. The escape is needed for the parentheses in the warnings.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    Model m(Mode::Time, nullptr, m_center.get());
    QVERIFY(isFactory(*m.rc));
    // The user learns that the recipes were lost; the file is the factory's now.
    QVERIFY(m_center->isListed(T::SqliteNotificationType_LOAD_SETTINGS_FAILED));
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    // The rows with version 5, an unknown one or none end at 4 too, because the whole file was
    // replaced.
    QCOMPARE(readRecipeJson().value("version").toInt(), 4);
}

// Two Models one after the other: the first edits and saves, the second loads. The inner scope
// destroys the first before the second is built, so what the second shows comes from the file.
void TstRecipeFile::roundTrip()
{
    QByteArray written;
    {
        Model m(Mode::Time);
        RecipeControl& rc = *m.rc;
        TimeRecipe* time = rc.timeRecipeList().at(2);
        // The quotes and the umlaut in the name check the JSON escaping and the text encoding. The
        // three flags are the reverse of what the factory sets for "Recipe 2".
        rc.editTimeRecipe(time, 4560, 640, 1300, 5, false, false, QStringLiteral("Doppio \"x\" ü"), true);
        // Creating a bean doesn't list it; that takes addLibraryRecipe(), which returns an index
        // of 0 or more here. The edits follow once it is in the list.
        LibraryRecipe* bean = rc.createLibraryRecipe();
        QVERIFY(rc.addLibraryRecipe(bean) >= 0);
        rc.editLibraryRecipe(bean, QStringLiteral("Arabica"), 123, 700);
        // Two points give a line: slope (20000 - 7000) / (10000 - 3000) = 1.857, offset 7000 -
        // 1.857 * 3000 = 1428.57, kept as the whole number 1428.
        rc.calibrateLibraryRecipe(bean, 3000, 7000, 10000, 20000);
        LibraryGrammage* note = rc.createLibraryGrammage(bean);
        QCOMPARE(rc.addLibraryGrammage(bean, note), 0);
        rc.editLibraryGrammage(bean, note, LibraryGrammage::DoubleFilter, 17500, 8800);
        // A bean without notes.
        rc.deleteLibraryGrammage(rc.libraryRecipeList().last(), 0);
        rc.saveClassicModeData(0, 900, false);
        // Read after the last edit, so that it holds the result of all of them.
        written = readFile(recipeFile());
    }
    const QJsonObject file = QJsonDocument::fromJson(written).object();
    QCOMPARE(file.value("version").toInt(), 4);
    QCOMPARE(file.value("classicModeMotorSpeed").toInt(), 900);
    const QJsonArray beans = file.value("libraryRecipes").toArray();
    QCOMPARE(beans.size(), 4);
    // Only a calibrated bean has slope and offset, only one with notes has "grammages".
    QCOMPARE(beans.at(0).toObject().value("slope").toDouble(), 13000.0 / 7000.0);
    // toInt() gives 0 for a number with a fraction, so this also shows that the offset is stored
    // whole.
    QCOMPARE(beans.at(0).toObject().value("offset").toInt(), 1428);
    QVERIFY(!beans.at(1).toObject().contains("slope"));
    QVERIFY(!beans.at(1).toObject().contains("offset"));
    QVERIFY(!beans.at(3).toObject().contains("grammages"));

    Model m(Mode::Time);
    RecipeControl& rc = *m.rc;
    QCOMPARE(readFile(recipeFile()), written); // loading a current file writes nothing
    const TimeRecipe* time = rc.timeRecipeList().at(2);
    QCOMPARE(time->uuid(), RecipeControl::timeSlotUuid(3));
    QCOMPARE(time->dosingTimeMs(), 4560);
    QCOMPARE(time->grindingSize(), 640);
    QCOMPARE(time->motorSpeed(), 1300);
    QCOMPARE(time->portaFilterIndex(), 5);
    QVERIFY(!time->recipeIconOn());
    QVERIFY(!time->showCoarseness());
    QCOMPARE(time->recipeName(), QStringLiteral("Doppio \"x\" ü"));
    QVERIFY(time->showRecipeName());
    // Loaded recipes count as persisted without having been saved by this Model.
    QVERIFY(time->persisted());

    const LibraryRecipe* bean = rc.libraryRecipeList().at(0);
    QCOMPARE(bean->beanName(), QStringLiteral("Arabica"));
    QCOMPARE(bean->grindingSize(), 123);
    QCOMPARE(bean->motorSpeed(), 700);
    QCOMPARE(bean->calibrationSlope(), 13000.0 / 7000.0);
    QCOMPARE(bean->calibrationOffset(), 1428);
    QCOMPARE(bean->grammagesNum(), 1);
    const LibraryGrammage* note = bean->grammages().first();
    QCOMPARE(note->icon(), LibraryGrammage::DoubleFilter);
    QCOMPARE(note->grammageMg(), 17500);
    QCOMPARE(note->dosingTimeMs(), 8800);
    // A uuid with hyphens but without braces; with them it would have 38 characters.
    QCOMPARE(note->uuid().size(), 36);
    QVERIFY(note->persisted());
    QCOMPARE(note->parent(), bean);
    QCOMPARE(rc.libraryRecipeList().last()->grammagesNum(), 0);
    QCOMPARE(rc.classicModeMotorSpeed(), 900);
}

// Single keys that are missing or of the wrong type don't get the file refused. Each takes its
// default, and the other values are kept.
void TstRecipeFile::missingAndWrongKeys()
{
    // This is the uuid of time slot 2, held by the recipe in the first place. The second recipe,
    // which has none, therefore finds its slot's uuid taken.
    const QJsonObject bare{ { "uuid", "a58a9991-49c8-4efa-afb8-3b75f85d4f1f" } };
    // One value above its range, one with a fraction and three of the wrong type, and no uuid.
    const QJsonObject odd{
        { "grindingSize", 950 }, { "motorSpeed", 900.5 }, { "iconOn", 1 }, { "recipeName", 7 }, { "dosingTime", "1000" }
    };
    // Neither uuid nor motor speed. Numbers given as strings are not converted, and a weight with
    // a fraction isn't taken as a whole number.
    const QJsonObject bean{ { "beanName", "Kona" },
                            { "grindingSize", "12" },
                            { "slope", "0.5" },
                            { "grammages", QJsonArray{ QJsonObject{ { "grammage", 15000.7 } } } } };
    QVERIFY(writeRecipeJson(QJsonObject{ { "version", 4 },
                                         { "timeRecipes", QJsonArray{ bare, odd } },
                                         { "libraryRecipes", QJsonArray{ bean } },
                                         { "classicModeMotorSpeed", "fast" } }));

    Model m(Mode::Time);
    const QList<TimeRecipe*> time = m.rc->timeRecipeList();
    QCOMPARE(time.size(), 2);
    QCOMPARE(time.at(0)->motorSpeed(), 800);
    QVERIFY(!time.at(0)->recipeIconOn()); // unlike a new recipe
    QVERIFY(!time.at(0)->showCoarseness());
    QCOMPARE(time.at(0)->recipeName(), QStringLiteral("Recipe 1"));
    // Two times 800 for different reasons: the size 950 is a whole number and is held at the upper
    // limit, while the speed 900.5 is none and gives way to the default speed.
    QCOMPARE(time.at(1)->grindingSize(), 800);
    QCOMPARE(time.at(1)->motorSpeed(), 800);
    QVERIFY(!time.at(1)->recipeIconOn());
    QCOMPARE(time.at(1)->recipeName(), QStringLiteral("Recipe 2"));
    // No dosing time grinds for the shortest one the editor offers.
    QCOMPARE(time.at(1)->dosingTimeMs(), Recipe::MinDosingTimeMs);
    // A recipe keeps the identity it has; one without takes its slot's while that is free,
    // else a new one, so that its grinds are recorded under a uuid of its own.
    QCOMPARE(time.at(0)->uuid(), RecipeControl::timeSlotUuid(2));
    QVERIFY(RecipeControl::isRecipeUuid(time.at(1)->uuid()));
    QVERIFY(time.at(1)->uuid() != RecipeControl::timeSlotUuid(2));

    const LibraryRecipe* kona = m.rc->libraryRecipeList().first();
    // The default speed of a bean is 1500, not the 800 of a time recipe.
    QCOMPARE(kona->motorSpeed(), 1500);
    QCOMPARE(kona->grindingSize(), 0);
    QVERIFY(!kona->calibrated());
    QCOMPARE(kona->grammages().first()->grammageMg(), 0);
    QCOMPARE(m.rc->classicModeMotorSpeed(), 1500);
}

// The file holds the same speeds 1000, 900 and 1200 in each row. Those of the recipes count from
// version 2 on, the classic one from version 3; before that the defaults stand in.
void TstRecipeFile::olderVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("timeSpeed");
    QTest::addColumn<int>("beanSpeed");
    QTest::addColumn<int>("classicSpeed");
    QTest::newRow("0") << 0 << 800 << 1500 << 1500;
    QTest::newRow("1") << 1 << 800 << 1500 << 1500;
    QTest::newRow("2") << 2 << 1000 << 900 << 1500;
    QTest::newRow("3") << 3 << 1000 << 900 << 1200;
    QTest::newRow("4") << 4 << 1000 << 900 << 1200;
}

// The speed keys are present in older files too, so the result depends on the version number alone
// and not on missing keys.
void TstRecipeFile::olderVersions()
{
    QFETCH(int, version);
    QFETCH(int, timeSpeed);
    QFETCH(int, beanSpeed);
    QFETCH(int, classicSpeed);

    QVERIFY(writeRecipeJson(fileWithVersion(version)));
    const QByteArray before = readFile(recipeFile());
    Model m(Mode::Other);
    QCOMPARE(m.rc->configVersion(), 4);
    QCOMPARE(m.rc->timeRecipeList().first()->motorSpeed(), timeSpeed);
    QCOMPARE(m.rc->timeRecipeList().first()->dosingTimeMs(), 1200);
    QCOMPARE(m.rc->libraryRecipeList().first()->motorSpeed(), beanSpeed);
    QCOMPARE(m.rc->classicModeMotorSpeed(), classicSpeed);

    // Written back at once as version 4; a current file stays as it was.
    const QJsonObject file = readRecipeJson();
    QCOMPARE(file.value("version").toInt(), 4);
    QCOMPARE(file.value("classicModeMotorSpeed").toInt(), classicSpeed);
    QCOMPARE(file.value("timeRecipes").toArray().first().toObject().value("motorSpeed").toInt(), timeSpeed);
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    // Checks both directions: versions 0 to 3 must change the file, version 4 must leave every
    // byte.
    QCOMPARE(readFile(recipeFile()) == before, version == 4);
}

void TstRecipeFile::saveCutBetweenItsRenames()
{
    // The new file is in place, its fingerprint still pending beside it.
    QVERIFY(writeRecipeJson(fileWithVersion(4)));
    // Belongs to the file with classic speed 1200, which the next write replaces.
    const QByteArray oldFingerprint = readFile(recipeFile() + ".fp");
    QJsonObject renamed = fileWithVersion(4);
    renamed.insert("classicModeMotorSpeed", 1100);
    QVERIFY(writeRecipeJson(renamed));
    // The new fingerprint has to move aside first, or writing the old one back would overwrite it.
    // Afterwards .fp fits the old content and .new.fp the file in place.
    QVERIFY(QFile::rename(recipeFile() + ".fp", recipeFile() + ".new.fp"));
    QVERIFY(writeFile(recipeFile() + ".fp", oldFingerprint));

    // Loading accepts the file by its pending fingerprint and completes the save: the new speed
    // 1100 is there, .fp fits and .new.fp is gone.
    Model m(Mode::Other, nullptr, m_center.get());
    QCOMPARE(m.rc->classicModeMotorSpeed(), 1100);
    QVERIFY(!isFactory(*m.rc));
    QVERIFY(m_center->isEmpty());
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    QVERIFY(!QFile::exists(recipeFile() + ".new.fp"));
}

// A file with a valid fingerprint whose values lie outside what the editors offer is held to
// their ranges and written again; a file within them is left as it is.
void TstRecipeFile::fileHeldToTheLimits_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    // What the file holds after loading. Where it equals the value, no repair is expected.
    QTest::addColumn<QJsonValue>("held");
    QTest::newRow("dosing time 0") << "dosingTime" << QJsonValue(0) << QJsonValue(10);
    QTest::newRow("negative dosing time") << "dosingTime" << QJsonValue(-5) << QJsonValue(10);
    QTest::newRow("dosing time too long") << "dosingTime" << QJsonValue(3600000) << QJsonValue(294990);
    // 1 << 30 is 1073741824 and still fits an int, so it is held at the upper limit 1500 and not
    // replaced by the default 800.
    QTest::newRow("speed too high") << "motorSpeed" << QJsonValue(1 << 30) << QJsonValue(1500);
    // Held at the lower limit 500, again not the default 800.
    QTest::newRow("negative speed") << "motorSpeed" << QJsonValue(-1) << QJsonValue(500);
    QTest::newRow("vessel") << "portaFilterIndex" << QJsonValue(77) << QJsonValue(5);
    QTest::newRow("negative size") << "grindingSize" << QJsonValue(-3) << QJsonValue(0);
    QTest::newRow("long name") << "recipeName" << QJsonValue(QString(100, 'n')) << QJsonValue(QString(15, 'n'));
    QTest::newRow("within the limits") << "dosingTime" << QJsonValue(1230) << QJsonValue(1230);
}

void TstRecipeFile::fileHeldToTheLimits()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QJsonValue, held);
    QJsonObject file = fileWithVersion(4);
    // Qt's JSON arrays and objects are returned as copies, so the changed recipe must be put back
    // into the array and the array into the file.
    QJsonArray time = file.value("timeRecipes").toArray();
    QJsonObject recipe = time.first().toObject();
    recipe.insert(key, value);
    time.replace(0, recipe);
    file.insert("timeRecipes", time);
    QVERIFY(writeRecipeJson(file));
    // Taken before the Model is built, since loading may write the file again.
    const QByteArray before = readFile(recipeFile());

    // For example -5 against 10 is a repair, 1230 against 1230 is none. The warning is announced
    // just for a repair, as an announced message that doesn't come fails the test.
    const bool repair = value != held;
    if (repair)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^RecipeControl::loadRecipes\\(\\): repaired "));
    Model m(Mode::Time, nullptr, m_center.get());
    QVERIFY(!isFactory(*m.rc));
    // Looks into the file and not at the recipe object, to show that the held value was written
    // back.
    QCOMPARE(readRecipeJson().value("timeRecipes").toArray().first().toObject().value(key), held);
    QCOMPARE(readFile(recipeFile()) != before, repair);
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    // The recipes stay the user's: no notification of lost recipes.
    QVERIFY(m_center->isEmpty());
}

// A file with a valid fingerprint, as a tool could write it: thousands of recipes and notes,
// names of 20,000 characters, values outside every range, broken and repeated identities.
// It is read up to the limits, held to the ranges and written back small.
void TstRecipeFile::hostileFileIsRepaired()
{
    // 2000 recipes with this name make 40,000,000 bytes and 200 beans another 4,000,000. That is
    // large, but under the 64 MiB at which a file is refused unread.
    const QString longName(20000, QLatin1Char('n'));
    QJsonArray time;
    for (int i = 0; i < 2000; ++i)
        time.append(QJsonObject{ { "uuid", "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf" },
                                 { "recipeName", longName },
                                 { "dosingTime", -5 },
                                 { "grindingSize", -300 },
                                 { "motorSpeed", -1500 },
                                 { "portaFilterIndex", 1000 } });
    // 100 notes for each bean, with an unusable uuid, an icon outside the known ones and negative
    // amounts.
    QJsonArray notes;
    for (int i = 0; i < 100; ++i)
        notes.append(QJsonObject{ { "uuid", "x" }, { "icon", 9 }, { "grammage", -1 }, { "dosingTime", -1 } });
    QJsonArray beans;
    for (int i = 0; i < 200; ++i)
        beans.append(QJsonObject{ { "uuid", "E261F9D6-7F4E-11EE-B962-0242AC120002" },
                                  { "beanName", longName },
                                  { "grindingSize", 5000 },
                                  { "motorSpeed", 100000 },
                                  { "grammages", notes } });
    QVERIFY(writeRecipeJson(QJsonObject{
        { "version", 4 }, { "timeRecipes", time }, { "libraryRecipes", beans }, { "classicModeMotorSpeed", -7 } }));
    const qint64 hostileSize = QFileInfo(recipeFile()).size();
    QVERIFY(hostileSize > 40 * 1000 * 1000);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^RecipeControl::loadRecipes\\(\\): repaired "));
    QElapsedTimer timer;
    timer.start();
    Model m(Mode::Time, nullptr, m_center.get());
    // The time is just reported; no limit is checked, so a slow machine doesn't fail the test.
    qInfo() << "loaded a file of" << hostileSize << "bytes in" << timer.elapsed() << "ms";

    const QList<TimeRecipe*> recipes = m.rc->timeRecipeList();
    QCOMPARE(recipes.size(), RecipeControl::MaxTimeRecipesNum);
    // Collects the uuids of both lists, to find one that is used twice.
    QSet<QString> uuids;
    for (const TimeRecipe* recipe : recipes) {
        QCOMPARE(recipe->recipeName(), QString(15, QLatin1Char('n')));
        QCOMPARE(recipe->dosingTimeMs(), 10);
        QCOMPARE(recipe->grindingSize(), 0);
        QCOMPARE(recipe->motorSpeed(), 500);
        QCOMPARE(recipe->portaFilterIndex(), 5);
        QVERIFY(RecipeControl::isRecipeUuid(recipe->uuid()));
        uuids.insert(recipe->uuid());
    }
    // The first keeps its identity; the repeated ones get their own.
    QCOMPARE(recipes.first()->uuid(), QStringLiteral("1efe7671-b365-4a3c-8cbb-90f0cf6a7baf"));
    const QList<LibraryRecipe*> beanList = m.rc->libraryRecipeList();
    QCOMPARE(beanList.size(), RecipeControl::MaxLibraryRecipesNum);
    for (const LibraryRecipe* bean : beanList) {
        QCOMPARE(bean->beanName().size(), 15);
        QCOMPARE(bean->grindingSize(), 800);
        QCOMPARE(bean->motorSpeed(), 1500);
        QVERIFY(RecipeControl::isRecipeUuid(bean->uuid()));
        uuids.insert(bean->uuid());
        QCOMPARE(bean->grammagesNum(), RecipeControl::MaxLibraryGrammageNum);
        for (const LibraryGrammage* note : bean->grammages()) {
            QCOMPARE(note->icon(), LibraryGrammage::DoubleFilter);
            QCOMPARE(note->grammageMg(), 0);
            // A note may have a dosing time of 0, whereas a time recipe is held at 10 or more.
            QCOMPARE(note->dosingTimeMs(), 0);
            // The uuids of notes are checked for their form but not added to the set.
            QVERIFY(RecipeControl::isRecipeUuid(note->uuid()));
        }
    }
    // A set drops duplicates, so the sum is reached only if no uuid repeats within a list or
    // between the two.
    QCOMPARE(uuids.size(), RecipeControl::MaxTimeRecipesNum + RecipeControl::MaxLibraryRecipesNum);
    QCOMPARE(m.rc->classicModeMotorSpeed(), 500);
    QVERIFY(m_center->isEmpty());

    // Written back as loaded: small, with its fingerprint, and read again without a repair.
    QVERIFY(QFileInfo(recipeFile()).size() < 64 * 1024);
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    const QByteArray repaired = readFile(recipeFile());
    QCOMPARE(readRecipeJson().value("timeRecipes").toArray().size(), RecipeControl::MaxTimeRecipesNum);
    // Loaded while the first Model still exists, as its recipes are compared below. Equal uuids
    // show that the newly given identities were saved and are not made up again at each start.
    Model again(Mode::Time, nullptr, m_center.get());
    QCOMPARE(readFile(recipeFile()), repaired);
    QCOMPARE(again.rc->timeRecipeList().first()->uuid(), recipes.first()->uuid());
    QCOMPARE(again.rc->timeRecipeList().last()->uuid(), recipes.last()->uuid());
}

// A bean that carries a time recipe's uuid would share its grinds and its database row: the
// time recipe keeps it, the bean gets one of its own, written back at once.
void TstRecipeFile::uuidSharedAcrossLists()
{
    QJsonObject file = fileWithVersion(4);
    QJsonArray beans = file.value("libraryRecipes").toArray();
    QJsonObject bean = beans.first().toObject();
    // The uuid that fileWithVersion() gives to the time recipe "Short".
    bean.insert("uuid", "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf");
    beans.replace(0, bean);
    file.insert("libraryRecipes", beans);
    QVERIFY(writeRecipeJson(file));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^RecipeControl::loadRecipes\\(\\): repaired "));
    Model m(Mode::Time, nullptr, m_center.get());
    QCOMPARE(m.rc->timeRecipeList().first()->uuid(), QString("1efe7671-b365-4a3c-8cbb-90f0cf6a7baf"));
    const QString beanUuid = m.rc->libraryRecipeList().first()->uuid();
    QVERIFY(RecipeControl::isRecipeUuid(beanUuid));
    QVERIFY(beanUuid != m.rc->timeRecipeList().first()->uuid());
    // The new uuid must be in the file; otherwise the next start would meet the shared one again
    // and hand out another.
    QCOMPARE(readRecipeJson().value("libraryRecipes").toArray().first().toObject().value("uuid").toString(), beanUuid);
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
}

// Calibration values far outside what a grind gives: from the file, an offset beyond int
// reads as the default; from two test grinds, it is held at the int range.
void TstRecipeFile::hugeCalibration()
{
    QJsonObject file = fileWithVersion(4);
    QJsonArray beans = file.value("libraryRecipes").toArray();
    QJsonObject bean = beans.first().toObject();
    // Huge but a valid double, so it is kept. The repair announced below concerns the offset,
    // which doesn't fit an int.
    bean.insert("slope", 1e300);
    bean.insert("offset", 1e15);
    beans.replace(0, bean);
    file.insert("libraryRecipes", beans);
    QVERIFY(writeRecipeJson(file));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^RecipeControl::loadRecipes\\(\\): repaired "));
    Model m(Mode::Time, nullptr, m_center.get());
    LibraryRecipe* kona = m.rc->libraryRecipeList().first();
    QCOMPARE(kona->calibrationSlope(), 1e300);
    QCOMPARE(kona->calibrationOffset(), 0);

    // Slope (2e9 + 2e9) / (2 - 1) = 4e9, a difference that already exceeds int. The offset -2e9 -
    // 4e9 * 1 = -6e9 lies below the int range and is held at its lower end.
    m.rc->calibrateLibraryRecipe(kona, 1, -2000000000, 2, 2000000000);
    QCOMPARE(kona->calibrationSlope(), 4e9);
    QCOMPARE(kona->calibrationOffset(), std::numeric_limits<int>::min());
    // The other end: slope -4e9, offset 2e9 + 4e9 * 2e9, about 8e18, held at the highest int.
    m.rc->calibrateLibraryRecipe(kona, 2000000000, 2000000000, 2000000001, -2000000000);
    QCOMPARE(kona->calibrationOffset(), std::numeric_limits<int>::max());
    const QJsonObject written = readRecipeJson().value("libraryRecipes").toArray().first().toObject();
    // Read as a double, a number beyond int would show as it is, where toInt() would turn it into
    // 0.
    QCOMPARE(written.value("offset").toDouble(), double(std::numeric_limits<int>::max()));
}

void TstRecipeFile::factoryResetAnnouncesSelections()
{
    Model m(Mode::Time);
    // Moves the selection away from 0, so that the reset really changes it. The spies are attached
    // afterwards and don't count this change.
    m.rc->setCurrentTimeRecipeIndex(2);
    QSignalSpy timeSpy(m.rc.get(), &RecipeControl::currentTimeRecipeIndexChanged);
    QSignalSpy librarySpy(m.rc.get(), &RecipeControl::currentLibraryIndexChanged);
    QSignalSpy listSpy(m.rc.get(), &RecipeControl::timeRecipeListChanged);
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    m.rc->factoryReset();
    QCOMPARE(m.rc->currentTimeRecipeIndex(), 0);
    QCOMPARE(m.rc->currentLibraryRecipeIndex(), 0);
    // Announced even for the library selection, which was 0 already.
    QCOMPARE(timeSpy.count(), 1);
    // Exactly one signal each: a view must hear that the recipe behind index 0 is another one,
    // though the index itself is the same.
    QCOMPARE(librarySpy.count(), 1);
    QCOMPARE(listSpy.count(), 1);
    QVERIFY(isFactory(*m.rc));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TstRecipeFile)
#include "tst_recipefile.moc"
