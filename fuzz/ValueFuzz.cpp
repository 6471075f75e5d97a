// Targets for the readers of values inside stored files: the JSON text readers and the lenient field readers, data
// and import paths, and the condition node's comparisons.

#include "FuzzTargets.h"

#include "json/DataPath.h"
#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "common/NumberText.h"
#include "json/ReadNotes.h"
#include "node/WorkflowNodeCondition.h"
#include "serialization/SerDes.h"
#include "workflow/element/CompositeExpression.h"
#include "workflow/element/NodeSlot.h"

#include <cmath>

namespace tarnis::fuzz {

namespace {

// Equal, and of the same kind down to integers against unsigned integers, in the same order.
bool sameValue(const Value& a, const Value& b)
{
    // Compared first because the library's == lets numbers of different kinds be equal: 1 and 1.0
    // would pass without this test.
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        // Both iterators advance together; the size test above keeps j from running past the end
        // of b.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !sameValue(*i, *j))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i]))
                return false;
        }
        return true;
    }
    // The signs are compared as well because == holds 0.0 and -0.0 equal.
    if (a.is_number_float())
        return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

// Numbers are checked by a round trip: parsed from text, written out, parsed again. A text that is
// no number gives empty results and passes.
void checkNumberTexts(std::string_view text)
{
    // The numbers are compared and not the texts, so a spelling that std::to_string would not
    // produce is no failure.
    if (const auto integer = parseIntText(text))
        check(parseIntText(std::to_string(*integer)) == integer, "an integer read from text does not read back");
    const auto decimal = parseDecimalText(text);
    // The rule runs one way: each integer text must also read as a decimal, while 1.5 may be a
    // decimal without being an integer text.
    if (isDecimalIntegerText(text))
        check(decimal.has_value(), "an integer text is no decimal text");
    // Infinities and NaN are left out, as only finite values are held to the round trip.
    if (decimal && std::isfinite(*decimal)) {
        const auto back = parseDecimalText(textOfDouble(*decimal));
        check(back && *back == *decimal && std::signbit(*back) == std::signbit(*decimal),
            "the text form of a decimal does not read back");
    }
}

// Every lenient reader over one value and, for maps and lists, over what they hold. `budget` bounds the walk.
void readEverything(const Value& value, int& budget)
{
    // The budget is shared by reference through the whole recursion, so it counts values visited
    // and not depth. Once it is spent, the remaining calls return at once.
    if (--budget < 0)
        return;
    (void)int64Of(value);
    (void)checkInt(value, 7);
    (void)checkBool(value, true);
    const bool nothing = isNothing(value);
    const auto text = checkString(value);
    // A value that counts as nothing must not read as text; the reverse is allowed, as other
    // values may have no text either.
    check(!nothing || !text, "nothing read as text");
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        checkNumberTexts(textOf(value));
    // Only strings of up to 63 bytes go on to the number readers.
    if (text && text->size() < 64)
        checkNumberTexts(*text);
    for (const auto& element : parseList(value))
        readEverything(element, budget);
    (void)parseStringList(value);
    noteSkippedEntries(value, "条目");
    if (value.is_object()) {
        // The reader passed in only gathers keys, so their number can be set against the map's
        // size: an object of three fields must give three keys.
        const auto keys = parseMapNoted<std::vector<std::string>>(
            value, {},
            [](const Value& map) {
                std::vector<std::string> read;
                for (auto it = map.begin(); it != map.end(); ++it)
                    read.push_back(it.key());
                return read;
            },
            [] { return std::string("条目"); }, "已略去");
        check(keys.size() == value.size(), "a map's fields were not all read");
        // Addresses are compared, not values: field must return a reference to the element inside
        // the map, so even an equal copy fails.
        for (const auto& key : keys)
            check(&field(value, key) == &value.at(key), "a field that is there does not read as itself");
        for (const auto& [key, element] : value.items())
            readEverything(element, budget);
    }
}

} // namespace

// Reads one text with both JSON readers and holds them to the same verdict and the same value,
// then walks the value with the lenient readers and writes it back.
int fuzzJsonReaders(const std::uint8_t* data, std::size_t size)
{
    const std::string text = inputText(data, size);
    // The fast reader of the stores gives what the JSON library gives, or refuses what it refuses.
    std::optional<Value> parsed;
    // An empty optional records a refusal, which keeps it apart from the valid text null.
    try {
        parsed = Value::parse(text);
    } catch (const nlohmann::json::exception&) {
    }
    // Only the library's exception type counts as a refusal; another exception leaves the target.
    // The has_value check must stay ahead of the comparison, which dereferences parsed.
    try {
        const Value fast = parseJsonText(text);
        check(parsed.has_value(), "the fast JSON reader takes a text that the JSON library refuses");
        check(sameValue(fast, *parsed), "the fast JSON reader reads a text differently from the JSON library");
    } catch (const nlohmann::json::exception&) {
        check(!parsed, "the fast JSON reader refuses a text that the JSON library takes");
    }
    // Done before the early return so that texts JSON refuses, such as +5, still reach the number
    // readers.
    checkNumberTexts(text.substr(0, 64));
    if (!parsed)
        return 0;
    ReadNotes notes;
    int budget = 4096;
    readEverything(*parsed, budget);
    // The writer the stores use takes whatever was read.
    check(Value::parse(toJsonText(*parsed)) == *parsed, "a value read from JSON is written differently");
    return 0;
}

