#pragma once

#include "OrderSyncSequence.h"
#include "SyncLog.h"
#include "UploadSettings.h"
#include "UploadWindow.h"

#include <memory>

class OrderDeliveries;

// Quennet put together, in one place: the settings and sync log it works on, the main window, the
// deliveries and the HotSync's sequence, and the facts of the data folder they start from. The
// window only shows and asks; what it asks for is wired here.
class QuennetProgram
{
public:
    explicit QuennetProgram(UploadServices services);
    ~QuennetProgram();

    UploadWindow& window() { return *m_window; }
    OrderSyncSequence& sequence() { return *m_sequence; }

private:
    UploadServices m_services;
    UploadSettings m_settings;
    OrderSyncSequence::Context m_context;
    SyncLog m_syncLog;
    // Destroyed in reverse: the sequence first (it waits for a build in progress), the window last.
    std::unique_ptr<UploadWindow> m_window;
    std::unique_ptr<OrderDeliveries> m_deliveries;
    std::unique_ptr<OrderSyncSequence> m_sequence;
};
