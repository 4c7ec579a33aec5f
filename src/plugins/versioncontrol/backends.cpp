/*
 * Builds the command lines that keep a notebook under Bazaar or Breezy, Fossil, Git or Mercurial,
 * and reads the logs of these tools back into version records. A backend method joins word lists,
 * as a rule command, options, revisions, then "--" and paths, and hands them to run() for the
 * effect or to pipe() for the output. build_revision_arguments() puts the chosen versions into the
 * tool's own form, and args_with_hooks_off() adds the words needed while the repository's hooks
 * are kept off. Setting up a repository follows one order: init, ignore rule, add. Each log reader
 * expects the format that its backend's log() asks for.
 */
#include "plugins/versioncontrol/backends.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "parse/parsetree.h"

namespace quenzo {

namespace {

const Logger backends_log("quenzo.plugins.versioncontrol");

// Paths go after "--", so that a notebook folder named like an option
// ("-x", "--output=f") reaches the tool as a path; options come before.
std::vector<std::string> path_words(const FSObjectPtr& path) {
    // A null path gives no words, not even "--", so the tool falls back to its own default, for
    // most commands the whole tree.
    if (!path) return {};
    return {"--", path->path()};
}

// Also carries patterns and user names, which could begin with a dash just as a path can.
std::vector<std::string> paths_after_options(std::initializer_list<std::string> paths) {
    std::vector<std::string> words{"--"};
    words.insert(words.end(), paths.begin(), paths.end());
    return words;
}

std::vector<std::string> message_words(const std::string& message) {
    // An empty message drops "-m" altogether instead of passing an empty argument after it.
    if (message.empty()) return {};
    return {"-m", message};
}

std::vector<std::string> concat(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Reads a revision as a decimal number after stripping blanks: " 12\n" gives 12, while "", "12a",
// "1.2" and a number too big for long long throw VCSRevisionError.
long long whole_number(const std::string& revision) {
    const std::string text = strip(revision);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    const long long number = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    // The test for empty text has to come first: strtoll was not called then and end is still
    // null.
    if (text.empty() || errno != 0 || *end != '\0')
        throw VCSRevisionError(format("Not a revision number: %s", revision));
    return number;
}

// Bazaar and Mercurial number their versions.
std::vector<std::string> numbered_revision_arguments(const Versions& versions) {
    // Takes the versions in either order and sorts the ends as numbers: {"7", "3"} becomes "-r
    // 3..7". Of more than two versions just the first and the last count, and the range covers
    // what lies between. No versions means no "-r" at all.
    if (versions.empty()) return {};
    if (versions.size() == 1) return {"-r", std::to_string(whole_number(versions.front()))};
    long long first = whole_number(versions.front());
    long long last = whole_number(versions.back());
    if (first > last) std::swap(first, last);
    return {"-r", std::to_string(first) + ".." + std::to_string(last)};
}

// `args` with `words` put after its first word, the tool's command.
std::vector<std::string> after_command(std::vector<std::string> args, const std::vector<std::string>& words) {
    // Example: {"diff", "--", "a"} with {"--internal"} becomes {"diff", "--internal", "--", "a"}.
    // Appending instead would put the option behind "--", where it would be read as a path.
    if (args.empty()) return words;
    args.insert(args.begin() + 1, words.begin(), words.end());
    return args;
}

// The two flags say in which form the name counts as present; with both set, either a folder or a
// file will do.
bool folder_holds(const LocalFolder& root, const char* name, bool file, bool folder) {
    return (folder && root.folder(name)->exists()) || (file && root.file(name)->exists());
}

// Python's re.split with one capturing group: the pieces between matches
// with the captured labels between them.
std::vector<std::string> split_keeping_labels(const Regex& separator, std::string_view text) {
    // Pieces sit at even indexes and labels at odd ones. Text without a match comes back as a
    // single piece, so a caller must check the size before it reads index 1.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (const RegexMatch& match : separator.find_all(text)) {
        parts.emplace_back(text.substr(from, match.start() - from));
        parts.emplace_back(match.str(1));
        from = match.end();
    }
    parts.emplace_back(text.substr(from));
    return parts;
}

}  // namespace

// Turns the order of the entries around but keeps the lines inside each: "----", "revno: 2",
// "----", "revno: 1" becomes "----", "revno: 1", "----", "revno: 2". This way
// bzr_log_to_revision_list() can read the result like a forward log.
std::vector<std::string> reverse_bzr_log_entries(const std::vector<std::string>& lines) {
    std::vector<std::vector<std::string>> entries;
    for (const std::string& line : lines) {
        // Lines ahead of the first separator open an entry of their own, so that entries.back()
        // exists for the first line whatever it is.
        if (line.starts_with("----") || entries.empty()) entries.emplace_back();
        entries.back().push_back(line);
    }
    std::vector<std::string> reversed;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        reversed.insert(reversed.end(), entry->begin(), entry->end());
    return reversed;
}

// ---------------------------------------------------------------- log readers

VersionRecords bzr_log_to_revision_list(const std::vector<std::string>& lines) {
    // Keeps the order of the lines, so the caller's log decides whether the oldest version comes
    // first. A record is stored when the next separator shows that it is complete, and one without
    // a revision number is dropped.
    VersionRecords versions;
    VersionRecord record;
    bool reading_message = false;
    for (const std::string& line : lines) {
        if (line.starts_with("----")) {
            if (!record.revision.empty()) versions.push_back(record);
            record = VersionRecord{};
        } else if (line.starts_with("revno: ")) {
            const std::string revno = strip(line.substr(7));
            // The number may be followed by a remark: "12 [merge]" gives "12". Without a blank,
            // find() returns npos and the whole text is taken.
            record.revision = revno.substr(0, revno.find(' '));
        } else if (line.starts_with("committer: ")) {
            record.author = strip(line.substr(11));
        } else if (line.starts_with("timestamp: ")) {
            record.date = strip(line.substr(11));
        } else if (line.starts_with("message:")) {
            record.message.clear();
            reading_message = true;
        } else if (reading_message && line.starts_with("  ")) {
            // Bazaar indents message lines by two blanks. That indent also keeps a message line
            // such as "revno: 5" from being taken for a header, since the header tests look at the
            // start of the line.
            record.message += line.substr(2);
        }
    }
    // No separator follows the last entry, so it is stored here.
    if (!record.revision.empty()) versions.push_back(record);
    return versions;
}

// Reads the log from the newest commit down and returns the records oldest first. The record stays
// unset until the first "commit " line, and whatever comes before that is skipped.
VersionRecords git_log_to_revision_list(const std::vector<std::string>& lines) {
    VersionRecords versions;
    std::optional<VersionRecord> record;
    bool reading_message = false;
    // Cuts at the first colon only, so the colons in the time of day stay part of the date.
    auto after_colon = [](const std::string& line) { return strip(line.substr(line.find(':') + 1)); };
    for (const std::string& line : lines) {
        if (line.starts_with("commit ")) {
            if (record && !record->revision.empty()) versions.push_back(*record);
            record = VersionRecord{};
            record->revision = strip(line.substr(7));
            // The lines between "commit " and "Date: " are headers, so message reading stays off
            // until the date has been seen.
            reading_message = false;
        } else if (!record) {
            continue;
        } else if (line.starts_with("Author: ")) {
            record->author = after_colon(line);
        } else if (line.starts_with("Date: ")) {
            record->date = after_colon(line);
            record->message.clear();
            reading_message = true;
        } else if (reading_message && line.starts_with(" ")) {
            // Git indents the message by four blanks, which also keeps a message line starting
            // with "commit " from opening a new record. A blank message line, four blanks and a
            // line end, adds just the line end; a line of four characters or fewer adds nothing.
            record->message += line.size() > 4 ? line.substr(4) : std::string();
        }
    }
    if (record && !record->revision.empty()) versions.push_back(*record);
    // The other end of the order that git log prints: after this the oldest commit is at the
    // front.
    std::reverse(versions.begin(), versions.end());
    return versions;
}

// Joins the lines to one XML document and makes a record of each child of its "log" element. A
// missing date, author or message leaves that field empty, and other child elements are ignored.
VersionRecords hg_log_to_revision_list(const std::vector<std::string>& lines) {
    ParseTree tree;
    tree.fromstring(join(lines, ""));
    const Element* root = tree.root();
    // Anything but a "log" document is reported as an error, so that unreadable output is not
    // mistaken for a history without versions.
    if (!root || root->tag != "log") throw VCSLogError("Could not parse log");
    VersionRecords versions;
    for (const Element& entry : root->children) {
        VersionRecord record;
        record.revision = entry.get("revision");
        for (const Element& child : entry.children) {
            if (child.tag == "date")
                record.date = child.text;
            else if (child.tag == "author")
                record.author = child.text;
            else if (child.tag == "msg")
                record.message = child.text;
        }
        versions.push_back(std::move(record));
    }
    return versions;
}

// Takes both of Fossil's listings: the timeline gives a time under a day heading, a file's history
// gives the day in the entry itself. Lines that match neither pattern are passed over.
VersionRecords fossil_log_to_revision_list(const std::vector<std::string>& lines) {
    static const Regex day_heading(R"(===\s*([0-9]+-[0-9]+-[0-9]+)\s*===)");
    // The groups are time or day, revision, marks between asterisks, message and details. The
    // message group is greedy, so the last parenthesis opens the details: "12:30:05 [a1b2]
    // *CURRENT* Fix (again) (user: ann tags: trunk)" gives the message "Fix (again) " and the
    // details "user: ann tags: trunk".
    static const Regex entry(R"(([0-9:-]+)\s*\[([0-9a-fA-F]+)\]\s*(\*\S+\* *)*(.*)\((.*)\))");
    static const Regex time_of_day("^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]");
    static const Regex label(R"((?:,\s*)?(\S+:))");
    VersionRecords versions;
    std::string current_date;
    for (const std::string& raw : lines) {
        const std::string line = rstrip(raw, "\n");
        if (auto heading = day_heading.search(line)) {
            current_date = std::string(heading->str(1));
        } else if (auto match = entry.search(line)) {
            VersionRecord record;
            record.revision = std::string(match->str(2));
            record.message = std::string(match->str(4));
            const std::string when(match->str(1));
            // A bare time gets the day of the heading last seen put before it; an entry that
            // starts with a day is used as it stands.
            record.date = time_of_day.contains(when) ? current_date + " " + when : when;
            // "user: ann tags: trunk" splits into "", "user:", " ann ", "tags:", " trunk". The
            // author is therefore part 2, provided that part 1 is the user label; otherwise the
            // author stays empty.
            const auto parts = split_keeping_labels(label, match->str(5));
            if (parts.size() > 2 && parts[1] == "user:") record.author = strip(parts[2]);
            versions.push_back(std::move(record));
        }
    }
    return versions;
}

// ---------------------------------------------------------------- Bazaar

BZRApplicationBackend::BZRApplicationBackend(std::shared_ptr<LocalFolder> root,
                                             std::shared_ptr<LocalFolder> notebook_dir)
    : VCSApplicationBase(build_bin_application_instance(), std::move(root), std::move(notebook_dir)) {}

// Prefers bzr and turns to brz, the command of Breezy, when bzr cannot be run. With neither at
// hand the bzr object is returned, so the backend still has an application to name.
Application BZRApplicationBackend::build_bin_application_instance() {
    Application bzr(std::vector<std::string>{"bzr"});
    if (bzr.tryexec()) return bzr;
    Application brz(std::vector<std::string>{"brz"});
    return brz.tryexec() ? brz : bzr;
}

std::vector<std::string> BZRApplicationBackend::build_revision_arguments(const Versions& versions) {
    return numbered_revision_arguments(versions);
}

// Without a path the notebook folder is named explicitly, since it need not be the root of the
// repository.
void BZRApplicationBackend::add(const FSObjectPtr& path) {
    run(concat({"add"}, paths_after_options({path ? path->path() : notebook_dir()->path()})));
}

std::vector<std::string> BZRApplicationBackend::annotate(const FSObjectPtr& file, const Versions& version) {
    return pipe(concat(concat({"annotate"}, build_revision_arguments(version)), path_words(file)));
}

std::vector<std::string> BZRApplicationBackend::cat(const FSObjectPtr& file, const Versions& version) {
    return pipe(concat(concat({"cat"}, build_revision_arguments(version)), path_words(file)));
}

void BZRApplicationBackend::commit(const FSObjectPtr& file, const std::string& message) {
    run(concat(concat({"commit"}, message_words(message)), path_words(file)));
}

std::vector<std::string> BZRApplicationBackend::diff(const Versions& versions, const FSObjectPtr& file) {
    return pipe(concat(concat({"diff"}, build_revision_arguments(versions)), path_words(file)));
}

void BZRApplicationBackend::ignore(const std::string& pattern) {
    run(concat({"ignore"}, paths_after_options({pattern})));
}

void BZRApplicationBackend::init() { run({"init"}); }

// The order matters: the ignore rule has to stand before the add, or the .quenzo folder would be
// versioned too. An identity is set only when the user has none, because Bazaar needs one to
// commit.
void BZRApplicationBackend::init_repo() {
    init();
    if (!test_whoami()) whoami("quenzo");
    ignore("**/.quenzo/");
    run({"add", "--", "."});
}

bool BZRApplicationBackend::repo_exists() { return folder_holds(*root(), ".bzr", false, true); }

// Any line of status output counts as a change, files not yet added included.
bool BZRApplicationBackend::is_modified() { return has_output(status()); }

std::vector<std::string> BZRApplicationBackend::status() { return pipe({"status"}); }

bool BZRApplicationBackend::has_unresolved_conflicts() { return has_output(pipe({"conflicts"})); }

std::vector<std::string> BZRApplicationBackend::log(const FSObjectPtr& file) {
    // Forward order puts the oldest entry first, the same order that the turned-around log of a
    // single file has.
    if (!file) return pipe({"log", "--forward"});
    // Breezy prints nothing for "log --forward FILE" when the file came
    // after the first revision: the file's log is read newest first and
    // its entries turned around.
    return reverse_bzr_log_entries(pipe(concat({"log"}, path_words(file))));
}

// Bazaar moves a file only into a versioned folder, so the new parent is added first. Without
// "--no-recurse" that step would also add everything else lying in the folder.
void BZRApplicationBackend::move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) {
    run(concat({"add", "--no-recurse"}, paths_after_options({newpath->parent()->path()})));
    run(concat({"mv"}, paths_after_options({oldpath->path(), newpath->path()})));
}

