/*
 * Builds the texts of the file layer's errors. Two macros generate the constructor pairs of errors
 * that need only a path, one with fixed texts and one that translates them when the error is made;
 * the other FileError constructors are written out because their texts take a further argument.
 * The path is also kept apart from the message, so a handler gets it from file() without parsing
 * text.
 */
#include "newfs/errors.h"

#include "base/i18n.h"
#include "base/strings.h"
#include "newfs/filepath.h"
#include "newfs/mimetype.h"

namespace quenzo {

FileError::FileError(std::string file, std::string msg, std::string description)
    : Error(std::move(msg), std::move(description)), file_(std::move(file)) {}

// Message must hold one %s for the path. The FilePath constructor delegates to the text one, so
// both give the same message and file().
#define QUENZO_DEFINE_FILE_ERROR(Name, Message, Description)                  \
    Name::Name(std::string_view path)                                         \
        : FileError(std::string(path), format(Message, path), Description) {} \
    Name::Name(const FilePath& file) : Name(std::string_view(file.path())) {}

// The length errors are shown to users who can act on them: translated.
#define QUENZO_DEFINE_TRANSLATED_FILE_ERROR(Name, Message, Description)               \
    Name::Name(std::string_view path)                                                 \
        : FileError(std::string(path), format(tr(Message), path), tr(Description)) {} \
    Name::Name(const FilePath& file) : Name(std::string_view(file.path())) {}

// For "/n/a" the message reads "No such file or folder: /n/a", and the description stays empty.
QUENZO_DEFINE_FILE_ERROR(FileNotFoundError, "No such file or folder: %s", "")
QUENZO_DEFINE_FILE_ERROR(FileExistsError, "File or folder already exists: %s", "")
QUENZO_DEFINE_FILE_ERROR(FileChangedError, "File changed on disk: %s", "")
QUENZO_DEFINE_FILE_ERROR(FileNotWritableError, "No permission to write file: %s", "")
QUENZO_DEFINE_TRANSLATED_FILE_ERROR(FileNameLenghtError, "File name too long: %s",
                                    "Cannot write this file. Probably this is due to the lenght\n"
                                    "of the file name, please try using a name with less\n"
                                    "than 255 characters")
QUENZO_DEFINE_TRANSLATED_FILE_ERROR(
    PathLenghtError, "File path too long: %s",
    "Cannot write this file. Probably this is due to the lenght\n"
    "of the file path, please try using a folder structure resulting in less\n"
    "than 4096 characters")

#undef QUENZO_DEFINE_FILE_ERROR
#undef QUENZO_DEFINE_TRANSLATED_FILE_ERROR

FileUnicodeError::FileUnicodeError(std::string_view path, std::string_view decoder_message)
    : FileError(std::string(path), format(tr("Could not read: %s"), path),
                tr("This usually means the file contains invalid characters") + "\n\n" +
                    tr("Details") + ":\n" + std::string(decoder_message)) {}

FileUnicodeError::FileUnicodeError(const FilePath& file, std::string_view decoder_message)
    : FileUnicodeError(std::string_view(file.path()), decoder_message) {}

// The limit only goes into the description, as a readable size; nothing is compared with it here.
FileTooLargeError::FileTooLargeError(const FilePath& file, std::int64_t limit)
    : FileError(file.path(), format(tr("File too large to read as text: %s"), file.path()),
                format(tr("Text files are read up to %s; this one is larger."), format_file_size(limit))) {}

// The message and file() carry the path of `file`; leads_to appears only in the description.
OutsideNotebookError::OutsideNotebookError(const FilePath& file, std::string_view leads_to)
    : FileError(file.path(), format(tr("Can not write outside the notebook: %s"), file.path()),
                format(tr("This is reached through a link and lies outside the notebook folder, at %s. "
                          "Nothing was changed."),
                       leads_to)) {}

// Returns the error without throwing it, so the throw stays with the caller. It is no FileError: a
// handler for that type does not catch it, and the path is found only in the message.
FolderNotEmptyError folder_not_empty(const FilePath& folder) {
    return FolderNotEmptyError(format("Folder not empty: %s", folder.path()));
}

}  // namespace quenzo
