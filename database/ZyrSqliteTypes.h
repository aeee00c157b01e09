/*
 * Gives the numeric keys of the database's type tables names in C++, so code that stores or reads
 * an event, notification, counter or recipe mode uses the same number as the tables. The enums are
 * registered with Qt's meta-object system, which can turn a value into its enumerator name at run
 * time. Notifications carry more than a number: their type is also the index into a constant table
 * of texts, flags and class. The class has no instance data; enums, table and lookups are all
 * reached through its name.
 */
#pragma once

#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>

// Registry of the database ids: every value below is the primary key of a row of the
// database's type tables (event_types, notification_types, notification_classes,
// recipe_modes, counters). The schema scripts seed the same rows; a test keeps both equal.
class ZyrSqliteTypes
{
    // Gives the class a static meta-object without making it a QObject; Q_ENUM and Q_FLAG below
    // need one.
    Q_GADGET

public:
    // The numbers are database keys, so an existing one must not be changed or reused. They are
    // written out because of the gap at 22: counted by the compiler, CHANGE_SHOW_LIBRARY_MODE
    // would become 22 and every later event would shift by one. A new event takes the present
    // value of LAST, 50, and LAST moves on to 51.
    enum SqliteEventTypes {
        SqliteEventType_UNKNOWN = 0,
        SqliteEventType_SYSTEM_RESTART = 1,
        SqliteEventType_ERROR_RAISE = 2,
        SqliteEventType_ERROR_GONE = 3,
        SqliteEventType_SW_UPDATE_PACKAGE = 4,
        SqliteEventType_RECIPE_CHANGE = 5,
        SqliteEventType_TECHNICIAN_LOGIN = 6,
        SqliteEventType_OWNER_PIN_CHANGE = 7,
        SqliteEventType_TECHNICIAN_PIN_CHANGE = 8,
        SqliteEventType_OWNER_LOGOUT = 9,
        SqliteEventType_OWNER_LOGIN = 10,
        SqliteEventType_TECHNICIAN_LOGOUT = 11,
        SqliteEventType_DISC_USAGE_TIME_RESET = 12,
        SqliteEventType_DDD_CALIBRATE = 13,
        SqliteEventType_RECIPE_DELETE = 14,
        SqliteEventType_RECIPE_ADD = 15,
        SqliteEventType_FACTORY_RESET = 16,
        SqliteEventType_CHANGE_TEMP_WARNING = 17,
        SqliteEventType_CHANGE_SHOW_TEMP = 18,
        SqliteEventType_CHANGE_BRIGHTNESS = 19,
        SqliteEventType_CHANGE_STANDBY_TIME = 20,
        SqliteEventType_CHANGE_SHOW_SPOTLIGHT = 21,
        // 22 CHANGE_SHOW_DDD is deprecated: the database keeps its row, nothing writes it
        SqliteEventType_CHANGE_SHOW_LIBRARY_MODE = 23,
        SqliteEventType_CHANGE_SHOW_TIME_MODE = 24,
        SqliteEventType_CHANGE_GRINDER_NAME = 25,
        SqliteEventType_CHANGE_TEMP_UNIT = 26,
        SqliteEventType_CHANGE_TIME = 27,
        SqliteEventType_CHANGE_DATE = 28,
        SqliteEventType_CHANGE_WIFI_SETTINGS = 29,
        SqliteEventType_CHANGE_TEMP_THRESHOLD = 30,
        SqliteEventType_CHANGE_WIFI_ON = 31,
        SqliteEventType_CHANGE_AUTO_LOGOUT = 32,
        SqliteEventType_CHANGE_START_OF_WEEK = 33,
        SqliteEventType_SW_UPDATE_ESP = 34,
        SqliteEventType_SW_UPDATE_MCU = 35,
        SqliteEventType_CHANGE_AGSA_DELAY = 36,
        SqliteEventType_CHANGE_SETTINGS_MODE_EXIT_TIME = 37,
        SqliteEventType_CHANGE_MCU_MAX_MOTOR_SPEED = 38,
        SqliteEventType_CHANGE_MCU_NOMINAL_MOTOR_SPEED = 39,
        SqliteEventType_CHANGE_MCU_ACCELERATION_TIME = 40,
        SqliteEventType_CHANGE_MCU_DECELERATION_TIME = 41,
        SqliteEventType_SYSTEM_SETUP_CONFIRMED = 42,
        SqliteEventType_CHANGE_ENABLE_AGSA = 43,
        SqliteEventType_CHANGE_SHOW_DOSING_TIME = 44,
        SqliteEventType_CHANGE_WIFI_PASSWORD = 45,
        SqliteEventType_CHANGE_MOTOR_SPEED = 46,
        SqliteEventType_CHANGE_SHOW_RPM = 47,
        SqliteEventType_CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE = 48,
        SqliteEventType_CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD = 49,
        // One past the highest id and not an event itself. A loop from 0 up to LAST also passes
        // 22, which has no enumerator.
        SqliteEventType_LAST = 50
    };
    // Lets QMetaEnum translate in both directions, for example 5 to
    // "SqliteEventType_RECIPE_CHANGE". The names are therefore data too: renaming an enumerator
    // changes the text found at run time.
    Q_ENUM(SqliteEventTypes)

