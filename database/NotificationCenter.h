#pragma once

#include "ZyrSqliteTypes.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

#include <functional>
#include <memory>

class NotificationCenter;
class SqliteInterface;

// One raised notification: texts, class and flags come from the definition table.
class Notification : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int classId READ classId CONSTANT)
    Q_PROPERTY(int typeId READ typeId CONSTANT)
    Q_PROPERTY(QString image READ image CONSTANT)
    Q_PROPERTY(QString modeIndicatorImage READ modeIndicatorImage CONSTANT)
    Q_PROPERTY(QString menuImage READ menuImage CONSTANT)
    Q_PROPERTY(QString listEntryImage READ listEntryImage CONSTANT)
    Q_PROPERTY(QString shortText READ shortText CONSTANT)
    Q_PROPERTY(QString longText READ longText CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString timestamp READ timestamp CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY cancelLabelChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY confirmLabelChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool acknowledged READ isAcknowledged NOTIFY acknowledgedChanged)

public:
    Notification(NotificationCenter* pCenter, ZyrSqliteTypes::SqliteNotificationType type);

    int classId() const { return m_classId; }
    int typeId() const { return m_typeId; }
    ZyrSqliteTypes::SqliteNotificationType type() const
    {
        return static_cast<ZyrSqliteTypes::SqliteNotificationType>(m_typeId);
    }
    int flags() const { return m_flags; }
    bool hasFlag(ZyrSqliteTypes::NotificationFlag flag) const;
    QString image() const;
    QString modeIndicatorImage() const;
    QString menuImage() const;
    QString listEntryImage() const;
    QString shortText() const { return m_shortText; }
    QString longText() const { return m_longText; }
    QString description() const { return m_description; }
    QString timestamp() const;
    QDateTime createdAt() const { return m_createdAt; }
    QString cancelLabel() const { return m_cancelLabel; }
    QString confirmLabel() const { return m_confirmLabel; }
    bool isActive() const { return m_active; }
    bool isAcknowledged() const { return m_acknowledged; }

    void setCancelLabel(const QString& label);
    void setConfirmLabel(const QString& label);
    void updateLabels();

    Q_INVOKABLE void activateAcknowledge();
    Q_INVOKABLE void activateCancel();

signals:
    void cancelLabelChanged();
    void confirmLabelChanged();
    void activeChanged();
    void acknowledgedChanged();
    void acknowledgeActivated();
    void cancelActivated();

private:
    NotificationCenter* m_pCenter;
    int m_typeId;
    int m_classId = ZyrSqliteTypes::None;
    int m_flags = 0;
    QString m_description;
    QString m_shortText;
    QString m_longText;
    QString m_cancelLabel;
    QString m_confirmLabel;
    bool m_acknowledged = false;
    bool m_active = true;
    QDateTime m_createdAt;
};

// Every fault, warning and hint of the grinder: raised and removed by type, listed by class
// (errors first, newest first within a class), one pop-up and one "not acknowledged" entry
// selected. Each raise and removal goes to the audit log once a database is attached.
// A type raised again is listed again, but only its newest few entries stay: a peer that
// raises a type over and over (a web client's failed uploads) cannot grow the list.
class NotificationCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<Notification> notificationList READ notificationList NOTIFY notificationListChanged)
    Q_PROPERTY(bool anyActive READ isAnyActive NOTIFY anyActiveChanged)
    Q_PROPERTY(Notification* activeNotification READ activeNotification NOTIFY anyActiveChanged)
    Q_PROPERTY(bool anyNotAcknowledged READ isAnyNotAcknowledged NOTIFY anyNotAcknowledgedChanged)
    Q_PROPERTY(
        Notification* notAcknowledgedNotification READ notAcknowledgedNotification NOTIFY anyNotAcknowledgedChanged)
    Q_PROPERTY(QString notAcknowlegdedImage READ notAcknowlegdedImage NOTIFY anyNotAcknowledgedChanged)
    Q_PROPERTY(QString modeIndicatorImage READ modeIndicatorImage NOTIFY anyNotAcknowledgedChanged)
    Q_PROPERTY(QString menuImage READ menuImage NOTIFY anyNotAcknowledgedChanged)

