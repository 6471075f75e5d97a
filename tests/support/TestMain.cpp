#include "registration/SerializerInitializer.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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

    QStandardPaths::setTestModeEnabled(true);
    tarnis::SerializerInitializer::init();
    std::unique_ptr<QCoreApplication> app;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
