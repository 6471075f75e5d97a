/*
 * Stateless painting for the canvas items: each function gets a painter, geometry worked out
 * elsewhere and the content to show, and changes nothing but the painter's state and a few static
 * caches. The painter's scale, m11 of its world transform, or a `simple` flag picks the level of
 * detail: full cards with shadow and text, then a band with a name, then a flat block below
 * kBlockScale. Node cards and result badges both go through paintCard first and draw their own
 * parts over it. Pens, brushes and render hints aren't restored, so each painter sets what it
 * needs.
 */
#include "canvas/ItemPainters.h"

#include "controls/Theme.h"
#include "diagram/DiagramComponent.h"
#include "workflow/types/NodeExecutionResult.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QCache>
#include <QPixmap>
#include <QStaticText>
#include <QTextLayout>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

namespace tarnis {

namespace {

QFont canvasFont(int pixelSize, bool bold = false)
{
    QFont font(theme::fontFamily());
    // Pixels, not points: card sizes are fixed in canvas units, and a point size would vary with
    // the screen's resolution and outgrow them.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The shadow of a rounded card as a nine-patch, drawn once per tone: a blur per card and frame would cost too much
// on large workflows.
const QPixmap& shadowPatch(CardShadow shadow)
{
    static QPixmap patches[3];
    // Indexed by the enum's value, so the array needs one slot for each CardShadow enumerator.
    QPixmap& patch = patches[static_cast<int>(shadow)];
    if (!patch.isNull())
        return patch;
    const int m = static_cast<int>(kShadowMargin);
    const int r = static_cast<int>(NodeCardGeometry::kCornerRadius);
    // Two corners of margin plus radius, and two pixels between them that can be stretched to any
    // card size.
    const int side = 2 * (m + r) + 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QColor tone = shadow == CardShadow::green ? theme::cardSelected()
        : shadow == CardShadow::red           ? theme::cardRunning()
                                              : theme::cardShadow();
    const double strength = shadow == CardShadow::grey ? 0.05 : 0.12;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Nested rounded rectangles of falling strength make a soft edge.
    for (int i = m; i >= 1; --i) {
        // Falls off with the square of the distance: with a margin of 9, the outermost ring (i =
        // 9) has fall 0.1 and 1% of the strength, the innermost (i = 1) 0.9 and 81%. Inner rings
        // are painted over outer ones, so their alphas add up towards the card.
        const double fall = 1.0 - static_cast<double>(i) / (m + 1);
        tone.setAlphaF(strength * fall * fall);
        painter.setBrush(tone);
        // The top edge is a pixel lower while the bottom stays, which makes the shadow hang
        // slightly below the card.
        const QRectF box(m - i, m - i + 1, side - 2 * (m - i), side - 2 * (m - i) - 1);
        painter.drawRoundedRect(box, r + i, r + i);
    }
    painter.end();
    patch = QPixmap::fromImage(image);
    return patch;
}

// The text wrapped into at most `maxLines` lines of `width`, the last elided when more would follow, each line laid
// out once: cards repaint on every frame of a pan, and laying text out is most of what a card costs.
const std::vector<QStaticText>& wrappedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    static QCache<QString, std::vector<QStaticText>> cache(4000);
    // The font isn't part of the key, so callers must all pass the same one; paintTextLines uses a
    // single static font.
    const QString key = QString::number(width, 'f', 1) + QLatin1Char('|') + QString::number(maxLines)
        + QLatin1Char('|') + text;
    if (const auto* found = cache.object(key))
        return *found;
    QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QStringList shown;
    while (shown.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read and the next line is created,
        // as it decides where the text breaks.
        line.setLineWidth(width);
        shown << text.mid(line.textStart(), line.textLength());
    }
    // One line beyond the limit is asked for only to learn whether text is left over.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    auto* lines = new std::vector<QStaticText>;
    for (int i = 0; i < shown.size(); ++i) {
        QString line = shown[i];
        // The ellipsis is added before eliding: a last line that just fits the width would
        // otherwise show no sign that text was cut.
        if (i == shown.size() - 1 && more)
            line = metrics.elidedText(line + QStringLiteral("…"), Qt::ElideRight, width);
        QStaticText laid(line.trimmed());
        // Without this, text that looks like markup would be laid out as rich text.
        laid.setTextFormat(Qt::PlainText);
        // Laid out for this font now; the painter must have the same font set when drawing, or the
        // layout is done again.
        laid.prepare(QTransform(), font);
        lines->push_back(std::move(laid));
    }
    cache.insert(key, lines);
    // The cache owns the vector and may drop it on a later insert, so the reference is only for
    // immediate use, not for keeping.
    return *cache.object(key);
}

void paintTextLines(QPainter& painter, const QRectF& box, const QString& text, int maxLines)
{
    if (text.isEmpty())
        return;
    static const QFont font = canvasFont(12);
    painter.setFont(font);
    painter.setPen(theme::subtleText());
    const QRectF inner = box.adjusted(16, 2, -16, -4);
    const double step = QFontMetricsF(font).height() + 2;
    double y = inner.top();
    for (const QStaticText& line : wrappedLines(text, font, inner.width(), maxLines)) {
        painter.drawStaticText(QPointF(inner.left(), y), line);
        y += step;
    }
}

void paintRows(QPainter& painter, const QRectF& box, const std::vector<NodeCardRow>& rows)
{
    const QFont labelFont = canvasFont(13, true);
    const QFont textFont = canvasFont(12);
    QFontMetricsF textMetrics(textFont);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const NodeCardRow& row = rows[index];
        // Row 2 starts 80 below the box's top. On a box 240 wide the line is 200 wide, of which
        // the label's column and its gap take 54 and the text gets 146.
        const QRectF line(box.left() + 16, box.top() + 40.0 * static_cast<double>(index), box.width() - 40, 40);
        painter.setFont(labelFont);
        painter.setPen(theme::text());
        painter.drawText(QRectF(line.left(), line.top(), 50, 40), Qt::AlignVCenter | Qt::AlignLeft, row.label);
        if (!row.text)
            continue;
        painter.setFont(textFont);
        painter.setPen(theme::subtleText());
        const QRectF textBox(line.left() + 54, line.top(), line.width() - 54, 40);
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
            textMetrics.elidedText(*row.text, Qt::ElideRight, textBox.width()));
    }
}

