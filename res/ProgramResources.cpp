#include "ProgramResources.h"

#include <QCoreApplication>
#include <map>

namespace res {

namespace {

class Module final : public platform::qt::ResourceModule {
public:
    const platform::qt::DialogTemplate* FindDialog(UINT id) const override { return FindDialogTemplate(id); }
    const platform::qt::MenuTemplate* FindMenu(UINT id) const override { return FindMenuTemplate(id); }
    // Every page shows the same few images: each is drawn once and shared
    // while the application lives. Asked for on the user-interface thread only.
    QIcon Icon(UINT id) const override {
        if (const auto it = m_icons.find(id); it != m_icons.end())
            return it->second;
        if (m_icons.empty() && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [this] { m_icons.clear(); });
        return m_icons[id] = res::Icon(id);
    }
    QPixmap Bitmap(UINT id, const QSize& size) const override { return res::Bitmap(id, size); }

private:
    mutable std::map<UINT, QIcon> m_icons;
};

} // namespace

const platform::qt::ResourceModule* ProgramResources() {
    static const Module module;
    return &module;
}

} // namespace res
