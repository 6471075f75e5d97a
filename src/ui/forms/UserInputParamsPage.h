#pragma once

#include "controls/PageStack.h"

#include <memory>
#include <vector>

class QLineEdit;

namespace tarnis {

class UserInputParamsLogic;
class WorkflowParam;

// The parameter entry screen: one outlined field per parameter, labelled with its name. "确定" closes it with
// true; leaving any other way gives no result.
class UserInputParamsPage final : public Page {
    Q_OBJECT
public:
    explicit UserInputParamsPage(std::vector<std::shared_ptr<WorkflowParam>> params, QWidget* parent = nullptr);

    UserInputParamsLogic* logic() const { return _logic; }
    QLineEdit* field(std::size_t index) const;

    // Pushes the screen; true only when the user pressed "确定".
    static QCoro::Task<bool> ask(std::vector<std::shared_ptr<WorkflowParam>> params);

protected:
    // Enter in a field confirms the screen, as "确定" does; Esc leaves it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    UserInputParamsLogic* _logic;
    std::vector<QLineEdit*> _fields;
};

} // namespace tarnis
