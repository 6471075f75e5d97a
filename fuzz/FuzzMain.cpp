// One libFuzzer program per target; TARNIS_FUZZ_TARGET names the target this program runs.

#include "FuzzTargets.h"

#include "files/AppDirs.h"
#include "registration/SerializerInitializer.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#define TARNIS_STRINGIFY2(x) #x
#define TARNIS_STRINGIFY(x) TARNIS_STRINGIFY2(x)

namespace {

const tarnis::fuzz::Target* g_target = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_target = tarnis::fuzz::findTarget(TARNIS_STRINGIFY(TARNIS_FUZZ_TARGET));
    if (!g_target) {
        std::fprintf(stderr, "no fuzz target named %s\n", TARNIS_STRINGIFY(TARNIS_FUZZ_TARGET));
        std::abort();
    }
    // As the tests run: the user's configuration (the key of protected secrets) and the stores stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir appDir(QDir::tempPath() + "/tarnis-fuzz-XXXXXX");
    tarnis::setApplicationDirectory(appDir.path().toStdString());
    tarnis::SerializerInitializer::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        return g_target->run(data, size);
    } catch (const tarnis::fuzz::Finding& finding) {
        std::fprintf(stderr, "\n==FINDING== %s: %s\n", g_target->name, finding.message.c_str());
        // A trap rather than abort(): SpiderMonkey replaces abort() with a deliberate null write.
        __builtin_trap();
    }
}
