#pragma once

#include "plugin/http/WebapiMethodParam.h"

#include <QWidget>

namespace tarnis {

class WebapiMethodEditorLogic;

// Column widths shared by the header rows and the parameter rows of the method editor.
namespace webapi_rows {
inline constexpr int kNameWidth = 200;
inline constexpr int kTypeWidth = 100;
inline constexpr int kLocationWidth = 100;
inline constexpr int kCheckWidth = 44;
inline constexpr int kDefaultWidth = 200;
inline constexpr int kActionWidth = 64;
inline constexpr int kDescriptionWidth = 200;
inline constexpr int kIndent = 16;
inline constexpr int kArrowWidth = 32;
} // namespace webapi_rows

// The column titles above the input rows.
class WebapiInputParamHeader final : public QWidget {
    Q_OBJECT
public:
    explicit WebapiInputParamHeader(QWidget* parent = nullptr);
};

// One input parameter: name, description, data type, location, required, default value, open, remove. Typing only
// writes; choices and check boxes write and redraw through the controller.
class WebapiInputParamItem final : public QWidget {
    Q_OBJECT
public:
    WebapiInputParamItem(WebapiMethodParamPtr param, WebapiMethodEditorLogic* logic, QWidget* parent = nullptr);
    const WebapiMethodParamPtr& param() const { return _param; }

private:
    WebapiMethodParamPtr _param;
};

// The column titles above the output tree.
class WebapiOutputParamHeader final : public QWidget {
    Q_OBJECT
public:
    explicit WebapiOutputParamHeader(QWidget* parent = nullptr);
};

// One output parameter at depth `deep` below `parent` (null for the output root): indent, expand arrow, name,
// description, data type, open, and add-child and remove buttons.
class WebapiOutputParamItem final : public QWidget {
    Q_OBJECT
public:
    WebapiOutputParamItem(WorkflowParamPtr param, WorkflowParamPtr parent, int deep, WebapiMethodEditorLogic* logic,
        QWidget* parent_ = nullptr);
    const WorkflowParamPtr& param() const { return _param; }
    int deep() const { return _deep; }

private:
    WorkflowParamPtr _param;
    int _deep;
};

} // namespace tarnis
