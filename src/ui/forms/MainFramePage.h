#pragma once

#include <QWidget>

namespace tarnis {

class MainFrameLogic;

// The home screen, route "/". Until the task list exists it is an empty page.
class MainFramePage final : public QWidget {
    Q_OBJECT
public:
    explicit MainFramePage(QWidget* parent = nullptr);

    MainFrameLogic* logic() const { return _logic; }

private:
    MainFrameLogic* _logic;
};

} // namespace tarnis
