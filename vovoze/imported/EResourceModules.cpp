#include <vovoze/imported/EResourceModules.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Chain {
    std::mutex lock;
    std::vector<std::pair<HINSTANCE, EStringLoader>> modules;
};

Chain& TheChain()
{
    static Chain* chain = new Chain();  // outlives every static destructor that may still throw
    return *chain;
}

std::atomic<unsigned int> g_language{1036};

}  // namespace

void SetResourceLanguage(unsigned int languageId) { g_language.store(languageId); }

unsigned int GetResourceLanguage() { return g_language.load(); }

void RegisterResourceModule(HINSTANCE module, EStringLoader loader)
{
    Chain& c = TheChain();
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto& m : c.modules)
        if (m.first == module) {
            m.second = loader;
            return;
        }
    c.modules.emplace_back(module, loader);
}

void UnregisterResourceModule(HINSTANCE module)
{
    Chain& c = TheChain();
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto it = c.modules.begin(); it != c.modules.end(); ++it)
        if (it->first == module) {
            c.modules.erase(it);
            return;
        }
}

bool LoadResourceString(HINSTANCE module, unsigned int id, Chaine& text)
{
    EStringLoader loader = nullptr;
    {
        Chain& c = TheChain();
        std::lock_guard<std::mutex> guard(c.lock);
        for (auto& m : c.modules)
            if (m.first == module) loader = m.second;
    }
    return loader && loader(id, GetResourceLanguage(), text);
}

HINSTANCE AfxFindResourceHandle(unsigned int id)
{
    std::vector<std::pair<HINSTANCE, EStringLoader>> modules;
    {
        Chain& c = TheChain();
        std::lock_guard<std::mutex> guard(c.lock);
        modules = c.modules;
    }
    Chaine unused;
    for (auto& m : modules)
        if (m.second(id, GetResourceLanguage(), unused)) return m.first;
    return nullptr;
}
