#pragma once
// Outside applications described the way the desktop describes them: a
// ".desktop" file whose "Desktop Entry" section names the program (Exec)
// and when it applies. An entry is at the same time a runnable Application:
// its command comes from Exec with the field codes ("%f", "%U", ...)
// expanded for the arguments, wrapped in a terminal program when the entry
// asks for one.
//
// The file form is kept whole: keys this class does not define and other
// sections are written back after the defined keys, so a desktop file read
// and written again loses nothing.

#include <gdkmm/pixbuf.h>
#include <gtkmm/enums.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "applications/applications.h"

namespace quenzo::gui {

// A terminal is needed to run an entry and none of the known terminal
// programs is installed.
class TerminalLookUpError : public ApplicationLookUpError {
public:
    explicit TerminalLookUpError(const std::string& program);
    const char* class_name() const noexcept override { return "TerminalLookUpError"; }
};

class DesktopEntryDict : public Application {
public:
    enum class Kind { Ascii, Text, Icon, Number, Boolean };
    struct KeyDefinition {
        std::string key;
        Kind kind;
        std::optional<std::string> default_value;  // in file form
    };
    static constexpr const char* SECTION = "Desktop Entry";
    // The key of an entry that has no file.
    static constexpr const char* NO_FILE_KEY = "__anon__";

    DesktopEntryDict();

    // Merges the lines of a desktop file; unparsable lines are logged and
    // skipped, invalid values of defined keys fall back to the default with
    // a warning.
    void parse(const std::vector<std::string>& lines);
    // The file form: the section with the defined keys in definition order,
    // a blank line, then the other sections.
    std::vector<std::string> dump() const;

    // The value of a key of the section (texts already unescaped), or none.
    std::optional<std::string> get(const std::string& key) const;
    bool get_bool(const std::string& key) const;
    // Sets keys of the section. Booleans are given as "true" or "false".
    // A value refused by its kind throws Error ("ASCII string required").
    void update(const std::vector<std::pair<std::string, std::string>>& values);

    virtual std::string key() const { return NO_FILE_KEY; }
    std::string name() const override;
    std::string comment() const;
    bool nodisplay() const { return get_bool("NoDisplay"); }
    bool needsterminal() const { return get_bool("Terminal"); }
    std::optional<std::string> tryexeccmd() const { return get("TryExec"); }
    // Exec split into words, field codes still in it. Hides Application::cmd.
    std::vector<std::string> cmd() const;

    // Type Application, Version 1.0, Name and Exec set; else logs the error.
    virtual bool isvalid() const;
    // The icon at a toolkit icon size, or null.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_pixbuf(Gtk::IconSize size) const;
    // Exec with the field codes expanded. An argument that is an absolute
    // path stands for that file (its path as text, its file URI as URI);
    // any other is a URL text.
    virtual std::vector<std::string> parse_exec(const std::vector<std::string>& args) const;

    bool tryexec() const override;
    void run(const std::vector<std::string>& args = {}, const std::optional<FilePath>& cwd = std::nullopt) const override;
    std::vector<std::string> pipe(const std::vector<std::string>& args = {},
                                  const std::optional<FilePath>& cwd = std::nullopt) const override;
    std::optional<GPid> spawn(const std::vector<std::string>& args = {}, ExitCallback callback = {},
                              const std::optional<FilePath>& cwd = std::nullopt) const override;

protected:
    // The command of a run: the expanded Exec, in a terminal when needed.
    std::vector<std::string> command_for(const std::vector<std::string>& args) const;
    // Words of a command, wrapped in a terminal program when the entry
    // asks for one (TerminalLookUpError when none is installed).
    std::vector<std::string> terminal_command(std::vector<std::string> words) const;
    // For subclasses with keys of their own (appended to the definitions).
    void define(const KeyDefinition& definition);
    // The path of the entry's file ("%k"), empty without one.
    virtual std::string file_path() const { return {}; }
    bool equals(const Application& other) const override;

private:
    const KeyDefinition* definition(const std::string& key) const;
    // The value in stored form, or a refusal as Error.
    std::string check(const KeyDefinition& definition, const std::string& value) const;

    std::vector<KeyDefinition> definitions_;
    std::map<std::string, std::string> values_;
    // Undefined keys of the section and the other sections, as read.
    std::vector<std::pair<std::string, std::string>> other_keys_;
    std::vector<std::pair<std::string, std::vector<std::string>>> other_sections_;
};

// An entry stored in a ".desktop" file: read when made (a missing file gives
// an empty entry), written with write().
class DesktopEntryFile : public DesktopEntryDict {
public:
    explicit DesktopEntryFile(std::string path);
    const std::string& path() const { return path_; }
    // The file's base name without ".desktop".
    std::string key() const override;
    void write() const;

protected:
    std::string file_path() const override { return path_; }

private:
    std::string path_;
};

}  // namespace quenzo::gui
