// Editing recipes and grammage notes against a real database: slot identities, selection after
// deletions, limits, calibration, and the recipe rows and events read back with sqlite3.
#include "DatabaseFixture.h"
#include "DbTestUtil.h"
#include "RecipeTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace RecipeTest;
using T = ZyrSqliteTypes;

// Edits recipes and notes through RecipeControl and compares three records of each edit: the
// objects in memory, the saved JSON file, and the rows and events in a real database. The database
// lives for the whole run and its recipe rows gather from test to test; init() clears the recipe
// files and the events, but not the rows. Tests usually call start() for a factory model, then
// init() again to drop what the set-up wrote, and then make the edit under test. Database writes
// are buffered, so the helpers flush before they query, and a direct query has to do the same.
class TstRecipeEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void factoryRowsOnFirstStart();
    void deletingKeepsIdentities();
    void namesFollowTheRecipes();
    void selectionAfterDeletion_data();
    void selectionAfterDeletion();
    void timeRecipeLimit();
    void editTimeRecipe_data();
    void editTimeRecipe();
    void addAndEditBean();
    void grammageNotes();
    void calibration_data();
    void calibration();
    void namesAreStoredAsGiven_data();
    void namesAreStoredAsGiven();

private:
    // Flushes the buffered writes and returns the rows of the query as JSON objects.
    QJsonArray rows(const QString& sql);
    // Gives the row as one string, so that a single comparison covers name, filter and mode.
    QString recipeRow(const QString& uuid);
    QStringList events(T::SqliteEventTypes type);
    // Expects that there is no recipe file, see the definition; a test that keeps its file builds
    // the Model itself.
    std::unique_ptr<Model> start(Mode mode = Mode::Time);

    // Shared by the tests, so they must not count on an exact number of recipe rows.
    std::unique_ptr<DatabaseFixture> m_db;
};

void TstRecipeEditing::initTestCase()
{
    m_db = std::make_unique<DatabaseFixture>();
}

// Qt runs this before each test function and row; tests also call it themselves after their
// set-up. The flush has to come before the delete: events still in the buffer would otherwise be
// written afterwards and show up in the next query. A model in use does not mind the missing
// files: its next save writes the recipes again.
void TstRecipeEditing::init()
{
    removeRecipeFiles();
    m_db->sqlite->flushBufferFile();
    DbTestUtil::sqlite(m_db->db(), QStringLiteral("delete from events;"));
}

// The expected message makes the test fail if the model did not reset to the factory recipes, for
// instance because a recipe file was left over.
std::unique_ptr<Model> TstRecipeEditing::start(Mode mode)
{
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    return std::make_unique<Model>(mode, m_db->sqlite.get(), &m_db->center);
}

// Without the flush the query would miss the edits that are still in the buffer.
QJsonArray TstRecipeEditing::rows(const QString& sql)
{
    m_db->sqlite->flushBufferFile();
    return DbTestUtil::rows(m_db->db(), sql);
}

// "name|porta-filter value|mode" of the recipe's row.
QString TstRecipeEditing::recipeRow(const QString& uuid)
{
    // ifnull() is needed because joining a null with || makes the whole string null in SQL.
    m_db->sqlite->flushBufferFile();
    return DbTestUtil::scalar(m_db->db(),
                              QStringLiteral("select recipe_name || '|' || ifnull(porta_filter_index, '') || '|' || "
                                             "recipe_mode_id from recipes where recipe_uuid = '%1';")
                                  .arg(uuid));
}

// "uuid context" of each event of the type, oldest first.
QStringList TstRecipeEditing::events(T::SqliteEventTypes type)
{
    QStringList out;
    // A left join, so an event without a recipe row is listed too, with an empty uuid, instead of
    // being lost.
    const QJsonArray found
        = rows(QStringLiteral("select r.recipe_uuid uuid, e.context context, e.notification_type_id n "
                              "from events e left join recipes r on r.recipe_id = e.recipe_id "
                              "where e.event_type_id = %1 order by e.event_id;")
                   .arg(int(type)));
    for (const QJsonValue& row : found) {
        const QJsonObject o = row.toObject();
        out << o.value("uuid").toString() + QLatin1Char(' ') + o.value("context").toString();
        // Recipe events should carry no notification type. The mark makes a comparison with the
        // plain text fail if one does.
        if (o.value("n").toInt() != T::SqliteNotificationType_UNKNOWN)
            out.last() += QStringLiteral(" (notification)");
    }
    return out;
}

