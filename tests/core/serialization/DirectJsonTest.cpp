// Objects and diagram documents written straight to text give the very bytes of their `toJson` maps, and documents
// read back and written again are unchanged: the stored form does not depend on which path wrote it. Read straight
// from parsed text, objects and documents in any form give what the Value readers give, with the same notes and
// errors.
#include "BenchDiagram.h"
#include "diagram/DiagramContext.h"
#include "files/FileIO.h"
#include "json/JsonText.h"
#include "json/ReadNotes.h"
#include "node/NodeKinds.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeVar.h"
#include "serialization/SerDes.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/param/WorkflowValueConfigDataset.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>

using namespace tarnis;

namespace {

// The object appends itself to one writer without a map in between; the finished text is then
// moved out of the writer.
std::string direct(const BaseObject& object)
{
    JsonTextWriter out;
    object.writeJson(out);
    return std::move(out.text());
}

// The reference for the comparisons: the object's map, written by the general JSON writer.
std::string throughMap(const BaseObject& object)
{
    return toJsonText(object.toJson());
}

// Texts that need every kind of care: quotes, backslashes, control characters (named escapes and \u00XX), DEL,
// Chinese, a four-byte sequence, an empty text, one long run without any escape.
const std::vector<std::string> kTexts = {
    "",
    "plain",
    "引号\"与\\反斜杠/斜杠",
    std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
    std::string("nul\0inside", 10),
    "第 {{n}} 项 😀",
    std::string(300, 'x') + "\"",
};

// Runtime values in every form a parameter holds, and texts that read as null.
const std::vector<Value> kRuntimeValues = {
    Value(),
    Value("text"),
    Value("null"),
    Value(std::int64_t {-42}),
    Value(std::uint64_t {18446744073709551615ULL}),
    Value(2.5),
    Value(1e21),
    Value(-0.0),
    Value(0.1),
    Value(true),
    Value::parse(R"({"a":[1,2.5,"x"],"b":{"c":null}})"),
    Value::parse(R"([{"k":"v"},[],{}])"),
};

// Picks a value source by i % 6, where 0 means none and 4 is the data set, the one source that
// readers straight from text leave to the Value reader. For example i = 10 gives a data set (10 %
// 6 = 4) named by the control characters of kTexts[3] (10 % 7 = 3). A test below relies on this
// numbering.
WorkflowValueConfigPtr valueConfig(std::size_t i)
{
    switch (i % 6) {
    case 0:
        return nullptr;
    case 1:
        return std::make_shared<WorkflowValueConfig>();
    case 2:
        return std::make_shared<WorkflowValueConfigUserInput>();
    case 3:
        return std::make_shared<WorkflowValueConfigRuntime>();
    case 4:
        return std::make_shared<WorkflowValueConfigDataset>(kTexts[i % kTexts.size()], "字段");
    default:
        return std::make_shared<WorkflowValueConfigNoteOutput>(
            i % 2 ? std::optional<std::string>("n1") : std::nullopt, "output.[].result");
    }
}

// Parameters of every type, value source, role and optional part, nested where the type holds sub-parameters.
void addParameterForms(const WorkflowParamPtr& parent)
{
    // The lists cycle with different lengths (7 texts, 12 runtime values, 6 sources, 4 roles), so
    // neighbouring types get different mixtures. For i = 3 that is a parameter with the runtime
    // source, the value -42 and role 3, opened, without default or input value. Adding or removing
    // an entry shifts all later combinations.
    std::size_t count = 0;
    const DataType* types = DataTypes::all(&count);
    for (std::size_t i = 0; i < count; ++i) {
        ParamOptions options;
        options.description = kTexts[i % kTexts.size()];
        options.valueConfig = valueConfig(i);
        // The value is chosen without regard to the parameter's type, so values that do not fit
        // the type are written too.
        options.runtimeValue = kRuntimeValues[i % kRuntimeValues.size()];
        if (i % 3 != 0)
            options.defaultValue = kTexts[(i + 1) % kTexts.size()];
        if (i % 2 == 0)
            options.inputValue = kTexts[(i + 2) % kTexts.size()];
        options.open = i % 2 == 1;
        options.role = static_cast<OutputParamRole>(i % 4);
        // The options are moved away here, which is fine because each round starts with fresh
        // ones.
        auto param = std::make_shared<WorkflowParam>(kTexts[i % kTexts.size()], types[i], std::move(options));
        if (DataTypes::canHoldSubParams(types[i])) {
            // A type that can hold sub-parameters gets one for each runtime value, so every value
            // form also appears one level deeper, beside a source chosen by j.
            for (std::size_t j = 0; j < kRuntimeValues.size(); ++j) {
                auto sub = param->newSubParam(valueConfig(j));
                sub->runtimeValue = kRuntimeValues[j];
            }
        }
        parent->addSubParam(param);
    }
}

// Every kind as it is made, then with parameters of every form, a name that needs escapes and the kind's optional
// texts set.
std::vector<WorkflowNodePtr> nodesOfEveryKind()
{
    std::vector<WorkflowNodePtr> nodes;
    for (const auto& kind : nodeKinds()) {
        // Each kind gives two nodes, first the untouched one and then the dressed one. They are
        // made separately, so dressing the second leaves the first with its defaults.
        nodes.push_back(kind.make());
        auto dressed = kind.make();
        dressed->name = kTexts[2];
        addParameterForms(dressed->inputParam());
        addParameterForms(dressed->outputParam());
        if (auto concatenation = std::dynamic_pointer_cast<WorkflowNodeStringConcatenation>(dressed))
            concatenation->pattern = kTexts[3];
        // The casts give null for other kinds, so only a condition gets the extra slots. The first
        // keeps its default operator and the second is set to "or".
        if (auto condition = std::dynamic_pointer_cast<WorkflowNodeCondition>(dressed)) {
            condition->newOutSlot();
            condition->newOutSlot()->expression->logicalOperator = LogicOperator::orOp;
        }
        nodes.push_back(dressed);
    }
    return nodes;
}

// Collects the diagram documents of the stored tasks. A task file is JSON whose workflows hold
// their diagram as JSON text inside a string, so "jsonContent" is taken as text and not as a tree.
// Reading throws when a file or key is missing.
std::vector<std::string> fixtureDocuments()
{
    std::vector<std::string> documents;
    QDir directory(QStringLiteral(TARNIS_FIXTURES_DIR "/tasks"));
    // Sorted by name, so that "document 3" in a failure message means the same document on every
    // machine.
    for (const auto& name : directory.entryList({QStringLiteral("*.tsk")}, QDir::Files, QDir::Name)) {
        const Value task = Value::parse(readTextFile(directory.filePath(name).toStdString()));
        for (const auto& workflow : task.at("workflows"))
            documents.push_back(workflow.at("jsonContent").get<std::string>());
    }
    const Value example = Value::parse(readTextFile(TARNIS_FIXTURES_DIR "/../../packaging/example/example.tsk"));
    for (const auto& workflow : example.at("workflows"))
        documents.push_back(workflow.at("jsonContent").get<std::string>());
    return documents;
}

// Each component's data written both ways.
void expectDataWrittenAsMaps(const DiagramModel& model, const std::string& what)
{
    // Components without data are passed over. The id in the message finds the component in the
    // document.
    for (const auto& [id, component] : model.componentMap()) {
        if (component->data)
            EXPECT_EQ(direct(*component->data), throughMap(*component->data)) << what << ", component " << id;
    }
}

// The first difference of two texts, with some text around it, or nothing when they are equal.
std::string firstDifference(const std::string& a, const std::string& b)
{
    // Stops at the first byte that differs or at the end of the shorter text. "ab" and "abc" stop
    // at 2, where only one text has ended, so they count as different.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return {};
    // Starts up to 80 bytes before the difference. For a difference at byte 200 the excerpt runs
    // from 120 to 320. The start never passes the end of either text, so substr cannot throw; the
    // cut may split a multi-byte character.
    const std::size_t from = at < 80 ? 0 : at - 80;
    return "at byte " + std::to_string(at) + ":\n  " + a.substr(from, 200) + "\n  " + b.substr(from, 200);
}

} // namespace

