#pragma once
// A graph in DOT text laid out by a Graphviz program and turned into what
// a widget needs to show it: the drawing operations Graphviz chose (shapes,
// lines, curves, text, colours, in its own coordinates, y upwards) and the
// nodes with their boxes and URLs, so that clicks can be matched to them.
//
// Graphviz is asked for its JSON output ("-Tjson"), which carries the
// drawing operations of the xdot format already split into fields.
//
//   DotLayout layout = layout_dot(dotcode, "fdp");
//   if (const DotNode* node = layout.node_at(x, y)) open(node->url);
//
// The program runs to its end inside layout_dot, which touches nothing
// shared: the link map runs it on a thread of its own.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

typedef struct _GCancellable GCancellable;

namespace quenzo {

// Graphviz failed, or gave output that is no layout.
QUENZO_DECLARE_ERROR(DotLayoutError, Error, "");

using DotPoint = std::pair<double, double>;

struct DotDrawOp {
    enum Kind {
        PEN_COLOR,       // color: outlines and text from here on
        FILL_COLOR,      // color: filled shapes from here on
        POLYGON,         // points; filled: filled and outlined
        POLYLINE,        // points
        BEZIER,          // points: start, then 3 per segment; filled as polygon
        ELLIPSE,         // points: centre, then (radius x, radius y)
        FONT,            // size, text: the face
        TEXT,            // points: the anchor on the baseline; text; align; width
        STYLE,           // text: "solid", "dashed", "dotted", "bold", "setlinewidth(2)"...
    };
    Kind kind = STYLE;
    bool filled = false;
    std::vector<DotPoint> points;
    std::string text;
    double size = 0;
    // TEXT: -1 left, 0 centred, 1 right of the anchor.
    int align = 0;
    double width = 0;
};

struct DotNode {
    std::string name;
    std::string url;  // empty without one
    double x = 0, y = 0;           // centre
    double width = 0, height = 0;  // points
};

struct DotLayout {
    // The bounding box: lower left and upper right.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // In drawing order: the graph, the edges, then the nodes on top.
    std::vector<DotDrawOp> ops;
    std::vector<DotNode> nodes;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    // The topmost node whose box holds the point, or null.
    const DotNode* node_at(double x, double y) const;
};

// Reads Graphviz's JSON output. DotLayoutError for text that is no such
// output.
DotLayout parse_dot_json(std::string_view json);

// Runs the program ("fdp", "dot"...) on the DOT text. DotLayoutError when
// it cannot run or rejects the text (with its message). A cancellable,
// when given and cancelled (from any thread), ends the program and the
// call with DotLayoutCancelled.
DotLayout layout_dot(std::string_view dotcode, const std::string& program, GCancellable* cancellable = nullptr);

QUENZO_DECLARE_ERROR(DotLayoutCancelled, DotLayoutError, "");

}  // namespace quenzo
