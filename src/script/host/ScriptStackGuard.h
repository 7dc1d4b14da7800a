// ScriptStackGuard: puts the VM stack top back where a host operation found it.
#pragma once

// The VM's C interface pops on some failure paths and not on others; the host's operations push what they
// need and let the guard pop everything above the saved top on every way out.

#include <cstdint>

#include "script/vm/SCVM.h"

class ScriptStackGuard {
public:
    explicit ScriptStackGuard(HSCRIPTVM vm) : vm_(vm), top_(vm->m_nTop) {}
    ~ScriptStackGuard() {
        if (vm_->m_nTop > top_) vm_->Pop(vm_->m_nTop - top_);
    }
    ScriptStackGuard(const ScriptStackGuard&) = delete;
    ScriptStackGuard& operator=(const ScriptStackGuard&) = delete;

private:
    HSCRIPTVM vm_;
    int32_t top_;
};