    enum SqliteNotificationType {
        // Zero stands for no known type; notificationDefinition() gives null for it although the
        // table has a row 0.
        SqliteNotificationType_UNKNOWN = 0,
        SqliteNotificationType_GRINDER_CHAMBER_OPENED = 1,
        SqliteNotificationType_HOPPER_DISMOUNTED = 2,
        SqliteNotificationType_ESP_INTERFACE_FAILED = 3,
        SqliteNotificationType_MCU_INTERFACE_FAILED = 4,
        SqliteNotificationType_DDD1_FAILED = 5,
        SqliteNotificationType_AGSA_FAILED_BLOCKAGE = 6,
        SqliteNotificationType_CHANGE_DISCS_INFO = 7,
        SqliteNotificationType_START_GRIND_FAILED = 8,
        SqliteNotificationType_STOP_GRIND_FAILED = 9,
        SqliteNotificationType_SYSTEM_TIME_LOST = 10,
        SqliteNotificationType_DDD2_FAILED = 11,
        SqliteNotificationType_AGSA_FAILED_TIMEOUT = 12,
        SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED = 13,
        SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED = 14,
        SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE = 15,
        SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED = 16,
        SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED = 17,
        SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED = 18,
        SqliteNotificationType_LOAD_SETTINGS_FAILED = 19,
        SqliteNotificationType_SW_UPDATE_MCU_UPDATE_FAILED = 20,
        SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED = 21,
        SqliteNotificationType_SW_UPDATE_UPLOAD_ABORTED = 22,
        SqliteNotificationType_SW_UPDATE_ROLLED_BACK = 23,
        SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED = 24,
        SqliteNotificationType_SW_UPDATE_ROLLBACK_ROOTFS_FAILED = 25,
        SqliteNotificationType_SW_UPDATE_COMPLETED = 26,
        SqliteNotificationType_SW_UPDATE_ROLLBACK_FAILED = 27,
        SqliteNotificationType_STARTUP_ESP_CHECK_VERSION_TIMEOUT = 28,
        SqliteNotificationType_STARTUP_MCU_CHECK_VERSION_TIMEOUT = 29,
        SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT = 30,
        SqliteNotificationType_SW_UPDATE_MCU_UPDATE_TIMEOUT = 31,
        SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_TIMEOUT = 32,
        SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_TIMEOUT = 33,
        SqliteNotificationType_AGSA_FAILED_NO_DDD = 34,
        SqliteNotificationType_ROLLBACK_STARTUP_FAILED = 35,
        SqliteNotificationType_SW_UPDATE_STARTUP_FAILED = 36,
        SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_FAILED = 37,
        SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_FAILED = 38,
        SqliteNotificationType_DB_UPDATE_FAILED = 39,
        SqliteNotificationType_SAVE_SETTINGS_FAILED = 40,
        SqliteNotificationType_DB_QUERY_STATISTICS_RESULT = 41,
        SqliteNotificationType_DB_CHANGE_RECIPE = 42,
        SqliteNotificationType_DB_INSERT_RECIPE = 43,
        SqliteNotificationType_DB_ADD_GRIND = 44,
        SqliteNotificationType_DB_ADD_DELTA_TO_COUNTER = 45,
        SqliteNotificationType_DB_RESET_COUNTER = 46,
        SqliteNotificationType_DB_QUERY_COUNTER = 47,
        SqliteNotificationType_DB_CREATE_NEW_SCHEME = 48,
        SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED = 49,
        SqliteNotificationType_MAIN_STATE_FILE_CORRUPTED = 50,
        SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED = 51,
        SqliteNotificationType_MAIN_STATE_FILE_READ_FAILED = 52,
        SqliteNotificationType_MAIN_STATE_FILE_WRITE_FAILED = 53,
        SqliteNotificationType_SW_UPDATE_STATE_FILE_WRITE = 54,
        SqliteNotificationType_PDU_INSTALLED_AFTER_ABSENCE = 55,
        SqliteNotificationType_PDU_UNINSTALLED_AFTER_PRESENCE = 56,
        SqliteNotificationType_AGSA_FAULT_PIN_ACTIVE = 57,
        SqliteNotificationType_PDU_FAULT_PIN_ACTIVE = 58,
        SqliteNotificationType_ESP_MEMORY_WARNING = 59,
        SqliteNotificationType_ESP_MEMORY_ERROR = 60,
        SqliteNotificationType_MCU_FAULT_BOARD_OVER_TEMP = 61,
        SqliteNotificationType_MCU_FAULT_DC_OVER_CURRENT = 62,
        SqliteNotificationType_MCU_FAULT_AC_OVER_VOLTAGE = 63,
        SqliteNotificationType_MCU_FAULT_AC_UNDER_VOLTAGE = 64,
        SqliteNotificationType_MCU_FAULT_HALL_SENSOR = 65,
        SqliteNotificationType_MCU_FAULT_CURRENT_SENSOR = 66,
        SqliteNotificationType_MCU_FAULT_ROTOR_LOCKED = 67,
        SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION = 68,
        SqliteNotificationType_MCU_FAULT_COMMON = 69,
        SqliteNotificationType_MCU_FAULT_MOTOR_OVER_TEMP = 70,
        SqliteNotificationType_MCU_FAULT_DC_OVER_VOLTAGE = 71,
        SqliteNotificationType_MCU_FAULT_DC_UNDER_VOLTAGE = 72,
        SqliteNotificationType_MOTOR_TIMEOUT = 73,
        // Also the size of m_theNotifications: 74 gives the indices 0 to 73. A new notification
        // takes 74, LAST becomes 75, and the table needs a row at index 74. A row missing at the
        // end is no compile error: the language fills it with zeros and null strings.
        SqliteNotificationType_LAST = 74
    };
    Q_ENUM(SqliteNotificationType)

