#pragma once

#include "dataset/TableImport.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

namespace tarnis {

class DualSyncTable;

// The dialog before an import: the first rows of the file, where each of its columns goes (a field of the table,
// its own name, or nowhere) and the rows that cannot be read. "取消" is the default.
class RecordImportDialog final {
public:
    // The mapping the user confirmed with "导入", or nothing.
    static QCoro::Task<std::optional<std::vector<ColumnMapping>>> ask(
        QWidget* context, const DualSyncTable& table, const ImportRows& rows, QString fileName);

    // How many rows the preview shows.
    static constexpr int kPreviewRows = 10;
};

} // namespace tarnis
