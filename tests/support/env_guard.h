/*
 * Changes environment variables and puts the old state back when the guard is destroyed. Each
 * change first notes whether the variable was set and to what, and the destructor works through
 * those notes, setting or removing each name.
 */
#pragma once
// Sets (or removes) environment variables for one test, restoring them after.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pgr::test {

class EnvGuard {
  public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    void set(const char* name, const std::string& value) { set(name, value.c_str()); }
    ~EnvGuard() {
        for (auto& [name, old] : saved_) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    void remember(const char* name) {
        // Only the first state of a name is kept: after A is set to 1 and then to 2, the
        // destructor restores what A held before both.
        for (auto& s : saved_)
            if (s.first == name) return;
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pgr::test
