// ScriptStackGuard: puts the VM stack top back where a host operation found it.
#pragma once

// The VM's C interface pops on some failure paths and not on others; the host's operations push what they
// need and let the guard pop everything above the saved top on every way out.

#include <cstdint>

#include "script/vm/SCVM.h"

class ScriptStackGuard {
public:
    explicit ScriptStackGuard(HSCRIPTVM vm) : m_vm(vm), m_top(vm->m_nTop) {}
    ~ScriptStackGuard() {
        if (m_vm->m_nTop > m_top) m_vm->Pop(m_vm->m_nTop - m_top);
    }
    ScriptStackGuard(const ScriptStackGuard&) = delete;
    ScriptStackGuard& operator=(const ScriptStackGuard&) = delete;

private:
    HSCRIPTVM m_vm;
    int32_t m_top;
};
