/*
 * Keeps the registered resource module in one global and hands out icon handles, each made once
 * per number under a mutex and kept for the process.
 */
#include "Resources.h"

#include "QtBridge.h"

#include <map>
#include <memory>
#include <mutex>

namespace {
const platform::qt::ResourceModule* g_module = nullptr;
}

void AfxSetResourceModule(const platform::qt::ResourceModule* module) {
    g_module = module;
}
const platform::qt::ResourceModule* AfxGetResourceModule() {
    return g_module;
}

HICON LoadIconW(UINT resourceId) {
    static std::mutex mutex;
    static std::map<UINT, std::unique_ptr<HICON__>> icons;
    if (!g_module)
        return nullptr;
    std::lock_guard lock(mutex);
    auto& icon = icons[resourceId];
    if (!icon)
        icon = std::make_unique<HICON__>(HICON__{g_module->Icon(resourceId)});
    // A missing icon stays cached, so it is not asked for again.
    return icon->icon.isNull() ? nullptr : icon.get();
}
