/*
 * Exports a notebook or a single page through an assistant with three pages: what to export, in
 * which format, and where to. Each page fills its form from the assistant's state and saves it
 * back there, and the last page reads what the earlier ones saved. When the user confirms, the
 * state is read as export choices, from which the exporter and the page selection are built. The
 * export then runs as a notebook operation under a progress dialog while a log context collects
 * its messages. A closing dialog sums up the errors and warnings and offers the log.
 */
#include "gui/mainwindow/exportdialog.h"

#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/radiobutton.h>

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/tmpdir.h"
#include "config/configdict.h"
#include "gui/inputvalue.h"
#include "gui/pageentry.h"
#include "gui/progressdialog.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/operations.h"
#include "notebook/steps.h"
#include "templates/lookup.h"

namespace quenzo::gui {

namespace {

const Logger export_dialog_log("quenzo.gui.exportdialog");

constexpr const char* OTHER_TEMPLATE = "Other...";
constexpr const char* MORE_TEMPLATES_URL = "https://quenzo.org/templates";

// Only what the export itself says belongs in its log.
bool is_export_logger(const std::string& name) {
    // Compares the start of the name, so "quenzo.export.html" counts while this dialog's own
    // "quenzo.gui.exportdialog" does not.
    for (const char* prefix : {"quenzo.export", "quenzo.templates", "quenzo.formats"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// The text of a form or state value: empty for none, the page name or the
// file path of an object.
std::string text_of(const Value& value) { return value.is_null() ? std::string() : value.to_string(); }

// The state keeps texts only, as the state file does; any may be empty.
void setdefault_text(ConfigDict& state, const std::string& key, const std::string& fallback) {
    state.setdefault(key, fallback, {}, true);
}

// The name must be that of a "choice" input. An unknown name or another kind of widget throws
// rather than giving a null.
Gtk::ComboBoxText& combo(InputForm& form, const std::string& name) {
    return dynamic_cast<Gtk::ComboBoxText&>(*form.widgets.at(name));
}

// Chooses between the whole notebook and one page with or without its subpages. The page and
// subpage inputs belong to the single-page option.
class InputPage : public AssistantPage {
public:
    explicit InputPage(ExportDialog& dialog) : AssistantPage(dialog), dialog_(dialog) {
        title = tr("Select the pages to export");
        add_form({{"selection:all", "option", tr("Complete _notebook")},
                  {"selection:page", "option", tr("Single _page")},
                  InputDefinition::spacer(),
                  {"selected_page", "page", tr("Page")},
                  {"selection_recursive", "bool", tr("Include subpages")}},
                 {}, {{"selected_page", "selection:page"}, {"selection_recursive", "selection:page"}});
        if (auto* entry = dynamic_cast<PageEntry*>(form()->widgets.at("selected_page"))) entry->existing_only = true;
        // The page the dialog was opened for goes into the form first; init_uistate() takes its
        // fallback from there.
        if (dialog.page()) form()->set("selected_page", path_value(*dialog.page()));
        form()->set("selection_recursive", true);
    }

    void init_uistate() override {
        ConfigDict& state = uistate();
        setdefault_text(state, "selection", "all");
        state.setdefault("selection_recursive", true);
        setdefault_text(state, "selected_page", text_of(form()->get("selected_page")));
        // Any stored text other than "page" is read as "all", so an unknown value still selects
        // one of the two options.
        form()->set("selection", text_of(state.get("selection")) == "page" ? "page" : "all");
        form()->set("selected_page", state.get("selected_page"));
        form()->set("selection_recursive", state.get("selection_recursive"));
    }

    void save_uistate() override {
        ConfigDict& state = uistate();
        state.set("selection", text_of(form()->get("selection")));
        state.set("selected_page", text_of(form()->get("selected_page")));
        state.set("selection_recursive", form()->get("selection_recursive").truthy());
    }

private:
    ExportDialog& dialog_;
};

// Chooses format, template and the treatment of links under the document root. The inputs depend
// on each other in a chain: a new format refills the templates, and the chosen template decides
// whether the template file can be entered.
class FormatPage : public AssistantPage {
public:
    explicit FormatPage(ExportDialog& dialog) : AssistantPage(dialog) {
        title = tr("Select the export format");
        ValueList formats;
        // The key is what the form gives back and the state stores; only the label is translated.
        for (const auto& [key, label] : export_format_choices()) formats.push_back(ValueList{key, tr(label.c_str())});
        add_form({{"format", "choice", tr("Format"), formats},
                  {"template", "choice", tr("Template"), ValueList{}},
                  {"template_file", "file", std::nullopt},
                  InputDefinition::spacer(),
                  {"document_root:absolute", "option", tr("Link files under document root with full file path")},
                  {"document_root:url", "option", tr("Map document root to URL") + ": "},
                  {"document_root_url", "string", std::nullopt}},
                 {}, {{"document_root_url", "document_root:url"}});
        combo(*form(), "format").signal_changed().connect([this] { fill_templates(); });
        combo(*form(), "template").signal_changed().connect([this] { update_template_file(); });

        more_templates_.set_uri(MORE_TEMPLATES_URL);
        more_templates_.set_label(tr("Get more templates online"));
        more_templates_.set_halign(Gtk::ALIGN_START);
        pack_start(more_templates_, false, false);

        // Without a document root there is nothing to link under or to map, so both options are
        // disabled. init_uistate() also clears a URL left in the state.
        if (!dialog.notebook()->document_root()) {
            form()->widgets.at("document_root:absolute")->set_sensitive(false);
            form()->widgets.at("document_root:url")->set_sensitive(false);
        }
    }

    void init_uistate() override {
        ConfigDict& state = uistate();
        setdefault_text(state, "format", "html");
        setdefault_text(state, "template", "Default");
        setdefault_text(state, "template_file", "");
        setdefault_text(state, "document_root", "absolute");
        setdefault_text(state, "document_root_url", "");
        if (!assistant().notebook()->document_root()) state.set("document_root_url", "");

        // Has to be set before the format below, because setting the format can trigger
        // fill_templates(), which reads it.
        stored_template_ = text_of(state.get("template"));
        const std::string format = export_format_key(text_of(state.get("format")));
        bool known = false;
        for (const auto& choice : export_format_choices()) known = known || choice.first == format;
        // A stored format the choice does not hold is ignored.
        form()->set("format", known ? format : "html");
        // Called directly as well, since a format that is already selected gives no change signal
        // and the template list would stay unfilled.
        fill_templates();
        form()->set("template_file", state.get("template_file"));
        form()->set("document_root", text_of(state.get("document_root")) == "url" ? "url" : "absolute");
        form()->set("document_root_url", state.get("document_root_url"));
    }

    void save_uistate() override {
        ConfigDict& state = uistate();
        state.set("format", text_of(form()->get("format")));
        const std::string name = text_of(form()->get("template"));
        // The label "Other..." is translated, so a fixed value is stored in its place. The choice
        // then survives a change of the interface language.
        state.set("template", name == tr(OTHER_TEMPLATE) ? std::string(TEMPLATE_FILE_CHOICE) : name);
        state.set("template_file", text_of(form()->get("template_file")));
        state.set("document_root", text_of(form()->get("document_root")));
        state.set("document_root_url", text_of(form()->get("document_root_url")));
    }

private:
    // The templates of the chosen format, then "Other...", with the stored
    // template chosen when it is there.
    void fill_templates() {
        Gtk::ComboBoxText& templates = combo(*form(), "template");
        const std::string format = text_of(form()->get("format"));
        // No format is selected yet, so there is no category to list templates for.
        if (format.empty()) return;
        templates.remove_all();
        // The index of the stored template, or 0 when this format does not have it. With the
        // templates Default, Print and Slides, a stored "Print" gives 1, an unknown name gives 0,
        // and a stored file choice gives 3, the place of "Other..." behind them.
        int chosen = 0;
        int index = 0;
        for (const auto& [name, file] : list_templates(export_template_category(format))) {
            templates.append(name);
            if (name == stored_template_) chosen = index;
            ++index;
        }
        templates.append(tr(OTHER_TEMPLATE));
        if (stored_template_ == TEMPLATE_FILE_CHOICE) chosen = index;
        templates.set_active(chosen);
        // The file input must match the new selection even if selecting it gave no signal.
        update_template_file();
    }

    void update_template_file() {
        // A file can only be entered when "Other..." is selected; the named templates bring their
        // own.
        form()->widgets.at("template_file")->set_sensitive(text_of(form()->get("template")) == tr(OTHER_TEMPLATE));
    }

    // Set from the state and not changed by picking a template, so after a change of format the
    // stored template is looked for again, not the one picked last.
    std::string stored_template_ = "Default";
    Gtk::LinkButton more_templates_;
};

// Chooses the output file or folder. Its inputs depend on the selection and format in the state,
// so the earlier pages must have been saved before init_uistate() runs.
class OutputPage : public AssistantPage {
public:
    explicit OutputPage(ExportDialog& dialog) : AssistantPage(dialog), dialog_(dialog) {
        title = tr("Select the output file or folder");
        add_form({{"output:multi_file", "option", tr("Export each page to a separate file")},
                  {"output:single_file", "option", tr("Export all pages to a single file")},
                  InputDefinition::spacer(),
                  {"output_folder", "dir", tr("Output folder")},
                  {"index_page", "string", tr("Index page")},
                  {"output_file", "output-file", tr("Output file")}});
        // Shown as the choices ask for them.
        for (const char* name : {"output:multi_file", "output:single_file", "output_folder", "index_page", "output_file"}) {
            // Keeps a show_all() on the window from revealing inputs that do not fit the current
            // choices.
            form()->widgets.at(name)->set_no_show_all(true);
            form()->widgets.at(name)->hide();
        }
        // One button of the pair is enough to watch, as it toggles both when it is selected and
        // when the other one is.
        dynamic_cast<Gtk::RadioButton&>(*form()->widgets.at("output:single_file"))
            .signal_toggled()
            .connect([this] { update_visibility(); });
    }

    void init_uistate() override {
        ConfigDict& state = uistate();
        setdefault_text(state, "output", "multi_file");
        setdefault_text(state, "output_folder", "");
        setdefault_text(state, "index_page", "");
        setdefault_text(state, "output_file", "");

        // This format always goes to a single file, so both options are disabled and "single_file"
        // is selected whatever the state says.
        const bool mhtml = export_format_key(text_of(state.get("format"))) == "mhtml";
        for (const char* name : {"output:multi_file", "output:single_file"}) {
            form()->widgets.at(name)->set_sensitive(!mhtml);
            form()->widgets.at(name)->show();
        }
        form()->set("output", mhtml || text_of(state.get("output")) == "single_file" ? "single_file" : "multi_file");
        // Setting an option that is already active gives no toggle signal, so the visibility is
        // brought up to date here too. The selection may also have changed on the first page.
        update_visibility();

        // Proposed afresh each time: the page or format may have changed.
        const std::string stored = text_of(state.get("output_file"));
        // Only the folder of the last output file is reused: a stored "/home/me/out/Old.html"
        // gives "/home/me/out". With nothing stored the home folder is used.
        const FilePath folder(stored.empty() ? Glib::get_home_dir() : Glib::path_get_dirname(stored));
        const ExportChoices choices = ExportChoices::from_state(state);
        // The proposed file is named after the selected page, else the page the dialog was opened
        // for, else the notebook.
        const Path page = choices.selected_page ? *choices.selected_page
                          : dialog_.page()      ? *dialog_.page()
                                                : Path(dialog_.notebook()->name());
        const FilePath proposed = proposed_output_file(page, choices.format, folder);
        // Written to the state as well, so that state and form agree before the user has touched
        // the input.
        state.set("output_file", proposed.path());
        form()->set("output_file", proposed.path());
        form()->set("output_folder", state.get("output_folder"));
        form()->set("index_page", state.get("index_page"));
    }

    void save_uistate() override {
        ConfigDict& state = uistate();
        state.set("output_file", text_of(form()->get("output_file")));
        state.set("output_folder", text_of(form()->get("output_folder")));
        state.set("index_page", text_of(form()->get("index_page")));
        state.set("output", text_of(form()->get("output")));
    }

private:
    // One page, or all pages in one file, go to a file; else to a folder.
    void update_visibility() {
        // The selection comes from the state, as another page owns it, while the output option
        // comes from the form, where it may not be saved yet. A single page shows the file input
        // even when "multi_file" is selected.
        const bool to_file = text_of(uistate().get("selection")) == "page" ||
                             text_of(form()->get("output")) == "single_file";
        form()->widgets.at("output_file")->set_visible(to_file);
        for (const char* name : {"output_folder", "index_page"}) {
            form()->widgets.at(name)->set_visible(!to_file);
            form()->widgets.at(name)->set_sensitive(!to_file);
        }
    }

    ExportDialog& dialog_;
};

}  // namespace

// ---- Log context --------------------------------------------------------------

struct ExportLogContext::Impl {
    // The pointer calls this only for a file that was really opened, so there is no null to check.
    struct FileCloser {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file;
    // Declared after the file and thus destroyed before it, so that no record can arrive once the
    // file is closed.
    std::unique_ptr<LogHandlerAttachment> attachment;
};

// Removes the log of an earlier export first. The file is created only when there is something to
// write, so its existence tells that this export logged something. The handler captures this
// object, which must stay in place while attached.
ExportLogContext::ExportLogContext() : impl_(std::make_unique<Impl>()) {
    std::remove(log_path().c_str());
    impl_->attachment = std::make_unique<LogHandlerAttachment>([this](const LogRecord& record) { on_record(record); });
}

ExportLogContext::~ExportLogContext() { close(); }

// One fixed path per process, so the contexts of two exports must not overlap.
std::string ExportLogContext::log_path() { return process_tmpdir() + "/export-log.txt"; }

// Detaches the handler before closing the file, as a record in between would open it again and
// empty it. A second call, as from the destructor, does nothing, and the counts can still be read.
void ExportLogContext::close() {
    impl_->attachment.reset();
    impl_->file.reset();
}

// Keeps export messages from Info upwards. Errors and warnings are also counted, each record in
// one of the two counts only, while Info is just written.
void ExportLogContext::on_record(const LogRecord& record) {
    if (record.level < LogLevel::Info || !is_export_logger(record.logger)) return;
    if (record.level >= LogLevel::Error)
        ++n_error_;
    else if (record.level >= LogLevel::Warning)
        ++n_warning_;
    // Opened at the first record that passes the filter; later ones are appended through the same
    // handle.
    if (!impl_->file) impl_->file.reset(std::fopen(log_path().c_str(), "w"));
    if (!impl_->file) return;  // the counts still tell
    const std::string line = std::string(log_level_name(record.level)) + ": " + record.message + "\n";
    std::fwrite(line.data(), 1, line.size(), impl_->file.get());
    // Flushed after each line, so the messages so far are on disk even if the export stops
    // halfway.
    std::fflush(impl_->file.get());
}

// ---- Done dialog ----------------------------------------------------------------

std::string ExportDoneDialog::summary(int n_error, int n_warning) {
    // The case with both counts comes first, since either single test would also match it. For
    // example, 2 errors and 0 warnings give "2 errors occurred, see log", and an export without
    // either gives an empty text.
    if (n_error && n_warning)
        return format(tr("%i errors and %i warnings occurred, see log"), n_error, n_warning);
    if (n_error) return format(tr("%i errors occurred, see log"), n_error);
    if (n_warning) return format(tr("%i warnings occurred, see log"), n_warning);
    return {};
}

ExportDoneDialog::ExportDoneDialog(Gtk::Widget* parent, const ExportLogContext& log)
    : MessageDialog(parent, tr("Export completed"), summary(log.n_error(), log.n_warning()), tr("Export")),
      log_button_(tr("View _Log"), true) {
    // There is no file when nothing was logged, and then there is nothing to view.
    log_button_.set_sensitive(Glib::file_test(ExportLogContext::log_path(), Glib::FILE_TEST_EXISTS));
    log_button_.signal_clicked().connect([this] {
        LogFileDialog(this, LocalFile(ExportLogContext::log_path())).run();
    });
    add_extra_button(log_button_, true);
}

// ---- The assistant ----------------------------------------------------------------

ExportDialog::ExportDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, std::optional<Path> page)
    : Assistant(parent, tr("Export"),
                {.state_name = "ExportDialog", .help = ":Help:Export", .defaultwindowsize = {400, 325}}),
      page_(std::move(page)) {
    // Set before the pages are made, because the format page asks for the notebook's document root
    // in its constructor.
    notebook_ = std::move(notebook);
    append_page(std::make_unique<InputPage>(*this));
    append_page(std::make_unique<FormatPage>(*this));
    append_page(std::make_unique<OutputPage>(*this));
}

PageSelectionPtr ExportDialog::get_selection() { return export_selection(notebook_, choices()); }

// Gives the output path and an exporter for it, or neither when the user declines to overwrite. A
// missing path is an exception instead, so the caller can tell the two apart.
std::pair<std::optional<FilePath>, std::shared_ptr<Exporter>> ExportDialog::get_exporter() {
    // The route decides from the choices whether the output is a folder or a file, and so which of
    // the two questions can come up.
    const ExportRoute route = route_export(choices());
    std::optional<FilePath> output = route.to_folder() ? get_folder() : get_file();
    if (!output) return {std::nullopt, nullptr};
    return {output, build_exporter(route, *output)};
}

std::optional<FilePath> ExportDialog::get_folder() {
    const std::string path = choices().output_folder;
    if (path.empty()) throw Error(tr("Please select an output folder"));
    LocalFolder folder(path);
    // A folder that is new or empty is accepted without a question; only existing content can be
    // overwritten.
    if (folder.exists() && !folder.list_names(true).empty()) {
        if (!QuestionDialog(this, format(tr("Folder exists: %s"), folder.path()),
                            tr("Folder already exists and has content, exporting to this folder may overwrite "
                               "existing files. Do you want to continue?"),
                            tr("Export"))
                 .run())
            return std::nullopt;
    }
    return FilePath(folder.path());
}

// Like get_folder(), but any existing file leads to the question, whatever its size.
std::optional<FilePath> ExportDialog::get_file() {
    const std::string path = choices().output_file;
    if (path.empty()) throw Error(tr("Please select an output file"));
    LocalFile file(path);
    if (file.exists() &&
        !QuestionDialog(this, tr("File exists"), tr("This file already exists.\nDo you want to overwrite it?"),
                        tr("Export"))
             .run())
        return std::nullopt;
    return FilePath(file.path());
}

// Runs the export and returns true only when it has finished. The output is settled first, so a
// refusal costs nothing and leaves no log behind.
bool ExportDialog::do_response_ok() {
    auto [output, exporter] = get_exporter();
    if (!exporter) {
        export_dialog_log.debug("Cancelled - selection");
        return false;
    }
    PageSelectionPtr selection = get_selection();

    // Attached before the operation starts, so that messages of all its steps are caught.
    ExportLogContext log;
    // Turns the exporter's item sequence into steps of the operation, each giving the item's text
    // as progress.
    auto op = std::make_shared<NotebookOperation>(
        *notebook_, tr("Exporting notebook"),
        steps_from(exporter->export_iter(selection), [](const ExportItem& item) { return StepProgress(to_string(item)); }));
    ProgressDialog progress(this, op);
    progress.run();
    // Closed before the outcome is looked at, so later messages do not add to the counts that the
    // closing dialog shows.
    log.close();
    // A failure is passed on before the check for a cancel, so that it is reported and not taken
    // for a decision of the user.
    if (op->exception()) std::rethrow_exception(op->exception());
    if (progress.cancelled()) return false;

    ExportDoneDialog(this, log).run();
    // The result is the output path and is set only after a completed export.
    result = output->path();
    return true;
}

}  // namespace quenzo::gui
