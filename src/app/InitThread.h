// CSystem::CSystemInitThread: the "Init Thread" that does the slow part of the start-up.
#pragma once

#include <cstdint>

#include "app/System.h"
#include "core/String.h"
#include "core/Thread.h"

// Runs CSystem::InitializeOnThread once, while the main thread keeps the loading menu animated. The system
// object owns it from the start-up until the start-up state machine joins and deletes it.
class CSystem::CSystemInitThread : public CThread {
public:
    explicit CSystemInitThread(CSystem& system) : m_system(system) {}
    ~CSystemInitThread() override { Wait(); }

    uint32_t Run() override;

private:
    CSystem& m_system;
};

// The thirteen option lists the init thread installs, in order; their labels are localised when installed.
void InstallStartupOptionLists();