void BZRApplicationBackend::remove(const FSObjectPtr& path) { run(concat({"rm"}, path_words(path))); }

// Without a version the last committed state is restored; without a file the whole tree is.
void BZRApplicationBackend::revert(const FSObjectPtr& file, const Versions& version) {
    run(concat(concat({"revert"}, build_revision_arguments(version)), path_words(file)));
}

std::vector<std::string> BZRApplicationBackend::whoami(const std::string& user) {
    return pipe(concat({"whoami"}, paths_after_options({user})));
}

// These are global options that override the configuration for this one call, so they go before
// the command: no post-commit hook, no signatures.
std::vector<std::string> BZRApplicationBackend::args_with_hooks_off(std::vector<std::string> args) const {
    return concat({"-Opost_commit=", "-Ocreate_signatures=never"}, args);
}

// The outcome of the command is the answer. Any Error reads as "no identity", also one raised
// because the tool could not be run.
bool BZRApplicationBackend::test_whoami() {
    try {
        run({"whoami"});
        return true;
    } catch (const Error&) {
        return false;  // no identity yet: not worth a report
    }
}

// ---------------------------------------------------------------- Fossil

FOSSILApplicationBackend::FOSSILApplicationBackend(std::shared_ptr<LocalFolder> root,
                                                   std::shared_ptr<LocalFolder> notebook_dir)
    : VCSApplicationBase(build_bin_application_instance(), std::move(root), std::move(notebook_dir)) {}

