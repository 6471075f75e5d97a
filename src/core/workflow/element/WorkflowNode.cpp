/*
 * Builds workflow nodes from stored data, writes them back, and manages their parameters, slots
 * and change listeners. Reading gathers the common fields into a `NodeParts`, from a Value map or
 * from parsed elements, and the constructor merely moves them in. `_completeConstruction` then
 * fills the gaps and ties the slots to the node, so a node is ready only once `make` has returned
 * it. The two reading routes have to agree on the parts, and the two writing routes on the keys.
 */
#include "workflow/element/WorkflowNode.h"

#include "json/DataPath.h"
#include "common/Failure.h"
#include "common/SameText.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "serialization/SerDes.h"
#include "workflow/element/NodeElement.h"
#include "workflow/element/WorkflowRunContext.h"
#include "workflow/param/ParamPath.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <algorithm>

namespace tarnis {

// Missing slots and parameters stay empty here; only the id and the name get their defaults at
// this point.
WorkflowNode::WorkflowNode(WorkflowNodeType type, NodeParts parts)
    : WorkflowElement(std::move(parts.id), parts.elementType)
    , name(parts.name ? std::move(*parts.name) : WorkflowNodeTypes::label(type))
    , inSlot(std::move(parts.inSlot))
    , outSlots(std::move(parts.outSlots))
    , _type(type)
    , _inputParam(std::move(parts.inputParam))
    , _outputParam(std::move(parts.outputParam))
{
}

WorkflowNode::~WorkflowNode() = default;

// Runs after the constructor because the virtual calls must reach the subclass and
// `weak_from_this` needs an owning shared_ptr. Binding comes last so that default slots are bound
// too.
void WorkflowNode::_completeConstruction()
{
    buildDefaultSlots();
    buildDefaultParam();
    buildRuntimeContext();
}

Value WorkflowNode::toJson() const
{
    Value map = WorkflowElement::toJson();
    map["name"] = name;
    map["type"] = WorkflowNodeTypes::value(_type);
    // The accessors create a missing root, so a default tree is written instead of null. A missing
    // input slot, by contrast, is stored as null.
    map["inputParam"] = inputParam()->toJson();
    map["outputParam"] = outputParam()->toJson();
    map["inSlot"] = inSlot ? inSlot->toJson() : Value();
    Value slotList = Value::array();
    for (const auto& slot : outSlots)
        slotList.push_back(slot->toJson());
    map["outSlots"] = std::move(slotList);
    return map;
}

// Follows `toJson` key by key, so a change to one needs the same change in the other. The virtual
// `typeKey` stamps the subclass's key, and an empty `ownKeys` adds nothing.
void WorkflowNode::writeNodeJson(JsonTextWriter& out, const std::function<void(JsonTextWriter&)>& ownKeys) const
{
    writeElementFields(out, typeKey());
    out.raw(",\"name\":");
    out.string(name);
    out.raw(",\"type\":");
    out.string(WorkflowNodeTypes::value(_type));
    out.raw(",\"inputParam\":");
    inputParam()->writeJson(out);
    out.raw(",\"outputParam\":");
    outputParam()->writeJson(out);
    out.raw(",\"inSlot\":");
    if (inSlot)
        inSlot->writeJson(out);
    else
        out.raw("null");
    out.raw(",\"outSlots\":[");
    for (std::size_t i = 0; i < outSlots.size(); ++i) {
        if (i > 0)
            out.raw(",");
        outSlots[i]->writeJson(out);
    }
    out.raw("]");
    if (ownKeys)
        ownKeys(out);
    out.raw("}");
}

void WorkflowNode::writeJson(JsonTextWriter& out) const
{
    if (typeid(*this) != typeid(WorkflowNode)) {
        BaseObject::writeJson(out);
        return;
    }
    writeNodeJson(out);
}

namespace {

std::string nodeLabel(const NodeParts& parts)
{
    if (parts.name)
        return "节点“" + *parts.name + "”";
    return parts.id ? "节点 " + *parts.id : std::string("节点");
}

// Ends the node's own collection of notes and passes what it holds on under the node's name.
void noteUnderNode(std::optional<ReadNotes>& notes, const NodeParts& parts)
{
    if (!notes)
        return;
    // The notes are copied and the collector is destroyed before they are added again; otherwise
    // they would land in the collection that is being closed instead of the one around it.
    const std::vector<std::string> left = notes->notes();
    notes.reset();
    for (const auto& note : left)
        ReadNotes::add(nodeLabel(parts) + "：" + note);
}

// A missing "id" is fatal only with `requireId`; otherwise it stays empty and the element
// constructor generates one.
NodeParts readParts(const Value& map, bool requireId)
{
    NodeParts parts;
    parts.id = checkString(field(map, "id"));
    if (!parts.id && requireId)
        throw TypeFailure("节点缺少字段 \"id\"");
    parts.name = checkString(field(map, "name"));
    // A parameter tree or input slot that cannot be read gives way to the kind's defaults. What is left out, here
    // or deeper down, is noted under the node's name.
    std::optional<ReadNotes> notes;
    // A nested collection is opened only if somebody outside is collecting, as its notes are
    // handed outwards at the end.
    if (ReadNotes::collecting())
        notes.emplace();
    parts.inputParam = parseMapNoted<WorkflowParamPtr>(field(map, "inputParam"), nullptr,
        deserializeAs<WorkflowParam>, [] { return std::string("输入参数"); }, "已重置为默认参数");
    parts.outputParam = parseMapNoted<WorkflowParamPtr>(field(map, "outputParam"), nullptr,
        deserializeAs<WorkflowParam>, [] { return std::string("输出参数"); }, "已重置为默认参数");
    parts.elementType = ElementTypes::fromValue(checkString(field(map, "elementType"), "node").value());
    parts.inSlot = parseMapNoted<NodeSlotPtr>(
        field(map, "inSlot"), nullptr, NodeSlot::fromJson, [] { return std::string("输入插槽"); }, "已重建");
    noteSkippedEntries(field(map, "outSlots"), "输出插槽");
    parts.outSlots = parseMapList<NodeSlot>(field(map, "outSlots"), NodeSlot::fromJson);
    noteUnderNode(notes, parts);
    return parts;
}

} // namespace

NodeParts WorkflowNode::normalNodeFromJson(const Value& map)
{
    return readParts(map, true);
}

NodeParts WorkflowNode::nodePartsFromJson(const Value& map)
{
    return readParts(map, false);
}

std::shared_ptr<WorkflowNode> WorkflowNode::fromJson(const Value& map)
{
    // A plain node has no class to fix its kind, so it keeps the stored one.
    const auto type = WorkflowNodeTypes::fromValue(checkString(field(map, "type"), "start").value());
    // Without a stored "type" the node becomes a start node, which also means that no default
    // input slot is made for it.
    return make<WorkflowNode>(type, nodePartsFromJson(map));
}

namespace node_element {

namespace read = element_fields;

// The type key must match exactly, and the id and kind must be texts; name and element type may be
// absent, but a present element type must be "node" or "slot". The results are thrown away:
// `parts` reads the fields again without checking, so it relies on this having returned true. The
// indices are shared by both, with 0 for the type key and 4 for the kind.
bool commonTaken(const element* common, std::string_view typeKey)
{
    enum { kType, kId, kElementType, kName, kKind };
    std::string_view text;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> elementType;
    return read::text(common[kType], text) && text == typeKey && read::optionalText(common[kId], id) && id
        && read::optionalText(common[kName], name) && read::optionalText(common[kElementType], elementType)
        && (!elementType || *elementType == "node" || *elementType == "slot") && read::text(common[kKind], text);
}

std::string nameForNotes(const element* common)
{
    std::optional<std::string> name;
    // Index 3 is `kName` in `commonTaken`. The outcome of the read is ignored, so a name without
    // text gives an empty result.
    read::optionalText(common[3], name);
    return name.value_or("");
}

namespace {

// Tries the direct reader first and converts to a Value only when that declines. A null result is
// allowed: `inputParam` and `outputParam` create the root on first access.
WorkflowParamPtr param(const element& value, const char* part)
{
    if (value.is_null())
        return nullptr;
    // The parameter class's own reader only, which notes nothing (the Value reader below notes what it leaves out)
    // and makes nothing but parameters.
    if (auto taken = std::static_pointer_cast<WorkflowParam>(WorkflowParam::fromElement(value)))
        return taken;
    return parseMapNoted<WorkflowParamPtr>(valueOfElement(value), nullptr, deserializeAs<WorkflowParam>,
        [part] { return std::string(part); }, "已重置为默认参数");
}

} // namespace

NodeSlotPtr slot(const element& value, const std::function<std::string()>& part)
{
    if (value.is_null())
        return nullptr;
    // The cast is unchecked and relies on `NodeSlot::fromElement` making nothing but slots; a null
    // passes through it and leads to the slower reader.
    if (auto taken = std::static_pointer_cast<NodeSlot>(NodeSlot::fromElement(value)))
        return taken;
    return parseMapNoted<NodeSlotPtr>(valueOfElement(value), nullptr, NodeSlot::fromJson, part, "已重建");
}

// As readParts, in its order, for a map that commonTaken took.
NodeParts parts(const element* common)
{
    // Index 4, the kind, is skipped because it has no place in `NodeParts`; counting resumes at 5,
    // so the output slots are at 8.
    enum { kId = 1, kElementType, kName, kInput = 5, kOutput, kInSlot, kOutSlots };
    NodeParts parts;
    read::optionalText(common[kId], parts.id);
    read::optionalText(common[kName], parts.name);
    std::optional<ReadNotes> notes;
    if (ReadNotes::collecting())
        notes.emplace();
    parts.inputParam = param(common[kInput], "输入参数");
    parts.outputParam = param(common[kOutput], "输出参数");
    std::optional<std::string> elementType;
    read::optionalText(common[kElementType], elementType);
    parts.elementType = ElementTypes::fromValue(elementType.value_or("node"));
    parts.inSlot = slot(common[kInSlot], [] { return std::string("输入插槽"); });
    simdjson::dom::array list;
    // `direct` stays true while each entry is taken by the direct reader. If the third of four is
    // declined, the loop stops and the fallback reads the whole list again, replacing the two
    // slots already pushed, so the results of both readers are not mixed.
    bool direct = common[kOutSlots].get_array().get(list) == simdjson::SUCCESS;
    if (direct) {
        parts.outSlots.reserve(list.size());
        for (const auto entry : list) {
            auto taken = std::static_pointer_cast<NodeSlot>(NodeSlot::fromElement(entry));
            if (!(direct = taken != nullptr))
                break;
            parts.outSlots.push_back(std::move(taken));
        }
    }
    if (!direct) {
        const Value stored = valueOfElement(common[kOutSlots]);
        noteSkippedEntries(stored, "输出插槽");
        parts.outSlots = parseMapList<NodeSlot>(stored, NodeSlot::fromJson);
    }
    noteUnderNode(notes, parts);
    return parts;
}

} // namespace node_element

// The member is mutable so that const callers such as `toJson` can create it. The result refers to
// the member itself and will show a later `setInputParam`; copy the pointer to keep the old tree.
const WorkflowParamPtr& WorkflowNode::inputParam() const
{
    if (!_inputParam)
        _inputParam = std::make_shared<WorkflowParam>("input", DataType::typeObject);
    return _inputParam;
}

WorkflowParamPtr WorkflowNode::outputParam() const
{
    if (!_outputParam)
        _outputParam = std::make_shared<WorkflowParam>("output", DataType::typeObject);
    return _outputParam;
}

// Slots that were read are kept and only gaps are filled. An end node gets no default output slot
// and a start node no default input slot.
void WorkflowNode::buildDefaultSlots()
{
    if (outSlots.empty() && _type != WorkflowNodeType::end)
        outSlots.push_back(NodeSlot::create(id, {.isInput = false}));
    if (_type != WorkflowNodeType::start && !inSlot)
        inSlot = NodeSlot::create(id, {.isInput = true});
}

// Wraps the synchronous step in a coroutine, so a kind that has nothing to await can override
// `runStep` alone.
QCoro::Task<> WorkflowNode::childExecute()
{
    runStep();
    co_return;
}

void WorkflowNode::setParamValue(WorkflowParam& param, Value value)
{
    param.setValue(std::move(value));
}

// A root without sub-parameters counts as no output. The virtual accessor is used so that a kind's
// own tree is the one examined.
bool WorkflowNode::hasOutputParam() const
{
    return !outputParam()->subParams().empty();
}

// Takes every slot whatever its `matched` says; a kind that branches has to override this. The
// pointers are borrowed from `outSlots` and must not outlive the slots.
void WorkflowNode::runtimeMatchingSlots(std::vector<const NodeSlot*>& matching) const
{
    for (const auto& slot : outSlots)
        matching.push_back(slot.get());
}

std::vector<std::string> WorkflowNode::runtimeMatchingSlotIds() const
{
    std::vector<const NodeSlot*> matching;
    runtimeMatchingSlots(matching);
    std::vector<std::string> ids;
    ids.reserve(matching.size());
    for (const NodeSlot* slot : matching)
        ids.push_back(slot->id);
    return ids;
}

std::vector<NodeAction> WorkflowNode::actions() const
{
    return {NodeAction::run, NodeAction::runTo, breakpoint ? NodeAction::clearBreakpoint : NodeAction::setBreakpoint,
        NodeAction::deleteNode};
}

int WorkflowNode::componentHeight() const
{
    // Each output slot adds 40 to a fixed 60, and no slots count as one: zero or one slot gives
    // 100, three give 180.
    return static_cast<int>(std::max<std::size_t>(outSlots.size(), 1)) * 40 + 40 + 20;
}

void WorkflowNode::buildRuntimeContext()
{
    // Locking the weak pointer gives null instead of throwing when no shared_ptr owns the node;
    // the slots then get no owner.
    const auto self = weak_from_this().lock();
    auto bind = [&](const NodeSlotPtr& slot) {
        if (!slot)
            return;
        slot->setOwner(self);
        // Overwrites whatever node id the slot was stored with, so slots follow the node even if
        // its id was newly generated.
        slot->nodeId = id;
        slot->buildRuntimeContext();
    };
    bind(inSlot);
    for (const auto& slot : outSlots)
        bind(slot);
}

WorkflowParamPtr WorkflowNode::inputParamFromId(std::string_view paramId) const
{
    const auto& root = inputParam();
    if (root->id == paramId)
        return root;
    for (const auto& sub : root->subParams()) {
        if (sub->id == paramId)
            return sub;
    }
    return nullptr;
}

// Has to find the same parameter as `inputParamFromId`. The pointer is borrowed from the tree, so
// do not hold it across a removal or a change of root.
const WorkflowParam* WorkflowNode::findInputParam(std::string_view paramId) const
{
    const auto& root = inputParam();
    if (sameText(root->id, paramId))
        return root.get();
    for (const auto& sub : root->subParams()) {
        if (sameText(sub->id, paramId))
            return sub.get();
    }
    return nullptr;
}

WorkflowParamPtr WorkflowNode::newInputParam(WorkflowValueConfigPtr config)
{
    return inputParam()->newSubParam(std::move(config));
}

void WorkflowNode::removeInputParamById(std::string_view paramId)
{
    const auto& root = inputParam();
    for (const auto& sub : root->subParams()) {
        if (sub->id == paramId) {
            root->removeSubParam(*sub);
            // Leaving at once is necessary: the removal changes the list being looped over. The
            // root itself is not considered, and an unknown id does nothing.
            return;
        }
    }
}

std::optional<DataType> WorkflowNode::changeInputParamValueConfig(const std::string& paramId, WorkflowValueConfigPtr config)
{
    const auto param = inputParamFromId(paramId);
    if (!param)
        throw Failure("参数不存在");
    // The source is set before it is looked up, so a failure below leaves the new source in place
    // with the old value type.
    param->valueConfig = config;
    const auto* source = dynamic_cast<const WorkflowValueConfigNoteOutput*>(config.get());
    // A null config also ends here, since the cast of a null pointer gives null; the value type
    // stays as it was.
    if (!source)
        return std::nullopt;
    auto* context = WorkflowRunContext::current();
    if (!context)
        throw Failure("没有打开的工作流");
    const auto sourceNode = source->sourceNodeId ? context->getNodeWithId(*source->sourceNodeId) : nullptr;
    if (!sourceNode)
        throw Failure("未找到节点");
    const auto output = sourceNode->outputParamFromPath(source->sourceParamPath);
    if (!output)
        throw Exception("未找到参数: " + source->sourceParamPath);
    param->valueType = output->valueType;
    return output->valueType;
}

void WorkflowNode::removeOutSlot(const NodeSlotPtr& slot)
{
    if (!slot || outSlots.size() <= 1)
        return;
    // Slots are compared by id, so the caller may pass a different object that stands for the same
    // slot.
    auto it = std::find_if(outSlots.begin(), outSlots.end(), [&](const NodeSlotPtr& own) { return own->id == slot->id; });
    if (it == outSlots.end())
        return;
    // This share keeps the node's own slot alive past the erase, and it is this object that goes
    // out with the first event. The second event carries no slot.
    const NodeSlotPtr removed = *it;
    notifyChangeEvent(NodeChangeEventType::beforePropertyRemove, removed);
    outSlots.erase(it);
    notifyChangeEvent(NodeChangeEventType::propertyRemoved);
}

NodeChangeSubscription WorkflowNode::addChangeListener(const void* owner, ChangeListener listener)
{
    // The stream is made for the first listener; until then `notifyChangeEvent` stops at the null
    // pointer.
    if (!_changes)
        _changes = std::make_shared<NodeChangeStream>(this);
    return _changes->listen(owner, std::move(listener));
}

bool WorkflowNode::isBeingListenedBy(const void* owner) const
{
    return _changes && _changes->isListenedBy(owner);
}

Value WorkflowNode::rawDataFromPath(const Value& output, std::string_view path)
{
    // The qualification is essential: the member hides the free function of the same name, and an
    // unqualified call would recurse without end.
    return tarnis::rawDataFromPath(output, path);
}

WorkflowParamPtr WorkflowNode::outputParamFromPath(std::string_view path) const
{
    return tarnis::outputParamFromPath(outputParam(), path);
}

// `make` runs only when the name is not found. It should return a parameter named `subName`, or
// the next call will miss it and append another.
WorkflowParamPtr WorkflowNode::ensureSubParam(
    const WorkflowParamPtr& parent, std::string_view subName, const std::function<WorkflowParamPtr()>& make)
{
    if (auto existing = parent->subParamByName(subName))
        return existing;
    auto created = make();
    parent->addSubParam(created);
    return created;
}

} // namespace tarnis