int fuzzDataPath(const std::uint8_t* data, std::size_t size)
{
    // The first line is the path, the rest the data it reads.
    const std::string text = inputText(data, size);
    // Without a newline the whole input is the path and the value is null.
    const std::size_t newline = text.find('\n');
    const std::string path = text.substr(0, newline);
    // Parsing is asked not to throw and gives a discarded value instead. The rest of the input
    // then becomes a plain string: "a.b", a newline and "hello" read the path a.b in the string
    // hello.
    Value value = newline == std::string::npos ? Value() : Value::parse(text.substr(newline + 1), nullptr, false);
    if (value.is_discarded())
        value = text.substr(newline + 1);

    const auto segments = splitPath(path);
    // Joining with dots must restore the path exactly, so empty segments may not be dropped: a..b
    // needs its empty middle one.
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i)
        joined += (i ? "." : "") + segments[i];
    check(joined == path, "the segments of a path do not make the path");
    // The node id ends at a dot: n1.out.x can be n1 and out.x. With no dot the id alone must be
    // the path, but "n1." has an empty data path and still needs its dot put back.
    const auto [nodeId, dataPath] = splitNodeDataPath(path);
    check((dataPath.empty() && path.find('.') == std::string::npos ? nodeId : nodeId + "." + dataPath) == path,
        "a node data path does not split into its parts");

    (void)parseDataFromPath(value, path);
    (void)rawDataFromPath(value, path);
    (void)rawDataFromPath(value, dataPath);
    // Uses sameValue and not ==, so a number that changes kind on the way also fails.
    check(sameValue(rawDataFromPath(value, ""), value), "the empty path does not give the whole output");
    return 0;
}

// One input object can drive three independent parts: a whole condition node, a single branch
// expression, and a bare comparison built from operator, a and b.
int fuzzCondition(const std::uint8_t* data, std::size_t size)
{
    const Value input = Value::parse(inputText(data, size), nullptr, false);
    if (input.is_discarded() || !input.is_object())
        return 0;

    // A stored condition node: read as a diagram reads it, then every branch evaluated over its stored operands.
    if (field(input, "typeKey") == WorkflowNodeCondition::kTypeKey) {
        std::shared_ptr<WorkflowNodeCondition> node;
        try {
            ReadNotes notes;
            node = SerDes::deserialize<WorkflowNodeCondition>(input);
            if (node)
                node->buildRuntimeContext();
        } catch (const std::exception&) {
            // An exception from buildRuntimeContext comes after node was set, so it is cleared to
            // keep a partly prepared node from being evaluated.
            node = nullptr;
        }
        if (node) {
            // Each slot has its own try block, so a branch that throws does not keep the others
            // from being evaluated.
            for (const auto& slot : node->allOutSlots()) {
                try {
                    (void)slot->evaluate();
                } catch (const std::exception&) {
                }
            }
            const Value first = node->toJson();
            std::shared_ptr<WorkflowNodeCondition> again;
            try {
                ReadNotes notes;
                again = SerDes::deserialize<WorkflowNodeCondition>(first);
                check(notes.notes().empty(), "reading the condition node as written leaves parts out");
            } catch (const std::exception& error) {
                fail("the condition node as written cannot be read: " + failureText(error));
            }
            check(again != nullptr, "the condition node as written is missing");
            // Compared through written, so a null valueConfig that reads back as user input does
            // not count as a difference.
            checkSame(written(again->toJson()), written(first), "the condition node as written reads differently");
        }
    }

    // A branch condition as stored.
    if (const Value& stored = field(input, "expression"); stored.is_object()) {
        std::shared_ptr<CompositeExpression> expression;
        try {
            expression = CompositeExpression::fromJson(stored);
        } catch (const std::exception&) {
        }
        if (expression) {
            // Outside a try block, unlike the read above: an exception here leaves the target
            // instead of counting as refused input.
            expression->buildRuntimeContext();
            const Value first = expression->toJson();
            std::shared_ptr<CompositeExpression> again;
            try {
                again = CompositeExpression::fromJson(first);
            } catch (const std::exception& error) {
                fail("the branch condition as written cannot be read: " + failureText(error));
            }
            // Compared as raw JSON, without the normalizing that the node's comparison goes
            // through.
            check(again->toJson() == first, "the branch condition as written reads differently");
            for (const auto& comparison : expression->expressions) {
                (void)comparison->needRightParam();
                (void)comparison->isNullChecking();
            }
        }
    }

    // One comparison of two values under every type of left operand.
    const auto op = checkString(field(input, "operator"));
    // Covers the values from 0 through typeArrayObject; a type numbered above that is not tried.
    for (int type = 0; type <= static_cast<int>(DataType::typeArrayObject); ++type) {
        try {
            (void)ComparisonExpression::compare(static_cast<DataType>(type), op, field(input, "a"), field(input, "b"));
        } catch (const std::exception&) {
        }
    }
    return 0;
}

} // namespace tarnis::fuzz