Application FOSSILApplicationBackend::build_bin_application_instance() {
    return Application(std::vector<std::string>{"fossil"});
}

// Revisions here are hashes or names that cannot be sorted as numbers, so the result depends on
// the caller's order: {"c3", "b2", "a1"} gives "-r a1 --to c3", and the middle one is not passed.
std::vector<std::string> FOSSILApplicationBackend::build_revision_arguments(const Versions& versions) {
    if (versions.empty()) return {};
    if (versions.size() == 1) return {"-r", versions.front()};
    // Versions come newest first; the changes read from the older on.
    return {"-r", versions.back(), "--to", versions.front()};
}

// Fossil takes options after the command word, and some belong to one command only. {"commit",
// "-m", "x"} becomes {"commit", "--no-th-hook", "--no-verify", "--nosign", "--nosync", "-m", "x"}.
// For diff, "--internal" selects the built-in comparison over a configured external program.
std::vector<std::string> FOSSILApplicationBackend::args_with_hooks_off(std::vector<std::string> args) const {
    std::vector<std::string> words{"--no-th-hook"};
    if (!args.empty() && args.front() == "commit") words = concat(words, {"--no-verify", "--nosign", "--nosync"});
    if (!args.empty() && args.front() == "diff") words.push_back("--internal");
    return after_command(std::move(args), words);
}

