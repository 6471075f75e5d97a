#pragma once

#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace tarnis {

class WorkflowParam;

// A read-only tree of a parameter and its sub-parameters: each entry shows the name and, small and grey, the data
// type's label; an entry with sub-parameters has a toggle that flips the parameter's own `expanded` flag, so the
// tree opens as it was left. Grey lines join the entries like those of a file tree.
class OutputParamsTreeView final : public QWidget {
    Q_OBJECT
public:
    explicit OutputParamsTreeView(std::shared_ptr<WorkflowParam> param, QWidget* parent = nullptr);

    void setParam(std::shared_ptr<WorkflowParam> param);
    // Rebuilds the entries from the parameter as it is now.
    void refresh();
    // Number of entries shown.
    int entryCount() const;

private:
    void _add(const std::shared_ptr<WorkflowParam>& param, int depth, std::vector<bool> lastFlags);

    std::shared_ptr<WorkflowParam> _param;
    QVBoxLayout* _rows;
};

} // namespace tarnis
