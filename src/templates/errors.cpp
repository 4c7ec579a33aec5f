/*
 * Builds template syntax errors whose description tells the user the file, line and nearby text.
 */
#include "templates/errors.h"

#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo {

namespace {

std::string describe(const std::string& file, int line, const std::string& text) {
    return format(tr("Error in %s at line %i near \"%s\""), file.empty() ? tr("<Unknown>") : file, line,
                  strip(text));
}

}  // namespace

TemplateSyntaxError::TemplateSyntaxError(std::string msg, std::string file, int line, int column,
                                         std::size_t offset, std::string text)
    : Error(std::move(msg), describe(file, line, text)),
      file_(std::move(file)),
      line_(line),
      column_(column),
      offset_(offset),
      text_(std::move(text)) {}

// Goes through the constructor again so that the description is rebuilt with the new file name;
// the message, position and text stay the same.
TemplateSyntaxError TemplateSyntaxError::with_file(std::string file) const {
    return TemplateSyntaxError(msg(), std::move(file), line_, column_, offset_, text_);
}

}  // namespace quenzo
