/*
 * Runs writes of the program's own files so that a file system failure becomes a note in words
 * instead of an exception. write() hands a failure to note_failure(), where cause_of() sorts it
 * and words_for() phrases it; a later successful write of the same file removes the note. These
 * two methods touch failures_ on the owning thread alone, and send "changed" only when a note
 * appears, changes its wording or goes.
 */
#include "config/bookkeeping.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/errors.h"

namespace quenzo {

namespace {

const Logger bookkeeping_log("quenzo.config");

enum class Cause { Full, ReadOnly, Other };

// What kind of failure of the file system it is; nullopt for any other.
std::optional<Cause> cause_of(const std::exception_ptr& failure) {
    // Rethrowing is the way to get at the type behind an exception_ptr. Handlers are tried in
    // order, so a FileNotWritableError gives ReadOnly before the FileError handler could make it
    // Other.
    try {
        std::rethrow_exception(failure);
    } catch (const FileNotWritableError&) {
        return Cause::ReadOnly;
    } catch (const FileError&) {
        return Cause::Other;
    } catch (const std::system_error& error) {
        // The errno constants below mean something only in these two categories; in another one
        // the same number could stand for anything.
        if (error.code().category() != std::generic_category() && error.code().category() != std::system_category())
            return std::nullopt;
        switch (error.code().value()) {
        case ENOSPC:
        case EDQUOT: return Cause::Full;
        case EACCES:
        case EPERM:
        case EROFS: return Cause::ReadOnly;
        default: return Cause::Other;
        }
    } catch (...) {
        return std::nullopt;
    }
}

// The system's own words ("No space left on device") tell neither what was
// not saved nor what to do.
BookkeepingFailure words_for(const std::string& file, std::string_view what, Cause cause) {
    std::string why, todo;
    switch (cause) {
    case Cause::Full:
        why = tr("the disk is full");
        todo = tr("Free some space on the disk that holds it.");
        break;
    case Cause::ReadOnly:
        why = tr("its file or folder is read-only");
        todo = tr("Make them writable for you again.");
        break;
    case Cause::Other:
        why = tr("the disk reported an error");
        todo = tr("Check the disk that holds it.");
        break;
    }
    // Filled in the order of the members of BookkeepingFailure: file, what, msg, description.
    return {file, std::string(what), format(tr("Could not save %s: %s"), what, why),
            todo + " " + tr("Your pages are saved as usual; this file is written again with its next change.") +
                "\n\n" + format(tr("File: %s"), file)};
}

}  // namespace

const SignalTable& BookkeepingWrites::class_signal_table() {
    static const SignalTable table("BookkeepingWrites", {SignalSpec::of<>("changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

bool BookkeepingWrites::write(const std::string& file, std::string_view what, const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        // Rethrows what is not a file system failure, so false is returned only for a failure that
        // was dealt with.
        note_failure(file, what, std::current_exception());
        return false;
    }
    // No lock guards failures_, so other threads must leave here before reading it.
    if (std::this_thread::get_id() != owner_) return true;
    if (const auto held = held_for(file); held != failures_.end()) {
        failures_.erase(held);
        bookkeeping_log.info("Written again: %s", file);
        emit("changed");
    }
    return true;
}

void BookkeepingWrites::note_failure(const std::string& file, std::string_view what, std::exception_ptr failure) {
    const std::optional<Cause> cause = cause_of(failure);
    if (!cause) std::rethrow_exception(failure);
    bookkeeping_log.debug("Could not write %s: %s", file, describe_failure(failure));
    BookkeepingFailure words = words_for(file, what, *cause);
    if (std::this_thread::get_id() != owner_) {
        bookkeeping_log.info("Could not write %s: %s", file, words.msg);
        return;
    }
    if (const auto held = held_for(file); held != failures_.end()) {
        // The same wording means the same reason, so a write that keeps failing is announced once.
        // If a full disk becomes a read-only folder, the note is replaced in place and announced
        // again.
        if (held->msg == words.msg) return;
        *held = std::move(words);
    } else {
        bookkeeping_log.info("Could not write %s: %s", file, words.msg);
        failures_.push_back(std::move(words));
    }
    emit("changed");
}

std::vector<BookkeepingFailure>::iterator BookkeepingWrites::held_for(const std::string& file) {
    return std::find_if(failures_.begin(), failures_.end(),
                        [&](const BookkeepingFailure& failure) { return failure.file == file; });
}

// The thread of the first call becomes the owner, because owner_ is set when the record is
// constructed.
BookkeepingWrites& bookkeeping_writes() {
    // Never destroyed: settings held by other process-wide objects may be
    // written while those go at exit.
    static BookkeepingWrites* const record = new BookkeepingWrites;
    return *record;
}

}  // namespace quenzo
