/*
 * Builds the settings forms for the condition, waiting, operation, regex, string-concatenation and
 * object-merge nodes, writing edits directly into the shared node. The condition form is nested:
 * buildEditor() makes one card per branch, a card makes one row per comparison, and a row's
 * operand boxes lead to _chooseOperand(), which waits for a selection. Comparisons hold the ids of
 * their operands, which are looked up in the node whenever they are needed. The regex form also
 * runs its pattern on a sample as either is edited. After a wait, the _alive token has to be
 * checked before the editor is used again.
 */
#include "editors/FlowNodeEditors.h"

#include "common/Failure.h"
#include "editors/EditorPieces.h"
#include "controls/DropdownMenus.h"
#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/OutputParamsTreeView.h"
#include "controls/ParamValueEditBox.h"
#include "controls/TextInputBox.h"
#include "controls/Theme.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeWaiting.h"
#include "task/WorkflowContext.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"
#include "workflow/types/CompareOperators.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// Stands in for the right operand of a comparison that doesn't take one. It has the height of a
// normal control, so the row keeps its size when the operator changes.
QWidget* emptyBox()
{
    auto* box = new QWidget;
    box->setFixedHeight(theme::kControlHeight);
    return box;
}

// Finds the label of an operator among those valid for the type. No operator gives an empty
// string, and one the type doesn't list gives its raw value. In that last case the pointer leads
// into the caller's string, so it must be used while that string exists; summaryOf() converts it
// to a QString at once.
const char* operatorLabel(DataType type, const std::optional<std::string>& value)
{
    if (!value)
        return "";
    for (const auto& entry : CompareOperators::forType(type)) {
        if (*value == entry.value)
            return entry.label;
    }
    return value->c_str();
}

} // namespace

// ---- condition ----

QString WorkflowNodeEditorCondition::summaryOf(const NodeSlot& slot) const
{
    // An empty result tells the card to leave out the summary line.
    if (!slot.expression || slot.expression->expressions.empty())
        return {};
    QStringList parts;
    for (const auto& comparison : slot.expression->expressions) {
        auto left = _node->inputParamFromId(comparison->left);
        auto right = _node->inputParamFromId(comparison->right);
        // Without a left operand there is nothing to describe, so the comparison is skipped
        // instead of leaving a gap between two joints.
        if (!left)
            continue;
        // The context can resolve a reference to readable text; without a context, the typed value
        // is used. Empty text becomes a visible mark, since otherwise the sentence would seem to
        // lack an operand.
        auto shown = [this](const WorkflowParamPtr& param) {
            const std::string text = _workflowContext ? _workflowContext->getParamDisplayValue(*param) : param->inputValue.value_or("");
            return text.empty() ? QStringLiteral("(空)") : QString::fromStdString(text);
        };
        QString part = shown(left) + QLatin1Char(' ')
            + QString::fromUtf8(operatorLabel(left->valueType, comparison->operatorValue));
        // The right side is added only if the operator uses it, even when a right parameter
        // exists, so a leftover value doesn't show up in the summary.
        if (comparison->needRightParam() && right)
            part += QLatin1Char(' ') + shown(right);
        parts << part;
    }
    // An expression has one logical operator for all its comparisons, so one joint is enough. Two
    // parts "A op B" and "C op D" under andOp become "A op B 且 C op D"; a single part is returned
    // without a joint.
    const QString joint = slot.expression->logicalOperator == LogicOperator::andOp ? QStringLiteral(" 且 ")
                                                                                  : QStringLiteral(" 或 ");
    return parts.join(joint);
}

