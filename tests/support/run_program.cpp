/*
 * Starts programs through GLib and collects their exit status and output. run_program leaves the
 * pipes and the waiting to g_spawn_sync, while run_programs_together starts the whole list first,
 * drains the pipes in one poll loop and then collects the exit statuses. Both apply the changes to
 * a copy of the environment, so the test process keeps its own variables.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/glib_ptr.h"

namespace quenzo::testing {

ProgramRun run_program(const std::vector<std::string>& argv, const EnvChanges& env, const std::filesystem::path& cwd) {
    // GLib wants mutable strings. c_argv points into these copies, so they must stay unchanged
    // until the program has been started.
    std::vector<std::string> words = argv;
    std::vector<gchar*> c_argv;
    for (auto& word : words) c_argv.push_back(word.data());
    c_argv.push_back(nullptr);

    GStrvPtr environment(g_get_environ());
    for (const auto& [name, value] : env) {
        // GLib consumes the list it is given and returns one that may have moved. release() gives
        // up ownership first, so that reset() does not free the old list again.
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
    // The exit code is meaningful only after a normal exit: exit(3) gives 3, death by a signal
    // gives -1.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}

std::vector<ProgramRun> run_programs_together(const std::vector<std::vector<std::string>>& argvs,
                                              const EnvChanges& env, const std::filesystem::path& cwd) {
    GStrvPtr environment(g_get_environ());
    for (const auto& [name, value] : env) {
        if (value) environment.reset(g_environ_setenv(environment.release(), name.c_str(), value->c_str(), TRUE));
        else environment.reset(g_environ_unsetenv(environment.release(), name.c_str()));
    }
    const std::string folder = cwd.string();
    // The initial values mark a program that did not start; the loops below pass over a negative
    // descriptor and a pid of 0.
    struct Running {
        GPid pid = 0;
        int out = -1;
        int err = -1;
    };
    // Sized in advance, as GLib writes into the elements. The same index i serves argvs, running
    // and runs, which keeps the results in order.
    std::vector<Running> running(argvs.size());
    std::vector<ProgramRun> runs(argvs.size());
    for (std::size_t i = 0; i < argvs.size(); ++i) {
        std::vector<std::string> words = argvs[i];
        std::vector<gchar*> c_argv;
        for (auto& word : words) c_argv.push_back(word.data());
        c_argv.push_back(nullptr);
        GError* raw = nullptr;
        // DO_NOT_REAP_CHILD leaves the ended child for waitpid below, which could not get its
        // status otherwise.
        const bool started = g_spawn_async_with_pipes(folder.empty() ? nullptr : folder.c_str(), c_argv.data(),
                                                      environment.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                                      &running[i].pid, nullptr, &running[i].out, &running[i].err, &raw);
        GErrorPtr error(raw);
        if (!started)
            ADD_FAILURE() << "cannot run " << (words.empty() ? std::string() : words.front()) << ": "
                          << (error ? error->message : "unknown error");
    }
    // Both pipes of every program are read as they fill, so that none
    // waits for a reader.
    for (;;) {
        // Rebuilt on each turn from the pipes still open; open[k] and owners[k] belong together.
        std::vector<pollfd> open;
        std::vector<std::pair<std::size_t, bool>> owners;  // run, is stderr
        auto watch = [&](int fd, std::size_t i, bool is_err) {
            if (fd < 0) return;
            open.push_back(pollfd{fd, POLLIN, 0});
            owners.emplace_back(i, is_err);
        };
        for (std::size_t i = 0; i < running.size(); ++i) {
            watch(running[i].out, i, false);
            watch(running[i].err, i, true);
        }
        // Reached once every pipe has ended, or at once when no program started.
        if (open.empty()) break;
        // Waits without a time limit; a wait broken off by a signal starts over.
        if (::poll(open.data(), open.size(), -1) < 0) continue;
        for (std::size_t k = 0; k < open.size(); ++k) {
            // Also set when the writer hangs up, though only POLLIN was asked for. The read then
            // returns 0 and the pipe is closed.
            if (!open[k].revents) continue;
            auto [i, is_err] = owners[k];
            char buffer[4096];
            // One read per ready pipe and turn. Of 10000 waiting bytes at most 4096 are taken now,
            // and the next poll reports the rest.
            const ssize_t n = ::read(open[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (is_err ? runs[i].err : runs[i].out).append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            ::close(open[k].fd);
            (is_err ? running[i].err : running[i].out) = -1;
        }
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Waiting comes after the draining, since a program blocked on a full pipe would not exit.
        // A pid of 0 must be skipped: waitpid would take it for any child in the process group.
        if (running[i].pid <= 0) continue;
        int wait_status = 0;
        ::waitpid(running[i].pid, &wait_status, 0);
        g_spawn_close_pid(running[i].pid);
        runs[i].status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    }
    return runs;
}

std::string quenzo_program() { return QUENZO_BINARY_DIR "/quenzo"; }

}  // namespace quenzo::testing
