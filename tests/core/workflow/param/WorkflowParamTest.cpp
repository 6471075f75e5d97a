/*
 * Pins down how workflow parameters convert, store, serialize and look up values, as exact
 * expected results. Most tests run a table of rows in a loop and print the row name when a check
 * fails. JSON tests either compare the dumped text, which fixes key order as well as content, or
 * read text back through readParam. Tests for rejected input compare the whole failure message via
 * failureOf, so rewording a message in the library breaks them. The later tests cover the
 * parameter tree: which types may hold children, copying, deriving a tree from sample data, and
 * resolving dotted paths in it.
 */
#include "common/Failure.h"
#include "serialization/SerDes.h"
#include "workflow/param/ParamPath.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigDataset.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include "core/workflow/WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using test::failureOf;

namespace {

// Parses the text and lets SerDes build the object. It catches nothing, so a failure raised while
// reading reaches the caller, which is what the tests wrapping it in failureOf depend on.
WorkflowParamPtr readParam(const std::string& json)
{
    return SerDes::deserialize<WorkflowParam>(Value::parse(json));
}

} // namespace

// Conversion depends on the declared type. Text that cannot be converted ends as null instead of
// failing, and so does a boolean given to an integer parameter.
TEST(WorkflowParam, setValue_convertsByType)
{
    struct Case {
        const char* name;
        DataType type;
        Value input;
        Value expected;
    };
    const Value map = Value::parse(R"({"a":1})");
    // The integer rows truncate toward zero, so "-3.9" gives -3, not -4. "9007199254740993" is
    // 2^53 + 1, which a double cannot hold: parsing whole numbers through a double would give
    // ...992 and fail that row. Booleans are strict: "True" and 1 both become null, while "true"
    // converts. The word null in any letter case counts as no value, even for string and object
    // parameters.
    const std::vector<Case> cases = {
        {"int-from-decimal-text", DataType::typeInteger, "3.9", 3},
        {"int-negative-truncates-to-zero", DataType::typeInteger, "-3.9", -3},
        {"int-from-decimal", DataType::typeInteger, 3.9, 3},
        {"int-blanks", DataType::typeInteger, " 12 ", 12},
        {"int-exponent", DataType::typeInteger, "1e3", 1000},
        {"int-beyond-double-precision", DataType::typeInteger, "9007199254740993", 9007199254740993LL},
        {"int-not-a-number", DataType::typeInteger, "abc", nullptr},
        {"int-hex-is-no-decimal", DataType::typeInteger, "0x10", nullptr},
        {"int-boolean", DataType::typeInteger, true, nullptr},
        {"int-nothing", DataType::typeInteger, nullptr, nullptr},
        {"num-text", DataType::typeNumber, "2.50", 2.5},
        {"num-integer-becomes-decimal", DataType::typeNumber, 3, 3.0},
        {"num-leading-dot", DataType::typeNumber, ".5", 0.5},
        {"num-empty", DataType::typeNumber, "", nullptr},
        {"str-number", DataType::typeString, 5, "5"},
        {"str-decimal", DataType::typeString, 5.0, "5.0"},
        {"str-map", DataType::typeString, map, "{a: 1}"},
        {"str-nothing", DataType::typeString, nullptr, nullptr},
        {"str-null-any-case", DataType::typeString, "NuLl", nullptr},
        {"bool-true", DataType::typeBoolean, "true", true},
        {"bool-false", DataType::typeBoolean, false, false},
        {"bool-capital", DataType::typeBoolean, "True", nullptr},
        {"bool-one", DataType::typeBoolean, 1, nullptr},
        {"object-unchanged", DataType::typeObject, map, map},
        {"object-null-text", DataType::typeObject, "NULL", nullptr},
        {"array-unchanged", DataType::typeArrayInteger, Value::array({1, 2}), Value::array({1, 2})},
    };
    for (const auto& c : cases) {
        // A new parameter for each row keeps one row's value from hiding a failed conversion in
        // the next.
        WorkflowParam param("p", c.type);
        param.setValue(c.input);
        EXPECT_EQ(param.runtimeValue, c.expected) << c.name;
        // The stored type is checked too, because 3 and 3.0 may compare equal as values. The row
        // that turns integer 3 into decimal 3.0 needs this check to prove that the conversion took
        // place.
        EXPECT_EQ(param.runtimeValue.type(), c.expected.type()) << c.name;
    }
}

