#pragma once
// The print-to-browser plugin (key "printtobrowser"): stands in for
// printing by writing a page, or the rows a task list shows, as HTML to one
// file in the temporary folder and opening that in the web browser, which
// prints. Each print replaces the file. Writing the file needs no toolkit;
// the actions live in gui/.

#include <memory>
#include <string_view>

#include "newfs/base.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class Notebook;
class Page;

inline constexpr const char* PRINTTOBROWSER_PLUGIN_KEY = "printtobrowser";

PluginDescriptor printtobrowser_plugin_descriptor();

// "print-to-browser.html" in this process's temporary folder, kept when
// the object goes.
FilePtr print_output_file();

// Renders the page through the "html" template "Print", its links to the
// notebook's own files, into the output file; returns the file.
// FileNotFoundError without the template; a failing template run throws.
FilePtr print_to_file(const std::shared_ptr<Notebook>& notebook, const std::shared_ptr<Page>& page);

// Writes HTML text (the task list's) into the output file.
FilePtr print_html_to_file(std::string_view html);

}  // namespace quenzo
