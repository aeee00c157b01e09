// The recipe model: values of the current main mode, selection and its limits, the classic
// mode's data and the order of the beans.
#include "PeerAdapters.h"
#include "RecipeTestSupport.h"
#include "TestRoot.h"

#include <QSignalSpy>
#include <QtTest>

using namespace RecipeTest;

// Checks the recipe model without a database: which values it shows in each main mode, how
// selections are limited, what classic mode takes over and saves, and how beans are sorted. Each
// test builds its own Model on the stack; init() has removed the recipe files before, so it starts
// from the factory recipes, and the expected numbers rest on these. Values go in through
// RecipeControl, the mode through the model's frame or switchTo(), and results are read from
// getters, signal spies and the saved JSON file. Spies are created after the set-up, since signals
// from it would spoil their counts.
class TstRecipeControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void valuesOfTheMode_data();
    void valuesOfTheMode();
    void timeIndexLimit_data();
    void timeIndexLimit();
    void libraryIndexIsStoredAsGiven();
    void grammageIndexFollowsTheBean();
    void classicTakesTheLastRecipeSpeed_data();
    void classicTakesTheLastRecipeSpeed();
    void saveClassicModeData_data();
    void saveClassicModeData();
    void sorting_data();
    void sorting();
    void lettersCaseCompareEqual();
    void grindValuesOfTheRecipes_data();
    void grindValuesOfTheRecipes();

private:
    // Kept for the whole run; between tests init() clears just the recipe files.
    std::unique_ptr<TestRoot> m_root;
};

void TstRecipeControl::initTestCase()
{
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
}

// Runs before each test function and each data row. A file left by the previous row would be read
// back by the next Model and change its starting values.
void TstRecipeControl::init()
{
    removeRecipeFiles();
}

// A speed and size of -1 mean that no recipe gives them, and an empty uuid that there is no
// current recipe.
void TstRecipeControl::valuesOfTheMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("timeIndex");
    QTest::addColumn<int>("libraryIndex");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("uuid");

    // Factory recipes: Recipe 2 grinds at 200 and 800 rpm, Filter at 500 and 1500 rpm; the
    // classic values are set by the test to 250 and 1100 rpm.
    QTest::newRow("classic") << int(Mode::Classic) << 1 << 1 << 1100 << 250 << "52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f";
    // Indexes count from 0, so index 1 is Recipe 2 with 800 rpm and size 200.
    QTest::newRow("time") << int(Mode::Time) << 1 << 1 << 800 << 200 << "a58a9991-49c8-4efa-afb8-3b75f85d4f1f";
    QTest::newRow("library") << int(Mode::Library) << 1 << 1 << 1500 << 500 << "45e7c0d0-7f4f-11ee-b962-0242ac120002";
    // Purge has an identity for its grinds but no speed or size of its own.
    QTest::newRow("purge") << int(Mode::Purge) << 1 << 1 << -1 << -1 << "43a3a2dc-25ca-4868-ac88-590150cb599a";
    QTest::newRow("other modes") << int(Mode::Other) << 1 << 1 << -1 << -1 << "";
    QTest::newRow("time, no selection") << int(Mode::Time) << -1 << 1 << -1 << -1 << "";
    QTest::newRow("library, beyond the list") << int(Mode::Library) << 1 << 25 << -1 << -1 << "";
}

