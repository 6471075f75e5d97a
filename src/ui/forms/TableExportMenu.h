#pragma once

#include <QPoint>
#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace tarnis {

class DualSyncTable;

// Offers the export formats in a menu at `globalPosition`, asks where to write the chosen one and writes the table's
// records there; the outcome or the failure is told as a notice. Shared by the table editor and the data table panel.
QCoro::Task<> exportTableWithChoice(QWidget* parent, std::shared_ptr<DualSyncTable> table, QPoint globalPosition);

} // namespace tarnis
