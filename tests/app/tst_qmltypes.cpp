/*
 * Checks what QML code gets from the program's registered types: snippets compiled from strings
 * must be refused some types, read enumerators as numbers, create a timer and follow a
 * notification, and the whole user interface page must run without a warning. initTestCase
 * registers the types once for the process, and the later tests depend on it. The snippet tests go
 * through create() with an engine of their own and no window. rootPageLoads instead puts a main
 * statemachine behind a view and drives it through its modes.
 */
#include "AppTestSupport.h"

#include "NotificationCenter.h"
#include "QmlTypes.h"
#include "StandbyController.h"
#include "ZyrQuickView.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include "ZyrResources.h"

using namespace AppTest;
using MS = MainStatemachine;

class TestQmlTypes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void uncreatableTypes_data();
    void uncreatableTypes();
    void enumValues();
    void elapsedTimerIsCreatable();
    void modulesAreProtected();
    void metaTypes();
    void notificationFromProperty();
    void rootPageLoads();

private:
    QObject* create(QQmlEngine& engine, const QByteArray& qml, QString* error = nullptr);
};

// Qt Test runs this once before the other slots. The resources have to be there before
// rootPageLoads opens its qrc page, and modulesAreProtected expects the modules to be closed
// already when it starts.
void TestQmlTypes::initTestCase()
{
    ZyrResources::initResources();
    ZyrResources::loadApplicationFonts();
    QmlTypes::registerTypes();
}

// Compiles the snippet in memory and returns its root object, or null when compiling or creating
// fails. The caller owns the object and has to delete it while the engine still lives. The URL
// names no existing file; it serves as the base address and shows up in error texts.
QObject* TestQmlTypes::create(QQmlEngine& engine, const QByteArray& qml, QString* error)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/Snippet.qml")));
    QObject* object = component.create();
    // Written on success too, where the text is empty, so a caller can pass it to QVERIFY2 either
    // way.
    if (error)
        *error = component.errorString();
    return object;
}

// Two wordings are expected: the recipe and driver types answer with "Cannot create instances of",
// the ZyrQmlApi types with "cannot register". The space at the end of the first kind belongs to
// the match, so the message has to go on after the type name.
void TestQmlTypes::uncreatableTypes_data()
{
    QTest::addColumn<QByteArray>("qml");
    QTest::addColumn<QString>("reason");

    QTest::newRow("LibraryRecipe") << QByteArray("import com.dorvaline.recipes 1.0\nLibraryRecipe {}\n")
                                   << "Cannot create instances of LibraryRecipe ";
    QTest::newRow("TimeRecipe") << QByteArray("import com.dorvaline.recipes 1.0\nTimeRecipe {}\n")
                                << "Cannot create instances of TimeRecipe ";
    QTest::newRow("SpotLightDriver") << QByteArray("import com.dorvaline.drivers 1.0\nSpotLightDriver {}\n")
                                     << "Cannot create instances of SpotLightDriver ";
    QTest::newRow("ZyrMainstateEnum") << QByteArray("import ZyrQmlApi 1.0\nZyrMainstateEnum {}\n")
                                      << "cannot register ZyrMainstateEnum";
    QTest::newRow("SettingsSerializer") << QByteArray("import ZyrQmlApi 1.0\nSettingsSerializer {}\n")
                                        << "cannot register SettingsSerializer";
    QTest::newRow("SwUpdateController") << QByteArray("import ZyrQmlApi 1.0\nSwUpdateController {}\n")
                                        << "cannot register SwUpdateController";
}