std::shared_ptr<LocalFile> FOSSILApplicationBackend::repository_file() const {
    return std::make_shared<LocalFile>(root()->get_childpath("notebook.fossil"));
}

// A single path is just added, while the call without one uses addremove, which also records files
// that have vanished from the disk.
void FOSSILApplicationBackend::add(const FSObjectPtr& path) {
    if (path) {
        run(concat({"add"}, path_words(path)));
        return;
    }
    if (notebook_dir()->path() != root()->path())
        backends_log.warning(
            "\"Fossil addremove\" does not support path argument, so files outside of notebook may be added "
            "to the repository!");
    run({"addremove"});
}

std::vector<std::string> FOSSILApplicationBackend::annotate(const FSObjectPtr& file, const Versions&) {
    // The tool annotates the checked-out version only.
    return pipe(concat({"annotate"}, path_words(file)));
}

std::vector<std::string> FOSSILApplicationBackend::cat(const FSObjectPtr& file, const Versions& version) {
    return pipe(concat(concat({"cat"}, build_revision_arguments(version)), path_words(file)));
}

// "--no-warnings" keeps Fossil from stopping to ask about the contents of a file, a question
// nobody could answer here.
void FOSSILApplicationBackend::commit(const FSObjectPtr& file, const std::string& message) {
    run(concat(concat(concat({"commit"}, message_words(message)), {"--no-warnings"}), path_words(file)));
}

