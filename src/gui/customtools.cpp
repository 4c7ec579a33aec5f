/*
 * Runs user-defined commands on a notebook page and keeps their definitions as desktop-entry files
 * under customtools/. The manager reads an ordered list of keys, loads each tool on first request,
 * caches it by key and emits "changed" when the list or a loaded tool's file changes. A run saves
 * the page view if there is one, fills the % codes of the command from page, notebook and
 * selection, then replaces the selection with the output, spawns the command and returns, or runs
 * it and stores an edited page copy back. That copy belongs to the tool object, so a new run drops
 * the one before.
 */
#include "gui/customtools.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/widget.h>

#include "applications/applications.h"
#include "base/errors_report.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/customtools_shell.h"
#include "gui/dialog.h"
#include "gui/icons.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "notebook/page_format.h"

namespace quenzo::gui {

namespace {

const Logger tools_log("quenzo.gui.customtools");

constexpr const char* EXEC_TOOL = "X-Quenzo-ExecTool";
constexpr const char* CONTEXT = "X-Quenzo-ShowInContextMenu";
constexpr const char* NO_CONTEXT = "None";
constexpr const char* USERCREATED = "-usercreated";
constexpr int MAX_NAME_ATTEMPTS = 1000;

// The context a command asks for: only whole words count, so a code
// inside an option ("--file=%f") leaves the tool without one.
std::string derive_context(const std::string& command) {
    // Page codes win over the text code: "grep %t %f" gives "Page", "grep %t" gives "Text", and a
    // command with neither gives "None".
    auto words = applications::split_quoted_strings(command);
    auto has = [&](const char* code) { return std::find(words.begin(), words.end(), code) != words.end(); };
    if (has("%f") || has("%d") || has("%s")) return "Page";
    if (has("%t")) return "Text";
    return NO_CONTEXT;
}

// A page without a source file or a notebook without a document root expands to an empty string
// instead of dereferencing null.
std::string path_or_empty(const std::shared_ptr<const FSObjectBase>& object) {
    return object ? object->path() : std::string();
}

// Returns an empty pointer when the theme cannot supply the name, so get_pixbuf can go on to its
// next fallback.
Glib::RefPtr<Gdk::Pixbuf> themed_icon(const std::string& name, int width) {
    try {
        return Gtk::IconTheme::get_default()->load_icon(name, width,
                                                         Gtk::ICON_LOOKUP_USE_BUILTIN | Gtk::ICON_LOOKUP_FORCE_SIZE);
    } catch (const Glib::Error&) {
        return {};
    }
}

}  // namespace

// The notebook must already be owned by a shared_ptr; otherwise shared_from_this throws
// std::bad_weak_ptr.
std::shared_ptr<Notebook> shared_notebook(Notebook& notebook) { return notebook.shared_from_this(); }

// Turns a display name into the base of a file name: "My Tool: V2" becomes "my tool v2". Names
// that differ only in case or in dropped characters share one stem, which is why create has to
// look for a free file name.
std::string custom_tool_stem(const std::string& name) {
    std::string lower = take_gchar(g_utf8_strdown(name.c_str(), -1));
    std::string stem;
    // Going byte by byte does not break UTF-8, since the dropped characters are all ASCII and
    // bytes of multi-byte characters never have ASCII values.
    for (char c : lower)
        if (std::string_view("/\\:*?\"<>|\t\n").find(c) == std::string_view::npos) stem += c;
    return stem;
}

// ---- CustomToolDict

CustomToolDict::CustomToolDict() {
    define({EXEC_TOOL, Kind::Ascii, std::nullopt});
    // Read-only is the default, so a tool that does not say otherwise is spawned by run and
    // nothing it does is read back into the page.
    define({"X-Quenzo-ReadOnly", Kind::Boolean, "true"});
    define({"X-Quenzo-ShowInToolBar", Kind::Boolean, "false"});
    define({CONTEXT, Kind::Ascii, NO_CONTEXT});
    define({"X-Quenzo-ReplaceSelection", Kind::Boolean, "false"});
}

std::string CustomToolDict::icon() const {
    auto value = get("Icon");
    return value && !value->empty() ? *value : STOCK_EXECUTE;
}

std::optional<std::string> CustomToolDict::showincontextmenu() const {
    auto value = get(CONTEXT);
    // An update can store "null" or an empty value without passing through read, so these count as
    // no context here as well.
    if (!value || value->empty() || *value == NO_CONTEXT || *value == "null") return std::nullopt;
    return value;
}

// An update that does not name a context derives it afresh, even if the command stays the same.
// Changing only the name of a tool that runs "wc %f" therefore sets the context to "Page" again,
// replacing one chosen earlier; a caller that wants to keep its choice must pass it along.
void CustomToolDict::update(const std::vector<std::pair<std::string, std::string>>& values) {
    auto all = values;
    bool sets_context = std::any_of(values.begin(), values.end(), [](const auto& kv) { return kv.first == CONTEXT; });
    if (!sets_context) {
        // The command as it will be after this update.
        std::string command = execcmd();
        for (const auto& [key, value] : values)
            if (key == EXEC_TOOL) command = value;
        all.emplace_back(CONTEXT, derive_context(command));
    }
    DesktopEntryDict::update(all);
    on_updated();
}

// Logs an error on each failed check, so a broken entry shows up in the log every time tools()
// walks the list.
bool CustomToolDict::isvalid() const {
    if (get("Type") == TYPE && get("Version") == "1.0" && !name().empty() && !execcmd().empty()) return true;
    tools_log.error("Invalid custom tool entry: %s %s", key(), SECTION);
    return false;
}

Glib::RefPtr<Gdk::Pixbuf> CustomToolDict::get_pixbuf(Gtk::IconSize size) const {
    int width = 16, height = 16;
    Gtk::IconSize::lookup(size, width, height);
    std::string name = icon();
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    // A separator marks the icon as a file path; anything else is looked up in the icon theme. A
    // path that is missing or cannot be loaded falls through to the stock icon, then to
    // "system-run". The result can still be null if all of these fail.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        if (g_file_test(name.c_str(), G_FILE_TEST_IS_REGULAR)) {
            try {
                pixbuf = Gdk::Pixbuf::create_from_file(name, width, height);
            } catch (const Glib::Error& e) {
                tools_log.debug("No icon for %s: %s", key(), e.what());
            }
        }
    } else {
        pixbuf = themed_icon(name, width);
    }
    if (!pixbuf) pixbuf = render_stock_icon(STOCK_EXECUTE, size);
    // Icon themes of today no longer carry the stock names.
    if (!pixbuf) pixbuf = themed_icon("system-run", width);
    return pixbuf;
}

