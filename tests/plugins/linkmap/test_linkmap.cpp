// The link map: which links the walk from a page meets, the DOT text made
// of them, and that text laid out by Graphviz into shapes and clickable
// nodes.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <string>
#include <thread>
#include <vector>

#include "notebook/notebook_fixtures.h"
#include "plugins/linkmap/dotlayout.h"
#include "plugins/linkmap/linkmap.h"

namespace quenzo::testing {
namespace {

// The fixture holds three shapes of link graph: a chain of five pages from Alpha to Epsilon, a
// page with no links, and a pair linking to each other. The expected links, page counts and DOT
// texts of the tests are worked out from these links, so a link added here changes them.
class LinkMapTest : public NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        write_page("Alpha", "[[Beta]]\n");
        write_page("Beta", "[[Gamma]]\n");
        write_page("Gamma", "[[Delta]]\n");
        write_page("Delta", "[[Epsilon]]\n");
        write_page("Epsilon", "end\n");
        write_page("Lonely", "no links\n");
        write_page("Ping", "[[Pong]]\n");
        write_page("Pong", "[[Ping]]\n");
        open();
    }
    // Flattens the walk into "source>target" strings in the order links() gives them, so comparing
    // the vectors checks the order as well as the set.
    std::vector<std::string> links(const char* page, int depth = 2) {
        std::vector<std::string> result;
        for (const IndexLink& link : LinkMap(*notebook, Path(page), depth).links())
            result.push_back(link.source.name() + ">" + link.target.name());
        return result;
    }
};

TEST_F(LinkMapTest, WalkReachesTwoLinksOutInBothDirections) {
    struct Case {
        const char* page;
        int depth;
        std::vector<std::string> links;
    };
    // Depth counts the steps beyond the page's own links: from Alpha, depth 0 would give
    // Alpha>Beta, 1 adds Beta>Gamma and 2 adds Gamma>Delta, while Delta>Epsilon stays out. Gamma
    // shows the order: outgoing links are followed to their end before the incoming ones. In the
    // cycle of Ping and Pong each link is listed once, though the walk can meet it from both ends.
    const Case cases[] = {
        {"Alpha", 2, {"Alpha>Beta", "Beta>Gamma", "Gamma>Delta"}},
        {"Gamma", 2, {"Gamma>Delta", "Delta>Epsilon", "Beta>Gamma", "Alpha>Beta"}},
        {"Gamma", 0, {"Gamma>Delta", "Beta>Gamma"}},
        {"Lonely", 2, {}},
        {"Ping", 2, {"Ping>Pong", "Pong>Ping"}},
    };
    for (const Case& c : cases) EXPECT_EQ(links(c.page, c.depth), c.links) << c.page << " " << c.depth;
    // An unknown page throws, unlike Lonely, which exists and gives an empty list.
    EXPECT_THROW(LinkMap(*notebook, Path("Nowhere")).links(), IndexNotFoundError);
}

TEST_F(LinkMapTest, DotTextNamesEveryPageOnceAndEveryLink) {
    // The whole text is compared, so order and punctuation count. A page's node line comes just
    // before the first link that needs it, and the centre page comes first with its own colours
    // and without a closing semicolon. Epsilon is missing because the default depth reaches as far
    // as depth 2 above.
    EXPECT_EQ(LinkMap(*notebook, Path("Alpha")).get_dotcode(),
              "digraph LINKS {\n"
              "  size=\"6,6\";\n"
              "  node [shape=note, style=\"filled\", color=\"#204a87\", fillcolor=\"#729fcf\"];\n"
              "  \"Alpha\" [color=\"#4e9a06\", fillcolor=\"#8ae234\", URL=\"Alpha\"]\n"
              "  \"Beta\" [URL=\"Beta\"];\n"
              "  \"Alpha\" -> \"Beta\";\n"
              "  \"Gamma\" [URL=\"Gamma\"];\n"
              "  \"Beta\" -> \"Gamma\";\n"
              "  \"Delta\" [URL=\"Delta\"];\n"
              "  \"Gamma\" -> \"Delta\";\n"
              "}\n");
    // Without links the centre node is still written, so the map has something to draw.
    EXPECT_EQ(LinkMap(*notebook, Path("Lonely")).get_dotcode(),
              "digraph LINKS {\n"
              "  size=\"6,6\";\n"
              "  node [shape=note, style=\"filled\", color=\"#204a87\", fillcolor=\"#729fcf\"];\n"
              "  \"Lonely\" [color=\"#4e9a06\", fillcolor=\"#8ae234\", URL=\"Lonely\"]\n"
              "}\n");
}