// Sets the classic values and both indexes whatever the mode, so a getter that looks at the wrong
// mode returns a number of another recipe and the row fails.
void TstRecipeControl::valuesOfTheMode()
{
    QFETCH(int, mode);
    QFETCH(int, timeIndex);
    QFETCH(int, libraryIndex);
    QFETCH(int, speed);
    QFETCH(int, size);
    QFETCH(QString, uuid);

    // Starts in a mode without a recipe. The real mode is set last, so the getters have to choose
    // by the mode at the time of the call.
    Model m(Mode::Other);
    m.rc->setClassicModeGrindingSize(250);
    m.rc->setClassicModeMotorSpeed(1100);
    m.rc->setCurrentTimeRecipeIndex(timeIndex);
    m.rc->setCurrentLibraryRecipeIndex(libraryIndex);
    m.frame.currentMode = Mode(mode);

    // A missing recipe is logged in the time and library modes; purge and the other modes return
    // -1 without this message being expected.
    if (speed < 0 && (Mode(mode) == Mode::Time || Mode(mode) == Mode::Library)) {
        const QString what = Mode(mode) == Mode::Time ? QStringLiteral("Current recipe %1")
                                                      : QStringLiteral("Current library recipe %1");
        const int index = Mode(mode) == Mode::Time ? timeIndex : libraryIndex;
        // An ignored message that does not arrive fails the test, so both getters have to log. For
        // library index 25 the first text is "RecipeControl::currentMotorSpeed() Current library
        // recipe 25 does not exist".
        for (const char* getter : { "currentMotorSpeed", "currentGrindingSize" })
            QTest::ignoreMessage(QtCriticalMsg,
                                 qPrintable(QStringLiteral("RecipeControl::%1() %2 does not exist")
                                                .arg(QLatin1String(getter), what.arg(index))));
    }
    QCOMPARE(m.rc->currentMotorSpeed(), speed);
    QCOMPARE(m.rc->currentGrindingSize(), size);
    QCOMPARE(m.rc->currentRecipeUuid(), uuid);
}

void TstRecipeControl::timeIndexLimit_data()
{
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("indexSignals");
    QTest::newRow("within the list") << 2 << 2 << 1;
    // The three factory recipes end at index 2, so 7 becomes 2 and is announced once.
    QTest::newRow("beyond the list") << 7 << 2 << 1;
    // -1 is kept as "nothing selected" and is not raised to 0.
    QTest::newRow("no selection") << -1 << -1 << 1;
    // A new model has index 0 selected; writing 0 again must stay silent.
    QTest::newRow("the same") << 0 << 0 << 0;
}

void TstRecipeControl::timeIndexLimit()
{
    QFETCH(int, written);
    QFETCH(int, stored);
    QFETCH(int, indexSignals);

    Model m(Mode::Classic);
    QSignalSpy indexSpy(m.rc.get(), &RecipeControl::currentTimeRecipeIndexChanged);
    QSignalSpy speedSpy(m.rc.get(), &RecipeControl::currentMotorSpeedChanged);
    // Goes through the declared Qt property and not the setter, so its name and write function are
    // tested too; false would mean that there is no such writable property.
    QVERIFY(m.rc->setProperty("currentTimeRecipeIndex", written));
    QCOMPARE(m.rc->currentTimeRecipeIndex(), stored);
    QCOMPARE(indexSpy.count(), indexSignals);
    // A lower bound: the speed may be announced more often than the index, and the row with 0 asks
    // for nothing here.
    QVERIFY(speedSpy.count() >= indexSignals);
    // The getter must give null for -1 and a recipe for the indexes from 0 on.
    QCOMPARE(m.rc->currentTimeRecipe() != nullptr, stored >= 0);
}

// Unlike the time index, a library index beyond the list is neither limited nor refused. The
// getters that depend on it have to cope: null for the bean and its note, 0 for the count and also
// for the note index, not -1.
void TstRecipeControl::libraryIndexIsStoredAsGiven()
{
    Model m(Mode::Classic);
    QSignalSpy countSpy(m.rc.get(), &RecipeControl::currentLibraryGrammageCountChanged);
    m.rc->setCurrentLibraryRecipeIndex(25);
    QCOMPARE(m.rc->currentLibraryRecipeIndex(), 25);
    QVERIFY(!m.rc->currentLibraryRecipe());
    QVERIFY(!m.rc->currentLibraryRecipeGrammage());
    QCOMPARE(m.rc->currentLibraryGrammageCount(), 0);
    QCOMPARE(m.rc->currentLibraryGrammageIndex(), 0);
    QCOMPARE(countSpy.count(), 1); // one note before, none now
}

