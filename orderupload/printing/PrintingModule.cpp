#include "PrintSupportReceiptPrinting.h"

// The entry of binstocking-printing.so, which ReceiptPrintingModule loads when printing is first
// asked for.
extern "C" __attribute__((visibility("default"))) ReceiptPrinting* binstocking_create_receipt_printing()
{
    return new PrintSupportReceiptPrinting();
}