public:
    // What processAgsaFailure() reads: the setting "AGSA enabled" and the AGSA's three failure
    // flags. The owner wires them to the settings store and the AGSA controller.
    struct AgsaSources
    {
        std::function<bool()> isAgsaEnabled;
        std::function<bool()> isFailedNoDdd;
        std::function<bool()> isFailedBlockage;
        std::function<bool()> isFailedTimeout;
    };

    // Entries of one type kept in the list; an older one goes when a newer one comes.
    static constexpr int MaxListedPerType = 3;

    explicit NotificationCenter(QObject* parent = nullptr);
    ~NotificationCenter() override;

    // Makes the centre accept raises. The database may come later (setSqliteInterface):
    // until then raises and removals are listed but not written to the audit log.
    void create(SqliteInterface* pSqliteInterface = nullptr, AgsaSources agsaSources = {});
    void setSqliteInterface(SqliteInterface* pSqliteInterface);
    void setAgsaSources(AgsaSources agsaSources);
    bool isCreated() const { return m_created; }

    void raiseNotification(ZyrSqliteTypes::SqliteNotificationType type);
    void removeNotification(ZyrSqliteTypes::SqliteNotificationType type);
    void updateNotification(bool raise, ZyrSqliteTypes::SqliteNotificationType type);
    // A lasting condition: listed once while it lasts, however often the level is repeated.
    void updateCondition(bool active, ZyrSqliteTypes::SqliteNotificationType type);
    bool isListed(ZyrSqliteTypes::SqliteNotificationType type) const;

    void setSuppressNotifications(bool suppress);
    bool suppressNotifications() const { return m_suppressNotifications; }

    bool isEmpty() const { return m_list.isEmpty(); }
    const QList<Notification*>& notifications() const { return m_list; }
    QQmlListProperty<Notification> notificationList();

    bool isAnyActive() const { return m_pActiveNotification != nullptr; }
    Notification* activeNotification() const { return m_pActiveNotification; }
    bool isAnyNotAcknowledged() const { return m_pNotAcknowledgedNotification != nullptr; }
    Notification* notAcknowledgedNotification() const { return m_pNotAcknowledgedNotification; }
    QString notAcknowlegdedImage() const;
    QString modeIndicatorImage() const;
    QString menuImage() const;

    void refreshActiveNotification();
    void refreshNotAcknowledgedNotification();
    void raiseRecoverAction(ZyrSqliteTypes::SqliteNotificationType type);
    void raisePopNextRecoverActionStep();

    // Called by Notification after the user acknowledged or cancelled it.
    void processAcknowledged(Notification* pNotification);
    void processCancelled(Notification* pNotification);

public slots:
    void processDddFineFailure(bool bFailed);
    void processDddCourseFailure(bool bFailed);
    void processAgsaFailure();
    void processEspAliveChanged(bool bAlive);
    void processMcuInterfaceFailure(bool bMcuAlive);
    void processAgsaFaultPinActiveFailure(bool bActive);
    void processPduFaultPinActiveFailure(bool bActive);

signals:
    void anyActiveChanged();
    void anyNotAcknowledgedChanged();
    void notificationListChanged();
    void recoverAction(ZyrSqliteTypes::SqliteNotificationType nNotificationId);
    void popNextRecoverActionStep();
    void acknowledgeActivated(ZyrSqliteTypes::SqliteNotificationType nNotificationId);
    void cancelActivated(ZyrSqliteTypes::SqliteNotificationType nNotificationId);

private:
    bool addNotification(std::unique_ptr<Notification> notification);
    void dropOldestBeyondLimit(int type);
    static int listCount(QQmlListProperty<Notification>* list);
    static Notification* listAt(QQmlListProperty<Notification>* list, int index);

    SqliteInterface* m_pSqliteInterface = nullptr;
    AgsaSources m_agsaSources;
    // Owned; a notification may go from inside its own signal, so each leaves with deleteLater().
    QList<Notification*> m_list;
    Notification* m_pActiveNotification = nullptr;
    Notification* m_pNotAcknowledgedNotification = nullptr;
    bool m_suppressNotifications = false;
    bool m_created = false;
};

// Edge-triggered holder of one lasting condition: raises its type once when the condition
// arises and removes it when the condition goes.
class AcyclicNotification
{
public:
    AcyclicNotification() = default;
    virtual ~AcyclicNotification() = default;

    void create(NotificationCenter* pNotificationCenter, ZyrSqliteTypes::SqliteNotificationType type);
    void setActive(bool bActive);
    void activate() { setActive(true); }
    void deactivate() { setActive(false); }
    void reactivate()
    {
        deactivate();
        activate();
    }
    bool isActive() const { return m_active; }
    ZyrSqliteTypes::SqliteNotificationType type() const { return m_type; }

private:
    NotificationCenter* m_pNotificationCenter = nullptr;
    ZyrSqliteTypes::SqliteNotificationType m_type = ZyrSqliteTypes::SqliteNotificationType_LAST;
    bool m_active = false;
};
