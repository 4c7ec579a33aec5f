/*
 * Builds window titles by filling a template with values of a page and its notebook. The maker
 * copies the preset templates into a map, picks one by format key and passes it with the values
 * from title_values to the substitution. Without a page no template is used. Errors are thrown to
 * the caller, which decides what to show instead.
 */
#include "plugins/windowtitleeditor/windowtitleeditor.h"

#include "base/i18n.h"
#include "base/strings.h"
#include "notebook/notebook.h"
#include "notebook/page.h"

namespace quenzo {

namespace {

// Plain ASCII ranges, independent of the locale: an accented letter ends a name.
bool name_start(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// The mark carries its own spaces, " [readonly] " when untranslated, so it can stand between other
// text; it is empty when both notebook and page are writable. The page may be null.
std::string readonly_mark(Page* page, Notebook& notebook) {
    const bool readonly = notebook.readonly() || (page && page->readonly());
    return readonly ? " [" + tr("readonly") + "] " : std::string();
}

}  // namespace

const std::vector<TitleFormat>& title_formats() {
    static const std::vector<TitleFormat> formats = {
        {"quenzo_seventyfour", tr("Page Path - Notebook Name"), "$path - $notebook"},
        {"quenzo_sixties", tr("Notebook Name - Quenzo"), "$notebook - Quenzo"},
        {"reference_docs", tr("Page Name \u2014 Page Title \u2014 Quenzo"), "$page \u2014 $title \u2014 Quenzo"},
        {"title_source", tr("Notebook Name: Page Title (Page Source Path)"), "$notebook: $title ($source)"},
        {CUSTOM_TITLE_FORMAT, tr("Custom"), ""},
    };
    return formats;
}

// Works in one pass and does not scan inserted values again, so a page named "$title" shows up
// literally. With page = Home, "$$5 ${page}x" gives "$5 Homex".
std::string substitute_title_template(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t dollar = text.find('$', i);
        if (dollar == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, dollar - i));
        std::size_t next = dollar + 1;
        if (next < text.size() && text[next] == '$') {
            out += '$';
            i = next + 1;
            continue;
        }
        const bool braced = next < text.size() && text[next] == '{';
        std::size_t name_begin = braced ? next + 1 : next;
        std::size_t name_end = name_begin;
        // The first character is checked separately because a digit may not start a name: "$5"
        // leaves the name empty and stays as written.
        if (name_end < text.size() && name_start(text[name_end]))
            while (name_end < text.size() && name_char(text[name_end])) ++name_end;
        // For an unclosed "${page" this is false: the "$" is kept, scanning resumes at "{", and
        // the whole text comes out unchanged.
        const bool closed = !braced || (name_end < text.size() && text[name_end] == '}');
        if (name_end == name_begin || !closed) {
            // No placeholder: the "$" stays and the text goes on after it.
            out += '$';
            i = next;
            continue;
        }
        const std::size_t end = braced ? name_end + 1 : name_end;
        auto found = values.find(std::string(text.substr(name_begin, name_end - name_begin)));
        if (found != values.end())
            out += found->second;
        else
            out.append(text.substr(dollar, end - dollar));
        i = end;
    }
    return out;
}

std::map<std::string, std::string> title_values(Page& page, Notebook& notebook) {
    // Checked up front because the path is read below for every template, even one without
    // $source.
    if (!page.source_file()) throw TitleFormatError("Page has no source file: " + page.name());
    return {
        {"path", page.name()},
        {"page", page.basename()},
        {"source", page.source_file()->path()},
        {"title", page.get_title()},
        {"notebook", notebook.name()},
        {"folder", notebook.folder() ? notebook.folder()->path() : std::string()},
        {"ro", readonly_mark(&page, notebook)},
    };
}

WindowTitleMaker::WindowTitleMaker() {
    // The custom format has an empty template here and is skipped; it gets its default below, so
    // each listed key has an entry in the map.
    for (const TitleFormat& format : title_formats())
        if (!format.template_text.empty()) templates_[format.key] = format.template_text;
    templates_[CUSTOM_TITLE_FORMAT] = "$title - $notebook ($source)";
}

std::string WindowTitleMaker::make_title(Page* page, Notebook& notebook) const {
    const std::string mark = readonly_mark(page, notebook);
    std::string title;
    if (page) {
        auto found = templates_.find(format_);
        if (found == templates_.end()) throw TitleFormatError("No template for format: " + format_);
        title = substitute_title_template(found->second, title_values(*page, notebook));
        // Looks in the filled title, so a template that uses $ro does not get the mark twice. For
        // a read-only page titled Home, "$title" gives "Home [readonly] ", and the strip below
        // removes the last space.
        if (!mark.empty() && title.find(mark) == std::string::npos) title += mark;
    } else {
        title = notebook.name() + mark;
    }
    return strip(title);
}

PluginDescriptor windowtitleeditor_plugin_descriptor() {
    PluginDescriptor d;
    d.key = WINDOWTITLEEDITOR_PLUGIN_KEY;
    d.config_key = "WindowTitleEditorPlugin";
    d.info = PluginInfo{tr("Window Title Editor"),
                        tr("This plugin allows editing the window title.\n\nPress \"Configure\" below to choose a "
                           "preset\nor to create a custom one.\n"),
                        "The Quenzo developers", "Plugins:WindowTitleEditor"};
    // Taken from the same list that fills the maker's map, so each key offered as a choice has a
    // template.
    ValueList choices;
    for (const TitleFormat& format : title_formats())
        choices.push_back(Value(ValueList{Value(format.key), Value(format.label)}));
    d.preferences = {
        {"format", "choice", tr("Title template"), Value(CUSTOM_TITLE_FORMAT), ConfigCheck::choices(choices)},
        {"custom_format", "string", tr("Template string for custom format"), Value("$title - $notebook ($source)")},
    };
    return d;
}

}  // namespace quenzo