// Spoils the rows before the model starts and checks which ones the start puts right.
void TstRecipeEditing::factoryRowsOnFirstStart()
{
    DbTestUtil::sqlite(m_db->db(),
                       QStringLiteral("update recipes set recipe_name = 'stale', porta_filter_index = 5 "
                                      "where recipe_mode_id in (1, 2);"));
    // The rows were changed past the database object, so it is told to update its map before a
    // model uses it.
    m_db->sqlite->updateRecipeMap();
    auto m = start();
    // Name, filter value and mode: the first time recipe has filter value 1, the third has 3, and
    // mode 1 is a time recipe, 2 a bean.
    QCOMPARE(recipeRow(RecipeControl::timeSlotUuid(1)), QStringLiteral("Recipe 1|1|1"));
    QCOMPARE(recipeRow(RecipeControl::timeSlotUuid(3)), QStringLiteral("Recipe 3|3|1"));
    QCOMPARE(recipeRow(QStringLiteral("45e7c0d0-7f4f-11ee-b962-0242ac120002")), QStringLiteral("Filter|0|2"));
    // Slots beyond the recipes keep their rows: their statistics stay.
    QCOMPARE(recipeRow(RecipeControl::timeSlotUuid(4)), QStringLiteral("stale|5|1"));
}

// Recipes keep their uuids whatever happens to the others: their grinds and rows stay theirs.
void TstRecipeEditing::deletingKeepsIdentities()
{
    auto m = start();
    RecipeControl& rc = *m->rc;
    // The fourth recipe, at index 3; the factory gives three.
    QCOMPARE(rc.addTimeRecipe(rc.createTimeRecipe()), 3);
    const QStringList names = { "Ristretto", "Lungo", "Doppio", "Americano" };
    QStringList uuids;
    // Dosing times of 1000 to 4000 ms and names of their own make each recipe recognisable after
    // the others move.
    for (int i = 0; i < 4; ++i) {
        rc.editTimeRecipe(rc.timeRecipeList().at(i), 1000 * (i + 1), 100, 800, 0, true, true, names.at(i), false);
        uuids << rc.timeRecipeList().at(i)->uuid();
    }
    // A set drops duplicates, so a size of 4 proves that no two recipes share a uuid.
    QCOMPARE(QSet<QString>(uuids.cbegin(), uuids.cend()).size(), 4);
    rc.setCurrentTimeRecipeIndex(3);
    // Drops the events and the file of the set-up. The single event and the file read below then
    // come from the deletion.
    init();

    QSignalSpy indexSpy(&rc, &RecipeControl::currentTimeRecipeIndexChanged);
    // Deletes Lungo at 1 while Americano at 3 is selected. Doppio moves from 2 to 1 and Americano
    // from 3 to 2.
    rc.deleteTimeRecipe(1);
    QCOMPARE(rc.currentTimeRecipeCount(), 3);
    QCOMPARE(rc.timeRecipeList().at(1)->recipeName(), QStringLiteral("Doppio"));
    QCOMPARE(rc.timeRecipeList().at(0)->uuid(), uuids.at(0));
    QCOMPARE(rc.timeRecipeList().at(1)->uuid(), uuids.at(2));
    QCOMPARE(rc.timeRecipeList().at(2)->uuid(), uuids.at(3));
    // The selection goes to the recipe that moved into the gap.
    QCOMPARE(rc.currentTimeRecipeIndex(), 1);
    QCOMPARE(rc.currentTimeRecipe()->uuid(), uuids.at(2));
    QCOMPARE(indexSpy.count(), 1);

    // The event names the recipe "Recipe 2" although it was renamed to Lungo; the uuid in front
    // identifies it.
    QCOMPARE(events(T::SqliteEventType_RECIPE_DELETE), QStringList{ uuids.at(1) + QStringLiteral(" Recipe 2") });
    // Every row keeps its recipe's name, the deleted one's included.
    QCOMPARE(recipeRow(uuids.at(1)), QStringLiteral("Lungo|1|1"));
    QCOMPARE(recipeRow(uuids.at(2)), QStringLiteral("Doppio|1|1"));
    QCOMPARE(recipeRow(uuids.at(3)), QStringLiteral("Americano|1|1"));
    const QJsonArray saved = readRecipeJson().value("timeRecipes").toArray();
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved.at(2).toObject().value("uuid").toString(), uuids.at(3));
    // Americano's time, 1000 * (3 + 1), now at position 2: the values moved with the uuid.
    QCOMPARE(saved.at(2).toObject().value("dosingTime").toInt(), 4000);
}

