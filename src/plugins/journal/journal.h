#pragma once
// The journal plugin (key "journal"): one section of a notebook holds a
// page per day, week, month or year. The plugin maps dates to those pages
// and back, names the "Journal" template for new date pages in the
// section, gives every new date page's template the values of its dates
// (`journal_plugin`), and answers link suggestions for typed dates.
//
// The plugin keeps no journal state: the section and the granularity are
// read from the notebook's properties (section "JournalPlugin") at each
// call, so a change takes effect at once. The calendar pane attaches here
// later; everything below works without a display.
//
// Main thread only.

#include <optional>
#include <string>

#include "datetimetz/datetime.h"
#include "notebook/notebook.h"
#include "notebook/path.h"
#include "plugins/journal/daterange.h"
#include "pluginframework/plugin.h"
#include "templates/template.h"

namespace quenzo {

class JournalPlugin : public PluginClass {
public:
    explicit JournalPlugin(const PluginContext& context) : PluginClass(context) {}

    // The notebook's "JournalPlugin" properties.
    ConfigDict& properties(Notebook& notebook) const { return notebook_properties(notebook.config()); }
    // The journal section ("namespace"); "Journal" when the stored name is
    // no valid page name.
    Path section(Notebook& notebook) const;

    // The journal page of a date, by the notebook's granularity.
    Path path_from_date(Notebook& notebook, const Date& date) const;
    // The month page of a date (day pages lie below it), whatever the
    // granularity.
    Path path_for_month_from_date(Notebook& notebook, const Date& date) const;
    // The first day of a date page.
    static std::optional<Date> date_from_path(const Path& path);
};

// The map a date page's template sees as `journal_plugin`: page_type, date,
// start_date, end_date and the function days(first, last).
ValueMap journal_template_values(const JournalDateRange& range);

// Connects a notebook to the journal: link suggestions for typed dates and
// the template of new date pages.
class JournalNotebookExtension : public NotebookExtension {
public:
    using plugin_type = JournalPlugin;
    JournalNotebookExtension(JournalPlugin& plugin, Notebook& notebook);

    // The answers to the notebook's hooks.
    std::optional<Path> suggest_link(const std::string& text) const;
    std::optional<std::string> page_template_name(const Path& path) const;
    void init_page_template(const Path& path, Template& page_template);

protected:
    void teardown() override;

private:
    JournalPlugin& plugin_;
    // Templates wait for one run; teardown drops those not yet run.
    std::vector<Connection> template_connections_;
};

// The plugin's entry in the table of built-in plugins.
PluginDescriptor journal_plugin_descriptor();

}  // namespace quenzo