TEST(DirectJson, everyNodeKindAndParameterFormWritesItsMapByteForByte)
{
    for (const auto& node : nodesOfEveryKind()) {
        EXPECT_EQ(direct(*node), throughMap(*node)) << WorkflowNodeTypes::value(node->type());
        // Slots are written again on their own, since the node's text shows only what they give as
        // parts of it.
        for (const auto& slot : node->allOutSlots())
            EXPECT_EQ(direct(*slot), throughMap(*slot)) << WorkflowNodeTypes::value(node->type());
    }
    // A parameter on its own and a plain element.
    auto root = std::make_shared<WorkflowParam>("root", DataType::typeObject);
    addParameterForms(root);
    EXPECT_EQ(direct(*root), throughMap(*root));
    // An element of the base class itself, so that the writer is also checked without any subclass
    // adding keys.
    const WorkflowElement spyPoint(std::string("spy"), ElementType::slot);
    EXPECT_EQ(direct(spyPoint), throughMap(spyPoint));
}

TEST(DirectJson, textThatIsNotUtf8FailsAsThroughTheMap)
{
    auto node = WorkflowNode::make<WorkflowNodeStringConcatenation>();
    // C3 needs a continuation byte after it, and "(" is not one, so the name is malformed in its
    // middle and not just cut off at the end.
    node->name = std::string("bad \xC3(", 6);
    auto failure = [](auto&& write) -> std::string {
        try {
            write();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    };
    const std::string directFailure = failure([&] { direct(*node); });
    // Checked first, because two writes that both succeeded would give two empty texts and pass
    // the comparison.
    EXPECT_FALSE(directFailure.empty());
    EXPECT_EQ(directFailure, failure([&] { throughMap(*node); }));
}

// Reading fills in what a document leaves out (a parameter without value source gets user input), so a document
// may change on its first read; written again, it then stays as it is.
void expectSettlesAfterOneRead(const std::string& document, const std::string& what)
{
    // The first read may change the document, so nothing is compared with the original text. Its
    // output is the settled form, and a second context, which shares nothing with the first, must
    // read and write it without any change.
    DiagramContext first;
    first.policySet.deserialize(document);
    expectDataWrittenAsMaps(first.model, what);
    const std::string settled = first.policySet.serialize();
    // Compact, with the number forms and escapes of the JSON library's own writer.
    EXPECT_EQ(firstDifference(toJsonText(Value::parse(settled)), settled), "") << what;
    DiagramContext second;
    second.policySet.deserialize(settled);
    EXPECT_EQ(firstDifference(second.policySet.serialize(), settled), "") << what;
}

TEST(DirectJson, storedDocumentsSettleAfterOneRead)
{
    const auto documents = fixtureDocuments();
    // Without this an empty or misplaced fixture directory would let the test pass with nothing
    // read.
    ASSERT_GE(documents.size(), 5u);
    for (std::size_t i = 0; i < documents.size(); ++i)
        expectSettlesAfterOneRead(documents[i], "document " + std::to_string(i));
}

TEST(DirectJson, benchDiagramSettlesAfterOneRead)
{
    // Built in memory, so its first written form comes from the model and not from a document that
    // was read before.
    DiagramContext source;
    bench::buildDiagram(source.policySet, true);
    expectDataWrittenAsMaps(source.model, "built");
    const std::string written = source.policySet.serialize();
    // A link's style, written field by field, as its map was.
    EXPECT_NE(written.find(R"("link_style":{"line_type":0,"arrow_type":2,"back_arrow_type":0,"arrow_size":5.0,)"
                           R"("back_arrow_size":5.0,"line_width":1.0,"color":"ff4caf50"})"),
        std::string::npos);
    expectSettlesAfterOneRead(written, "bench diagram");
}

TEST(DirectJson, documentOfEveryKindAndFormSettlesAfterOneRead)
{
    DiagramContext source;
    double x = 0;
    for (const auto& node : nodesOfEveryKind()) {
        // A workflow has one begin node, placed with the canvas; a plugin node is placed with its plugin installed.
        if (node->type() == WorkflowNodeType::start || std::dynamic_pointer_cast<WorkflowNodePlugin>(node))
            continue;
        // Nodes stand at x = 0, 300.25, 600.5 and so on. These fractions are exact in binary, so
        // the coordinates survive writing and reading without rounding.
        source.policySet.addNode(node, DiagramPoint {x, -500.5});
        x += 300.25;
    }
    expectDataWrittenAsMaps(source.model, "built");
    const std::string written = source.policySet.serialize();
    // Checked here as well as after the read, since this text comes from nodes that never passed
    // through a reader.
    EXPECT_EQ(firstDifference(toJsonText(Value::parse(written)), written), "");
    expectSettlesAfterOneRead(written, "every kind");
}

TEST(DirectJson, slotsReadStraightFromTextAreTheSlotsTheValueReaderBuilds)
{
    // The slot as the writer gives it. Every case below changes one thing in it, apart from the
    // one with its keys reordered, which is spelled out.
    const std::string exact = R"({"typeKey":"4c16519c-d0e5-448e-8c5e-1e6023274784","id":"s1","elementType":"slot",)"
                              R"("nodeId":"n1","isInput":true,"expression":null})";
    // Changes the first occurrence only. The cases that replace "null}" take the slot's closing
    // brace along, so their new text has to bring it back.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = exact;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool direct; // taken by the direct reader
    };
    // The direct reader wants the type key first, takes the other keys in any order, and refuses
    // keys that are unknown, repeated or missing, values of the wrong type, and an id, element
    // type or expression that reads as null. Refusing is no error: it returns null and leaves the
    // slot to the Value reader, which decides what is corrupt.
    const std::vector<Case> cases = {
        {"as written", exact, true},
        {"output", replaced("true", "false"), true},
        {"node element type", replaced(R"("slot")", R"("node")"), true},
        {"keys in another order",
            R"({"typeKey":"4c16519c-d0e5-448e-8c5e-1e6023274784","nodeId":"n1","expression":null,)"
            R"("isInput":true,"elementType":"slot","id":"s1"})",
            true},
        {"with expression", replaced("null}", R"({"expressions":[],"logicalOperator":"and"}})"), true},
        {"with comparisons",
            replaced("null}",
                R"({"expressions":[{"typeKey":"a1fafb8b-18e9-471a-b84d-5866f00a3d1c","left":"p1","operator":"equal",)"
                R"("right":"p2"},{"typeKey":"x","right":"p4","operator":null,"left":"p3"}],"logicalOperator":"or"}})"),
            true},
        {"comparison without left operand",
            replaced("null}", R"({"expressions":[{"typeKey":"x","left":null,"operator":"equal","right":"p2"}],)"
                              R"("logicalOperator":"and"}})"),
            false},
        {"comparison with a key of its own",
            replaced("null}", R"({"expressions":[{"typeKey":"x","left":"p1","operator":"equal","right":"p2","y":1}],)"
                              R"("logicalOperator":"and"}})"),
            false},
        {"comparison not a map", replaced("null}", R"({"expressions":[7],"logicalOperator":"and"}})"), false},
        {"logical operator unknown", replaced("null}", R"({"expressions":[],"logicalOperator":"xor"}})"), false},
        {"expression that reads as nothing", replaced("null}", R"("NULL"})"), false},
        {"repeated key", replaced(R"("id":"s1")", R"("id":"s0","id":"s1")"), false},
        {"unknown key", replaced(R"("nodeId")", R"("extra":1,"nodeId")"), false},
        {"id that reads as nothing", replaced(R"("id":"s1")", R"("id":"Null")"), false},
        {"element type that reads as nothing", replaced(R"("slot")", R"("null")"), false},
        {"unknown element type", replaced(R"("slot")", R"("port")"), false},
        {"text for isInput", replaced("true", R"("true")"), false},
        {"isInput missing", replaced(R"(,"isInput":true)", ""), false},
        {"number as node id", replaced(R"("n1")", "7"), false},
        {"id missing", replaced(R"("id":"s1",)", ""), false},
        {"type key not first", replaced(R"({"typeKey":"4c16519c-d0e5-448e-8c5e-1e6023274784","id":"s1",)",
                                    R"({"id":"s1","typeKey":"4c16519c-d0e5-448e-8c5e-1e6023274784",)"), false},
    };
    for (const auto& c : cases) {
        // Parsed by the project's reader (this test does not build the parser's code itself).
        const ParsedJson parsed(R"({"list":[)" + c.text + "]}");
        ASSERT_TRUE(parsed.ok()) << c.name;
        // Stays null when the reader refuses the text. Inside this loop the name hides the
        // function direct, so both objects are compared through their maps. The element belongs to
        // the parsed text and may only be used while that exists.
        BaseObjectPtr direct;
        parsed.forEachElementInList(
            "list", [&](const simdjson::dom::element& element) { direct = SerDes::readElement(element); });
        EXPECT_EQ(direct != nullptr, c.direct) << c.name;
        if (!direct)
            continue;
        const auto throughValue = SerDes::deserialize<BaseObject>(Value::parse(c.text));
        EXPECT_EQ(throughMap(*direct), throughMap(*throughValue)) << c.name;
    }
}