// A bare argument list has no page or notebook to fill the codes from, so this form always throws;
// CustomTool::expand_command builds the words instead.
std::vector<std::string> CustomToolDict::parse_exec(const std::vector<std::string>&) const {
    throw Error("Custom commands needs 3 arguments");
}

// ---- CustomTool

CustomTool::CustomTool(ConfigFilePtr file) : file_(std::move(file)) {}

CustomTool::~CustomTool() = default;

// The file name without its suffix of 8 characters, so "my tool-usercreated.desktop" has the key
// "my tool-usercreated". The list file and the manager's maps use the same form.
std::string CustomTool::key() const {
    std::string base = file_->basename();
    if (base.ends_with(".desktop")) base.resize(base.size() - 8);
    return base;
}

std::string CustomTool::file_path() const { return file_->file()->path(); }

void CustomTool::read() {
    // Parsing into a fresh entry makes keys that were removed from the file disappear here too,
    // and leaves the current values alone if reading or parsing throws. The assignment below
    // replaces only the entry part, not the file or the temporary copy.
    CustomToolDict fresh;
    fresh.parse(file_->readlines(false));
    // "null" is an old way of writing no context.
    if (fresh.get(CONTEXT) == "null") fresh.DesktopEntryDict::update({{CONTEXT, NO_CONTEXT}});
    static_cast<CustomToolDict&>(*this) = fresh;
    modified_ = false;
}

