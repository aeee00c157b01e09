/*
 * Builds a directory tree for a simulated machine from a table in the source folder. The
 * constructor reads the stub script and parses the table into entries, or leaves an error text
 * that apply() hands back. apply() then walks the entries in table order and makes each one under
 * the given root, with the board's entries left out on request. It can be run again on the same
 * root: existing files stay as they are, while links to host tools are renewed.
 */
#include "PcRootLayout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// The flag tells an unreadable file from an empty one, as both return an empty array.
QByteArray readFile(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

// Without permissions the umask decides, as for the script's redirections.
bool writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions = {})
{
    // NewOnly makes the open fail on an existing path, so nothing is overwritten here.
    QFile f(path);
    // Permissions before the content, so a secret is never readable by others.
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && (!permissions || f.setPermissions(permissions))
        && f.write(data) == data.size();
}

// Mode 0600, for entries of kind secret.
constexpr QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Mode 0755, so the stubs can be executed.
constexpr QFileDevice::Permissions everyoneRuns = ownerReadWrite | QFileDevice::ExeOwner | QFileDevice::ReadGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

PcRootLayout::PcRootLayout(const QString& sourceDir)
{
    const QString sim = sourceDir + QStringLiteral("/sim");
    bool ok = false;
    m_stub = readFile(sim + QStringLiteral("/platform-stub.sh"), &ok);
    if (!ok) {
        m_error = QStringLiteral("cannot read %1/platform-stub.sh").arg(sim);
        return;
    }
    const QByteArray table = readFile(sim + QStringLiteral("/pc-root.layout"), &ok);
    if (!ok) {
        m_error = QStringLiteral("cannot read %1/pc-root.layout").arg(sim);
        return;
    }

    // Split as bash's "read -r kind path text" does: the last field keeps inner blanks.
    static const QRegularExpression fields(QStringLiteral("^\\s*(\\S+)(?:\\s+(\\S+))?(?:\\s+(.*?))?\\s*$"));
    // apply() has a branch for each of these. A new kind must be added in both places: listed here
    // alone, it would pass through apply() without making anything and without an error.
    static const QStringList kinds = { QStringLiteral("dir"),      QStringLiteral("stub"),   QStringLiteral("tool"),
                                       QStringLiteral("file"),     QStringLiteral("secret"), QStringLiteral("image"),
                                       QStringLiteral("espimage"), QStringLiteral("sparse"), QStringLiteral("fifo") };
    // Entries ahead of the first section header count as base entries.
    bool board = false;
    int lineNo = 0;
    const QStringList lines = QString::fromUtf8(table).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        ++lineNo;
        const QRegularExpressionMatch m = fields.match(line);
        // Blank lines do not match, since the pattern needs a first word. A # starts a comment
        // only as the first non-blank character; later in a line it is plain text.
        if (!m.hasMatch() || m.captured(1).startsWith(QLatin1Char('#')))
            continue;
        const QString kind = m.captured(1);
        if (kind == QLatin1String("[base]") || kind == QLatin1String("[board]")) {
            board = kind == QLatin1String("[board]");
            continue;
        }
        Entry e;
        e.kind = kind;
        e.path = m.captured(2);
        e.board = board;
        QString text = m.captured(3);
        // Replaced before unescaping, so the version text goes through unescape() too.
        text.replace(QStringLiteral("@VERSION@"), QStringLiteral(ZYR_PROJECT_VERSION));
        if (!kinds.contains(kind) || e.path.isEmpty() || !unescape(text, &e.text)) {
            m_error = QStringLiteral("pc-root.layout line %1: %2").arg(lineNo).arg(line);
            // A single bad line drops the whole table, so no partly read layout remains.
            m_entries.clear();
            return;
        }
        m_entries.push_back(e);
    }
}

