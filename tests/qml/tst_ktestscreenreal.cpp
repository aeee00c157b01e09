// The test station's screen on its real state machine, on a full PC root: the screen's
// names meet the machine's properties, its writes reach the machine's enum-typed state and
// its verdicts the machine's result call, and the blinking test picture leaves the real
// backlight at full brightness.
#include "EspTestSupport.h"
#include "DddCouple.h"
#include "DisplayController.h"
#include "KTestMainStatemachine.h"
#include "KTestQmlTypes.h"
#include "ScreenWrapper.h"
#include "TestRoot.h"
#include "ZyrResources.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <memory>

using KTestMachine = KTest::MainStatemachine;
// Lets the enum travel in a QVariant, as the test data columns below need it, so it has to stand
// before their first use.
Q_DECLARE_METATYPE(KTestMachine::TestStates)

class TstKTestScreenReal : public QObject
{
    Q_OBJECT

private:
    // Root, view and machine are made once and shared by all tests here, so what one test leaves
    // behind, such as the brightness, is what the next one finds. Only the test state is set back
    // in between.
    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<KTestMachine> m_machine;
    QStringList m_warnings;

    // Gives null when no item has that name. Some callers use the result without a check, so
    // renaming an item in the screen ends those tests in a crash rather than a message.
    QQuickItem* child(const char* name) const
    {
        return m_view->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
    }

