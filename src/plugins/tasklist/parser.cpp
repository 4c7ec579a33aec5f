/*
 * Turns a page's flat token list into a tree of tasks in one forward walk. parse() handles the top
 * level, where headings and paragraph lines become tasks when they start with a label, and hands
 * each list to parse_list(), which calls itself for sublists. They share one iterator, passed by
 * reference, so whatever reads an element leaves it just past that element's end. Records are
 * built by task_from_tokens(), which gathers unstruck text and tags, and task_from_text(), which
 * reads priority, waiting flag and dates. What a task inherits travels down as a TaskRecord of
 * defaults.
 */
#include "plugins/tasklist/parser.h"

#include "base/log.h"
#include "base/strings.h"
#include "parse/dates.h"
#include "parse/parsetree.h"

namespace quenzo {

namespace {

const Logger parser_log("quenzo.plugins.tasklist");

bool is_list_start(const Token& token) { return token.is_start("ul") || token.is_start("ol"); }

std::string attribute(const Token& token, std::string_view name) {
    return token.attrib ? attrib_text(*token.attrib, name) : std::string();
}

int heading_level(const Token& token) {
    return token.attrib ? static_cast<int>(attrib_int(*token.attrib, "level", 1)) : 1;
}

// The content of the `tag` element whose start token `it` just passed, up
// to its end token, which `it` passes too; read in place, since a page's
// tokens are walked once.
std::span<const Token> element_content(TokenIter& it, TokenIter end, std::string_view tag) {
    const TokenIter first = it;
    // Counts inner elements of the same tag. The test comes before the decrement: with one inner
    // element the first end token sees 1 and leaves 0, the second sees 0 and closes the content.
    int nesting = 0;
    for (; it != end; ++it) {
        if (it->is_start(tag)) {
            ++nesting;
        } else if (it->is_end(tag) && nesting-- == 0) {
            std::span<const Token> content(first, it);
            ++it;
            return content;
        }
    }
    it = first;
    collect_until_end_token(it, end, tag);  // raises the token list's own error
    return {};
}

// The first anchor of a heading that names a day within the range.
std::optional<Date> heading_day(std::span<const Token> heading, const std::pair<Date, Date>& range) {
    // An anchor whose name is no date throws and is passed over, and a date that is not a single
    // day fails the cast; the search then goes on.
    for (const Token& token : heading) {
        if (!token.is_start(ANCHOR)) continue;
        try {
            auto date = parse_date(attribute(token, "name"));
            if (const auto* day = dynamic_cast<const Day*>(date.get());
                day && range.first <= *day && *day <= range.second)
                return Date(*day);
        } catch (const DateValueError&) {
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> task_status_by_bullet(std::string_view bullet) {
    if (bullet == UNCHECKED_BOX) return TASK_STATUS_OPEN;
    if (bullet == CHECKED_BOX) return TASK_STATUS_CLOSED;
    if (bullet == XCHECKED_BOX) return TASK_STATUS_CANCELLED;
    if (bullet == MIGRATED_BOX) return TASK_STATUS_MIGRATED;
    if (bullet == TRANSMIGRATED_BOX) return TASK_STATUS_TRANSMIGRATED;
    return std::nullopt;
}

std::vector<std::string> _parse_task_labels(std::string_view text) {
    return split_whitespace(replace_all(text, ",", " "));
}

Regex _task_labels_re(const std::vector<std::string>& labels, bool ignore_case) {
    std::vector<std::string> escaped;
    for (const std::string& label : labels) {
        const std::string bare = strip(label, ":");
        if (!bare.empty()) escaped.push_back(Regex::escape(bare));
    }
    if (escaped.empty()) return Regex("(?!)");
    return Regex("^(" + join(escaped, "|") + ")(?!\\w)", ignore_case ? Regex::IgnoreCase : Regex::None);
}

const Regex& _date_re() {
    // Callers tell the two forms apart by group 3, so the inserted date pattern must not capture
    // anything itself, or the group numbers would shift. Compiled once, on first use.
    static const Regex re("([<>]) ?(" + std::string(date_re_pattern()) + ")|\\[d:(.+)\\]");
    return re;
}

const Regex& _tag_re() {
    static const Regex re(R"((?<!\S)@(\w+)\b)");
    return re;
}

TaskParser::TaskParser(Regex task_label_re, Regex waiting_label_re, std::set<std::string> nonactionable_tags,
                       bool all_checkboxes)
    : task_label_re_(std::move(task_label_re)),
      task_label_anywhere_re_(task_label_re_.pattern().starts_with('^') ? task_label_re_.pattern().substr(1)
                                                                        : task_label_re_.pattern()),
      waiting_label_re_(std::move(waiting_label_re)),
      nonactionable_tags_(std::move(nonactionable_tags)),
      all_checkboxes_(all_checkboxes) {}

bool TaskParser::may_have_tasks(const ParseTree& tree) const {
    const Element* root = tree.root();
    if (!root) return false;
    bool checkbox = false;
    if (all_checkboxes_)
        root->iter(LISTITEM, [&](const Element& item) {
            checkbox = checkbox || task_status_by_bullet(item.get("bullet")).has_value();
        });
    // Errs towards true: a label in the middle of a line counts here, though parse() would not
    // take it.
    return checkbox || task_label_anywhere_re_.search(root->itertext(), 0, Regex::Utf8::Valid).has_value();
}

ParsedTasks TaskParser::parse(const TokenList& tokens, const std::string& default_start_date,
                              const std::string& default_due_date,
                              const std::optional<std::pair<Date, Date>>& daterange) const {
    TaskRecord defaults;
    defaults.start = default_start_date;
    defaults.due = default_due_date;
    const TaskRecord page_defaults = defaults;
    int date_heading_level = 0;  // of the heading whose day is in force; 0: none
    // A paragraph of one task line directly followed by a list may head
    // that list.
    bool check_list_heading = false;
    ParsedTasks tasks;

    TokenIter it = tokens.begin();
    const TokenIter end = tokens.end();
    while (it != end) {
        const Token& token = *it++;
        if (token.is_start(HEADING)) {
            const int level = heading_level(token);
            const Tokens heading = element_content(it, end, HEADING);
            const std::optional<Date> day = daterange ? heading_day(heading, *daterange) : std::nullopt;
            // A heading task gets null defaults: it inherits no page date and no day from a
            // heading, so only dates written in its own text count.
            if (starts_with_label(heading)) tasks.push_back({task_from_tokens(heading, TASK_STATUS_OPEN, nullptr), {}});
            if (day) {
                // A day replaces a date only where the page has one, and the start goes first.
                // With a page start of "2024-03-01" a heading for March 5 makes later tasks start
                // on "2024-03-05" and leaves their due date alone; with both sentinels in place
                // nothing changes.
                if (defaults.start != MIN_START_DATE)
                    defaults.start = day->isoformat();
                else if (defaults.due != MAX_DUE_DATE)
                    defaults.due = day->isoformat();
                date_heading_level = level;
            } else if (date_heading_level > 0 && level >= date_heading_level) {
                defaults = page_defaults;
                date_heading_level = 0;
            }
            check_list_heading = false;
        } else if (token.is_start(PARAGRAPH)) {
            const Tokens paragraph = element_content(it, end, PARAGRAPH);
            int found = 0;
            // A line ends after a text token that ends in a newline.
            for (std::size_t start = 0, i = 0; start < paragraph.size(); start = i) {
                while (i < paragraph.size() && !(paragraph[i].is_text() && paragraph[i].data.ends_with('\n'))) ++i;
                if (i < paragraph.size()) ++i;
                const Tokens line = paragraph.subspan(start, i - start);
                if (!starts_with_label(line)) continue;
                tasks.push_back({task_from_tokens(line, TASK_STATUS_OPEN, &defaults), {}});
                ++found;
            }
            check_list_heading = found == 1;
        } else if (is_list_start(token)) {
            ParsedTasks items;
            if (check_list_heading && !tasks.empty() && is_list_heading(tasks.back().task)) {
                // Copied before pop_back(), which destroys the original. The heading is then no
                // task of its own: its dates, priority and tags pass to the items, and any
                // checkbox item counts even with all_checkboxes_ off.
                const TaskRecord heading = tasks.back().task;
                tasks.pop_back();
                items = parse_list(it, end, heading, false);
            } else {
                items = parse_list(it, end, defaults, !all_checkboxes_);
            }
            for (auto& item : items) tasks.push_back(std::move(item));
            check_list_heading = false;
        } else {
            check_list_heading = false;
        }
    }
    return tasks;
}

// Expects `it` just past the list's start token and leaves it past the list's end token. Input
// that runs out ends the list without an error.
ParsedTasks TaskParser::parse_list(TokenIter& it, TokenIter end, const TaskRecord& defaults,
                                   bool require_label) const {
    ParsedTasks tasks;
    while (it != end) {
        const Token& token = *it++;
        if (token.is_end("ul") || token.is_end("ol")) break;
        if (!token.is_start(LISTITEM)) {
            parser_log.warning("Unexpected token in list: %s", to_string(token));
            continue;
        }
        const std::string bullet = attribute(token, "bullet");
        const TokenIter line_start = it;
        while (it != end && !is_list_start(*it) && !it->is_end(LISTITEM)) ++it;
        const Tokens line(line_start, it);

        const std::optional<int> checkbox = task_status_by_bullet(bullet);
        std::optional<ParsedTask> task;
        // A label makes a task of an item with any bullet; without one it takes a checkbox and
        // require_label off. A labelled item with a plain bullet is open.
        if (starts_with_label(line) || (!require_label && checkbox))
            task = ParsedTask{task_from_tokens(line, checkbox.value_or(TASK_STATUS_OPEN), &defaults), {}};

        if (it != end && is_list_start(*it)) {
            ++it;
            if (task) {
                task->children = parse_list(it, end, task->task, require_label);
                // Looking at direct children is enough, as the recursion has settled them first:
                // in a closed task with a closed child that has an open child, the middle one is
                // reopened, then the outer one.
                for (const ParsedTask& child : task->children)
                    if (child.task.status == TASK_STATUS_OPEN) task->task.status = TASK_STATUS_OPEN;
            } else {
                // An item that is no task passes its sub-items up.
                for (auto& child : parse_list(it, end, defaults, require_label)) tasks.push_back(std::move(child));
            }
        }
        if (task) tasks.push_back(std::move(*task));

        if (it != end && it->is_end(LISTITEM)) {
            ++it;
        } else if (it != end) {
            parser_log.warning("Unexpected token in list: %s", to_string(*it));
            ++it;
        }
    }
    return tasks;
}

bool TaskParser::starts_with_label(Tokens line) const {
    std::string text;
    for (const Token& token : line) {
        // Stops instead of skipping: if struck text were left out, a label behind it would move to
        // the start and count.
        if (token.is_start(STRIKE)) break;
        if (token.is_text()) text += token.data;
    }
    return task_label_re_.match(text, 0, Regex::Utf8::Valid).has_value();
}

bool TaskParser::is_list_heading(const TaskRecord& task) const {
    if (!task_label_re_.match(task.description)) return false;
    const std::string bare = replace_all(_date_re().replace(task.description, ""), "!", "");
    const std::vector<std::string> words = split_whitespace(bare);
    for (std::size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with('@')) return false;
    return true;
}

TaskRecord TaskParser::task_from_tokens(Tokens line, int status, const TaskRecord* defaults) const {
    std::string text;
    std::set<std::string> tags = defaults ? defaults->tags : std::set<std::string>{};
    int struck = 0;
    for (const Token& token : line) {
        if (token.is_start(STRIKE)) {
            ++struck;
        } else if (token.is_end(STRIKE)) {
            // Without this guard a stray end token would take the count to -1, and the next struck
            // text would be read as plain.
            if (struck > 0) --struck;
        } else if (struck > 0) {
            continue;
        } else if (token.is_start(TAG)) {
            std::string name = attribute(token, "name");
            while (name.starts_with('@')) name.erase(0, 1);
            if (!name.empty()) tags.insert(std::move(name));
        } else if (token.is_text()) {
            text += token.data;
        }
    }
    return task_from_text(text, status, std::move(tags), defaults);
}

TaskRecord TaskParser::task_from_text(const std::string& text, int status, std::set<std::string> tags,
                                      const TaskRecord* defaults) const {
    TaskRecord task;
    task.status = status;
    for (char c : text)
        if (c == '!') ++task.prio;
    // Text from a parse tree is valid UTF-8.
    const std::size_t first = text.find_first_not_of(kWhitespace);
    task.waiting = first != std::string::npos &&
                   waiting_label_re_.match(std::string_view(text).substr(first), 0, Regex::Utf8::Valid).has_value();
    // Waiting is not inherited as such, yet `tags` holds the parent's tags too, so a nonactionable
    // tag on a parent makes its children wait as well.
    if (!task.waiting && !nonactionable_tags_.empty())
        for (const std::string& tag : tags)
            if (nonactionable_tags_.contains(utf8_lower(tag))) task.waiting = true;
    if (defaults) {
        // Each "!" anywhere in the text counts as 1, so "Call!! now!" has priority 3. A task with
        // none takes the inherited priority.
        if (task.prio == 0) task.prio = defaults->prio;
        task.start = defaults->start;
        task.due = defaults->due;
    }
    // Most tasks carry no date: every date form starts with "<", ">" or "[d:".
    const bool may_have_dates = text.find_first_of("<>") != std::string::npos || text.find("[d:") != std::string::npos;
    // Of several dates of one kind the last wins, and it overrides the inherited one. A bad date
    // is logged and leaves the earlier value in place.
    for (const RegexMatch& m : may_have_dates ? _date_re().find_all(text) : std::vector<RegexMatch>{}) {
        try {
            if (m.matched(3)) {
                auto date = old_parse_date(strip(m.str(3)));
                if (date) {
                    auto [year, month, day] = *date;
                    task.due = Date(year, month, day).isoformat();
                }
            } else {
                auto date = parse_date(m.str(2));
                if (m.str(1) == ">")
                    task.start = date->first_day().isoformat();
                else
                    task.due = date->last_day().isoformat();
            }
        } catch (const DateValueError&) {
            parser_log.warning("Invalid date format in task: %s", std::string(m.str(0)));
        }
    }
    task.tags = std::move(tags);
    task.description = strip(text);
    return task;
}

}  // namespace quenzo
