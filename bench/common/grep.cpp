/*
 * Runs grep as a child process, waits for it to end and counts the newlines in what it printed.
 */
#include "bench/common/grep.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quenzo::bench {

std::size_t grep_count(const std::vector<std::string>& options, const std::string& word, const std::string& folder) {
    std::vector<std::string> argv{"grep"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(word);
    argv.push_back(folder);
    std::vector<gchar*> c_argv;
    // These pointers lead into the strings of argv, so argv must stay unchanged until the spawn is
    // over. The null pushed last marks the end of the list.
    for (auto& arg : argv) c_argv.push_back(arg.data());
    c_argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, c_argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
                      nullptr)) {
        std::fprintf(stderr, "could not run grep\n");
        std::exit(1);
    }
    std::string text = out ? out : "";
    g_free(out);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace quenzo::bench