// The chosen note index is one value for the beans together; what is shown is limited to the notes
// of the current bean.
void TstRecipeControl::grammageIndexFollowsTheBean()
{
    Model m(Mode::Library);
    const QList<LibraryRecipe*> beans = m.rc->libraryRecipeList();
    // Espresso gets 2 notes, Filter 6, Turkish keeps its one.
    QVERIFY(m.rc->addLibraryGrammage(beans.at(0), m.rc->createLibraryGrammage(beans.at(0))) == 1);
    // Adding returns the new note's index. Filter starts with one note, so the five added here get
    // 1 to 5 and make six.
    for (int i = 1; i < 6; ++i)
        QCOMPARE(m.rc->addLibraryGrammage(beans.at(1), m.rc->createLibraryGrammage(beans.at(1))), i);

    m.rc->setCurrentLibraryRecipeIndex(1);
    m.rc->setCurrentLibraryGrammageIndex(4);
    QCOMPARE(m.rc->currentLibraryGrammageIndex(), 4);
    QCOMPARE(m.rc->currentLibraryRecipeGrammage(), beans.at(1)->grammages().at(4));

    QSignalSpy indexSpy(m.rc.get(), &RecipeControl::currentLibraryGrammageIndexChanged);
    QSignalSpy countSpy(m.rc.get(), &RecipeControl::currentLibraryGrammageCountChanged);
    // Espresso has 2 notes, so the chosen index 4 shows as 1, the last one. Both the index and the
    // count change, each announced once.
    m.rc->setCurrentLibraryRecipeIndex(0);
    QCOMPARE(m.rc->currentLibraryGrammageCount(), 2);
    QCOMPARE(m.rc->currentLibraryGrammageIndex(), 1);
    QCOMPARE(indexSpy.count(), 1);
    QCOMPARE(countSpy.count(), 1);

    // The bean with six notes shows the fifth again.
    m.rc->setCurrentLibraryRecipeIndex(1);
    // The limit of 1 applied while Espresso was selected has not replaced the chosen 4.
    QCOMPARE(m.rc->currentLibraryGrammageIndex(), 4);
}

// The classic speed is 1300 before each row; 800 afterwards shows that it was taken from the
// recipe.
void TstRecipeControl::classicTakesTheLastRecipeSpeed_data()
{
    QTest::addColumn<int>("recipeSpeed");
    QTest::addColumn<int>("timeIndex");
    QTest::addColumn<int>("classicSpeed");
    QTest::newRow("selected recipe") << 800 << 0 << 800;
    QTest::newRow("no selected recipe keeps the speed") << 800 << -1 << 1300;
}

// Goes from classic to time and back. The speed is taken over on the way back, so the recipe and
// its index have to be set before the first switch.
void TstRecipeControl::classicTakesTheLastRecipeSpeed()
{
    QFETCH(int, recipeSpeed);
    QFETCH(int, timeIndex);
    QFETCH(int, classicSpeed);

    Model m(Mode::Classic);
    // A speed that differs from the recipe's 800, or a copy could not be told from a value left
    // alone.
    m.rc->saveClassicModeData(m.rc->classicModeGrindingSize(), 1300, false);
    m.rc->timeRecipeList().first()->setMotorSpeed(recipeSpeed);
    m.rc->setCurrentTimeRecipeIndex(timeIndex);
    // Expected before the switch, because reading the speed of the missing recipe is caused by the
    // mode changes that follow.
    if (timeIndex < 0)
        QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::currentMotorSpeed() Current recipe -1 does not exist");
    m.switchTo(Mode::Time);

    // Created between the two switches, so it counts the return to classic mode alone.
    QSignalSpy sizeSpy(m.rc.get(), &RecipeControl::currentGrindingSizeChanged);
    m.switchTo(Mode::Classic);
    QCOMPARE(m.rc->classicModeMotorSpeed(), classicSpeed);
    QCOMPARE(m.rc->currentMotorSpeed(), classicSpeed);
    QCOMPARE(sizeSpy.count(), 1);
    // Entering classic mode writes the speed to the recipe file.
    QCOMPARE(readRecipeJson().value("classicModeMotorSpeed").toInt(), classicSpeed);
}

