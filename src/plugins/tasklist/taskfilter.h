#pragma once
// Which rows of the task table show. Two inputs combine: the query typed in
// the filter entry, in the search query language with the task list's own
// keywords (page, text/task, tags/tag, label, start/startdate,
// due/duedate, no, and implicit "<date" / ">date" and "@tag" words), and
// the labels, tags and page-name parts chosen in the selection pane. A row
// that passes shows its ancestors too; a child shows only when it passes
// itself.
//
// Dates compare as text against the row's stored start and due, so a row
// without due date ("9999") is later than every date and one without start
// ("0") earlier.
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "parse/searchquery.h"
#include "plugins/tasklist/tasktable.h"

namespace quenzo {

// The keyword table of the filter; the label checks ("label:", "no:label")
// use `task_labels`.
SearchKeywords task_filter_keywords(const std::vector<std::string>& task_labels = {"TODO", "FIXME"});

// A row of the table as a search record: "page", "description", "tags",
// "start" and "due".
class TaskTableRecord : public SearchRecord {
public:
    explicit TaskTableRecord(const TaskTableRow& row) : row_(row) {}
    Value get(std::string_view key) const override;

private:
    const TaskTableRow& row_;
};

class TaskFilter {
public:
    // An empty text clears the query.
    void set_query(const std::string& text);
    // Labels and tags compare in lower case; an empty list clears that part.
    void set_label_tag_filter(const std::vector<std::string>& labels, const std::vector<std::string>& tags,
                              const std::vector<std::string>& pages);

    // True when nothing narrows the rows.
    bool empty() const;

    // Sets every row's visible flag; returns the number of visible
    // top-level rows. Rows must be in depth-first order (parents first).
    int apply(std::vector<TaskTableRow>& rows, const std::vector<std::string>& task_labels) const;

    const std::optional<SearchQuery>& query() const { return query_; }

private:
    std::optional<SearchQuery> query_;
    std::vector<std::string> tags_;
    std::vector<std::string> labels_;
    std::vector<std::string> pages_;
};

}  // namespace quenzo
