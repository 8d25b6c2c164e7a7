// Enforces "one live instance per process" for the library and tool managers.
#pragma once
#include <atomic>

#include "tb_exception.h"

class TBInstanceGuard {
public:
    // Claims the flag or throws TBMultipleInstantiationException naming `method`.
    TBInstanceGuard(std::atomic<bool>& flag, const char* method) : flag_(flag) {
        bool expected = false;
        if (!flag_.compare_exchange_strong(expected, true))
            throw TBMultipleInstantiationException(method, "only one instance of this class may exist at a time");
    }
    ~TBInstanceGuard() { flag_.store(false); }
    TBInstanceGuard(const TBInstanceGuard&) = delete;
    TBInstanceGuard& operator=(const TBInstanceGuard&) = delete;

private:
    std::atomic<bool>& flag_;
};
