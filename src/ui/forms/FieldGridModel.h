#pragma once

#include "controls/GridItemModel.h"

namespace tarnis {

class DataField;
class TaskTableEditorLogic;

// The fields of the table editor's selected table as grid rows: name, description, data type, the key mark and a
// remove button. Edits go through the controller, so its refusals hold.
class FieldGridModel final : public GridItemModel {
    Q_OBJECT
public:
    enum Column { name, description, type, primaryKey, remove, columnCount_ };

    explicit FieldGridModel(TaskTableEditorLogic* logic, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    GridCellKind kind(int column) const override;
    QStringList choices(int column) const override;
    QString refusal(const QModelIndex& index, const QVariant& value) const override;

protected:
    std::vector<Item> items() const override;
    QString headerText(int column) const override;
    QString cellText(const Item& item, int column) const override;
    int choiceOf(const Item& item, int column) const override;
    bool checkedOf(const Item& item, int column) const override;
    std::function<void()> store(const Item& item, int column, const QVariant& value) override;
    Item create() override;
    void erase(const Item& item) override;
    void insert(int position, const Item& item) override;

private:
    // The field's place in the selected table now; past the end when it is not there.
    std::size_t _indexOf(const std::shared_ptr<DataField>& field) const;

    TaskTableEditorLogic* _logic;
};

} // namespace tarnis