void CustomTool::write() {
    // The modified flag must stay set until the write is done: a "changed" signal raised during it
    // then makes on_tool_changed skip reading the file back. A write that throws leaves the tool
    // marked as modified.
    file_->writelines(dump());
    modified_ = false;
}

std::optional<std::string> CustomTool::tmpfile_path() const {
    if (!tmpfile_) return std::nullopt;
    return tmpfile_->path();
}

void CustomTool::forget_tmpfile() { tmpfile_.reset(); }

std::vector<std::string> CustomTool::expand_command(Notebook& notebook, Page& page, CustomToolPageView* pageview) {
    // Each value is asked for once per run: "%t" and "%T" in one command
    // select the word under the cursor once and both read that selection.
    std::optional<std::string> source_copy, text, wikitext;
    // The selection comes first, then the word at the cursor, then an empty string. Without a page
    // view the text codes are empty as well.
    auto selected = [&](const std::optional<std::string>& format) -> std::string {
        if (!pageview) return {};
        auto value = pageview->get_selection(format);
        if (!value) value = pageview->get_word(format);
        return value.value_or("");
    };
    auto value_of = [&](char code) -> std::optional<std::string> {
        switch (code) {
            case 'f':
                if (!source_copy) {
                    // Only %f creates the copy, and only once per call, so run can tell from
                    // tmpfile_ whether the command was given one. It is dumped in the "wiki"
                    // format, the same one run uses to parse it back.
                    tmpfile_ = std::make_unique<TmpFile>("tmp-page-source.txt");
                    tmpfile_->writelines(page.dump(*get_page_format("wiki")));
                    source_copy = tmpfile_->path();
                }
                return source_copy;
            case 'd': return path_or_empty(page.attachments_folder());
            case 's': return path_or_empty(page.source_file());
            case 'p': return page.name();
            case 'n': return notebook.folder()->path();
            case 'D': return path_or_empty(notebook.document_root());
            case 't':
                if (!text) text = selected(std::nullopt);
                return text;
            case 'T':
                if (!wikitext) wikitext = selected(std::string("wiki"));
                return wikitext;
            case '%': return std::string("%");
            // No value marks an unknown code, as distinct from a known code whose value is empty.
            default: return std::nullopt;
        }
    };
    return terminal_command(expand_tool_words(applications::split_quoted_strings(execcmd()), value_of, name()));
}

void CustomTool::run(Notebook& notebook, Page& page, CustomToolPageView* pageview) {
    const auto& source = page.source_file();
    if (!source) throw Error(format(tr("Page has no source file: %s"), page.name()));
    // The command works in the folder of the page's source file. A page without one is refused
    // before anything is saved or run.
    std::optional<FilePath> cwd = FilePath(source->path()).parent();
    if (pageview) pageview->save_changes();

    // The copy of the last run goes now that the tool runs again.
    forget_tmpfile();
    // This comes before the read-only check, so a tool with both settings still replaces the
    // selection. A copy made for %f is not read back on this path.
    if (replaceselection()) {
        if (!pageview) throw Error("This tool needs a PageView object");
        auto words = expand_command(notebook, page, pageview);
        // A failed command throws here, before the selection is touched.
        std::string output = join(Application(words).pipe_checked({}, cwd), "");
        tools_log.debug("Replace selection with: %s", output);
        pageview->replace_selection(output, std::string("word"));
        return;
    }
    auto words = expand_command(notebook, page, pageview);
    // Returns with the copy still in place, because the spawned program may yet have to read it;
    // the next run drops it.
    if (isreadonly()) {
        Application(words).spawn({}, {}, cwd);
        return;
    }
    // The old copy was dropped above, so a copy that exists now was made by this command's own %f.
    bool edits_copy = static_cast<bool>(tmpfile_);
    // A failure leaves the copy behind for a look, and the page untouched.
    Application(words).run({}, cwd);
    if (edits_copy) {
        page.parse(*get_page_format("wiki"), tmpfile_->read());
        notebook.store_page(page);
        forget_tmpfile();
    }
    // The command may have written to the page's source file directly or to other files of the
    // notebook, so both the page and the index check for changes.
    page.check_source_changed();
    if (const auto& index = notebook.index()) index->start_background_check(notebook);
}

