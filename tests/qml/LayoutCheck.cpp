/*
 * Lets QML tests call the layout check and the wait for a settled scene, and hands them the
 * notification table as a list of maps. It keeps no state between calls.
 */
#include "LayoutCheck.h"

#include "LayoutFindings.h"
#include "SceneSettle.h"
#include "ZyrSqliteTypes.h"

#include <QQuickItem>

#include <algorithm>

QStringList LayoutCheck::findings(QQuickItem* root, const QString& screen) const
{
    return layoutFindings(root, screen);
}

QStringList LayoutCheck::settle(QQuickItem* item, const QString& path) const
{
    QImage picture;
    QStringList why;
    // The order matters: the picture is saved only after it was taken and only when a path is
    // given. If taking it fails, the reasons are already in the list.
    if (SettledPicture(item, !path.isEmpty()).take(&picture, &why) && !path.isEmpty() && !picture.save(path))
        why << QStringLiteral("cannot write ") + path;
    return why;
}

QStringList LayoutCheck::unsettled(QQuickItem* item) const
{
    // The item must not be null, as its window is asked for here.
    return unsettledParts(item->window());
}

QStringList LayoutCheck::rawFindings(QQuickItem* root, const QString& screen) const
{
    // A null root gives a single line saying so.
    return rawLayoutFindings(root, screen);
}

QVariantList LayoutCheck::notificationTable() const
{
    QList<const ZyrSqliteTypes::SqliteNotificationDefinition*> rows;
    // Type numbers without a definition are skipped.
    for (int type = 1; type < ZyrSqliteTypes::SqliteNotificationType_LAST; ++type) {
        if (const auto* row = ZyrSqliteTypes::notificationDefinition(type))
            rows << row;
    }
    // The short text does not count: 40 + 100 characters come before 120 + 10.
    const auto length = [](const ZyrSqliteTypes::SqliteNotificationDefinition* row) {
        return row->description.size() + row->longInfo.size();
    };
    // Rows of equal length stay in type order, so the list is the same on each run.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto* a, const auto* b) { return length(a) > length(b); });
    QVariantList out;
    for (const auto* row : qAsConst(rows)) {
        out << QVariantMap{ { QStringLiteral("typeId"), row->id },
                            { QStringLiteral("name"), row->name },
                            { QStringLiteral("classId"), row->classId },
                            { QStringLiteral("recoverable"),
                              (row->flags & ZyrSqliteTypes::NotificationFlag_RECOVERABLE) != 0 },
                            { QStringLiteral("shortText"), row->shortInfo },
                            { QStringLiteral("longText"), row->longInfo },
                            { QStringLiteral("description"), row->description } };
    }
    return out;
}