// An orange disc with an exclamation mark: the node cannot run as it is set.
void paintMissingMark(QPainter& painter, const QRectF& box)
{
    painter.setPen(QPen(theme::surface(), 2));
    painter.setBrush(theme::warning());
    painter.drawEllipse(box);
    painter.setPen(QPen(theme::onAccent(), 2.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = box.center();
    painter.drawLine(c + QPointF(0, -4.5), c + QPointF(0, 1));
    // The round cap turns the point into the dot of the exclamation mark.
    painter.drawPoint(c + QPointF(0, 4.5));
}

// A card too small on screen for its text: a coloured band for the header, and the name at a size that reads on
// screen while the card is large enough to hold some of it.
void paintSimpleCard(QPainter& painter, const NodeCardGeometry& geometry, const NodeCardContent& content)
{
    // The lower limit keeps the divisions by scale below finite.
    const double scale = std::max(painter.worldTransform().m11(), 0.001);
    if (scale < kBlockScale)
        return; // the card was drawn as a coloured block
    const QRectF card = geometry.card();
    const double band = std::min(card.height(), NodeCardGeometry::kHeaderHeight);
    painter.fillRect(QRectF(card.left() + 1, card.top() + 1, card.width() - 2, band - 1), theme::accentStrong());
    // Divided by the scale to cancel the zoom: at 0.5 the font is 22 units high and 11 pixels on
    // screen. The side padding is treated the same way.
    const double fontSize = 11 / scale;
    const QRectF body = card.adjusted(4 / scale, band, -4 / scale, 0);
    // No name when a line is higher than the space under the band, or when the card covers fewer
    // than 40 pixels: one 100 wide at scale 0.39 covers 39 and stays blank.
    if (fontSize > body.height() || scale * card.width() < 40)
        return;
    QFont font(theme::fontFamily());
    // A pixel size is a whole number; rounding up keeps the name from falling under 11 pixels on
    // screen.
    font.setPixelSize(static_cast<int>(std::ceil(fontSize)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(theme::text());
    painter.drawText(body, Qt::AlignCenter, QFontMetricsF(font).elidedText(content.name, Qt::ElideRight, body.width()));
}

} // namespace

void paintCard(QPainter& painter, const QRectF& rect, CardShadow shadow, bool simple)
{
    if (!simple) {
        const QPixmap& patch = shadowPatch(shadow);
        // Must match the corner shadowPatch builds, margin plus radius, so that the rounded
        // corners are copied unstretched.
        const int edge = static_cast<int>(kShadowMargin + NodeCardGeometry::kCornerRadius);
        const QRect target = rect.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin).toRect();
        const QMargins margins(edge, edge, edge, edge);
        qDrawBorderPixmap(&painter, target, margins, patch);
    }
    if (simple && painter.worldTransform().m11() < kBlockScale) {
        paintNodeBlock(painter, rect, shadow == CardShadow::green);
        return;
    }
    // Simple cards have no shadow to turn green, so a selected one gets a thick green outline
    // instead.
    painter.setPen(simple && shadow == CardShadow::green ? QPen(theme::cardSelected(), 4) : QPen(theme::border(), 1));
    painter.setBrush(theme::surface());
    painter.drawRoundedRect(rect, NodeCardGeometry::kCornerRadius, NodeCardGeometry::kCornerRadius);
}

void paintNodeBlock(QPainter& painter, const QRectF& rect, bool selected)
{
    // A light shade of the header's colour, opaque: one fill, no stroke.
    static const QBrush block = [] {
        const QColor accent = theme::accentStrong();
        // One part accent to two parts white: a channel of 60 becomes (60 + 510) / 3 = 190. Being
        // opaque, it needs no blending.
        return QBrush(QColor((accent.red() + 2 * 255) / 3, (accent.green() + 2 * 255) / 3, (accent.blue() + 2 * 255) / 3));
    }();
    painter.fillRect(rect, block);
    if (selected) {
        QPen outline(theme::cardSelected(), 2);
        // Cosmetic, so the outline stays 2 pixels wide at any zoom instead of vanishing far out.
        outline.setCosmetic(true);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
    }
}

void paintNodeCard(QPainter& painter, const NodeCardGeometry& geometry, const NodeCardContent* content,
    bool selected, bool simple)
{
    painter.setRenderHint(QPainter::Antialiasing, !simple);
    paintCard(painter, geometry.card(), selected ? CardShadow::green : CardShadow::grey, simple);
    if (!content)
        return;
    if (simple) {
        paintSimpleCard(painter, geometry, *content);
        return;
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintIcon(painter, content->icon, theme::accentStrong(), geometry.icon());
    // The button's rectangle is larger than its icon by 4 on each side, which leaves a wider area
    // to click.
    if (geometry.menu)
        paintIcon(painter, IconKind::more, theme::subtleText(), geometry.menuButton().adjusted(4, 4, -4, -4));
    if (geometry.update)
        paintIcon(painter, IconKind::refresh, theme::danger(), geometry.updateButton().adjusted(4, 4, -4, -4));
    painter.setFont(canvasFont(14, true));
    painter.setPen(theme::text());
    const QRectF nameBox = geometry.nameBox();
    painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetricsF(painter.font()).elidedText(content->name, Qt::ElideRight, nameBox.width()));
    // Text and rows both start at the top of the body, so a face that filled both would have them
    // overlap.
    paintTextLines(painter, geometry.body(), content->face.text, 2);
    paintRows(painter, geometry.body(), content->face.rows);
    if (!content->face.missing.isEmpty())
        paintMissingMark(painter, geometry.missingMark());
}

void paintUnknownComponent(QPainter& painter, const QRectF& box)
{
    painter.setPen(QPen(theme::border(), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
}

void paintPort(QPainter& painter, const QRectF& base, double growth)
{
    if (painter.worldTransform().m11() < kDetailScale)
        return; // a pixel or two: the links show where the ports are
    const QRectF handle = portHandle(base, growth);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::accentStrong(), 1.5));
    // Growth above 0 fills the handle; past the half it is large enough to carry a plus sign as
    // well.
    painter.setBrush(growth > 0 ? theme::accentStrong() : theme::surface());
    painter.drawEllipse(handle);
    if (growth > 0.5) {
        painter.setPen(QPen(theme::onAccent(), 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = handle.center();
        const double arm = handle.width() * 0.28;
        painter.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
        painter.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
    }
}

void paintLink(QPainter& painter, const DiagramLink& link, const LinkGeometry& geometry)
{
    const QPolygonF& points = geometry.points;
    if (points.size() < 2)
        return;
    const DiagramLinkStyle& style = link.style;
    QColor color = QColor::fromRgba(style.color.argb);
    // A cosmetic pen of the scaled width looks the same and is clipped to the view before it is stroked: a
    // scaled pen strokes a link across the whole workflow even when a few pixels of it show.
    const double scale = painter.worldTransform().m11();
    // A cosmetic width is in pixels, hence the scale: a width of 2 is drawn 4 wide at scale 2, and
    // at 0.25 it is raised from 0.5 to 1 so the link doesn't fade away.
    QPen pen(color, std::max(1.0, style.lineWidth * scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    if (style.lineType == DiagramLineType::dashed)
        pen.setStyle(Qt::DashLine);
    else if (style.lineType == DiagramLineType::dotted)
        pen.setStyle(Qt::DotLine);
    const bool simple = scale < kDetailScale;
    painter.setRenderHint(QPainter::Antialiasing, !simple);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen wider than a pixel is stroked along the whole line before clipping; a link across a large workflow
    // would cost a frame. Only what the device shows is drawn. A thin line without smoothing is clipped as it is
    // drawn, so far out, with thousands of links in view, it goes straight to the device.
    if (simple && pen.widthF() <= 1) {
        painter.drawPolyline(points);
        return;
    }
    // The device's area mapped back to the link's coordinates, with 10 to spare so that strokes
    // and caps just outside the edge still show.
    const QRectF shown = painter.worldTransform()
                             .inverted()
                             .mapRect(QRectF(0, 0, painter.device()->width(), painter.device()->height()))
                             .adjusted(-10, -10, 10, 10);
    if (shown.contains(geometry.bounds)) {
        painter.drawPolyline(points);
    } else {
        // Segments are drawn singly here; the pen's round caps cover the corners that a polyline's
        // round joins would fill.
        for (int i = 0; i + 1 < points.size(); ++i) {
            QLineF segment(points[i], points[i + 1]);
            if (clipToRect(segment, shown))
                painter.drawLine(segment);
        }
    }

    auto arrowHead = [&](QPointF tip, QPointF from, DiagramArrowType kind, double size) {
        // Two equal points give no direction, and the circle's offset below would divide by a
        // length of zero.
        if (kind == DiagramArrowType::none || tip == from)
            return;
        const QLineF back(tip, from);
        // The angle from the tip back along the line, with y negated as it grows downwards on
        // screen. For a link arriving from the left with size 5, the length is 10 and a spread of
        // 0.55 puts the two barbs about 8.5 behind the tip and 5.2 to either side; 0.35 makes a
        // narrower head.
        const double angle = std::atan2(-back.dy(), back.dx());
        const double length = size * 2;
        const double spread = kind == DiagramArrowType::pointedArrow ? 0.35 : 0.55;
        const QPointF left = tip + QPointF(std::cos(angle + spread) * length, -std::sin(angle + spread) * length);
        const QPointF right = tip + QPointF(std::cos(angle - spread) * length, -std::sin(angle - spread) * length);
        painter.setPen(pen);
        switch (kind) {
        case DiagramArrowType::arrow:
            painter.drawPolyline(QPolygonF({left, tip, right}));
            break;
        case DiagramArrowType::pointedArrow:
            painter.setBrush(color);
            painter.drawPolygon(QPolygonF({left, tip, right}));
            break;
        case DiagramArrowType::circle:
        case DiagramArrowType::centeredCircle:
        case DiagramArrowType::semiCircle:
            painter.setBrush(color);
            // A circle is moved back along the line by its radius so that its rim touches the tip;
            // the other kinds are centred on the tip.
            painter.drawEllipse(kind == DiagramArrowType::circle ? tip + (from - tip) / back.length() * size : tip,
                size, size);
            break;
        case DiagramArrowType::none:
            break;
        }
        painter.setBrush(Qt::NoBrush);
    };
    // Arrows and joints are left out far out, also for a wide link that got past the early return
    // above.
    if (simple)
        return;
    // The neighbouring point gives the direction; the size check at the top ensures there is one.
    arrowHead(points.last(), points[points.size() - 2], style.arrowType, style.arrowSize);
    arrowHead(points.first(), points[1], style.backArrowType, style.backArrowSize);

    if (link.jointsVisible) {
        QColor handle = color;
        handle.setAlphaF(0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(handle);
        // End points aren't joints: a link of 4 points has handles at 1 and 2 only.
        for (int i = 1; i + 1 < points.size(); ++i)
            painter.drawEllipse(points[i], LinkGeometry::kJointRadius, LinkGeometry::kJointRadius);
    }
}

void paintLinkDeleteButton(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QColor red = theme::danger();
    red.setAlphaF(0.7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawEllipse(linkDeleteButtonRect());
    // Centred on the origin, so the button's position is the middle of its disc.
    paintIcon(painter, IconKind::clear, theme::onAccent(), QRectF(-10, -10, 20, 20));
}

void paintResultBadge(QPainter& painter, const ResultBadgeGeometry& geometry, const ResultBadgeContent& content,
    bool simple)
{
    painter.setRenderHint(QPainter::Antialiasing, !simple);
    // Running comes before highlighted: a selected badge stays red until its node is done.
    const CardShadow shadow = content.state == NodeExecutionState::running ? CardShadow::red
        : content.highlighted                                             ? CardShadow::green
                                                                          : CardShadow::grey;
    paintCard(painter, geometry.card(), shadow, simple);
    if (simple)
        return;
    const bool failed = content.state == NodeExecutionState::failed;
    paintIcon(painter, failed ? IconKind::error : IconKind::play, failed ? theme::danger() : theme::success(),
        geometry.icon());
    painter.setFont(canvasFont(13, true));
    painter.setPen(failed ? theme::danger() : theme::text());
    // Any state other than failed and running reads as a success, here and in the icon above.
    const QString title = failed ? QStringLiteral("运行失败")
        : content.state == NodeExecutionState::running ? QStringLiteral("正在运行")
                                                       : QStringLiteral("运行成功");
    painter.drawText(geometry.title(), Qt::AlignVCenter | Qt::AlignLeft, title);
    paintIcon(painter, content.expanded ? IconKind::collapse : IconKind::dropDown, theme::subtleText(),
        geometry.foldButton().adjusted(4, 4, -4, -4));
}

} // namespace tarnis
