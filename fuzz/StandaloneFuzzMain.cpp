// Stand-in for libFuzzer's main where the compiler has no libFuzzer: replays
// every file (or every file of every folder) named on the command line, then
// runs a fixed-seed random mutation of them for a bounded number of inputs.
//   <program> [--runs N] [--seconds S] [--max-len N] corpus-dir-or-file...
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// A broken FUZZ_REQUIRE aborts the process, so coming back at all means the input passed and the
// callers ignore the result.
int runOne(const QByteArray& input)
{
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
}

// Applies one to six random edits to its own copy of the input; the seeds stay unchanged.
QByteArray mutate(QByteArray input, const QVector<QByteArray>& seeds, std::mt19937& rng, int maxLen)
{
    static const QByteArray interesting[] = {
        QByteArray::fromHex("A55AA55A"), QByteArray::fromHex("13000000"), QByteArray::fromHex("FFFFFFFF"),
        QByteArray::fromHex("0B000000"), QByteArray::fromHex("FFFF"),     QByteArray::fromHex("29"),
        QByteArray::fromHex("00"),
    };
    const int rounds = 1 + int(rng() % 6);
    for (int round = 0; round < rounds; ++round) {
        // Read anew each round because the previous edit may have changed it. It can be 0, hence
        // the checks in front of each modulo by size.
        const int size = input.size();
        switch (rng() % 7) {
        case 0: // flip a bit
            if (size > 0)
                input[int(rng() % size)] = char(input.at(int(rng() % size)) ^ (1 << (rng() % 8)));
            break;
        case 1: // set a random byte
            if (size > 0)
                input[int(rng() % size)] = char(rng());
            break;
        case 2: // insert random bytes
            input.insert(size ? int(rng() % size) : 0, QByteArray(1 + int(rng() % 8), char(rng())));
            break;
        case 3: // remove a range
            if (size > 1) {
                const int at = int(rng() % size);
                // The length is 1 to size - at, so the range ends inside the input: with size 10
                // and at 7, one to three bytes go.
                input.remove(at, 1 + int(rng() % (size - at)));
            }
            break;
        case 4: // splice in part of another seed
            if (!seeds.isEmpty()) {
                const QByteArray& other = seeds.at(int(rng() % seeds.size()));
                if (!other.isEmpty()) {
                    const int from = int(rng() % other.size());
                    input.insert(size ? int(rng() % size) : 0, other.mid(from, 1 + int(rng() % (other.size() - from))));
                }
            }
            break;
        case 5: // overwrite with an interesting value
        {
            const QByteArray& value = interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))];
            // Keeps the length and skips patterns longer than the input. The + 1 allows a match
            // with the very end: 4 bytes over 10 can start at 0 to 6.
            if (size >= value.size())
                input.replace(int(rng() % (size - value.size() + 1)), value.size(), value);
            break;
        }
        default: // append a whole seed
            if (!seeds.isEmpty())
                input += seeds.at(int(rng() % seeds.size()));
            break;
        }
    }
    // Cut only once, after the last round, so the input may grow past maxLen in between.
    return input.left(maxLen);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 20000;
    double seconds = 5;
    int maxLen = 4096;
    QVector<QByteArray> seeds;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // An option without a value behind it falls through to the last branch and is taken for a
        // file name. A number that does not parse becomes 0, which for --runs means replay only.
        if (arg == "--runs" && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
        } else if (arg == "--seconds" && i + 1 < args.size()) {
            seconds = args.at(++i).toDouble();
        } else if (arg == "--max-len" && i + 1 < args.size()) {
            maxLen = args.at(++i).toInt();
        } else {
            QStringList files;
            if (QFileInfo(arg).isDir()) {
                // Sorting by name keeps the seed order, and with it the random run, repeatable.
                // Subfolders are not entered.
                for (const QFileInfo& info : QDir(arg).entryInfoList(QDir::Files, QDir::Name))
                    files << info.filePath();
            } else {
                files << arg;
            }
            for (const QString& name : qAsConst(files)) {
                QFile file(name);
                if (!file.open(QIODevice::ReadOnly)) {
                    std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                    return 2;
                }
                seeds << file.readAll();
            }
        }
    }

    // Seeds run first, unchanged and at full length; maxLen limits mutated inputs only.
    for (const QByteArray& seed : qAsConst(seeds))
        runOne(seed);
    std::printf("replayed %d corpus inputs\n", seeds.size());

    // With a fixed seed the same files and --max-len give the same sequence of inputs; the run and
    // time limits only decide how far it gets.
    std::mt19937 rng(20240611u);
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    // The clock is read between inputs, so a slow one can overrun the time limit.
    for (; done < runs && timer.elapsed() < qint64(seconds * 1000); ++done) {
        // Without seeds each mutation starts from an empty array, which the insert case can fill.
        const QByteArray base = seeds.isEmpty() ? QByteArray() : seeds.at(int(rng() % seeds.size()));
        runOne(mutate(base, seeds, rng, maxLen));
    }
    std::printf("ran %d mutated inputs in %lld ms, no invariant failed\n", done, timer.elapsed());
    return 0;
}