QWidget* WorkflowNodeEditorCondition::buildEditor()
{
    auto condition = std::dynamic_pointer_cast<WorkflowNodeCondition>(_node);
    if (!condition)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("条件")));
    header->addStretch(1);
    auto* add = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("添加分支"));
    add->setObjectName("addBranch");
    QObject::connect(add, &QAbstractButton::clicked, editor, [this, condition] {
        condition->newOutSlot();
        update();
    });
    header->addWidget(add);
    rows->addLayout(header);
    // The position matters: the first branch is titled 如果 and those after it 否则如果, so removing the
    // first one promotes the next when the cards are built again.
    int index = 0;
    for (const auto& slot : condition->outSlots)
        rows->addWidget(_branchCard(slot, index++));
    // The else card is fixed: it isn't taken from outSlots and has neither a remove button nor
    // comparisons, so it appears even when there are no other branches.
    auto* elseCard = new RoundedContainer;
    auto* elseRow = new QHBoxLayout(elseCard);
    elseRow->setContentsMargins(12, 8, 12, 8);
    auto* elseTitle = new QLabel(QStringLiteral("否则"));
    QFont bold = elseTitle->font();
    bold.setBold(true);
    elseTitle->setFont(bold);
    elseRow->addWidget(elseTitle);
    rows->addWidget(elseCard);
    rows->addStretch(1);
    return editor;
}

QWidget* WorkflowNodeEditorCondition::_branchCard(const std::shared_ptr<NodeSlot>& slot, int index)
{
    // A static cast is enough because buildEditor() has already checked the node's type before
    // asking for cards. A call from anywhere else would have to make the same check first.
    auto condition = std::static_pointer_cast<WorkflowNodeCondition>(_node);
    auto* card = new RoundedContainer;
    card->setObjectName("branchCard");
    // This local layout hides the column() helper that the buildEditor() methods use.
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);

    auto* title = new QHBoxLayout;
    auto* handle = new QLabel;
    handle->setPixmap(makeIcon(IconKind::more, theme::subtleText()).pixmap(16, 16));
    title->addWidget(handle);
    auto* name = new QLabel(index == 0 ? QStringLiteral("如果") : QStringLiteral("否则如果"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    title->addWidget(name);
    title->addStretch(1);
    auto* remove = new CircleIconButton(IconKind::remove, 22, theme::subtleText(), QStringLiteral("删除分支"));
    remove->setObjectName("removeBranch");
    // The slot is captured by value, so it stays alive while the node removes it from its list.
    // The card is the context object, which ties the connection to this card.
    QObject::connect(remove, &QAbstractButton::clicked, card, [this, condition, slot] {
        condition->removeOutSlot(slot);
        update();
    });
    title->addWidget(remove);
    column->addLayout(title);

    // The whole branch in words, so that a long expression reads at a glance.
    const QString summary = summaryOf(*slot);
    if (!summary.isEmpty()) {
        auto* line = new QLabel(summary);
        line->setObjectName("branchSummary");
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 4px 8px;")
                                .arg(theme::subtleText().name(), theme::background().name()));
        column->addWidget(line);
    }

    // The rows get a widget of their own so that the same block can be placed beside the brace or
    // directly in the card, depending on how many there are.
    auto* comparisons = new QWidget;
    auto* comparisonRows = new QVBoxLayout(comparisons);
    comparisonRows->setContentsMargins(0, 0, 0, 0);
    comparisonRows->setSpacing(6);
    const auto& expression = slot->expression;
    if (expression) {
        for (const auto& comparison : expression->expressions)
            comparisonRows->addWidget(_comparisonRow(slot, comparison));
    }
    // Joining needs at least two comparisons. With none or one, the choice between and and or has
    // no effect, so the brace and its dropdown are left out; the stored operator isn't changed by
    // that.
    if (expression && expression->expressions.size() > 1) {
        std::vector<CustomDropdownMenuEntry> logic{
            {static_cast<int>(LogicOperator::andOp), QStringLiteral("且"), QStringLiteral("且")},
            {static_cast<int>(LogicOperator::orOp), QStringLiteral("或"), QStringLiteral("或")}};
        auto* choice = new RoundedDropdownMenuBox(logic, static_cast<int>(expression->logicalOperator), 60, 100);
        choice->setObjectName("logicalOperator");
        // The callback keeps its own pointer to the expression, although the local name is just a
        // reference to the slot's member.
        choice->onSelected = [this, expression](const QVariant& value) {
            expression->logicalOperator = static_cast<LogicOperator>(value.toInt());
            update();
        };
        auto* joined = new QHBoxLayout;
        joined->addWidget(new BraceWidget(choice));
        joined->addWidget(comparisons, 1);
        column->addLayout(joined);
    } else {
        column->addWidget(comparisons);
    }

    auto* addComparison = editorTextButton(QStringLiteral("添加表达式"), IconKind::add);
    QObject::connect(addComparison, &QPushButton::clicked, card, [this, condition, slot] {
        // A branch may have no expression yet. The first click creates one, joined by or, and
        // calls buildRuntimeContext() on the slot before any comparison is added; later clicks
        // reuse it. The comparison itself is made by the node, because its operands are parameters
        // of the node.
        if (!slot->expression) {
            slot->expression = std::make_shared<CompositeExpression>(LogicOperator::orOp);
            slot->buildRuntimeContext();
        }
        condition->newCompositeComparison(slot->expression);
        update();
    });
    column->addWidget(addComparison, 0, Qt::AlignLeft);
    return card;
}