// What RequestRecipeNames lists (every row of the recipes table: rows are never deleted) and
// how the grind export labels grinds, after additions, renames and deletions, after a
// restart and after a factory reset.
void TstRecipeEditing::namesFollowTheRecipes()
{
    auto m = start();
    RecipeControl& rc = *m->rc;
    // Sorted, because the order of the map's values depends on its ids and not on the names.
    const auto names = [this] {
        // Renames reach the database with the buffer's next flush.
        m_db->sqlite->flushBufferFile();
        QStringList list = m_db->sqlite->getRecipeNames().values();
        list.sort();
        return list;
    };
    // Every row, the slots of time recipes 4 to 6 among them, though the file holds three.
    const QStringList before = names();
    // The database is shared, so earlier tests may have added rows. The later checks are therefore
    // made against this list and not against fixed names.
    QCOMPARE(before.size(), DbTestUtil::rows(m_db->db(), QStringLiteral("select * from recipes;")).size());
    for (const char* name : { "Classic", "Espresso", "Filter", "Purge", "Recipe 1", "Recipe 2", "Recipe 3", "Turkish" })
        QVERIFY2(before.contains(QLatin1String(name)), name);
    // Builds the expected list from an earlier one. removeOne() takes out a single entry, as rows
    // of earlier tests may bear the same name.
    const auto plus = [](QStringList list, const QStringList& added, const QString& renamed = QString()) {
        if (!renamed.isEmpty())
            list.removeOne(renamed);
        list << added;
        list.sort();
        return list;
    };

    // A grind of the recipe then called "Recipe 2".
    TimeRecipe* second = rc.timeRecipeList().at(1);
    // Kept to show later that neither the recipe's move nor the edits around it change its
    // identity.
    const QString secondUuid = second->uuid();
    QVERIFY(m_db->sqlite->addGrind(secondUuid, 250));

    QCOMPARE(rc.addTimeRecipe(rc.createTimeRecipe()), 3);
    // Leaves Recipe 2, 3 and 4, so index 1 in the next line is Recipe 3, which becomes Lungo.
    rc.deleteTimeRecipe(0);
    rc.editTimeRecipe(rc.timeRecipeList().at(1), 2000, 100, 800, 0, true, true, QStringLiteral("Lungo"), true);
    TimeRecipe* added = rc.createTimeRecipe();
    // "Recipe 4" is taken: a new recipe's default name is one that no other recipe has.
    QCOMPARE(added->recipeName(), QStringLiteral("Recipe 5"));
    QCOMPARE(rc.addTimeRecipe(added), 3);
    rc.deleteLibraryRecipe(2); // Turkish
    // Deleted recipes (Recipe 1, Turkish) stay under their last names, Recipe 3's row is
    // Lungo now, and the added ones are rows of their own.
    const QStringList expected = plus(before, { "Lungo", "Recipe 4", "Recipe 5" }, QStringLiteral("Recipe 3"));
    QCOMPARE(names(), expected);
    // The recipe has moved from index 1 to 0. The pointer is still good, since other recipes were
    // deleted.
    QCOMPARE(second->uuid(), secondUuid);
    // The export joins each grind with its recipe's row: the grind stays with its recipe.
    QCOMPARE(rows(QStringLiteral("select r.recipe_name name from grinds g left join recipes r on g.recipe_id = "
                                 "r.recipe_id;")),
             QJsonArray({ QJsonObject{ { "name", "Recipe 2" } } }));
    // The ids listed are those of the rows, so a statistics query by id finds the grind.
    QCOMPARE(m_db->sqlite->getRecipeNames().key(QStringLiteral("Recipe 2")), m_db->sqlite->recipeId(secondUuid));

    // A restart reads the recipes back and lists the same.
    m.reset();
    // Not through start(), which expects a factory reset: here the file is there and has to be
    // read. The old model was destroyed first, so two models do not use the file at once.
    m = std::make_unique<Model>(Mode::Time, m_db->sqlite.get(), &m_db->center);
    QCOMPARE(names(), expected);

    // A factory reset gives the factory recipes' rows their names back and removes no row.
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    m->rc->factoryReset();
    // Against the list from the beginning, Lungo is Recipe 3 again and the rows of the added
    // Recipe 4 and Recipe 5 remain.
    QCOMPARE(names(), plus(before, { "Recipe 4", "Recipe 5" }));
}

// The same cases for time recipes and beans. "recipe" is a position before the deletion, so it
// tells which object has to be selected, while "index" tells where it is now.
void TstRecipeEditing::selectionAfterDeletion_data()
{
    QTest::addColumn<bool>("library");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("index");  // selection afterwards
    QTest::addColumn<int>("recipe"); // its position before the deletion
    QTest::addColumn<bool>("announced");

    // With 3 selected and 1 deleted, a bean stays selected and moves to index 2; for time recipes
    // index 1 is selected, which was position 2.
    for (const bool library : { false, true }) {
        const char* kind = library ? "bean: " : "time: ";
        // A time recipe's selection goes to the one that moved into the gap; a bean's stays.
        if (library)
            QTest::addRow("%sselection behind the deleted", kind) << library << 4 << 3 << 1 << 2 << 3 << true;
        else
            QTest::addRow("%sselection behind the deleted", kind) << library << 4 << 3 << 1 << 1 << 2 << true;
        // No recipe can move into the gap at the end, so the selection steps back from 3 to 2.
        QTest::addRow("%sselected last deleted", kind) << library << 4 << 3 << 3 << 2 << 2 << true;
        // The index stays 1 but another recipe is behind it, so the change has to be announced all
        // the same.
        QTest::addRow("%sselected deleted, next moves in", kind) << library << 4 << 1 << 1 << 1 << 2 << true;
        QTest::addRow("%sselection before the deleted", kind) << library << 4 << 0 << 2 << 0 << 0 << false;
        // The last recipe of a list cannot be deleted; nothing changes and nothing is announced.
        QTest::addRow("%sthe only one", kind) << library << 1 << 0 << 0 << 0 << 0 << false;
        // Position 4 is one past the end of four and must be ignored.
        QTest::addRow("%soutside the list", kind) << library << 4 << 2 << 4 << 2 << 2 << false;
    }
}

