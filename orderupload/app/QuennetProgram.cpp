/*
 * Builds the program's objects in the order they depend on each other: settings, context and log,
 * then the window, the deliveries that are given the window, and the sequence that is given both.
 * The window exists before the objects it works with, so attach hands them over afterwards. The
 * sync control is enabled after that, when everything a HotSync calls on is in place.
 */
#include "QuennetProgram.h"

#include "FolderPaths.h"
#include "MessageBoxes.h"
#include "OrderDeliveries.h"
#include "OrderFileName.h"
#include "SyncControl.h"
#include "TableFiles.h"

#include <QFileInfo>
#include <QTimer>

namespace {

OrderSyncSequence::Context contextOf(const UploadServices& services)
{
    return {FolderPaths::withTrailingSeparator(services.applicationFolder),
            OrderFileName::userPrefix(services.loginName), services.version.major, services.version.minor};
}

bool exists(const QString& path)
{
    return QFileInfo::exists(FolderPaths::resolve(path));
}

} // namespace

// The first initializer moves services away, so the later ones read m_services. That relies on the
// header declaring m_services first.
QuennetProgram::QuennetProgram(UploadServices services)
    : m_services(std::move(services)), m_settings(UploadSettings::load(m_services.settings)),
      m_context(contextOf(m_services)), m_syncLog(m_services.applicationFolder, m_services.clock)
{
    m_services.syncControl.setObjectName(QStringLiteral("SFrmAX601"));
    m_window = std::make_unique<UploadWindow>(m_services, m_settings, m_syncLog, m_context);
    // A missing folder is only reported; construction goes on.
    if (!QFileInfo(FolderPaths::resolve(m_context.workPath + TableFiles::emptyFolder())).isDir())
        m_services.boxes.tell(QStringLiteral("Error: can't find Empty folder"));
    m_deliveries = std::make_unique<OrderDeliveries>(m_context.workPath, m_services.orderSteps.deliveryMethods(),
                                                     m_settings, m_services.clock, *m_window);
    m_sequence = std::make_unique<OrderSyncSequence>(m_services.syncControl, m_settings, m_services.settings, m_syncLog,
                                                     *m_window, m_services.orderSteps, *m_deliveries, m_services.boxes,
                                                     m_context, nullptr, m_services.work);
    // A receipt can be printed again from the order table of an earlier HotSync.
    m_window->attach(*m_sequence, *m_deliveries, exists(m_context.workPath + TableFiles::orders()));
    m_services.syncControl.setEnabled(true);
    // What an earlier run left waiting goes out once the window is up.
    QTimer::singleShot(0, m_deliveries.get(), [this] { m_deliveries->sendWaiting(); });
}

// Defined here because the header only forward-declares OrderDeliveries, and unique_ptr needs the
// complete type to delete it.
QuennetProgram::~QuennetProgram() = default;
