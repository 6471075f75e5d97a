#pragma once

#include "forms/FloatingBarsPage.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"

class QLabel;
class QLineEdit;

namespace tarnis {

class WebapiMethodEditorLogic;

// The web API method editor: name, description, path, request method, body format, input parameters and the output
// tree of one method, edited on a copy. "自动解析" derives the outputs from a trial call.
class WebapiMethodEditorPage final : public FloatingBarsPage {
    Q_OBJECT
public:
    WebapiMethodEditorPage(WebapiMethodPtr method, WebapiPluginPtr plugin, bool isNew = false,
        QWidget* parent = nullptr);

    // Pushes the editor; true when it wrote the method (and saved the plugin). A method made just for the editor
    // (`isNew`) is written even without further edits.
    static QCoro::Task<bool> open(WebapiMethodPtr method, WebapiPluginPtr plugin, bool isNew = false);

    WebapiMethodEditorLogic* logic() const { return _logic; }
    QLineEdit* field(const QString& label) const;
    QList<QWidget*> inputRows() const;
    QList<QWidget*> outputRows() const;

    QCoro::Task<> editPlugin();
    QCoro::Task<> trialCall();
    QCoro::Task<> saveAndExit();
    bool hasUnsavedEdits() const override;
    QCoro::Task<bool> mayClose() override;

private:
    void _rebuild();
    void _addOutputRows(const WorkflowParamPtr& param, const WorkflowParamPtr& parent, int deep);

    WebapiMethodEditorLogic* _logic;
    QLabel* _pluginName = nullptr;
};

} // namespace tarnis