void TstRecipeEditing::selectionAfterDeletion()
{
    QFETCH(bool, library);
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(int, index);
    QFETCH(int, recipe);
    QFETCH(bool, announced);

    auto m = start(library ? Mode::Library : Mode::Time);
    RecipeControl& rc = *m->rc;
    // Plain object pointers let both lists share the checks below. They are compared by address
    // alone, so the entry of the deleted recipe is not followed.
    QList<QObject*> before;
    if (library) {
        // One more than the factory's three gives the four that most rows need; deleting from the
        // front then brings the list down to the row's count.
        QVERIFY(rc.addLibraryRecipe(rc.createLibraryRecipe()) >= 0);
        while (rc.libraryRecipeList().size() > count)
            rc.deleteLibraryRecipe(0);
        // Taken after adding and deleting, because a new bean is sorted in and shifts the others.
        for (LibraryRecipe* bean : rc.libraryRecipeList())
            before << bean;
        rc.setCurrentLibraryRecipeIndex(selected);
    } else {
        QVERIFY(rc.addTimeRecipe(rc.createTimeRecipe()) >= 0);
        while (rc.currentTimeRecipeCount() > count)
            rc.deleteTimeRecipe(0);
        for (TimeRecipe* time : rc.timeRecipeList())
            before << time;
        rc.setCurrentTimeRecipeIndex(selected);
    }
    QCOMPARE(before.size(), count);

    QSignalSpy timeSpy(&rc, &RecipeControl::currentTimeRecipeIndexChanged);
    QSignalSpy librarySpy(&rc, &RecipeControl::currentLibraryIndexChanged);
    QSignalSpy speedSpy(&rc, &RecipeControl::currentMotorSpeedChanged);
    if (library)
        rc.deleteLibraryRecipe(deleted);
    else
        rc.deleteTimeRecipe(deleted);

    // The cast gives both branches of the ?: a common type.
    QObject* current = library ? static_cast<QObject*>(rc.currentLibraryRecipe()) : rc.currentTimeRecipe();
    QCOMPARE(library ? rc.currentLibraryRecipeIndex() : rc.currentTimeRecipeIndex(), index);
    QCOMPARE(current, before.at(recipe));
    QCOMPARE((library ? librarySpy : timeSpy).count(), announced ? 1 : 0);
    // An edit of one list must not announce a selection in the other.
    QCOMPARE((library ? timeSpy : librarySpy).count(), 0);
    // The values shown on screen come from the selected recipe, so a new selection has to announce
    // the speed too.
    if (announced)
        QVERIFY(speedSpy.count() > 0);
    const int remaining = library ? rc.libraryRecipeList().size() : rc.currentTimeRecipeCount();
    // One fewer if the position was in the list and another recipe was left; in the other cases
    // the list is unchanged.
    QCOMPARE(remaining, deleted < count && count > 1 ? count - 1 : count);
}

// Fills the list from three to its six recipes and then tries to go beyond.
void TstRecipeEditing::timeRecipeLimit()
{
    auto m = start();
    RecipeControl& rc = *m->rc;
    init();
    // Slots count from 1 and indexes from 0: slot 4 is added at index 3.
    for (int slot = 4; slot <= 6; ++slot) {
        TimeRecipe* added = rc.createTimeRecipe();
        QCOMPARE(added->recipeName(), QStringLiteral("Recipe %1").arg(slot));
        // A created recipe is not persisted until it has been added; creating it leaves the list
        // unchanged.
        QVERIFY(!added->persisted());
        QCOMPARE(rc.addTimeRecipe(added), slot - 1);
        QVERIFY(added->persisted());
        // An identity of its own: never one that a deleted recipe's grinds carry.
        QVERIFY(RecipeControl::isRecipeUuid(added->uuid()));
        for (int other = 1; other <= RecipeControl::MaxTimeRecipesNum; ++other)
            QVERIFY(added->uuid() != RecipeControl::timeSlotUuid(other));
        QCOMPARE(recipeRow(added->uuid()), QStringLiteral("Recipe %1|1|1").arg(slot));
        // Adding hands the recipe over: as its parent, the model deletes it.
        QCOMPARE(added->parent(), &rc);
    }
    QVERIFY(!rc.createTimeRecipe());
    // On the stack and without a parent. A refused recipe must not be adopted, or it would be
    // destroyed twice.
    TimeRecipe extra(false, nullptr);
    QSignalSpy listSpy(&rc, &RecipeControl::timeRecipeListChanged);
    QCOMPARE(rc.addTimeRecipe(&extra), -1);
    QCOMPARE(rc.addTimeRecipe(nullptr), -1);
    QCOMPARE(rc.addTimeRecipe(rc.timeRecipeList().first()), -1);
    QCOMPARE(rc.currentTimeRecipeCount(), 6);
    // Refused additions announce no change of the list.
    QCOMPARE(listSpy.count(), 0);
    const QList<TimeRecipe*> list = rc.timeRecipeList();
    QCOMPARE(events(T::SqliteEventType_RECIPE_ADD),
             QStringList({ list.at(3)->uuid() + " Recipe 4", list.at(4)->uuid() + " Recipe 5",
                           list.at(5)->uuid() + " Recipe 6" }));
    QCOMPARE(readRecipeJson().value("timeRecipes").toArray().size(), 6);
}

