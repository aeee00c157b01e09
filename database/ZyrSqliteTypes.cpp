/*
 * Holds the fixed catalogue of grinder notifications and turns numeric notification and event
 * codes into text. Codes arrive as plain ints and take one of two paths. notificationDefinition()
 * uses the code as an index into the constant table and hands out a pointer to the row with its
 * texts, number and severity. notificationName() and eventName() leave the table alone and read
 * enumerator names from Qt's meta-object data through a shared helper that strips the prefix. The
 * paths overlap in the table's second column, which repeats the stripped enumerator name, so
 * renaming a notification means changing both. No function here changes shared state.
 */
#include "ZyrSqliteTypes.h"

#include <QMetaEnum>

// The position of a row is its key: row n must describe the enumerator with value n, because the
// lookup indexes the array and does not compare the type in the first column. Insert, move or
// remove a row only together with its enumerator. The array size is SqliteNotificationType_LAST,
// so a surplus row does not compile, but a lacking one does: the rows at the end are then
// value-initialized, with null strings. Titles and short descriptions are not unique; several rows
// share "MCU Fault", and the AC and DC over voltage rows share "MCU overvoltage fault", so
// identify a notification by type or name.
const ZyrSqliteTypes::SqliteNotificationDefinition
    ZyrSqliteTypes::m_theNotifications[ZyrSqliteTypes::SqliteNotificationType_LAST]
    = {
          { SqliteNotificationType_UNKNOWN, QStringLiteral("UNKNOWN"), QStringLiteral("UNKNOWN"),
            QStringLiteral("UNKNOWN"), QStringLiteral("UNKNOWN"), 0, None },
          { SqliteNotificationType_GRINDER_CHAMBER_OPENED, QStringLiteral("GRINDER_CHAMBER_OPENED"),
            QStringLiteral("For safety reasons grinding is not possible with open grinding chamber."),
            QStringLiteral("Open Grinding Chamber"), QStringLiteral("Grinder chamber opened"), 2, Error },
          { SqliteNotificationType_HOPPER_DISMOUNTED, QStringLiteral("HOPPER_DISMOUNTED"),
            QStringLiteral("For safety reasons grinding is not possible without the bean hopper."),
            QStringLiteral("Hopper not detected"), QStringLiteral("Bean hopper dismounted"), 2, Error },
          { SqliteNotificationType_ESP_INTERFACE_FAILED, QStringLiteral("ESP_INTERFACE_FAILED"),
            QStringLiteral("Communication between HMI and driver board is interrupted. Grinding and Webinterface is "
                           "not possible. If error persists, please seek assistance."),
            QStringLiteral("Driver Comm Failed"), QStringLiteral("ESP & HMI communication failed"), 3, Error },
          { SqliteNotificationType_MCU_INTERFACE_FAILED, QStringLiteral("MCU_INTERFACE_FAILED"),
            QStringLiteral("Communication between HMI board and motor control unit is interrupted. No grind actions "
                           "possible. If error persists, please seek assistance."),
            QStringLiteral("MCU Comm Failed"), QStringLiteral("MCU & HMI communication failed"), 3, Error },
          { SqliteNotificationType_DDD1_FAILED, QStringLiteral("DDD1_FAILED"),
            QStringLiteral("DDD1 sensor data is either unavailable or invalid and therefore AGSA cannot function. If "
                           "error persists, please seek assistance."),
            QStringLiteral("DDD 1 Failed!"), QStringLiteral("DDD 1 sensor failed"), 2, Error },
          { SqliteNotificationType_AGSA_FAILED_BLOCKAGE, QStringLiteral("AGSA_FAILED_BLOCKAGE"),
            QStringLiteral("Please purge coffee and adjust AGSA again. If error persists, please seek assistance."),
            QStringLiteral("AGSA Blockage"), QStringLiteral("AGSA driver failed due to Blockage"), 2, Warning },
          { SqliteNotificationType_CHANGE_DISCS_INFO, QStringLiteral("CHANGE_DISCS_INFO"),
            QStringLiteral("Burr lifetime is exceeded. Please consider a burr replacement and resetting the counter."),
            QStringLiteral("Burr Life Exceeded"), QStringLiteral("Replace burrs"), 2, Info },
          { SqliteNotificationType_START_GRIND_FAILED, QStringLiteral("START_GRIND_FAILED"),
            QStringLiteral("Grinder motor did not start when instructed. Communication to MCU possibly disturbed. If "
                           "error persists, please seek assistance."),
            QStringLiteral("Start Grind Failed"), QStringLiteral("Start grind failed"), 2, Error },
          { SqliteNotificationType_STOP_GRIND_FAILED, QStringLiteral("STOP_GRIND_FAILED"),
            QStringLiteral("Grinder motor did not stop when instructed. Communication to MCU possibly disturbed. If "
                           "error persists, please seek assistance."),
            QStringLiteral("Stop Grind Failed"), QStringLiteral("Stop grind failed"), 2, Error },
          { SqliteNotificationType_SYSTEM_TIME_LOST, QStringLiteral("SYSTEM_TIME_LOST"),
            QStringLiteral("System time is lost when the grinder has been powered off for 2 weeks. Please reset the "
                           "date and time within the system settings menu."),
            QStringLiteral("System Time Lost"), QStringLiteral("System time lost"), 3, Warning },
          { SqliteNotificationType_DDD2_FAILED, QStringLiteral("DDD2_FAILED"),
            QStringLiteral("DDD2 sensor data is either unavailable or invalid and therefore AGSA cannot function. If "
                           "error persists, please seek assistance."),
            QStringLiteral("DDD 2 Failed!"), QStringLiteral("DDD 2 sensor failed"), 2, Error },
          { SqliteNotificationType_AGSA_FAILED_TIMEOUT, QStringLiteral("AGSA_FAILED_TIMEOUT"),
            QStringLiteral("Please adjust AGSA again. If error persists, please seek assistance."),
            QStringLiteral("AGSA Timeout"), QStringLiteral("AGSA driver failed due to Timeout"), 2, Warning },
          { SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED, QStringLiteral("SW_UPDATE_UPLOAD_FAILED"),
            QStringLiteral("Upload of software update package failed.  Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Upload of update package failed"), 2, Warning },
          { SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED, QStringLiteral("SW_UPDATE_PACKAGE_FAILED"),
            QStringLiteral(
                "Consistency check of SW update package failed. Try to repeat SW update or validate package source."),
            QStringLiteral("SW Update Failed"), QStringLiteral("SW file is corrupt"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE, QStringLiteral("SW_UPDATE_PACKAGE_NO_UPGRADE"),
            QStringLiteral("Software update package rejected. Package contains no upgrade version."),
            QStringLiteral("SW Update Failed"), QStringLiteral("SW file is not an update"), 2, Warning },
          { SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED, QStringLiteral("SW_UPDATE_UNPACK_ROOTFS_FAILED"),
            QStringLiteral("Software update failed. Unpacking image #1 of 2 failed.  Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Unpacking image #1 failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED,
            QStringLiteral("SW_UPDATE_UNPACK_APPLICATION_FAILED"),
            QStringLiteral("Software update failed. Unpacking image #2 of 2 failed.  Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Unpacking image #2 failed"), 2, Error },
          { SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED, QStringLiteral("STARTUP_ROOTFS_VERSION_FAILED"),
            QStringLiteral("Check of core system version information failed. Repeat SW update to recover."),
            QStringLiteral("Startup Failed"), QStringLiteral("Startup check of image #1 failed"), 2, Error },
          { SqliteNotificationType_LOAD_SETTINGS_FAILED, QStringLiteral("LOAD_SETTINGS_FAILED"),
            QStringLiteral("Loading of configuration data failed. Please attempt to reconfigure the grinder."),
            QStringLiteral("Load Settings Failed"), QStringLiteral("Settings loading failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_MCU_UPDATE_FAILED, QStringLiteral("SW_UPDATE_MCU_UPDATE_FAILED"),
            QStringLiteral("Software update of Motor Control Unit failed. System will be rolled back to previous "
                           "state. Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("MCU board FW update failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_ESP_UPDATE_FAILED, QStringLiteral("SW_UPDATE_ESP_UPDATE_FAILED"),
            QStringLiteral("Software update of driver board failed. System will be rolled back to previous state. Try "
                           "to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Driver board SW update failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_UPLOAD_ABORTED, QStringLiteral("SW_UPDATE_UPLOAD_ABORTED"),
            QStringLiteral("Upload of software update package has been aborted by user.  Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Upload aborted by user"), 2, Warning },
          { SqliteNotificationType_SW_UPDATE_ROLLED_BACK, QStringLiteral("SW_UPDATE_ROLLED_BACK"),
            QStringLiteral("System has been rolled back to previous state after failed software update.  Try to repeat "
                           "SW update."),
            QStringLiteral("Rollback"), QStringLiteral("Perform rollback after failed SW update"), 2, Info },
          { SqliteNotificationType_SW_UPDATE_ROLLBACK_APP_FAILED, QStringLiteral("SW_UPDATE_ROLLBACK_APP_FAILED"),
            QStringLiteral(
                "Rollback of image #2 of 2 to previous state failed after failed SW update. Try to repeat SW update."),
            QStringLiteral("Rollback Failed"), QStringLiteral("Rollback of image #2 failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_ROLLBACK_ROOTFS_FAILED, QStringLiteral("SW_UPDATE_ROLLBACK_ROOTFS_FAILED"),
            QStringLiteral(
                "Rollback of image #1 of 2 to previous state failed after failed SW update. Try to repeat SW update."),
            QStringLiteral("Rollback Failed"), QStringLiteral("Rollback of image #1 failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_COMPLETED, QStringLiteral("SW_UPDATE_COMPLETED"),
            QStringLiteral("Software update has been successfully completed."), QStringLiteral("SW Update Completed"),
            QStringLiteral("SW update was successful"), 2, Info },
          { SqliteNotificationType_SW_UPDATE_ROLLBACK_FAILED, QStringLiteral("SW_UPDATE_ROLLBACK_FAILED"),
            QStringLiteral(
                "Rollback to previous system state failed after failed software update.  Try to repeat SW update."),
            QStringLiteral("Rollback Failed"), QStringLiteral("Rollback after SW update failed"), 2, Error },
          { SqliteNotificationType_STARTUP_ESP_CHECK_VERSION_TIMEOUT,
            QStringLiteral("STARTUP_ESP_CHECK_VERSION_TIMEOUT"),
            QStringLiteral("Read of driver board version information timed out. Attempt restart."),
            QStringLiteral("Startup Failed"), QStringLiteral("Driver board SW version check failed due to Timeout"), 2,
            Error },
          { SqliteNotificationType_STARTUP_MCU_CHECK_VERSION_TIMEOUT,
            QStringLiteral("STARTUP_MCU_CHECK_VERSION_TIMEOUT"),
            QStringLiteral("Read of MCU version information timed out. Attempt restart. If persistent, If error "
                           "persists, please seek assistance"),
            QStringLiteral("Startup Failed"), QStringLiteral("MCU board SW version check failed due to Timeout"), 2,
            Error },
          { SqliteNotificationType_SW_UPDATE_ESP_UPDATE_TIMEOUT, QStringLiteral("SW_UPDATE_ESP_UPDATE_TIMEOUT"),
            QStringLiteral("Software update of driver board timed out. System will be rolled back to previous state. "
                           "Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Driver board SW update timed-out"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_MCU_UPDATE_TIMEOUT, QStringLiteral("SW_UPDATE_MCU_UPDATE_TIMEOUT"),
            QStringLiteral("Software update of Motor Control Unit timed out. System will be rolled back to previous "
                           "state. Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("MCU board FW update timed-out"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_TIMEOUT,
            QStringLiteral("SW_UPDATE_ESP_VALIDATE_VERSION_TIMEOUT"),
            QStringLiteral("Validation of driver board version timed out after software update. System will be rolled "
                           "back to previous state. Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Driver board SW version validation timed out"), 2,
            Error },
          { SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_TIMEOUT,
            QStringLiteral("SW_UPDATE_MCU_VALIDATE_VERSION_TIMEOUT"),
            QStringLiteral("Validation of Motor Control Unit version timed out after software update. System will be "
                           "rolled back to previous state. Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("MCU board FW version validation timed out"), 2, Error },
          { SqliteNotificationType_AGSA_FAILED_NO_DDD, QStringLiteral("AGSA_FAILED_NO_DDD"),
            QStringLiteral("Please adjust AGSA again. If error persists, please seek assistance."),
            QStringLiteral("DDD Failure"), QStringLiteral("AGSA driver failed due to DDD"), 2, Error },
          { SqliteNotificationType_ROLLBACK_STARTUP_FAILED, QStringLiteral("ROLLBACK_STARTUP_FAILED"),
            QStringLiteral(
                "Rollback to previous system state failed after a failed SW update. Try to repeat SW update."),
            QStringLiteral("Startup Failed"), QStringLiteral("Rollback startup failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_STARTUP_FAILED, QStringLiteral("SW_UPDATE_STARTUP_FAILED"),
            QStringLiteral("System startup failed due to a previous error. Consider restarting the grinder."),
            QStringLiteral("Startup Failed"), QStringLiteral("System startup failed due to previous errors"), 2, Info },
          { SqliteNotificationType_SW_UPDATE_MCU_VALIDATE_VERSION_FAILED,
            QStringLiteral("SW_UPDATE_MCU_VALIDATE_VERSION_FAILED"),
            QStringLiteral("Validation of Motor Control Unit version failed after software update. System will be "
                           "rolled back to previous state. Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("MCU board FW version validation failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_ESP_VALIDATE_VERSION_FAILED,
            QStringLiteral("SW_UPDATE_ESP_VALIDATE_VERSION_FAILED"),
            QStringLiteral("Validation of driver board version failed after software update. System will be rolled "
                           "back to previous state. Try to repeat SW update."),
            QStringLiteral("SW Update Failed"), QStringLiteral("Driver board SW version validation failed"), 2, Error },
          { SqliteNotificationType_DB_UPDATE_FAILED, QStringLiteral("DB_UPDATE_FAILED"),
            QStringLiteral("Internal database error. Database update failed."), QStringLiteral("DB Update Failed"),
            QStringLiteral("Database update failed."), 2, Error },
          { SqliteNotificationType_SAVE_SETTINGS_FAILED, QStringLiteral("SAVE_SETTINGS_FAILED"),
            QStringLiteral("Save of configuration file failed. Changes are lost."),
            QStringLiteral("Save Settings Failed"), QStringLiteral("Save settings failed"), 3, Error },
          { SqliteNotificationType_DB_QUERY_STATISTICS_RESULT, QStringLiteral("DB_QUERY_STATISTICS_RESULT"),
            QStringLiteral("Internal database error. Query of statistics database result failed."),
            QStringLiteral("DB Query Stat. Failed"), QStringLiteral("Query of statistics database result failed."), 2,
            Warning },
          { SqliteNotificationType_DB_CHANGE_RECIPE, QStringLiteral("DB_CHANGE_RECIPE"),
            QStringLiteral("Inserting a recipe change has failed. "), QStringLiteral("DB Chg.Recipe Failed"),
            QStringLiteral("Change of recipe failed due to DB access"), 2, Warning },
          { SqliteNotificationType_DB_INSERT_RECIPE, QStringLiteral("DB_INSERT_RECIPE"),
            QStringLiteral("Adding a new recipe has failed. If error persists consider resetting the grinder."),
            QStringLiteral("DB Ins.Recipe Failed"), QStringLiteral("Insertion of recipe into DB failed"), 2, Warning },
          { SqliteNotificationType_DB_ADD_GRIND, QStringLiteral("DB_ADD_GRIND"),
            QStringLiteral("Adding a grind result into the database has failed."),
            QStringLiteral("DB Add Grind Failed"), QStringLiteral("Adding grind results failed due to DB access"), 2,
            Warning },
          { SqliteNotificationType_DB_ADD_DELTA_TO_COUNTER, QStringLiteral("DB_ADD_DELTA_TO_COUNTER"),
            QStringLiteral("Incrementing a counter has failed."), QStringLiteral("DB Counter Failed"),
            QStringLiteral("Database access delta to counter failed!"), 2, Warning },
          { SqliteNotificationType_DB_RESET_COUNTER, QStringLiteral("DB_RESET_COUNTER"),
            QStringLiteral("Internal database error. Reset of counters failed."),
            QStringLiteral("DB Reset.Cnt. Failed"), QStringLiteral("Reset of counters failed."), 2, Warning },
          { SqliteNotificationType_DB_QUERY_COUNTER, QStringLiteral("DB_QUERY_COUNTER"),
            QStringLiteral("Internal database error. Database request for a counter failed."),
            QStringLiteral("DB Delta.Cnt. Failed"), QStringLiteral("Database request for a counter failed."), 2,
            Warning },
          { SqliteNotificationType_DB_CREATE_NEW_SCHEME, QStringLiteral("DB_CREATE_NEW_SCHEME"),
            QStringLiteral("Creation of a new database was successful."), QStringLiteral("Create New DB"),
            QStringLiteral("New DB created"), 2, Info },
          { SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED, QStringLiteral("DB_CREATE_NEW_SCHEME_FAILED"),
            QStringLiteral(
                "Creation of a new database was unsuccessful. If error persists consider resetting the grinder."),
            QStringLiteral("Create New DB Failed"), QStringLiteral("Creation of new DB failed"), 2, Error },
          { SqliteNotificationType_MAIN_STATE_FILE_CORRUPTED, QStringLiteral("MAIN_STATE_FILE_CORRUPTED"),
            QStringLiteral("Internal state file corrupted.  This may result in inconsistent grinder behaviour."),
            QStringLiteral("State File Corrupt"), QStringLiteral("State file is corrupted"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_STATE_FILE_CORRUPTED, QStringLiteral("SW_UPDATE_STATE_FILE_CORRUPTED"),
            QStringLiteral(
                "State file of internal software update is corrupt. The system state has been reset to normal."),
            QStringLiteral("State File Corrupt"), QStringLiteral("SW update state file is corrupt"), 2, Error },
          { SqliteNotificationType_MAIN_STATE_FILE_READ_FAILED, QStringLiteral("MAIN_STATE_FILE_READ_FAILED"),
            QStringLiteral("Internal state file couldn't be read and will be reset.  This may result in inconsistent "
                           "grinder behaviour."),
            QStringLiteral("State File Read"), QStringLiteral("State file read failed"), 2, Error },
          { SqliteNotificationType_MAIN_STATE_FILE_WRITE_FAILED, QStringLiteral("MAIN_STATE_FILE_WRITE_FAILED"),
            QStringLiteral("Internal state file couldn't be written and will be reset. This may result in inconsistent "
                           "grinder behaviour. "),
            QStringLiteral("State File Write"), QStringLiteral("State file write failed"), 2, Error },
          { SqliteNotificationType_SW_UPDATE_STATE_FILE_WRITE, QStringLiteral("SW_UPDATE_STATE_FILE_WRITE"),
            QStringLiteral("State file of internal software update couldn't be written. The system state has been "
                           "reset to normal."),
            QStringLiteral("State File Write Failure"), QStringLiteral("SW update state file write failed"), 2, Error },
          { SqliteNotificationType_PDU_INSTALLED_AFTER_ABSENCE, QStringLiteral("PDU_INSTALLED_AFTER_ABSENCE"),
            QStringLiteral("PDU has been automatically detected as installed after being absent."),
            QStringLiteral("PDU Detected"), QStringLiteral("PDU detected after being absent"), 2, Info },
          { SqliteNotificationType_PDU_UNINSTALLED_AFTER_PRESENCE, QStringLiteral("PDU_UNINSTALLED_AFTER_PRESENCE"),
            QStringLiteral("PDU has been automatically detected as not installed after being present."),
            QStringLiteral("PDU Not Detected"), QStringLiteral("PDU not detected after being present"), 2, Info },
          { SqliteNotificationType_AGSA_FAULT_PIN_ACTIVE, QStringLiteral("AGSA_FAULT_PIN_ACTIVE"),
            QStringLiteral("Please adjust AGSA again. If error persists, please seek assistance."),
            QStringLiteral("AGSA Fault Pin"), QStringLiteral("AGSA chip indicates pin fault"), 0, Error },
          { SqliteNotificationType_PDU_FAULT_PIN_ACTIVE, QStringLiteral("PDU_FAULT_PIN_ACTIVE"),
            QStringLiteral("PDU motor driver chip indicates pin fault. If error persists, please seek assistance."),
            QStringLiteral("PDU Fault Pin"), QStringLiteral("PDU motor chip indicates pin fault"), 0, Error },
          { SqliteNotificationType_ESP_MEMORY_WARNING, QStringLiteral("ESP_MEMORY_WARNING"),
            QStringLiteral("System is running out of memory. Automatic reboot may occur."),
            QStringLiteral("ESP Memory"), QStringLiteral("ESP short of memory"), 0, Warning },
          { SqliteNotificationType_ESP_MEMORY_ERROR, QStringLiteral("ESP_MEMORY_ERROR"),
            QStringLiteral("System is running out of memory. Automatic reboot will be performed."),
            QStringLiteral("ESP memory"), QStringLiteral("ESP out of memory"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_BOARD_OVER_TEMP, QStringLiteral("MCU_FAULT_BOARD_OVER_TEMP"),
            QStringLiteral("Motor Control Unit reports board over temperature. Grinding not possible. If error "
                           "persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU overtemperature fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_DC_OVER_CURRENT, QStringLiteral("MCU_FAULT_DC_OVER_CURRENT"),
            QStringLiteral(
                "Motor Control Unit reports DC over current. Try restart. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU DC over current fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_AC_OVER_VOLTAGE, QStringLiteral("MCU_FAULT_AC_OVER_VOLTAGE"),
            QStringLiteral(
                "Motor control unit reports AC over voltage. Try restart. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU overvoltage fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_AC_UNDER_VOLTAGE, QStringLiteral("MCU_FAULT_AC_UNDER_VOLTAGE"),
            QStringLiteral(
                "Motor Control Unit reports AC under voltage. Try restart. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU undervoltage fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_HALL_SENSOR, QStringLiteral("MCU_FAULT_HALL_SENSOR"),
            QStringLiteral("Motor Control Unit reports failed Hall sensor. Try restart. If error persists, please seek "
                           "assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU hall sensor fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_CURRENT_SENSOR, QStringLiteral("MCU_FAULT_CURRENT_SENSOR"),
            QStringLiteral("Motor Control Unit reports failed current sensor. Try restart. If error persists, please "
                           "seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU current sensor fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_ROTOR_LOCKED, QStringLiteral("MCU_FAULT_ROTOR_LOCKED"),
            QStringLiteral("Motor Control Unit reports locked rotor. Remove blockage and try to restart."),
            QStringLiteral("MCU Fault"), QStringLiteral("Motor locked rotor fault"), 0, Warning },
          { SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION,
            QStringLiteral("MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION"),
            QStringLiteral("Commanded motor action is not confirmed by Motor Control Unit. Command will be repeated."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU motor actuation fault"), 0, Warning },
          { SqliteNotificationType_MCU_FAULT_COMMON, QStringLiteral("MCU_FAULT_COMMON"),
            QStringLiteral("Motor Control Unit detects a fatal error which prevents motor start or aborts the latest "
                           "grind. See details in notification list. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU fatal error"), 2, Error },
          { SqliteNotificationType_MCU_FAULT_MOTOR_OVER_TEMP, QStringLiteral("MCU_FAULT_MOTOR_OVER_TEMP"),
            QStringLiteral("Motor Control Unit reports a high temperaure an needs to cool down. Grinding is possible "
                           "again, once temperature has lowered. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("Motor overtemperature fault"), 2, Error },
          { SqliteNotificationType_MCU_FAULT_DC_OVER_VOLTAGE, QStringLiteral("MCU_FAULT_DC_OVER_VOLTAGE"),
            QStringLiteral(
                "Motor control unit reports DC over voltage. Try restart. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU overvoltage fault"), 0, Error },
          { SqliteNotificationType_MCU_FAULT_DC_UNDER_VOLTAGE, QStringLiteral("MCU_FAULT_DC_UNDER_VOLTAGE"),
            QStringLiteral(
                "Motor Control Unit reports DC under voltage. Try restart. If error persists, please seek assistance."),
            QStringLiteral("MCU Fault"), QStringLiteral("MCU undervoltage fault"), 0, Error },
          { SqliteNotificationType_MOTOR_TIMEOUT, QStringLiteral("MOTOR_TIMEOUT"),
            QStringLiteral("Grind has been stopped by reaching the maximum time of 300secs. Restart the grind to "
                           "achieve more grind result."),
            QStringLiteral("Motor Timeout"), QStringLiteral("Grind stopped by maximum grind time"), 2, Warning },
      };

// Gives read-only access to the texts, number and severity of one notification. The parameter is
// an int, so a raw code can be passed without a cast, and codes outside the table are answered
// with a null pointer that the caller has to check before reading a field. The UNKNOWN code also
// gives null although it has a row of its own, so a caller that wants a placeholder text must
// supply it. The pointer refers to an element of a static array: it stays valid while the program
// runs, the caller must not delete it, and two calls with the same code return the same address.
const ZyrSqliteTypes::SqliteNotificationDefinition* ZyrSqliteTypes::notificationDefinition(int type)
{
    // Both bounds are needed because the code becomes an array index. UNKNOWN fills the first row,
    // index 0, so the first test turns away 0 and negative codes alike. LAST is the array's size
    // and therefore the first index past its end, so the second test must be >= and not >. With
    // these bounds -1 and 0 give null, 1 gives the second row, LAST - 1 the final element, and
    // LAST null again. A new enumerator has to come before LAST, or its code is rejected here.
    if (type <= SqliteNotificationType_UNKNOWN || type >= SqliteNotificationType_LAST)
        return nullptr;
    // Direct indexing, with no search and no look at the row's own type. Code 5, for example,
    // selects the sixth row, DDD1_FAILED. If a row were inserted above it without a matching
    // enumerator, the same code would return the AGSA or MCU neighbour's texts without any error,
    // which is why table and enum have to change together.
    return &m_theNotifications[type];
}

// Shared by the notification and event name functions, which differ only in the enum they look in
// and the prefix they remove. The value is looked up among the enumerators that Qt's meta-object
// compiler recorded, so a newly added enumerator gets its name without a change here. There are
// three outcomes: a null string for a value with no enumerator, the shortened key when the prefix
// matches, and the full key when it does not. The function is static to this file and keeps
// nothing between calls.
static QString enumNameWithoutPrefix(const QMetaEnum& metaEnum, int value, const QString& prefix)
{
    // valueToKey() compares the number with the recorded enumerator values and returns the name as
    // written in the source, or a null pointer when none matches. The null check must come before
    // the conversion below, since QString::fromLatin1() turns a null pointer into a null string
    // and the prefix handling would then run on nothing. If two enumerators shared one value, only
    // one of their names could ever come back, so values need to be distinct for the names to be
    // told apart.
    const char* key = metaEnum.valueToKey(value);
    if (!key)
        return QString();
    // The key is a plain C string that belongs to the meta-object data. Converting it makes a
    // separate QString that can be shortened in place without touching that data. Latin-1 is
    // enough for enumerator names written in ASCII, as those in the table are.
    QString name = QString::fromLatin1(key);
    // The test keeps remove() from cutting characters off a key that begins differently; such a
    // key is returned whole. The comparison is case-sensitive and covers the start only, so the
    // same text further inside a key stays. For "SqliteNotificationType_DDD1_FAILED" the prefix
    // has 23 characters, and removing them from position 0 leaves "DDD1_FAILED". The underscore is
    // part of the prefix; without it the result would begin with one.
    if (name.startsWith(prefix))
        name.remove(0, prefix.size());
    // Here the string is a real enumerator name, shortened or whole. A caller can therefore take a
    // null result as the sign that the number has no enumerator.
    return name;
}

// Accepts any int and does not apply the range check of notificationDefinition(), so the two can
// answer differently for one code: UNKNOWN has the name "UNKNOWN" here but no definition there. A
// name is thus no proof that a definition exists, and code that needs the row must test the
// pointer. For a code whose row is in its proper place, the result equals the row's second column,
// although it is built from the enum and not read from the table.
QString ZyrSqliteTypes::notificationName(int type)
{
    // fromType() needs the enum to be registered with Qt's meta-object system, for instance by
    // Q_ENUM; otherwise this does not compile. The prefix is a separate literal that the compiler
    // does not check against the enum: if the enumerators were given another prefix and this text
    // stayed, the call would still succeed but return full names.
    return enumNameWithoutPrefix(QMetaEnum::fromType<SqliteNotificationType>(), type,
                                 QStringLiteral("SqliteNotificationType_"));
}

// Does for event codes what notificationName() does for notification codes, and a code without an
// enumerator gives a null string. Event and notification codes are separate enums that both arrive
// as int, so the compiler cannot catch a mix-up: a notification code passed here is looked up
// among the events and may come back as the name of an unrelated one. The table above covers
// notifications only, so the enumerator itself is the source of the event text, and renaming it
// changes what callers receive.
QString ZyrSqliteTypes::eventName(int eventType)
{
    // The enum's name ends in "Types" while the prefix has the singular "Type" followed by an
    // underscore, 16 characters in all. Building the prefix from the enum's name would therefore
    // match no key that starts with "SqliteEventType_", and such keys would be returned uncut.
    return enumNameWithoutPrefix(QMetaEnum::fromType<SqliteEventTypes>(), eventType,
                                 QStringLiteral("SqliteEventType_"));
}
