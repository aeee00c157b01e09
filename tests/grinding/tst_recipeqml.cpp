// The recipe model as the screens use it: lists, notes, enums and the create-add-edit pattern
// from QML, with the ownership of created items.
#include "EventWait.h"
#include "QmlTypes.h"
#include "RecipeTestSupport.h"
#include "TestRoot.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QtTest>

using namespace RecipeTest;

// Loads a small QML object against a real RecipeControl and compares what QML reads and does with
// what the C++ model holds. initTestCase registers the types and creates the root that the tests
// share. Each test then removes the recipe files, builds a Model, which falls back to the factory
// recipes, and loads the snippet in an engine of its own. Locals are destroyed in reverse order,
// so the QML object goes first, then the engine, and the model they refer to last.
class TstRecipeQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsNotesAndEnums();
    void createAddEditFromQml();
    void createdButNotAddedIsCollected();

private:
    QObject* load(QQmlEngine& engine, RecipeControl* rc);
    void collectGarbage(QQmlEngine& engine);

    // Lives as long as the test object, so files saved by one test are still there for the next;
    // that is why each test starts by removing them.
    std::unique_ptr<TestRoot> m_root;
};

namespace {

// The properties are bindings, so they follow the model's change signals without being read again
// by hand. notes refers to whichever recipe is at index 0, and firstGrammage gives -1 for an empty
// list, which keeps "no note" apart from a note of 0. addBean adds the new recipe first and edits
// it afterwards.
const char* const Snippet = R"(
import QtQml 2.15
import com.dorvaline.recipes 1.0
QtObject {
    property int timeCount: recipeControl.installedRecipeList.length
    property string secondName: recipeControl.installedRecipeList[1].recipeName
    property var notes: recipeControl.installedLibraryList[0].grammages
    property int noteCount: notes.length
    property int firstGrammage: notes.length > 0 ? notes[0].grammageMg : -1
    property int singleCup: TimeRecipe.SINGLE_CUP
    property int doubleFilter: LibraryGrammage.DoubleFilter
    property int maxNotes: recipeControl.maxLibraryGrammageNum
    function addBean(name) {
        var bean = recipeControl.createLibraryRecipe()
        var index = recipeControl.addLibraryRecipe(bean)
        recipeControl.editLibraryRecipe(bean, name, 300, 1200)
        return index
    }
    function addNote() {
        var bean = recipeControl.installedLibraryList[0]
        return recipeControl.addLibraryGrammage(bean, recipeControl.createLibraryGrammage(bean))
    }
    function selectTime(index) { recipeControl.currentTimeRecipeIndex = index }
}
)";

} // namespace

void TstRecipeQml::initTestCase()
{
    // Has to come before the first load(), because the snippet's import of the recipe module
    // resolves only once the types are registered.
    QmlTypes::registerTypes();
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
}

// Returns an object the caller owns, or null after printing the QML errors. The context property
// is set before create(), since the bindings are evaluated during creation. The URL serves only as
// the base for imports and error messages; the source comes from the string.
QObject* TstRecipeQml::load(QQmlEngine& engine, RecipeControl* rc)
{
    engine.rootContext()->setContextProperty(QStringLiteral("recipeControl"), rc);
    QQmlComponent component(&engine);
    component.setData(Snippet, QUrl(QStringLiteral("qrc:/test/Recipes.qml")));
    QObject* object = component.create();
    if (!object)
        qWarning() << component.errorString();
    return object;
}

