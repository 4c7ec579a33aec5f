/*
 * Decides which rows of the task table are shown. A TaskFilter holds the typed query and the
 * chosen labels, tags and pages apart; apply() joins them into one AND query, compiles it to a
 * check function and runs that over the rows, showing a match together with its ancestors. The
 * vocabulary comes from task_filter_keywords(), where each keyword carries a constructor that
 * turns a query term into a check. Checks read a row by field name through TaskTableRecord, so the
 * names used there and here have to agree.
 */
#include "plugins/tasklist/taskfilter.h"

#include <algorithm>
#include <memory>

#include "base/log.h"
#include "base/strings.h"
#include "parse/dates.h"
#include "plugins/tasklist/views.h"

namespace quenzo {

namespace {

const Logger filter_log("quenzo.plugins.tasklist");

const SearchCheckFunction never = [](const SearchRecord&) { return false; };

std::string strip_colons(const std::string& value) { return strip(value, ":"); }

// A label at the start of the description markup, after at most one markup
// element (the bold of a label, the grey span of an inactive row).
Regex label_check_re(const std::string& alternatives) {
    return Regex("^(<[^<>]+>)?(?:" + alternatives + ")(?!\\w)", Regex::IgnoreCase);
}

std::string escaped_labels(const std::vector<std::string>& labels) {
    std::vector<std::string> escaped;
    for (const std::string& label : labels) {
        const std::string bare = strip_colons(label);
        if (!bare.empty()) escaped.push_back(Regex::escape(bare));
    }
    return join(escaped, "|");
}

std::vector<std::string> labels_of(const SearchKeywords& keywords) {
    std::vector<std::string> labels;
    // Reads back the list that task_filter_keywords() stores in the "label" keyword; without that
    // keyword or list the result is empty.
    if (const SearchKeyword* label = keywords.find("label"))
        if (const Value& list = label->extra.get("labels"); list.is_list())
            for (const Value& one : list.as_list()) labels.push_back(one.as_string());
    return labels;
}

SearchCheckFunction field_check(std::string key, Regex regex) {
    return [key = std::move(key), regex = std::move(regex)](const SearchRecord& record) {
        const Value value = record.get(key);
        return value.is_string() && regex.search(value.as_string(), 0, Regex::Utf8::Valid).has_value();
    };
}

SearchCheckFunction label_keyword_check(const SearchQueryTerm& term, const SearchKeywords&) {
    const std::string bare = strip_colons(term.value);
    if (bare.empty()) return never;
    return field_check("description", label_check_re(Regex::escape(bare)));
}

// `last`: the range's last day (due dates), else its first (start dates).
SearchCheckFunction date_check(const std::string& key, const std::string& op, const std::string& value, bool last) {
    // Fixed when the check is built, and apply() builds a new one whenever it filters, so a word
    // such as "today" is not frozen in the stored query.
    std::string date;
    try {
        const auto range = parse_date_incl_today_tomorrow(value);
        date = (last ? range->last_day() : range->first_day()).isoformat();
    } catch (const std::exception&) {
        filter_log.warning("Invalid date format in query: %s", value);
        return never;
    }
    return [key, op, date](const SearchRecord& record) {
        const Value field = record.get(key);
        if (!field.is_string()) return false;
        const std::string& have = field.as_string();
        // ISO dates compare correctly as text, and the sentinels fit in: a row without a due date
        // holds "9999", so it fails "before 2024-05-01" and passes "after 2024-05-01".
        if (op == OPERATOR_LESS_THAN) return have < date;
        if (op == OPERATOR_GREATER_THAN) return have > date;
        if (op == OPERATOR_LESS_EQUAL) return have <= date;
        if (op == OPERATOR_GREATER_EQUAL) return have >= date;
        return have == date;
    };
}

SearchCheckFunction start_end_date_check(const SearchQueryTerm& term, const SearchKeywords&) {
    const bool due = term.keyword == "due" || term.keyword == "duedate";
    return date_check(due ? "due" : "start", term.kw_operator, term.value, due);
}

// "<X": due on or before X; ">X": starting on or after X.
SearchCheckFunction auto_date_check(const SearchQueryTerm& term, const SearchKeywords&) {
    if (term.value.empty()) return never;
    // The sign picks field, bound and end of range together: "<" tests `due` against the last day,
    // ">" tests `start` against the first, both inclusive.
    const bool due = term.value.front() == '<';
    return date_check(due ? "due" : "start", due ? std::string(OPERATOR_LESS_EQUAL) : std::string(OPERATOR_GREATER_EQUAL),
                      strip(term.value.substr(1)), due);
}

SearchCheckFunction no_keyword_check(const SearchQueryTerm& term, const SearchKeywords& keywords) {
    // Case and a plural "s" do not matter: "Tags", "tag" and "tags" all end as "tag".
    std::string what = utf8_lower(term.value);
    while (what.ends_with('s')) what.pop_back();
    auto field_is = [](std::string key, std::string empty) -> SearchCheckFunction {
        return [key = std::move(key), empty = std::move(empty)](const SearchRecord& record) {
            const Value value = record.get(key);
            return value.is_string() && value.as_string() == empty;
        };
    };
    if (what == "tag") return field_is("tags", "");
    // The parser's sentinels stand for a date that was not given, so equality with them finds the
    // undated tasks.
    if (what == "start" || what == "startdate") return field_is("start", MIN_START_DATE);
    if (what == "due" || what == "duedate") return field_is("due", MAX_DUE_DATE);
    if (what == "label") {
        const std::string alternatives = escaped_labels(labels_of(keywords));
        // With no labels known, no row can have one, so every row passes; an empty pattern would
        // give the wrong answer here.
        if (alternatives.empty()) return [](const SearchRecord&) { return true; };
        const SearchCheckFunction has_label = field_check("description", label_check_re(alternatives));
        return [has_label](const SearchRecord& record) { return !has_label(record); };
    }
    filter_log.warning("Unknown keyword: \"no: %s\"", term.value);
    return never;
}

// A value that gives no pattern (nothing but "*" and blanks) matches
// every row: "*" reads as "anything".
SearchKeyword pattern_keyword(std::string name, std::string key, SearchRegexConstructor constructor) {
    SearchKeyword keyword{.name = std::move(name), .key = std::move(key)};
    keyword.regex_constructor = constructor;
    keyword.check_func_constructor = [constructor, key = keyword.key](const SearchQueryTerm& term,
                                                                       const SearchKeywords&) -> SearchCheckFunction {
        std::optional<Regex> regex = constructor(term, SearchFlag());
        if (!regex) return [](const SearchRecord&) { return true; };
        return field_check(key, std::move(*regex));
    };
    return keyword;
}

SearchKeyword check_keyword(std::string name, SearchCheckConstructor constructor) {
    SearchKeyword keyword{.name = std::move(name)};
    keyword.check_func_constructor = std::move(constructor);
    return keyword;
}

SearchQueryTerm term(std::string keyword, std::string value) { return SearchQueryTerm{std::move(keyword), std::move(value)}; }

}  // namespace

SearchKeywords task_filter_keywords(const std::vector<std::string>& task_labels) {
    const SearchRegexConstructor pagename = search_query_pagename_term_to_regex;
    const SearchRegexConstructor content = search_query_term_to_regex;
    const SearchRegexConstructor tags = search_query_tags_term_to_regex;
    SearchKeywords keywords;
    keywords.add(pattern_keyword("page", "page", pagename));
    keywords.add(pattern_keyword("text", "description", content));
    keywords.add(pattern_keyword("task", "description", content));
    SearchKeyword tags_keyword = pattern_keyword("tags", "tags", tags);
    tags_keyword.implicit_match = search_tag_re();
    keywords.add(std::move(tags_keyword));
    keywords.add(pattern_keyword("tag", "tags", tags));
    SearchKeyword label = check_keyword("label", label_keyword_check);
    ValueList labels;
    for (const std::string& one : task_labels) labels.emplace_back(one);
    label.extra = ValueMap{{"labels", Value(std::move(labels))}};
    keywords.add(std::move(label));
    for (const char* name : {"startdate", "start", "duedate", "due"}) keywords.add(check_keyword(name, start_end_date_check));
    SearchKeyword autodate = check_keyword("autodate", auto_date_check);
    autodate.implicit_match = Regex("[<>]" + std::string(date_re_incl_today_tomorrow_pattern()));
    keywords.add(std::move(autodate));
    SearchKeyword any{.name = "any", .include = {"page", "text", "tag"}};
    any.check_func_constructor = searchquery::check_func_constructor_any_keyword;
    keywords.add(std::move(any));
    keywords.add(check_keyword("no", no_keyword_check));
    return keywords;
}

// Another key gives an empty Value, which the checks take as no match, since it is no string.
Value TaskTableRecord::get(std::string_view key) const {
    if (key == "page") return Value(row_.page);
    if (key == "description") return Value(row_.description);
    if (key == "tags") return Value(row_.tags);
    if (key == "start") return Value(row_.start);
    if (key == "due") return Value(row_.due);
    return Value();
}

void TaskFilter::set_query(const std::string& text) {
    if (strip(text).empty())
        query_.reset();
    else
        query_ = parse_search_query(text, task_filter_keywords(), "any");
}

void TaskFilter::set_label_tag_filter(const std::vector<std::string>& labels, const std::vector<std::string>& tags,
                                      const std::vector<std::string>& pages) {
    labels_.clear();
    tags_.clear();
    // Lower case is enough for labels, as their check ignores case; for tags it lets apply() find
    // NO_TAGS however its case is written.
    for (const std::string& label : labels) labels_.push_back(utf8_lower(label));
    for (const std::string& tag : tags) tags_.push_back(utf8_lower(tag));
    pages_ = pages;
}

bool TaskFilter::empty() const {
    return (!query_ || query_->empty()) && tags_.empty() && labels_.empty() && pages_.empty();
}

// `parent` has to be an index into `rows`, or negative for a top-level row. The result counts
// visible top-level rows only, so a matching subtask adds its topmost ancestor, not itself.
int TaskFilter::apply(std::vector<TaskTableRow>& rows, const std::vector<std::string>& task_labels) const {
    int top_level = 0;
    if (empty()) {
        for (TaskTableRow& row : rows) {
            row.visible = true;
            if (row.parent < 0) ++top_level;
        }
        return top_level;
    }

    SearchQuery all(OPERATOR_AND);
    if (query_) all.add(*query_);
    // The NO_TAGS entry wins over other chosen tags, which are then left out: a row without tags
    // cannot also carry one.
    const bool untagged = std::find(tags_.begin(), tags_.end(), utf8_lower(NO_TAGS)) != tags_.end();
    if (untagged) {
        all.add(term("no", "tags"));
    } else {
        for (const std::string& tag : tags_) all.add(term("tag", tag));
    }
    if (!labels_.empty()) {
        // Labels are alternatives, unlike tags: a description starts with one label, so asking for
        // two at once would find nothing.
        SearchQuery any_label(OPERATOR_OR);
        for (const std::string& label : labels_) any_label.add(term("label", label));
        all.add(std::move(any_label));
    }
    // Existing colons are stripped before new ones are added, so "Work" and "Work:" both give
    // ":Work:".
    for (const std::string& part : pages_) all.add(term("page", ":" + strip_colons(part) + ":"));

    // Compiled with the caller's labels, which set_query() did not have; "no: label" in a typed
    // query gets them here.
    const SearchKeywords keywords = task_filter_keywords(task_labels);
    const SearchCheckFunction check = compile_search_query_check_function(all, keywords);
    // All rows are hidden before the first match is marked, because the climb below stops at a
    // visible ancestor: one left visible from an earlier run would cut it short.
    for (TaskTableRow& row : rows) row.visible = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!check(TaskTableRecord(rows[i]))) continue;
        rows[i].visible = true;
        // Ancestors already shown have shown theirs too.
        for (int up = rows[i].parent; up >= 0 && !rows[static_cast<std::size_t>(up)].visible;
             up = rows[static_cast<std::size_t>(up)].parent)
            rows[static_cast<std::size_t>(up)].visible = true;
    }
    // Counted only now, because a top-level row may become visible through a descendant met later.
    // With rows 0, 1 below 0 and 2 below 1, a match on 2 alone shows all three and counts 1.
    for (const TaskTableRow& row : rows)
        if (row.visible && row.parent < 0) ++top_level;
    return top_level;
}

}  // namespace quenzo
