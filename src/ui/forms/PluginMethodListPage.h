#pragma once

#include "forms/FloatingBarsPage.h"
#include "plugin/http/WebapiMethod.h"

#include <memory>

class QHBoxLayout;

namespace tarnis {

class PluginMethodListLogic;
class RoundedDropdownMenuBox;
class WorkflowPluginManager;

// The plugin management screen: one user plugin at a time, its methods as cards, and the ways to the plugin and
// method editors.
class PluginMethodListPage final : public FloatingBarsPage {
    Q_OBJECT
public:
    explicit PluginMethodListPage(WorkflowPluginManager& registry, QWidget* parent = nullptr);

    // Pushes the screen over the shared registry and resolves once it is closed ("保存退出" or going back).
    static QCoro::Task<> open();

    PluginMethodListLogic* logic() const { return _logic; }
    RoundedDropdownMenuBox* pluginChooser() const { return _chooser; }
    // The method cards in their order.
    QList<QWidget*> methodCards() const;

    // The actions of the bars and cards, as clicks start them.
    QCoro::Task<> deletePlugin();
    QCoro::Task<> editPlugin();
    QCoro::Task<> addPlugin();
    QCoro::Task<> saveAndExit();
    QCoro::Task<> openMethod(WebapiMethodPtr method);
    QCoro::Task<> removeMethod(WebapiMethodPtr method);
    QCoro::Task<> addMethod();
    QCoro::Task<> importCurl();
    // The curl import without its dialog: the method made from the text is opened in the method editor.
    QCoro::Task<> importCurlText(QString commandLine);

private:
    void _refresh();
    QCoro::Task<> _editNewMethod(WebapiMethodPtr method);

    PluginMethodListLogic* _logic;
    QHBoxLayout* _pluginRow = nullptr;
    RoundedDropdownMenuBox* _chooser = nullptr;
};

} // namespace tarnis