TEST(WorkflowParam, setValue_nanOrInfinityOnIntegerFails)
{
    // NaN and infinity are the exception to the null rule: "abc" gives null on an integer
    // parameter, but "NaN" parses as a number that has no integer form, so setValue throws.
    WorkflowParam param("p", DataType::typeInteger);
    EXPECT_EQ(failureOf([&] { param.setValue("NaN"); }), "Unsupported operation: Infinity or NaN toInt");
    EXPECT_EQ(failureOf([&] { param.setValue("-Infinity"); }), "Unsupported operation: Infinity or NaN toInt");
    // A number parameter can hold infinity, so the same kind of text is accepted here and stored
    // as a double.
    WorkflowParam number("n", DataType::typeNumber);
    number.setValue("Infinity");
    EXPECT_TRUE(std::isinf(number.runtimeValue.get<double>()));
}

// Here the value decides the type, the reverse of setValue. Both null and the text "NuLL" give a
// string parameter holding null. A list of booleans is typed as a string array, yet its elements
// stay booleans.
TEST(WorkflowParam, setValueOverrideType_takesInferredType)
{
    struct Case {
        const char* name;
        Value input;
        DataType type;
        Value stored;
    };
    const std::vector<Case> cases = {
        {"integer", 3, DataType::typeInteger, 3},
        {"decimal", 3.0, DataType::typeNumber, 3.0},
        {"null-text", "NuLL", DataType::typeString, nullptr},
        {"nothing", nullptr, DataType::typeString, nullptr},
        {"decimal-list", Value::array({1.5}), DataType::typeArrayNumber, Value::array({1.5})},
        {"map", Value::object(), DataType::typeObject, Value::object()},
        {"bool-list", Value::array({true}), DataType::typeArrayString, Value::array({true})},
    };
    for (const auto& c : cases) {
        // Starting from boolean, a type that no row expects, means a call that left valueType
        // alone would fail in every row.
        WorkflowParam param("p", DataType::typeBoolean);
        param.setValueOverrideType(c.input);
        EXPECT_EQ(param.valueType, c.type) << c.name;
        EXPECT_EQ(param.runtimeValue, c.stored) << c.name;
    }
}

TEST(WorkflowParam, constructor_takesNullTextAsNothing)
{
    // The constructor maps the text "null" to no value but does not convert to the declared type:
    // 7 stays a number in a string parameter, whereas setValue turns 5 into "5".
    WorkflowParam nullText("p", DataType::typeString, {.runtimeValue = "null"});
    EXPECT_TRUE(nullText.runtimeValue.is_null());
    WorkflowParam number("p", DataType::typeString, {.runtimeValue = 7});
    EXPECT_EQ(number.runtimeValue, 7);
    // With no id given, one is generated. It is 36 characters long, the same length as the
    // hyphenated type keys in the JSON below.
    EXPECT_EQ(number.id.size(), 36u);
    EXPECT_TRUE(number.open);
    EXPECT_EQ(number.role, OutputParamRole::normal);
    EXPECT_FALSE(number.valueConfig);
}

TEST(WorkflowParam, toJson_writesKeysInOrder)
{
    // Designated initializers must follow the declaration order of the option fields, so
    // reordering those fields breaks calls like this one.
    WorkflowParam root("root", DataType::typeObject,
        {.id = "r1", .description = "d", .runtimeValue = Value::parse(R"({"a":1})"), .open = false,
            .role = OutputParamRole::lastPage});
    root.addSubParam(std::make_shared<WorkflowParam>("s", DataType::typeInteger,
        ParamOptions{.id = "s1", .valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>("n1", "output.a"),
            .runtimeValue = 5, .defaultValue = "0", .inputValue = "3"}));
    // Runtime values are written as text whatever their type: 5 becomes "5" and the map becomes
    // "{a: 1}", which is not JSON. Role is written as a number, here 0 for normal and 4 for
    // lastPage. A missing value source is written as null, and other unset text fields as empty
    // strings.
    EXPECT_EQ(SerDes::serialize(root).dump(),
        R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","id":"r1","name":"root","valueType":"object",)"
        R"("description":"d","subParams":[{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","id":"s1","name":"s",)"
        R"("valueType":"integer","description":"","subParams":[],"runtimeValue":"5","valueConfig":)"
        R"({"typeKey":"57a8a2b6-57f3-4f96-ab00-cdd86090f7c8","valueSource":"nodeOutput","sourceNodeId":"n1",)"
        R"("sourceParamPath":"output.a"},"role":0,"open":true,"defaultValue":"0","inputValue":"3"}],)"
        R"("runtimeValue":"{a: 1}","valueConfig":null,"role":4,"open":false,"defaultValue":"","inputValue":""})");
}

