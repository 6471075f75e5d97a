/*
 * Draws a node's run result under it and, while unfolded, hosts a selectable text box inside the
 * scene. The owner calls sync() to push the node's place and view scale in; it refreshes the
 * cached geometry, then creates, fills or deletes the text box. Bounds, hit shape, fold button and
 * painting read that same cached geometry, so they agree between two syncs. State and fold flag
 * are read from the shared node at use.
 */
#include "canvas/NodeResultComponent.h"

#include "canvas/ItemPainters.h"
#include "json/Value.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/element/WorkflowRunContext.h"

#include <QGraphicsProxyWidget>
#include <QPainter>
#include <QPlainTextEdit>

namespace tarnis {

NodeResultComponent::NodeResultComponent(std::shared_ptr<WorkflowNode> node)
    : _node(std::move(node))
{
    setZValue(canvas_layer::kBadge);
}

NodeResultComponent::~NodeResultComponent() = default;

QRectF NodeResultComponent::boundingRect() const
{
    return _geometry.bounds();
}

QPainterPath NodeResultComponent::shape() const
{
    QPainterPath path;
    path.addRect(_geometry.card());
    return path;
}

QRectF NodeResultComponent::foldButtonRect() const
{
    return _geometry.foldButton();
}

QString NodeResultComponent::detailText() const
{
    // A failed run shows its message even if an output exists. No message, no current run context,
    // or a missing or null output gives an empty string.
    if (_node->executionResult.state == NodeExecutionState::failed)
        return QString::fromStdString(_node->executionResult.message.value_or(""));
    auto* context = WorkflowRunContext::current();
    const Value* output = context ? context->getNodeOutputData(_node->id) : nullptr;
    return output && !output->is_null() ? QString::fromStdString(textOf(*output)) : QString();
}

void NodeResultComponent::sync(const QRectF& nodeRect, double scale)
{
    const ResultBadgeGeometry geometry = ResultBadgeGeometry::under(nodeRect, _node->resultExpanded);
    if (geometry.size != _geometry.size) {
        // The scene must hear of the change while boundingRect() still returns the old bounds, or
        // stale pixels stay behind.
        prepareGeometryChange();
        _geometry = geometry;
    }
    setPos(ResultBadgeGeometry::placeUnder(nodeRect, scale));
    if (_node->resultExpanded) {
        if (!_detail) {
            _detailText = new QPlainTextEdit;
            _detailText->setReadOnly(true);
            _detailText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            _detailText->setFrameShape(QFrame::NoFrame);
            _detailText->setStyleSheet(QStringLiteral("background: transparent;"));
            _detail = new QGraphicsProxyWidget(this);
            _detail->setWidget(_detailText);
        }
        const QString text = detailText();
        // Setting a text drops the reader's selection and scroll position, so an unchanged one is
        // left alone.
        if (_detailText->toPlainText() != text)
            _detailText->setPlainText(text);
        _detail->setGeometry(_geometry.detail());
    } else if (_detail) {
        delete _detail; // deletes the text box with it
        _detail = nullptr;
        _detailText = nullptr;
    }
    update();
}

void NodeResultComponent::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool simple = painter->worldTransform().m11() < kDetailScale;
    paintResultBadge(*painter, _geometry,
        {_node->executionResult.state, _node->highlighted, _node->resultExpanded}, simple);
}

} // namespace tarnis
