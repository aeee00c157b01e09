#include "EventWait.h"

#include <QProcess>
#include <QtTest>

// Each library logs under its own category, so that QT_LOGGING_RULES can pick one
// library's debug output while the handler's level and format stay as they are.
namespace {

const QStringList Categories
    = { "zyr.runel",     "zyr.app", "zyr.db",       "zyr.settings", "zyr.esp",          "zyr.esp.protocol", "zyr.mcu",
        "zyr.resources", "zyr.sim", "zyr.systemio", "zyr.grinding", "zyr.settingsmenu", "zyr.wsserver" };

QStringList probeLines(const QString& rules, const QStringList& options, const QByteArray& prefix)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(LOG_PROBE), options);
    if (!child.waitForFinished(TestWait::SafetyNetMs))
        child.kill();
    QStringList lines;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith(prefix))
            lines << QString::fromLatin1(line.mid(prefix.size()));
    return lines;
}

QStringList probed(const QStringList& categories)
{
    QStringList lines;
    for (const QString& category : categories)
        lines << QStringLiteral("probe ") + category;
    return lines;
}

} // namespace

class TstLogCategories : public QObject
{
    Q_OBJECT

private slots:
    void oneCategorySwitchedOn_data()
    {
        QTest::addColumn<QString>("category");
        for (const QString& category : Categories)
            QTest::newRow(qPrintable(category)) << category;
    }

    // In the field: every library's debug output off but one.
    void oneCategorySwitchedOn()
    {
        QFETCH(QString, category);
        const QString rules = QStringLiteral("zyr.*.debug=false;%1.debug=true").arg(category);
        QCOMPARE(probeLines(rules, { "-D", "3", "-z" }, "(D) "), probed({ category }));
        // Warnings are not touched by the rule.
        QCOMPARE(probeLines(rules, { "-D", "3", "-z" }, "(W) "), probed(Categories));
    }

    void withoutRulesTheLevelAloneDecides()
    {
        QCOMPARE(probeLines(QString(), { "-D", "3", "-z" }, "(D) "), probed(Categories));
        QCOMPARE(probeLines(QString(), { "-D", "2", "-z" }, "(D) "), QStringList());
    }

    // A rule cannot lift a line above the debug level given with -D.
    void theLevelStillGatesARuleThatSwitchesOn()
    {
        QCOMPARE(probeLines(QStringLiteral("zyr.esp.debug=true"), { "-D", "2", "-z" }, "(D) "), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstLogCategories)
#include "tst_logcategories.moc"