// The engine disposes of a collected QObject with deleteLater(), and no event loop is running here
// to carry that out, so the deferred deletions are delivered by hand.
void TstRecipeQml::collectGarbage(QQmlEngine& engine)
{
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstRecipeQml::listsNotesAndEnums()
{
    removeRecipeFiles();
    // Must precede the Model, whose construction logs this message. An ignored message that never
    // arrives fails the test, so this line also proves that the factory reset took place.
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    Model m(Mode::Time);
    QQmlEngine engine;
    std::unique_ptr<QObject> qml(load(engine, m.rc.get()));
    QVERIFY(qml);
    QCOMPARE(qml->property("timeCount").toInt(), 3);
    QCOMPARE(qml->property("secondName").toString(), QStringLiteral("Recipe 2"));
    QCOMPARE(qml->property("noteCount").toInt(), 1);
    QCOMPARE(qml->property("firstGrammage").toInt(), 18000);
    QCOMPARE(qml->property("singleCup").toInt(), 4);
    QCOMPARE(qml->property("doubleFilter").toInt(), 2);
    QCOMPARE(qml->property("maxNotes").toInt(), 6);

    // Untyped parameters and results of QML functions are passed as QVariant. With three recipes
    // the last index is 2, so a request for 7 ends there.
    QVERIFY(QMetaObject::invokeMethod(qml.get(), "selectTime", Q_ARG(QVariant, 7)));
    QCOMPARE(m.rc->currentTimeRecipeIndex(), 2);
}

void TstRecipeQml::createAddEditFromQml()
{
    removeRecipeFiles();
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    Model m(Mode::Library);
    QQmlEngine engine;
    std::unique_ptr<QObject> qml(load(engine, m.rc.get()));
    QVERIFY(qml);

    QVariant index;
    QVERIFY(QMetaObject::invokeMethod(qml.get(), "addBean", Q_RETURN_ARG(QVariant, index),
                                      Q_ARG(QVariant, QStringLiteral("Aroma"))));
    QCOMPARE(index.toInt(), 0);
    // The new recipe went in at index 0, so the notes binding now looks at its empty list instead
    // of a factory recipe's notes.
    QCOMPARE(qml->property("noteCount").toInt(), 0);
    QVERIFY(QMetaObject::invokeMethod(qml.get(), "addNote", Q_RETURN_ARG(QVariant, index)));
    QCOMPARE(index.toInt(), 0);
    // The bindings over the notes follow.
    QCOMPARE(qml->property("noteCount").toInt(), 1);
    // 0 is the new note's own grammage; a binding that had not followed would still show -1.
    QCOMPARE(qml->property("firstGrammage").toInt(), 0);

    // Added items belong to the model: the garbage collector leaves them alone.
    QPointer<LibraryRecipe> aroma = m.rc->libraryRecipeList().first();
    QPointer<LibraryGrammage> note = aroma->grammages().first();
    collectGarbage(engine);
    QVERIFY(aroma);
    QVERIFY(note);
    QCOMPARE(aroma->beanName(), QStringLiteral("Aroma"));
    QCOMPARE(aroma->motorSpeed(), 1200);
    QVERIFY(aroma->persisted());
    // The snippet never asks for a save, so finding the name in the file shows that adding and
    // editing write it themselves.
    QCOMPARE(readRecipeJson().value("libraryRecipes").toArray().first().toObject().value("beanName").toString(),
             QStringLiteral("Aroma"));
}

void TstRecipeQml::createdButNotAddedIsCollected()
{
    removeRecipeFiles();
    QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
    Model m(Mode::Time);
    QQmlEngine engine;
    std::unique_ptr<QObject> qml(load(engine, m.rc.get()));
    QVERIFY(qml);

    // An editor that is left without saving drops its new recipe: nothing holds it then.
    QPointer<QObject> created;
    {
        // The block ends the expression and its result, leaving no reference in C++ except the
        // QPointer, which does not keep the object alive.
        QQmlExpression create(engine.rootContext(), nullptr, QStringLiteral("recipeControl.createTimeRecipe()"));
        created = create.evaluate().value<QObject*>();
    }
    QVERIFY(created);
    // Without a parent the item belongs to the JavaScript engine; with one, the collector would
    // leave it alone.
    QVERIFY(!created->parent());
    QCOMPARE(created->property("recipeName").toString(), QStringLiteral("Recipe 4"));
    // The comma expression repeats the collection on every poll, because a single pass need not
    // free the object at once.
    QTRY_VERIFY_WITH_TIMEOUT((collectGarbage(engine), created.isNull()), TestWait::SafetyNetMs);
    QCOMPARE(m.rc->currentTimeRecipeCount(), 3);
}

QTEST_GUILESS_MAIN(TstRecipeQml)
#include "tst_recipeqml.moc"
