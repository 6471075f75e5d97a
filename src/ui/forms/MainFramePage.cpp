#include "forms/MainFramePage.h"

#include "forms/MainFrameLogic.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnis {

MainFramePage::MainFramePage(QWidget* parent)
    : QWidget(parent)
    , _logic(new MainFrameLogic(this))
{
    setObjectName("MainFramePage");
    auto* layout = new QVBoxLayout(this);
    auto* placeholder = new QLabel("MainFramePage", this);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet("color: #9aa7b0; font-size: 18px;");
    layout->addWidget(placeholder);
    // The controller is ready once the page is in place.
    QTimer::singleShot(0, _logic, &MainFrameLogic::onReady);
}

} // namespace tarnis
