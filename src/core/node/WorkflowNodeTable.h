#pragma once

#include "workflow/element/WorkflowNode.h"

#include <vector>

namespace tarnis {

// Stored by integer code: 0, 3 and 5.
enum class TableOperator {
    read,
    write,
    cursorReset,
};

// Stored by integer code: 0 and 5.
enum class TableReadNumberMode {
    one,
    all,
};

enum class TableOperatorDataLocation {
    local,
    cloud,
};

namespace TableOperators {

std::int64_t code(TableOperator op);
const char* label(TableOperator op);
TableOperator fromValue(std::int64_t code);

} // namespace TableOperators

namespace TableReadNumberModes {

std::int64_t code(TableReadNumberMode mode);
const char* label(TableReadNumberMode mode);
TableReadNumberMode fromValue(std::int64_t code);

} // namespace TableReadNumberModes

namespace TableOperatorDataLocations {

const char* value(TableOperatorDataLocation location);
const char* label(TableOperatorDataLocation location);
TableOperatorDataLocation fromValue(std::string_view text);

} // namespace TableOperatorDataLocations

// Connects a workflow to one of its task's data tables: reads records after the cursor, writes its input into
// records matched by key fields, or resets the cursor.
class WorkflowNodeTable final : public WorkflowNode {
public:
    static constexpr const char* kTypeKey = "719fd4d4-35fc-4078-b25b-bcd4f5e1184f";

    explicit WorkflowNodeTable(NodeParts parts = {});

    std::string typeKey() const override { return kTypeKey; }
    bool stepWaits() const override { return false; }
    void runStep() override;
    // Binds the node to a table of the run's task and rebuilds its parameters.
    void bindTable(const std::string& tableId);
    // Sets the operator, then rebuilds the parameters (the operator stays set when that fails).
    void changeOperator(TableOperator op);
    // The bound table's name in the current task, or nothing.
    std::optional<std::string> tableName() const;
    // The text on the node's body: table name, ",", operator label.
    std::string bodyString() const;
    Value toJson() const override;
    // Lenient; an operator, mode or location that names no member fails.
    static std::shared_ptr<WorkflowNodeTable> fromJson(const Value& map);

    // Only a read with at least one output field has an output for later nodes.
    bool hasOutputParam() const override;

    std::optional<std::string> tableId;
    TableOperatorDataLocation fromOrTo = TableOperatorDataLocation::local;
    TableOperator tableOperator = TableOperator::read; // stored as "operator"
    bool moveCursorAfterRead = true;
    std::vector<std::string> keyFields;
    TableReadNumberMode readNumberMode = TableReadNumberMode::one;

private:
    // A read exposes one output field per table field; other operators change nothing.
    void _buildParams();
};

} // namespace tarnis
