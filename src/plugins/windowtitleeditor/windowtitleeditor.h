#pragma once
// The window title plugin (key "windowtitleeditor"): the titles of the main
// window and of page windows are made from a template, one of four presets
// or the user's own, filled with values of the page and its notebook. The
// templates and the filling need no toolkit and live here; taking over the
// windows' title hooks is in gui/.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class Notebook;
class Page;

inline constexpr const char* WINDOWTITLEEDITOR_PLUGIN_KEY = "windowtitleeditor";
inline constexpr const char* CUSTOM_TITLE_FORMAT = "custom";
inline constexpr const char* TITLE_ERROR_TEXT = "Plugin error - check debug log! - Quenzo";

// A title format: its key, the label shown for it and its template (empty
// for the custom format, whose template is a preference).
struct TitleFormat {
    std::string key;
    std::string label;
    std::string template_text;
};
const std::vector<TitleFormat>& title_formats();

// A format key without template.
QUENZO_DECLARE_ERROR(TitleFormatError, Error, "");

// Fills "$name" and "${name}" with the value of that name; "$$" gives "$".
// Unknown names and a "$" that starts no placeholder stay as written.
std::string substitute_title_template(std::string_view text, const std::map<std::string, std::string>& values);

// The values a template can use for a page of a notebook: path, page,
// source, title, notebook, folder, ro.
std::map<std::string, std::string> title_values(Page& page, Notebook& notebook);

// Makes titles from the chosen format. Failures (a format without
// template, a value that cannot be computed) are thrown.
class WindowTitleMaker {
public:
    WindowTitleMaker();

    void set_custom_template(std::string text) { templates_[CUSTOM_TITLE_FORMAT] = std::move(text); }
    void set_format(std::string key) { format_ = std::move(key); }
    const std::string& format() const { return format_; }

    // With a page the filled template (the read-only mark appended when the
    // notebook or page is read-only and the template left it out), without
    // one the notebook's name and the mark; stripped.
    std::string make_title(Page* page, Notebook& notebook) const;

private:
    std::map<std::string, std::string> templates_;
    std::string format_ = CUSTOM_TITLE_FORMAT;
};

PluginDescriptor windowtitleeditor_plugin_descriptor();

}  // namespace quenzo
