#include "BufferedQueryWriter.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

BufferedQueryWriter::FaultHook g_faultHook = nullptr;

int fault(BufferedQueryWriter::FaultPoint point, const QString& path)
{
    return g_faultHook ? g_faultHook(point, path) : 0;
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Names the file a batch comes from: its first line. A file the writer starts begins with a
// random batch line; a file of an earlier version begins with a statement, often one without
// a time stamp (a counter increment), so its name goes into the key as well.
QString batchKey(const QString& path, const QString& bufferFile, const QByteArray& firstLine)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (path != bufferFile)
        hash.addData(QFileInfo(path).fileName().toUtf8() + '\n');
    hash.addData(firstLine);
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// What the database holds of a file is known by the bytes applied, not only by their count:
// a file of an earlier version that merely starts like an applied one is applied whole.
QString prefixDigest(const QByteArray& content, int end)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromRawData(content.constData(), end), QCryptographicHash::Sha1)
            .toHex()
            .left(16));
}

// Short digest of one line, enough to tell a line that was cut off or changed.
QString lineDigest(const QByteArray& content, int from, int to)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromRawData(content.constData() + from, to - from),
                                                        QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(8));
}

// Where the line starting at from ends (after its "\n"), or end.
int lineEnd(const QByteArray& content, int from, int end)
{
    const int nl = content.indexOf('\n', from);
    return nl < 0 || nl >= end ? end : nl + 1;
}

const QByteArray kHeaderPrefix = QByteArrayLiteral("-- SqlBuffer batch ");

// The header carries a check of its batch name, so a damaged header is never taken for a new
// batch and run again.
QByteArray headerCheck(const QByteArray& name)
{
    return QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(8);
}

bool isHex(const QByteArray& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return hex.match(QString::fromLatin1(text)).hasMatch();
}

enum class FileKind { Batch, Legacy, Damaged };

// A file this writer started, one of an earlier version (its first line a statement), or one
// whose header was damaged.
FileKind kindOf(const QByteArray& firstLine)
{
    if (firstLine.startsWith(kHeaderPrefix)) {
        const QByteArray rest = firstLine.mid(kHeaderPrefix.size());
        const QByteArray name = rest.left(16);
        if (name.size() == 16 && isHex(name)
            && (rest.size() == 16 // written before headers carried a check
                || (rest.size() == 25 && rest.at(16) == ' ' && rest.mid(17) == headerCheck(name))))
            return FileKind::Batch;
        return FileKind::Damaged;
    }
    if (!firstLine.isEmpty() && std::isalpha(static_cast<unsigned char>(firstLine.at(0)))
        && !firstLine.contains("SqlBuffer batch"))
        return FileKind::Legacy;
    return FileKind::Damaged;
}

// What the database notes of a batch: "key:end:digest[:start:digest:line digests]": the bytes
// applied, and of the last flush where it began and a digest of each line it applied.
struct AppliedRecord
{
    QString key;
    int end = -1;
    QString endDigest;
    int start = -1;
    QString startDigest;
    QStringList lines;