// The test sets the size to 300 first, so 300 is the unchanged size. A move is expected when the
// size changes and the caller asks for it.
void TstRecipeControl::saveClassicModeData_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("moveAgsa");
    QTest::addColumn<int>("storedSize");
    QTest::addColumn<int>("storedSpeed");
    QTest::addColumn<int>("agsaMoves");
    QTest::newRow("same size, move asked") << 300 << 1200 << true << 300 << 1200 << 0;
    QTest::newRow("new size, move asked") << 450 << 1200 << true << 450 << 1200 << 1;
    QTest::newRow("new size, no move") << 450 << 1200 << false << 450 << 1200 << 0;
    // Sizes are held within 0 to 800 and speeds within 500 to 1500: 950 and 3000 become 800 and
    // 1500, and in the next row -5 and -1 become 0 and 500.
    QTest::newRow("limits from the screen") << 950 << 3000 << true << 800 << 1500 << 1;
    QTest::newRow("below the limits") << -5 << -1 << true << 0 << 500 << 1;
}

void TstRecipeControl::saveClassicModeData()
{
    QFETCH(int, size);
    QFETCH(int, speed);
    QFETCH(bool, moveAgsa);
    QFETCH(int, storedSize);
    QFETCH(int, storedSpeed);
    QFETCH(int, agsaMoves);

    Model m(Mode::Classic);
    // Before the spies, so that this change is not counted as one made by saving.
    m.rc->setClassicModeGrindingSize(300);
    QSignalSpy agsaSpy(m.rc.get(), &RecipeControl::startDelayedAgsa);
    QSignalSpy sizeSpy(m.rc.get(), &RecipeControl::currentGrindingSizeChanged);
    const QByteArray before = readFile(recipeFile());
    m.rc->saveClassicModeData(size, speed, moveAgsa);
    QCOMPARE(m.rc->classicModeGrindingSize(), storedSize);
    QCOMPARE(m.rc->classicModeMotorSpeed(), storedSpeed);
    QCOMPARE(agsaSpy.count(), agsaMoves);
    // The size signal goes with the move and not with the value: storing 450 without a move
    // changes the size but announces nothing.
    QCOMPARE(sizeSpy.count(), agsaMoves);
    // The speed is kept in the file, the size is not.
    QCOMPARE(readRecipeJson().value("classicModeMotorSpeed").toInt(), storedSpeed);
    QVERIFY(!readRecipeJson().contains("classicModeGrindingSize"));
    // Saving has to renew the fingerprint together with the file, or this check fails.
    QVERIFY(Runel::FileFingerprint(recipeFile()).check());
    // The row that ends at 1500 makes no claim here, as its file may have the same content as
    // before.
    if (storedSpeed != 1500)
        QVERIFY(readFile(recipeFile()) != before);
}

// The selection belongs to the bean, not to the position: with Zebra selected at 0, sorting moves
// it to 2 and the index follows.
void TstRecipeControl::sorting_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("sorted");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<int>("listSignals");
    QTest::newRow("in order") << QStringList{ "Espresso", "Filter", "Turkish" } << 1
                              << QStringList{ "Espresso", "Filter", "Turkish" } << 1 << 0;
    QTest::newRow("selected moves to the end")
        << QStringList{ "Zebra", "Filter", "Turkish" } << 0 << QStringList{ "Filter", "Turkish", "Zebra" } << 2 << 1;
    // The first two beans change places while the selected third stays at 2: the list is
    // announced, the index is not.
    QTest::newRow("letter case does not count") << QStringList{ "filter", "ESPRESSO", "turkish" } << 2
                                                << QStringList{ "ESPRESSO", "filter", "turkish" } << 2 << 1;
    // An index outside the list cannot be followed, so 7 becomes -1, no selection.
    QTest::newRow("no selection") << QStringList{ "c", "b", "a" } << 7 << QStringList{ "a", "b", "c" } << -1 << 1;
}

