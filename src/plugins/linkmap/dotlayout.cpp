/*
 * Runs a Graphviz program on a graph and turns its JSON output into a list of drawing operations
 * and a list of nodes for hit tests. layout_dot starts the program, passes the graph through its
 * standard input and hands the output to parse_dot_json. The parser collects operations in
 * painting order, clusters first, then edges, then nodes, and node_at searches the nodes backwards
 * to match. Coordinates stay in Graphviz points. Failures along the way surface as DotLayoutError,
 * a cancelled run as DotLayoutCancelled.
 */
#include "plugins/linkmap/dotlayout.h"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "base/glib_ptr.h"
#include "base/strings.h"

namespace quenzo {

namespace {

using nlohmann::json;

// at() throws on a missing element, which parse_dot_json turns into a DotLayoutError; the helpers
// below rely on this for required fields and use value() with a default for optional ones.
DotPoint read_point(const json& point) { return {point.at(0).get<double>(), point.at(1).get<double>()}; }

std::vector<DotPoint> read_points(const json& points) {
    std::vector<DotPoint> result;
    for (const json& point : points) result.push_back(read_point(point));
    return result;
}

// The colour of a colour operation; a gradient gives its first stop.
std::string read_color(const json& op) {
    if (op.contains("color")) return op["color"].get<std::string>();
    if (op.contains("stops") && !op["stops"].empty()) return op["stops"][0].value("color", "black");
    return "black";
}

// Operations of kinds that nothing here draws (images, font
// characteristics) are left out.
void read_ops(const json& list, std::vector<DotDrawOp>& ops) {
    // The order of the list has to be kept: colour, font and style operations set the state for
    // the shapes and texts that follow them.
    for (const json& op : list) {
        const std::string name = op.at("op").get<std::string>();
        if (name.size() != 1) continue;
        DotDrawOp out;
        switch (name[0]) {
            case 'c':
            case 'C':
                // In Graphviz's drawing operations a small c sets the pen and a capital C the
                // fill. For polygons and ellipses the capital means a filled shape.
                out.kind = name[0] == 'c' ? DotDrawOp::PEN_COLOR : DotDrawOp::FILL_COLOR;
                out.text = read_color(op);
                break;
            case 'P':
            case 'p':
                out.kind = DotDrawOp::POLYGON;
                out.filled = name[0] == 'P';
                out.points = read_points(op.at("points"));
                break;
            case 'L':
                out.kind = DotDrawOp::POLYLINE;
                out.points = read_points(op.at("points"));
                break;
            case 'B':
            case 'b':
                // Graphviz marks edge curves either way; a curve is never
                // filled in a graph of pages.
                out.kind = DotDrawOp::BEZIER;
                out.points = read_points(op.at("points"));
                break;
            case 'E':
            case 'e': {
                out.kind = DotDrawOp::ELLIPSE;
                out.filled = name[0] == 'E';
                const json& rect = op.at("rect");
                // An ellipse has no outline points: the first entry is its centre and the second
                // holds its horizontal and vertical radius, not a corner.
                out.points = {{rect.at(0).get<double>(), rect.at(1).get<double>()},
                              {rect.at(2).get<double>(), rect.at(3).get<double>()}};
                break;
            }
            case 'F':
                out.kind = DotDrawOp::FONT;
                out.size = op.value("size", 14.0);
                out.text = op.value("face", "Sans");
                break;
            case 'T': {
                out.kind = DotDrawOp::TEXT;
                out.points = {read_point(op.at("pt"))};
                out.text = op.value("text", "");
                out.width = op.value("width", 0.0);
                const std::string align = op.value("align", "c");
                // -1, 0 and 1 say that the text starts at, is centred on or ends at its point.
                out.align = align == "l" ? -1 : align == "r" ? 1 : 0;
                break;
            }
            case 'S':
                out.kind = DotDrawOp::STYLE;
                out.text = op.value("style", "solid");
                break;
            // This continues the loop over the operations, so an unknown kind never reaches the
            // push_back below.
            default: continue;
        }
        ops.push_back(std::move(out));
    }
}

void read_object_ops(const json& object, std::vector<DotDrawOp>& ops) {
    // Graphviz spreads an object's drawing over several attributes: its shape, its label, and for
    // edges the arrowheads and end labels. They are appended in this order, so a label lies over
    // its shape; absent ones are skipped.
    for (const char* key : {"_draw_", "_ldraw_", "_hdraw_", "_tdraw_", "_hldraw_", "_tldraw_"})
        if (object.contains(key)) read_ops(object[key], ops);
}

// "x,y" of a node's "pos".
DotPoint read_pos(const std::string& text) {
    const auto comma = text.find(',');
    // Without this check npos + 1 would wrap to 0, and the whole text would be read as y as well.
    if (comma == std::string::npos) throw DotLayoutError(format("Bad node position: %s", text));
    return {std::stod(text.substr(0, comma)), std::stod(text.substr(comma + 1))};
}

// Accepts both forms because Graphviz writes attributes such as width as strings, for example
// "0.75".
double read_number(const json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

}  // namespace

// Later nodes are painted over earlier ones, so the search from the back finds the topmost. The
// test uses the bounding box, edges included, also for round nodes: one at x = 27 with width 54
// answers from 0 to 54. The pointer refers into nodes and is good only while that vector is
// unchanged.
const DotNode* DotLayout::node_at(double x, double y) const {
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node)
        if (std::abs(x - node->x) <= node->width / 2 && std::abs(y - node->y) <= node->height / 2) return &*node;
    return nullptr;
}

DotLayout parse_dot_json(std::string_view text) {
    DotLayout layout;
    try {
        const json graph = json::parse(text);
        // "bb" is the bounding box that a layout adds to the graph; without it there are no
        // positions to read.
        if (!graph.is_object() || !graph.contains("bb")) throw DotLayoutError("Graphviz gave no layout");
        const std::vector<std::string> box = split(graph["bb"].get<std::string>(), ",");
        if (box.size() != 4) throw DotLayoutError("Graphviz gave no bounding box");
        // The box runs from the lower left to the upper right corner, as Graphviz's y axis points
        // up.
        layout.x0 = std::stod(box[0]);
        layout.y0 = std::stod(box[1]);
        layout.x1 = std::stod(box[2]);
        layout.y1 = std::stod(box[3]);
        read_object_ops(graph, layout.ops);
        // Kept in a variable because it is walked twice. A graph without nodes has no "objects"
        // and gives an empty list.
        const json objects = graph.value("objects", json::array());
        // Clusters first, so that their boxes lie under everything else.
        for (const json& object : objects)
            if (!object.contains("pos")) read_object_ops(object, layout.ops);
        for (const json& edge : graph.value("edges", json::array())) read_object_ops(edge, layout.ops);
        for (const json& object : objects) {
            // Objects without a position are the clusters handled above; they get no DotNode, so
            // node_at never reports them.
            if (!object.contains("pos")) continue;
            read_object_ops(object, layout.ops);
            DotNode node;
            node.name = object.value("name", "");
            node.url = object.value("URL", object.value("href", ""));
            std::tie(node.x, node.y) = read_pos(object["pos"].get<std::string>());
            // Graphviz gives positions in points but sizes in inches, at 72 points to the inch: a
            // width of "0.75" becomes 54.
            node.width = read_number(object.value("width", json("0"))) * 72;
            node.height = read_number(object.value("height", json("0"))) * 72;
            layout.nodes.push_back(std::move(node));
        }
    } catch (const json::exception& error) {
        throw DotLayoutError(format("Graphviz output not understood: %s", error.what()));
    } catch (const std::logic_error& error) {  // std::stod
        throw DotLayoutError(format("Graphviz output not understood: %s", error.what()));
    }
    return layout;
}

// Blocks until the program ends or the cancellable fires, so cancelling a run under way has to
// come from another thread.
DotLayout layout_dot(std::string_view dotcode, const std::string& program, GCancellable* cancellable) {
    GError* raw_error = nullptr;
    const char* argv[] = {program.c_str(), "-Tjson", nullptr};
    auto process = GObjectPtr<GSubprocess>::adopt(g_subprocess_newv(
        argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                               G_SUBPROCESS_FLAGS_STDERR_PIPE),
        &raw_error));
    if (!process) {
        GErrorPtr error(raw_error);
        throw DotLayoutError(format("Could not run %s: %s", program, error->message));
    }
    // A string_view need not end in a null character, which the C call below requires.
    const std::string input(dotcode);
    gchar* out = nullptr;
    gchar* err = nullptr;
    const gboolean ok =
        g_subprocess_communicate_utf8(process.get(), input.c_str(), cancellable, &out, &err, &raw_error);
    const std::string output = take_gchar(out);
    const std::string messages = take_gchar(err);
    if (!ok) {
        GErrorPtr error(raw_error);
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            // Cancelling stops only the communication, not the program. It is killed here and then
            // waited for, so that it does not go on computing a layout nobody wants.
            g_subprocess_force_exit(process.get());
            g_subprocess_wait(process.get(), nullptr, nullptr);
            throw DotLayoutCancelled(format("%s cancelled", program));
        }
        throw DotLayoutError(format("Could not run %s: %s", program, error->message));
    }
    // A non-zero exit status or death by a signal counts as failure even if output came. What the
    // program wrote to its error stream is used only here; warnings of a successful run are
    // dropped.
    if (!g_subprocess_get_successful(process.get()))
        throw DotLayoutError(format("%s failed: %s", program, strip(messages)));
    return parse_dot_json(output);
}

}  // namespace quenzo
