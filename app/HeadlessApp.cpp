// The application object's start for programs without windows (the developer tools and the tests of
// the engines): nothing to show, so the start does nothing and help and the about box are silent.
#include "VantrelApp.h"

BOOL CVantrelApp::InitInstance() { return FALSE; }
int CVantrelApp::ExitInstance() { return CWinApp::ExitInstance(); }
void CVantrelApp::ShowHelp() {}
void CVantrelApp::ShowAboutBox() {}
