#pragma once

#include <cstdint>
#include <string>

namespace tarnis {

struct DiagramPoint {
    double x = 0;
    double y = 0;

    DiagramPoint operator+(const DiagramPoint& o) const { return {x + o.x, y + o.y}; }
    DiagramPoint operator-(const DiagramPoint& o) const { return {x - o.x, y - o.y}; }
    bool operator==(const DiagramPoint&) const = default;
};

struct DiagramSize {
    double width = 0;
    double height = 0;
    bool operator==(const DiagramSize&) const = default;
};

enum class DiagramLineType { solid = 0, dashed = 1, dotted = 2 };

enum class DiagramArrowType { none = 0, arrow = 1, pointedArrow = 2, circle = 3, centeredCircle = 4, semiCircle = 5 };

// An ARGB colour, 8 bits a channel.
struct DiagramColor {
    std::uint32_t argb = 0xFF000000;

    int alpha() const { return static_cast<int>((argb >> 24) & 0xFF); }
    int red() const { return static_cast<int>((argb >> 16) & 0xFF); }
    int green() const { return static_cast<int>((argb >> 8) & 0xFF); }
    int blue() const { return static_cast<int>(argb & 0xFF); }
    bool operator==(const DiagramColor&) const = default;
};

struct DiagramLinkStyle {
    DiagramLineType lineType = DiagramLineType::solid;
    DiagramArrowType arrowType = DiagramArrowType::pointedArrow;
    DiagramArrowType backArrowType = DiagramArrowType::none;
    double arrowSize = 5;
    double backArrowSize = 5;
    double lineWidth = 1;
    DiagramColor color{0xFF4CAF50};

    // The style of every link the program creates: solid green line with a pointed arrow at the target.
    static DiagramLinkStyle standard() { return {}; }
    bool operator==(const DiagramLinkStyle&) const = default;
};

// The labels reserved at both ends of a link.
struct MyLinkData {
    std::string startLabel;
    std::string endLabel;
};

enum class DiagramConnectionDirection { outgoing = 0, incoming = 1 };

struct DiagramConnection {
    DiagramConnectionDirection direction = DiagramConnectionDirection::outgoing;
    std::string connectionId;
    std::string otherComponentId;
    bool operator==(const DiagramConnection&) const = default;
};

// The pan offset and scale of the canvas view.
struct DiagramViewState {
    DiagramPoint panOffset;
    double scale = 1;
};

} // namespace tarnis
