#include "common/Failure.h"
#include "diagram/DiagramModel.h"
#include "serialization/SerDes.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

// The smallest object that can travel through a document: a type key, by which decoder()
// recognises it, and a label, by which expectSameModels tells that the right data came back to the
// right component.
class Payload final : public BaseObject {
public:
    static constexpr const char* kTypeKey = "00000000-0000-4000-8000-00000000d001";
    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override
    {
        // Starting from the base map puts typeKey ahead of label, an order the exact text
        // comparison below relies on.
        Value map = BaseObject::toJson();
        map["label"] = label;
        return map;
    }
    std::string label;
};

// Accepts only Payload's key and throws for another, so a document with a foreign type is refused
// in the middle of reading. The tests see that refusal as a Failure from fromDocument.
DiagramModel::DataDecoder decoder()
{
    return [](const Value& map) -> std::shared_ptr<BaseObject> {
        if (SerDes::_resolveTypeKey(map) != Payload::kTypeKey)
            throw UnsupportedError("未注册的类型: " + SerDes::_resolveTypeKey(map));
        auto payload = std::make_shared<Payload>();
        // A missing label becomes an empty string and is no error here.
        payload->label = map.value("label", "");
        return payload;
    };
}

DiagramComponentPtr makeComponent(const std::string& id, DiagramPoint position, DiagramSize size,
    const char* type = DiagramComponent::kNode)
{
    auto component = std::make_shared<DiagramComponent>();
    component->id = id;
    component->position = position;
    component->size = size;
    component->type = type;
    auto payload = std::make_shared<Payload>();
    // The label repeats the id. expectSameModels depends on this, as it checks each loaded label
    // against the component's id.
    payload->label = id;
    component->data = payload;
    return component;
}

// Two nodes with one port each and a link between the ports.
struct TwoNodes {
    DiagramModel model;
    std::string link;
    TwoNodes()
    {
        // Each port is 12 wide and centred on the edge of its node: 254 + 6 = 260 is the right
        // edge of "a", and 394 + 6 = 400 is the left edge of "b". Both centres lie at y = 44 + 6 =
        // 50, half the height.
        model.putComponent(makeComponent("a", {0, 0}, {260, 100}));
        model.putComponent(makeComponent("a-out", {254, 44}, {12, 12}, DiagramComponent::kPort));
        model.putComponent(makeComponent("b", {400, 0}, {260, 100}));
        model.putComponent(makeComponent("b-in", {394, 44}, {12, 12}, DiagramComponent::kPort));
        // Attaching comes after all components are in the model, since it names both ends by id.
        model.attachToParent("a-out", "a");
        model.attachToParent("b-in", "b");
        link = model.addLinkBetween("a-out", "b-in");
    }
};

// Compares two models field by field. The sizes are checked first, so that going through the
// entries of one model is enough to notice an extra entry in the other. Link data is not compared,
// because it does not survive loading. Usable only for models whose components carry a Payload
// labelled with their own id.
void expectSameModels(const DiagramModel& a, const DiagramModel& b)
{
    ASSERT_EQ(a.componentMap().size(), b.componentMap().size());
    for (const auto& [id, component] : a.componentMap()) {
        const auto& other = b.componentById(id);
        EXPECT_EQ(component->position, other.position) << id;
        EXPECT_EQ(component->size, other.size) << id;
        EXPECT_EQ(component->minSize, other.minSize) << id;
        EXPECT_EQ(component->type, other.type) << id;
        EXPECT_EQ(component->zOrder, other.zOrder) << id;
        EXPECT_EQ(component->parentId, other.parentId) << id;
        EXPECT_EQ(component->childrenIds, other.childrenIds) << id;
        EXPECT_EQ(component->connections, other.connections) << id;
        EXPECT_EQ(std::dynamic_pointer_cast<Payload>(other.data)->label, id);
    }
    ASSERT_EQ(a.linkMap().size(), b.linkMap().size());
    for (const auto& [id, link] : a.linkMap()) {
        const auto& other = b.linkById(id);
        EXPECT_EQ(link->sourceComponentId, other.sourceComponentId);
        EXPECT_EQ(link->targetComponentId, other.targetComponentId);
        EXPECT_EQ(link->points, other.points);
        EXPECT_EQ(link->style, other.style);
    }
}

} // namespace

