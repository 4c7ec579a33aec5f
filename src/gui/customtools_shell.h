#pragma once
// The words of a custom tool's command with their field codes expanded.
//
// Commands are argument vectors: a value expands inside its word and the
// word stays one argument whatever the value holds. The command line a
// shell is given ("sh -c '...'", also behind wrappers such as "env", "nice"
// or "timeout" with their options) is different: the shell reads it again,
// so each value is quoted for the place it lands in, through quotes,
// command substitutions and backquotes, and is text there, never syntax.
// Where that place cannot be told (a here-document, eval, a shell started
// by a program whose options are unknown), the tool is refused with an
// Error that names the place rather than run.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenzo::gui {

// The value of a field code (the letter after "%"), or nothing when the
// letter is no code.
using ToolCodeValue = std::function<std::optional<std::string>(char code)>;

std::vector<std::string> expand_tool_words(const std::vector<std::string>& words, const ToolCodeValue& value_of);

}  // namespace quenzo::gui
