// The program: the single-instance guard first, then the application object, then the framework's
// start, which runs the application object.
#include "SingleInstanceGuard.h"
#include "VantrelApp.h"

#include "platform/qt/Framework.h"
#include "res/ProgramResources.h"

CSingleInstanceGuard g_SingleInstanceGuard;
CVantrelApp theApp;

int main(int argc, char** argv) {
    AfxSetResourceModule(res::ProgramResources());
    return AfxWinMain(argc, argv);
}