// "row" is what the database shows and "context" the event's text. The event keeps the values as
// they were passed in, while the recipe and its file get the limited ones.
void TstRecipeEditing::editTimeRecipe_data()
{
    QTest::addColumn<int>("dosingTime");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("portaFilter");
    QTest::addColumn<bool>("iconOn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("context");
    QTest::addColumn<int>("storedDosingTime");
    QTest::addColumn<int>("storedSize");
    QTest::addColumn<int>("storedSpeed");

    // With the icon on, the row holds the filter plus one, so 2 becomes 3; 0 is left to mean that
    // the icon is off, as in the next row.
    QTest::newRow("icon on, bottomless") << 2500 << 420 << 1100 << 2 << true << "Lungo"
                                         << "Lungo|3|1"
                                         << "Lungo/2500/420/1100/2/1/0/Lungo/1" << 2500 << 420 << 1100;
    QTest::newRow("icon off") << 2500 << 420 << 1100 << 2 << false << "Lungo"
                              << "Lungo|0|1"
                              << "Lungo/2500/420/1100/2/0/0/Lungo/1" << 2500 << 420 << 1100;
    // The row falls back to "Recipe 2", while both name fields in the event stay empty.
    QTest::newRow("empty name") << 2500 << 420 << 1100 << 0 << true << ""
                                << "Recipe 2|1|1"
                                << "/2500/420/1100/0/1/0//1" << 2500 << 420 << 1100;
    // The recipe gets 800 and 1500, the event still says 950 and 3000.
    QTest::newRow("values beyond the limits") << 2500 << 950 << 3000 << 0 << true << "Max"
                                              << "Max|1|1"
                                              << "Max/2500/950/3000/0/1/0/Max/1" << 2500 << 800 << 1500;
    QTest::newRow("values below the limits") << 2500 << -5 << -1 << 0 << true << "Min"
                                             << "Min|1|1"
                                             << "Min/2500/-5/-1/0/1/0/Min/1" << 2500 << 0 << 500;
    // No time at all grinds for the editor's shortest dosing time.
    QTest::newRow("no dosing time") << 0 << 420 << 1100 << 0 << true << "Zero"
                                    << "Zero|1|1"
                                    << "Zero/0/420/1100/0/1/0/Zero/1" << 10 << 420 << 1100;
    QTest::newRow("negative dosing time") << -5 << 420 << 1100 << 0 << true << "Neg"
                                          << "Neg|1|1"
                                          << "Neg/-5/420/1100/0/1/0/Neg/1" << 10 << 420 << 1100;
    // The time is cut to 294990 ms. Filter 9 gives 6 in the row, so it was limited to 5 before one
    // was added.
    QTest::newRow("dosing time beyond the longest grind")
        << 400000 << 420 << 1100 << 9 << true << "Long"
        << "Long|6|1"
        << "Long/400000/420/1100/9/1/0/Long/1" << 294990 << 420 << 1100;
}

// Makes one edit and follows it into the object, the database row, the event and the file.
void TstRecipeEditing::editTimeRecipe()
{
    QFETCH(int, dosingTime);
    QFETCH(int, size);
    QFETCH(int, speed);
    QFETCH(int, portaFilter);
    QFETCH(bool, iconOn);
    QFETCH(QString, name);
    QFETCH(QString, row);
    QFETCH(QString, context);
    QFETCH(int, storedDosingTime);
    QFETCH(int, storedSize);
    QFETCH(int, storedSpeed);

    auto m = start();
    RecipeControl& rc = *m->rc;
    rc.setCurrentTimeRecipeIndex(1);
    TimeRecipe* recipe = rc.currentTimeRecipe();
    // The recipe pointer is fetched before, but stays good: init() touches files and events, not
    // the model.
    init();

    QSignalSpy sizeSpy(&rc, &RecipeControl::currentGrindingSizeChanged);
    rc.editTimeRecipe(recipe, dosingTime, size, speed, portaFilter, iconOn, false, name, true);
    QCOMPARE(recipe->dosingTimeMs(), storedDosingTime);
    QCOMPARE(recipe->grindingSize(), storedSize);
    QCOMPARE(recipe->motorSpeed(), storedSpeed);
    QCOMPARE(rc.currentMotorSpeed(), storedSpeed);
    // 200 is the factory size of Recipe 2; a signal is expected when the edit moves the size away
    // from it.
    QCOMPARE(sizeSpy.count() > 0, storedSize != 200);
    QCOMPARE(recipeRow(recipe->uuid()), row);
    QCOMPARE(events(T::SqliteEventType_RECIPE_CHANGE), QStringList{ recipe->uuid() + ' ' + context });
    const QJsonObject saved = readRecipeJson().value("timeRecipes").toArray().at(1).toObject();
    QCOMPARE(saved.value("dosingTime").toInt(), storedDosingTime);
    // Compared with the recipe's own name and not the row's input, so it holds for the empty name
    // as well.
    QCOMPARE(saved.value("recipeName").toString(), recipe->recipeName());

    // A recipe that is not in the list is not touched.
    TimeRecipe stranger(false, nullptr);
    rc.editTimeRecipe(&stranger, 3000, 10, 900, 0, true, true, QStringLiteral("x"), true);
    // The shortest dosing time is what a new recipe starts with; 3000 would show that the edit
    // went through.
    QCOMPARE(stranger.dosingTimeMs(), Recipe::MinDosingTimeMs);
    QVERIFY(stranger.recipeName().isEmpty());
}

// Follows the selected Filter bean while others are added, renamed and deleted around it. Beans
// are kept sorted, so its index changes although the selection does not.
void TstRecipeEditing::addAndEditBean()
{
    auto m = start(Mode::Library);
    RecipeControl& rc = *m->rc;
    rc.setCurrentLibraryRecipeIndex(1); // Filter
    LibraryRecipe* filter = rc.currentLibraryRecipe();
    init();

    LibraryRecipe* aroma = rc.createLibraryRecipe();
    // With three beans in the list the default name is "Bean 3", not 4.
    QCOMPARE(aroma->beanName(), QStringLiteral("Bean 3"));
    // 36 characters are a uuid with its hyphens but without the braces that Qt puts around it by
    // default.
    QCOMPARE(aroma->uuid().size(), 36);
    QVERIFY(!aroma->uuid().contains('{'));
    // Named before it is added, so that it is sorted in under this name: "Aroma" goes to index 0
    // and Filter moves from 1 to 2.
    aroma->setBeanName(QStringLiteral("Aroma"));
    QCOMPARE(rc.addLibraryRecipe(aroma), 0);
    QCOMPARE(rc.currentLibraryRecipe(), filter);
    QCOMPARE(rc.currentLibraryRecipeIndex(), 2);
    QCOMPARE(aroma->parent(), &rc);
    QCOMPARE(recipeRow(aroma->uuid()), QStringLiteral("Aroma|0|2"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot add recipe .* as it was already added\\.$"));
    // The second addition is refused with -1 and a warning, and the list keeps its four beans.
    QCOMPARE(rc.addLibraryRecipe(aroma), -1);
    QCOMPARE(rc.libraryRecipeList().size(), 4);

    // Renaming the selected bean moves it, and the selection with it.
    QSignalSpy sizeSpy(&rc, &RecipeControl::currentGrindingSizeChanged);
    // "Zimt" sorts last, so the selected bean goes from index 2 to 3 and stays selected.
    rc.editLibraryRecipe(filter, QStringLiteral("Zimt"), 480, 1500);
    QCOMPARE(beanNames(rc), QStringList({ "Aroma", "Espresso", "Turkish", "Zimt" }));
    QCOMPARE(rc.currentLibraryRecipeIndex(), 3);
    QCOMPARE(rc.currentGrindingSize(), 480);
    QVERIFY(sizeSpy.count() > 0);
    QCOMPARE(recipeRow(filter->uuid()), QStringLiteral("Zimt|0|2"));
    QCOMPARE(events(T::SqliteEventType_RECIPE_ADD), QStringList{ aroma->uuid() + " Aroma" });
    QCOMPARE(events(T::SqliteEventType_RECIPE_CHANGE), QStringList{ filter->uuid() + " Zimt/480/1500" });

    // Aroma is at 0, before the selected bean, which must stay selected while its index drops.
    rc.deleteLibraryRecipe(0);
    QCOMPARE(events(T::SqliteEventType_RECIPE_DELETE), QStringList{ aroma->uuid() + " Aroma" });
    // Rows are never deleted: the statistics of a deleted bean stay.
    QCOMPARE(recipeRow(aroma->uuid()), QStringLiteral("Aroma|0|2"));
    QCOMPARE(rc.currentLibraryRecipe(), filter);

    // Fills the library. At the limit no new bean is created and one made elsewhere is refused.
    while (rc.libraryRecipeList().size() < RecipeControl::MaxLibraryRecipesNum)
        QVERIFY(rc.addLibraryRecipe(rc.createLibraryRecipe()) >= 0);
    QVERIFY(!rc.createLibraryRecipe());
    LibraryRecipe extra(false, nullptr);
    QCOMPARE(rc.addLibraryRecipe(&extra), -1);
}

// Takes a bean's notes from one up to the limit and down to none, with the events and the file
// checked at the end.
void TstRecipeEditing::grammageNotes()
{
    auto m = start(Mode::Library);
    RecipeControl& rc = *m->rc;
    LibraryRecipe* espresso = rc.currentLibraryRecipe();
    init();

    QSignalSpy countSpy(&rc, &RecipeControl::currentLibraryGrammageCountChanged);
    // A QPointer turns null when its object is destroyed, which the end of the test uses. Until
    // the note is added it has no parent, and so no owner.
    QPointer<LibraryGrammage> note = rc.createLibraryGrammage(espresso);
    QVERIFY(!note->persisted());
    QVERIFY(!note->parent());
    QCOMPARE(note->uuid().size(), 36);
    QCOMPARE(rc.addLibraryGrammage(espresso, note), 1);
    QCOMPARE(note->parent(), espresso); // goes with its bean
    QCOMPARE(countSpy.count(), 1);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Cannot add grammage .* to recipe .* as it was already added\\.$"));
    QCOMPARE(rc.addLibraryGrammage(espresso, note), -1);
    rc.editLibraryGrammage(espresso, note, LibraryGrammage::DoubleFilter, 17500, 8800);
    QCOMPARE(note->grammageMg(), 17500);

    // An index above 0 means that the note was added behind the first one; -1 would end the test.
    while (espresso->grammagesNum() < RecipeControl::MaxLibraryGrammageNum)
        QVERIFY(rc.addLibraryGrammage(espresso, rc.createLibraryGrammage(espresso)) > 0);
    QVERIFY(!rc.createLibraryGrammage(espresso));
    LibraryGrammage extra(false, nullptr);
    QCOMPARE(rc.addLibraryGrammage(espresso, &extra), -1);
    // Deletes from index 2 upwards, so the first note and the one made above, at index 1, remain.
    while (espresso->grammagesNum() > 2)
        rc.deleteLibraryGrammage(espresso, 2);

    // Deleting every note of the selected bean.
    rc.setCurrentLibraryGrammageIndex(1);
    rc.deleteLibraryGrammage(espresso, 1);
    // A bean may lose its last note, although a list keeps its last recipe. Count and index are
    // then 0 and the note is null.
    rc.deleteLibraryGrammage(espresso, 0);
    QCOMPARE(espresso->grammagesNum(), 0);
    QCOMPARE(rc.currentLibraryGrammageCount(), 0);
    QCOMPARE(rc.currentLibraryGrammageIndex(), 0);
    QVERIFY(!rc.currentLibraryRecipeGrammage());
    // A bean without notes is saved without the key, not with an empty array.
    QVERIFY(!readRecipeJson().value("libraryRecipes").toArray().first().toObject().contains("grammages"));
    // QTRY_VERIFY runs the event loop while it waits, so the note may be destroyed some time after
    // it was taken out.
    QTRY_VERIFY(note.isNull());

    const QStringList changes = events(T::SqliteEventType_RECIPE_CHANGE);
    QCOMPARE(changes.first(), espresso->uuid() + " new grammage/0/0");
    QCOMPARE(changes.at(1), espresso->uuid() + " grammage change/17500/8800/2");
    // Deletions are logged with the note's index: 1 first, then 0.
    QCOMPARE(changes.last(), espresso->uuid() + " delete grammage/0");
    QCOMPARE(changes.at(changes.size() - 2), espresso->uuid() + " delete grammage/1");
}

// A row's four numbers are two grinds, each a duration and an amount. The slope is the difference
// of the amounts by that of the durations, and the offset is the first amount less slope times
// duration. In the first row (17000 - 9000) / (8000 - 4000) = 2 and 9000 - 2 * 4000 = 1000.
void TstRecipeEditing::calibration_data()
{
    QTest::addColumn<QList<int>>("grinds");
    QTest::addColumn<double>("slope");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("calibrated");
    QTest::newRow("whole slope") << QList<int>{ 4000, 9000, 8000, 17000 } << 2.0 << 1000 << true;
    // 13000 / 7000 gives 1.857..., and 7000 less 5571.43 is 1428.57, stored as 1428 and not
    // rounded up.
    QTest::newRow("offset truncated") << QList<int>{ 3000, 7000, 10000, 20000 } << 1.857142857142857 << 1428 << true;
    // The exact offset is -1533.33. Cutting toward zero gives -1533, where rounding down would
    // give -1534.
    QTest::newRow("negative offset toward zero")
        << QList<int>{ 1000, 100, 4000, 5000 } << 1.6333333333333333 << -1533 << true;
    // Equal amounts give slope 0, and a bean with that slope does not count as calibrated.
    QTest::newRow("equal amounts") << QList<int>{ 1000, 5000, 3000, 5000 } << 0.0 << 5000 << false;
    // Equal durations would divide by zero, so the calibration is refused and the bean keeps its
    // 0.5 and 10.
    QTest::newRow("equal durations") << QList<int>{ 3000, 5000, 3000, 7000 } << 0.5 << 10 << true;
}

// Calibrates the first bean from the row's two grinds and checks the bean and the file.
void TstRecipeEditing::calibration()
{
    QFETCH(QList<int>, grinds);
    QFETCH(double, slope);
    QFETCH(int, offset);
    QFETCH(bool, calibrated);

    auto m = start(Mode::Library);
    RecipeControl& rc = *m->rc;
    LibraryRecipe* bean = rc.currentLibraryRecipe();
    // Known values from before, which show whether a refused calibration left the bean alone.
    bean->setCalibrationSlope(0.5);
    bean->setCalibrationOffset(10);
    init();

    const bool refused = grinds.at(0) == grinds.at(2);
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, "Cannot calibrate recipe, grind duration is implausible");
    // init() has just removed the file. A refused calibration must not write one; an accepted one
    // saves even when the slope is 0.
    const QByteArray before = readFile(recipeFile());
    rc.calibrateLibraryRecipe(bean, grinds.at(0), grinds.at(1), grinds.at(2), grinds.at(3));
    QCOMPARE(readFile(recipeFile()) == before, refused);
    // QCOMPARE compares doubles with a small tolerance, so the last digits of the quotient do not
    // matter.
    QCOMPARE(bean->calibrationSlope(), slope);
    QCOMPARE(bean->calibrationOffset(), offset);
    QCOMPARE(bean->calibrated(), calibrated);
    const QJsonObject saved = readRecipeJson().value("libraryRecipes").toArray().first().toObject();
    // The refused row expects no slope although its bean is calibrated, because nothing was saved.
    // With slope 0 the file is written, but without the key.
    QCOMPARE(saved.contains("slope"), calibrated && !refused);
    if (calibrated && !refused)
        QCOMPARE(saved.value("slope").toDouble(), slope);
    // A calibration is not logged as a change of the recipe.
    QVERIFY(events(T::SqliteEventType_RECIPE_CHANGE).isEmpty());
}

// Names with characters that mean something to SQL or to string formatting; they have to reach the
// row as plain text.
void TstRecipeEditing::namesAreStoredAsGiven_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("quotes and comment") << "x');DROP --"
                                        << "x');DROP --";
    // ":name" and "?" are placeholders of prepared statements and "%1" is one of QString::arg(),
    // so a name put into a template too early would be altered.
    QTest::newRow("placeholders") << ":name %1 ?"
                                  << ":name %1 ?";
    QTest::newRow("umlauts") << "Äthiopien ü"
                             << "Äthiopien ü";
    // Names are those the editors can enter: 15 characters at most.
    QTest::newRow("longer than the editor's") << "x'); DROP TABLE recipes; --"
                                              << "x'); DROP TABLE";
}

// Sends the same name through both editors, for a bean and for a time recipe, and reads the two
// rows back.
void TstRecipeEditing::namesAreStoredAsGiven()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    auto m = start(Mode::Library);
    RecipeControl& rc = *m->rc;
    init();

    LibraryRecipe* bean = rc.createLibraryRecipe();
    bean->setBeanName(name);
    QVERIFY(rc.addLibraryRecipe(bean) >= 0);
    rc.editLibraryRecipe(bean, name, 100, 1000);
    rc.editTimeRecipe(rc.timeRecipeList().first(), 1000, 100, 1000, 0, true, true, name, true);

    // Both uuids are filled in by one arg() call. The name is not part of the query, so it cannot
    // disturb the reading.
    const QJsonArray found = rows(QStringLiteral("select recipe_name from recipes where recipe_uuid in ('%1', '%2');")
                                      .arg(bean->uuid(), RecipeControl::timeSlotUuid(1)));
    QCOMPARE(found.size(), 2);
    for (const QJsonValue& row : found)
        QCOMPARE(row.toObject().value("recipe_name").toString(), stored);
    // The bean was edited first, so its event is the oldest. It holds the name in full, also where
    // the row has just the first 15 characters.
    QCOMPARE(events(T::SqliteEventType_RECIPE_CHANGE).first(), bean->uuid() + ' ' + name + "/100/1000");
    // The table still has its rows, so no part of a name was run as a statement.
    QVERIFY(DbTestUtil::count(m_db->db(), "recipes") > 10);
}

QTEST_GUILESS_MAIN(TstRecipeEditing)
#include "tst_recipeediting.moc"
