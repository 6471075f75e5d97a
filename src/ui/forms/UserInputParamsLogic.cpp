/*
 * Gives an entry form its starting texts and writes edits back into the shared parameters.
 */
#include "forms/UserInputParamsLogic.h"

#include "json/Value.h"
#include "workflow/param/WorkflowParam.h"

namespace tarnis {

UserInputParamsLogic::UserInputParamsLogic(std::vector<std::shared_ptr<WorkflowParam>> params, QObject* parent)
    : QObject(parent)
    , _params(std::move(params))
{
}

QString UserInputParamsLogic::initialText(std::size_t index) const
{
    // Unlike `setText`, this uses `at`, so an index past the end throws std::out_of_range.
    const Value& value = _params.at(index)->runtimeValue;
    if (value.is_null())
        return {};
    return QString::fromStdString(textOf(value));
}

void UserInputParamsLogic::setText(std::size_t index, const QString& text)
{
    if (index >= _params.size())
        return;
    // Any earlier value is replaced by a string, even a number.
    _params[index]->runtimeValue = text.toStdString();
    Q_EMIT paramEdited(index);
}

} // namespace tarnis
