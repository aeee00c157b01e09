#include "SwUpdateSecondRecord.h"

#include "AtomicFile.h"
#include "RootPath.h"
#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

namespace {

const QString MarkKey = QStringLiteral("StateFileMark");

} // namespace

// Another partition than /storage.
QString SwUpdateSecondRecord::path()
{
    return Runel::rootedPath(QStringLiteral("/config/SoftwareUpdateRecord.json"));
}

bool SwUpdateSecondRecord::write(const QByteArray& document)
{
    QJsonObject record = QJsonDocument::fromJson(document).object();
    // The state file as it was when it could not take the record: any write after that
    // outranks the record, whatever the clock says.
    record.insert(MarkKey, stateFileMark());
    const bool written = Runel::AtomicFile::write(path(), QJsonDocument(record).toJson(),
                                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        == Runel::AtomicFile::Result::Written;
    if (!written && !m_fault)
        qCCritical(lcSwUpdate) << "writeSwUpdateStateFile(): cannot write" << path()
                               << "as well, no software switch until a record lands";
    m_fault = !written;
    return written;
}

bool SwUpdateSecondRecord::read(QJsonObject* content) const
{
    return QFileInfo::exists(path()) && SwUpdateStateFile::read(path(), content) == SwUpdateStateFile::ReadStatus::Ok
        && !content->isEmpty();
}

void SwUpdateSecondRecord::remove()
{
    if (!QFileInfo::exists(path()))
        return;
    if (QFile::remove(path())) {
        m_stuck = false;
        qCInfo(lcSwUpdate) << "writeSwUpdateStateFile(): the state file takes the record again, removed" << path();
    } else if (!m_stuck) {
        m_stuck = true;
        qCCritical(lcSwUpdate) << "writeSwUpdateStateFile(): cannot remove" << path();
    }
}

bool SwUpdateSecondRecord::removeIfOutranked(const QJsonObject& record)
{
    const QString mark = record.value(MarkKey).toString();
    const QString statePath = Runel::rootedPath(QLatin1String(SwUpdateStateFile::Path));
    // Left by a build that kept no mark: the later modification wins.
    const bool outranked = mark.isEmpty() ? QFileInfo(statePath).lastModified() > QFileInfo(path()).lastModified()
                                          : !isSameContent(mark, stateFileMark());
    if (!outranked)
        return false;
    qCInfo(lcSwUpdate) << "readSwUpdateStateFile(): the state file was written after the record in" << path();
    remove();
    return true;
}

// Size and digest of the content: a touch, the same bytes written again or an identical
// copy renamed over the file change nothing the next start should follow.
QString SwUpdateSecondRecord::stateFileMark()
{
    QFile file(Runel::rootedPath(QLatin1String(SwUpdateStateFile::Path)));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("none");
    const QByteArray data = SwUpdateStateFile::readCapped(file);
    return QStringLiteral("%1 %2")
        .arg(data.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
}

// A mark of an earlier build also holds the modification time between size and digest.
bool SwUpdateSecondRecord::isSameContent(const QString& mark, const QString& now)
{
    const QStringList kept = mark.split(QLatin1Char(' '));
    const QStringList current = now.split(QLatin1Char(' '));
    return kept.first() == current.first() && kept.last() == current.last();
}
