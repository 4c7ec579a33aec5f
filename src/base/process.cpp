/*
 * Keeps the two values as plain globals without a lock, so the setters must run before other
 * threads call the getters, which return references.
 */
#include "base/process.h"

namespace quenzo {

namespace {
std::string g_executable;
std::optional<std::string> g_debug_log_file;
}  // namespace

const std::string& quenzo_executable() { return g_executable; }
void set_quenzo_executable(std::string path) { g_executable = std::move(path); }

const std::optional<std::string>& debug_log_file() { return g_debug_log_file; }
void set_debug_log_file(std::optional<std::string> path) { g_debug_log_file = std::move(path); }

}  // namespace quenzo
