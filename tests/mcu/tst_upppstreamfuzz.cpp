// Seeded random streams through the UPPP parser, so the parser's guarantees are checked
// in every build; clang builds also get the libFuzzer target on the same check.
#include "UpppStreamCheck.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace UpppTest;

namespace {

QByteArray randomBytes(QRandomGenerator& rng, int size)
{
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = char(rng.bounded(256));
    return bytes;
}

// Valid frames, junk and damaged frames in a row.
QByteArray frameSoup(QRandomGenerator& rng)
{
    QByteArray out;
    const int parts = 1 + rng.bounded(8);
    for (int i = 0; i < parts; ++i) {
        const int payloadSize = rng.bounded(10) == 0 ? 500 + rng.bounded(20) : rng.bounded(40);
        QByteArray f = frame(rng.bounded(256), quint8(rng.bounded(256)), randomBytes(rng, payloadSize));
        switch (rng.bounded(8)) {
        case 0: // flip one bit
            f[rng.bounded(f.size())] = char(f[rng.bounded(f.size())] ^ (1 << rng.bounded(8)));
            break;
        case 1: // cut short
            f.truncate(rng.bounded(f.size()));
            break;
        case 2: // junk before it, with stray preambles
            f.prepend(randomBytes(rng, rng.bounded(20)) + QByteArray(rng.bounded(3), char(0x5A)));
            break;
        case 3: // a length field near the limit
            f = frame(5, 1, randomBytes(rng, 8), 511 + rng.bounded(4));
            break;
        default:
            break;
        }
        out += f;
    }
    return out;
}

} // namespace

class TstUpppStreamFuzz : public QObject
{
    Q_OBJECT

private slots:
    void everyByteIsAccountedForAndOnlyGoodFramesPass_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("lone preamble") << hex("5a");
        QTest::newRow("preamble pair") << hex("5a a5");
        QTest::newRow("preambles only") << QByteArray(1200, char(0x5A));
        QTest::newRow("max frame") << frame(3, 4, QByteArray(512, char(0x5A)));
        QTest::newRow("frame in frame") << hex("5a a5 05") + frame(5, 7, hex("5a a5"));

        QRandomGenerator rng(0x5AA5);
        for (int i = 0; i < 1500; ++i)
            QTest::addRow("random %d", i) << randomBytes(rng, rng.bounded(i % 10 == 0 ? 2000 : 64));
        for (int i = 0; i < 1500; ++i)
            QTest::addRow("soup %d", i) << frameSoup(rng);
    }

    void everyByteIsAccountedForAndOnlyGoodFramesPass()
    {
        QFETCH(QByteArray, input);
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const QString whole = checkUpppStream(input);
        const QString sliced = checkUpppStream(input, 1 + input.size() % 7);
        qInstallMessageHandler(previous);
        QVERIFY2(whole.isEmpty(), qPrintable(whole));
        QVERIFY2(sliced.isEmpty(), qPrintable(sliced));
    }

    void soupDeliversItsIntactFrames()
    {
        // The check is only worth something if good frames do get through.
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        StreamCheckProbe core;
        core.openStreamInterface();
        core.inputFromStream(hex("00 5a 00") + frame(1, 2) + hex("5a a5 00 00 02 02") + frame(5, 6, hex("01")));
        qInstallMessageHandler(previous);
        QCOMPARE(core.delivered.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstUpppStreamFuzz)
#include "tst_upppstreamfuzz.moc"
