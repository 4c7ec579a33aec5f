#pragma once
// "--plugin quicknote": opens the quick-note dialog in the GUI process. The
// text is read in the process that was started (the option, standard input
// or the clipboard, decoded there) and travels to the GUI process, which
// may be a running one, as a last "--text" option; so the GUI process never
// decodes and never reads another process's input.

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "main/gtk_command.h"
#include "plugins/quicknote/quicknote.h"

namespace quenzo {

class QuickNotePluginCommand : public GtkCommand {
public:
    explicit QuickNotePluginCommand(std::string command = "quicknote", std::optional<std::string> pwd = std::nullopt);

    const std::vector<OptionSpec>& options() const override;
    std::string cmdhelp() const override;

    // Appends "--text" and the text read here.
    std::vector<std::string> handle_local_commandline(std::vector<std::string> args) override;
    // The note's text as this process sees it: "--text", else standard
    // input or the clipboard as "--input" says, decoded as "--encoding"
    // says. Error "Unknown input type: %s" / "Unknown encoding: %s".
    std::string get_text_local(std::istream& input) const;

    // The options converted for the dialog: booleans, the new names over
    // the old ones, template options split at "=", the attachments folder
    // made absolute; the notebook resolved. UsageError for an "--option"
    // without "=".
    QuickNoteRequest request() const;

    // Hands request() to the dialog that the GUI installs.
    int run() override;
};

}  // namespace quenzo
