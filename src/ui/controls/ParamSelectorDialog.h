#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tarnis {

class DialogFrame;
class WorkflowParam;

// "选择参数": the root parameter as a tree of radio entries. A path is the names from the root down, joined with
// "."; sub-parameters show only while their parent's path is expanded. "确定" is enabled once a path is selected
// and gives it relative to the root ("" for the root itself).
class ParamSelectorDialog final {
public:
    ParamSelectorDialog(QWidget* context, std::shared_ptr<WorkflowParam> root);

    // Shows the dialog; the chosen path, or nothing on "取消". The object deletes itself when it is done.
    QCoro::Task<std::optional<QString>> choose();

    // The entry's actions, as clicks on it do them.
    void clickEntry(const QString& path);
    void clickExpand(const QString& path);
    void chooseRadio(const QString& path);

    const std::optional<QString>& selectedPath() const { return _selected; }
    const std::set<QString>& expandedPaths() const { return _expanded; }
    DialogFrame* dialog() const { return _dialog; }

private:
    void _rebuild();
    void _addEntry(const std::shared_ptr<WorkflowParam>& param, const QString& path, int depth);

    std::shared_ptr<WorkflowParam> _root;
    DialogFrame* _dialog;
    QWidget* _tree;
    QVBoxLayout* _rows;
    QPushButton* _confirm;
    std::optional<QString> _selected;
    std::set<QString> _expanded;
};

} // namespace tarnis