std::vector<std::string> FOSSILApplicationBackend::diff(const Versions& versions, const FSObjectPtr& file) {
    return pipe(concat(concat({"diff"}, build_revision_arguments(versions)), path_words(file)));
}

// The setting holds a single comma-separated list and each call replaces it, so all patterns have
// to be given together, as init_repo() does.
void FOSSILApplicationBackend::ignore(const std::string& pattern) {
    run(concat({"settings"}, paths_after_options({"ignore-glob", pattern})));
}

// Creates the repository database first and then opens it; only opening makes the folder a
// checkout in which the other commands work.
void FOSSILApplicationBackend::init() {
    const auto file = repository_file();
    run(concat({"init"}, path_words(file)));
    checkout(*file);
}

// "--keep" leaves the files already in the folder as they are instead of writing the repository's
// versions over them.
void FOSSILApplicationBackend::checkout(const FilePath& file) {
    run(concat({"open", "--keep"}, paths_after_options({file.path()})));
}

void FOSSILApplicationBackend::init_repo() {
    init();
    // The repository database lies inside the tree it records, so it has to be ignored before the
    // add that follows, or it would be added to itself.
    ignore("\\.quenzo*/*,notebook.fossil");
    run({"add", "--", "."});
}

// Either file will do: the database of an open checkout, or the repository that init() puts into
// the root.
bool FOSSILApplicationBackend::repo_exists() {
    return folder_holds(*root(), ".fslckout", true, false) || folder_holds(*root(), "notebook.fossil", true, false);
}

bool FOSSILApplicationBackend::is_modified() { return has_output(status()); }

std::vector<std::string> FOSSILApplicationBackend::status() { return pipe({"changes"}); }

bool FOSSILApplicationBackend::has_unresolved_conflicts() { return has_output(pipe({"changes", "--conflict"})); }

// Both listings are capped at 1000. The timeline is restricted to check-ins, because it would
// otherwise mix in other kinds of events.
std::vector<std::string> FOSSILApplicationBackend::log(const FSObjectPtr& file) {
    if (file) return pipe(concat({"finfo", "--limit", "1000"}, path_words(file)));
    return pipe({"timeline", "--type", "ci", "--limit", "1000"});
}

void FOSSILApplicationBackend::move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) {
    run(concat({"mv"}, paths_after_options({oldpath->path(), newpath->path()})));
}

void FOSSILApplicationBackend::remove(const FSObjectPtr& path) { run(concat({"rm"}, path_words(path))); }

void FOSSILApplicationBackend::revert(const FSObjectPtr& file, const Versions& version) {
    run(concat(concat({"revert"}, build_revision_arguments(version)), path_words(file)));
}

// ---------------------------------------------------------------- Git

GITApplicationBackend::GITApplicationBackend(std::shared_ptr<LocalFolder> root,
                                             std::shared_ptr<LocalFolder> notebook_dir)
    : VCSApplicationBase(build_bin_application_instance(), std::move(root), std::move(notebook_dir)) {}

Application GITApplicationBackend::build_bin_application_instance() {
    return Application(std::vector<std::string>{"git"});
}

// Keeps the ends of a longer selection: {"c", "b", "a"} becomes {"c", "a"}. Up to two versions
// pass unchanged and in the caller's order.
std::vector<std::string> GITApplicationBackend::build_revision_arguments(const Versions& versions) {
    if (versions.size() > 2) return {versions.front(), versions.back()};
    return versions;
}

