// The program's resource module: its dialog templates, its menu, and its images, which the program
// draws itself.
#pragma once

#include "platform/qt/Resources.h"

namespace res {

const platform::qt::ResourceModule* ProgramResources();

const platform::qt::DialogTemplate* FindDialogTemplate(unsigned id);
const platform::qt::MenuTemplate* FindMenuTemplate(unsigned id);
QIcon Icon(unsigned id);
QPixmap Bitmap(unsigned id, const QSize& size);

} // namespace res