TEST(DirectJson, corruptDataInDocumentsFailsAsThroughOneTree)
{
    DiagramContext source;
    bench::buildDiagram(source.policySet);
    const std::string good = source.policySet.serialize();
    // The second port's data, the first node's data.
    const std::size_t port = good.find(R"("type":"port")");
    ASSERT_NE(port, std::string::npos);
    auto replacedAfter = [&](std::size_t from, const std::string& what, const std::string& to) {
        std::string text = good;
        const auto at = text.find(what, from);
        EXPECT_NE(at, std::string::npos) << what;
        text.replace(at, what.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool fails;
        bool sameIds = true; // false where a part is made anew, with new ids
    };
    // The edits keep the JSON well formed, so the failures come from reading objects and not from
    // parsing. In the node id case the old text moves to an unused key "x". In the case without id
    // a second, null id follows the real one, and the last of repeated keys counts.
    const std::vector<Case> cases = {
        {"as written", good, false},
        {"slot without id", replacedAfter(port, R"("elementType":"slot",)", R"("elementType":"slot","id":null,)"),
            true},
        {"slot node id a number", replacedAfter(port, R"("nodeId":")", R"("nodeId":1,"x":")"), true},
        {"slot of unknown type key", replacedAfter(port, R"("typeKey":"4c16519c)", R"("typeKey":"0c16519c)"), true},
        {"slot element type unknown", replacedAfter(port, R"("elementType":"slot")", R"("elementType":"port")"),
            true},
        {"slot isInput a text", replacedAfter(port, R"("isInput":true)", R"("isInput":"yes")"), false},
        // Reset to the kind's defaults, with a note.
        {"node parameter of unknown type", replacedAfter(0, R"("valueType":"object")", R"("valueType":"thing")"),
            false, false},
    };
    struct Outcome {
        std::string failure;
        std::string document;
    };
    // Reads and writes the document once. A failure leaves the document empty, so failures are
    // compared by their text alone.
    auto read = [](const std::string& text) {
        Outcome outcome;
        try {
            DiagramContext diagram;
            diagram.policySet.deserialize(text);
            outcome.document = diagram.policySet.serialize();
        } catch (const std::exception& error) {
            outcome.failure = error.what();
        }
        return outcome;
    };
    // A repeated "links" key sends the same document down the general reader, which reads it through one tree.
    auto general = [](const std::string& text) { return R"({"links":[],)" + text.substr(1); };
    for (const auto& c : cases) {
        // The plain text goes down the fast path and the one with the added key down the general
        // one. Both must agree on failure text and result, whatever the damage.
        const Outcome direct = read(c.text);
        const Outcome throughTree = read(general(c.text));
        EXPECT_EQ(!direct.failure.empty(), c.fails) << c.name << ": " << direct.failure;
        EXPECT_EQ(direct.failure, throughTree.failure) << c.name;
        // New ids have the same length as old ones, so the sizes must still agree where the bytes
        // cannot.
        if (c.sameIds)
            EXPECT_EQ(firstDifference(direct.document, throughTree.document), "") << c.name;
        else
            EXPECT_EQ(direct.document.size(), throughTree.document.size()) << c.name;
    }
}

namespace {

// Ids made anew (a part reset to its defaults, a missing id) differ between two readings; the rest must not.
std::string withoutIds(const std::string& text)
{
    // Built once, since compiling a regular expression is slow and this runs for every reading.
    // Type keys have the same form and are replaced as well, so texts compared after this do not
    // tell one type key from another.
    static const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    return std::regex_replace(text, guid, "<id>");
}

// One object's reading: its map written back, or its failure, and the notes it left.
struct Reading {
    // Either this or the written text is filled: a throw skips the assignment of the other. The
    // notes are kept in both cases.
    std::string failure;
    std::string written;
    std::vector<std::string> notes;
    bool taken = false; // read straight from the parsed text

    std::string describe() const { return failure.empty() ? written : "failure " + failure; }
};

// As a document reads a component's data: straight from the parsed text, else from a Value of it.
Reading readStraight(const std::string& text)
{
    // The collector is not handed to the readers but has to exist while they run. Its notes are
    // fetched after the handler, so those left before a failure are compared too.
    Reading reading;
    ReadNotes notes;
    try {
        const ParsedJson parsed(R"({"list":[)" + text + "]}");
        EXPECT_TRUE(parsed.ok()) << text;
        parsed.forEachElementInList("list", [&](const simdjson::dom::element& element) {
            // A null result means the direct reader refused the element, and the same element is
            // then turned into a Value and read again. Whether it was taken has to be recorded
            // before this fallback fills the object.
            BaseObjectPtr object = SerDes::readElement(element);
            reading.taken = object != nullptr;
            if (!object)
                object = SerDes::deserialize<BaseObject>(valueOfElement(element));
            reading.written = withoutIds(throughMap(*object));
        });
    } catch (const std::exception& error) {
        reading.failure = error.what();
    }
    reading.notes = notes.notes();
    return reading;
}

// The reference reading: the same text through a Value alone, with a collector of its own so that
// the two lists of notes stay apart.
Reading readThroughValue(const std::string& text)
{
    Reading reading;
    ReadNotes notes;
    try {
        reading.written = withoutIds(throughMap(*SerDes::deserialize<BaseObject>(Value::parse(text))));
    } catch (const std::exception& error) {
        reading.failure = error.what();
    }
    reading.notes = notes.notes();
    return reading;
}

// Both readers must agree on failure, result and the order of notes. The expected path is checked
// only when given, so a caller that cannot tell which reader applies leaves it out.
void expectSameReading(const std::string& text, const std::string& what, std::optional<bool> taken = std::nullopt)
{
    const Reading straight = readStraight(text);
    const Reading throughValue = readThroughValue(text);
    EXPECT_EQ(straight.failure, throughValue.failure) << what;
    EXPECT_EQ(firstDifference(straight.written, throughValue.written), "") << what;
    EXPECT_EQ(straight.notes, throughValue.notes) << what;
    // A failure leaves no object to tell which reader made it.
    if (taken && straight.failure.empty())
        EXPECT_EQ(straight.taken, *taken) << what << ": " << straight.describe();
}

// The kinds whose maps are written through `toJson` have no reader straight from text.
bool readStraightByKind(WorkflowNodeType type)
{
    using enum WorkflowNodeType;
    return type != plugin && type != browser && type != table && type != llm;
}

// Replaces the first `from` (after `after`, when given) by `to`; the case fails when `from` is not there.
std::string replaced(std::string text, const std::string& from, const std::string& to, const std::string& after = {})
{
    // A marker that is not found leaves both positions at npos, so the expectation fails and the
    // text is returned unchanged; searching on from npos is avoided. With the marker
    // "name":"source", for instance, the role changed is that of this parameter and not the first
    // role in the text.
    const std::size_t start = after.empty() ? 0 : text.find(after);
    const std::size_t at = start == std::string::npos ? start : text.find(from, start);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(DirectJson, everyNodeKindAndParameterFormReadsAsThroughAValue)
{
    for (const auto& node : nodesOfEveryKind()) {
        const std::string text = direct(*node);
        const auto type = node->type();
        expectSameReading(text, WorkflowNodeTypes::value(type), readStraightByKind(type));
    }
    // Each parameter form on its own: those with a value source of their own keys (data set) are read from a Value.
    auto root = std::make_shared<WorkflowParam>("root", DataType::typeObject);
    addParameterForms(root);
    // Counts the forms taken straight from the text. It must lie strictly between zero and all of
    // them, which proves that both the direct reader and the fallback were used.
    std::size_t taken = 0;
    for (const auto& param : root->subParams()) {
        const std::string text = direct(*param);
        expectSameReading(text, text.substr(0, 200));
        taken += readStraight(text).taken ? 1 : 0;
    }
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, root->subParams().size());
    // One round for each source of valueConfig: 0 gives none and is skipped, and 4 is the data
    // set, which must fall back to the Value reader.
    for (std::size_t i = 0; i < 6; ++i) {
        if (const auto config = valueConfig(i))
            expectSameReading(direct(*config), "value source " + std::to_string(i), i != 4);
    }
}

TEST(DirectJson, unusualAndCorruptNodesReadAsThroughAValue)
{
    auto regexNode = WorkflowNode::make<WorkflowNodeRegex>();
    // Values are set so that the text holds known pieces for the cases to find and replace.
    regexNode->source()->inputValue = "a=1";
    regexNode->format = "$1";
    const std::string regexText = direct(*regexNode);
    const std::string conditionText = direct(*WorkflowNode::make<WorkflowNodeCondition>());
    auto operation = WorkflowNode::make<WorkflowNodeOperation>();
    operation->left()->inputValue = "1";
    const std::string operationText = direct(*operation);
    const std::string varText = direct(*WorkflowNode::make<WorkflowNodeVar>());
    const std::string inputText = direct(*WorkflowNode::make<WorkflowNodeInput>());
    // The text written again with one change to its tree, keys kept in their order.
    const auto edited = [](const std::string& text, const std::function<void(Value&)>& change) {
        // Works on a parsed tree, which cannot hold a repeated key. Cases that need one, or a
        // certain order of keys or spelling of a number, edit the text with replaced instead.
        Value tree = Value::parse(text);
        change(tree);
        return toJsonText(tree);
    };
    // The return type is spelled out because a lambda would otherwise return a copy, and the
    // changes would be lost. For the regex node this is the parameter named "source".
    const auto firstInput = [](Value& node) -> Value& { return node["inputParam"]["subParams"][0]; };
    const std::string source = R"("name":"source")";
    // The node's last key with the closing brace of the whole text, so replacing it by "}" removes
    // the key and leaves valid JSON.
    const std::string format = R"(,"format":"$1"})";
    struct Case {
        const char* name;
        std::string text;
        bool taken; // by the reader straight from text; each reads as through a Value either way
    };
    // What sends a node back to the Value reader is a fault in its own frame: keys repeated,
    // missing or foreign, an unusable id, or a kind, name or operator of the wrong form. Damage
    // inside its parameters, slots or value sources does not; the direct reader handles it itself
    // and must end with the same result and notes.
    const std::vector<Case> cases = {
        {"as written", regexText, true},
        {"own key first",
            replaced(replaced(regexText, format, "}"), R"("elementType")", R"("format":"$1","elementType")"), true},
        {"key of a subclass", replaced(regexText, format, R"(,"format":"$1","extra":1})"), false},
        {"repeated key", replaced(regexText, R"("elementType")", R"("name":"x","elementType")"), false},
        {"own key missing", replaced(regexText, format, "}"), false},
        {"name reads as nothing", edited(regexText, [](Value& v) { v["name"] = "NULL"; }), true},
        {"name a number", edited(regexText, [](Value& v) { v["name"] = 7; }), false},
        {"id null", edited(regexText, [](Value& v) { v["id"] = nullptr; }), false},
        {"id reads as nothing", edited(regexText, [](Value& v) { v["id"] = "Null"; }), false},
        {"element type slot", edited(regexText, [](Value& v) { v["elementType"] = "slot"; }), true},
        {"element type unknown", edited(regexText, [](Value& v) { v["elementType"] = "port"; }), false},
        {"element type reads as nothing", edited(regexText, [](Value& v) { v["elementType"] = "null"; }), true},
        {"kind a number", edited(regexText, [](Value& v) { v["type"] = 3; }), false},
        {"own text null", edited(regexText, [](Value& v) { v["format"] = nullptr; }), true},
        {"own text a number", edited(regexText, [](Value& v) { v["format"] = 5; }), false},
        {"input parameter not a map", edited(regexText, [](Value& v) { v["inputParam"] = 5; }), true},
        {"input parameter null", edited(regexText, [](Value& v) { v["inputParam"] = nullptr; }), true},
        {"output parameter reads as nothing", edited(regexText, [](Value& v) { v["outputParam"] = "null"; }), true},
        {"parameter of unknown type", edited(regexText, [&](Value& v) { firstInput(v)["valueType"] = "thing"; }), true},
        {"parameter type reads as nothing", edited(regexText, [](Value& v) { v["inputParam"]["valueType"] = "null"; }),
            true},
        {"sub-parameters under a text", edited(regexText, [](Value& v) { v["inputParam"]["valueType"] = "string"; }),
            true},
        {"sub-parameter not a map",
            edited(regexText,
                [](Value& v) {
                    auto& subs = v["inputParam"]["subParams"];
                    // Put in front, so the real sub-parameters follow the bad entry and a reader
                    // that stopped there would lose them.
                    subs.insert(subs.begin(), 5);
                }),
            true},
        {"role unknown", edited(regexText, [&](Value& v) { firstInput(v)["role"] = 9; }), true},
        {"role a text", edited(regexText, [&](Value& v) { firstInput(v)["role"] = "1"; }), true},
        {"role beyond 64 bits", replaced(regexText, R"("role":0)", R"("role":18446744073709551615)", source), true},
        {"open a text", edited(regexText, [&](Value& v) { firstInput(v)["open"] = "false"; }), true},
        {"parameter id reads as nothing", edited(regexText, [&](Value& v) { firstInput(v)["id"] = "null"; }), true},
        {"parameter id repeated", replaced(regexText, source, R"("id":"x","name":"source")"), true},
        {"parameter type key missing", edited(regexText, [&](Value& v) { firstInput(v).erase("typeKey"); }), true},
        {"runtime value not a number",
            replaced(operationText, R"("runtimeValue":"null")", R"("runtimeValue":"abc")", R"("name":"left")"), true},
        {"runtime value beyond the integers",
            edited(regexText,
                [&](Value& v) {
                    // 1e400 is beyond the range of a double too, so the text cannot be converted
                    // by way of a floating point number either.
                    firstInput(v)["valueType"] = "integer";
                    firstInput(v)["runtimeValue"] = "1e400";
                }),
            true},
        {"value source unknown",
            edited(regexText, [&](Value& v) { firstInput(v)["valueConfig"]["valueSource"] = "nowhere"; }),
            true},
        {"value source reads as nothing",
            edited(regexText, [&](Value& v) { firstInput(v)["valueConfig"]["valueSource"] = "NULL"; }), true},
        {"value source map reads as nothing",
            edited(regexText, [&](Value& v) { firstInput(v)["valueConfig"] = "null"; }),
            true},
        {"value source of unknown class",
            edited(regexText, [&](Value& v) { firstInput(v)["valueConfig"]["typeKey"] = "nothing"; }), true},
        {"value source of another class",
            edited(regexText, [&](Value& v) { firstInput(v)["valueConfig"]["typeKey"] = WorkflowParam::kTypeKey; }),
            true},
        {"runtime source with a key of its own",
            replaced(inputText, R"("valueSource":"runtime")", R"("valueSource":"runtime","x":1)"), true},
        {"input slot with an expression",
            edited(regexText,
                [](Value& v) {
                    // Expressions belong to the output slots of a condition; here an input slot
                    // carries one, in otherwise valid form.
                    v["inSlot"]["expression"] = Value::parse(R"({"expressions":[],"logicalOperator":"and"})");
                }),
            true},
        {"input slot without id", edited(regexText, [](Value& v) { v["inSlot"].erase("id"); }), true},
        {"input slot not a map", edited(regexText, [](Value& v) { v["inSlot"] = Value::array(); }), true},
        {"output slot not a map", edited(regexText, [](Value& v) { v["outSlots"].push_back(5); }), true},
        {"output slots not a list", edited(regexText, [](Value& v) { v["outSlots"] = Value::object(); }), true},
        {"output slot without node id", edited(regexText, [](Value& v) { v["outSlots"][0].erase("nodeId"); }), true},
        {"condition as written", conditionText, true},
        {"else slot not a map", edited(conditionText, [](Value& v) { v["elseSlot"] = 7; }), true},
        {"else slot unreadable, name read as nothing",
            edited(conditionText,
                [](Value& v) {
                    // Two defects in one node: whatever notes they leave must come in the same
                    // order from both readers.
                    v["elseSlot"].erase("id");
                    v["name"] = "null";
                }),
            true},
        {"comparison without right operand",
            edited(conditionText, [](Value& v) { v["outSlots"][0]["expression"]["expressions"][0].erase("right"); }),
            true},
        {"logical operator unknown",
            edited(conditionText, [](Value& v) { v["outSlots"][0]["expression"]["logicalOperator"] = "xor"; }), true},
        {"operation unknown", edited(operationText, [](Value& v) { v["operator"] = "pow"; }), false},
        {"operation reads as nothing", edited(operationText, [](Value& v) { v["operator"] = "Null"; }), true},
        {"variable operation unknown", edited(varText, [](Value& v) { v["operation"] = 9; }), false},
        {"variable operation a text", edited(varText, [](Value& v) { v["operation"] = "1"; }), false},
        {"user input as written", inputText, true},
    };
    for (const auto& c : cases)
        expectSameReading(c.text, c.name, c.taken);
}

TEST(DirectJson, documentsAndUnusualLinksReadAsThroughOneTree)
{
    DiagramContext source;
    std::vector<WorkflowNodePtr> nodes;
    // Three nodes at x = 0, 300 and 600, joined in a chain, give two links. The edits below mostly
    // change the first link, so the second shows that reading goes on after an unusual one.
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(bench::makeNode(i));
        source.policySet.addNode(nodes.back(), DiagramPoint {300.0 * i, 0.0});
    }
    source.policySet.connectPorts(nodes[0]->allOutSlots().at(0)->id, nodes[1]->inSlot->id);
    source.policySet.connectPorts(nodes[1]->allOutSlots().at(0)->id, nodes[2]->inSlot->id);
    const std::string good = source.policySet.serialize();
    const std::string style = R"("link_style":{"line_type":0)";
    // Many cases start from this piece of text, so the test stops here when the style is no longer
    // written this way.
    ASSERT_NE(good.find(style), std::string::npos);
    struct Outcome {
        std::string failure;
        std::string document;
        std::vector<std::string> notes;
    };
    auto read = [](const std::string& text) {
        Outcome outcome;
        ReadNotes notes;
        // Ids are masked for every case here, so parts made anew need no separate treatment in the
        // comparison.
        try {
            DiagramContext diagram;
            diagram.policySet.deserialize(text);
            outcome.document = withoutIds(diagram.policySet.serialize());
        } catch (const std::exception& error) {
            outcome.failure = error.what();
        }
        outcome.notes = notes.notes();
        return outcome;
    };
    // A repeated "links" key sends the same document down the general reader, which reads it through one tree.
    auto general = [](const std::string& text) { return R"({"links":[],)" + text.substr(1); };
    struct Case {
        std::string name;
        std::string text;
        bool fails;
    };
    // Links are read strictly: an arrow size of 5 fails where 5.0 is right, a point needs two
    // numbers with a decimal part, and a colour has at most eight hexadecimal digits in either
    // case. Foreign or repeated keys and a third number in a point are accepted. As before, unused
    // keys such as "x" take up the old value so that the JSON stays well formed.
    std::vector<Case> cases = {
        {"as written", good, false},
        {"link with a key of its own", replaced(good, R"("link_points")", R"("x":1,"link_points")"), false},
        {"link id repeated", replaced(good, R"("source_component_id")", R"("id":"again","source_component_id")"),
            false},
        {"link data of any form", replaced(good, R"("dynamic_data":{"startLabel")", R"("dynamic_data":{"x":[1],"y")",
                                      R"("links")"),
            false},
        {"style with a key of its own", replaced(good, style, R"("link_style":{"x":null,"line_type":0)"), false},
        {"style key repeated", replaced(good, style, R"("link_style":{"line_type":2,"line_type":0)"), false},
        {"line type out of range", replaced(good, style, R"("link_style":{"line_type":3)"), true},
        {"line type a text", replaced(good, style, R"("link_style":{"line_type":"0")"), true},
        {"arrow size an integer", replaced(good, R"("arrow_size":5.0)", R"("arrow_size":5)"), true},
        {"colour not hexadecimal", replaced(good, R"("color":"ff4caf50")", R"("color":"ff4caf5g")"), true},
        {"colour too long", replaced(good, R"("color":"ff4caf50")", R"("color":"ff4caf500")"), true},
        {"colour upper case", replaced(good, R"("color":"ff4caf50")", R"("color":"FF4CAF50")"), false},
        {"point of one number", replaced(good, R"("link_points":[[)", R"("link_points":[[1.5],[)"), true},
        {"point of three numbers", replaced(good, R"("link_points":[[)", R"("link_points":[[1.5,2.5,3],[)"), false},
        {"point of integers", replaced(good, R"("link_points":[[)", R"("link_points":[[1,2],[)"), true},
        {"points not a list", replaced(good, R"("link_points":[)", R"("link_points":{},"x":[)"), true},
        {"link without source", replaced(good, R"("source_component_id")", R"("source_id")"), true},
        {"link not a map", replaced(good, R"("links":[)", R"("links":[7,)"), true},
        {"node name reads as nothing", replaced(good, R"("name":"字符串拼接")", R"("name":"null")"), false},
        {"node input parameter unreadable", replaced(good, R"("valueType":"object")", R"("valueType":"thing")"),
            false},
        {"node without id", replaced(good, R"("elementType":"node")", R"("elementType":"node","id":null)"), true},
        {"node operator unknown", replaced(good, R"("operator":"plus")", R"("operator":"pow")"), true},
    };
    const auto documents = fixtureDocuments();
    // The stored documents join the same list, so real diagrams pass through both paths under the
    // same checks, and none of them may fail.
    for (std::size_t i = 0; i < documents.size(); ++i)
        cases.push_back({"stored document " + std::to_string(i), documents[i], false});
    for (const auto& c : cases) {
        // Both readings start from a context of their own, so neither can see components or notes
        // of the other.
        const Outcome straight = read(c.text);
        const Outcome throughTree = read(general(c.text));
        EXPECT_EQ(!straight.failure.empty(), c.fails) << c.name << ": " << straight.failure;
        EXPECT_EQ(straight.failure, throughTree.failure) << c.name;
        EXPECT_EQ(firstDifference(straight.document, throughTree.document), "") << c.name;
        // Equal documents are not enough: a reader that repaired a part silently would give the
        // same text but leave fewer notes.
        EXPECT_EQ(straight.notes, throughTree.notes) << c.name;
    }
}
