// What QML sees of the test station: the module, its enums and what it refuses.

#include "KTestMainStatemachine.h"
#include "KTestQmlTypes.h"
#include "TestRoot.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

// Small QML documents are compiled from strings, so neither QML files nor the real screen are
// needed. They do need the module that initTestCase() registers.
class TestKtestQmlTypes : public QObject
{
    Q_OBJECT

private slots:
    // Registration is process-wide, so once before the first test is enough; without it the import
    // of ZyrKTestQmlApi would fail in each document.
    void initTestCase() { KTest::QmlTypes::registerTypes(); }
    void testStatesByName();
    void typesAreNotCreatable_data();
    void typesAreNotCreatable();
    void screenBindsToTheStateMachine();
};

// Fixes both the names and the numbers: the list is written in enum order, and the entry at index
// i must have the value i, from Unknown = 0 to AgsaTest = 9. A state inserted in the middle shifts
// the later ones and fails here.
void TestKtestQmlTypes::testStatesByName()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport ZyrKTestQmlApi 1.0\n"
                      "QtObject { property var states: [MainStatemachine.Unknown, MainStatemachine.InfoText, "
                      "MainStatemachine.TestImage, MainStatemachine.TouchTest, MainStatemachine.UserDialog, "
                      "MainStatemachine.MoveAgsa, MainStatemachine.MoveManual, MainStatemachine.MoveRightBounce, "
                      "MainStatemachine.MoveLeftBounce, MainStatemachine.AgsaTest] }",
                      QUrl());
    // create() hands the object to the caller and returns null on an error, which the next check
    // reports with the component's own text.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    const QVariantList states = object->property("states").toList();
    // Without this check an empty list would skip the loop and pass.
    QCOMPARE(states.size(), 10);
    for (int i = 0; i < states.size(); ++i)
        QCOMPARE(states.at(i).toInt(), i);
}

void TestKtestQmlTypes::typesAreNotCreatable_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("MainStatemachine") << "MainStatemachine";
    QTest::newRow("SpotLightDriver") << "SpotLightDriver";
}

// A bare "Type {}" must be refused. The error text is compared as well, because a misspelt type or
// a failed import would also make the component an error.
void TestKtestQmlTypes::typesAreNotCreatable()
{
    QFETCH(QString, type);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import ZyrKTestQmlApi 1.0\n%1 {}").arg(type).toUtf8(), QUrl());
    QVERIFY(component.isError());
    QVERIFY2(component.errorString().contains(QStringLiteral("cannot register %1").arg(type)),
             qPrintable(component.errorString()));
}

void TestKtestQmlTypes::screenBindsToTheStateMachine()
{
    TestRoot root(TestRoot::Board);
    QQmlEngine engine;
    // Publishes itself as mainStatemachine in the engine's root context, so it must exist before
    // the document is created. Declared after the engine and before the screen, it outlives the
    // bindings that read it and goes before the engine.
    KTest::MainStatemachine machine(&engine);
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\nimport ZyrKTestQmlApi 1.0\n"
                      "QtObject {\n"
                      "  property bool dialog: mainStatemachine.testState === MainStatemachine.UserDialog\n"
                      "  property string question: mainStatemachine.userDialog\n"
                      "  property string answers: mainStatemachine.negativeConfirmationText + '/' "
                      "+ mainStatemachine.positiveConfirmationText\n"
                      "  function notify(text) { mainStatemachine.infoText = text;"
                      " mainStatemachine.testState = MainStatemachine.InfoText }\n"
                      "}",
                      QUrl());
    std::unique_ptr<QObject> screen(component.create());
    QVERIFY2(screen, qPrintable(component.errorString()));
    // Read before anything has changed, this shows that the bindings pick up the initial values.
    QCOMPARE(screen->property("answers").toString(), QStringLiteral("Nein/Ja"));

    // Stands in for a dialog message from the client. One call sets both text and state, and the
    // bindings follow without an event loop run.
    machine.processTestUserDialogReceived(QStringLiteral("Alles gut?"));
    QCOMPARE(screen->property("dialog").toBool(), true);
    QCOMPARE(screen->property("question").toString(), QStringLiteral("Alles gut?"));

    // The opposite direction: QML writes the properties. The function sets the text before the
    // state, so a view that reacts to the new state finds its text ready. Arguments of QML
    // functions are passed as QVariant.
    QMetaObject::invokeMethod(screen.get(), "notify", Q_ARG(QVariant, QStringLiteral("Test\nerfolgreich!")));
    QCOMPARE(machine.testState(), KTest::MainStatemachine::InfoText);
    QCOMPARE(machine.infoText(), QStringLiteral("Test\nerfolgreich!"));
    QCOMPARE(screen->property("dialog").toBool(), false);
}

QTEST_MAIN(TestKtestQmlTypes)
#include "tst_ktestqmltypes.moc"