// ---- CustomToolManager

const SignalTable& CustomToolManager::class_signal_table() {
    static const SignalTable table("CustomToolManager", {SignalSpec::of<>("changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

CustomToolManager::CustomToolManager()
    : list_file_(ConfigManager().get_config_file(LIST_FILE)), list_changed_handler_([this] { on_list_changed(); }) {
    read_list();
    connectto(*list_file_, "changed", list_changed_handler_);
}

CustomToolManager::~CustomToolManager() {
    // Callers may still hold tools, and with them their config files, after the manager is gone.
    // The handlers capture this, so they have to be cut first.
    tool_connections_.clear();
    disconnect_all();
}

void CustomToolManager::read_list() {
    names_.clear();
    for (const auto& line : list_file_->readlines(false)) {
        std::string key = strip(line);
        // Blank lines and repeats are dropped, the first occurrence keeping its place; the order
        // of names_ is the order in which tools() returns the tools.
        if (key.empty() || std::find(names_.begin(), names_.end(), key) != names_.end()) continue;
        names_.push_back(key);
    }
}

void CustomToolManager::write_list() {
    std::vector<std::string> lines;
    for (const auto& key : names_) lines.push_back(key + "\n");
    {
        // Blocking the manager's own handler keeps this write from reading the list back and
        // emitting "changed" a second time. The block ends with the inner scope, before the one
        // emit below.
        auto blocked = list_changed_handler_.blocked();
        list_file_->writelines(lines);
    }
    emit("changed");
}

void CustomToolManager::on_list_changed() {
    read_list();
    emit("changed");
}

void CustomToolManager::on_tool_changed(const std::string& key) {
    auto it = tools_.find(key);
    // The manager that wrote the file still holds its object as modified.
    if (it != tools_.end() && !it->second->modified()) it->second->read();
    emit("changed");
}

void CustomToolManager::watch_tool(const CustomToolPtr& tool) {
    std::string key = tool->key();
    tools_[key] = tool;
    // The handler holds the key and looks the tool up again when it fires, so a tool replaced
    // under the same key is found as its current object.
    tool_connections_[key] = tool->config_file()->connect("changed", [this, key] { on_tool_changed(key); });
}

std::vector<CustomToolPtr> CustomToolManager::tools() {
    std::vector<CustomToolPtr> result;
    // Works on a copy, since a list change handled while a tool loads would rebuild names_ under
    // the loop. Keys with a missing or invalid file are skipped but stay in the list.
    for (const auto& key : std::vector<std::string>(names_)) {
        auto tool = get_tool(key);
        if (tool && tool->isvalid()) result.push_back(tool);
    }
    return result;
}

CustomToolPtr CustomToolManager::get_tool(const std::string& name) {
    // Accepts a key or a display name: "My Tool" is looked up as "my tool-usercreated". A tool
    // that got a numbered file name can be reached only by its key. The list is not consulted, and
    // a missing file is not remembered, so a later call can find it.
    std::string key = name.find(USERCREATED) != std::string::npos ? name : custom_tool_stem(name) + USERCREATED;
    if (auto it = tools_.find(key); it != tools_.end()) return it->second;
    auto file = ConfigManager().get_config_file("customtools/" + key + ".desktop");
    if (!file->exists()) return nullptr;
    auto tool = std::make_shared<CustomTool>(file);
    tool->read();
    watch_tool(tool);
    return tool;
}

CustomToolPtr CustomToolManager::create(const std::string& name,
                                        const std::vector<std::pair<std::string, std::string>>& properties) {
    std::string filename = custom_tool_stem(name) + USERCREATED + ".desktop";
    auto file = ConfigManager().get_config_file("customtools/" + filename);
    for (int attempt = 1; file->file()->exists(); ++attempt) {
        if (attempt > MAX_NAME_ATTEMPTS) throw Error(format("Could not find a free file name for: %s", name));
        // The number goes in front of the suffix and after "-usercreated", so the key still
        // contains the marker by which get_tool recognises keys: "my tool-usercreated.desktop" is
        // followed by "my tool-usercreated-1.desktop".
        filename = filename.substr(0, filename.size() - 8) + "-" + std::to_string(attempt) + ".desktop";
        file = ConfigManager().get_config_file("customtools/" + filename);
    }
    auto tool = std::make_shared<CustomTool>(file);
    std::vector<std::pair<std::string, std::string>> values{
        {"Type", CustomToolDict::TYPE}, {"Version", "1.0"}, {"NoDisplay", "false"}, {"Name", name}, {"Exec", ""}};
    values.insert(values.end(), properties.begin(), properties.end());
    tool->update(values);
    // Checked before the write, so an invalid tool, such as one given no command, leaves neither a
    // file nor a list entry.
    if (!tool->isvalid()) throw Error(format(tr("Invalid custom tool: %s"), name));
    tool->write();
    watch_tool(tool);
    names_.push_back(tool->key());
    write_list();
    return tool;
}

void CustomToolManager::remove(const std::string& key) {
    // The connection goes first, so that removing the file does not call back for a tool that is
    // being dropped.
    tool_connections_.erase(key);
    tools_.erase(key);
    ConfigManager().get_config_file("customtools/" + key + ".desktop")->remove();
    names_.erase(std::remove(names_.begin(), names_.end(), key), names_.end());
    write_list();
}

std::optional<std::size_t> CustomToolManager::index(const std::string& key) const {
    auto it = std::find(names_.begin(), names_.end(), key);
    if (it == names_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names_.begin());
}

void CustomToolManager::reorder(const std::string& key, long i) {
    auto position = index(key);
    // An unknown key or a position outside the list changes nothing and emits nothing.
    if (!position || i < 0 || i >= static_cast<long>(names_.size())) return;
    names_.erase(names_.begin() + static_cast<long>(*position));
    // The position counts in the list after the key is taken out, so it is the final place: moving
    // a to 2 in a, b, c gives b, c, a. The bound above keeps it at most at the new end.
    names_.insert(names_.begin() + i, key);
    write_list();
}

void CustomToolManager::run_custom_tool(CustomToolPageView& pageview, const std::string& name) {
    auto tool = get_tool(name);
    std::string label = tool ? tool->name() : name;
    tools_log.info("Execute custom tool %s", label);
    // Every failure, a missing tool included, ends in exception_handler and does not reach the
    // menu or toolbar code that called.
    try {
        if (!tool) throw Error(format("No such custom tool: %s", name));
        auto notebook = pageview.tool_notebook();
        auto page = pageview.tool_page();
        if (!notebook || !page) throw Error("No page to run the tool on");
        tool->run(*notebook, *page, &pageview);
    } catch (...) {
        exception_handler(format("Exception during action: %s", label));
    }
}

void CustomToolManager::run_custom_tool(Gtk::Widget& widget, const std::string& name) {
    CustomToolPageView* pageview = nullptr;
    // The page view of the widget's window is preferred; the widget itself counts only if the
    // window gives none.
    if (auto* window = dynamic_cast<CustomToolWindow*>(get_window(&widget))) pageview = window->custom_tool_pageview();
    if (!pageview) pageview = dynamic_cast<CustomToolPageView*>(&widget);
    if (!pageview) {
        tools_log.info("Execute custom tool %s", name);
        try {
            // Thrown only to be caught at once, so that exception_handler is called with an
            // exception in flight, as in the other overload.
            throw Error("No page view to run the tool for");
        } catch (...) {
            exception_handler(format("Exception during action: %s", name));
        }
        return;
    }
    run_custom_tool(*pageview, name);
}

}  // namespace quenzo::gui