TEST_F(LinkMapTest, AGraphCutToFewPagesKeepsTheFirstMetAndTheLinksAmongThem) {
    struct Case {
        std::size_t max_pages;
        std::vector<std::string> lines;  // of the DOT text, after the node defaults
        std::size_t shown;
    };
    const std::string centre = "  \"Alpha\" [color=\"#4e9a06\", fillcolor=\"#8ae234\", URL=\"Alpha\"]";
    // Pages are kept in the order the walk meets them, and a link stays only when both its ends
    // do. With a limit of 2, Alpha and Beta stay; Gamma is the third page, so its node and the
    // link from Beta both go.
    for (const Case& c : std::vector<Case>{
             {1, {centre}, 1},
             {2, {centre, "  \"Beta\" [URL=\"Beta\"];", "  \"Alpha\" -> \"Beta\";"}, 2},
             {3,
              {centre, "  \"Beta\" [URL=\"Beta\"];", "  \"Alpha\" -> \"Beta\";", "  \"Gamma\" [URL=\"Gamma\"];",
               "  \"Beta\" -> \"Gamma\";"},
              3},
         }) {
        SCOPED_TRACE(c.max_pages);
        const LinkMapGraph graph = LinkMap(*notebook, Path("Alpha")).graph(c.max_pages);
        std::string expected = "digraph LINKS {\n  size=\"6,6\";\n"
                               "  node [shape=note, style=\"filled\", color=\"#204a87\", fillcolor=\"#729fcf\"];\n";
        for (const std::string& line : c.lines) expected += line + "\n";
        EXPECT_EQ(graph.dotcode, expected + "}\n");
        // The count covers the pages the walk met, Alpha to Delta, whatever the limit, so a reader
        // of the graph can tell how much was left out.
        EXPECT_EQ(graph.n_pages, 4u);
        EXPECT_EQ(graph.n_shown, c.shown);
        EXPECT_TRUE(graph.cut());
    }
    // Uncut, it is the whole map.
    const LinkMapGraph whole = LinkMap(*notebook, Path("Alpha")).graph(4);
    // A limit equal to the number of pages met cuts nothing: 4 of 4 are shown.
    EXPECT_FALSE(whole.cut());
    EXPECT_EQ(whole.dotcode, LinkMap(*notebook, Path("Alpha")).get_dotcode());
}

// The walk runs on a thread that the dialog waits for when it closes: a
// cancelled walk ends at once, an uncancelled one is the whole map.
TEST_F(LinkMapTest, ACancelledWalkEndsWithoutTheMap) {
    GCancellable* cancellable = g_cancellable_new();
    // A cancellable that has not been triggered must not change the result, and 100 is far above
    // the 4 pages met, so nothing is cut either.
    EXPECT_EQ(LinkMap(*notebook, Path("Alpha")).graph(100, cancellable).dotcode,
              LinkMap(*notebook, Path("Alpha")).get_dotcode());
    // Cancelling on another thread and joining it before the walk starts means the cancelled state
    // is certain to be seen, with no dependence on timing.
    std::thread canceller([cancellable] { g_cancellable_cancel(cancellable); });
    canceller.join();
    EXPECT_THROW(LinkMap(*notebook, Path("Alpha")).graph(100, cancellable), DotLayoutCancelled);
    // Lonely has no link to follow, so the cancellable has to be looked at even when the walk has
    // no steps to make.
    EXPECT_THROW(LinkMap(*notebook, Path("Lonely")).links(cancellable), DotLayoutCancelled);
    g_object_unref(cancellable);
}

TEST_F(LinkMapTest, GraphvizLaysTheMapOutWithClickableNodes) {
    DotLayout layout = layout_dot(LinkMap(*notebook, Path("Ping")).get_dotcode(), LINKMAP_LAYOUT_PROGRAM);
    ASSERT_EQ(layout.nodes.size(), 2u);
    EXPECT_GT(layout.width(), 0);
    EXPECT_GT(layout.height(), 0);
    for (const DotNode& node : layout.nodes) {
        // The two agree because the DOT text gives each page its own name as URL.
        EXPECT_EQ(node.url, node.name);
        EXPECT_GT(node.width, 0);
        // A node's x and y are its centre, so this point lies one unit inside the right edge.
        const DotNode* hit = layout.node_at(node.x + node.width / 2 - 1, node.y);
        // Stops the test here, since the next line reads through the pointer.
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->name, node.name);
    }
    // A point outside the bounding box lies on no node and gives null.
    EXPECT_EQ(layout.node_at(layout.x0 - 10, layout.y0 - 10), nullptr);
    auto count = [&layout](DotDrawOp::Kind kind) {
        return std::count_if(layout.ops.begin(), layout.ops.end(), [kind](const DotDrawOp& op) { return op.kind == kind; });
    };
    EXPECT_EQ(count(DotDrawOp::TEXT), 2) << "the two page names";
    // Ping>Pong and Pong>Ping are drawn as two separate curves, not as one with two heads.
    EXPECT_EQ(count(DotDrawOp::BEZIER), 2) << "one curve per link";
    const auto green = std::find_if(layout.ops.begin(), layout.ops.end(),
                                    [](const DotDrawOp& op) { return op.kind == DotDrawOp::FILL_COLOR; });
    EXPECT_TRUE(green != layout.ops.end());
}

