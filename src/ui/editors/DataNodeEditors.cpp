/*
 * Builds the settings forms for the table, variable, input and language-model nodes. Each
 * buildEditor() casts the shared _node to its own node type, lays out rows from the node's present
 * state, and wires callbacks that write straight back into the node, often followed by update().
 * The node is therefore the one copy of the data, and the choice of sections is made while the
 * form is being built. Work that waits for the user runs in coroutines, which take a weak
 * reference to _alive beforehand and test it after the wait, before touching the editor or the
 * node again.
 */
#include "editors/DataNodeEditors.h"

#include "editors/EditorPieces.h"
#include "controls/DropdownMenus.h"
#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/KeywordInputField.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/OutputParamsTreeView.h"
#include "controls/TextInputBox.h"
#include "controls/Theme.h"
#include "dataset/DualSyncTable.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// A missing context gives a null task, so callers test one pointer instead of two.
std::shared_ptr<WorkflowTask> taskOf(WorkflowContext* context)
{
    return context ? context->task() : nullptr;
}

} // namespace

// ---- table ----

QWidget* WorkflowNodeEditorTable::buildEditor()
{
    // The cast yields null when the node is of another type or absent; the empty widget returned
    // then still gives the caller something to place in its layout.
    auto table = std::dynamic_pointer_cast<WorkflowNodeTable>(_node);
    if (!table)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    auto task = taskOf(_workflowContext);
    // The lookup needs both a task and a table id. Without either, bound is null, and the write
    // section further down treats that the same way as an id for which no table is found.
    auto bound = task && table->tableId ? task->getTableById(*table->tableId) : nullptr;

    rows->addWidget(caption(QStringLiteral("操作")));
    // The radio index is the enum value itself, in both directions: picking the second button
    // passes 1 and stores TableOperator(1). The order of the three labels must therefore follow
    // the numbering of TableOperator, and a new operator needs its label at the matching position.
    const int op = static_cast<int>(table->tableOperator);
    rows->addWidget(editorRadioRow({QStringLiteral("读取"), QStringLiteral("写入"), QStringLiteral("重置游标(指向记录第一条)")}, op,
        [this, table](int chosen) {
            // The operator is switched through the node's own method rather than by assigning the
            // field, unlike the simpler options below, which are set directly.
            table->changeOperator(static_cast<TableOperator>(chosen));
            update();
        }));
    // Decides which sections follow. Reading shows the read options, the location and the output
    // tree; writing shows the location, the input value and the match fields; resetting the cursor
    // shows none of them.
    const TableOperator current = table->tableOperator;
    if (current == TableOperator::read) {
        rows->addWidget(caption(QStringLiteral("读取选项")));
        // Here the index is mapped by hand, so the enum's numbering doesn't matter: 0 stands for
        // one record and anything else for all of them.
        rows->addWidget(editorRadioRow({QStringLiteral("单条读取"), QStringLiteral("读取所有")},
            table->readNumberMode == TableReadNumberMode::one ? 0 : 1, [this, table](int chosen) {
                table->readNumberMode = chosen == 0 ? TableReadNumberMode::one : TableReadNumberMode::all;
                update();
            }));
        // The flag doubles as the index: false selects button 0, true selects button 1, and the
        // callback turns it back with chosen == 1.
        rows->addWidget(editorRadioRow({QStringLiteral("不移动游标"), QStringLiteral("移动游标")},
            table->moveCursorAfterRead ? 1 : 0, [this, table](int chosen) {
                table->moveCursorAfterRead = chosen == 1;
                update();
            }));
    }
    // The location applies to both directions, which is why reading and writing share this one row
    // and the one field fromOrTo.
    if (current == TableOperator::read || current == TableOperator::write) {
        rows->addWidget(caption(QStringLiteral("读写位置")));
        rows->addWidget(editorRadioRow({QStringLiteral("本地数据"), QStringLiteral("云端数据")},
            table->fromOrTo == TableOperatorDataLocation::local ? 0 : 1, [this, table](int chosen) {
                table->fromOrTo = chosen == 0 ? TableOperatorDataLocation::local : TableOperatorDataLocation::cloud;
                update();
            }));
    }
    if (current == TableOperator::read) {
        rows->addWidget(new SectionTitle(QStringLiteral("输出参数")));
        rows->addWidget(new OutputParamsTreeView(table->outputParam()));
    }
    if (current == TableOperator::write) {
        rows->addWidget(caption(QStringLiteral("写入数据")));
        auto input = table->inputParam();
        // Taken while the editor certainly exists. The callback can't use this after its wait
        // without first asking whether the token has expired.
        std::weak_ptr<int> alive = _alive;
        rows->addWidget(valueBox(input, false, [this, alive, table, input](QPoint position) -> QCoro::Task<> {
            if (!_workflowContext)
                co_return;
            // The names are fetched at each pick, not when the form is built, and before
            // selectParam() opens, so the selection works from the graph as it is at that moment.
            predecessorNames = _workflowContext->getPredecessorNodeNames(table->id);
            const auto path = co_await selectParam(_context, position);
            // Two ways to stop with the node unchanged: the editor has gone while the selector was
            // open, or no path was chosen.
            if (alive.expired() || !path)
                co_return;
            // The selector returns a single path string. It is split into the source node's id and
            // the parameter path inside that node, the two values a note-output reference is made
            // from.
            const ParamPathParts parts = parseParamPath(*path);
            table->changeInputParamValueConfig(
                input->id, std::make_shared<WorkflowValueConfigNoteOutput>(parts.nodeId, parts.paramPath));
        }));
        rows->addWidget(caption(QStringLiteral("匹配字段")));
        // With no table there are no key fields to suggest, so a notice in the danger colour takes
        // the place of the field. The key fields already stored in the node are left as they are.
        if (!bound) {
            auto* missing = new QLabel(QStringLiteral("表格不存在"));
            missing->setObjectName("tableMissing");
            missing->setStyleSheet(QStringLiteral("color: %1;").arg(theme::danger().name()));
            rows->addWidget(missing);
        } else {
            // Two separate lists: suggestions come from the table's own key fields, keywords are
            // the names this node currently holds. A stored name is shown even if the table no
            // longer offers it.
            QStringList suggestions;
            for (const auto& name : bound->keyFieldNames())
                suggestions << QString::fromStdString(name);
            QStringList keywords;
            for (const auto& name : table->keyFields)
                keywords << QString::fromStdString(name);
            auto* keys = new KeywordInputField(suggestions, keywords);
            keys->setObjectName("keyFields");
            // The callback receives the complete list, so the stored one is emptied and refilled
            // rather than merged. With "id" stored and a list of "id" and "name" arriving, the
            // result is exactly those two, in the order given.
            keys->onChanged = [table](const QStringList& list) {
                table->keyFields.clear();
                for (const auto& name : list)
                    table->keyFields.push_back(name.toStdString());
            };
            rows->addWidget(keys);
        }
    }
    // The stretch takes up the spare height, which keeps the rows packed at the top.
    rows->addStretch(1);
    return editor;
}

