#pragma once

#include "controls/GridItemModel.h"

namespace tarnis {

class TaskVariablesLogic;

// The variables of a task as grid rows: name, value, description, type, default value and a remove button. Edits go
// through the controller, so its refusals hold; the chosen variable of the selection mode is tinted.
class VariableGridModel final : public GridItemModel {
    Q_OBJECT
public:
    enum Column { name, value, description, type, defaultValue, remove, columnCount_ };

    explicit VariableGridModel(TaskVariablesLogic* logic, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    GridCellKind kind(int column) const override;
    QStringList choices(int column) const override;
    QString refusal(const QModelIndex& index, const QVariant& value) const override;

protected:
    std::vector<Item> items() const override;
    QString headerText(int column) const override;
    QString cellText(const Item& item, int column) const override;
    int choiceOf(const Item& item, int column) const override;
    QVariant rowBackground(const Item& item) const override;
    std::function<void()> store(const Item& item, int column, const QVariant& value) override;
    Item create() override;
    void erase(const Item& item) override;
    void insert(int position, const Item& item) override;

private:
    TaskVariablesLogic* _logic;
};

} // namespace tarnis
