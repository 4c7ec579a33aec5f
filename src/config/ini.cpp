/*
 * Turns INI text into sections of values and back, and keeps a dictionary in step with its file.
 * Lines pass from the source through parse() into the sections, and dump() makes lines of them
 * again for write(). A plain file source remembers the modification time after its own reads and
 * writes, so that a reload can ignore notices without new content. The modified flag ties both
 * directions together: read() refuses to run while it is set.
 */
#include "config/ini.h"

#include <exception>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/bookkeeping.h"
#include "newfs/errors.h"

namespace quenzo {

namespace {

const Logger ini_log("quenzo.config");

bool is_private(std::string_view name) { return !name.empty() && name.front() == '_'; }

}  // namespace

// ---------------------------------------------------------------- FileINISource

FileINISource::FileINISource(FilePtr file) : file_(std::move(file)) {}

FileINISource::~FileINISource() = default;

void FileINISource::remember_mtime() const {
    try {
        seen_mtime_ = file_->mtime();
    } catch (const FileNotFoundError&) {
        // With the file gone there is no time to compare, so the next check reports a change.
        seen_mtime_.reset();
    }
}

std::vector<std::string> FileINISource::readlines() const {
    auto lines = file_->readlines();
    remember_mtime();
    return lines;
}

void FileINISource::writelines(const std::vector<std::string>& lines) {
    file_->writelines(lines);
    remember_mtime();
}

SignalEmitter* FileINISource::change_emitter() {
    if (!monitor_) monitor_ = std::make_unique<FSObjectMonitor>(*file_);
    return monitor_.get();
}

bool FileINISource::check_has_changed_on_disk() const {
    try {
        // Without a remembered time the answer is yes and the file is not asked. A file that
        // vanished after it was seen counts as changed too.
        return !seen_mtime_ || file_->mtime() != *seen_mtime_;
    } catch (const FileNotFoundError&) {
        return seen_mtime_.has_value();
    }
}

// ---------------------------------------------------------------- INIConfigFile

INIConfigFile::INIConfigFile(std::shared_ptr<INIFileSource> file, bool monitor)
    : file_(std::move(file)), file_changed_handler_([this] { on_file_changed(); }) {
    {
        auto block = block_signals({"changed"});
        try {
            read();
        } catch (const FileNotFoundError&) {
        }
    }
    // Loaded values match the file, and a flag left set would make the next read() throw.
    set_modified(false);
    if (monitor) {
        if (SignalEmitter* emitter = file_->change_emitter())
            connectto(*emitter, "changed", file_changed_handler_.handler());
    }
}

INIConfigFile::~INIConfigFile() { disconnect_all(); }

void INIConfigFile::read() {
    if (modified()) throw std::logic_error("dict has unsaved changes");
    ini_log.debug("Loading config from: %s", file_->description());
    parse(file_->readlines());
}

void INIConfigFile::parse(std::string_view text) { parse(split(text, "\n")); }

void INIConfigFile::parse(const std::vector<std::string>& lines) {
    ConfigDict* section = nullptr;
    for (const auto& raw : lines) {
        std::string line = strip(raw);
        if (line.empty() || line.front() == '#') continue;
        // Both brackets are needed: "[ A ]" opens section "A", while "[x]=1" goes on as key "[x]"
        // with value "1".
        if (line.front() == '[' && line.back() == ']') {
            section = &(*this)[strip(std::string_view(line).substr(1, line.size() - 2))];
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            ini_log.warning("Could not parse line: %s", line);
        } else if (!section) {
            ini_log.warning("Parameter outside section: %s", line);
        } else {
            // The first "=" splits, so "width = 10=x" gives key "width" and value "10=x". The
            // whole line was stripped before, so blanks at the end of a value are gone as well.
            section->input(rstrip(std::string_view(line).substr(0, eq)),
                           Value(lstrip(std::string_view(line).substr(eq + 1))));
        }
    }
}

std::vector<std::string> INIConfigFile::dump() const {
    std::vector<std::string> lines;
    for (const auto& [name, section] : sections()) {
        if (is_private(name)) continue;
        lines.push_back("[" + name + "]\n");
        for (const auto& [key, value] : section->all_items()) {
            if (is_private(key)) continue;
            // A value that cannot be turned into text costs only its own line; the other keys are
            // still written.
            try {
                lines.push_back(key + "=" + section->value_text(key, value) + "\n");
            } catch (const std::exception&) {
                ini_log.error("%s\n%s", format("Error serializing \"%s\" in section \"[%s]\"", key, name),
                          describe_failure(std::current_exception()));
            }
        }
        lines.push_back("\n");
    }
    return lines;
}

bool INIConfigFile::write() {
    const auto write_dump = [this] { file_->writelines(dump()); };
    if (!bookkeeping_)
        write_dump();
    else if (!bookkeeping_->write(bookkeeping_path_, bookkeeping_what_, write_dump))
        return false;
    set_modified(false);
    return true;
}

void INIConfigFile::set_bookkeeping(BookkeepingWrites& record, std::string path, std::string what) {
    // Only the address is kept, so the record must outlive this object.
    bookkeeping_ = &record;
    bookkeeping_path_ = std::move(path);
    bookkeeping_what_ = std::move(what);
}

void INIConfigFile::on_file_changed() {
    if (!file_->check_has_changed_on_disk()) return;
    {
        auto block = block_signals({"changed"});
        try {
            read();
        } catch (const FileNotFoundError&) {
            return;
        }
    }
    // Sent once the block has ended and the merge is complete. When the file has vanished, the
    // return above leaves the values in memory as they were and sends nothing.
    emit("changed");
    {
        // Listeners of single sections hear about the reload without the
        // dictionary announcing it a second time.
        auto block = block_signals({"changed"});
        for (const auto& [name, section] : sections()) section->emit("changed");
    }
    set_modified(false);
}

}  // namespace quenzo
