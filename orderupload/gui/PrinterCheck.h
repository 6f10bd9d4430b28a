#pragma once

#include <QString>

// Whether a default printer is set up; the printing layer's own words when it is not.
class PrinterCheck
{
public:
    virtual ~PrinterCheck() = default;
    virtual bool hasDefaultPrinter(QString* description) const = 0;
};

class SystemPrinterCheck : public PrinterCheck
{
public:
    bool hasDefaultPrinter(QString* description) const override;
};
