#pragma once

#include "DownloadItemsWindow.h"
#include "ExportFolders.h"
#include "InventorySyncSequence.h"
#include "SyncLog.h"

#include <memory>

// Pellory put together, in one place: the export folders and sync log it works on, the builds from
// the exports, the main window and the HotSync's sequence. The window only shows and asks; what it
// asks for is wired here.
class PelloryProgram
{
public:
    explicit PelloryProgram(DownloadServices services);
    ~PelloryProgram();

    DownloadItemsWindow& window() { return *m_window; }
    InventorySyncSequence& sequence() { return *m_sequence; }
    ExportFolders& folders() { return m_folders; }

private:
    DownloadServices m_services;
    ExportFolders m_folders;
    InventorySyncSequence::Context m_context;
    SyncLog m_syncLog;
    std::unique_ptr<InventoryBuilders> m_ownBuilders; // the builds from the export files, unless given
    // Destroyed in reverse: the sequence first (it waits for a build in progress), the window last.
    std::unique_ptr<DownloadItemsWindow> m_window;
    std::unique_ptr<InventorySyncSequence> m_sequence;
};
