// The tests of the windows run offscreen in a framework session, as the program runs, in the look the
// program sets up, with an application object and a single-instance guard that never meets another
// instance.
#include "app/SingleInstanceGuard.h"
#include "app/VantrelApp.h"
#include "platform/qt/BCGP.h"
#include "platform/qt/Framework.h"
#include "res/ProgramResources.h"
#include "support/TestSupport.h"

#include <QtGlobal>
#include <cstdlib>
#include <gtest/gtest.h>

CSingleInstanceGuard g_SingleInstanceGuard(nullptr);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Temporary files of this process's own: tests that run side by side never share a working folder.
    testing_support::TempDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);

    AfxSetResourceModule(res::ProgramResources());
    int result = 0;
    {
        platform::qt::FrameworkSession session(argc, argv);
        platform::qt::SetUpProgramLook(); // what the tests picture is what a user sees
        CVantrelApp app;
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