    enum SqliteNotificationClass { None = 0, Info = 1, Warning = 2, Error = 3, Last = 4 };
    // The enumerators above have no prefix and belong to the class scope, so None, Info, Warning,
    // Error and Last cannot be used again by another plain enum in this class.
    Q_ENUM(SqliteNotificationClass)

    enum SqliteRecipeModes {
        // Unlike the event, notification and counter enums, this one has no unknown value: 0 is a
        // real mode, so a value left at zero reads as CLASSIC.
        SqliteRecipeMode_CLASSIC = 0,
        SqliteRecipeMode_TIME = 1,
        SqliteRecipeMode_LIBRARY = 2,
        SqliteRecipeMode_PURGE = 3,
        // One past PURGE: a stored mode is in range when it is at least 0 and below 4.
        SqliteRecipeMode_LAST = 4
    };
    Q_ENUM(SqliteRecipeModes)

    enum SqliteCounters {
        // The units differ from counter to counter, so values must be converted before they are
        // compared or added: 250 is 2.5 s in TOTAL_MOTOR_ON_TIME but 250 s in STANDBY_TIME.
        SqliteCounter_UNKNOWN = 0,
        SqliteCounter_TOTAL_MOTOR_ON_TIME = 1, // 1/100 s
        SqliteCounter_DISC_USAGE_TIME = 2,     // 1/100 s
        SqliteCounter_STANDBY_TIME = 3,        // s
        SqliteCounter_SYSTEM_ON_TIME = 4,      // s
        SqliteCounter_TOTAL_GRIND_SHOTS = 5,   // count
        SqliteCounter_TOTAL_GRIND_TIME = 6,    // 1/100 s
        SqliteCounter_LAST = 7
    };
    Q_ENUM(SqliteCounters)

    enum NotificationFlag {
        // One bit each, so that they combine in one number: RECOVERABLE with NO_DB_LOG is 1 + 4 =
        // 5. The next free value is 16; 10, for instance, would mean POPUP with
        // REMOVE_ON_ACKNOWLEDGE.
        NotificationFlag_RECOVERABLE = 1,
        NotificationFlag_POPUP = 2,
        NotificationFlag_NO_DB_LOG = 4,
        NotificationFlag_REMOVE_ON_ACKNOWLEDGE = 8
    };
    // Makes NotificationFlags the type-safe set of these bits; Q_FLAG registers the set rather
    // than the single flag, so a combined value can be written as several names.
    Q_DECLARE_FLAGS(NotificationFlags, NotificationFlag)
    Q_FLAG(NotificationFlags)

    struct SqliteNotificationDefinition
    {
        // The table is indexed by type, so position counts: the row at index 6 has to describe
        // AGSA_FAILED_BLOCKAGE. A row inserted or left out in the middle would shift all rows
        // after it.
        int id;
        QString name;
        QString description;
        QString shortInfo;
        QString longInfo;
        // NotificationFlag bits joined with OR. Test a single bit, not equality: 3 is both
        // RECOVERABLE and POPUP.
        int flags;
        // A SqliteNotificationClass value held as a plain int, so the compiler does not notice a
        // number outside that enum.
        int classId;
    };

    // Indexed by notification type; row 0 is the unknown type.
    static const SqliteNotificationDefinition m_theNotifications[SqliteNotificationType_LAST];

    // The definition of a type 1..73; null for every other value (unknown, LAST, out of range).
    static const SqliteNotificationDefinition* notificationDefinition(int type);

    // Enumerator name without its prefix ("DDD1_FAILED"); empty for unknown values.
    static QString notificationName(int type);
    // Takes a plain int, so an id read from the database can be passed without a cast. The retired
    // id 22 has no enumerator to take a name from.
    static QString eventName(int eventType);
};

// Lets two flags joined with | give NotificationFlags instead of a plain int. It defines free
// operators and so has to stand outside the class.
Q_DECLARE_OPERATORS_FOR_FLAGS(ZyrSqliteTypes::NotificationFlags)
Q_DECLARE_METATYPE(ZyrSqliteTypes::SqliteNotificationType)
Q_DECLARE_METATYPE(ZyrSqliteTypes::SqliteEventTypes)
Q_DECLARE_METATYPE(ZyrSqliteTypes::SqliteCounters)
