// scoped_env.h - an environment variable set for one scope, as a user sets
// OMP_NUM_THREADS or STROKEBOX_SIMD around a call.
#ifndef SCOPED_ENV_H
#define SCOPED_ENV_H

#include <cstdlib>
#include <string>

class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *name_;
    bool had_;
    std::string old_;
};

#endif  // SCOPED_ENV_H