TEST(WorkflowParam, roundTrip_keepsFieldsAndValueSources)
{
    WorkflowParam root("root", DataType::typeObject, {.id = "r1", .open = false, .role = OutputParamRole::userData});
    root.addSubParam(std::make_shared<WorkflowParam>("out", DataType::typeNumber,
        ParamOptions{.valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(std::nullopt, "output.x"),
            .runtimeValue = 2.5}));
    root.addSubParam(std::make_shared<WorkflowParam>(
        "ds", DataType::typeString, ParamOptions{.valueConfig = std::make_shared<WorkflowValueConfigDataset>("d", "f")}));
    root.addSubParam(std::make_shared<WorkflowParam>(
        "rt", DataType::typeBoolean, ParamOptions{.valueConfig = std::make_shared<WorkflowValueConfigRuntime>(),
                                         .runtimeValue = true}));
    root.addSubParam(std::make_shared<WorkflowParam>("in", DataType::typeInteger,
        ParamOptions{.valueConfig = std::make_shared<WorkflowValueConfigUserInput>(), .inputValue = "12"}));
    // The flag is changed from its default to show that it is not stored; the last check of this
    // test finds it true again after reading.
    root.subParams()[3]->expanded = false;
    root.valueConfig = std::make_shared<WorkflowValueConfigUserInput>(); // none would read back as user input

    const Value json = SerDes::serialize(root);
    auto back = SerDes::deserialize<WorkflowParam>(json);
    ASSERT_TRUE(back);
    // Comparing the two JSON forms catches fields that change on the way through, but not fields
    // that are never written, so individual fields are checked as well.
    EXPECT_EQ(SerDes::serialize(*back), json);
    EXPECT_FALSE(back->open);
    EXPECT_EQ(back->role, OutputParamRole::userData);
    ASSERT_EQ(back->subParams().size(), 4u);
    // The cast succeeds only if reading rebuilt the concrete subclass, which the stored type key
    // selects.
    auto output = std::dynamic_pointer_cast<WorkflowValueConfigNoteOutput>(back->subParams()[0]->valueConfig);
    ASSERT_TRUE(output);
    // An unset node id is written as null and must come back unset, not as an empty string.
    EXPECT_FALSE(output->sourceNodeId);
    EXPECT_EQ(output->sourceParamPath, "output.x");
    // The value was stored as the text "2.5"; the declared number type turns it back into a
    // number. The boolean below returns from "true" the same way.
    EXPECT_EQ(back->subParams()[0]->runtimeValue, 2.5);
    auto dataset = std::dynamic_pointer_cast<WorkflowValueConfigDataset>(back->subParams()[1]->valueConfig);
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->fieldName, "f");
    EXPECT_EQ(back->subParams()[2]->valueConfig->typeKey(), WorkflowValueConfigRuntime::kTypeKey);
    EXPECT_EQ(back->subParams()[2]->runtimeValue, true);
    // A user-input source has no key of its own and comes back as the plain record with source "input".
    const auto& input = *back->subParams()[3]->valueConfig;
    // typeid demands the exact class. A dynamic cast to the base would also accept a subclass and
    // prove nothing.
    EXPECT_EQ(typeid(input), typeid(WorkflowValueConfig));
    EXPECT_EQ(input.valueSource(), WorkflowParamValueSource::fromInput);
    EXPECT_EQ(back->subParams()[3]->inputValue, "12");
    EXPECT_TRUE(back->subParams()[3]->expanded);
}

TEST(WorkflowParam, fromJson_isLenient)
{
    // Only the type key is present, so everything checked below is a default. A missing value
    // source becomes user input instead of staying empty.
    auto bare = readParam(R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea"})");
    EXPECT_EQ(bare->id.size(), 36u);
    EXPECT_EQ(bare->name, "");
    EXPECT_EQ(bare->valueType, DataType::typeString);
    EXPECT_TRUE(bare->open);
    EXPECT_TRUE(bare->runtimeValue.is_null());
    ASSERT_TRUE(bare->valueConfig);
    EXPECT_EQ(bare->valueConfig->valueSource(), WorkflowParamValueSource::fromInput);

    // A map runtime value is stored as its text form and stays text.
    auto object = readParam(R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","valueType":"object",)"
                            R"("runtimeValue":"{a: 1}","open":"false","role":"2","name":12})");
    // Scalars of the wrong JSON type are coerced in this record: the text "false" becomes a
    // boolean, the text "2" a role, and the number 12 a name.
    EXPECT_EQ(object->runtimeValue, "{a: 1}");
    EXPECT_FALSE(object->open);
    EXPECT_EQ(object->role, OutputParamRole::currentPage);
    EXPECT_EQ(object->name, "12");

    auto integer = readParam(R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","valueType":"integer",)"
                             R"("runtimeValue":"null","subParams":[]})");
    // The text "null" is read as no value, matching setValue and the constructor.
    EXPECT_TRUE(integer->runtimeValue.is_null());
}

