#include <vovoze/imported/EResourceModules.h>
#include <vovoze/module/EModule.h>
#include <vovoze/resources/detail/MessageTables.h>

#include <dlfcn.h>
#include <atomic>
#include <mutex>

namespace {

// The handle is the load address of the object that holds this code, as a module's instance
// handle is its base address.
HINSTANCE FindOwnHandle()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void const*>(&FindOwnHandle), &info) && info.dli_fbase)
        return static_cast<HINSTANCE>(info.dli_fbase);
    static char fallback;
    return reinterpret_cast<HINSTANCE>(&fallback);
}

std::atomic<bool> g_unloaded{false};
std::once_flag g_attached;

HINSTANCE g_handle = nullptr;

void Attach()
{
    std::call_once(g_attached, [] {
        g_handle = FindOwnHandle();
        RegisterResourceModule(g_handle, &vovoze::detail::LoadMessageText);
    });
}

// Process attach: record the handle, then register the message tables.
__attribute__((constructor)) void OnLoad() { Attach(); }

// Process detach: take the tables out of the chain again.
__attribute__((destructor)) void OnUnload()
{
    g_unloaded.store(true);
    if (g_handle) UnregisterResourceModule(g_handle);
}

}  // namespace

HINSTANCE VovozeModuleHandle()
{
    // Callers that run before the load-time constructor (static initialisers of other modules)
    // still get the handle with its tables registered; after unload nothing registers again.
    if (!g_unloaded.load()) Attach();
    return g_handle ? g_handle : FindOwnHandle();
}
