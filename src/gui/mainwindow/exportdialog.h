#pragma once
// The export assistant: which pages, in which format and template, and
// where to; then the export runs as a notebook operation under a progress
// dialog while its warnings and errors are gathered in "export-log.txt" in
// the process's temporary folder, and a last message says how it went.
//
// The choices live in the "ExportDialog" section of the notebook's state,
// but only those of runs confirmed with OK. A refused overwrite question, a
// failed or a cancelled export keep the dialog open with its choices.

#include <gtkmm/linkbutton.h>

#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "gui/assistant.h"
#include "gui/mainwindow/exportroute.h"
#include "gui/messagedialogs.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

// Gathers the records of an export in a log file: opened (and replaced)
// only by the first record, so an export that logs nothing leaves no file.
class ExportLogContext {
public:
    // Removes the log file of the last export and starts listening.
    ExportLogContext();
    ~ExportLogContext();
    ExportLogContext(const ExportLogContext&) = delete;
    ExportLogContext& operator=(const ExportLogContext&) = delete;

    // "export-log.txt" in the process's temporary folder.
    static std::string log_path();

    // Stops listening and closes the file.
    void close();

    int n_error() const { return n_error_; }
    int n_warning() const { return n_warning_; }

private:
    void on_record(const LogRecord& record);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int n_error_ = 0;
    int n_warning_ = 0;
};

// "Export completed", with the counts of errors and warnings, and "View
// _Log" while the log file exists.
class ExportDoneDialog : public MessageDialog {
public:
    ExportDoneDialog(Gtk::Widget* parent, const ExportLogContext& log);
    Gtk::Button& log_button() { return log_button_; }

    // The secondary text for the counts; empty when both are zero.
    static std::string summary(int n_error, int n_warning);

private:
    Gtk::Button log_button_;
};

class ExportDialog : public Assistant {
public:
    // `page`: the page the page entry starts with.
    ExportDialog(Gtk::Widget* parent, std::shared_ptr<Notebook> notebook, std::optional<Path> page = std::nullopt);

    const std::optional<Path>& page() const { return page_; }
    ExportChoices choices() { return ExportChoices::from_state(uistate()); }

    // The pages to export.
    PageSelectionPtr get_selection();
    // The output and its exporter; both null when the user refused to
    // overwrite.
    std::pair<std::optional<FilePath>, std::shared_ptr<Exporter>> get_exporter();
    // The output, asking before existing content is overwritten; nullopt
    // when refused. Error when not set.
    std::optional<FilePath> get_folder();
    std::optional<FilePath> get_file();

protected:
    bool do_response_ok() override;

private:
    std::optional<Path> page_;
};

}  // namespace quenzo::gui