    void tap(const char* name)
    {
        QQuickItem* item = child(name);
        QVERIFY2(item, name);
        tapCentre(m_view.get(), item);
    }

private slots:
    void initTestCase()
    {
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        KTest::QmlTypes::registerTypes();
        QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false"));

        // The order matters: the root is there before the machine starts on it, the view supplies
        // the engine that the machine is given, and the machine exists before the screen is
        // loaded, so that the screen's bindings find it at their first evaluation. Warnings are
        // collected from before the load.
        m_root = std::make_unique<TestRoot>(TestRoot::Board);
        QVERIFY(m_root->isValid());
        m_view = std::make_unique<QQuickView>();
        collectWarnings(m_view->engine(), this, &m_warnings);
        m_machine = std::make_unique<KTestMachine>(m_view->engine());
        m_view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrKTest.qml")));
        // The screen is a local resource and loads within setSource(), so the status is final
        // here; a mistake in the QML shows as Error.
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanupTestCase()
    {
        // Named in this order because the members' own order would destroy the machine before the
        // view, while the screen still reads the machine's properties.
        m_view.reset();
        m_machine.reset();
        m_root.reset();
    }

    // Starts each test from the info view, whatever state the last one ended in.
    void init() { m_machine->setTestState(KTestMachine::Unknown); }

    // The list is not emptied between tests: a warning from loading the screen fails the first
    // test, and those after it too.
    void cleanup() { QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n'))); }

    // InfoText has no row of its own; userDialogAnswers() shows that it shares infoView with
    // Unknown.
    void eachStateHasItsView_data()
    {
        QTest::addColumn<KTestMachine::TestStates>("state");
        QTest::addColumn<QString>("view");

        QTest::newRow("Unknown") << KTestMachine::Unknown << "infoView";
        QTest::newRow("TestImage") << KTestMachine::TestImage << "testImageView";
        QTest::newRow("TouchTest") << KTestMachine::TouchTest << "touchView";
        QTest::newRow("UserDialog") << KTestMachine::UserDialog << "userDialogView";
        QTest::newRow("MoveAgsa") << KTestMachine::MoveAgsa << "moveAgsaView";
        QTest::newRow("MoveManual") << KTestMachine::MoveManual << "moveManualView";
        QTest::newRow("MoveRightBounce") << KTestMachine::MoveRightBounce << "moveRightBounceView";
        QTest::newRow("MoveLeftBounce") << KTestMachine::MoveLeftBounce << "moveLeftBounceView";
        QTest::newRow("AgsaTest") << KTestMachine::AgsaTest << "agsaTestView";
    }

    void eachStateHasItsView()
    {
        QFETCH(KTestMachine::TestStates, state);
        QFETCH(QString, view);
        m_machine->setTestState(state);
        // Goes through all nine views for each state, so it also finds a second view left visible
        // behind the right one. For TouchTest, touchView has to be visible and the other eight
        // hidden.
        for (const char* name : { "infoView", "testImageView", "touchView", "userDialogView", "moveAgsaView",
                                  "moveManualView", "moveRightBounceView", "moveLeftBounceView", "agsaTestView" }) {
            QQuickItem* item = child(name);
            QVERIFY2(item, name);
            QCOMPARE(item->isVisible(), view == QLatin1String(name));
        }
    }

    // The client's question and the operator's answer: the screen sets text and state on
    // the machine, which reports the verdict.
    void userDialogAnswers_data()
    {
        // "answer" is the object name of the area to tap, "text" what machine and screen show
        // afterwards, and "logged" the message that carries the verdict.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");

        QTest::newRow("Ja") << "positiveAnswer"
                            << "Test\nerfolgreich!"
                            << "confirmTestStep() true";
        QTest::newRow("Nein") << "negativeAnswer"
                              << "Test\nfehlgeschlagen!"
                              << "confirmTestStep() false";
    }

    void userDialogAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(QString, logged);

        // Calls the machine's handler directly, as if the client's message had just arrived.
        m_machine->processTestUserDialogReceived(QStringLiteral("Leuchtet der Ring?"));
        QCOMPARE(m_machine->testState(), KTestMachine::UserDialog);
        QQuickItem* view = child("userDialogView");
        QVERIFY(view->isVisible());

        // Captures from here on, so that only what the tap causes is counted. Exactly one message
        // is expected, so a verdict reported twice fails as well.
        LogCapture log;
        // The temporary byte array lives until the end of the statement, so the pointer holds for
        // the whole of tap().
        tap(answer.toLatin1().constData());
        QCOMPARE(m_machine->testState(), KTestMachine::InfoText);
        QCOMPARE(m_machine->infoText(), text);
        QCOMPARE(log.count("zyr.ktest", logged), 1);
        QCOMPARE(child("infoView")->property("text").toString(), text);
    }

    // The operator's check of the hand-set disc distance, against the machine's target and
    // the real disc distance.
    void manualDddCheck_data()
    {
        // The two rows stand on either side of the limit: with a real distance of 100, a target of
        // 104 passes and one of 105 is refused.
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("pass");

        QTest::newRow("4 off") << 4 << true;
        QTest::newRow("5 off") << 5 << false;
    }

    void manualDddCheck()
    {
        QFETCH(int, offset);
        QFETCH(bool, pass);

        // Built on the distance the machine reads at this moment, so the test depends on no fixed
        // value. The handler takes a ushort, so the sum has to lie between 0 and 65535 to arrive
        // unchanged.
        const int target = m_machine->dddCouple()->dddValue() + offset;
        m_machine->processTestMoveManualReceived(ushort(target));
        QCOMPARE(m_machine->testState(), KTestMachine::MoveManual);
        // The target has to be the last line of the text: for 104 it ends in "Soll-Wert: 104" and
        // a line break.
        QVERIFY(child("moveManualView")
                    ->property("text")
                    .toString()
                    .endsWith(QStringLiteral("Soll-Wert: %1\n").arg(target)));

        LogCapture log;
        tap("moveManualView");
        QCOMPARE(m_machine->testState(), KTestMachine::InfoText);
        QCOMPARE(m_machine->infoText(),
                 pass ? QStringLiteral("Manueller DDD Test\nerfolgreich!")
                      : QStringLiteral("Manueller DDD Test\nfehlgeschlagen!\n\nAbweichung zu groß!"));
        QCOMPARE(log.count("zyr.ktest",
                           pass ? QStringLiteral("confirmTestStep() true") : QStringLiteral("confirmTestStep() false")),
                 1);
    }

    // The client sends the same step again: the view starts over, as the machine announces
    // every write of its state.
    void repeatedStepStartsTheViewOver()
    {
        // The tap replaces the instruction with the picture. Writing the same state again has to
        // bring the instruction back, which would fail if the setter kept quiet about an equal
        // value.
        m_machine->setTestState(KTestMachine::TestImage);
        tap("testImageView");
        QVERIFY(child("testPicture")->isVisible());
        m_machine->setTestState(KTestMachine::TestImage);
        QVERIFY(!child("testPicture")->isVisible());
        QVERIFY(child("testImageInstruction")->isVisible());
        QCOMPARE(m_machine->displayController()->brightness(), 10);

        m_machine->setTestState(KTestMachine::TouchTest);
        static QTouchDevice* const finger = QTest::createTouchDevice();
        // Each statement sends one event, as the sequence object delivers its points when it is
        // destroyed at the semicolon. Press, move and release therefore arrive one after the
        // other, and the short way from 100 to 102 counts as a single touch.
        QTest::touchEvent(m_view.get(), finger).press(0, QPoint(100, 100));
        QTest::touchEvent(m_view.get(), finger).move(0, QPoint(102, 102));
        QTest::touchEvent(m_view.get(), finger).release(0, QPoint(102, 102));
        QCOMPARE(child("touchView")->property("touchedCount").toInt(), 1);
        QVERIFY(!child("touchInstruction")->isVisible());
        m_machine->setTestState(KTestMachine::TouchTest);
        QCOMPARE(child("touchView")->property("touchedCount").toInt(), 0);
        QVERIFY(child("touchInstruction")->isVisible());
    }

    // The picture blinks the real backlight; a new test state in the middle of it leaves
    // the backlight at full brightness.
    void testPictureBlinksTheBacklight()
    {
        DisplayController* display = m_machine->displayController();
        QCOMPARE(display->brightness(), 10);
        m_machine->setTestState(KTestMachine::TestImage);
        // The timer is part of the loaded screen, so it can be found and sped up to 20 ms before
        // the tap.
        QObject* blinkTimer = m_view->rootObject()->findChild<QObject*>(QStringLiteral("blinkTimer"));
        QVERIFY(blinkTimer);
        blinkTimer->setProperty("interval", 20);
        // Three blinks, then it stays dimmed until the client moves on.
        QList<int> values;
        // Connected before the tap, so that the first change is not missed. The handler runs
        // within the signal, and at the third value it stretches the interval to a minute: the
        // values stay 5, 10, 5 and no fourth change comes in during the checks.
        const QMetaObject::Connection recording
            = connect(display, &DisplayController::brightnessChanged, this, [&values, display, blinkTimer] {
                  values << display->brightness();
                  if (values.size() == 3)
                      blinkTimer->setProperty("interval", 60000);
              });
        tap("testImageView");
        QVERIFY(child("testPicture")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(values.size(), 3, TestWait::SafetyNetMs);
        // The handler holds a reference to the local list, while the connection would last as long
        // as the test object. It has to end before the function does, and before the next state
        // changes the brightness again.
        disconnect(recording);
        QCOMPARE(values, (QList<int>{ 5, 10, 5 }));
        QCOMPARE(display->brightness(), 5);

        // The state changes while the backlight is dimmed to 5, so the 10 below can only come from
        // the screen or machine restoring it, not from a blink that happened to be bright.
        m_machine->setTestState(KTestMachine::MoveAgsa);
        QVERIFY(!child("testPicture")->isVisible());
        QCOMPARE(display->brightness(), 10);
    }
};

QTEST_MAIN(TstKTestScreenReal)
#include "tst_ktestscreenreal.moc"
