#pragma once

#include "plugin/PluginExecutor.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarnis {

// Controller of the web API method editor: every control edits `tmpMethod`, a private copy of the method, which is
// written back (with a raised version code) only when it differs from the method.
class WebapiMethodEditorLogic final : public QObject {
    Q_OBJECT
public:
    // A `isNew` method was just made for the editor: leaving keeps it even without further edits.
    WebapiMethodEditorLogic(WebapiMethodPtr method, WebapiPluginPtr plugin, bool isNew = false,
        QObject* parent = nullptr);

    const WebapiMethodPtr& method() const { return _method; }
    const WebapiPluginPtr& plugin() const { return _plugin; }
    const WebapiMethodPtr& tmpMethod() const { return _tmpMethod; }

    void setName(const std::string& name);
    void setDescription(const std::string& description);
    // The part of the address after the plugin's common one.
    void setPath(const std::string& path);
    void setRequestMethod(ApiRequestMethod method);
    void setContentType(HttpRequestContentType type);
    void addInputParam();
    void removeInputParam(const WorkflowParamPtr& param);
    void setLocation(const WebapiMethodParamPtr& param, WebParamLocation location);
    void setMust(const WebapiMethodParamPtr& param, bool must);
    // A secret default is kept protected in the plugin file and masked on screen.
    void setSecret(const WebapiMethodParamPtr& param, bool secret);
    // A parameter that can no longer hold sub-parameters loses them: its stored form would not read back otherwise.
    void setDataType(const WorkflowParamPtr& param, DataType type);
    void setOpen(const WorkflowParamPtr& param, bool open);
    void setParamName(const WorkflowParamPtr& param, const std::string& name);
    void setParamDescription(const WorkflowParamPtr& param, const std::string& description);
    // An empty text leaves the parameter without default.
    void setDefaultValue(const WebapiMethodParamPtr& param, const std::string& value);
    void addOutputParam();
    void addOutputSubParam(const WorkflowParamPtr& param);
    // Removes `param` from `parent` (the output root when null).
    void removeOutputParam(const WorkflowParamPtr& param, const WorkflowParamPtr& parent);
    void toggleExpanded(const WorkflowParamPtr& param);

    // The copy a trial call runs on: a duplicate of `tmpMethod` whose defaults are its runtime values.
    WebapiMethodPtr prepareTrial() const;
    // Calls the trial copy against the plugin; a response replaces the output parameters. Failures reach the caller
    // with the outputs unchanged.
    QCoro::Task<> runTrial(WebapiMethodPtr trial);

    // Whether leaving would write the method.
    bool hasChanges() const;
    // Writes `tmpMethod` into the method, raises its version and saves the plugin; false when nothing changed.
    QCoro::Task<bool> save();

Q_SIGNALS:
    // Parameters were added, removed, retyped, folded or moved: the form is to be drawn anew.
    void changed();
    // A text field took a new value; its box already shows it, and redrawing would take the focus from it.
    void fieldEdited();

private:
    WebapiMethodPtr _method;
    WebapiPluginPtr _plugin;
    WebapiMethodPtr _tmpMethod;
    // The method as the editor read it. Reading normalises a few stored forms (a parameter without value source
    // gets the user-input one), so edits are told by comparing against this rather than the method object.
    WebapiMethodPtr _baseline;
    bool _isNew;
};

} // namespace tarnis
