#pragma once
// Known notebooks and interwiki keys.
//
// The user's list of notebooks lives in "notebooks.list" in the user's
// configuration folder (the first default copy serves while the user has
// none). An interwiki link "key?Page" points into a known notebook, found
// by its interwiki key or its name, or to a web address configured in
// "urls.list".

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/configdict.h"
#include "config/ini.h"
#include "newfs/filepath.h"

namespace quenzo {

class ConfigFile;

// A text that is no interwiki keyword where one is required.
QUENZO_DECLARE_ERROR(InterwikiKeyError, Error, "");
// "notebooks.list" names a location that is neither a URL nor an absolute
// or "~" path. Nothing is written back while the file is in that state.
QUENZO_DECLARE_ERROR(NotebookListError, Error, "The list of notebooks could not be read");

// A name made usable as interwiki key: every character that is not a word
// character, "+", "-" or "." becomes "_", and so does a leading "-" or ".".
// «my notes» gives «my_notes»; an empty name gives an empty key.
std::string create_valid_interwiki_key(std::string_view name);

// A notebook described without opening it. Records are equal when their
// URIs are; a record also equals the text of its URI.
class NotebookInfo {
public:
    // `uri`: a URL other than "file://" is kept as it is; anything else is
    // a file path or file URI (absolute or "~"; std::invalid_argument
    // otherwise). The name defaults to the folder's name. A relative icon
    // path is taken below the notebook folder.
    explicit NotebookInfo(std::string_view uri, std::optional<std::string> name = std::nullopt,
                          std::optional<std::string> icon = std::nullopt, std::optional<double> mtime = std::nullopt,
                          std::optional<std::string> interwiki = std::nullopt);

    // The record of a notebook from its "Notebook" configuration section:
    // "name", "icon", "interwiki" and "mtime" are taken where defined and
    // set, every other key is ignored.
    static NotebookInfo from_section(std::string_view uri, const ConfigDict& section);

    // Re-reads name, interwiki key and icon from the notebook's
    // "notebook.quenzo" when its modification time differs from `mtime`;
    // true when it did. A notebook at a non-file URL has no such file here.
    bool update();

    // A "file://" URI for a local folder, else the URL as given.
    std::string uri;
    // "~/..." below the home folder, else the absolute path; absent for a
    // non-file URL.
    std::optional<std::string> userpath;
    std::optional<std::string> name;
    // The icon as configured, and its "file://" URI once resolved.
    std::optional<std::string> icon_path;
    std::optional<std::string> icon;
    // Of "notebook.quenzo" at the last refresh.
    std::optional<double> mtime;
    std::optional<std::string> interwiki;
    // Whether the notebook is open in this process; absent when nobody
    // tracks it. Never stored.
    std::optional<bool> active;

    // What the list file writes for the location: the user path, else the URI.
    const std::string& location() const { return userpath ? *userpath : uri; }

    bool operator==(const NotebookInfo& other) const { return uri == other.uri; }
    bool operator==(std::string_view other_uri) const { return uri == other_uri; }

private:
    // The local folder of a file URI; absent for other URLs.
    std::optional<FilePath> folder() const;
    // Sets icon_path and resolves `icon` from it.
    void set_icon(std::optional<std::string> icon_path);
};

using NotebookInfoPtr = std::shared_ptr<NotebookInfo>;

// An in-memory file of lines for the INI reader; never changes, so it
// offers nothing to monitor, and it cannot be written.
class VirtualFile : public INIFileSource {
public:
    explicit VirtualFile(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    std::vector<std::string> readlines() const override { return lines_; }
    // A fault: there is nothing to write to (std::logic_error).
    void writelines(const std::vector<std::string>& lines) override;
    std::string description() const override { return "<VirtualFile>"; }

private:
    std::vector<std::string> lines_;
};

// The known notebooks in the user's order, with the default one. Made fresh
// for each use: the constructor reads the file and refreshes every record
// from its notebook's configuration, writing the file back when any record
// changed (a failure there is logged and leaves the list as read).
class NotebookInfoList {
public:
    explicit NotebookInfoList(std::shared_ptr<ConfigFile> file);

    const std::shared_ptr<ConfigFile>& file() const { return file_; }

    // Replaces the records by those of the file; every layout the file has
    // had over time is read. NotebookListError for a location that is no
    // URL nor absolute or "~" path.
    void read();
    void parse(const std::vector<std::string>& lines);
    void parse_old_format(const std::vector<std::string>& lines);
    // Writes the whole file in the current layout; a failure of the disk
    // is noted in bookkeeping_writes() and stops nothing.
    void write();
    // The lines write() writes.
    std::vector<std::string> dump() const;
    // Refreshes every record in order; true when any was refreshed. The
    // file is written when that changed what it would hold.
    bool update();

    // The record for a URI or path ("~" allowed) becomes the default; a
    // location not in the list is added at the front.
    void set_default(std::string_view uri);
    // The default record, or null. The notebook chooser sets it directly.
    NotebookInfoPtr& default_notebook() { return default_; }
    const NotebookInfoPtr& default_notebook() const { return default_; }

    // The first record with exactly that name, else the first whose name
    // matches it in lower case; null when none.
    NotebookInfoPtr get_by_name(std::string_view name) const;
    // The first record whose interwiki key is the key (in lower case, after
    // create_valid_interwiki_key); failing that the first whose name gives
    // the key; null when none. InterwikiKeyError for a text that is no
    // interwiki keyword.
    NotebookInfoPtr get_interwiki(std::string_view key) const;

    // List operations.
    std::vector<NotebookInfoPtr>& records() { return records_; }
    const std::vector<NotebookInfoPtr>& records() const { return records_; }
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const NotebookInfoPtr& operator[](std::size_t i) const { return records_.at(i); }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }
    void append(NotebookInfoPtr info) { records_.push_back(std::move(info)); }
    void insert(std::size_t position, NotebookInfoPtr info);
    // The position of the record with that URI.
    std::optional<std::size_t> index(std::string_view uri) const;

private:
    std::shared_ptr<ConfigFile> file_;
    std::vector<NotebookInfoPtr> records_;
    NotebookInfoPtr default_;
};

// A new list for the user's "notebooks.list".
NotebookInfoList get_notebook_list();

// A text holding a path separator is a location: a URL as it is, else a
// path resolved against `pwd` (without `pwd` it must be absolute or start
// with "~"); the record is made without reading the notebook. Any other
// text is the name of a known notebook. Null when no notebook has the name.
NotebookInfoPtr resolve_notebook(std::string_view text, const std::optional<FilePath>& pwd = std::nullopt);

// The record of a folder that holds "notebook.quenzo", with the name,
// interwiki key and icon read from it; null for any other folder.
NotebookInfoPtr get_notebook_info(const FilePath& folder);

// The URL of an interwiki link "key?page" (std::invalid_argument without
// "?"): into the known notebook with that key or name ("quenzo+", its URI,
// "?" and the page), else from the first "urls.list" that has the key,
// where "{NAME}" stands for the page as written and "{URL}" for the page
// percent-encoded (a template with neither gets the encoded page appended).
// Nullopt for an invalid key or a key nobody configured.
std::optional<std::string> interwiki_link(std::string_view link);

}  // namespace quenzo