// ---- variable ----

QWidget* WorkflowNodeEditorVar::buildEditor()
{
    auto variable = std::dynamic_pointer_cast<WorkflowNodeVar>(_node);
    if (!variable)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    rows->addWidget(caption(QStringLiteral("操作")));
    rows->addWidget(editorRadioRow({QStringLiteral("读取"), QStringLiteral("写入")},
        variable->operation == VarOperation::read ? 0 : 1, [this, variable](int chosen) {
            variable->operation = chosen == 0 ? VarOperation::read : VarOperation::write;
            update();
        }));
    // Writing needs a value for each parameter while reading needs just its name, so this flag
    // controls both the header and the rows below. The two must agree or the columns stop lining
    // up.
    const bool writing = variable->operation == VarOperation::write;
    rows->addWidget(caption(QStringLiteral("参数")));
    auto* titles = new QHBoxLayout;
    // When writing, the name column is fixed at 160 with no stretch and the value column takes the
    // rest. When reading, the width is -1, meaning not fixed, and the name column itself
    // stretches.
    titles->addWidget(editorColumnTitle(QStringLiteral("参数名"), writing ? 160 : -1), writing ? 0 : 1);
    if (writing)
        titles->addWidget(editorColumnTitle(QStringLiteral("变量值")), 1);
    titles->addWidget(editorColumnTitle(QStringLiteral("操作"), 40));
    rows->addLayout(titles);
    for (const auto& param : variable->inputParam()->subParams()) {
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(QString::fromStdString(param->name));
        // The name is a label, not an input box: it is taken from the chosen task variable when
        // the parameter is added. It can be selected for copying but not edited here.
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        name->setFixedHeight(theme::kControlHeight);
        name->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; padding: 0 8px;")
                                .arg(theme::background().name())
                                .arg(theme::kRadius));
        if (writing) {
            name->setFixedWidth(160);
            row->addWidget(name);
            std::weak_ptr<int> alive = _alive;
            // Asks for an upstream output as the value to write. A null answer, or an editor
            // closed in the meantime, leaves the parameter's present value in place.
            row->addWidget(valueBox(param, true, [this, alive, variable, param](QPoint position) -> QCoro::Task<> {
                auto source = co_await requestOutputSourceConfig(position);
                if (!alive.expired() && source)
                    variable->changeInputParamValueConfig(param->id, source);
            }), 1);
        } else {
            row->addWidget(name, 1);
        }
        auto* remove = new CircleIconButton(IconKind::remove, 22, theme::subtleText(), QStringLiteral("删除参数"));
        // The parameter is captured by value, so its id can still be read while the node drops it.
        // Passing editor as the context object ends the connection together with the form.
        QObject::connect(remove, &QAbstractButton::clicked, editor, [this, variable, param] {
            variable->removeInputParamById(param->id);
            update();
        });
        auto* holder = new QWidget;
        // Matches the 40-wide title of the action column; the margins are cleared below so that
        // the 22-wide button isn't squeezed by the layout's default ones.
        holder->setFixedWidth(40);
        auto* cell = new QHBoxLayout(holder);
        cell->setContentsMargins(0, 0, 0, 0);
        cell->addWidget(remove);
        row->addWidget(holder);
        rows->addLayout(row);
    }
    auto* add = editorTextButton(QStringLiteral("添加参数"), IconKind::add);
    add->setObjectName("addVariableParam");
    std::weak_ptr<int> alive = _alive;
    QObject::connect(add, &QPushButton::clicked, editor, [this, alive, variable] {
        // The task is looked up on the click, not when the form is built. The screen hook is
        // tested too, because calling an empty std::function throws.
        auto task = taskOf(_workflowContext);
        if (!task || !EditorScreens::chooseVariable)
            return;
        // The lambda captures nothing and gets all it needs as by-value parameters. A coroutine
        // copies its parameters into its own frame, whereas captures would stay in this local
        // lambda object, which is gone once the click handler returns at the first wait.
        auto pick = [](std::weak_ptr<int> alive, WorkflowNodeEditorVar* self, std::shared_ptr<WorkflowNodeVar> node,
                        std::shared_ptr<WorkflowTask> task) -> QCoro::Task<> {
            auto chosen = co_await EditorScreens::chooseVariable(task);
            if (alive.expired() || !chosen)
                co_return;
            // The parameter is created only after a variable has been chosen, so cancelling leaves
            // no empty row behind. Just the name and type are copied from the variable; the value
            // starts as user input.
            auto param = node->newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
            param->name = chosen->name;
            param->valueType = chosen->valueType;
            self->update();
        };
        // A click handler can't wait for a coroutine, so the pick is started here and its failures
        // are left to the helper to report.
        MessageUtil::startReportingFailures(_context.data(), pick(alive, this, variable, task));
    });
    rows->addWidget(add, 0, Qt::AlignRight);
    if (!writing) {
        rows->addWidget(new SectionTitle(QStringLiteral("输出")));
        // The tree is given inputParam(), not a separate output: when reading, the parameters
        // listed above are also what the node puts out.
        rows->addWidget(new OutputParamsTreeView(variable->inputParam()));
    }
    rows->addStretch(1);
    return editor;
}

