#pragma once

#include "forms/FloatingBarsPage.h"
#include "plugin/http/WebapiPlugin.h"

class QLineEdit;

namespace tarnis {

class WebapiPluginEditorLogic;

// The web API plugin editor: name, description, base address, headers and authorisation of one plugin, edited on
// a copy and written back by "保存退出".
class WebapiPluginEditorPage final : public FloatingBarsPage {
    Q_OBJECT
public:
    explicit WebapiPluginEditorPage(WebapiPluginPtr plugin, QWidget* parent = nullptr);

    // Pushes the editor for `plugin`; true when it saved the plugin.
    static QCoro::Task<bool> open(WebapiPluginPtr plugin);

    WebapiPluginEditorLogic* logic() const { return _logic; }
    // The text field under that label ("名称", "描述", "访问地址", "参数名", "API key/token").
    QLineEdit* field(const QString& label) const;
    // The key and value boxes of the header rows, in order.
    QList<QLineEdit*> headerBoxes() const;

    QCoro::Task<> saveAndExit();
    bool hasUnsavedEdits() const override;
    QCoro::Task<bool> mayClose() override;

private:
    void _rebuild();

    WebapiPluginEditorLogic* _logic;
};

} // namespace tarnis
