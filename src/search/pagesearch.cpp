/*
 * Turns a query into a tree of providers and streams the pages that the tree finds. The keyword
 * table drives each step: parsing takes names and implicit patterns from it, compiling takes
 * providers or expansions, and the find bar request takes find strings. Extensions change that
 * table while the constructor runs or later, so a query is read with the table as it stands when
 * each step happens. Compiling waits until the first result is taken, and the stream uses this
 * object throughout, so the search must outlive it.
 */
#include "search/pagesearch.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "base/log.h"
#include "base/strings.h"
#include "notebook/notebook.h"
#include "pluginframework/manager.h"

namespace quenzo {

namespace {

const Logger pagesearch_log("quenzo.search");

PageSearchKeywordAttributes provided_by(PageSearchProviderClass provider) {
    return {std::move(provider), {}, std::nullopt};
}

}  // namespace

const PageSearchKeywordTable& default_page_search_keywords() {
    static const PageSearchKeywordTable table = [] {
        const auto text = PageSearchProviderClass::of<TextProvider>("TextProvider");
        const auto names = PageSearchProviderClass::of<PageNameProvider>("PageNameProvider");
        const auto links = PageSearchProviderClass::of<LinksProvider>("LinksProvider");
        const auto tags = PageSearchProviderClass::of<TagsProvider>("TagsProvider");
        // Only "tags" has an implicit pattern here. "any" and "contentorname" have no provider of
        // their own and live by their expansions.
        return PageSearchKeywordTable{
            {"text", provided_by(text)},
            {"content", provided_by(text)},
            {"name", provided_by(names)},
            {"namespace", provided_by(names)},
            {"section", provided_by(names)},
            {"links", provided_by(links)},
            {"linksfrom", provided_by(links)},
            {"linksto", provided_by(links)},
            {"tag", provided_by(tags)},
            {"tags", {tags, {}, search_tag_re()}},
            {"any", {std::nullopt, {"name", "tags", "linksfrom", "text"}, std::nullopt}},
            {"contentorname", {std::nullopt, {"name", "content"}, std::nullopt}},
        };
    }();
    return table;
}

// --- PageSearch -------------------------------------------------------------------------

PageSearch::PageSearch(NotebookPtr notebook, SearchUICallback ui_callback)
    : PageSearch(std::move(notebook), std::move(ui_callback), PluginManager()) {}

PageSearch::PageSearch(NotebookPtr notebook, SearchUICallback ui_callback, PluginManagerClass& plugins)
    : Extendable({ExtensionBaseType::of<PageSearchExtension>()}),
      KEYWORDS(default_page_search_keywords()),
      notebook_(std::move(notebook)),
      ui_callback_(std::move(ui_callback)),
      results_(ui_callback_, UI_CALLBACK_RATE_INDEX) {
    // Checked before any extension attaches, since the providers read the index without testing
    // for it.
    if (!notebook_ || !notebook_->index()) throw Error("This notebook has no index");
    plugins.register_new_extendable(*this);
}

// Extensions hold a reference to this search, so they go while the keyword table and other members
// still exist.
PageSearch::~PageSearch() { drop_extensions(); }

// The pointer leads into the table's own storage: adding a keyword may move the entries and leave
// it dangling. Null means the keyword is unknown.
const PageSearchKeywordAttributes* PageSearch::find_keyword(std::string_view keyword) const {
    auto found = std::find_if(KEYWORDS.begin(), KEYWORDS.end(), [&](const auto& entry) { return entry.first == keyword; });
    return found == KEYWORDS.end() ? nullptr : &found->second;
}

SearchQuery PageSearch::parse_page_search_query(std::string_view text, SearchFlag flags) const {
    SearchKeywords keywords;
    for (const auto& [name, attributes] : KEYWORDS) {
        SearchKeyword keyword;
        keyword.name = name;
        keyword.implicit_match = attributes.implicit_match;
        keywords.add(std::move(keyword));
    }
    return parse_search_query(text, keywords, DEFAULT_KEYWORD, flags);
}

PageSearchStream PageSearch::search_pages(SearchQuery query) {
    // A page comes once: a repeat only lifts the score of the first.
    search::FirstResults yielded;
    // Declared before the stream, so that it is destroyed after it: the running stream still uses
    // the providers of this tree.
    PageSearchProviderPtr root;
    PageSearchStream results;
    try {
        if (query.empty()) co_return;
        root = compile(query, query.flags);
        results = root->generate();
        while (auto result = results.next()) {
            (*result)->drop_page();
            // Repeats count too, so the callback keeps being called through a long stretch of
            // duplicates. It may throw here, which ends the stream; pages already yielded stay
            // with the caller.
            results_.count();
            if (yielded.first_or_merge(*result)) co_yield std::move(*result);
        }
    } catch (const SearchCancelledException&) {
        pagesearch_log.debug("Search cancelled");
    }
}

// The flags of a group replace those of the groups around it; a negated OR
// group becomes the AND group of its negated members.
PageSearchProviderPtr PageSearch::compile(const SearchQuery& query, SearchFlag flags) const {
    const SearchFlag in_force = query.flags.empty() ? flags : query.flags;
    SearchQuery group = query;
    // With "not (a or b)" equal to "not a and not b", a negated group of x and negated y becomes
    // negated x AND plain y. Each term then gets the chance to negate itself in its provider. The
    // new group is not negated, so the wrapper below is not applied a second time.
    if (group.negate && group.op == OPERATOR_OR) {
        SearchQuery inverted(OPERATOR_AND, {}, false, group.flags);
        for (const auto& member : group.terms) {
            if (const auto* term = std::get_if<SearchQueryTerm>(&member)) {
                inverted.add(term->copy({.negate = !term->negate}));
            } else {
                // A nested group only has its sign turned here; its own compile() call inverts it
                // further if it is an OR group.
                SearchQuery subgroup = std::get<SearchQuery>(member).copy();
                subgroup.negate = !subgroup.negate;
                inverted.add(std::move(subgroup));
            }
        }
        group = std::move(inverted);
    }

    std::vector<PageSearchProviderPtr> members;
    for (const auto& member : group.terms) {
        if (const auto* term = std::get_if<SearchQueryTerm>(&member))
            members.push_back(compile_term(*term, in_force));
        else
            members.push_back(compile(std::get<SearchQuery>(member), in_force));
    }

    PageSearchProviderPtr provider;
    // A lone member needs no group around it. A group without members still gets a provider, which
    // matches nothing.
    if (members.size() == 1)
        provider = std::move(members.front());
    else if (group.op == OPERATOR_OR)
        provider = std::make_unique<OrGroup>(notebook_, std::move(members));
    else
        provider = std::make_unique<AndGroup>(notebook_, std::move(members));
    // An OR group has lost its negation above, so this wraps the others, such as "not (a and b)",
    // which no negation of single members under AND could express.
    if (group.negate) provider = std::make_unique<NegateOperator>(std::move(provider));
    return provider;
}

// A term of a keyword that stands for others becomes a group of copies:
// OR for a plain term, AND of the negated copies for a negated one.
PageSearchProviderPtr PageSearch::compile_term(const SearchQueryTerm& term, SearchFlag flags) const {
    const PageSearchKeywordAttributes* attributes = find_keyword(term.keyword);
    // Reached when a query names a keyword that this search's table lacks, for instance one parsed
    // by a search with other extensions.
    if (!attributes) throw std::invalid_argument(format("No such search keyword: %s", term.keyword));
    if (!attributes->expand_terms.empty()) {
        SearchQuery expanded(term.negate ? OPERATOR_AND : OPERATOR_OR);
        // The copies keep value and negation: a negated "any" term for foo becomes negated name,
        // tags, linksfrom and text terms, all of which must hold. They pass through compile()
        // again, so expansions may nest but must not lead back to their own keyword.
        for (const auto& keyword : attributes->expand_terms) expanded.add(term.copy({.keyword = keyword}));
        return compile(expanded, flags);
    }
    PageSearchProviderPtr provider = attributes->provider->create(notebook_, term, flags, ui_callback_);
    // A provider that supports negation has already received the negated term and answers for it;
    // wrapping it as well would negate twice.
    if (term.negate && !provider->supports_negate()) provider = std::make_unique<NegateOperator>(std::move(provider));
    return provider;
}

std::optional<FindQuery> PageSearch::find_query_from_search_query(const SearchQuery& query) const {
    std::vector<std::string> strings;
    collect_find_strings(query, strings);
    if (strings.empty()) return std::nullopt;
    // A plain word foo with the term tag:bar gives "foo|@bar ", the space coming from the exact
    // tag's find string.
    return FindQuery(join(strings, "|"), query.flags);
}

void PageSearch::collect_find_strings(const SearchQuery& query, std::vector<std::string>& strings) const {
    auto add = [&](std::string text) {
        if (std::find(strings.begin(), strings.end(), text) == strings.end()) strings.push_back(std::move(text));
    };
    for (const auto& member : query.terms) {
        if (const auto* group = std::get_if<SearchQuery>(&member)) {
            // A negated group is skipped whole, even if it holds negated terms.
            if (!group->negate) collect_find_strings(*group, strings);
            continue;
        }
        const auto& term = std::get<SearchQueryTerm>(member);
        if (term.negate) continue;
        const PageSearchKeywordAttributes* attributes = find_keyword(term.keyword);
        // Unlike compile_term(), an unknown keyword is passed over without an exception.
        if (!attributes) continue;
        if (!attributes->expand_terms.empty()) {
            // The value goes in once as written, instead of once per keyword of the expansion.
            add(term.value);
        } else if (attributes->provider && attributes->provider->get_find_string) {
            if (auto text = attributes->provider->get_find_string(term)) add(std::move(*text));
        }
    }
}

// --- PageSearchExtension ----------------------------------------------------------------

PageSearchExtension::PageSearchExtension(PluginClass& plugin, PageSearch& search)
    : ExtensionBase(plugin, search), page_search(search) {}

void PageSearchExtension::add_keyword(const std::string& keyword, PageSearchKeywordAttributes attributes) {
    // Refused before the table is touched; compile_term() relies on a provider being there when
    // nothing is to be expanded.
    if (!attributes.provider && attributes.expand_terms.empty())
        throw std::invalid_argument(format("Search keyword needs a provider or terms to expand: %s", keyword));
    auto& table = page_search.KEYWORDS;
    auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == keyword; });
    // A replaced entry keeps its place, and with it its rank among implicit patterns.
    if (found != table.end())
        found->second = std::move(attributes);
    else
        table.emplace_back(keyword, std::move(attributes));
}

}  // namespace quenzo