TEST(DiagramDocument, roundTrip_keepsEverythingButLinkData)
{
    TwoNodes fixture;
    // Gives "a" and its port z orders that differ from those of "b", so a reader that lost the
    // field would be noticed.
    fixture.model.raiseToTopWithDescendants("a");
    fixture.model.linkById(fixture.link).data = MyLinkData{"s", "e"};
    const std::string text = fixture.model.toDocument();
    DiagramModel loaded;
    loaded.fromDocument(text, decoder());
    expectSameModels(fixture.model, loaded);
    EXPECT_FALSE(loaded.linkById(fixture.link).data.has_value());
    const Value again = Value::parse(loaded.toDocument());
    // Link data goes one way: the first document contains the labels, the loaded model has none,
    // and so the second document holds null in their place.
    EXPECT_TRUE(again["links"][0]["dynamic_data"].is_null());
    EXPECT_NE(text.find(R"("dynamic_data":{"startLabel":"s","endLabel":"e"})"), std::string::npos);
}

TEST(DiagramDocument, writesExactKeyOrderAndFloatCoordinates)
{
    DiagramModel model;
    model.putComponent(makeComponent("n", {120, 40}, {260, 100}));
    // Whole numbers are written with a decimal part, 120 as 120.0, because the reader refuses
    // integers in these places. The min_size of 4 by 4 is the default, as makeComponent does not
    // set it.
    EXPECT_EQ(model.toDocument(),
        R"({"components":[{"id":"n","position":[120.0,40.0],"size":[260.0,100.0],"min_size":[4.0,4.0],)"
        R"("type":"node","z_order":0,"parent_id":null,"children_ids":[],"connections":[],)"
        R"("dynamic_data":{"typeKey":"00000000-0000-4000-8000-00000000d001","label":"n"}}],"links":[]})");
}

TEST(DiagramDocument, refusesBadDocumentsAndStoresNothing)
{
    const std::string good = [] {
        TwoNodes fixture;
        return fixture.model.toDocument();
    }();
    // Swaps the first occurrence only, so a single component or link of the document is altered.
    // The check on the position reports a pattern that the written text no longer contains.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Several replacements leave the old value under an unused key "x", which keeps the JSON well
    // formed: "z_order":0 turns into "z_order":"1","x":0. So the wrong value is the reason for the
    // refusal, not broken syntax. The largest z order tried is 2^64 - 1, which does not fit a
    // signed 64-bit integer.
    const std::vector<Case> cases = {
        {"not-json", "{components"},
        {"integer-position", replaced(R"("position":[0.0,0.0])", R"("position":[120,40])")},
        {"string-z-order", replaced(R"("z_order":)", R"("z_order":"1","x":)")},
        {"z-order-beyond-64-bits", replaced(R"("z_order":)", R"("z_order":18446744073709551615,"x":)")},
        {"null-dynamic-data", replaced(R"("dynamic_data":{"typeKey")", R"("dynamic_data":null,"x":{"typeKey")")},
        {"missing-links", R"({"components":[]})"},
        {"integer-line-width", replaced(R"("line_width":1.0)", R"("line_width":1)")},
        {"unknown-type-key", replaced(R"("typeKey":"00000000-0000-4000-8000-00000000d001")",
                                 R"("typeKey":"ffffffff-0000-4000-8000-000000000000")")},
    };
    for (const auto& c : cases) {
        DiagramModel model;
        EXPECT_THROW(model.fromDocument(c.text, decoder()), Failure) << c.name;
        // Reading must be all or nothing. With integer-line-width, for example, the fault sits in
        // the links, after components that are all in order, and still none of them may remain in
        // the model.
        EXPECT_TRUE(model.componentMap().empty()) << c.name;
        EXPECT_TRUE(model.linkMap().empty()) << c.name;
    }
    // Floats are accepted where integers are refused.
    DiagramModel model;
    model.fromDocument(good, decoder());
    // Two nodes and their two ports.
    EXPECT_EQ(model.componentMap().size(), 4u);
}

