#pragma once
// The failures of the file-system layer that are meant for the user. Each
// names the file or folder it is about; faults in the use of the layer (bad
// paths, wrong kinds of objects) are std::logic_error and kin instead.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quenzo {

class FilePath;

// Base of the layer's errors that carry the path of the object concerned.
class FileError : public Error {
public:
    // Path of the file or folder the error is about (or the text passed).
    const std::string& file() const noexcept { return file_; }
    const char* class_name() const noexcept override { return "FileError"; }

protected:
    FileError(std::string file, std::string msg, std::string description = {});

private:
    std::string file_;
};

#define QUENZO_DECLARE_FILE_ERROR(Name)                                    \
    class Name : public FileError {                                        \
    public:                                                                \
        explicit Name(const FilePath& file);                               \
        explicit Name(std::string_view path);                              \
        const char* class_name() const noexcept override { return #Name; } \
    }

// "No such file or folder: %s"
QUENZO_DECLARE_FILE_ERROR(FileNotFoundError);
// "File or folder already exists: %s"
QUENZO_DECLARE_FILE_ERROR(FileExistsError);
// "File changed on disk: %s"
QUENZO_DECLARE_FILE_ERROR(FileChangedError);
// "No permission to write file: %s"
QUENZO_DECLARE_FILE_ERROR(FileNotWritableError);
// "File name too long: %s"; the path is the side file of the write.
QUENZO_DECLARE_FILE_ERROR(FileNameLenghtError);
// "File path too long: %s"; the path is the side file of the write.
QUENZO_DECLARE_FILE_ERROR(PathLenghtError);

#undef QUENZO_DECLARE_FILE_ERROR

// "Could not read: %s", with the decoder's complaint in the description.
class FileUnicodeError : public FileError {
public:
    FileUnicodeError(const FilePath& file, std::string_view decoder_message);
    FileUnicodeError(std::string_view path, std::string_view decoder_message);
    const char* class_name() const noexcept override { return "FileUnicodeError"; }
};

// "File too large to read as text: %s": a text file (a page, a setting)
// larger than the limit of text reads (newfs::MAX_TEXT_FILE_SIZE), which
// would take memory many times its size once read and parsed.
class FileTooLargeError : public FileError {
public:
    FileTooLargeError(const FilePath& file, std::int64_t limit);
    const char* class_name() const noexcept override { return "FileTooLargeError"; }
};

// "Can not write outside the notebook: %s": a change to a file or folder
// that a link in the notebook leads outside its folder (WriteJail); the
// description tells where it leads.
class OutsideNotebookError : public FileError {
public:
    OutsideNotebookError(const FilePath& file, std::string_view leads_to);
    const char* class_name() const noexcept override { return "OutsideNotebookError"; }
};

// A folder that cannot be removed; the message is complete as given
// ("Folder not empty: " and the path, perhaps with a reason).
QUENZO_DECLARE_ERROR(FolderNotEmptyError, Error, "");

// The folder's path in the standard message.
FolderNotEmptyError folder_not_empty(const FilePath& folder);

// Trashing is not possible here; callers may offer to delete instead.
QUENZO_DECLARE_ERROR(TrashNotSupportedError, Error, "");
// The user cancelled the system's confirmation of trashing.
QUENZO_DECLARE_ERROR(TrashCancelledError, Error, "");

}  // namespace quenzo