// A bad value source must not cost the user the whole parameter, so reading falls back to a plain
// record with source input. This covers incomplete records, unknown keys and a key belonging to
// another kind of object. Unlike the parameter's name, a numeric fieldName is not coerced to text;
// it makes the dataset source unreadable.
TEST(WorkflowParam, fromJson_unreadableValueSourceBecomesUserInput)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"null", "null"},
        {"unknown-source", R"({"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"x"})"},
        {"dataset-without-field", R"({"typeKey":"29c9a9e9-50e4-44a8-9791-bb4049d3f295","datasetName":"d"})"},
        {"dataset-number-field",
            R"({"typeKey":"29c9a9e9-50e4-44a8-9791-bb4049d3f295","datasetName":"d","fieldName":3})"},
        {"not-a-source", R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea"})"},
        {"unregistered", R"({"typeKey":"x"})"},
        {"text", R"("nodeOutput")"},
    };
    for (const auto& [name, config] : cases) {
        // The row text is spliced in as raw JSON, which is why the plain text row carries its own
        // quotes.
        auto param = readParam(std::string(R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","valueConfig":)")
            + config + "}");
        ASSERT_TRUE(param->valueConfig) << name;
        EXPECT_EQ(param->valueConfig->typeKey(), WorkflowValueConfig::kTypeKey) << name;
        EXPECT_EQ(param->valueConfig->valueSource(), WorkflowParamValueSource::fromInput) << name;
    }
    // A subclass fixes its source whatever the stored one says; the plain record takes the stored one.
    auto output = readParam(R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","valueConfig":)"
                            R"({"typeKey":"57a8a2b6-57f3-4f96-ab00-cdd86090f7c8","valueSource":"input"}})");
    EXPECT_EQ(output->valueConfig->valueSource(), WorkflowParamValueSource::fromNodeOutput);
    auto plain = readParam(R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea","valueConfig":)"
                           R"({"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"runtime"}})");
    EXPECT_EQ(plain->valueConfig->valueSource(), WorkflowParamValueSource::fromRuntime);
}

