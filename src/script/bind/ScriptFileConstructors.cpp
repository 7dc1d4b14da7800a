// The file objects' script constructors: a new object from the engine allocator, bound to the instance.
#include "script/bind/ScriptFileConstructors.h"

#include <new>

#include "core/File.h"
#include "core/MemoryManager.h"
#include "core/MemoryTags.h"
#include "script/bind/ScriptClassTable.h"
#include "script/bind/ScriptNativeInstance.h"
#include "script/vm/ScriptFileTable.h"

namespace ScriptFileConstructorsLocal {

template <class T>
int32_t ReleaseFileObject(void* object, int32_t /*size*/) {
    if (object) {
        static_cast<T*>(object)->~T();
        g_memoryManager->Free(object);
    }
    return 1;
}

template <class T>
T* NewFileObject() {
    void* block = g_memoryManager->Alloc(uint32_t(sizeof(T)), MEMTAG_DEFAULT);
    return block ? new (block) T() : nullptr;
}

template <class T>
int32_t Bind(HSCRIPTVM v, T* object, ScriptBind::EScriptClass cls) {
    // Without memory the instance stays without an object; its methods then fail as on a null object.
    if (!object) return 0;
    ScriptBind::BindNativeInstance(v, object, ScriptBind::ScriptTypeTag(cls), &ReleaseFileObject<T>);
    return 0;
}

}  // namespace ScriptFileConstructorsLocal

int32_t QBigBufferConstructor(int32_t capacity, HSCRIPTVM v) {
    QBigBuffer* buffer = ScriptFileConstructorsLocal::NewFileObject<QBigBuffer>();
    // A negative capacity asks for nothing.
    if (buffer && capacity > 0) buffer->Reserve(uint32_t(capacity));
    return ScriptFileConstructorsLocal::Bind(v, buffer, ScriptBind::EScriptClass::QBigBuffer);
}

int32_t QFileWriterConstructor(const char* path, HSCRIPTVM v) {
    QFileWriter* fileWriter = ScriptFileConstructorsLocal::NewFileObject<QFileWriter>();
    if (fileWriter && g_fileSystem && ScriptFileIsWritableName(path ? path : ""))
        fileWriter->writer = g_fileSystem->OpenFileForWriting(String(path));
    return ScriptFileConstructorsLocal::Bind(v, fileWriter, ScriptBind::EScriptClass::QFileWriter);
}

int32_t QFileListConstructor(HSCRIPTVM v) {
    return ScriptFileConstructorsLocal::Bind(v, ScriptFileConstructorsLocal::NewFileObject<QFileList>(),
                                             ScriptBind::EScriptClass::QFileList);
}
