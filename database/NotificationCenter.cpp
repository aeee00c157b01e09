/*
 * Keeps the list of raised notifications that QML shows, and mirrors raising and removing them to
 * the database. A Notification copies its texts, class and flags from the definition of its type;
 * the center inserts it by class and then derives two pointers from the list: the popup to show
 * and the first entry not yet acknowledged. The user's buttons change the Notification first,
 * which then calls back into the center to refresh those pointers, emit the signals and perhaps
 * remove the type. Fault reports enter through the process...() slots and updateCondition(), which
 * keeps a lasting fault from being listed twice. Nothing is listed before create() has run.
 */
#include "NotificationCenter.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"
#include "StoreChanged.h"

#include <QMetaEnum>

namespace {

QString typeName(int type)
{
    // valueToKey() returns null for a value outside the enum; the log then shows the plain number.
    const char* key = QMetaEnum::fromType<ZyrSqliteTypes::SqliteNotificationType>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(type);
}

struct ClassImages
{
    const char* image;
    const char* modeIndicator;
    const char* menu;
    const char* listEntry;
};

const ClassImages* imagesOfClass(int classId)
{
    static const ClassImages info{ "qrc:/Icons/Notification-72px.png", "qrc:/Icons/Notification-16px.png",
                                   "qrc:/Icons/Notification-56px+Border.png", "qrc:/Icons/Notification-56px.png" };
    static const ClassImages warning{ "qrc:/Icons/Warning-72px.png", "qrc:/Icons/Warning-16px.png",
                                      "qrc:/Icons/Warning-56px+Border.png", "qrc:/Icons/Warning-56px.png" };
    static const ClassImages error{ "qrc:/Icons/Error-72px.png", "qrc:/Icons/Error-16px.png",
                                    "qrc:/Icons/Error-56px+Border.png", "qrc:/Icons/Error-56px.png" };
    switch (classId) {
    case ZyrSqliteTypes::Info:
        return &info;
    case ZyrSqliteTypes::Warning:
        return &warning;
    case ZyrSqliteTypes::Error:
        return &error;
    // A class without images gives null, which the image getters turn into an empty string.
    default:
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Notification

Notification::Notification(NotificationCenter* pCenter, ZyrSqliteTypes::SqliteNotificationType type)
    : QObject(nullptr)
    , m_pCenter(pCenter)
    , m_typeId(type)
    , m_createdAt(QDateTime::currentDateTime())
{
    qCInfo(lcDb).noquote() << "Notification::Notification: create ID" << typeName(type);
    if (const auto* def = ZyrSqliteTypes::notificationDefinition(type)) {
        m_classId = def->classId;
        m_description = def->description;
        m_shortText = def->shortInfo;
        m_longText = def->longInfo;
        m_flags = def->flags;
    } else {
        qCCritical(lcDb).noquote() << "Notification created with unknown ID " + QString::number(int(type));
        // Inactive from the start, so refreshActiveNotification() does not choose it as the popup.
        m_active = false;
    }
    // Has to follow the copying of the flags: the cancel label depends on RECOVERABLE.
    updateLabels();
}

bool Notification::hasFlag(ZyrSqliteTypes::NotificationFlag flag) const
{
    // Every bit of the flag must be set, not just one of them: with m_flags 5, flag 4 gives 4 == 4
    // and is true, while flag 6 gives 4 == 6 and is false.
    return (m_flags & int(flag)) == int(flag);
}

QString Notification::image() const
{
    const auto* images = imagesOfClass(m_classId);
    return images ? QString::fromLatin1(images->image) : QString();
}

QString Notification::modeIndicatorImage() const
{
    const auto* images = imagesOfClass(m_classId);
    return images ? QString::fromLatin1(images->modeIndicator) : QString();
}

QString Notification::menuImage() const
{
    const auto* images = imagesOfClass(m_classId);
    return images ? QString::fromLatin1(images->menu) : QString();
}

QString Notification::listEntryImage() const
{
    const auto* images = imagesOfClass(m_classId);
    return images ? QString::fromLatin1(images->listEntry) : QString();
}

QString Notification::timestamp() const
{
    return m_createdAt.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

void Notification::setCancelLabel(const QString& label)
{
    Runel::storeChanged(this, m_cancelLabel, label, &Notification::cancelLabelChanged);
}

void Notification::setConfirmLabel(const QString& label)
{
    Runel::storeChanged(this, m_confirmLabel, label, &Notification::confirmLabelChanged);
}

// Also called when the notification becomes the active popup, so labels set from outside before
// that moment are replaced by these defaults.
void Notification::updateLabels()
{
    setConfirmLabel(QStringLiteral("Acknowledge"));
    setCancelLabel(hasFlag(ZyrSqliteTypes::NotificationFlag_RECOVERABLE) ? QStringLiteral("Try Recover")
                                                                         : QStringLiteral("Cancel"));
}

void Notification::activateAcknowledge()
{
    // Both states are set before the first signal, so a slot connected directly to any of the
    // three already sees the final state.
    m_acknowledged = true;
    m_active = false;
    emit activeChanged();
    emit acknowledgeActivated();
    emit acknowledgedChanged();
    // Last step, because the center may take this notification off the list and schedule its
    // deletion.
    if (m_pCenter)
        m_pCenter->processAcknowledged(this);
}

void Notification::activateCancel()
{
    // For a recoverable notification this button reads "Try Recover" and counts as an
    // acknowledgement. Otherwise the popup is only closed: m_acknowledged stays as it was, so the
    // entry can still be the one reported as not acknowledged.
    if (hasFlag(ZyrSqliteTypes::NotificationFlag_RECOVERABLE)) {
        m_acknowledged = true;
        m_active = false;
        emit activeChanged();
        emit acknowledgeActivated();
        emit acknowledgedChanged();
    } else {
        m_active = false;
        emit activeChanged();
        emit cancelActivated();
    }
    if (m_pCenter)
        m_pCenter->processCancelled(this);
}

// ---------------------------------------------------------------------------------------------
// NotificationCenter

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent)
{
}

NotificationCenter::~NotificationCenter()
{
    // The members are emptied before the signals go out, so whoever reads the center in response
    // finds no entries. The objects themselves are released only afterwards, and through the event
    // loop, since a receiver may still hold one.
    const QList<Notification*> former = m_list;
    m_list.clear();
    m_pActiveNotification = nullptr;
    m_pNotAcknowledgedNotification = nullptr;
    emit notificationListChanged();
    emit anyActiveChanged();
    emit anyNotAcknowledgedChanged();
    for (Notification* n : former)
        n->deleteLater();
}

void NotificationCenter::create(SqliteInterface* pSqliteInterface, AgsaSources agsaSources)
{
    m_pSqliteInterface = pSqliteInterface;
    m_agsaSources = std::move(agsaSources);
    // Opens the center: until this is set, addNotification() refuses entries and nothing is passed
    // to the database. The interface itself may be null, in which case notifications are listed
    // but not stored.
    m_created = true;
}

void NotificationCenter::setSqliteInterface(SqliteInterface* pSqliteInterface)
{
    m_pSqliteInterface = pSqliteInterface;
}

void NotificationCenter::setAgsaSources(AgsaSources agsaSources)
{
    m_agsaSources = std::move(agsaSources);
}

void NotificationCenter::raiseNotification(ZyrSqliteTypes::SqliteNotificationType type)
{
    auto notification = std::make_unique<Notification>(this, type);
    // Read now because the notification is moved away below and may not be touched after that.
    const bool noDbLog = notification->hasFlag(ZyrSqliteTypes::NotificationFlag_NO_DB_LOG);
    // Suppressing affects only the list and the popup; the database record below is still written.
    // When adding fails, on the other hand, the method returns without a record.
    if (m_suppressNotifications) {
        qCDebug(lcDb).noquote() << "NotificationCenter::raiseNotification()" << typeName(type) << "was suppressed";
    } else if (!addNotification(std::move(notification))) {
        return;
    }
    if (!noDbLog && m_created && m_pSqliteInterface)
        m_pSqliteInterface->raiseNotification(type, QString());
}

bool NotificationCenter::addNotification(std::unique_ptr<Notification> notification)
{
    if (!notification) {
        qCCritical(lcDb) << "NotificationCenter::addNotification() nullptr given";
        return false;
    }
    if (!m_created) {
        qCCritical(lcDb) << "NotificationCenter::addNotification() fatal, center not created";
        return false;
    }
    int index = 0;
    // Highest class id first, and ahead of older entries of the same class, because the loop stops
    // at an equal id. With classes 3, 2, 2, 1 listed, a new 2 skips the 3 and goes in at index 1.
    // Both refresh methods and dropOldestBeyondLimit() rely on this order.
    while (index < m_list.size() && m_list.at(index)->classId() > notification->classId())
        ++index;
    const int type = notification->typeId();
    m_list.insert(index, notification.release());
    // Done before the signal, so the views are told once, with the limit already applied.
    dropOldestBeyondLimit(type);
    emit notificationListChanged();
    refreshActiveNotification();
    refreshNotAcknowledgedNotification();
    return true;
}

void NotificationCenter::dropOldestBeyondLimit(int type)
{
    // Entries of one type share a class, so the list holds them newest first.
    int kept = 0;
    for (int i = 0; i < m_list.size();) {
        Notification* n = m_list.at(i);
        // The counter moves only for entries of the given type. With a limit of 2 and such entries
        // at indexes 0, 3 and 5, the first two are kept and the one at 5 goes. After a removal i
        // stays, since the next entry has moved into its place.
        if (n->typeId() != type || ++kept <= MaxListedPerType) {
            ++i;
            continue;
        }
        qCInfo(lcDb).noquote() << "NotificationCenter::addNotification() drops the oldest entry of" << typeName(type)
                               << "from" << n->timestamp();
        m_list.removeAt(i);
        // Deferred deletion keeps the object valid while the active or not-acknowledged pointer
        // may still name it; addNotification() refreshes both right after this.
        n->deleteLater();
    }
}

// Removes all entries of the type, not just one, whether acknowledged or not.
void NotificationCenter::removeNotification(ZyrSqliteTypes::SqliteNotificationType type)
{
    bool removed = false;
    // Backwards, so that a removal does not shift the entries still to be visited.
    for (int i = m_list.size() - 1; i >= 0; --i) {
        Notification* n = m_list.at(i);
        if (n->typeId() != type)
            continue;
        qCInfo(lcDb).noquote() << "NotificationCenter::removeNotification()" << typeName(type);
        m_list.removeAt(i);
        emit notificationListChanged();
        n->deleteLater();
        removed = true;
    }
    refreshActiveNotification();
    refreshNotAcknowledgedNotification();
    // Told once per call however many entries went, and not at all when none was listed.
    // updateCondition() comes here on each report of a healthy state, and those must not cause
    // database writes.
    if (removed && m_created && m_pSqliteInterface)
        m_pSqliteInterface->removeNotification(type, QString());
}

// Raises without looking for an entry already listed, so repeated calls with true add further ones
// up to the limit per type. For a state that is reported again and again, updateCondition() is the
// right choice.
void NotificationCenter::updateNotification(bool raise, ZyrSqliteTypes::SqliteNotificationType type)
{
    if (raise)
        raiseNotification(type);
    else
        removeNotification(type);
}

// Follows a lasting state: reports of true, true, false add one entry, do nothing, then remove it.
// An acknowledged entry that is still listed counts as listed, so the fault is not raised again
// until it has cleared once.
void NotificationCenter::updateCondition(bool active, ZyrSqliteTypes::SqliteNotificationType type)
{
    if (!active)
        removeNotification(type);
    else if (!isListed(type))
        raiseNotification(type);
}

bool NotificationCenter::isListed(ZyrSqliteTypes::SqliteNotificationType type) const
{
    for (const Notification* n : m_list)
        if (n->typeId() == type)
            return true;
    return false;
}

void NotificationCenter::setSuppressNotifications(bool suppress)
{
    m_suppressNotifications = suppress;
}

QQmlListProperty<Notification> NotificationCenter::notificationList()
{
    // Only count and access functions are given, which makes the list read-only for QML.
    return QQmlListProperty<Notification>(this, nullptr, &NotificationCenter::listCount, &NotificationCenter::listAt);
}

int NotificationCenter::listCount(QQmlListProperty<Notification>* list)
{
    return static_cast<NotificationCenter*>(list->object)->m_list.size();
}

Notification* NotificationCenter::listAt(QQmlListProperty<Notification>* list, int index)
{
    const auto& l = static_cast<NotificationCenter*>(list->object)->m_list;
    // An index outside the list yields null instead of an invalid access.
    return index >= 0 && index < l.size() ? l.at(index) : nullptr;
}

QString NotificationCenter::notAcknowlegdedImage() const
{
    // Taken from the first unacknowledged entry in list order, which is the one with the highest
    // class id; empty when there is none.
    return m_pNotAcknowledgedNotification ? m_pNotAcknowledgedNotification->image() : QString();
}

QString NotificationCenter::modeIndicatorImage() const
{
    return m_pNotAcknowledgedNotification ? m_pNotAcknowledgedNotification->modeIndicatorImage() : QString();
}

QString NotificationCenter::menuImage() const
{
    return m_pNotAcknowledgedNotification ? m_pNotAcknowledgedNotification->menuImage() : QString();
}

void NotificationCenter::refreshActiveNotification()
{
    Notification* active = nullptr;
    for (Notification* n : qAsConst(m_list)) {
        // The first match wins, so the popup is the newest active entry of the highest class that
        // has one. Closing it lets the next one come up at the following refresh.
        if (n->isActive() && n->hasFlag(ZyrSqliteTypes::NotificationFlag_POPUP)) {
            active = n;
            break;
        }
    }
    // Without a change there is no signal, so an unrelated list change does not disturb the popup
    // on display.
    if (active == m_pActiveNotification)
        return;
    m_pActiveNotification = active;
    emit anyActiveChanged();
    if (active)
        active->updateLabels();
}

void NotificationCenter::refreshNotAcknowledgedNotification()
{
    Notification* notAcknowledged = nullptr;
    for (Notification* n : qAsConst(m_list)) {
        // Unlike the popup, this asks neither for an active entry nor for the POPUP flag: closing
        // a popup by a plain cancel does not take the entry out of this search.
        if (!n->isAcknowledged()) {
            notAcknowledged = n;
            break;
        }
    }
    Runel::storeChanged(this, m_pNotAcknowledgedNotification, notAcknowledged,
                        &NotificationCenter::anyNotAcknowledgedChanged);
}

void NotificationCenter::raiseRecoverAction(ZyrSqliteTypes::SqliteNotificationType type)
{
    emit recoverAction(type);
}

void NotificationCenter::raisePopNextRecoverActionStep()
{
    emit popNextRecoverActionStep();
}

void NotificationCenter::processAcknowledged(Notification* pNotification)
{
    // Type and flag are read before any signal is emitted, as a connected slot may itself remove
    // the notification.
    const auto type = pNotification->type();
    const bool removeAfter = pNotification->hasFlag(ZyrSqliteTypes::NotificationFlag_REMOVE_ON_ACKNOWLEDGE);
    refreshActiveNotification();
    refreshNotAcknowledgedNotification();
    raisePopNextRecoverActionStep();
    emit acknowledgeActivated(type);
    if (removeAfter)
        removeNotification(type);
}

void NotificationCenter::processCancelled(Notification* pNotification)
{
    const auto type = pNotification->type();
    const bool removeAfter = pNotification->hasFlag(ZyrSqliteTypes::NotificationFlag_REMOVE_ON_ACKNOWLEDGE);
    // Must agree with the same test in Notification::activateCancel(). There the recoverable case
    // has marked the entry acknowledged, so both pointers are refreshed and the acknowledgement is
    // announced before the recover action. A plain cancel changes only the active state, and the
    // not-acknowledged pointer needs no refresh.
    if (pNotification->hasFlag(ZyrSqliteTypes::NotificationFlag_RECOVERABLE)) {
        refreshActiveNotification();
        refreshNotAcknowledgedNotification();
        raisePopNextRecoverActionStep();
        emit acknowledgeActivated(type);
        raiseRecoverAction(type);
    } else {
        refreshActiveNotification();
        raisePopNextRecoverActionStep();
        emit cancelActivated(type);
    }
    // The flag applies to a cancel too, in both cases above.
    if (removeAfter)
        removeNotification(type);
}

void NotificationCenter::processDddFineFailure(bool bFailed)
{
    // Fine reports belong to DDD2 and course reports to DDD1; the numbers are easily swapped.
    updateCondition(bFailed, ZyrSqliteTypes::SqliteNotificationType_DDD2_FAILED);
}

void NotificationCenter::processDddCourseFailure(bool bFailed)
{
    updateCondition(bFailed, ZyrSqliteTypes::SqliteNotificationType_DDD1_FAILED);
}

void NotificationCenter::processAgsaFailure()
{
    // A source that was not supplied counts as false.
    const auto flag = [](const std::function<bool()>& f) { return f && f(); };
    // While disabled, nothing is raised or removed: entries already listed stay as they are.
    if (!flag(m_agsaSources.isAgsaEnabled))
        return;
    // Three independent conditions: each is raised or removed on its own, so several can be listed
    // together.
    updateCondition(flag(m_agsaSources.isFailedNoDdd), ZyrSqliteTypes::SqliteNotificationType_AGSA_FAILED_NO_DDD);
    updateCondition(flag(m_agsaSources.isFailedBlockage), ZyrSqliteTypes::SqliteNotificationType_AGSA_FAILED_BLOCKAGE);
    updateCondition(flag(m_agsaSources.isFailedTimeout), ZyrSqliteTypes::SqliteNotificationType_AGSA_FAILED_TIMEOUT);
}

void NotificationCenter::processEspAliveChanged(bool bAlive)
{
    // The argument says alive, the notification stands for the failure, hence the negation.
    updateCondition(!bAlive, ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED);
}

// Despite the name, true means the interface is working and removes the notification; false raises
// it.
void NotificationCenter::processMcuInterfaceFailure(bool bMcuAlive)
{
    updateCondition(!bMcuAlive, ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED);
}

void NotificationCenter::processAgsaFaultPinActiveFailure(bool bActive)
{
    updateCondition(bActive, ZyrSqliteTypes::SqliteNotificationType_AGSA_FAULT_PIN_ACTIVE);
}

void NotificationCenter::processPduFaultPinActiveFailure(bool bActive)
{
    updateCondition(bActive, ZyrSqliteTypes::SqliteNotificationType_PDU_FAULT_PIN_ACTIVE);
}

// ---------------------------------------------------------------------------------------------
// AcyclicNotification

void AcyclicNotification::create(NotificationCenter* pNotificationCenter, ZyrSqliteTypes::SqliteNotificationType type)
{
    // Null is logged but still stored; setActive() then only tracks the state.
    if (!pNotificationCenter)
        qCCritical(lcDb) << "AcyclicNotification::create(): pNotificationCenter is null";
    m_pNotificationCenter = pNotificationCenter;
    m_type = type;
}

void AcyclicNotification::setActive(bool bActive)
{
    // Only a change gets through. raiseNotification() does not look for an entry already listed,
    // so this test is what keeps repeated reports of true from adding one each.
    if (bActive == m_active)
        return;
    // Stored before the center is called, so a slot that calls setActive() again with the same
    // value returns at once.
    m_active = bActive;
    // Unbound: only the state is kept, nothing to raise.
    if (!m_pNotificationCenter)
        return;
    if (bActive)
        m_pNotificationCenter->raiseNotification(m_type);
    else
        m_pNotificationCenter->removeNotification(m_type);
}
