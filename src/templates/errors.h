#pragma once
// Failures of the template engine that reach the user.

#include <cstddef>
#include <string>

#include "base/error.h"

namespace quenzo {

// A failure while evaluating an expression or running a template: a missing
// object or function, a value of the wrong kind, a bad assignment or loop.
QUENZO_DECLARE_ERROR(TemplateError, Error, "");

}  // namespace quenzo

namespace quenzo {

// A template text that cannot be parsed, with the place of the fault: the
// file (set once known), line and column, the character offset and the
// instruction text. The description names all of them for the user.
class TemplateSyntaxError : public Error {
public:
    TemplateSyntaxError(std::string msg, std::string file, int line, int column, std::size_t offset,
                        std::string text);

    const char* class_name() const noexcept override { return "TemplateSyntaxError"; }

    const std::string& parser_file() const { return file_; }
    int line() const { return line_; }
    int column() const { return column_; }
    std::size_t offset() const { return offset_; }
    const std::string& parser_text() const { return text_; }

    // The same failure in a named file.
    TemplateSyntaxError with_file(std::string file) const;

private:
    std::string file_;
    int line_;
    int column_;
    std::size_t offset_;
    std::string text_;
};

}  // namespace quenzo