// ---- input ----

QWidget* WorkflowNodeEditorInput::buildEditor()
{
    auto input = std::dynamic_pointer_cast<WorkflowNodeInput>(_node);
    if (!input)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("输出数据类型  ")));
    std::vector<CustomDropdownMenuEntry> types;
    // Just these four types are offered for typed input. The menu entry carries the enum value as
    // an integer, which onSelected casts back, so the order of the list can change freely.
    for (DataType type : {DataType::typeString, DataType::typeNumber, DataType::typeInteger, DataType::typeBoolean}) {
        const QString label = QString::fromUtf8(DataTypes::label(type));
        types.push_back({static_cast<int>(type), label, label});
    }
    // The parameter is shared with the callback below, so a new type goes directly into the node's
    // own parameter.
    auto param = input->inputValueParam();
    auto* choice = new RoundedDropdownMenuBox(types, static_cast<int>(param->valueType), 160, 200, QStringLiteral("请选择"));
    choice->setObjectName("inputType");
    choice->onSelected = [this, param](const QVariant& value) {
        param->valueType = static_cast<DataType>(value.toInt());
        update();
    };
    row->addWidget(choice);
    row->addStretch(1);
    rows->addLayout(row);
    rows->addStretch(1);
    return editor;
}

// ---- language model ----