QWidget* WorkflowNodeEditorCondition::_comparisonRow(
    const std::shared_ptr<NodeSlot>& slot, const std::shared_ptr<ComparisonExpression>& comparison)
{
    auto* row = new QWidget;
    row->setObjectName("comparisonRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto left = _node->inputParamFromId(comparison->left);
    auto right = _node->inputParamFromId(comparison->right);
    std::vector<CustomDropdownMenuEntry> operators;
    // The operators on offer depend on the left operand's type. If that operand can't be found,
    // the menu is empty and its box is left out, but the row is still built and can be removed.
    if (left) {
        for (const auto& entry : CompareOperators::forType(left->valueType)) {
            const QString label = QString::fromUtf8(entry.label);
            operators.push_back({QString::fromUtf8(entry.value), label, label});
        }
    }
    // The operator is kept as a string, so the menu entries use that string as their value and the
    // label just for display. An unset operator is passed as an invalid QVariant, meaning no
    // selection.
    auto* choice = new RoundedDropdownMenuBox(operators,
        comparison->operatorValue ? QVariant(QString::fromStdString(*comparison->operatorValue)) : QVariant(), 80, 160);
    choice->setObjectName("comparisonOperator");
    choice->onSelected = [this, comparison](const QVariant& value) {
        comparison->operatorValue = value.toString().toStdString();
        update();
    };
    layout->addWidget(choice, 0, Qt::AlignTop);
    auto* operands = new QVBoxLayout;
    operands->setSpacing(4);
    if (left) {
        // This lambda isn't a coroutine itself: it hands its captures over as arguments and
        // returns the task. _chooseOperand() takes them by value, so the waiting task doesn't
        // depend on this lambda staying alive.
        operands->addWidget(valueBox(left, false, [this, comparison](QPoint position) {
            return _chooseOperand(comparison, true, position);
        }));
    }
    // Both conditions are needed: the operator must take a second operand, and the parameter with
    // that id must exist in the node.
    if (comparison->needRightParam() && right) {
        operands->addWidget(valueBox(right, true, [this, comparison](QPoint position) {
            return _chooseOperand(comparison, false, position);
        }));
    } else {
        operands->addWidget(emptyBox());
    }
    layout->addLayout(operands, 1);
    auto* remove = new CircleIconButton(IconKind::remove, 22, theme::subtleText(), QStringLiteral("删除表达式"));
    remove->setObjectName("removeComparison");
    // The expression is looked up through the slot at the moment of the click and tested again,
    // since the row was built from an earlier state.
    QObject::connect(remove, &QAbstractButton::clicked, row, [this, slot, comparison] {
        if (slot->expression)
            slot->expression->removeComparison(comparison);
        update();
    });
    layout->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

// Lets the user pick an upstream output for one side of a comparison. The parameters are taken by
// value because they are used after the wait, when the caller's references may no longer be valid.
QCoro::Task<> WorkflowNodeEditorCondition::_chooseOperand(
    std::shared_ptr<ComparisonExpression> comparison, bool left, QPoint position)
{
    if (!_workflowContext)
        co_return;
    // The token and the node are copied into locals before the wait. After it, this may be gone,
    // so the members must not be read until the token has been checked.
    std::weak_ptr<int> alive = _alive;
    auto node = _node;
    // Set before the selector opens, from the node's predecessors at this moment.
    predecessorNames = _workflowContext->getPredecessorNodeNames(node->id);
    const auto path = co_await selectParam(_context, position);
    if (alive.expired() || !path)
        co_return;
    const ParamPathParts parts = parseParamPath(*path);
    auto source = std::make_shared<WorkflowValueConfigNoteOutput>(parts.nodeId, parts.paramPath);
    // The comparison knows its operands by id, and the node owns the parameters, so the change
    // goes through the node.
    const std::string operandId = left ? comparison->left : comparison->right;
    // The result is the type of the newly chosen source, if it could be determined. Without a
    // type, the right operand and the operator keep their present state.
    const auto type = node->changeInputParamValueConfig(operandId, source);
    // Choosing the right operand changes its source alone; the left one sets the type for both. If
    // the left side turns from text into a number, the right operand becomes a number too, and
    // then the operator is adjusted.
    if (left && type) {
        // The right operand compares in the left one's terms; the operator must fit the new type.
        if (auto right = node->inputParamFromId(comparison->right))
            right->valueType = *type;
        comparison->fixOperator();
    }
}

// ---- waiting ----

QWidget* WorkflowNodeEditorWaiting::buildEditor()
{
    auto waiting = std::dynamic_pointer_cast<WorkflowNodeWaiting>(_node);
    if (!waiting)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    rows->addWidget(new SectionTitle(QStringLiteral("等待时间(毫秒)")));
    // The duration is typed: its source button leads nowhere.
    rows->addWidget(valueBox(waiting->duration(), false, {}));
    rows->addStretch(1);
    return editor;
}

// ---- operation ----

QWidget* WorkflowNodeEditorOperation::buildEditor()
{
    auto operation = std::dynamic_pointer_cast<WorkflowNodeOperation>(_node);
    if (!operation)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    auto* titles = new QHBoxLayout;
    titles->addWidget(editorColumnTitle(QStringLiteral("运算符"), 100));
    titles->addWidget(editorColumnTitle(QStringLiteral("操作数")), 1);
    rows->addLayout(titles);
    auto* body = new QHBoxLayout;
    std::vector<CustomDropdownMenuEntry> operators;
    // The order here is just the order in the menu. The entries carry the enum value, which is
    // cast back on selection.
    for (NumOperator op : {NumOperator::plus, NumOperator::minus, NumOperator::times, NumOperator::division}) {
        const QString label = QString::fromUtf8(NumOperators::label(op));
        operators.push_back({static_cast<int>(op), label, label});
    }
    auto* choice = new RoundedDropdownMenuBox(operators, static_cast<int>(operation->numOperator), 50, 100);
    choice->setObjectName("numOperator");
    choice->onSelected = [this, operation](const QVariant& value) {
        operation->numOperator = static_cast<NumOperator>(value.toInt());
        update();
    };
    // The stretch below the dropdown holds it at the top, level with the first operand; the holder
    // is as wide as the 100-wide column title.
    auto* left = new QVBoxLayout;
    left->addWidget(choice);
    left->addStretch(1);
    auto* holder = new QWidget;
    holder->setFixedWidth(100);
    holder->setLayout(left);
    body->addWidget(holder);
    auto* operands = new QVBoxLayout;
    // sourceFor() supplies the handler of the source button for the given parameter, so both
    // operands can come from an upstream output or be typed.
    operands->addWidget(valueBox(operation->left(), true, sourceFor(operation->left())));
    operands->addWidget(valueBox(operation->right(), true, sourceFor(operation->right())));
    body->addLayout(operands, 1);
    rows->addLayout(body);
    rows->addStretch(1);
    return editor;
}

// ---- regex ----

QString WorkflowNodeEditorRegex::checkText(const QString& pattern, const QString& sample) const
{
    // Tries the pattern with the node's own extract(), so the result shown here comes from the
    // same code. An empty pattern gives an empty text, which blanks the label instead of reporting
    // an error.
    auto regex = std::dynamic_pointer_cast<WorkflowNodeRegex>(_node);
    if (!regex || pattern.isEmpty())
        return {};
    try {
        // The extraction runs even without a sample, because a pattern that can't be used makes it
        // throw. If it returns, an empty sample leads to the message that the pattern is valid,
        // since a missing match would mean nothing there.
        const Value extracted = regex->extract(pattern.toStdString(), sample.toStdString());
        if (sample.isEmpty())
            return QStringLiteral("表达式有效");
        // A null value means that nothing matched, which is not an error: the text says so and
        // goes through the normal result path.
        return QStringLiteral("提取结果：") + QString::fromStdString(extracted.is_null() ? std::string("无匹配") : textOf(extracted));
    } catch (const std::exception& error) {
        return QString::fromStdString(failureText(error));
    }
}

QWidget* WorkflowNodeEditorRegex::buildEditor()
{
    auto regex = std::dynamic_pointer_cast<WorkflowNodeRegex>(_node);
    if (!regex)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    rows->addWidget(caption(QStringLiteral("正则表达式")));
    // The cast isn't checked at run time: valueBox() has to return a ParamValueEditBox here. The
    // concrete type is needed further down to reach the inner line edit.
    auto* patternBox = static_cast<ParamValueEditBox*>(valueBox(regex->regex(), true, sourceFor(regex->regex())));
    patternBox->setObjectName("regexPattern");
    rows->addWidget(patternBox);
    rows->addWidget(caption(QStringLiteral("提取源")));
    rows->addWidget(valueBox(regex->source(), true, sourceFor(regex->source())));
    rows->addWidget(caption(QStringLiteral("结果重组"), QStringLiteral("使用$1,$2,$3...表示匹配分组")));
    // Its onChanged is set near the end of the method, because it needs the refresh step, which in
    // turn needs the sample box and the result label.
    auto* format = new InputBox({.value = QString::fromStdString(regex->format.value_or("")), .bordered = true});
    format->setObjectName("regexFormat");
    rows->addWidget(format);

    rows->addWidget(caption(QStringLiteral("输出字段名和类型")));
    auto* fieldRow = new QHBoxLayout;
    auto field = regex->outField();
    auto* fieldName = new InputBox({.value = QString::fromStdString(field->name), .bordered = true});
    fieldName->onChanged = [this, field](const QString& text) {
        field->name = text.toStdString();
        update();
    };
    fieldRow->addWidget(fieldName, 1);
    // The field's type is stored first and then passed on to the output parameter. The array state
    // is read back from the output, so changing the type keeps it: an array output stays an array,
    // now of the new type.
    fieldRow->addWidget(dataTypeDropDown(130, 200, static_cast<int>(field->valueType), [this, regex, field](int type) {
        field->valueType = static_cast<DataType>(type);
        regex->setOutputParamValueType(DataTypes::isArray(regex->outputParam()->valueType), field->valueType);
        update();
    }));
    rows->addLayout(fieldRow);
    auto* asArray = new QCheckBox(QStringLiteral("输出组装为数组"));
    asArray->setObjectName("outputAsArray");
    // Set before the signal is connected, so showing the stored state doesn't count as a change by
    // the user.
    asArray->setChecked(DataTypes::isArray(regex->outputParam()->valueType));
    QObject::connect(asArray, &QCheckBox::toggled, editor, [this, regex, field](bool checked) {
        // The reverse of the type dropdown above: the array choice is new and the element type is
        // taken from the field as it stands.
        regex->setOutputParamValueType(checked, field->valueType);
        update();
    });
    rows->addWidget(asArray);

    // Trying the pattern while typing it: the same check and extraction a run makes, on a pasted sample.
    rows->addWidget(caption(QStringLiteral("试一试"), QStringLiteral("粘贴一段文本，查看表达式提取的结果")));
    auto* sample = new QPlainTextEdit;
    sample->setObjectName("regexSample");
    sample->setPlaceholderText(QStringLiteral("粘贴示例文本"));
    sample->setFixedHeight(90);
    rows->addWidget(sample);
    auto* check = new QLabel;
    check->setObjectName("regexCheck");
    check->setWordWrap(true);
    check->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(check);
    auto pattern = regex->regex();
    auto refresh = [this, check, sample, pattern] {
        // A pattern that comes from an upstream output has no value until the run, so there is
        // nothing to try; a fixed note is shown instead. The configuration is examined on each
        // refresh, as the source can change while the form is open.
        const bool typed = !std::dynamic_pointer_cast<WorkflowValueConfigNoteOutput>(pattern->valueConfig);
        const QString text = typed ? QString::fromStdString(pattern->inputValue.value_or("")) : QString();
        const QString result = typed ? checkText(text, sample->toPlainText()) : QStringLiteral("表达式来自上游节点，运行时检查");
        // Failure is recognised by how the message begins. The texts written in this form start
        // with 表达式 or 提取结果, not with 正则表达式, so rewording any of these messages can change the
        // colour of the line.
        const bool failed = result.startsWith(QStringLiteral("正则表达式"));
        check->setStyleSheet(QStringLiteral("color: %1;").arg((failed ? theme::danger() : theme::success()).name()));
        check->setText(result);
    };
    // The format is stored before the refresh. It isn't passed to checkText(), so the extraction
    // can only see it through the node.
    format->onChanged = [regex, refresh](const QString& text) {
        regex->format = text.toStdString();
        refresh();
    };
    // The label is the context object, so the refresh stops being called once the label it writes
    // to is destroyed.
    QObject::connect(sample, &QPlainTextEdit::textChanged, check, refresh);
    // The pattern box stores every key before this runs: the check sees what was just typed.
    QObject::connect(patternBox->inputBox(), &QLineEdit::textChanged, check, [refresh](const QString&) { refresh(); });
    // Run once by hand, because no signal has fired yet: a pattern that is already stored is
    // checked as soon as the form opens.
    refresh();
    rows->addStretch(1);
    return editor;
}

// ---- string concatenation ----

QWidget* WorkflowNodeEditorStrConcat::buildEditor()
{
    auto concat = std::dynamic_pointer_cast<WorkflowNodeStringConcatenation>(_node);
    if (!concat)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    rows->addWidget(caption(QStringLiteral("待组合参数")));
    auto* titles = new QHBoxLayout;
    titles->addWidget(editorColumnTitle(QStringLiteral("参数名"), 140));
    titles->addWidget(editorColumnTitle(QStringLiteral("参数值")), 1);
    titles->addWidget(editorColumnTitle(QStringLiteral("操作"), 60));
    rows->addLayout(titles);
    for (const auto& param : concat->inputParam()->subParams()) {
        auto* row = new QHBoxLayout;
        // The width equals that of the column title above, which keeps the name column aligned.
        auto* name = new InputBox({.width = 140, .value = QString::fromStdString(param->name), .bordered = true});
        // Changes the parameter's name alone. The template refers to parameters by name, and its
        // text isn't rewritten here, so a placeholder with the old name has to be edited by hand.
        name->onChanged = [this, param](const QString& text) {
            param->name = text.toStdString();
            update();
        };
        row->addWidget(name);
        row->addWidget(valueBox(param, true, sourceFor(param)), 1);
        auto* remove = new CircleIconButton(IconKind::remove, 22, theme::subtleText(), QStringLiteral("删除参数"));
        // The captured pointer keeps the parameter, and with it the id, available while it is
        // removed from the node.
        QObject::connect(remove, &QAbstractButton::clicked, editor, [this, concat, param] {
            concat->removeInputParamById(param->id);
            update();
        });
        auto* cell = new QHBoxLayout;
        cell->addWidget(remove);
        auto* holder = new QWidget;
        holder->setFixedWidth(60);
        holder->setLayout(cell);
        row->addWidget(holder);
        rows->addLayout(row);
    }
    auto* add = editorTextButton(QStringLiteral("新增"), IconKind::add);
    add->setObjectName("addParam");
    QObject::connect(add, &QPushButton::clicked, editor, [this, concat] {
        // A new parameter starts as typed-in text; its name is left for the box in its row.
        auto param = concat->newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
        param->valueType = DataType::typeString;
        update();
    });
    rows->addWidget(add, 0, Qt::AlignRight);
    rows->addWidget(caption(QStringLiteral("拼接模板"), QStringLiteral("使用\"{{参数名}}\"引入上面的参数值")));
    auto* pattern = new TextInputBox(QString::fromStdString(concat->pattern.value_or("")));
    pattern->setObjectName("concatPattern");
    // Stores the text on each change without calling update(). An unset template is shown as
    // empty, and after an edit the node holds a string, even an empty one.
    pattern->onChanged = [concat](const QString& text) { concat->pattern = text.toStdString(); };
    rows->addWidget(pattern);
    rows->addStretch(1);
    return editor;
}

// ---- object merge ----

QWidget* WorkflowNodeEditorObjectMerge::buildEditor()
{
    auto merge = std::dynamic_pointer_cast<WorkflowNodeObjectMerge>(_node);
    if (!merge)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("输入参数")));
    header->addStretch(1);
    auto* add = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("新增参数"));
    add->setObjectName("addParam");
    QObject::connect(add, &QAbstractButton::clicked, editor, [this, merge] {
        // A merged object comes from another node and can't be typed in, so the parameter starts
        // as a reference with no source chosen yet, instead of as user input.
        merge->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>());
        update();
    });
    header->addWidget(add);
    rows->addLayout(header);
    for (const auto& param : merge->inputParam()->subParams()) {
        auto* row = new QHBoxLayout;
        std::weak_ptr<int> alive = _alive;
        row->addWidget(valueBox(param, false, [this, alive, merge, param](QPoint position) -> QCoro::Task<> {
            // Both the request and the change of source are covered: if either throws, the message
            // is shown in a snackbar and the coroutine ends normally. The parameter is written
            // only when a source was chosen and the editor still exists.
            try {
                auto source = co_await requestOutputSourceConfig(position);
                if (!alive.expired() && source)
                    merge->changeInputParamValueConfig(param->id, source);
            } catch (const std::exception& error) {
                MessageUtil::showSnackbarMessage(QString::fromStdString(failureText(error)));
            }
        }), 1);
        auto* remove = new CircleIconButton(IconKind::remove, 22, theme::subtleText(), QStringLiteral("删除参数"));
        QObject::connect(remove, &QAbstractButton::clicked, editor, [this, merge, param] {
            merge->removeInputParamById(param->id);
            update();
        });
        row->addWidget(remove);
        rows->addLayout(row);
    }
    rows->addWidget(new SectionTitle(QStringLiteral("输出参数")));
    // The merged result is shown as a tree for reading along; this form offers no controls of its
    // own for changing the output.
    rows->addWidget(new OutputParamsTreeView(merge->outputParam()));
    rows->addStretch(1);
    return editor;
}

} // namespace tarnis