// Two versions turn into a range from old to new: {"c", "a"} gives "a..c". With none the list
// stays empty, and git diff then compares the working files with the index.
std::vector<std::string> GITApplicationBackend::build_diff_revision_arguments(const Versions& versions) {
    const auto revisions = build_revision_arguments(versions);
    // Versions come newest first. One version alone is compared with the
    // working files, as the versions dialog tells the user; its parent
    // would add the changes that version made itself.
    if (revisions.size() == 2) return {revisions[1] + ".." + revisions[0]};
    return revisions;
}

// Git accepts "-c" only before the command, so args go last. The settings hold for this one call
// and outrank the configuration files. A repository filter named "tidy" adds "filter.tidy.clean=",
// the same for smudge and process, and "filter.tidy.required=false".
std::vector<std::string> GITApplicationBackend::args_with_hooks_off(std::vector<std::string> args) const {
    std::vector<std::string> words{"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false",
                                   "-c", "commit.gpgSign=false",     "-c", "log.showSignature=false",
                                   "-c", "diff.ignoreSubmodules=all"};
    // An empty command turns a filter off; "required" would then fail.
    for (const std::string& driver : repository_filter_drivers())
        for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"})
            words = concat(words, {"-c", "filter." + driver + setting});
    return concat(words, args);
}

// Calls the application directly with plain arguments, because args_with_hooks_off() needs this
// list before it can build its own.
std::vector<std::string> GITApplicationBackend::repository_filter_drivers() const {
    // Reading the configuration runs nothing. The user's own filters (of
    // the global and system files) stay on: a file stored through one must
    // not go in raw.
    const std::vector<std::string> lines = application().pipe(
        {"config", "--show-scope", "--name-only", "--get-regexp", "^filter\\."}, FilePath(*root()));
    std::vector<std::string> drivers;
    for (const std::string& line : lines) {
        // A line holds the scope, a tab and the key, as in "local", tab, "filter.tidy.clean". Keys
        // of other scopes than the repository and its worktree are skipped.
        const auto fields = split(strip(line), "\t");
        if (fields.size() != 2 || (fields[0] != "local" && fields[0] != "worktree")) continue;
        const std::string& key = fields[1];
        const std::size_t last_dot = key.rfind('.');
        // "filter." takes seven characters, so the name starts at index 7. In "filter.tidy.clean"
        // the last dot is at 11, which gives four characters, "tidy". Searching from the end keeps
        // dots within a name: "filter.a.b.clean" gives "a.b". A key with no name between the dots
        // is skipped.
        if (last_dot == std::string::npos || last_dot <= 7) continue;
        std::string driver = key.substr(7, last_dot - 7);
        // A driver usually has several keys, one per setting, but is wanted once.
        if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) drivers.push_back(std::move(driver));
    }
    return drivers;
}

// Gives the path relative to the root with forward slashes, the form Git needs in "revision:path";
// the root itself becomes ".".
std::string GITApplicationBackend::path_arg(const FilePath& path) const {
    return path.path() == root()->path() ? std::string(".") : replace_all(path.relpath(*root()), "\\", "/");
}

void GITApplicationBackend::add(const FSObjectPtr& path) {
    run(concat({"add"}, paths_after_options({path ? path_arg(*path) : notebook_dir()->path()})));
}

// The file must not be null. "-s" leaves author and time out of the lines, and "--no-textconv"
// keeps a configured conversion program from running.
std::vector<std::string> GITApplicationBackend::annotate(const FSObjectPtr& file, const Versions& version) {
    return pipe(concat(concat({"blame", "-s", "--no-textconv"}, build_revision_arguments(version)),
                       paths_after_options({path_arg(*file)})));
}

// Names the content as "revision:path", for example "HEAD:notes/a.txt"; HEAD stands in when no
// version is given. The file must not be null.
std::vector<std::string> GITApplicationBackend::cat(const FSObjectPtr& file, const Versions& version) {
    const auto revisions = build_revision_arguments(version);
    const std::string revision = revisions.empty() ? std::string("HEAD") : revisions.front();
    return pipe({"show", revision + ":" + path_arg(*file)});
}

void GITApplicationBackend::commit(const FSObjectPtr& file, const std::string& message) {
    // Git fails when there is nothing to commit, so that case ends here quietly. The check covers
    // the whole repository, not just the given file.
    if (!is_modified()) return;
    auto words = concat({"commit"}, message_words(message));
    if (file) words = concat(words, {"--", path_arg(*file)});
    run(words);
}

