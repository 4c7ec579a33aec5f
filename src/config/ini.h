#pragma once
// INIConfigFile: a SectionedConfigDict tied to one text file of this syntax:
//
//   # a comment (only "#" as the first character of a line)
//   [Section]
//   key=value
//
// Section names and keys are trimmed, values are left-trimmed, a key ends
// at the first "=". A repeated section continues the first one. Values stay
// texts until a definition converts them; keys nobody defines survive a
// read and a write unchanged. Sections and keys whose names begin with "_"
// are private: readable in memory, never written.
//
// Nothing is written until the owner calls write(). With monitoring on, a
// "changed" of the file object reloads the dictionary (merging: a key
// removed from the file keeps its value in memory). A file the program
// keeps for itself (window state, preferences) is given a BookkeepingWrites:
// a write that fails is noted there and stops nothing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configdict.h"
#include "newfs/base.h"
#include "newfs/monitor.h"
#include "signals/signals.h"

namespace quenzo {

class BookkeepingWrites;

// What an INIConfigFile reads and writes: a File of the file-system layer
// (through FileINISource) or a ConfigFile of the configuration manager.
class INIFileSource {
public:
    virtual ~INIFileSource() = default;
    // The file's lines; FileNotFoundError when there is none.
    virtual std::vector<std::string> readlines() const = 0;
    // Replaces the content with the lines.
    virtual void writelines(const std::vector<std::string>& lines) = 0;
    // How the file shows in log messages.
    virtual std::string description() const = 0;
    // For monitoring: the emitter of a "changed" signal when the content
    // may have changed, or null when the source cannot be monitored.
    virtual SignalEmitter* change_emitter() { return nullptr; }
    // Whether a "changed" really means new content on disk.
    virtual bool check_has_changed_on_disk() const { return true; }
};

// A plain file of the file-system layer as source. Monitoring watches the
// file on disk; a change counts when the file's modification time differs
// from that of this source's own last read or write.
class FileINISource : public INIFileSource {
public:
    explicit FileINISource(FilePtr file);
    ~FileINISource() override;
    std::vector<std::string> readlines() const override;
    void writelines(const std::vector<std::string>& lines) override;
    std::string description() const override { return file_->path(); }
    SignalEmitter* change_emitter() override;
    bool check_has_changed_on_disk() const override;
    const FilePtr& file() const { return file_; }

private:
    void remember_mtime() const;
    FilePtr file_;
    mutable std::optional<double> seen_mtime_;
    std::unique_ptr<FSObjectMonitor> monitor_;
};

class INIConfigFile : public SectionedConfigDict {
public:
    // Reads the file: a missing file gives an empty dictionary, any other
    // read failure reaches the caller.
    explicit INIConfigFile(std::shared_ptr<INIFileSource> file, bool monitor = false);
    explicit INIConfigFile(FilePtr file, bool monitor = false)
        : INIConfigFile(std::make_shared<FileINISource>(std::move(file)), monitor) {}
    ~INIConfigFile() override;

    const std::shared_ptr<INIFileSource>& file() const { return file_; }

    // Merges the file into the dictionary. A fault (std::logic_error "dict
    // has unsaved changes") while the dictionary is modified.
    void read();
    // Merges the sections and values of a text (or its lines).
    void parse(std::string_view text);
    void parse(const std::vector<std::string>& lines);
    // The lines that represent the dictionary, each ending in "\n".
    std::vector<std::string> dump() const;
    // Writes dump() to the file and clears the modified flag. With a
    // record (set_bookkeeping), a write that fails on the file system is
    // noted there and gives false, and the flag stays for the next write.
    bool write();
    // The record of a file the program keeps for itself, at `path`; `what`
    // tells what it keeps, to stand in a sentence ("the preferences").
    void set_bookkeeping(BookkeepingWrites& record, std::string path, std::string what);

    // The reload of a monitored file.
    virtual void on_file_changed();

protected:
    // Connected to the file object's "changed"; mute it while this object
    // writes its own file.
    SignalHandler& file_changed_handler() { return file_changed_handler_; }

private:
    std::shared_ptr<INIFileSource> file_;
    SignalHandler file_changed_handler_;
    BookkeepingWrites* bookkeeping_ = nullptr;
    std::string bookkeeping_path_;
    std::string bookkeeping_what_;
};

}  // namespace quenzo
