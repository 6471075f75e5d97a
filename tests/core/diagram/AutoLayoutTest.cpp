// Auto-layout: columns by the longest path along the links, rows near the predecessors, loops cut.
#include "diagram/AutoLayout.h"

#include <gtest/gtest.h>

using namespace tarnis;

namespace {

LayoutBox box(const char* id, double x, double y)
{
    return {id, {x, y}, {240, 80}};
}

} // namespace

TEST(AutoLayout, columnsFollowTheLongestPathAndChainsRunStraight)
{
    // begin → a → b → end, and begin → end directly: end goes after b, not beside a.
    const std::vector<LayoutBox> boxes
        = {box("end", 50, 900), box("b", 700, 40), box("a", 300, 500), box("begin", 100, 100)};
    const auto placed = layeredLayout(
        boxes, {{"begin", "a"}, {"a", "b"}, {"b", "end"}, {"begin", "end"}});
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed.at("begin").x, 50) << "the columns start at the boxes' left edge";
    EXPECT_EQ(placed.at("begin").y, 40) << "and at their top edge";
    EXPECT_LT(placed.at("begin").x, placed.at("a").x);
    EXPECT_LT(placed.at("a").x, placed.at("b").x);
    EXPECT_LT(placed.at("b").x, placed.at("end").x);
    EXPECT_EQ(placed.at("a").y, placed.at("begin").y) << "a chain stays on one row";
    EXPECT_EQ(placed.at("end").y, placed.at("begin").y);
    EXPECT_GE(placed.at("a").x - placed.at("begin").x, 240) << "columns do not overlap";
}

TEST(AutoLayout, loopsAreCutBranchesStackAndStrangersAreIgnored)
{
    // begin → check → (yes | no) → check again: the links back into the loop do not push check rightwards.
    const std::vector<LayoutBox> boxes
        = {box("begin", 0, 0), box("check", 300, 0), box("yes", 600, -100), box("no", 600, 200), box("alone", 0, 600)};
    const auto placed = layeredLayout(boxes,
        {{"begin", "check"}, {"check", "yes"}, {"check", "no"}, {"yes", "check"}, {"no", "check"},
            {"check", "nowhere"}, {"alone", "alone"}});
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_LT(placed.at("begin").x, placed.at("check").x);
    EXPECT_LT(placed.at("check").x, placed.at("yes").x);
    EXPECT_EQ(placed.at("yes").x, placed.at("no").x) << "both branches in one column";
    EXPECT_LT(placed.at("yes").y, placed.at("no").y) << "the upper branch stays above";
    EXPECT_GE(placed.at("no").y - placed.at("yes").y, 80) << "boxes of a column do not overlap";
    EXPECT_EQ(placed.at("alone").x, placed.at("begin").x) << "an unlinked node starts a column of its own";
    EXPECT_TRUE(layeredLayout({}, {}).empty());
}