TEST(DiagramDocument, directAndGeneralReadersAgree)
{
    const std::string good = [] {
        TwoNodes fixture;
        return fixture.model.toDocument();
    }();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return text;
    };
    // A repeated "links" key sends the same document down the general reader, which reads it through one tree.
    auto general = [](const std::string& text) { return R"({"links":[],)" + text.substr(1); };
    // Turns the outcome into a string: the failure's text, or an empty string on success. Two
    // readers agree when these strings are equal, whether they both failed or both succeeded.
    auto failure = [](DiagramModel& model, const std::string& text) -> std::string {
        try {
            model.fromDocument(text, decoder());
        } catch (const Failure& error) {
            return error.text();
        }
        return {};
    };
    struct Case {
        const char* name;
        std::string text;
        bool fails;
    };
    // Each case is read along both paths. Where reading succeeds, the test does not say which
    // value a left out or repeated field takes, only that both readers arrive at the same one.
    const std::vector<Case> cases = {
        {"as written", good, false},
        {"type left out", replaced(R"("type":"node",)", ""), false},
        {"parent left out", replaced(R"("parent_id":null,)", ""), false},
        {"third coordinate", replaced(R"("position":[0.0,0.0])", R"("position":[0.0,0.0,9.0])"), false},
        {"repeated key, last wins", replaced(R"("z_order":)", R"("z_order":5,"z_order":)"), false},
        {"negative order", replaced(R"("z_order":0)", R"("z_order":-3)"), false},
        {"unknown key", replaced(R"("children_ids":)", R"("note":{"a":[1]},"children_ids":)"), false},
        {"connection with more", replaced(R"({"type":0,)", R"({"extra":true,"type":0,)"), false},
        {"integer position", replaced(R"("position":[0.0,0.0])", R"("position":[0,0])"), true},
        {"number as child id", replaced(R"("children_ids":[")", R"("children_ids":[1,")"), true},
        {"connection without id", replaced(R"("connection_id":)", R"("other":)"), true},
        {"size too short", replaced(R"("size":[)", R"("size":[1.0],"x":[)"), true},
        {"order missing", replaced(R"("z_order":)", R"("y":)"), true},
    };
    for (const auto& c : cases) {
        DiagramModel direct;
        DiagramModel throughTree;
        const std::string directFailure = failure(direct, c.text);
        const std::string treeFailure = failure(throughTree, general(c.text));
        // The messages must match as well, so a caller cannot tell from the error which reader was
        // used.
        EXPECT_EQ(directFailure, treeFailure) << c.name;
        // Agreement alone would also hold if both readers were wrong in the same way, so the
        // expected outcome is checked separately.
        EXPECT_EQ(!directFailure.empty(), c.fails) << c.name << ": " << directFailure;
        if (!c.fails)
            expectSameModels(throughTree, direct);
    }
}

TEST(DiagramDocument, colourAndConnectionTypes)
{
    TwoNodes fixture;
    const std::string text = fixture.model.toDocument();
    EXPECT_NE(text.find(R"("color":"ff4caf50")"), std::string::npos);
    Value document = Value::parse(text);
    for (auto& component : document["components"]) {
        for (auto& connection : component["connections"]) {
            // Changes the incoming type 1 to the unknown number 7, which must still be read as
            // incoming.
            if (connection["type"] == 1)
                connection["type"] = 7;
        }
    }
    // Six digits leave out the leading alpha byte. The text is read as the number 0x004caf50, so
    // alpha is 0 and not 255, while 4c, af and 50 give 76, 175 and 80.
    document["links"][0]["link_style"]["color"] = "4caf50";
    DiagramModel loaded;
    loaded.fromDocument(document.dump(), decoder());
    EXPECT_EQ(loaded.componentById("b-in").connections.at(0).direction, DiagramConnectionDirection::incoming);
    const DiagramColor color = loaded.linkById(fixture.link).style.color;
    EXPECT_EQ(color.alpha(), 0);
    EXPECT_EQ(color.red(), 76);
    EXPECT_EQ(color.green(), 175);
    EXPECT_EQ(color.blue(), 80);
    EXPECT_EQ(DiagramColor{0xFF4CAF50}.alpha(), 255);

    DiagramModel zero;
    zero.putComponent(makeComponent("p", {0, 0}, {12, 12}));
    zero.putComponent(makeComponent("q", {50, 0}, {12, 12}));
    DiagramLinkStyle black;
    // Colours are written as plain hex without leading zeros, so the value 0 becomes the single
    // digit "0".
    black.color = DiagramColor{0};
    zero.addLinkBetween("p", "q", black);
    EXPECT_NE(zero.toDocument().find(R"("color":"0")"), std::string::npos);
}

