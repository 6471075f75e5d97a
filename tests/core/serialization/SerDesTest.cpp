/*
 * Checks how SerDes picks a type key from JSON, finds the factory registered for it and turns the
 * result into the requested class. Two small BaseObject classes act as the registered types. The
 * round trip and failure tests call registerSamples first, because their expectations depend on
 * both keys being in the registry, which is shared by the tests of one process.
 */
#include "serialization/SerDes.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

class Sample : public BaseObject {
public:
    static constexpr const char* kTypeKey = "00000000-0000-4000-8000-00000000a001";
    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override
    {
        Value map = BaseObject::toJson();
        map["name"] = name;
        return map;
    }
    static std::shared_ptr<Sample> fromJson(const Value& map)
    {
        auto sample = std::make_shared<Sample>();
        sample->name = map.value("name", "");
        return sample;
    }
    std::string name;
};

class Unrelated : public BaseObject {
public:
    static constexpr const char* kTypeKey = "00000000-0000-4000-8000-00000000a002";
    std::string typeKey() const override { return kTypeKey; }
};

void registerSamples()
{
    // A second registration of a key throws ArgumentError, so later calls must stop here. Testing
    // one key is enough because both are registered together.
    if (SerDes::isRegistered(Sample::kTypeKey))
        return;
    SerDes::registerType([](const Value& map) -> BaseObjectPtr { return Sample::fromJson(map); }, Sample::kTypeKey);
    SerDes::registerType([](const Value&) -> BaseObjectPtr { return std::make_shared<Unrelated>(); },
        Unrelated::kTypeKey);
}

} // namespace

TEST(SerDes, resolvesTypeKeyInOrderOfPreference)
{
    EXPECT_EQ(SerDes::_resolveTypeKey(Value::parse(R"({"typeKey":"a","runtimeType":"b"})")), "a");
    // A null typeKey counts as absent, so the lookup moves on to runtimeType and yields "b".
    EXPECT_EQ(SerDes::_resolveTypeKey(Value::parse(R"({"typeKey":null,"runtimeType":"b"})")), "b");
    EXPECT_EQ(SerDes::_resolveTypeKey(Value::parse(R"({"__typename":"c"})")), "c");
    try {
        SerDes::_resolveTypeKey(Value::object());
        FAIL();
    } catch (const Failure& f) {
        EXPECT_EQ(f.text(), "JSON中未找到类型标识");
    }
    // A key that is present but not a string is an error.
    EXPECT_THROW(SerDes::_resolveTypeKey(Value::parse(R"({"typeKey":5})")), TypeFailure);
}

TEST(SerDes, roundTripKeepsClassAndKeyOrder)
{
    registerSamples();
    Sample sample;
    sample.name = "x";
    const Value json = SerDes::serialize(sample);
    // Comparing the dumped text, not the parsed values, also pins the order: typeKey comes before
    // name.
    EXPECT_EQ(json.dump(), R"({"typeKey":"00000000-0000-4000-8000-00000000a001","name":"x"})");
    auto back = SerDes::deserialize<Sample>(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "x");
}

TEST(SerDes, failuresHaveTheirKindsAndTexts)
{
    registerSamples();
    try {
        SerDes::deserialize(Value::parse(R"({"typeKey":"a1fafb8b-18e9-471a-b84d-5866f00a3d1c"})"));
        FAIL();
    } catch (const UnsupportedError& e) {
        EXPECT_EQ(e.text(), "Unsupported operation: 未注册的类型: a1fafb8b-18e9-471a-b84d-5866f00a3d1c");
    }
    try {
        SerDes::registerType([](const Value&) -> BaseObjectPtr { return nullptr; }, Sample::kTypeKey);
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.text(), std::string("Invalid argument(s): 类型 ") + Sample::kTypeKey + " 已注册");
    }
    // This key is registered, so the lookup succeeds and the TypeFailure comes from the object not
    // being a Sample.
    const Value unrelated = Value::parse(std::string(R"({"typeKey":")") + Unrelated::kTypeKey + "\"}");
    EXPECT_THROW(SerDes::deserialize<Sample>(unrelated), TypeFailure);
}