    static AppliedRecord parse(const QString& value)
    {
        const QStringList parts = value.split(QLatin1Char(':'));
        AppliedRecord r;
        bool ok = parts.size() >= 3;
        r.key = parts.value(0);
        r.end = parts.value(1).toInt(&ok);
        r.endDigest = parts.value(2);
        if (!ok)
            r.end = -1;
        if (parts.size() == 6) {
            r.start = parts.value(3).toInt(&ok);
            if (!ok)
                r.start = -1;
            r.startDigest = parts.value(4);
            r.lines = parts.value(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        return r;
    }

    static QString format(const QString& key, const QByteArray& content, int start, int end)
    {
        QStringList lines;
        for (int pos = start; pos < end; pos = lineEnd(content, pos, end))
            lines.append(lineDigest(content, pos, lineEnd(content, pos, end)));
        return QStringList{ key,
                            QString::number(end),
                            prefixDigest(content, end),
                            QString::number(start),
                            prefixDigest(content, start),
                            lines.join(QLatin1Char(',')) }
            .join(QLatin1Char(':'));
    }

    // Where the part of a batch file not applied yet begins (its complete lines end at end);
    // -1: the file differs from what was applied.
    int resumeOffset(const QByteArray& content, int end) const
    {
        if (this->end >= 0 && this->end <= content.size() && prefixDigest(content, this->end) == endDigest)
            return this->end;
        if (start < 0 || start > end || prefixDigest(content, start) != startDigest)
            return -1;
        return resumeFrom(content, start, 0, end);
    }

    // The same for a file whose first line (ending at headerEnd) was damaged since: the digests
    // that cover it cannot match, so the batch is known by the lines the last flush applied.
    // None of them in the file: nothing of it was applied, it runs from headerEnd.
    int resumeOffsetPastHeader(const QByteArray& content, int headerEnd, int end) const
    {
        if (start < 0 || start > end || lines.isEmpty())
            return headerEnd;
        const int from = qMax(start, headerEnd);
        const int first = start < headerEnd ? 1 : 0;
        if (first >= lines.size() || from >= end
            || lineDigest(content, from, lineEnd(content, from, end)) != lines.at(first))
            return headerEnd;
        return resumeFrom(content, from, first, end);
    }

    // Where the applied part ends in a file damaged since (bytes changed, zeroed, or a line
    // lost), found by the lines the last flush applied, so that the lines after it (appended
    // since) run and the applied ones never run twice; -1 when it cannot be told. Damage that
    // keeps the length keeps the end where it was; otherwise the end is where the most of the
    // applied lines, read backwards, are found again. whole: every applied line but one must be
    // found (a file whose name in the database no longer matches).
    int appliedEndAfterDamage(const QByteArray& content, int end, bool whole) const
    {
        if (lines.isEmpty())
            return -1;
        if (this->end > 0 && this->end <= end && content.at(this->end - 1) == '\n') {
            const int from = content.lastIndexOf('\n', this->end - 2) + 1;
            if (lineDigest(content, from, this->end) == lines.last())
                return this->end;
        }
        QVector<int> starts; // of each complete line
        for (int pos = 0; pos < end; pos = lineEnd(content, pos, end))
            starts.append(pos);
        starts.append(end);
        int best = -1;
        int bestFound = 0;
        for (int k = starts.size() - 1; k > 0; --k) {
            int found = 0;
            while (found < lines.size() && k - found > 0
                   && lineDigest(content, starts.at(k - found - 1), starts.at(k - found))
                       == lines.at(lines.size() - 1 - found))
                ++found;
            if (found > bestFound) {
                bestFound = found;
                best = starts.at(k);
            }
        }
        const int needed = whole ? qMax(1, int(lines.size()) - 1) : 1;
        return bestFound >= needed ? best : -1;
    }

    int resumeFrom(const QByteArray& content, int pos, int i, int end) const
    {
        while (pos < end && i < lines.size() && lineDigest(content, pos, lineEnd(content, pos, end)) == lines.at(i)) {
            pos = lineEnd(content, pos, end);
            ++i;
        }
        if (pos >= end || i >= lines.size())
            return pos; // what is left of the applied lines (a cut), and nothing else
        // Lines cut off and others appended in their place; a changed line instead leaves the
        // lines after it as they were.
        for (int next = lineEnd(content, pos, end), k = i + 1; next < end && k < lines.size();
             next = lineEnd(content, next, end), ++k) {
            if (lineDigest(content, next, lineEnd(content, next, end)) == lines.at(k))
                return -1;
        }
        return pos;
    }
};

// The records of a file of an earlier version: the file is one script (a text literal may hold
// line breaks), and statements that end on one line form one record. torn: the script ends in
// an unterminated statement, the rest of an append cut short.
QList<QStringList> legacyRecords(const QByteArray& content, int from, int end, bool& torn)
{
    const QString script = QString::fromUtf8(content.constData() + from, end - from);
    QVector<int> ends;
    const QStringList statements = SqliteInterface::splitSqlScript(script, &ends);
    QList<QStringList> records;
    int last = 0;
    torn = false;
    for (int i = 0; i < statements.size(); ++i) {
        if (ends.at(i) < 0) {
            torn = true;
            break;
        }
        if (records.isEmpty() || script.midRef(last, ends.at(i) - last).contains(QLatin1Char('\n')))
            records.append(QStringList());
        records.last().append(statements.at(i));
        last = ends.at(i);
    }
    return records;
}

// The statements of one record line; nearly every line holds exactly one.
QStringList statementsOf(const QString& line)
{
    if (line.indexOf(QLatin1Char(';')) == line.size() - 1)
        return { line };
    return SqliteInterface::splitSqlScript(line);
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// 0 or the errno of the failure.
int writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

bool readAll(int fd, qint64 size, QByteArray& out)
{
    out.resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

BufferedQueryWriter::BufferedQueryWriter()
    : QObject(nullptr)
{
    m_flushTimer.setSingleShot(false);
}

BufferedQueryWriter::~BufferedQueryWriter()
{
    // Nothing is flushed at exit; what only memory holds gets one more try at the file.
    if (m_held.isEmpty() || writeHeldToFile())
        return;
    qCCritical(lcDb).noquote() << "BufferedQueryWriter: dropped" << m_held.size()
                               << "records at exit, neither buffer file nor database took them";
}

void BufferedQueryWriter::setFaultHook(FaultHook hook)
{
    g_faultHook = hook;
}

void BufferedQueryWriter::create(const QString& bufferFile, SqliteInterface* pOwner, int nFlushPeriodSecs,
                                 int nFirstFlushMs)
{
    m_bufferFile = bufferFile;
    m_pOwner = pOwner;
    m_flushPeriodSecs = nFlushPeriodSecs;
    connect(&m_flushTimer, &QTimer::timeout, this, &BufferedQueryWriter::processTimeoutFlush, Qt::UniqueConnection);
    m_flushTimer.setInterval(nFlushPeriodSecs * 1000);
    m_flushTimer.start();
    if (nFirstFlushMs >= 0)
        QTimer::singleShot(nFirstFlushMs, Qt::CoarseTimer, this, &BufferedQueryWriter::processTimeoutFlush);
}

QString BufferedQueryWriter::flushingFile() const
{
    return m_bufferFile.isEmpty() ? QString() : m_bufferFile + QStringLiteral(".flushing");
}

QString BufferedQueryWriter::sqlLiteral(const QVariant& value, bool* ok)
{
    if (ok)
        *ok = true;
    switch (int(value.type())) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QStringLiteral("NULL");
        return QString::number(d, 'g', 6);
    }
    case QMetaType::QString: {
        // Line breaks are written as char() terms so that every statement stays on one line
        // of the buffer file and a torn last line can never be mistaken for a whole one. A NUL
        // is left out: SQLite would end the statement there, and its tools a text.
        const QString text = value.toString();
        QString out = QStringLiteral("'");
        for (const QChar c : text) {
            if (c == QLatin1Char('\'')) {
                out += QStringLiteral("''");
            } else if (c == QLatin1Char('\n')) {
                out += QStringLiteral("'||char(10)||'");
            } else if (c == QLatin1Char('\r')) {
                out += QStringLiteral("'||char(13)||'");
            } else if (c == QChar(0)) {
                continue;
            } else {
                out += c;
            }
        }
        out += QLatin1Char('\'');
        return out;
    }
    default:
        if (ok)
            *ok = false;
        return QString();
    }
}

void BufferedQueryWriter::prepareQuery(const QString& strTemplate)
{
    m_statement.clear();
    m_statement.append({ strTemplate, false });
}

void BufferedQueryWriter::bindValue(const QString& strPlaceholder, const QVariant& value)
{
    bool ok = false;
    const QString literal = sqlLiteral(value, &ok);
    if (!ok) {
        qCCritical(lcDb) << "BufferedQueryWriter::bindValue() unsupported value type" << value.userType();
        return;
    }
    if (strPlaceholder.isEmpty())
        return;
    // Only template text is searched: a literal bound earlier is never looked into.
    QVector<Segment> result;
    for (const Segment& seg : qAsConst(m_statement)) {
        if (seg.literal) {
            result.append(seg);
            continue;
        }
        int from = 0;
        int searchFrom = 0;
        int pos;
        while ((pos = seg.text.indexOf(strPlaceholder, searchFrom)) >= 0) {
            const int end = pos + strPlaceholder.size();
            if (end < seg.text.size() && isIdentifierChar(seg.text.at(end))) {
                searchFrom = pos + 1; // a longer placeholder that merely starts alike
                continue;
            }
            result.append({ seg.text.mid(from, pos - from), false });
            result.append({ literal, true });
            from = searchFrom = end;
        }
        result.append({ seg.text.mid(from), false });
    }
    m_statement = result;
}

QString BufferedQueryWriter::boundQuery() const
{
    static const QRegularExpression unbound(QStringLiteral(":[A-Za-z_]"));
    QString sql;
    for (const Segment& seg : qAsConst(m_statement)) {
        if (!seg.literal && seg.text.contains(unbound)) {
            qCCritical(lcDb) << "BufferedQueryWriter::addQuery() statement has an unbound placeholder";
            return QString();
        }
        sql += seg.text;
    }
    return sql;
}

bool BufferedQueryWriter::addQuery()
{
    const QString sql = boundQuery();
    return !sql.isEmpty() && addSql(sql);
}

bool BufferedQueryWriter::addSql(const QString& strSql)
{
    return addRecord({ strSql });
}

bool BufferedQueryWriter::addRecord(const QStringList& statements)
{
    QString line;
    for (const QString& statement : statements) {
        const QString sql = statement.trimmed();
        if (sql.isEmpty())
            continue;
        if (sql.contains(QLatin1Char('\n')) || sql.contains(QLatin1Char('\r'))) {
            qCCritical(lcDb) << "BufferedQueryWriter::addSql() statement spans lines, not buffered";
            return false;
        }
        if (!line.isEmpty())
            line += line.endsWith(QLatin1Char(';')) ? QStringLiteral(" ") : QStringLiteral("; ");
        line += sql;
    }
    if (line.isEmpty())
        return false;

    // Behind what waits already, so the records keep their order.
    m_held.append(line);
    if (writeHeldToFile()) {
        m_bufferFailing = false;
        return true;
    }
    noteBufferFailure();
    if (m_flushing) {
        // Called while a flush waits for the database: that flush takes it.
        m_flushAgain = true;
        return true;
    }
    // The buffer cannot take it (full, read-only, missing): to the database at once, after what
    // the file holds, rather than in memory where a cut would lose it.
    flushRounds();
    if (!m_held.isEmpty()) {
        qCCritical(lcDb) << "BufferedQueryWriter::addSql() neither buffer file nor database takes records,"
                         << m_held.size() << "held in memory until the next flush";
        m_failureToReport = true;
        if (m_held.size() > m_maxHeld) {
            const int dropped = m_held.size() - m_maxHeld;
            m_held.erase(m_held.begin(), m_held.begin() + dropped);
            qCCritical(lcDb) << "BufferedQueryWriter::addSql() SQL buffer full," << dropped << "oldest records dropped";
            emit recordsLost(dropped);
        }
    }
    reportFailure();
    return true;
}

bool BufferedQueryWriter::writeHeldToFile()
{
    while (!m_held.isEmpty()) {
        if (!appendLine(m_held.first()))
            return false;
        m_held.removeFirst();
    }
    return true;
}

bool BufferedQueryWriter::appendLine(const QString& line)
{
    int err = m_bufferFile.isEmpty() ? ENOENT : fault(AppendOpen, m_bufferFile);
    int fd = -1;
    if (err == 0) {
        fd = ::open(QFile::encodeName(m_bufferFile).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            err = errno;
    }
    if (fd < 0) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::addSql() cannot append SQL to buffer file" << m_bufferFile
                                   << errorText(err);
        return false;
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') {
        // The rest of an append cut short (a power cut): cut off, so a record is only ever
        // applied whole and the new one starts on a line of its own.
        QByteArray content;
        const int keep = readAll(fd, size, content) ? content.lastIndexOf('\n') + 1 : -1;
        err = keep < 0 ? EIO : fault(AppendRepair, m_bufferFile);
        if (err == 0 && ::ftruncate(fd, keep) != 0)
            err = errno;
        if (err != 0) {
            ::close(fd);
            qCCritical(lcDb).noquote() << "BufferedQueryWriter::addSql() cannot cut off a torn line of buffer file"
                                       << m_bufferFile << errorText(err);
            return false;
        }
        qCWarning(lcDb) << "BufferedQueryWriter::addSql() cut off a torn line of" << size - keep << "bytes";
        size = keep;
    }
    QByteArray data;
    if (size == 0) {
        // A new batch: the random first line names it in the database.
        const QByteArray name
            = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
        data = kHeaderPrefix + name + ' ' + headerCheck(name) + '\n';
    }
    data += line.toUtf8();
    data += '\n';
    // The whole record in one write() (repeated only after a short write). A failed write
    // (disc full) is cut off again, so the file never ends in half a record we gave up on.
    err = fault(AppendWrite, m_bufferFile);
    if (err == 0)
        err = writeAll(fd, data);
    if (err != 0) {
        if (size >= 0 && (fault(AppendCutBack, m_bufferFile) != 0 || ::ftruncate(fd, size) != 0))
            qCWarning(lcDb) << "BufferedQueryWriter::addSql() cannot cut off a failed append";
        ::close(fd);
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::addSql() cannot append SQL to buffer file" << m_bufferFile
                                   << errorText(err);
        return false;
    }
    fault(AppendWritten, m_bufferFile);
    ::close(fd);
    return true;
}

bool BufferedQueryWriter::runHeldRecords()
{
    if (m_held.isEmpty())
        return true;
    // Records added while this waits for the database stay for the next round.
    SqliteInterface::SqliteDatabase scope(m_pOwner);
    const int count = m_held.size();
    QList<QStringList> records;
    for (int i = 0; i < count; ++i)
        records.append(statementsOf(m_held.at(i)));
    QSqlDatabase& db = scope.database();
    int failed = 0;
    QSqlError error;
    bool ok = scope.isOpen() && db.transaction();
    if (!ok) {
        error = db.lastError();
    } else if (!runRecords(db, records, failed, error) || !db.commit()) {
        if (!error.isValid())
            error = db.lastError();
        db.rollback();
        ok = false;
    }
    if (!ok) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot write" << count << "records to the database"
                                   << error.text();
        m_databaseDamaged = m_databaseDamaged || SqliteInterface::isDamagedDatabaseError(error);
        return false;
    }
    qCInfo(lcDb) << "BufferedQueryWriter::flush() wrote" << count << "records straight to the database";
    m_held.erase(m_held.begin(), m_held.begin() + count);
    return failed == 0;
}

void BufferedQueryWriter::noteBufferFailure()
{
    if (!m_bufferFailing)
        m_failureToReport = true;
    m_bufferFailing = true;
}

void BufferedQueryWriter::reportFailure()
{
    // The report writes an audit event, which comes back here: reported once.
    if (!m_failureToReport || m_reporting)
        return;
    m_failureToReport = false;
    m_reporting = true;
    emit bufferFailed();
    m_reporting = false;
}

bool BufferedQueryWriter::flush()
{
    if (m_flushing) {
        // Requested while a flush waits for the database: the running flush takes another round.
        m_flushAgain = true;
        qCDebug(lcDb) << "BufferedQueryWriter::flush() merged into the running flush";
        return false;
    }
    const bool ok = flushRounds();
    reportFailure();
    return ok;
}

bool BufferedQueryWriter::flushRounds()
{
    bool ok = true;
    do {
        m_flushAgain = false;
        ok = flushOnce();
    } while (ok && m_flushAgain);
    return ok;
}

bool BufferedQueryWriter::flushOnce()
{
    if (m_bufferFile.isEmpty() || !m_pOwner)
        return false;
    // The quick check's verdict comes first, and a database that cannot be used now leaves
    // every record in the buffer.
    if (!m_pOwner->databaseReady()) {
        qCInfo(lcDb) << "BufferedQueryWriter::flush() database not ready, records kept in the buffer";
        return false;
    }
    m_flushing = true;
    m_databaseDamaged = false;
    bool ok = applyFiles();
    // A database that SQLite reports as damaged takes nothing more: made anew, it takes the
    // records that are still waiting, and nothing of them is lost.
    if (!ok && m_databaseDamaged && m_pOwner->replaceDamagedDatabase())
        ok = applyFiles();
    m_flushing = false;
    return ok;
}

bool BufferedQueryWriter::applyFiles()
{
    bool ok = true;
    // Left by an earlier version, older than the buffer file. Until it is gone the buffer file
    // waits, so the database never needs to remember more than one batch.
    const QString legacy = flushingFile();
    if (QFileInfo::exists(legacy)) {
        const BatchResult batch = applyBufferFile(legacy);
        m_databaseDamaged = m_databaseDamaged || batch.damagedDatabase;
        ok = !batch.rejected && batch.applied && removeFile(legacy) && batch.failed == 0;
    }
    if (QFileInfo::exists(legacy)) {
        ok = false;
    } else if (QFileInfo::exists(m_bufferFile)) {
        const BatchResult batch = applyBufferFile(m_bufferFile);
        m_databaseDamaged = m_databaseDamaged || batch.damagedDatabase;
        if (batch.rejected) {
            ok = false;
        } else if (!batch.applied) {
            ok = false; // the file keeps all of it for the next flush
        } else {
            ok = ok && batch.failed == 0;
            if (QFileInfo(m_bufferFile).size() != batch.readSize)
                m_flushAgain = true; // appended while the flush waited for the database
            else if (!removeFile(m_bufferFile))
                ok = false;
        }
    }
    // Records that could not be buffered are newer than the file and go straight in.
    return runHeldRecords() && ok;
}

BufferedQueryWriter::BatchResult BufferedQueryWriter::applyBufferFile(const QString& path)
{
    BatchResult result;
    SqliteInterface::SqliteDatabase scope(m_pOwner);
    if (!scope.isOpen()) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot flush SQL buffer file" << path;
        return result;
    }
    // Read only now: appends made while the scope waited for the database are part of it.
    QByteArray content;
    QFile file(path);
    const int err = fault(FlushRead, path);
    if (err != 0 || !file.open(QIODevice::ReadOnly)) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot flush SQL buffer file" << path
                                   << (err != 0 ? errorText(err) : file.errorString());
        return result;
    }
    content = file.readAll();
    file.close();
    result.readSize = content.size();
    const int end = content.lastIndexOf('\n') + 1; // complete lines only
    if (end < content.size())
        qCWarning(lcDb) << "BufferedQueryWriter::flush() skipped a torn last line of" << content.size() - end
                        << "bytes";
    if (end == 0) {
        result.applied = true;
        return result;
    }
    const int headerEnd = content.indexOf('\n') + 1;
    const QByteArray firstLine = content.left(headerEnd - 1);
    const FileKind kind = kindOf(firstLine);
    // The first line only names the batch: damage there costs no record.
    if (kind == FileKind::Damaged)
        qCWarning(lcDb).noquote() << "BufferedQueryWriter::flush() first line of SQL buffer file" << path
                                  << "is damaged, its records are run";
    const QString key = batchKey(path, m_bufferFile, firstLine);

    QSqlDatabase& db = scope.database();
    const auto giveUp = [&](const QSqlError& error) {
        db.rollback();
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot flush SQL buffer file" << path
                                   << error.text();
        result.damagedDatabase = SqliteInterface::isDamagedDatabaseError(error);
        return result;
    };
    if (!db.transaction())
        return giveUp(db.lastError());
    QSqlQuery query(db);
    // How far the database holds this file already (a cut after the commit, or a file that
    // could not be removed).
    int from = kind == FileKind::Damaged ? headerEnd : 0;
    if (!query.exec(QStringLiteral("select value from settings where key='%1';").arg(QLatin1String(kBatchSettingsKey))))
        return giveUp(query.lastError());
    if (query.next()) {
        const AppliedRecord done = AppliedRecord::parse(query.value(0).toString());
        if (kind == FileKind::Damaged && done.key != key) {
            from = done.appliedEndAfterDamage(content, end, true);
            if (from < 0)
                from = done.resumeOffsetPastHeader(content, headerEnd, end);
        } else if (done.key == key) {
            if (kind != FileKind::Legacy) {
                from = done.resumeOffset(content, end);
                if (from < 0)
                    from = done.appliedEndAfterDamage(content, end, false);
            } else if (done.end >= 0 && done.end <= content.size()
                       && prefixDigest(content, done.end) == done.endDigest) {
                // An earlier version names its files by their first line only: a file that
                // differs is another file of it, run whole.
                from = done.end;
            }
        } else if (kind == FileKind::Legacy) {
            // A batch whose first line was lost reads like a file of an earlier version.
            from = qMax(0, done.appliedEndAfterDamage(content, end, true));
        }
    }
    query.finish();
    if (from < 0) {
        db.rollback();
        rejectFile(path, QStringLiteral("it differs from what the database applied of it"));
        result.rejected = true;
        return result;
    }
    if (from >= end) {
        db.rollback();
        result.applied = true;
        return result;
    }

    QList<QStringList> records;
    int torn = 0;
    if (kind == FileKind::Legacy) {
        bool tornRest = false;
        records = legacyRecords(content, from, end, tornRest);
        if (tornRest) {
            qCWarning(lcDb) << "BufferedQueryWriter::flush() skipped a torn statement at the end";
            ++torn;
        }
    } else {
        for (int pos = from; pos < end;) {
            const int next = lineEnd(content, pos, end);
            const QString line = QString::fromUtf8(content.constData() + pos, next - pos).trimmed();
            pos = next;
            if (line.isEmpty() || line.startsWith(QLatin1String("--")))
                continue;
            // Every record ends in ";": anything else is the torn rest of an append of an earlier version.
            if (!line.endsWith(QLatin1Char(';'))) {
                qCWarning(lcDb) << "BufferedQueryWriter::flush() skipped a torn line of" << line.size() << "characters";
                ++torn;
                continue;
            }
            records.append(statementsOf(line));
        }
    }
    QSqlError error;
    if (!runRecords(db, records, result.failed, error))
        return giveUp(error);
    query.prepare(QStringLiteral("insert or replace into settings ( key, value ) values ( '%1', :value );")
                      .arg(QLatin1String(kBatchSettingsKey)));
    query.bindValue(QStringLiteral(":value"), AppliedRecord::format(key, content, from, end));
    if (!query.exec())
        return giveUp(query.lastError());
    query.finish();
    // What the commit counts as applied must outlive a power cut, or a restart runs it again.
    int commitErr = fault(FlushSync, path);
    if (commitErr == 0)
        commitErr = syncFile(path);
    if (commitErr == 0)
        commitErr = fault(FlushCommit, path);
    if (commitErr != 0)
        return giveUp(QSqlError(QString(), errorText(commitErr)));
    if (!db.commit())
        return giveUp(db.lastError());
    fault(FlushCommitted, path);

    result.applied = true;
    result.failed += torn;
    if (result.failed > 0) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() flush SQL buffer file" << path << "with"
                                   << result.failed << "failed statements skipped";
    } else {
        qCInfo(lcDb).noquote() << "BufferedQueryWriter::flush() flush SQL buffer file" << path;
    }
    return result;
}

