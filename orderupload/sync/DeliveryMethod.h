#pragma once

#include <QString>

class OrderSyncView;
class SyncLog;
struct UploadSettings;

// What a delivery works with: the order file (its name gives the mail's subject and the remote
// name), the Message-ID every try of it carries, the settings as they stand at this try, the
// entry it reports into and the window's status line.
struct OrderDelivery
{
    QString orderFilePath;
    QString messageId;
    const UploadSettings& settings;
    SyncLog& log;
    OrderSyncView& view;
};

// One way an order file leaves the PC. The outbox keeps the deliveries due by key(); a further
// method is one more class and one more entry in the program's list of methods.
class DeliveryMethod
{
public:
    virtual ~DeliveryMethod() = default;
    // Names the method in the outbox; never changes.
    virtual QString key() const = 0;
    // For people: "e-mail", "FTP".
    virtual QString name() const = 0;
    virtual bool isOn(const UploadSettings& settings) const = 0;
    // Delivers the order file; its lines go into the log. False when it did not arrive, with a
    // line saying why.
    virtual bool deliver(const OrderDelivery& delivery) = 0;
    // What failed, for the outcome line, and the box at the HotSync's end.
    virtual QString failedStep() const = 0;
    virtual QString failedMessage() const = 0;
};
