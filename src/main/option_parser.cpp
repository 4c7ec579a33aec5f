/*
 * Sorts the words of a command line into named options and positional words, in one pass from left
 * to right. OptionTable resolves each option as written to its spec; the loop in parse_gnu_options
 * then decides by takes_value() whether a value belongs to it and where that value stands, moving
 * its index on when the next word is used up. A broken rule throws at once, so no partial result
 * is returned.
 */
#include "main/option_parser.h"

#include <glib.h>

#include <algorithm>

#include "base/strings.h"

namespace quenzo {

namespace {

class OptionTable {
public:
    explicit OptionTable(const std::vector<OptionSpec>& specs) {
        for (const auto& spec : specs) {
            std::string name = spec.name();
            auto same = [&](const OptionSpec* s) { return s->name() == name; };
            // A repeated name must not enter twice, or a prefix of it would find two candidates
            // and count as ambiguous. The dropped spec's short letter goes with it.
            if (std::none_of(specs_.begin(), specs_.end(), same)) specs_.push_back(&spec);
        }
    }

    // The spec for a long option as written after "--", by exact name or
    // unique prefix.
    const OptionSpec& find_long(const std::string& written, const std::string& word) const {
        std::vector<const OptionSpec*> candidates;
        for (const auto* spec : specs_) {
            std::string name = spec->name();
            // Returning at once lets an exact name win over longer ones already collected:
            // "--page" means "page" even when "pages" stands earlier in the list.
            if (name == written) return *spec;
            // An empty text, as "--=x" gives, would be a prefix of any name; it collects no
            // candidates instead.
            if (!written.empty() && name.rfind(written, 0) == 0) candidates.push_back(spec);
        }
        if (candidates.empty()) throw OptionError(format("unrecognized option '%s'", word));
        if (candidates.size() > 1) {
            std::vector<std::string> names;
            for (const auto* c : candidates) names.push_back("'--" + c->name() + "'");
            throw OptionError(format("option '%s' is ambiguous; possibilities: %s", word, join(names, " ")));
        }
        return *candidates.front();
    }

    // The short option at `pos` in `word`.
    const OptionSpec& find_short(const std::string& word, std::size_t pos) const {
        for (const auto* spec : specs_)
            if (spec->short_name != '\0' && spec->short_name == word[pos]) return *spec;
        // Name the whole character, not one byte of it.
        auto length = static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(word[pos])]);
        throw OptionError(format("invalid option -- '%s'", word.substr(pos, length)));
    }

private:
    // Pointers into the caller's vector, which must therefore outlive the table.
    std::vector<const OptionSpec*> specs_;
};

}  // namespace

ParsedWords parse_gnu_options(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs) {
    OptionTable table(specs);
    ParsedWords out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Reached only when "--" was not already used up as the value of the option before it.
        if (word == "--") {
            out.positional.insert(out.positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (word.rfind("--", 0) == 0) {
            auto eq = word.find('=');
            // `eq` counts from the start of the word, the name from index 2: "--output=a=b" has
            // `eq` 8, so 6 characters give "output", and the value is "a=b".
            std::string written = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            std::string as_written = "--" + written;
            const OptionSpec& spec = table.find_long(written, as_written);
            if (!spec.takes_value()) {
                if (eq != std::string::npos)
                    throw OptionError(format("option '%s' doesn't allow an argument", as_written));
                out.options.push_back({spec.name(), std::nullopt});
            } else if (eq != std::string::npos) {
                out.options.push_back({spec.name(), word.substr(eq + 1)});
            } else {
                if (i + 1 >= words.size())
                    throw OptionError(format("option '%s' requires an argument", as_written));
                // The next word is the value whatever it looks like, even "--" or "-x"; the
                // increment keeps the loop from reading it again.
                out.options.push_back({spec.name(), words[++i]});
            }
        } else if (word.size() > 1 && word[0] == '-') {
            // Letters without a value continue the group; the first that takes one ends it, with
            // the rest of the word as its value. With a plain v and an o that takes a value,
            // "-vofile" gives v, then o with "file". A "=" is not special here: "-o=x" has the
            // value "=x".
            for (std::size_t j = 1; j < word.size(); ++j) {
                const OptionSpec& spec = table.find_short(word, j);
                if (!spec.takes_value()) {
                    out.options.push_back({spec.name(), std::nullopt});
                    continue;
                }
                if (j + 1 < word.size()) {
                    out.options.push_back({spec.name(), word.substr(j + 1)});
                } else if (i + 1 < words.size()) {
                    out.options.push_back({spec.name(), words[++i]});
                } else {
                    throw OptionError(format("option requires an argument -- '%s'", word[j]));
                }
                break;
            }
        } else {
            out.positional.push_back(word);
        }
    }
    return out;
}

}  // namespace quenzo
