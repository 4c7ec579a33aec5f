// Throughput of the rule parser on a large generated page with a rule set
// like that of the wiki grammar: inline styles that descend, links, tags,
// URLs with backup, and line-based headings.

#include <chrono>
#include <cstdio>
#include <string>

#include "parse/links.h"
#include "parse/ruleparser.h"

using namespace quenzo;

namespace {

// Counts what it receives, so that the figure measures the parser.
class CountingBuilder : public Builder {
public:
    std::size_t elements = 0;
    std::size_t text_bytes = 0;

protected:
    void do_start(std::string_view, std::optional<Attributes>) override { ++elements; }
    void do_text(std::string_view text) override { text_bytes += text.size(); }
    void do_end(std::string_view) override {}
};

std::string generate_text(std::size_t target_size) {
    const char* lines[] = {
        "====== Heading of a section ======\n",
        "Plain text with **bold words** and //italic words// and a [[Page:Link|label]] here.\n",
        "A tag @project and ''inline code'' and __marked text__ next to http://example.com/path.\n",
        "Some ~~struck~~ text, x^{sup} and y_{sub}, a link to [[+Child]] and to [[:Root:Page]].\n",
        "Long plain line without any markup at all, just words to be passed on as unmatched text.\n",
        "\n",
    };
    std::string text;
    text.reserve(target_size + 200);
    for (std::size_t i = 0; text.size() < target_size; ++i) text += lines[i % std::size(lines)];
    return text;
}

// Rules refer to the parsers through `this`, so a grammar stays in place.
struct Grammar {
    RegexParser inline_parser{Rule("tag", R"((?<!\S)@\w+)")};
    RegexParser block_parser{Rule("h", R"(^(={2,7})\ (.+?)\ \1\s*$)", [this](Builder& builder, const RuleArgs& args) {
        builder.start("h", Attributes{{"level", 8 - static_cast<int>(args.at(0).size())}});
        inline_parser(builder, args.at(1));
        builder.end("h");
    })};

    Grammar() {
        auto descend = std::ref(inline_parser);
        inline_parser.add_rule(Rule("link", R"(\[\[(?!\[)(.*?)\]\])", link));
        inline_parser.add_rule(Rule("strong", R"(\*\*(?!\*)(.+?)\*\*)", {}, descend));
        inline_parser.add_rule(Rule("emphasis", R"(//(?!/)(.+?)(?<!:)//)", {}, descend));
        inline_parser.add_rule(Rule("mark", R"(__(?!_)(.+?)__)", {}, descend));
        inline_parser.add_rule(Rule("strike", R"(~~(?!~)(.+?)~~)", {}, descend));
        inline_parser.add_rule(Rule("sup", R"(\^\{(?!\})(.+?)\})"));
        inline_parser.add_rule(Rule("sub", R"(_\{(?!\})(.+?)\})"));
        inline_parser.add_rule(Rule("code", R"(''(?!')(.+?)'')"));
        inline_parser.add_rule(Rule({}, R"(\b\w+://\S+)", [this](Builder& builder, const RuleArgs& args) { url(builder, args); }));
        block_parser.set_process_unmatched(std::ref(inline_parser));
    }

    static void link(Builder& builder, const RuleArgs& args) {
        std::string_view body = args.at(0);
        auto bar = body.find('|');
        std::string_view href = body.substr(0, bar);
        std::string_view label = bar == std::string_view::npos ? href : body.substr(bar + 1);
        builder.append("link", Attributes{{"href", href}}, label);
    }

    void url(Builder& builder, const RuleArgs& args) const {
        std::string_view text = args.at(0);
        auto found = match_url_link(text);
        if (!found) {
            builder.text(text);
            return;
        }
        if (found->size() < text.size()) inline_parser.backup_parser_offset(text.size() - found->size());
        builder.append("link", Attributes{{"href", *found}}, *found);
    }
};

}  // namespace

// Argument: the size of the generated text in kB (default 512). Pages are
// parsed one by one in practice, so the figure for page-sized texts
// (a few kB) matters most; the "pages" line parses the same amount of text
// as separate 8 kB pages.
int main(int argc, char** argv) {
    const std::size_t kb = argc > 1 ? std::stoul(argv[1]) : 512;
    const std::string text = generate_text(kb * 1024);
    Grammar grammar;
    CountingBuilder warmup;
    grammar.block_parser(warmup, text.substr(0, 4096));  // compiles the expressions

    const int rounds = 3;
    double best = 0;
    CountingBuilder builder;
    for (int round = 0; round < rounds; ++round) {
        builder = CountingBuilder();
        auto start = std::chrono::steady_clock::now();
        grammar.block_parser(builder, text);
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        double mb_per_s = static_cast<double>(text.size()) / (1024.0 * 1024.0) / seconds.count();
        if (mb_per_s > best) best = mb_per_s;
        std::printf("round %d: %.2f MB in %.3f s: %.1f MB/s\n", round + 1,
                    static_cast<double>(text.size()) / (1024.0 * 1024.0), seconds.count(), mb_per_s);
    }
    std::printf("elements %zu, text bytes %zu\n", builder.elements, builder.text_bytes);

    const std::string page = generate_text(8 * 1024);
    const std::size_t pages = text.size() / page.size() + 1;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < pages; ++i) {
        CountingBuilder page_builder;
        grammar.block_parser(page_builder, page);
    }
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("pages: %zu pages of %zu bytes in %.3f s: %.1f MB/s\n", pages, page.size(), seconds.count(),
                static_cast<double>(pages * page.size()) / (1024.0 * 1024.0) / seconds.count());
    std::printf("best: %.1f MB/s\n", best);
    return 0;
}
