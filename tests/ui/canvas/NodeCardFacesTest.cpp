// What node cards say of each kind: a summary of its settings and what it still lacks.
#include "canvas/NodeCardFace.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"
#include "workflow/param/WorkflowParam.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnis;

namespace {

// A row of the table below: make builds a fresh node when its row runs, and the two strings are
// what the card must then say. A row that expects nothing passes {}, a null QString, which
// compares equal to an empty one.
struct FaceCase {
    const char* name;
    std::function<WorkflowNodePtr()> make;
    QString text; // the whole text under the header, lines joined by the line separator
    QString missing;
};

// Joins with U+2028 and not with '\n', so a face that broke its lines with a plain newline would
// fail the comparison.
QString twoLines(const QString& first, const QString& second)
{
    return first + QChar(QChar::LineSeparator) + second;
}

} // namespace

TEST(NodeCardFaces, eachKindSaysWhatItDoesAndWhatItLacks)
{
    const std::vector<FaceCase> cases = {
        {"regex, nothing set", [] { return WorkflowNode::make<WorkflowNodeRegex>(); }, {}, QStringLiteral("未填写正则表达式")},
        {"regex with pattern and source",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeRegex>();
                // The pattern holds a real line break, which must come out as one space:
                // "(\d+)\n元" is expected as "/(\d+) 元/". A break let through would look like an
                // extra line on the card.
                node->regex()->runtimeValue = "(\\d+)\n元";
                node->source()->runtimeValue = "价格 12 元";
                return node;
            },
            twoLines(QStringLiteral("/(\\d+) 元/"), QStringLiteral("来自 价格 12 元")), {}},
        {"regex without source",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeRegex>();
                node->regex()->runtimeValue = "\\d+";
                return node;
            },
            QStringLiteral("/\\d+/"), QStringLiteral("未设置来源文本")},
        {"operation with both operands",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeOperation>();
                // An integer and a fraction, to check both print in short form: "3 × 4.5", with no
                // trailing zeros.
                node->left()->runtimeValue = 3;
                node->right()->runtimeValue = 4.5;
                node->numOperator = NumOperator::times;
                return node;
            },
            QStringLiteral("乘：3 × 4.5"), {}},
        {"operation missing one operand",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeOperation>();
                // The left operand and the operator stay as constructed, so the row also pins the
                // defaults: an unset operand shows as "?" and the operator reads as 加.
                node->right()->runtimeValue = 2;
                return node;
            },
            QStringLiteral("加：? + 2"), QStringLiteral("运算数未设置")},
        {"concatenation template on one line",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeStringConcatenation>();
                node->pattern = "{a}\n-{b}";
                return node;
            },
            QStringLiteral("{a} -{b}"), {}},
        {"concatenation blank template",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeStringConcatenation>();
                // The summary is not trimmed: two spaces and a newline become three spaces. The
                // template still counts as missing, so the check for blankness must ignore
                // whitespace.
                node->pattern = "  \n";
                return node;
            },
            QStringLiteral("   "), QStringLiteral("未填写模板")},
        {"waiting default", [] { return WorkflowNode::make<WorkflowNodeWaiting>(); }, QStringLiteral("等待 1000 毫秒"), {}},
        {"model not chosen",
            [] {
                auto node = WorkflowNode::make<WorkflowNodeLLM>();
                // The prompt is still summarised while the model is missing; the two strings are
                // independent of each other.
                node->prompt = "提取标题";
                return node;
            },
            QStringLiteral("提取标题"), QStringLiteral("未选择大模型")},
        {"table not bound", [] { return WorkflowNode::make<WorkflowNodeTable>(); }, {},
            QStringLiteral("未选择数据表")},
        {"plugin without method", [] { return WorkflowNode::make<WorkflowNodePlugin>(); }, {},
            QStringLiteral("未选择插件方法")},
        {"variables none chosen", [] { return WorkflowNode::make<WorkflowNodeVar>(); }, QStringLiteral("读取："),
            QStringLiteral("未选择变量")},
    };
    for (const auto& c : cases) {
        const WorkflowNodePtr node = c.make();
        const NodeCardFace face = nodeCardFace(*node);
        // EXPECT rather than ASSERT, so a wrong text does not hide a wrong missing note or the
        // rows after it. The row's name is printed because both checks share these lines.
        EXPECT_EQ(face.text, c.text) << c.name;
        EXPECT_EQ(face.missing, c.missing) << c.name;
    }
}
