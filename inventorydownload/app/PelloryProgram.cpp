/*
 * Wires the services handed in to the window and the sync sequence, and switches the sync control
 * on last. Builders already present in the services are used as given; otherwise the program
 * creates and owns its own.
 */
#include "PelloryProgram.h"

#include "DownloadSettings.h"
#include "ExportInventoryBuilders.h"
#include "FolderPaths.h"
#include "SettingsStore.h"
#include "SyncControl.h"

// The initialisers read m_services, not the moved-from parameter, which works because it is the
// first member declared.
PelloryProgram::PelloryProgram(DownloadServices services)
    : m_services(std::move(services)), m_folders{m_services.settings.value(DownloadSetting::PartsFile),
                                                 m_services.settings.value(DownloadSetting::CustomerFile)},
      m_context{FolderPaths::withTrailingSeparator(m_services.applicationFolder), m_services.version.major,
                m_services.version.minor},
      m_syncLog(m_services.applicationFolder, m_services.clock)
{
    m_services.syncControl.setObjectName(QStringLiteral("SFrmAX601"));
    if (!m_services.builders) {
        // The exports as the folders name them at the time of each build.
        m_ownBuilders = std::make_unique<ExportInventoryBuilders>(
            m_services.applicationFolder, [this] { return m_folders.partsFullPath(); },
            [this] { return m_folders.customerFullPath(); });
        // The services hold a bare pointer; m_ownBuilders owns the object and, declared before the
        // sequence, outlives it.
        m_services.builders = m_ownBuilders.get();
    }
    m_window = std::make_unique<DownloadItemsWindow>(m_services, m_folders, m_syncLog, m_context);
    m_sequence = std::make_unique<InventorySyncSequence>(m_services.syncControl, m_syncLog, *m_window,
                                                         *m_services.builders, m_services.boxes, m_services.clock,
                                                         m_context, nullptr, m_services.work);
    m_window->attach(*m_sequence);
    // Enabled only once window and sequence are attached.
    m_services.syncControl.setEnabled(true);
}

PelloryProgram::~PelloryProgram() = default;
