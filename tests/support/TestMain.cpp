// The tests run with an application object, as the program does, so that the engines find the busy
// flag where they look for it.
#include "app/VantrelApp.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    CVantrelApp app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
