#pragma once
// Failures of the template engine that reach the user.

#include <string>

#include "base/error.h"

namespace quenzo {

// A failure while evaluating an expression or running a template: a missing
// object or function, a value of the wrong kind, a bad assignment or loop.
QUENZO_DECLARE_ERROR(TemplateError, Error, "");

// A TemplateError of a run, told where it happened: the template file (when
// known) and the line of the instruction that failed. The message stays the
// failure's own; the description says where.
class TemplateRunError : public TemplateError {
public:
    TemplateRunError(std::string msg, std::string file, int line);
    const char* class_name() const noexcept override { return "TemplateRunError"; }
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    // The same failure in `file`, unless it names one already.
    TemplateRunError with_file(const std::string& file) const;

private:
    std::string file_;
    int line_;
};

}  // namespace quenzo