bool PcRootLayout::unescape(const QString& text, QByteArray* out)
{
    const QByteArray in = text.toUtf8();
    out->clear();
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out->append(in[i]);
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case 'n':
            out->append('\n');
            break;
        case '\\':
            out->append('\\');
            break;
        case '0': {
            int value = 0;
            // Takes at most three digits after the 0: \0101 gives 65, the letter A, and a bare \0
            // gives a zero byte.
            for (int digits = 0; digits < 3 && i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7'; ++digits)
                value = value * 8 + (in[++i] - '0');
            out->append(char(value));
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Stops at the first failure and leaves what was made so far in place. error may be null.
bool PcRootLayout::apply(const QString& root, bool withBoard, QString* error) const
{
    const auto fail = [error](const QString& what) {
        if (error)
            *error = what;
        return false;
    };
    if (!isValid())
        return fail(m_error);
    const QString bin = root + QStringLiteral("/platform-bin/");
    QDir dir;
    if (!dir.mkpath(bin))
        return fail(QStringLiteral("cannot make ") + bin);
    for (const Entry& e : m_entries) {
        if (e.board && !withBoard)
            continue;
        const bool inBin = e.kind == QLatin1String("stub") || e.kind == QLatin1String("tool");
        // Joined without a separator: stub and tool paths are names inside bin, which ends in a
        // slash, while other paths must start with one.
        const QString target = inBin ? bin + e.path : root + e.path;
        if (e.kind == QLatin1String("dir")) {
            if (!dir.mkpath(target))
                return fail(QStringLiteral("cannot make ") + target);
            continue;
        }
        if (e.kind == QLatin1String("tool")) {
            // As ln -sf: the link follows the host's program of that name.
            const QString real = QStandardPaths::findExecutable(e.path);
            // A program the host lacks is skipped without an error.
            if (!real.isEmpty()) {
                // QFile::link() does not replace an existing file, so the old link has to go
                // first.
                QFile::remove(target);
                if (!QFile::link(real, target))
                    return fail(QStringLiteral("cannot link ") + target);
            }
            continue;
        }
        // exists() follows links and is false for a dangling one, hence the second check.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (!dir.mkpath(QFileInfo(target).path()))
            return fail(QStringLiteral("cannot make the folder of ") + target);
        bool ok = true;
        if (e.kind == QLatin1String("stub")) {
            ok = writeFile(target, m_stub, everyoneRuns);
        } else if (e.kind == QLatin1String("file")) {
            ok = writeFile(target, e.text);
        } else if (e.kind == QLatin1String("secret")) {
            ok = writeFile(target, e.text, ownerReadWrite);
        } else if (e.kind == QLatin1String("image")) {
            QByteArray bytes(e.text.toInt(&ok), '\0');
            // Fills whole 32-bit words: of 10 bytes, 8 become random and the last 2 stay zero.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            ok = ok && writeFile(target, bytes);
        } else if (e.kind == QLatin1String("espimage")) {
            // For the text "1.2 1000" the file is a 13-byte header line, 1000 filler bytes and the
            // 32 raw bytes of a SHA-256 over both: 1045 bytes. A missing size reads as empty and
            // fails the conversion.
            const QList<QByteArray> fields = e.text.split(' ');
            const int bytes = fields.value(1).toInt(&ok);
            const QByteArray body = "ZYRFWVER:" + fields.value(0) + '\n' + QByteArray(bytes, 'E');
            ok = ok && writeFile(target, body + QCryptographicHash::hash(body, QCryptographicHash::Sha256));
        } else if (e.kind == QLatin1String("sparse")) {
            const qint64 size = e.text.toLongLong(&ok);
            QFile f(target);
            // Sets the length without writing data, so a large size need not take up that much
            // disk.
            ok = ok && f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.resize(size);
        } else if (e.kind == QLatin1String("fifo")) {
            ok = ::mkfifo(QFile::encodeName(target).constData(), 0666) == 0;
        }
        // Also reached when a size in the table is not a number, before any file is made.
        if (!ok)
            return fail(QStringLiteral("cannot write ") + target);
    }
    QFile log(bin + QStringLiteral("calls.log"));
    // Append creates the log when it is absent and keeps its lines when the layout is applied
    // again.
    if (!log.open(QIODevice::Append))
        return fail(QStringLiteral("cannot write ") + log.fileName());
    return true;
}
