#pragma once

#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>

class QTextStream;

// The handheld's own tables: one table file DIR/<TABLE>.mdb per table, made from the same
// definitions as the PC's, and what a salesperson does with them on the device.
class DeviceTables
{
public:
    struct UserInfo
    {
        QString userName, address, csz, phone, fax;
    };
    struct OrderEntry
    {
        QString partNumber;
        QString quantity; // as typed; must be a whole number
    };

    explicit DeviceTables(QString folder);

    static QStringList tableNames();
    // The folder's lock: a HotSync holds it throughout and every change to the tables takes it,
    // as a handheld cannot be edited during a HotSync. Taken at once or not at all; a lock left
    // behind by a process that died does not count. Null with error set when not taken.
    static std::unique_ptr<QLockFile> lockFolder(const QString& folder, QString& error);
    QString tablePath(const QString& table) const;
    // Who this handheld is, as it tells the program at a HotSync: its user's name, or, for a
    // device without one, its folder (two such devices are still told apart).
    QString deviceName() const;

    // Creates the folder with all tables empty; USERINFO gets one row when user is given.
    bool init(const UserInfo* user);
    // Prints the table, a header line and one line per row, fields separated by tabs.
    bool show(const QString& table, QTextStream& out);
    bool setPurchaseOrder(const QString& customerId, const QString& purchaseOrder);
    // Adds one order line per entry, filled from the handheld's parts list; all or nothing.
    bool addOrder(const QString& customerId, const QList<OrderEntry>& entries);

    QString errorString() const { return m_error; }

private:
    bool checkFolder();
    std::unique_ptr<QLockFile> lockFolder();
    bool createTable(const QString& table);
    bool fail(const QString& error);

    QString m_folder;
    QString m_error;
};