// The two "--no-" options keep external diff and conversion programs from running. "--" marks
// where the revisions end, so a file that has the name of a branch is still read as a file.
std::vector<std::string> GITApplicationBackend::diff(const Versions& versions, const FSObjectPtr& file) {
    std::vector<std::string> revisions = build_diff_revision_arguments(versions);
    auto words = concat({"diff", "--no-ext-diff", "--no-textconv"}, revisions);
    if (file) words = concat(words, {"--", path_arg(*file)});
    return pipe(words);
}

void GITApplicationBackend::ignore(const std::string& pattern) {
    LocalFile gitignore(root()->get_childpath(".gitignore"));
    std::vector<std::string> lines;
    if (gitignore.exists()) lines = gitignore.readlines();
    // A last line without its end would run into the pattern.
    if (!lines.empty() && !lines.back().ends_with("\n")) lines.back() += "\n";
    // The pattern goes in as given, so it must bring its own line end, as the one from init_repo()
    // does.
    lines.push_back(pattern);
    gitignore.writelines(lines);
}

void GITApplicationBackend::init() { run({"init"}); }

void GITApplicationBackend::init_repo() {
    init();
    // With quoting off, Git prints non-ASCII letters in paths as they are instead of as octal
    // escapes.
    run({"config", "core.quotepath", "off"});
    ignore(".quenzo/\n");
    run({"add", "--", "."});
}

// In linked worktrees and submodules ".git" is a file that points to the real folder, so both
// forms count.
bool GITApplicationBackend::repo_exists() { return folder_holds(*root(), ".git", true, true); }

// The porcelain form prints nothing when there are no changes. Plain status() prints text even
// then and could not serve as the test.
bool GITApplicationBackend::is_modified() { return has_output(pipe({"status", "--porcelain"})); }

std::vector<std::string> GITApplicationBackend::status() { return pipe({"status"}); }

bool GITApplicationBackend::has_unresolved_conflicts() {
    // Staging the whole notebook marks conflicted files as resolved, markers
    // and all; the merge stays in progress until its commit.
    return has_output(pipe({"ls-files", "--unmerged"})) ||
           has_output(pipe({"rev-parse", "--verify", "--quiet", "MERGE_HEAD"}));
}

// "--follow" carries a file's history on past renames and works for one file only, so the log of
// the whole repository goes without it.
std::vector<std::string> GITApplicationBackend::log(const FSObjectPtr& file) {
    if (file) return pipe(concat({"log", "--date=iso", "--follow"}, paths_after_options({path_arg(*file)})));
    return pipe({"log", "--date=iso"});
}

// Git stores no moves; it recognizes a rename later by comparing contents. Staging the new path is
// therefore all that is recorded here.
void GITApplicationBackend::move(const FSObjectPtr&, const FSObjectPtr& newpath) { add(newpath); }

// For a file, a missing version means the content in the index. Without a file the version is not
// used, and the hard reset discards every uncommitted change to tracked files.
void GITApplicationBackend::revert(const FSObjectPtr& file, const Versions& version) {
    if (file)
        run(concat(concat({"checkout"}, build_revision_arguments(version)), {"--", path_arg(*file)}));
    else
        run({"reset", "--hard", "HEAD"});
}

// ---------------------------------------------------------------- Mercurial

HGApplicationBackend::HGApplicationBackend(std::shared_ptr<LocalFolder> root,
                                           std::shared_ptr<LocalFolder> notebook_dir)
    : VCSApplicationBase(build_bin_application_instance(), std::move(root), std::move(notebook_dir)),
      without_repository_config_(build_bin_application_instance()) {
    // hg then reads no .hg/hgrc: the repository's hooks and extensions stay off.
    without_repository_config_.set_environment("HGRCSKIPREPO", "1");
}

// The constructor makes hg skip the repository's own configuration, and this hands back the one
// setting wanted from it. A file with "[ui]" followed by "username = ann" puts "--config" and
// "ui.username=ann" before the command.
std::vector<std::string> HGApplicationBackend::args_with_hooks_off(std::vector<std::string> args) const {
    // The user name of the repository's own configuration, so that a
    // repository that names its committer still commits.
    LocalFile hgrc(root()->get_childpath(".hg/hgrc"));
    if (!hgrc.exists()) return args;
    static const Regex section_re(R"(^\[\s*([^\]]*?)\s*\])");
    static const Regex username_re(R"(^username\s*=\s*(.*?)\s*$)");
    // Remembers the section last opened, since a username counts only under "ui". If several are
    // given there, the last one wins.
    std::string section;
    std::string username;
    try {
        for (const std::string& raw : hgrc.readlines()) {
            const std::string line = rstrip(raw, "\r\n");
            if (auto header = section_re.search(line))
                section = std::string(header->str(1));
            else if (auto match = username_re.search(line); match && section == "ui")
                username = std::string(match->str(1));
        }
    } catch (const Error&) {
        return args;  // unreadable: as if it named none
    }
    if (username.empty()) return args;
    return concat({"--config", "ui.username=" + username}, args);
}