bool BufferedQueryWriter::runRecords(QSqlDatabase& db, const QList<QStringList>& records, int& failed, QSqlError& error)
{
    QSqlQuery query(db);
    const auto run = [&](const QString& sql) {
        const bool ok = query.exec(sql);
        if (!ok)
            error = query.lastError();
        query.finish();
        return ok;
    };
    for (const QStringList& record : records) {
        // One record, all or nothing: a grind never counts without its row, or the other way.
        if (!run(QStringLiteral("savepoint record;")))
            return false;
        for (const QString& statement : record) {
            if (query.exec(statement)) {
                query.finish();
                continue;
            }
            const QSqlError sqlError = query.lastError();
            query.finish();
            // The transaction may be gone: nothing of this batch counts as applied.
            if (!SqliteInterface::isStatementLevelError(sqlError)) {
                error = sqlError;
                return false;
            }
            qCWarning(lcDb).noquote() << "BufferedQueryWriter::flush() skipped record," << sqlError.text() << "in"
                                      << record.join(QLatin1Char(' '));
            ++failed;
            if (!run(QStringLiteral("rollback to record;")))
                return false;
            break;
        }
        if (!run(QStringLiteral("release record;")))
            return false;
    }
    return true;
}

int BufferedQueryWriter::syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

void BufferedQueryWriter::rejectFile(const QString& path, const QString& why)
{
    // Kept for diagnosis, never run: it cannot be told which of its lines the database holds.
    const QString aside = path + QStringLiteral(".rejected");
    const bool moved = ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
    qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() SQL buffer file" << path << "not run," << why
                               << "- kept as" << (moved ? aside : path);
    m_failureToReport = true;
}

bool BufferedQueryWriter::removeFile(const QString& path)
{
    int err = fault(FlushRemove, path);
    if (err == 0 && ::unlink(QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err == 0 || err == ENOENT)
        return true;
    // Applied already; the database knows how far, so nothing of it runs twice.
    qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot remove SQL buffer file" << path
                               << errorText(err);
    noteBufferFailure();
    return false;
}

void BufferedQueryWriter::processTimeoutFlush()
{
    flush();
}