// Renames the three factory beans to get the wanted order.
void TstRecipeControl::sorting()
{
    QFETCH(QStringList, names);
    QFETCH(int, selected);
    QFETCH(QStringList, sorted);
    QFETCH(int, selectedAfter);
    QFETCH(int, listSignals);

    Model m(Mode::Other);
    // setBeanName() on the bean itself does not sort, so the names stay in the given order until
    // sortLibraryRecipes() is called.
    for (int i = 0; i < names.size(); ++i)
        m.rc->libraryRecipeList().at(i)->setBeanName(names.at(i));
    m.rc->setCurrentLibraryRecipeIndex(selected);
    QSignalSpy listSpy(m.rc.get(), &RecipeControl::libraryRecipeListChanged);
    QSignalSpy indexSpy(m.rc.get(), &RecipeControl::currentLibraryIndexChanged);
    m.rc->sortLibraryRecipes();
    QCOMPARE(beanNames(*m.rc), sorted);
    QCOMPARE(m.rc->currentLibraryRecipeIndex(), selectedAfter);
    QCOMPARE(listSpy.count(), listSignals);
    // The index is announced when its number changes, even if the list around it was sorted.
    QCOMPARE(indexSpy.count(), selectedAfter == selected ? 0 : 1);
}

// If neither is less than the other, a sort treats them as equal. Were both less, the comparison
// would break the strict order that sorting algorithms require.
void TstRecipeControl::lettersCaseCompareEqual()
{
    LibraryRecipe a(true, nullptr);
    LibraryRecipe b(true, nullptr);
    a.setBeanName(QStringLiteral("Espresso"));
    b.setBeanName(QStringLiteral("ESPRESSO"));
    QVERIFY(!RecipeControl::libraryRecipeLessThan(&a, &b));
    QVERIFY(!RecipeControl::libraryRecipeLessThan(&b, &a));
}

// What the grind controller reads of the recipes for its motor commands: a note's dosing
// time, 0 included (a note saved before one was entered), makes a timed run; a time recipe
// always has one.
void TstRecipeControl::grindValuesOfTheRecipes_data()
{
    QTest::addColumn<int>("noteDosingTime");
    QTest::addColumn<int>("timed"); // -1: no timed run
    // A timed run of 0 ms, which differs from no timed run: the optional holds 0 and is not empty.
    QTest::newRow("note without dosing time") << 0 << 0;
    QTest::newRow("note with dosing time") << 2500 << 2500;
}

// Reads through the adapter, as a note's optional time and a time recipe's fixed one are told
// apart there.
void TstRecipeControl::grindValuesOfTheRecipes()
{
    QFETCH(int, noteDosingTime);
    QFETCH(int, timed);
    // The test fails if this message does not come, so it also checks that a model without recipe
    // files makes the factory recipes.
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    Model m(Mode::Library);
    GrindRecipeAdapter adapter(m.rc.get());
    LibraryRecipe* bean = m.rc->currentLibraryRecipe();
    m.rc->editLibraryGrammage(bean, m.rc->currentLibraryRecipeGrammage(), 0, 18000, noteDosingTime);
    const std::optional<int> dosing = adapter.currentLibraryGrammageDosingTimeMs();
    // An empty optional is turned into -1, so that it cannot be mistaken for a time of 0.
    QCOMPARE(dosing ? *dosing : -1, timed);

    m.switchTo(Mode::Time);
    m.rc->editTimeRecipe(m.rc->currentTimeRecipe(), 0, 100, 800, 0, true, true, QStringLiteral("Zero"), false);
    // A time recipe edited to 0 is raised to the shortest dosing time of 10 ms, while the note
    // above keeps its 0.
    QCOMPARE(adapter.currentTimeRecipe()->dosingTimeMs, 10);
}

QTEST_GUILESS_MAIN(TstRecipeControl)
#include "tst_recipecontrol.moc"
