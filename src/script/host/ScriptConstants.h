// The engine's script constants and enumerations, and the two sinks they are exported through.
#pragma once

#include <cstdint>

#include "core/FileContainer.h"
#include "core/Ptr.h"
#include "script/host/ScriptObject.h"

// Receives the constants and enumerations one by one; members arrive between BeginEnum and EndEnum.
class IExporterImpl {
public:
    virtual ~IExporterImpl() = default;
    virtual void ExportConstString(const char* name, const char* text) = 0;
    virtual void ExportConstFloat(const char* name, float value) = 0;
    virtual void ExportConstInt(const char* name, int32_t value) = 0;
    virtual void ExportConstBool(const char* name, bool value) = 0;
    virtual void BeginEnum(const char* name) = 0;
    virtual void EndEnum() = 0;
    virtual void ExportEnumString(const char* name, const char* text) = 0;
    virtual void ExportEnumFloat(const char* name, float value) = 0;
    virtual void ExportEnumInt(const char* name, int32_t value) = 0;
    virtual void ExportEnumBool(const char* name, bool value) = 0;
};

// Writes into a table of the running VM (the constant table at start-up): each constant a member, each
// enumeration a table of its own members. Needs the script VM.
class CExporterImplRuntime : public IExporterImpl {
public:
    explicit CExporterImplRuntime(const ScriptObject& target) : m_Target(target) {}
    void ExportConstString(const char* name, const char* text) override;
    void ExportConstFloat(const char* name, float value) override;
    void ExportConstInt(const char* name, int32_t value) override;
    void ExportConstBool(const char* name, bool value) override;
    void BeginEnum(const char* name) override;
    void EndEnum() override;
    void ExportEnumString(const char* name, const char* text) override;
    void ExportEnumFloat(const char* name, float value) override;
    void ExportEnumInt(const char* name, int32_t value) override;
    void ExportEnumBool(const char* name, bool value) override;

private:
    ScriptObject m_Target;
    ScriptObject m_Enum;  // null outside an enumeration
};

// Writes the same declarations as script source text.
class CExporterImplFile : public IExporterImpl {
public:
    explicit CExporterImplFile(const Ptr<CFileWriterContainer>& writer) : m_Writer(writer) {}
    void ExportConstString(const char* name, const char* text) override;
    void ExportConstFloat(const char* name, float value) override;
    void ExportConstInt(const char* name, int32_t value) override;
    void ExportConstBool(const char* name, bool value) override;
    void BeginEnum(const char* name) override;
    void EndEnum() override;
    void ExportEnumString(const char* name, const char* text) override;
    void ExportEnumFloat(const char* name, float value) override;
    void ExportEnumInt(const char* name, int32_t value) override;
    void ExportEnumBool(const char* name, bool value) override;

private:
    Ptr<CFileWriterContainer> m_Writer;
};

// Issues every engine constant and enumeration, in their fixed order, to the sink.
void ExportEngineConstants(IExporterImpl& sink);