TEST(DotLayoutTest, ACancelledLayoutEndsTheProgramAtOnce) {
    // A graph that takes Graphviz long to lay out.
    std::string dot = "digraph {";
    // Gives 3000 links scattered over 3000 nodes: 0 goes to 1, 1 to 8, and 429 wraps round to 4,
    // since 429 * 7 + 1 is 3004.
    for (int i = 0; i < 3000; ++i) dot += " n" + std::to_string(i) + " -> n" + std::to_string((i * 7 + 1) % 3000) + ";";
    dot += " }";
    GCancellable* cancellable = g_cancellable_new();
    std::thread canceller([cancellable] { g_cancellable_cancel(cancellable); });
    canceller.join();
    // Cancelling has its own exception type, so a caller can tell it from a layout that failed.
    EXPECT_THROW(layout_dot(dot, LINKMAP_LAYOUT_PROGRAM, cancellable), DotLayoutCancelled);
    g_object_unref(cancellable);
}

TEST(DotLayoutTest, FailuresAreClearErrors) {
    // Broken DOT text and a program that cannot be started end in the same exception type.
    EXPECT_THROW(layout_dot("digraph { a -> ", "fdp"), DotLayoutError);
    EXPECT_THROW(layout_dot("digraph { a }", "no-such-graphviz-program"), DotLayoutError);
    // The texts go from no JSON at all to JSON of the wrong shape: an array at the top, a box of
    // two numbers instead of four, and a position that is not a number.
    for (const char* text : {"", "not json", "[1, 2]", "{\"bb\": \"0,0\"}", "{\"bb\": \"0,0,1,1\", \"objects\": [{\"pos\": \"x\"}]}"})
        EXPECT_THROW(parse_dot_json(text), DotLayoutError) << text;
}

TEST(DotLayoutTest, DrawingOperationsAreRead) {
    const DotLayout layout = parse_dot_json(R"({
        "bb": "0,0,100,50",
        "_draw_": [{"op": "C", "grad": "linear", "stops": [{"frac": 0, "color": "red"}]},
                   {"op": "P", "points": [[0,0],[0,50],[100,50]]}],
        "objects": [{"name": "n", "pos": "50,25", "width": "1", "height": "0.5", "URL": "Page:N",
                     "_draw_": [{"op": "S", "style": "dashed"}, {"op": "e", "rect": [50, 25, 36, 18]},
                                {"op": "I", "pos": [0,0], "name": "x.png"}],
                     "_ldraw_": [{"op": "F", "size": 10, "face": "Sans"},
                                 {"op": "T", "pt": [50, 20], "align": "l", "width": 20, "text": "n"}]}],
        "edges": []})");
    // Operations come in drawing order: two from the graph, two from the node's shape and two from
    // its label. The indexes below rely on this order and count.
    ASSERT_EQ(layout.ops.size(), 6u) << "the image is left out";
    EXPECT_EQ(layout.ops[0].kind, DotDrawOp::FILL_COLOR);
    // The gradient is reduced to a plain fill with the colour of its stop.
    EXPECT_EQ(layout.ops[0].text, "red");
    // The upper-case "P" is a filled polygon, while the lower-case "e" further down is only an
    // outline.
    EXPECT_TRUE(layout.ops[1].filled);
    EXPECT_EQ(layout.ops[2].text, "dashed");
    EXPECT_EQ(layout.ops[3].kind, DotDrawOp::ELLIPSE);
    EXPECT_FALSE(layout.ops[3].filled);
    EXPECT_EQ(layout.ops[4].size, 10);
    // Left alignment, "l", is read as -1.
    EXPECT_EQ(layout.ops[5].align, -1);
    ASSERT_EQ(layout.nodes.size(), 1u);
    EXPECT_EQ(layout.nodes[0].url, "Page:N");
    // Graphviz gives node sizes in inches but positions in points, so a width of 1 becomes 72.
    EXPECT_EQ(layout.nodes[0].width, 72);
    // The node is centred at 50 and 72 wide, so it spans 14 to 86 across: 80 hits it and 90
    // misses.
    EXPECT_NE(layout.node_at(80, 30), nullptr);
    EXPECT_EQ(layout.node_at(90, 30), nullptr);
}

}  // namespace
}  // namespace quenzo::testing
