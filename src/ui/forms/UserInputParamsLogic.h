#pragma once

#include <QObject>

#include <memory>
#include <vector>

namespace tarnis {

class WorkflowParam;

// Controller of the parameter entry screen: writes what the user types straight into the parameters it was given
// (not copies), so values typed before leaving without "确定" are kept.
class UserInputParamsLogic final : public QObject {
    Q_OBJECT
public:
    explicit UserInputParamsLogic(std::vector<std::shared_ptr<WorkflowParam>> params, QObject* parent = nullptr);

    const std::vector<std::shared_ptr<WorkflowParam>>& params() const { return _params; }
    // The text a field starts with: the parameter's runtime value as text, "" when it has none.
    QString initialText(std::size_t index) const;
    // Stores the text as the parameter's value, as text whatever its type; an index past the end does nothing.
    void setText(std::size_t index, const QString& text);

Q_SIGNALS:
    void paramEdited(std::size_t index);

private:
    std::vector<std::shared_ptr<WorkflowParam>> _params;
};

} // namespace tarnis
