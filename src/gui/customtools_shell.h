#pragma once
// The words of a custom tool's command with their field codes expanded.
//
// Commands are argument vectors: a value that is a whole argument (or the
// whole value of a long option, "--page=%p") stays one argument whatever
// it holds. Joined with other text in an argument of a program that is
// no shell, it is refused: python's "-c", awk's program or "su -c" would
// read it as code, and only the program knows. The command line a shell
// is given ("sh -c '...'", also behind wrappers such as "env", "nice" or
// "timeout" with their options) is read by known rules, so each value is
// quoted for the place it lands in, through quotes, command substitutions,
// backquotes and here-strings, and is text there, never syntax. Where the
// shell reads the text once more (a here-document, eval, trap, a prompt
// variable, a pipe into a shell, a shell started by a program whose
// options are unknown), the tool is refused with an Error that names the
// place rather than run.
//
// A web address ("https://...%p", "file://%f") is read by known rules too:
// each value in it is percent-encoded for the part it stands in, and the
// tool runs. A refusal says how the command runs instead: each value
// given as a whole argument to "sh -c '...' sh", which hands it on as text.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "gui/copyable_error.h"

namespace quenzo::gui {

// The value of a field code (the letter after "%"), or nothing when the
// letter is no code.
using ToolCodeValue = std::function<std::optional<std::string>(char code)>;

// A command that is not run; its description names the tool and the form
// of its command that runs (an example of such a form where none can be
// told), which it offers to copy.
class ToolRefusedError : public CopyableTextError {
public:
    explicit ToolRefusedError(std::string msg, std::string description = {}, std::string command = {})
        : CopyableTextError(std::move(msg), std::move(description), std::move(command)) {}
    const char* class_name() const noexcept override { return "ToolRefusedError"; }
};

// Whether the letter after "%" is a field code: f, d, s, p, n, D, t or T
// (f, d, s, n and D are paths of files and folders).
bool is_tool_code(char code);

std::vector<std::string> expand_tool_words(const std::vector<std::string>& words, const ToolCodeValue& value_of,
                                           const std::string& tool_name);

}  // namespace quenzo::gui