void TestQmlTypes::uncreatableTypes()
{
    QFETCH(QByteArray, qml);
    QFETCH(QString, reason);

    QQmlEngine engine;
    QString error;
    QObject* object = create(engine, qml, &error);
    // A null object alone would also come from a misspelt import, so the next check looks for the
    // expected reason in the error text.
    QVERIFY(!object);
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Pins the numbers behind the enumerators as QML sees them: ZYR_CLASSIC_MODE has to arrive as 1
// and SpotLightDutyGrinding as 200. Renumbering one of these enums in C++ fails here. The drivers
// module is imported under a qualifier, so its types need the Drivers prefix.
void TestQmlTypes::enumValues()
{
    QQmlEngine engine;
    QObject* object = create(engine,
                             "import QtQml 2.15\n"
                             "import ZyrQmlApi 1.0\n"
                             "import com.dorvaline.drivers 1.0 as Drivers\n"
                             "QtObject {\n"
                             "  property int classic: ZyrMainstateEnum.ZYR_CLASSIC_MODE\n"
                             "  property int update: ZyrMainstateEnum.ZYR_SWUPDATE\n"
                             "  property int celsius: SettingsSerializer.TEMPUNIT_CELSIUS\n"
                             "  property int technician: SettingsSerializer.Technician\n"
                             "  property int info: ZyrSqliteTypes.Info\n"
                             "  property int brightness: ZyrSqliteTypes.SqliteEventType_CHANGE_BRIGHTNESS\n"
                             "  property int systemDate: SettingsStatemachine.SETTING_SYSTEM_DATE\n"
                             "  property int purgeRequired: AgsaMotionScheduler.Required\n"
                             "  property int grindingDuty: Drivers.SpotLightDriver.SpotLightDutyGrinding\n"
                             "  property int idleDuty: Drivers.StartStopLightDriver.StartStopDutyIdle\n"
                             "}\n");
    QVERIFY(object);
    QCOMPARE(object->property("classic").toInt(), 1);
    QCOMPARE(object->property("update").toInt(), 6);
    QCOMPARE(object->property("celsius").toInt(), 0);
    QCOMPARE(object->property("technician").toInt(), 2);
    QCOMPARE(object->property("info").toInt(), 1);
    QCOMPARE(object->property("brightness").toInt(), 19);
    QCOMPARE(object->property("systemDate").toInt(), 20);
    QCOMPARE(object->property("purgeRequired").toInt(), 1);
    QCOMPARE(object->property("grindingDuty").toInt(), 200);
    QCOMPARE(object->property("idleDuty").toInt(), 100);
    delete object;
}

void TestQmlTypes::elapsedTimerIsCreatable()
{
    QQmlEngine engine;
    QString error;
    QObject* object = create(engine,
                             "import QtQml 2.15\nimport com.dorvaline.utils 1.0 as Utils\n"
                             "Utils.ElapsedTimer { reportInterval: 50 }\n",
                             &error);
    QVERIFY2(object, qPrintable(error));
    // The value written in the snippet comes back through the property system, which shows that
    // the property can be set from QML and not just that the type exists.
    QCOMPARE(object->property("reportInterval").toInt(), 50);
    delete object;
}

// A protected module takes no further types, so registering one returns a negative id and prints a
// warning. The version has to be 1.0, the one the snippets import.
void TestQmlTypes::modulesAreProtected()
{
    for (const char* uri : { "ZyrQmlApi", "com.dorvaline.recipes", "com.dorvaline.drivers", "com.dorvaline.utils" }) {
        // One call covers one message, so it is repeated for each module ahead of the
        // registration. It also fails the test if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("protected module"));
        QVERIFY(qmlRegisterType<QObject>(uri, 1, 0, "LateType") < 0);
    }
}

// Looks the types up by name at run time. The strings must match the registered names to the
// letter, including the class scope; a name that is not registered gives UnknownType.
void TestQmlTypes::metaTypes()
{
    for (const char* name :
         { "SettingsStatemachine::SettingsState", "SettingsMenu::SettingEntryTypes", "SettingsMenu::ActionEntryTypes",
           "SettingsMenu::ToggleSwitchTypes", "AgsaMotionScheduler::AgsaPurgeState" })
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    // Pointer and list types of the registered classes, for object and list properties.
    QVERIFY(QMetaType::type("TimeRecipe*") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QQmlListProperty<TimeRecipe>") != QMetaType::UnknownType);
}

// Follows a notification from C++ into a QML binding. It is raised before the snippet exists, so
// the binding finds it on its first evaluation and needs no change signal.
void TestQmlTypes::notificationFromProperty()
{
    TestRoot root;
    NotificationCenter centre;
    centre.create();
    centre.raiseNotification(ZyrSqliteTypes::SqliteNotificationType_GRINDER_CHAMBER_OPENED);

    QQmlEngine engine;
    // Has to be set before the snippet is created, or the name would not resolve. The engine does
    // not take ownership; the centre is declared earlier and so outlives the engine.
    engine.rootContext()->setContextProperty(QStringLiteral("notificationCenter"), &centre);
    QObject* object = create(engine,
                             "import QtQml 2.15\n"
                             "QtObject { property string text: notificationCenter.activeNotification.shortText }\n");
    QVERIFY(object);
    QCOMPARE(object->property("text").toString(), QStringLiteral("Open Grinding Chamber"));
    delete object;
}

void TestQmlTypes::rootPageLoads()
{
    // The frame and the warning list are declared before the view and so are destroyed after it.
    // The page goes first, while the statemachine held by the frame and the list the lambda writes
    // to still exist.
    Frame frame;
    QList<QQmlError> warnings;
    ZyrQuickView view;
    view.engine()->setOutputWarningsToStandardError(false);
    connect(view.engine(), &QQmlEngine::warnings, this,
            [&warnings](const QList<QQmlError>& list) { warnings << list; });

    // The statemachine is built on the view's engine, so it is constructed here and handed to the
    // frame instead of coming from frame.start(). The short intervals are therefore set by hand as
    // well.
    frame.machine.reset(new MS(view.engine()));
    MS* ms = frame.machine.get();
    ms->setIntervals(Frame::shortIntervals());
    ms->swUpdateController()->setIntervals(Frame::shortSwUpdateIntervals());
    // Set ahead of setSource, because the page's bindings are evaluated while it loads.
    view.setMainStatemachine(ms);

    const QUrl page(QStringLiteral("qrc:/QmlComponents/ZyrUi.qml"));
    view.setSource(page);
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(view.rootObject());
    QCOMPARE(view.rootObject()->width(), 480.0);
    QCOMPARE(view.rootObject()->height(), 360.0);

    QVERIFY(frame.waitForStartup());
    // Queued signals and deferred QML work run here, so that their warnings are collected too. The
    // same is done after each change of mode below.
    QCoreApplication::processEvents();

    // Every page of the carousel, purge, the menu, standby and back.
    for (MS::ZyrMainstates mode : { MS::ZYR_TIME_MODE, MS::ZYR_LIBRARY_MODE, MS::ZYR_SETTINGS_MODE,
                                    MS::ZYR_CLASSIC_MODE, MS::ZYR_PURGE_MODE, MS::ZYR_CLASSIC_MODE }) {
        QVERIFY(ms->activateZyrMainstate(mode));
        QCoreApplication::processEvents();
    }
    // Both timeouts are called directly, in the order the timers would fire: dimming first, then
    // standby. Nothing has to wait for the configured times.
    ms->standbyController()->processTimeoutPreStandbyDimTrigger();
    ms->standbyController()->processTimeoutStandbyTrigger();
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_STANDBY);
    QCoreApplication::processEvents();
    ms->standbyController()->wakeUp();
    // Waking returns to the mode that was active before standby, here classic, the last one of the
    // loop.
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    QCoreApplication::processEvents();

    QStringList texts;
    for (const QQmlError& warning : warnings)
        texts << warning.toString();
    // A single warning from loading or from any of the mode changes fails the test, and the joined
    // texts name them all.
    QVERIFY2(warnings.isEmpty(), qPrintable(texts.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestQmlTypes)
#include "tst_qmltypes.moc"
