// The resources of every registered module, searched in registration order.
#include "Corbel.h"
#include "CorbelTestHooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<HMODULE>& Modules()
{
    // Built on first use, so a module can register even while other static objects are still being
    // constructed.
    static std::vector<HMODULE> modules;
    return modules;
}

} // namespace

CORBELAPI BOOL RSAddModule(HMODULE module)
{
    if (!module)
        return FALSE;
    auto& modules = Modules();
    // A module added twice keeps its first place in the search order, and one RSRemoveModule takes
    // it out.
    if (std::find(modules.begin(), modules.end(), module) == modules.end())
        modules.push_back(module);
    return TRUE;
}

CORBELAPI void RSRemoveModule(HMODULE module)
{
    auto& modules = Modules();
    modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
}

CORBELAPI void CorbelResetModules()
{
    Modules().clear();
}

CORBELAPI HMODULE RSSearchResource(const char* type, const char* name)
{
    for (HMODULE module : Modules())
        if (FindResourceA(module, name, type))
            return module;
    return nullptr;
}

// The caller owns the handle and releases it with BMKillHandle. A null result sets BMError only
// when the allocation failed; the earlier exits leave it as it was.
CORBELAPI Handle RSLoadResource(const char* type, const char* name)
{
    HMODULE module = RSSearchResource(type, name);
    if (!module)
        return nullptr;
    HRSRC info = FindResourceA(module, name, type);
    HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    DWORD size = info ? SizeofResource(module, info) : 0;
    if (!bytes || size < 4)
        return nullptr;
    // Bytes 05 01 00 00 give 261. The top byte is widened to unsigned first, as shifting 128 or
    // more by 24 would not fit an int.
    uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    // The subtraction cannot wrap because size is at least 4 here, while length + 4 could. A
    // 10-byte resource may announce up to 6 bytes; any surplus is ignored.
    if (length > size - 4)
        return nullptr;
    Handle handle = BMAllocateHandle(length, 0);
    if (handle)
        std::memcpy(*handle, bytes + 4, length);
    return handle;
}
