#include "registration/SerializerInitializer.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNIS_ASAN 1
#include <dlfcn.h>
#endif
#endif

// Test programs need an application object for Qt's event loop; listing tests must work without a display.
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
    // Mesa's software GL driver, which renders web pages under the virtual display, is unloaded when its display
    // closes, before the leak check runs; the memory its globals still held is then reported as leaked, from a
    // library that no longer exists. Held loaded, that memory stays reachable from its globals.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    QStandardPaths::setTestModeEnabled(true);
    tarnis::SerializerInitializer::init();
    std::unique_ptr<QCoreApplication> app;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