// "--noninteractive" makes hg take its default answer instead of waiting for input at a prompt.
Application HGApplicationBackend::build_bin_application_instance() {
    return Application(std::vector<std::string>{"hg", "--noninteractive"}, std::string("hg"));
}

std::vector<std::string> HGApplicationBackend::build_revision_arguments(const Versions& versions) {
    return numbered_revision_arguments(versions);
}

void HGApplicationBackend::add(const FSObjectPtr& path) {
    run(concat({"add"}, paths_after_options({path ? path->path() : notebook_dir()->path()})));
}

std::vector<std::string> HGApplicationBackend::annotate(const FSObjectPtr& file, const Versions& version) {
    return pipe(concat(concat({"annotate"}, build_revision_arguments(version)), path_words(file)));
}

std::vector<std::string> HGApplicationBackend::cat(const FSObjectPtr& file, const Versions& version) {
    return pipe(concat(concat({"cat"}, build_revision_arguments(version)), path_words(file)));
}

void HGApplicationBackend::commit(const FSObjectPtr& file, const std::string& message) {
    run(concat(concat({"commit"}, message_words(message)), path_words(file)));
}

std::vector<std::string> HGApplicationBackend::diff(const Versions& versions, const FSObjectPtr& file) {
    return pipe(concat(concat({"diff", "--git"}, build_revision_arguments(versions)), path_words(file)));
}

void HGApplicationBackend::ignore(const std::string& pattern) {
    LocalFile(root()->get_childpath(".hgignore")).write(pattern);
}

void HGApplicationBackend::init() { run({"init"}); }

void HGApplicationBackend::init_repo() {
    init();
    // Mercurial reads the lines of .hgignore as regular expressions unless told otherwise, hence
    // the escaped dot. The rule must be in place before the add.
    ignore("\\.quenzo*$\n");
    run({"add", "--", "."});
}

bool HGApplicationBackend::repo_exists() { return folder_holds(*root(), ".hg", false, true); }

bool HGApplicationBackend::is_modified() { return has_output(status()); }

std::vector<std::string> HGApplicationBackend::status() { return pipe({"status"}); }

// The list also names files already resolved, marked "R ", so output alone proves nothing; only
// lines marked "U " are open conflicts.
bool HGApplicationBackend::has_unresolved_conflicts() {
    const std::vector<std::string> files = pipe({"resolve", "--list"});
    return std::any_of(files.begin(), files.end(), [](const std::string& line) { return line.starts_with("U "); });
}

std::vector<std::string> HGApplicationBackend::log(const FSObjectPtr& file) {
    // hg_log_to_revision_list() depends on this XML style; the default text format would make it
    // throw.
    return pipe(concat({"log", "--style", "xml"}, path_words(file)));
}

// "--after" records a move that has already happened on disk, without moving the file again.
void HGApplicationBackend::move(const FSObjectPtr& oldpath, const FSObjectPtr& newpath) {
    run(concat({"mv", "--after"}, paths_after_options({oldpath->path(), newpath->path()})));
}

// Mercurial tracks files and not folders, so a folder needs no command. "-A" records the removal
// of files already gone from the disk and deletes none itself. The path must not be null.
void HGApplicationBackend::remove(const FSObjectPtr& path) {
    if (fs_isinstance<Folder>(*path)) return;
    run(concat({"rm", "-A"}, path_words(path)));
}

// hg refuses to revert without a file unless "--all" is given, hence the two forms. "--no-backup"
// keeps it from leaving .orig copies in the notebook.
void HGApplicationBackend::revert(const FSObjectPtr& file, const Versions& version) {
    if (file)
        run(concat(concat({"revert", "--no-backup"}, build_revision_arguments(version)), path_words(file)));
    else
        run(concat({"revert", "--no-backup", "--all"}, build_revision_arguments(version)));
}

}  // namespace quenzo
