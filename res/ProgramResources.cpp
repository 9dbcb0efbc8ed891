#include "ProgramResources.h"

namespace res {

namespace {

class Module final : public platform::qt::ResourceModule {
public:
    const platform::qt::DialogTemplate* FindDialog(UINT id) const override { return FindDialogTemplate(id); }
    const platform::qt::MenuTemplate* FindMenu(UINT id) const override { return FindMenuTemplate(id); }
    QIcon Icon(UINT id) const override { return res::Icon(id); }
    QPixmap Bitmap(UINT id, const QSize& size) const override { return res::Bitmap(id, size); }
};

} // namespace

const platform::qt::ResourceModule* ProgramResources() {
    static const Module module;
    return &module;
}

} // namespace res