TEST(DiagramModel, linkTargetsFrom_followsTheLinksInTheirOrderThroughChanges)
{
    TwoNodes fixture;
    DiagramModel& model = fixture.model;
    for (const char* id : {"c-in", "d-out"})
        model.putComponent(makeComponent(id, {0, 300}, {12, 12}, DiagramComponent::kPort));
    using Ids = std::vector<std::string>;
    EXPECT_EQ(model.linkTargetsFrom({"a-out"}), Ids{"b-in"});

    // The links now stand in the order a-out to b-in, d-out to c-in, a-out to c-in, d-out to b-in.
    // Sources are mixed on purpose, so that the order for one source can be told from the order
    // across both.
    model.addLinkBetween("d-out", "c-in");
    const std::string second = model.addLinkBetween("a-out", "c-in");
    model.addLinkBetween("d-out", "b-in");
    EXPECT_EQ(model.linkTargetsFrom({"a-out"}), (Ids{"b-in", "c-in"}));
    // Several sources: the links' order across them, each target once.
    EXPECT_EQ(model.linkTargetsFrom({"a-out", "d-out"}), (Ids{"b-in", "c-in"}));
    EXPECT_EQ(model.linkTargetsFrom({"d-out"}), (Ids{"c-in", "b-in"}));

    // With the first link gone, d-out to c-in is the earliest. For both sources c-in now precedes
    // b-in, the reverse of the earlier answer, so the order must be worked out from the remaining
    // links.
    model.deleteLink(fixture.link);
    EXPECT_EQ(model.linkTargetsFrom({"a-out"}), Ids{"c-in"});
    EXPECT_EQ(model.linkTargetsFrom({"a-out", "d-out"}), (Ids{"c-in", "b-in"}));
    model.deleteLink(second);
    // An id without links, or one the model does not know, adds nothing and does not fail.
    EXPECT_TRUE(model.linkTargetsFrom({"a-out", "nothing"}).empty());

    DiagramModel reread;
    reread.fromDocument(model.toDocument(), decoder());
    // The order of the links is part of what a document keeps; successor order in a loaded graph
    // rests on it.
    EXPECT_EQ(reread.linkTargetsFrom({"d-out"}), (Ids{"c-in", "b-in"}));
}

TEST(DiagramModel, deleteWithDescendants_removesPortsAndLinksEverywhere)
{
    TwoNodes fixture;
    fixture.model.deleteWithDescendants("a");
    EXPECT_FALSE(fixture.model.hasComponent("a"));
    EXPECT_FALSE(fixture.model.hasComponent("a-out"));
    EXPECT_TRUE(fixture.model.linkMap().empty());
    // The port "b-in" is not a descendant of "a" and stays, but its connection belonged to the
    // deleted link and must go with it.
    EXPECT_TRUE(fixture.model.componentById("b-in").connections.empty());
}

TEST(DiagramModel, attachToParent_refusesCyclesAfterDetaching)
{
    TwoNodes fixture;
    // Accepting this would make the two components each other's parent, and a walk over
    // descendants would have no end. The call is ignored without an exception, and the existing
    // relation stays as it was.
    fixture.model.attachToParent("a", "a-out"); // a is the parent of a-out
    EXPECT_FALSE(fixture.model.componentById("a").parentId.has_value());
    EXPECT_EQ(fixture.model.componentById("a-out").parentId, "a");
    // A move to another parent takes the child out of the old list and appends it to the new one,
    // so "a-out" comes after "b-in".
    fixture.model.attachToParent("a-out", "b");
    EXPECT_TRUE(fixture.model.componentById("a").childrenIds.empty());
    EXPECT_EQ(fixture.model.componentById("b").childrenIds, (std::vector<std::string>{"b-in", "a-out"}));
    // A component as its own parent is the shortest cycle and is refused likewise.
    fixture.model.attachToParent("b", "b");
    EXPECT_FALSE(fixture.model.componentById("b").parentId.has_value());
}

