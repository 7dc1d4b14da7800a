// String: interning into the table, the container's removal on its last release, and the exit step.
#include "core/String.h"

#include <cstring>

#include "core/InternTable.h"
#include "core/LowLevelMutex.h"

bool g_stringShutdown = false;

namespace {

constexpr uint32_t kMurmurMultiplier = 0x5BD1E995;
constexpr uint32_t kMurmurSeed = 0x8F4AA814;
constexpr int32_t kHashedBytes = 128;

char g_emptyText[1] = {0};

// The empty text has length 1; a record with no characters or no length means it too.
CStringBuffer Normalised(const CStringBuffer& text) {
    if (!text.chars || text.length <= 1) {
        return {g_emptyText, 1, 1};
    }
    return text;
}

char* CopyText(const char* chars, int32_t length) {
    auto* copy = static_cast<char*>(g_memoryManager->Alloc(uint32_t(length), MEMTAG_STRING));
    if (copy) {
        memcpy(copy, chars, size_t(length));
    }
    return copy;
}

// Finds or makes the container; the caller holds the global reference lock.
CStringContainer* InternLocked(const CStringBuffer& raw) {
    const CStringBuffer text = Normalised(raw);
    CInternBucket& bucket = g_internTable[InternHash(text) % kInternHashModulus];
    const auto slot = bucket.FindOrInsert(text);
    if (!slot.element) {
        return nullptr;
    }
    if (!slot.found) {
        // The node's key must own its text: the caller's buffer is only borrowed.
        char* key = CopyText(text.chars, text.length);
        if (!key) {
            bucket.Remove(text);
            return nullptr;
        }
        slot.element->key = {key, text.length, text.length};
        slot.element->value = nullptr;
    }
    if (!slot.element->value) {
        auto* container = new CStringContainer();
        if (!container) {
            return nullptr;
        }
        container->chars = CopyText(text.chars, text.length);
        if (!container->chars) {
            delete container;
            return nullptr;
        }
        container->length = text.length;
        container->capacity = text.length;
        slot.element->value = container;
    }
    return slot.element->value;
}

// Interns and takes the reference in the same lock hold, so a release on another thread cannot
// destroy the container in between.
CStringContainer* InternAndHold(const CStringBuffer& text) {
    ScopedGlobalLock lock;
    CStringContainer* container = InternLocked(text);
    if (container) {
        ++container->refCount;
    }
    return container;
}

}  // namespace

uint32_t InternHash(const CStringBuffer& text) {
    int32_t n = text.length - 1;
    if (n < 0) {
        n = 0;
    }
    if (n > kHashedBytes) {
        n = kHashedBytes;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.chars);
    const uint32_t m = kMurmurMultiplier;
    uint32_t h = kMurmurSeed ^ uint32_t(n);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t k = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                     uint32_t(bytes[i + 3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    }
    switch (n - i) {
        case 3:
            h ^= uint32_t(bytes[i + 2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= uint32_t(bytes[i + 1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= bytes[i];
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

void* CStringContainer::operator new(size_t size) noexcept {
    return g_memoryManager->Alloc(uint32_t(size), MEMTAG_STRING);
}

CStringContainer::~CStringContainer() {
    // Runs under the global reference lock (the last release holds it), or at exit with the flag set.
    if (!g_stringShutdown && chars) {
        const CStringBuffer text{chars, length, capacity};
        CInternBucket& bucket = g_internTable[InternHash(text) % kInternHashModulus];
        if (auto* node = bucket.Find(text); node && node->element.value == this) {
            char* key = node->element.key.chars;
            bucket.Remove(text);
            g_memoryManager->Free(key);
        }
    }
    g_memoryManager->Free(chars);
}

String::String() : String(g_emptyString) {}

String::String(const char* text)
    : Ptr(InternAndHold(text ? CStringBuffer{const_cast<char*>(text), int32_t(strlen(text)) + 1, 0} : CStringBuffer{}),
          AdoptReference{}) {}

String::String(const CStringBuffer& text) : Ptr(InternAndHold(text), AdoptReference{}) {}

String::String(CStringContainer* container) : Ptr(container ? container : g_emptyString.Get()) {}

String::~String() {
    if (g_stringShutdown) {
        Forget();
    }
}

CStringContainer* String::Intern(const CStringBuffer& text) {
    ScopedGlobalLock lock;
    return InternLocked(text);
}

namespace {

void DeleteContainers(CInternBucket::AVLitem* node) {
    if (node) {
        DeleteContainers(node->left);
        delete node->element.value;
        node->element.value = nullptr;
        DeleteContainers(node->right);
    }
}

void FreeKeys(CInternBucket::AVLitem* node) {
    if (node) {
        FreeKeys(node->left);
        FreeKeys(node->right);
        g_memoryManager->Free(node->element.key.chars);
        node->element.key.chars = nullptr;
    }
}

}  // namespace

void ShutDownStrings() {
    ScopedGlobalLock lock;
    g_stringShutdown = true;
    for (CInternBucket& bucket : g_internTable) {
        DeleteContainers(bucket.root);
        FreeKeys(bucket.root);
        bucket.Clear();
    }
}