// In contrast to a bad value source, an unknown role or value type, or children under a type that
// cannot hold them, makes the whole read fail.
TEST(WorkflowParam, fromJson_failuresThatFailTheRead)
{
    // Left open after the comma on purpose: each row adds its fields and the closing brace.
    const std::string key = R"({"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea",)";
    const std::string sub = R"([{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea"}])";
    struct Case {
        const char* name;
        std::string json;
        const char* failure;
    };
    // Role numbers have gaps: 0, 2 and 4 are used elsewhere in these tests, while 1, 3 and 5 are
    // rejected. The nested row shows that a failure in a child surfaces with its message
    // unchanged. The messages about children end in the type name here, but not when a child is
    // added directly.
    const std::vector<Case> cases = {
        {"role-1", key + R"("role":1})", "Invalid argument(s): Unknown value: 1"},
        {"role-3", key + R"("role":3})", "Invalid argument(s): Unknown value: 3"},
        {"type", key + R"("valueType":"text"})", "Invalid argument(s): Unknown value: text"},
        {"subs-under-string", key + R"("valueType":"string","subParams":)" + sub + "}",
            "Exception: 该数据类型不可包含下级参数:string"},
        {"subs-under-integer", key + R"("valueType":"integer","subParams":)" + sub + "}",
            "Exception: 该数据类型不可包含下级参数:integer"},
        {"bad-nested", key + R"("valueType":"object","subParams":[{"typeKey":"66030db8-e14e-4e3c-901a-f628e8f48bea",)"
                + R"("role":5}]})",
            "Invalid argument(s): Unknown value: 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { readParam(c.json); }), c.failure) << c.name;
}

TEST(WorkflowParam, subParams_onlyUnderTypesThatHoldThem)
{
    // Boolean is listed with the object and array types: it accepts children, although string,
    // number and integer do not.
    for (DataType type : {DataType::typeBoolean, DataType::typeObject, DataType::typeArrayNumber,
             DataType::typeArrayString, DataType::typeArrayInteger, DataType::typeArrayObject}) {
        WorkflowParam param("p", type);
        auto sub = param.newSubParam(std::make_shared<WorkflowValueConfigRuntime>());
        EXPECT_EQ(sub->name, "");
        EXPECT_EQ(sub->valueType, DataType::typeString);
        EXPECT_EQ(sub->valueConfig->valueSource(), WorkflowParamValueSource::fromRuntime);
        EXPECT_EQ(param.subParams().size(), 1u);
    }
    for (DataType type : {DataType::typeString, DataType::typeNumber, DataType::typeInteger}) {
        WorkflowParam param("p", type);
        EXPECT_EQ(failureOf([&] { param.newSubParam(); }), "Exception: 该数据类型不可包含下级参数");
        EXPECT_EQ(failureOf([&] { param.addSubParam(std::make_shared<WorkflowParam>("s", DataType::typeString)); }),
            "Exception: 该数据类型不可包含下级参数");
        // The refusal must come before the list is touched, so a failed call leaves no partial
        // child behind.
        EXPECT_TRUE(param.subParams().empty());
    }
}

// Copies keep the ids of the originals at each level checked, so an id identifies a logical
// parameter and not one object in memory.
TEST(WorkflowParam, duplicate_isDeepWithSameIdsAndEqualToOriginal)
{
    auto list = std::make_shared<WorkflowParam>("list", DataType::typeObject);
    auto first = std::make_shared<WorkflowParam>("a", DataType::typeObject, ParamOptions{.runtimeValue = Value::array({1})});
    first->addSubParam(std::make_shared<WorkflowParam>("deep", DataType::typeString));
    list->addSubParam(first);
    list->addSubParam(std::make_shared<WorkflowParam>("b", DataType::typeString));

    auto copy = first->duplicate();
    ASSERT_NE(copy.get(), first.get());
    EXPECT_EQ(copy->id, first->id);
    EXPECT_EQ(copy->subParams()[0]->id, first->subParams()[0]->id);
    EXPECT_NE(copy->subParams()[0].get(), first->subParams()[0].get());
    EXPECT_EQ(copy->runtimeValue, "[1]"); // the stored text form
    // Equality and hash must agree even though the copy holds the text "[1]" and the original
    // holds a list, so neither may depend on the in-memory form of the runtime value.
    EXPECT_TRUE(*copy == *first);
    EXPECT_EQ(copy->hashCode(), first->hashCode());

    // The copy was never added to this list. Removal works by id, so passing it takes out the
    // original.
    list->removeSubParam(*copy);
    ASSERT_EQ(list->subParams().size(), 1u);
    EXPECT_EQ(list->subParams()[0]->name, "b");
    list->removeSubParam(*copy); // nothing left with that id
    EXPECT_EQ(list->subParams().size(), 1u);
    EXPECT_EQ(list->subParamByName("b"), list->subParams()[0]);
    // Name lookup is case sensitive and gives null when nothing matches.
    EXPECT_EQ(list->subParamByName("B"), nullptr);
}

TEST(WorkflowParam, describeStructure_describesShapes)
{
    // A list is described by its first element: "other" from the second map does not appear. The
    // list of texts under "tags" is therefore a string, and null is typed as string too.
    auto fromList = WorkflowParam::describeStructure(
        Value::parse(R"([{"title":"a","price":1.5,"tags":["x"],"n":null},{"other":1}])"));
    EXPECT_EQ(fromList->name, "root");
    EXPECT_EQ(fromList->valueType, DataType::typeObject);
    ASSERT_EQ(fromList->subParams().size(), 4u);
    // Children follow the key order of the source text. Sorted keys would put "n" first and shift
    // these indexes.
    EXPECT_EQ(fromList->subParams()[0]->name, "title");
    EXPECT_EQ(fromList->subParams()[0]->valueType, DataType::typeString);
    EXPECT_EQ(fromList->subParams()[1]->valueType, DataType::typeNumber);
    EXPECT_EQ(fromList->subParams()[2]->name, "tags");
    EXPECT_EQ(fromList->subParams()[2]->valueType, DataType::typeString);
    EXPECT_EQ(fromList->subParams()[3]->valueType, DataType::typeString);

    auto nested = WorkflowParam::describeStructure(Value::parse(R"({"page":{"items":[{"id":1}]},"ok":true})"), "r");
    EXPECT_EQ(nested->name, "r");
    EXPECT_EQ(nested->valueType, DataType::typeObject);
    // The path is page, then items. No extra level stands for the list itself; the fields of its
    // first map hang directly under items.
    auto items = nested->subParams()[0]->subParams()[0];
    EXPECT_EQ(items->name, "items");
    EXPECT_EQ(items->valueType, DataType::typeObject);
    EXPECT_EQ(items->subParams()[0]->valueType, DataType::typeInteger);
    EXPECT_EQ(nested->subParams()[1]->valueType, DataType::typeBoolean);

    struct Case {
        const char* name;
        Value value;
        DataType type;
        std::size_t subs;
    };
    // Lists collapse by one level, so [1, 2] is an integer, while [[1.5]] keeps one level as a
    // number array with one child. A third level is not followed and falls back to string. An
    // empty list has no element to inspect and becomes a string array.
    const std::vector<Case> cases = {
        {"nothing", nullptr, DataType::typeString, 0},
        {"empty-list", Value::array(), DataType::typeArrayString, 0},
        {"numbers", Value::array({1, 2}), DataType::typeInteger, 0},
        {"list-of-lists", Value::parse("[[1.5]]"), DataType::typeArrayNumber, 1},
        {"list-of-lists-of-lists", Value::parse("[[[1]]]"), DataType::typeString, 0},
        {"empty-map", Value::object(), DataType::typeObject, 0},
    };
    for (const auto& c : cases) {
        auto param = WorkflowParam::describeStructure(c.value);
        EXPECT_EQ(param->valueType, c.type) << c.name;
        EXPECT_EQ(param->subParams().size(), c.subs) << c.name;
    }
}

TEST(WorkflowParam, outputParamFromPath_walksTheTree)
{
    auto output = WorkflowParam::describeStructure(Value::parse(R"({"items":[{"title":"a"}],"n":1})"), "output");
    // A child with the same name as the root, used to check that the root name is matched only as
    // the first segment.
    output->addSubParam(std::make_shared<WorkflowParam>("output", DataType::typeString));
    struct Case {
        const char* name;
        const char* path;
        WorkflowParamPtr expected;
    };
    auto items = output->subParams()[0];
    // The first segment may name the root or one of its children, so "items" and "output.items"
    // reach the same node. "[]" steps into a list without having a node of its own, so a path
    // ending there gives null, as does an empty path. Pointers are compared, so the result must be
    // the very node in the tree and not an equal copy.
    const std::vector<Case> cases = {
        {"empty", "", nullptr},
        {"root", "output", output},
        {"child", "output.n", output->subParams()[1]},
        {"through-array", "output.items.[].title", items->subParams()[0]},
        {"ending-in-array", "output.items.[]", nullptr},
        {"root-name-only-first", "output.output", output->subParams()[2]},
        {"first-segment-child", "items", items},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputParamFromPath(output, c.path), c.expected) << c.name;
    // An unknown name throws instead of giving null, and the message holds only the segment that
    // failed, not the full path.
    EXPECT_EQ(failureOf([&] { outputParamFromPath(output, "output.items.[].price"); }), "Exception: 未找到参数: price");
}

// User input writes the type key of the plain record, which is why it reads back as that base
// type. An unset node id is written as an explicit null, so the key is present either way.
TEST(WorkflowValueConfig, toJson_writesKeysInOrder)
{
    EXPECT_EQ(SerDes::serialize(WorkflowValueConfigUserInput()).dump(),
        R"({"typeKey":"20045b9c-1ca4-410c-a534-cb9ed677c85d","valueSource":"input"})");
    EXPECT_EQ(SerDes::serialize(WorkflowValueConfigRuntime()).dump(),
        R"({"typeKey":"4d73d3b2-78ae-4202-beab-18d15a6cde3e","valueSource":"runtime"})");
    EXPECT_EQ(SerDes::serialize(WorkflowValueConfigNoteOutput()).dump(),
        R"({"typeKey":"57a8a2b6-57f3-4f96-ab00-cdd86090f7c8","valueSource":"nodeOutput","sourceNodeId":null,)"
        R"("sourceParamPath":""})");
    EXPECT_EQ(SerDes::serialize(WorkflowValueConfigDataset("d", "f")).dump(),
        R"({"typeKey":"29c9a9e9-50e4-44a8-9791-bb4049d3f295","valueSource":"dataset","datasetName":"d",)"
        R"("fieldName":"f"})");
}
