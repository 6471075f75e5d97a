// Journeys run in the program's own application object, so that they meet what a user meets.
#include "app/MainApp.h"
#include "browser/WebEngineSetup.h"
#include "registration/SerializerInitializer.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNIS_ASAN 1
#include <dlfcn.h>
#endif
#endif

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
#ifdef TARNIS_ASAN
    // As in the other test programs: Mesa's driver stays loaded until the leak check.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    QStandardPaths::setTestModeEnabled(true);
    tarnis::SerializerInitializer::init();
    tarnis::prepareWebEngine();
    tarnis::MainApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
