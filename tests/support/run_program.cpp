#include "support/run_program.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>

#include "base/glib_ptr.h"

namespace quenzo::testing {

ProgramRun run_program(const std::vector<std::string>& argv, const EnvChanges& env, const std::filesystem::path& cwd) {
    std::vector<std::string> words = argv;
    std::vector<gchar*> c_argv;
    for (auto& word : words) c_argv.push_back(word.data());
    c_argv.push_back(nullptr);

    GStrvPtr environment(g_get_environ());
    for (const auto& [name, value] : env) {
        if (value) environment.reset(g_environ_setenv(environment.release(), name.c_str(), value->c_str(), TRUE));
        else environment.reset(g_environ_unsetenv(environment.release(), name.c_str()));
    }

    const std::string folder = cwd.string();
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    GError* raw = nullptr;
    const bool started = g_spawn_sync(folder.empty() ? nullptr : folder.c_str(), c_argv.data(), environment.get(),
                                      G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status, &raw);
    GErrorPtr error(raw);
    ProgramRun run;
    run.out = take_gchar(out);
    run.err = take_gchar(err);
    if (!started) {
        ADD_FAILURE() << "cannot run " << (argv.empty() ? std::string() : argv.front()) << ": "
                      << (error ? error->message : "unknown error");
        return run;
    }
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

std::string quenzo_program() { return QUENZO_BINARY_DIR "/quenzo"; }

}  // namespace quenzo::testing