TEST(DiagramModel, raiseToTop_isAboveHighest)
{
    TwoNodes fixture;
    // The highest order is now 7, so "a" gets 8. Raising "b" next goes above that, to 9, and its
    // port takes 10, which keeps the port in front of its body.
    fixture.model.componentById("b").zOrder = 7;
    EXPECT_EQ(fixture.model.raiseToTop("a"), 8);
    // The result is the order given to the component itself, not the highest one handed out to its
    // descendants.
    EXPECT_EQ(fixture.model.raiseToTopWithDescendants("b"), 9);
    EXPECT_EQ(fixture.model.componentById("b-in").zOrder, 10);
}

TEST(DiagramModel, linkEndsAttachToBordersAndFollowMoves)
{
    DiagramModel model;
    model.putComponent(makeComponent("a", {0, 0}, {100, 100}));
    model.putComponent(makeComponent("b", {300, 0}, {100, 100}));
    const std::string link = model.addLinkBetween("a", "b");
    // The ends lie where the line between the two centres, (50, 50) and (350, 50), crosses the
    // borders: the right side of "a" at x = 100 and the left side of "b" at x = 300.
    EXPECT_EQ(model.linkById(link).points, (std::vector<DiagramPoint>{{100, 50}, {300, 50}}));
    // The centre of "b" is now (50, 350), straight below "a", so the ends change sides: the bottom
    // of "a" at y = 100 and the top of "b" at y = 300.
    model.placeAt("b", {0, 300});
    EXPECT_EQ(model.linkById(link).points, (std::vector<DiagramPoint>{{50, 100}, {50, 300}}));
    // Shifts are given in screen units and divided by the scale, whereas placeAt takes canvas
    // units.
    model.viewState.scale = 2;
    model.shiftBy("b", {200, 0}); // 100 canvas units
    EXPECT_EQ(model.componentById("b").position, (DiagramPoint{100, 300}));
}

TEST(DiagramModel, joints_insertFindMoveRemove)
{
    DiagramModel model;
    model.putComponent(makeComponent("a", {0, 0}, {100, 100}));
    model.putComponent(makeComponent("b", {300, 0}, {100, 100}));
    const std::string link = model.addLinkBetween("a", "b");
    // Joint calls take screen points, from which the pan offset is subtracted: x = 210 stands for
    // 200 on the canvas.
    model.viewState.panOffset = {10, 0};
    // The point maps to (200, 53), 3 units from the line at y = 50, and so counts as a hit. Index
    // 1 is the place between the two ends. The next point is 30 units away and misses.
    EXPECT_EQ(model.jointInsertIndex(link, {210, 53}), 1u);
    EXPECT_EQ(model.jointInsertIndex(link, {210, 80}), std::nullopt);
    model.insertJoint(link, {210, 150}, 1);
    EXPECT_EQ(model.linkById(link).points.at(1), (DiagramPoint{200, 150}));
    // Recomputing the ends must leave the joint between them alone, hence still three points.
    model.refreshLinkEnds("a");
    EXPECT_EQ(model.linkById(link).points.size(), 3u);
    model.moveJoint(link, {110, 150}, 1);
    EXPECT_EQ(model.linkById(link).points.at(1), (DiagramPoint{100, 150}));
    model.removeJoint(link, 1);
    EXPECT_EQ(model.linkById(link).points.size(), 2u);
    // Index 0 is an end of the link, so the call changes nothing; a link keeps at least its two
    // ends.
    model.removeJoint(link, 0);
    EXPECT_EQ(model.linkById(link).points.size(), 2u) << "ends are not joints";
}

TEST(DiagramModel, notifiesModelAndComponentListeners)
{
    TwoNodes fixture;
    int modelChanges = 0;
    int componentChanges = 0;
    // The listeners are added after the fixture has been built, so its own changes are not
    // counted.
    fixture.model.changed.add([&] { ++modelChanges; });
    fixture.model.componentById("a").changed.add([&] { ++componentChanges; });
    fixture.model.placeAt("a", {5.0, 5.0});
    fixture.model.repaintComponent("a");
    // How often the model reports a change is left open, but the component must report exactly
    // twice: once for the move and once for the repaint.
    EXPECT_GE(modelChanges, 1);
    EXPECT_EQ(componentChanges, 2);
}