QWidget* WorkflowNodeEditorLLM::buildEditor()
{
    auto llm = std::dynamic_pointer_cast<WorkflowNodeLLM>(_node);
    if (!llm)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    // One token serves all the coroutines of this form; each closure keeps its own weak copy.
    std::weak_ptr<int> alive = _alive;

    rows->addWidget(caption(QStringLiteral("大模型")));
    auto* configRow = new QHBoxLayout;
    std::vector<CustomDropdownMenuEntry> configs;
    // The list is read once per build, so a configuration added later appears when the form is
    // next built. One without a name gets an empty label but can still be told apart by its id.
    for (const auto& config : LLMModelConfigs::instance().configs) {
        const QString name = QString::fromStdString(config->name.value_or(""));
        configs.push_back({QString::fromStdString(config->id), name, name});
    }
    // The selection is matched by id. With no configuration set, an invalid QVariant is passed,
    // which stands for no selection and differs from an empty id.
    auto* choice = new RoundedDropdownMenuBox(configs,
        llm->llmConfigId ? QVariant(QString::fromStdString(*llm->llmConfigId)) : QVariant(), 300, 300,
        QStringLiteral("请选择或添加大模型配置"));
    choice->setObjectName("llmConfig");
    choice->onSelected = [this, llm](const QVariant& value) {
        llm->llmConfigId = value.toString().toStdString();
        update();
    };
    configRow->addWidget(choice);
    auto* addConfig = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("添加大模型配置"));
    QObject::connect(addConfig, &QAbstractButton::clicked, editor, [this, alive, llm] {
        if (!EditorScreens::chooseLlmConfig)
            return;
        // As in the variable form, the coroutine takes its state as parameters so that it outlives
        // the click handler. It passes the node's current id, read at the moment of the click.
        auto pick = [](std::weak_ptr<int> alive, WorkflowNodeEditorLLM* self,
                        std::shared_ptr<WorkflowNodeLLM> node) -> QCoro::Task<> {
            auto chosen = co_await EditorScreens::chooseLlmConfig(node->llmConfigId);
            if (alive.expired() || !chosen)
                co_return;
            // The node stores the configuration's id and not the object, the same form the
            // dropdown above writes.
            node->llmConfigId = chosen->id;
            self->update();
        };
        MessageUtil::startReportingFailures(_context.data(), pick(alive, this, llm));
    });
    configRow->addWidget(addConfig);
    configRow->addStretch(1);
    rows->addLayout(configRow);

    // Inputs: name, description, value.
    auto* inputHeader = new QHBoxLayout;
    inputHeader->addWidget(new SectionTitle(QStringLiteral("输入参数")));
    inputHeader->addStretch(1);
    auto* addInput = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("新增输入参数"));
    addInput->setObjectName("addInput");
    QObject::connect(addInput, &QAbstractButton::clicked, editor, [this, llm] {
        // A new input starts as a typed-in string with no name; the boxes in its row fill in the
        // rest.
        auto param = llm->newInputParam(std::make_shared<WorkflowValueConfigUserInput>());
        param->valueType = DataType::typeString;
        update();
    });
    inputHeader->addWidget(addInput);
    rows->addLayout(inputHeader);
    auto* inputTitles = new QHBoxLayout;
    inputTitles->addWidget(editorColumnTitle(QStringLiteral("参数名"), 140));
    inputTitles->addWidget(editorColumnTitle(QStringLiteral("参数描述")), 1);
    inputTitles->addWidget(editorColumnTitle(QStringLiteral("参数值")), 1);
    inputTitles->addWidget(editorColumnTitle(QStringLiteral("操作"), 40));
    rows->addLayout(inputTitles);
    // Shared by the input and output rows. The store step runs before update(), so whatever
    // update() reads already includes the new text. A width of 0 or less leaves the box free to
    // stretch.
    auto textBox = [this](const std::string& value, int width, std::function<void(const QString&)> store) {
        auto* box = new InputBox({.value = QString::fromStdString(value), .bordered = true});
        if (width > 0)
            box->setFixedWidth(width);
        box->onChanged = [this, store](const QString& text) {
            store(text);
            update();
        };
        return box;
    };
    // Also shared by both lists, which differ in how they remove a parameter; the caller supplies
    // that step, and update() follows it. The holder has no parent here and gets one when it is
    // added to a row's layout.
    auto removeButton = [this](QWidget* owner, std::function<void()> remove) {
        auto* button = new CircleIconButton(IconKind::remove, 22, theme::subtleText(), QStringLiteral("删除参数"));
        QObject::connect(button, &QAbstractButton::clicked, owner, [this, remove] {
            remove();
            update();
        });
        auto* holder = new QWidget;
        holder->setFixedWidth(40);
        auto* cell = new QHBoxLayout(holder);
        cell->setContentsMargins(0, 0, 0, 0);
        cell->addWidget(button);
        return holder;
    };
    for (const auto& param : llm->inputParam()->subParams()) {
        auto* row = new QHBoxLayout;
        // The loop variable is a reference, but the lambda captures a copy of the pointer, so the
        // callback remains valid after the loop has ended.
        row->addWidget(textBox(param->name, 140, [param](const QString& text) { param->name = text.toStdString(); }));
        row->addWidget(textBox(param->description, -1,
                           [param](const QString& text) { param->description = text.toStdString(); }),
            1);
        row->addWidget(valueBox(param, true, [this, alive, llm, param](QPoint position) -> QCoro::Task<> {
            auto source = co_await requestOutputSourceConfig(position);
            if (!alive.expired() && source)
                llm->changeInputParamValueConfig(param->id, source);
        }), 1);
        row->addWidget(removeButton(editor, [llm, param] { llm->removeInputParamById(param->id); }));
        rows->addLayout(row);
    }

    // The prompt, with a generator for the common case.
    auto* promptHeader = new QHBoxLayout;
    promptHeader->addWidget(new SectionTitle(QStringLiteral("提示词")));
    auto* generate = editorTextButton(QStringLiteral("自动生成提示词"), IconKind::function);
    generate->setObjectName("generatePrompt");
    QObject::connect(generate, &QPushButton::clicked, editor, [this, alive, llm] {
        // The editor's widget is passed in as a parameter as well, because the menu has to be
        // shown before the first check of the alive token.
        auto pick = [](std::weak_ptr<int> alive, WorkflowNodeEditorLLM* self, QWidget* context,
                        std::shared_ptr<WorkflowNodeLLM> node) -> QCoro::Task<> {
            std::vector<std::pair<int, QString>> templates;
            // The entry's number is the enum value, cast back once a choice is made. A further
            // template needs one more entry here and support in genPromptWithTemplate().
            templates.emplace_back(static_cast<int>(LLMTemplate::htmlParse), QStringLiteral("HTML内容分析"));
            const auto chosen = co_await MessageUtil::showDialogMenu(context, std::move(templates));
            if (alive.expired() || !chosen)
                co_return;
            try {
                node->genPromptWithTemplate(static_cast<LLMTemplate>(*chosen));
            } catch (const std::exception&) {
                co_return; // without inputs or outputs there is nothing to write: the prompt stays
            }
            self->update();
        };
        MessageUtil::startReportingFailures(_context.data(), pick(alive, this, _context.data(), llm));
    });
    promptHeader->addWidget(generate);
    promptHeader->addStretch(1);
    rows->addLayout(promptHeader);
    // A prompt that was never set is shown as empty text. Once the box has been edited, the node
    // holds a string, so clearing the box stores an empty prompt rather than none.
    auto* prompt = new TextInputBox(QString::fromStdString(llm->prompt.value_or("")));
    prompt->setObjectName("llmPrompt");
    prompt->onChanged = [llm](const QString& text) { llm->prompt = text.toStdString(); };
    rows->addWidget(prompt);

    // Outputs: name, description, type.
    auto* outputHeader = new QHBoxLayout;
    outputHeader->addWidget(new SectionTitle(QStringLiteral("输出参数")));
    outputHeader->addStretch(1);
    auto* addOutput = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("新增输出参数"));
    addOutput->setObjectName("addOutput");
    QObject::connect(addOutput, &QAbstractButton::clicked, editor, [this, llm] {
        // Outputs have no value to enter, as the run supplies it, hence the runtime configuration
        // instead of user input. No type is set here; the row's dropdown is the place to change
        // it.
        llm->outputParam()->newSubParam(std::make_shared<WorkflowValueConfigRuntime>());
        update();
    });
    outputHeader->addWidget(addOutput);
    rows->addLayout(outputHeader);
    auto* outputTitles = new QHBoxLayout;
    outputTitles->addWidget(editorColumnTitle(QStringLiteral("参数名"), 140));
    outputTitles->addWidget(editorColumnTitle(QStringLiteral("参数描述")), 1);
    outputTitles->addWidget(editorColumnTitle(QStringLiteral("参数类型"), 130));
    outputTitles->addWidget(editorColumnTitle(QStringLiteral("操作"), 40));
    rows->addLayout(outputTitles);
    auto output = llm->outputParam();
    for (const auto& param : output->subParams()) {
        auto* row = new QHBoxLayout;
        row->addWidget(textBox(param->name, 140, [param](const QString& text) { param->name = text.toStdString(); }));
        row->addWidget(textBox(param->description, -1,
                           [param](const QString& text) { param->description = text.toStdString(); }),
            1);
        row->addWidget(dataTypeDropDown(130, 200, static_cast<int>(param->valueType), [this, param](int type) {
            param->valueType = static_cast<DataType>(type);
            update();
        }));
        // Outputs are removed through their parent parameter and by object, where inputs go
        // through the node by id. The captured pointer keeps the parameter alive while it is being
        // taken out.
        row->addWidget(removeButton(editor, [output, param] { output->removeSubParam(*param); }));
        rows->addLayout(row);
    }
    rows->addStretch(1);
    return editor;
}

} // namespace tarnis
